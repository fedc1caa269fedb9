// The launcher window: built on every "activate" of the GTK application.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm/application.h>
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/listbox.h>
#include <gtkmm/listboxrow.h>
#include <gtkmm/window.h>

#include "quillon/launcher/launch.hpp"
#include "quillon/launcher/matching.hpp"
#include "quillon/launcher/startup.hpp"

namespace quillon::launcher {

// A row without a start-up position sorts after every row that has one.
inline constexpr uint32_t NO_INITIAL_ORDER = 4294967295u;
inline constexpr const char* FALLBACK_ICON = "application-x-executable";

// A list row carrying its own copy of its entry ("entry") and its start-up
// position ("initial_order"); neither changes after the row is made.
class AppRow : public Gtk::ListBoxRow {
 public:
  AppRow(const DesktopEntry& entry, uint32_t initial_order);

  const DesktopEntry& entry() const { return entry_; }
  uint32_t initial_order() const { return initial_order_; }
  const RowKeys& keys() const { return keys_; }

  // The rank of the row under the query it was last searched with; the sort
  // reuses it instead of matching again on every comparison.
  struct Rank {
    std::string query;
    uint8_t tier = 4;
  };
  const std::optional<Rank>& rank() const { return rank_; }
  void set_rank(std::string query, uint8_t tier) const { rank_ = Rank{std::move(query), tier}; }

 private:
  DesktopEntry entry_;
  uint32_t initial_order_;
  RowKeys keys_;
  mutable std::optional<Rank> rank_;
};

// The row as an AppRow, or nullptr for a row that carries no entry.
const AppRow* app_row(const Gtk::ListBoxRow* row);
// A new copy of the row's entry, or none.
std::optional<DesktopEntry> entry_of_row(const Gtk::ListBoxRow& row);
uint32_t initial_order_of(const Gtk::ListBoxRow& row);

// A row icon: the cached icon file when it decodes, else the themed icon.
Gtk::Image* icon_image(const std::string& icon, const std::optional<std::string>& icon_path);

// One strong reference to a widget, held by handler state.
template <class W>
class WidgetRef {
 public:
  explicit WidgetRef(W& widget) : widget_(&widget) { g_object_ref(widget_->gobj()); }
  WidgetRef(const WidgetRef& o) : WidgetRef(*o.widget_) {}
  WidgetRef& operator=(const WidgetRef&) = delete;
  ~WidgetRef() { g_object_unref(widget_->gobj()); }
  W& operator*() const { return *widget_; }
  W* operator->() const { return widget_; }

 private:
  W* widget_;
};

// The state each connected handler owns; released with its connection.
struct HandlerData {
  struct Search {
    std::shared_ptr<QueryCell> query_cell;
    WidgetRef<Gtk::ListBox> list;
  };
  struct Keys {
    CloseLauncher close_launcher;
    WidgetRef<Gtk::ListBox> list;
    std::shared_ptr<HistoryCell> history_cell;
  };
  struct Activation {
    std::shared_ptr<HistoryCell> history_cell;
    CloseLauncher close_launcher;
  };
  struct Click {
    WidgetRef<Gtk::Box> outer_box;
    WidgetRef<Gtk::Window> window;
    CloseLauncher close_launcher;
  };
};

// The list's sort function's state.
struct SortData {
  std::shared_ptr<QueryCell> query_cell;
  std::shared_ptr<HistoryCell> history_cell;
};

void build_window(const Glib::RefPtr<Gtk::Application>& app, const ActivateData& data);

}  // namespace quillon::launcher
