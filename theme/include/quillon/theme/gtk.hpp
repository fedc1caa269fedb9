// CSS providers on GTK's default display: the theme provider ("theme.css" or
// the generated stylesheet), the application provider (a registered
// generator) and user providers (a stylesheet file), with a live reload of
// the first two whenever "theme.css" changes.
//
// Everything here runs on the GTK thread after GTK is initialised; each
// thread has its own state. A slot admits many readers or one writer; a
// conflicting use stops the program with a message, and so does the absence
// of a default display.
#pragma once

#include <gtk/gtk.h>
#include <gtkmm/cssprovider.h>

#include <functional>
#include <string>

#include "quillon/catalogue/shared_cell.hpp"

namespace quillon::theme {

// Priority of the theme and application providers.
inline constexpr unsigned APP_PRIORITY = GTK_STYLE_PROVIDER_PRIORITY_APPLICATION;  // 600
// Priority of user providers.
inline constexpr unsigned USER_PRIORITY = GTK_STYLE_PROVIDER_PRIORITY_USER;  // 800

// A stylesheet generator: takes nothing, returns UTF-8 stylesheet text. It
// must not call register_app_css or apply_app_css.
using AppCssFn = std::function<std::string()>;

// One CSS provider, empty until its first load, which creates the provider
// and adds it to the default display; later loads replace its rules in place.
// Dropping the slot leaves the provider on the display.
class ProviderSlot : public SharedCell<Glib::RefPtr<Gtk::CssProvider>> {
 public:
  ProviderSlot() : SharedCell("provider slot") {}
  explicit ProviderSlot(const char* name) : SharedCell(name) {}
};

// Applies the theme stylesheet, then watches its folder (once per thread).
void apply_theme_and_watch();

// Stores the generator, destroying the one stored before; runs nothing.
void register_app_css(AppCssFn generator);

// Runs the stored generator and loads its text into the application provider;
// nothing when none is stored.
void apply_app_css();

// Reruns apply_app_css on every change of "theme.css" (one monitor per thread).
void watch_app_css();

// Loads the file into the slot's provider, creating it at USER_PRIORITY when
// the slot is empty. An unreadable file empties an existing provider and
// creates none.
void load_user_css_file(const std::string& path, ProviderSlot& slot);

// "theme.css" in the folder "fennel" of XDG_RUNTIME_DIR (non-empty UTF-8),
// else of user_cache_dir(), else of "/tmp". Computed anew on every call.
std::string runtime_theme_path();

}  // namespace quillon::theme
