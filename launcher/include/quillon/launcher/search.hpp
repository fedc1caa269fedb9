// The window's interactive behaviour: search, sort, keys and clicks.
#pragma once

#include <optional>
#include <string_view>

#include <gdkmm/enums.h>
#include <gtkmm/searchentry.h>

#include "quillon/launcher/window.hpp"

namespace quillon::launcher {

// The query as the search compares it, lower-cased once per change.
struct Query {
  std::string_view text;       // as typed
  std::string lowered;         // whole-text lower case
  std::u32string fuzzy;        // per-character lower case
};
Query make_query(std::string_view text);

// match_entry over a row's prepared keys: none when the row does not match.
std::optional<uint8_t> match_keys(const Query& query, const RowKeys& keys);
// rank_tier over a row's prepared keys (query not empty).
uint8_t rank_keys(const Query& query, const RowKeys& keys);

void on_search_changed(Gtk::SearchEntry& entry, const HandlerData::Search& data);
int sort_rows(Gtk::ListBoxRow* a, Gtk::ListBoxRow* b, const SortData& data);
bool on_key_pressed(guint keyval, guint keycode, Gdk::ModifierType state, const HandlerData::Keys& data);
void on_row_activated(Gtk::ListBoxRow* row, const HandlerData::Activation& data);
void on_click_pressed(int n_press, double x, double y, const HandlerData::Click& data);

}  // namespace quillon::launcher
