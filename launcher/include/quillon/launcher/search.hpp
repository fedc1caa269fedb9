// The window's interactive behaviour: search, sort, keys and clicks.
#pragma once

#include <optional>
#include <string_view>

#include <gdkmm/enums.h>
#include <gtkmm/searchentry.h>

#include "quillon/launcher/window.hpp"

namespace quillon::launcher {

void on_search_changed(Gtk::SearchEntry& entry, const HandlerData::Search& data);
// Follows the GTK sort convention: negative puts a first, positive puts b first, zero is a tie.
int sort_rows(Gtk::ListBoxRow* a, Gtk::ListBoxRow* b, const SortData& data);
// In GTK, returning true marks the key press as handled and stops it from going further.
bool on_key_pressed(guint keyval, guint keycode, Gdk::ModifierType state, const HandlerData::Keys& data);
void on_row_activated(Gtk::ListBoxRow* row, const HandlerData::Activation& data);
void on_click_pressed(int n_press, double x, double y, const HandlerData::Click& data);

}  // namespace quillon::launcher
