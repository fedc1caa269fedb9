/*
 * Handles typing, keys, row activation and clicks in the launcher window. on_search_changed stores
 * the text in a shared cell, tests the rows, caches their ranks and sets their visibility, then
 * has the list sorted again; sort_rows reads the same cell and the cached ranks. Enter and row
 * activation both end in launch_and_close, which counts, saves, starts and closes in that order.
 */
#include "quillon/launcher/search.hpp"

#include <gdk/gdkkeysyms.h>

#include <vector>

#include "quillon/catalogue/history.hpp"
#include "quillon/catalogue/text.hpp"

namespace quillon::launcher {

namespace {

// The count is on disk before the start, so a failed start still counts;
// no cell is held across the start or the close.
void launch_and_close(const DesktopEntry& entry, HistoryCell& history_cell, const CloseLauncher& close_launcher) {
  // The mutable borrow ends with this statement, before the next one borrows the cell again.
  catalogue::record_launch(*history_cell.borrow_mut(), entry.name);
  catalogue::save_history(*history_cell.borrow());
  launch_entry(entry);
  (*close_launcher)();
}

// Selects the first visible row at or after index from, walking up or down.
void select_visible(Gtk::ListBox& list, int from, int step) {
  // Walking up ends at -1, walking down at the missing row past the end. If no visible row turns
  // up, the selection stays as it was.
  for (int i = from; i >= 0; i += step) {
    Gtk::ListBoxRow* row = list.get_row_at_index(i);
    if (!row) return;
    if (row->is_visible()) {
      list.select_row(*row);
      return;
    }
  }
}

}  // namespace

void on_search_changed(Gtk::SearchEntry& entry, const HandlerData::Search& data) {
  std::string text = entry.get_text();
  *data.query_cell->borrow_mut() = text;

  Gtk::ListBox& list = *data.list;
  struct Tested {
    Gtk::ListBoxRow* row;
    std::optional<uint8_t> tier;
  };
  // Visibility needs a second pass: whether a fuzzy row may show depends on strong hits anywhere
  // in the list, including rows further down.
  std::vector<Tested> tested;
  const Query query = make_query(text);
  bool strong = false;
  for (int i = 0;; ++i) {
    Gtk::ListBoxRow* row = list.get_row_at_index(i);
    if (!row) break;
    std::optional<uint8_t> tier;
    if (const AppRow* app = app_row(row)) {
      tier = match_keys(query, app->keys());
      // The sort's first key is the strong tier, with everything else at 4.
      if (!text.empty()) app->set_rank(text, tier && *tier < 4 ? *tier : 4);
    }
    // Tier 3 does not count as strong. With rows at 2, 3 and 4 the last is hidden; with rows at 3
    // and 4 only, both stay.
    strong = strong || (tier && *tier <= 2);
    tested.push_back({row, tier});
  }
  for (const Tested& t : tested) t.row->set_visible(t.tier && (*t.tier != 4 || !strong));

  // Sorting waits until the query cell and the ranks are up to date, since sort_rows reads both.
  // The selection then restarts from the top of the new order.
  list.invalidate_sort();
  select_visible(list, 0, 1);
}

int sort_rows(Gtk::ListBoxRow* a, Gtk::ListBoxRow* b, const SortData& data) {
  auto query_ref = data.query_cell->borrow();
  const std::string& query = *query_ref;
  if (query.empty()) {
    // With no query the rows return to the order in which they were appended.
    uint32_t oa = initial_order_of(*a), ob = initial_order_of(*b);
    return oa < ob ? -1 : oa > ob ? 1 : 0;
  }
  const AppRow* ra = app_row(a);
  const AppRow* rb = app_row(b);
  if (!ra || !rb) return 0;

  auto tier_of = [&query](const AppRow& row) {
    const auto& rank = row.rank();
    // A cached tier holds only for the query it was computed for; after a mismatch it is worked
    // out again and stored for the next comparison.
    if (rank && rank->query == query) return rank->tier;
    uint8_t tier = rank_keys(make_query(query), row.keys());
    row.set_rank(query, tier);
    return tier;
  };
  uint8_t ta = tier_of(*ra), tb = tier_of(*rb);
  if (ta != tb) return ta < tb ? -1 : 1;

  {
    auto history = data.history_cell->borrow();
    // Within one tier the entry launched more often comes first, and the lowered name settles
    // equal counts.
    uint32_t ca = catalogue::launch_count(*history, ra->entry().name);
    uint32_t cb = catalogue::launch_count(*history, rb->entry().name);
    if (ca != cb) return ca > cb ? -1 : 1;
  }
  int c = ra->keys().name.compare(rb->keys().name);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Returning true consumes the key, so Enter, Escape, Up and Down never reach the search entry,
// even when there is nothing to do. Other keys return false and travel on as typing.
bool on_key_pressed(guint keyval, guint, Gdk::ModifierType, const HandlerData::Keys& data) {
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: {
      // Own copies: closing destroys the window and with it this handler's state.
      auto history_cell = data.history_cell;
      auto close_launcher = data.close_launcher;
      Gtk::ListBoxRow* selected = data.list->get_selected_row();
      if (!selected) return true;
      // Taken by value, because the row goes away with the window while the entry is in use.
      std::optional<DesktopEntry> entry = entry_of_row(*selected);
      if (!entry) return true;
      launch_and_close(*entry, *history_cell, close_launcher);
      return true;
    }
    case GDK_KEY_Escape: {
      auto close_launcher = data.close_launcher;
      (*close_launcher)();
      return true;
    }
    case GDK_KEY_Up: {
      Gtk::ListBoxRow* selected = data.list->get_selected_row();
      // From row 0 this starts at -1, so the walk ends at once and the first row stays selected.
      if (selected) select_visible(*data.list, selected->get_index() - 1, -1);
      return true;
    }
    case GDK_KEY_Down: {
      Gtk::ListBoxRow* selected = data.list->get_selected_row();
      select_visible(*data.list, selected ? selected->get_index() + 1 : 0, 1);
      return true;
    }
    default:
      return false;
  }
}

void on_row_activated(Gtk::ListBoxRow* row, const HandlerData::Activation& data) {
  // Copied before the launch: closing disconnects this handler, and its record may go with it.
  auto history_cell = data.history_cell;
  auto close_launcher = data.close_launcher;
  if (!row) return;
  std::optional<DesktopEntry> entry = entry_of_row(*row);
  if (!entry) return;
  launch_and_close(*entry, *history_cell, close_launcher);
}

void on_click_pressed(int, double x, double y, const HandlerData::Click& data) {
  graphene_rect_t bounds;
  // The bounds are asked for in window coordinates, the same space as x and y. If they cannot be
  // computed, the click is ignored.
  if (!gtk_widget_compute_bounds(GTK_WIDGET(data.outer_box->gobj()), GTK_WIDGET(data.window->gobj()), &bounds)) return;
  // The sums are single precision, the comparisons double, as GTK hands them over.
  float left = graphene_rect_get_x(&bounds);
  float right = left + graphene_rect_get_width(&bounds);
  float top = graphene_rect_get_y(&bounds);
  float bottom = top + graphene_rect_get_height(&bounds);
  // The edges belong to the panel: if it spans 660 to 1260, a click at x = 1260 keeps the window
  // and one at 1261 closes it.
  if (x < left || x > right || y < top || y > bottom) {
    auto close_launcher = data.close_launcher;
    (*close_launcher)();
  }
}

}  // namespace quillon::launcher
