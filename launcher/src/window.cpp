/*
 * Defines how list rows carry their entry, and builds the launcher window: style sheets first,
 * then a layer-shell overlay with a panel that holds the search entry and a scrolling list. Rows
 * are numbered as they are appended, and sort_rows falls back on that number when the query is
 * empty. The signal handlers get small records that share the query and history cells and the
 * close action. Those records keep the window alive, so they are released when it is unrealized.
 */
#include "quillon/launcher/window.hpp"

#include <gdkmm/texture.h>
#include <giomm/file.h>
#include <gtk4-layer-shell/gtk4-layer-shell.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/searchentry.h>

#include "quillon/catalogue/folders.hpp"
#include "quillon/catalogue/text.hpp"
#include "quillon/launcher/launcher_css.hpp"
#include "quillon/launcher/search.hpp"
#include "quillon/theme/gtk.hpp"

namespace quillon::launcher {

// The match keys are lowered once per row here, so a keystroke only has to compare them.
AppRow::AppRow(const DesktopEntry& entry, uint32_t initial_order)
    : entry_(entry), initial_order_(initial_order), keys_(row_keys(entry)) {}

// Gives null for a null row as well as for a row of another type, and callers rely on that test.
const AppRow* app_row(const Gtk::ListBoxRow* row) { return dynamic_cast<const AppRow*>(row); }

std::optional<DesktopEntry> entry_of_row(const Gtk::ListBoxRow& row) {
  if (const AppRow* app = app_row(&row)) return app->entry();
  return std::nullopt;
}

uint32_t initial_order_of(const Gtk::ListBoxRow& row) {
  const AppRow* app = app_row(&row);
  return app ? app->initial_order() : NO_INITIAL_ORDER;
}

// Tries the cached file first and falls back to the icon theme. The image is managed, so the
// caller must add it to a container, which then owns it.
Gtk::Image* icon_image(const std::string& icon, const std::optional<std::string>& icon_path) {
  if (icon_path) {
    try {
      auto texture = Gdk::Texture::create_from_file(Gio::File::create_for_path(*icon_path));
      auto* image = Gtk::make_managed<Gtk::Image>();
      image->set(texture);
      image->set_pixel_size(32);
      return image;
    } catch (const Glib::Error&) {
      // Not decodable: the themed icon stands in.
    }
  }
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(icon.empty() ? FALLBACK_ICON : icon);
  image->set_pixel_size(32);
  return image;
}

void build_window(const Glib::RefPtr<Gtk::Application>& app, const ActivateData& data) {
  // Theme first, then the launcher's generated sheet above it at the same
  // priority (added later, so it wins), then the user's sheet above both.
  theme::apply_theme_and_watch();
  theme::register_app_css(launcher_css_callback);
  theme::apply_app_css();
  theme::watch_app_css();
  {
    theme::ProviderSlot slot;
    theme::load_user_css_file(catalogue::join_path(catalogue::config_dir(), "style.css"), slot);
  }

  auto* window = Gtk::make_managed<Gtk::ApplicationWindow>(app);
  GtkWindow* gwindow = GTK_WINDOW(window->gobj());
  // Must happen before the window is realized, hence long before present.
  gtk_layer_init_for_window(gwindow);
  gtk_layer_set_namespace(gwindow, "quillon");
  gtk_layer_set_layer(gwindow, GTK_LAYER_SHELL_LAYER_OVERLAY);
  // Keys go to the launcher without a click on it first.
  gtk_layer_set_keyboard_mode(gwindow, GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
  // Anchoring all four edges stretches the surface over the output. The panel covers only part of
  // it, so clicks beside the panel still arrive at this window and can close it.
  gtk_layer_set_anchor(gwindow, GTK_LAYER_SHELL_EDGE_TOP, true);
  gtk_layer_set_anchor(gwindow, GTK_LAYER_SHELL_EDGE_BOTTOM, true);
  gtk_layer_set_anchor(gwindow, GTK_LAYER_SHELL_EDGE_LEFT, true);
  gtk_layer_set_anchor(gwindow, GTK_LAYER_SHELL_EDGE_RIGHT, true);
  // Zone 0 reserves no space for the launcher and lets the compositor keep it clear of surfaces
  // that do reserve some.
  gtk_layer_set_exclusive_zone(gwindow, 0);

  // This action holds a strong reference to the window, and the handlers below store copies of it;
  // the unrealize handler at the end breaks that cycle.
  CloseLauncher close_launcher = make_close_launcher(*window);

  auto* outer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  outer->add_css_class("launcher-bg");
  outer->set_halign(Gtk::Align::CENTER);
  outer->set_valign(Gtk::Align::START);
  outer->set_margin_top(120);
  outer->set_size_request(600, -1);

  auto* search = Gtk::make_managed<Gtk::SearchEntry>();
  search->property_placeholder_text() = "Search apps\u2026";
  outer->append(*search);

  auto* scrolled = Gtk::make_managed<Gtk::ScrolledWindow>();
  scrolled->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  // Together with the propagated natural height, the list grows with its rows up to 480 pixels and
  // scrolls beyond that.
  scrolled->set_max_content_height(480);
  scrolled->set_propagate_natural_height(true);

  auto* list = Gtk::make_managed<Gtk::ListBox>();
  list->set_selection_mode(Gtk::SelectionMode::BROWSE);

  uint32_t order = 0;
  for (const DesktopEntry& entry : data.entries) {
    auto* row = Gtk::make_managed<AppRow>(entry, order);
    auto* row_box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    row_box->set_margin_start(6);
    row_box->set_margin_end(6);
    row_box->set_valign(Gtk::Align::CENTER);
    row_box->append(*icon_image(entry.icon, entry.icon_path));

    auto* name = Gtk::make_managed<Gtk::Label>(entry.name);
    name->add_css_class("app-name");
    name->set_xalign(0.0);
    // The name takes the spare width and so pushes the class label to the right edge; ellipsizing
    // lets a long name shrink instead of widening the row.
    name->set_hexpand(true);
    name->set_ellipsize(Pango::EllipsizeMode::END);
    row_box->append(*name);

    if (entry.startup_wm_class) {
      auto* wm_class = Gtk::make_managed<Gtk::Label>(*entry.startup_wm_class);
      wm_class->add_css_class("app-muted");
      wm_class->set_xalign(1.0);
      row_box->append(*wm_class);
    }
    row->set_child(*row_box);
    list->append(*row);
    ++order;
  }

  // Set after the rows are in, so the list is sorted once and not on each append. The lambda holds
  // its own references to both cells.
  list->set_sort_func([sort = SortData{data.query_cell, data.history_cell}](Gtk::ListBoxRow* a, Gtk::ListBoxRow* b) {
    return sort_rows(a, b, sort);
  });
  // Enter then works at once, before anything is typed.
  if (Gtk::ListBoxRow* first = list->get_row_at_index(0)) list->select_row(*first);

  scrolled->set_child(*list);
  outer->append(*scrolled);
  window->set_child(*outer);

  // The plain changed signal fires on each edit, without the delay that GTK puts before
  // search-changed.
  search->signal_changed().connect(
      [search, d = HandlerData::Search{data.query_cell, WidgetRef(*list)}] { on_search_changed(*search, d); });

  auto keys = Gtk::EventControllerKey::create();
  // In the capture phase the window sees a key before the focused search entry does, so the arrows
  // move the selection and not the text cursor.
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys->signal_key_pressed().connect(
      [d = HandlerData::Keys{close_launcher, WidgetRef(*list), data.history_cell}](
          guint keyval, guint keycode, Gdk::ModifierType state) { return on_key_pressed(keyval, keycode, state, d); },
      false);
  window->add_controller(keys);

  // The connection is kept because the list's handler, unlike the two controllers, has to be
  // disconnected by hand.
  sigc::connection activation = list->signal_row_activated().connect(
      [d = HandlerData::Activation{data.history_cell, close_launcher}](Gtk::ListBoxRow* row) {
        on_row_activated(row, d);
      });

  auto click = Gtk::GestureClick::create();
  // The gesture sits on the window, so x and y are window coordinates, as on_click_pressed
  // expects.
  click->signal_pressed().connect(
      [d = HandlerData::Click{WidgetRef(*outer), WidgetRef<Gtk::Window>(*window), close_launcher}](
          int n_press, double x, double y) { on_click_pressed(n_press, x, y, d); });
  window->add_controller(click);

  // After the close action the pid file is already gone and this unlink simply fails; it matters
  // when the window ends another way.
  window->signal_destroy().connect(&on_window_destroy);

  // The handler state holds the window (the close action and the click
  // record), and GTK 4 keeps controllers and handlers until the window is
  // finalized: a closed window would never be finalized, nor "destroy"
  // emitted. Closing unrealizes the window; let the state go there.
  window->signal_unrealize().connect(
      [gwidget = GTK_WIDGET(gwindow), gkeys = keys->gobj(), gclick = click->gobj(), activation,
       released = false]() mutable {
        // A window can be unrealized more than once, but the raw controller pointers may be used
        // only the first time: removal drops the window's reference to them. The lambda is mutable
        // so that the flag lasts between calls.
        if (released) return;
        released = true;
        activation.disconnect();
        gtk_widget_remove_controller(gwidget, GTK_EVENT_CONTROLLER(gkeys));
        gtk_widget_remove_controller(gwidget, GTK_EVENT_CONTROLLER(gclick));
      });

  window->present();
  search->grab_focus();
}

}  // namespace quillon::launcher
