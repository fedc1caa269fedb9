// Providers on the default display and the watch on the theme folder. All of
// it runs on the GTK thread; the state is per thread and the monitors deliver
// on that thread's main loop, so nothing here needs a lock.
#include "quillon/theme/gtk.hpp"

#include <gdkmm/display.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtkmm/stylecontext.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "quillon/catalogue/text.hpp"
#include "quillon/theme/palette.hpp"
#include "quillon/theme/stylesheet.hpp"
#include "read_file.hpp"

namespace quillon::theme {
namespace {

[[noreturn]] void stop(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  std::abort();
}

struct MonitorUnref {
  void operator()(GFileMonitor* m) const { g_object_unref(m); }
};
using MonitorPtr = std::unique_ptr<GFileMonitor, MonitorUnref>;
using MonitorSlot = SharedCell<MonitorPtr>;

// Data of one monitor's "changed" handler, owned by the signal connection.
struct ThemeWatch {
  std::string path;  // the "theme.css" path when the monitor was made
  void (*callback)();
};

// Set once the thread's state starts to go away; trivially destructible so
// that it can still be read during and after that.
thread_local bool state_ending = false;

struct ThemeThreadState {
  SharedCell<AppCssFn> app_css{"app_css"};
  ProviderSlot app_provider{"app_provider"};
  MonitorSlot app_monitor{"app_monitor"};
  ProviderSlot theme_provider{"theme_provider"};
  MonitorSlot theme_monitor{"theme_monitor"};

  ThemeThreadState() = default;
  ThemeThreadState(const ThemeThreadState&) = delete;
  ThemeThreadState& operator=(const ThemeThreadState&) = delete;

  // Each slot is held for writing while its content goes, so that a
  // destructor reaching back into the library stops the program.
  ~ThemeThreadState() {
    state_ending = true;
    { auto w = app_monitor.borrow_mut(); w->reset(); }
    { auto w = theme_monitor.borrow_mut(); w->reset(); }
    { auto w = app_css.borrow_mut(); *w = nullptr; }
    { auto w = app_provider.borrow_mut(); w->reset(); }
    { auto w = theme_provider.borrow_mut(); w->reset(); }
  }
};

ThemeThreadState& state() {
  if (state_ending) stop("quillon: theme state used while its thread ends");
  thread_local ThemeThreadState s;
  return s;
}

Glib::RefPtr<Gdk::Display> default_display() {
  auto display = Gdk::Display::get_default();
  if (!display) stop("no display");
  return display;
}

// GTK 4.8 loads a text up to its first NUL; all earlier rules are replaced.
void load_text(const Glib::RefPtr<Gtk::CssProvider>& provider, const std::string& css) {
  gtk_css_provider_load_from_data(provider->gobj(), css.c_str(), -1);
}

// The slot must be held for writing by the caller.
void load_into_held(Glib::RefPtr<Gtk::CssProvider>& held, const std::string& css,
                    const Glib::RefPtr<Gdk::Display>& display, unsigned priority) {
  if (held) {
    load_text(held, css);
    return;
  }
  auto provider = Gtk::CssProvider::create();
  load_text(provider, css);  // before adding, so the display never sees it empty
  Gtk::StyleContext::add_provider_for_display(display, provider, priority);
  held = provider;
}

void load_css_into(const std::string& css, ProviderSlot& slot) {
  auto display = default_display();
  auto held = slot.borrow_mut();
  load_into_held(*held, css, display, APP_PRIORITY);
}

// Path components: a leading "/" is one; empty pieces and "." pieces other
// than a leading one are dropped. Nothing is resolved.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    out.push_back("/");
    i = 1;
  }
  bool first = true;
  while (i <= path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view piece = path.substr(i, end - i);
    if (!piece.empty() && !(piece == "." && !(first && out.empty()))) out.push_back(piece);
    first = false;
    i = end + 1;
  }
  return out;
}

bool is_watched_file(const ThemeWatch& watch, GFile* file) {
  char* raw = g_file_get_path(file);
  if (!raw) return false;
  bool same = components(raw) == components(watch.path);
  g_free(raw);
  return same;
}

void on_theme_dir_changed(GFileMonitor*, GFile* file, GFile* other_file, GFileMonitorEvent, gpointer data) noexcept {
  auto* watch = static_cast<ThemeWatch*>(data);
  if (is_watched_file(*watch, file) || (other_file && is_watched_file(*watch, other_file))) watch->callback();
}

void drop_theme_watch(gpointer data, GClosure*) { delete static_cast<ThemeWatch*>(data); }

MonitorPtr watch_theme_file(void (*callback)()) {
  std::string path = runtime_theme_path();
  std::string folder = path.substr(0, path.rfind('/'));
  if (folder.empty()) folder = "/";
  g_mkdir_with_parents(folder.c_str(), 0777);  // failure shows as a monitor error, or not at all

  GFile* dir = g_file_new_for_path(folder.c_str());
  GError* error = nullptr;
  GFileMonitor* monitor = g_file_monitor_directory(dir, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
  g_object_unref(dir);
  if (error) {
    g_error_free(error);
    if (monitor) g_object_unref(monitor);
    return nullptr;
  }
  if (!monitor) return nullptr;
  g_signal_connect_data(monitor, "changed", G_CALLBACK(on_theme_dir_changed), new ThemeWatch{path, callback},
                        drop_theme_watch, GConnectFlags(0));
  return MonitorPtr(monitor);
}

// One monitor per slot: a failed attempt leaves the slot empty for the next
// call; a stored monitor is never replaced.
void watch_with(MonitorSlot& slot, void (*callback)()) {
  {
    auto held = slot.borrow();
    if (*held) return;
  }
  MonitorPtr monitor = watch_theme_file(callback);
  auto held = slot.borrow_mut();
  *held = std::move(monitor);
}

void apply_theme() {
  auto text = read_utf8_file(runtime_theme_path());
  std::string css = text ? std::move(*text) : theme_stylesheet(load_palette());
  load_css_into(css, state().theme_provider);
}

void watch_theme() { watch_with(state().theme_monitor, apply_theme); }

}  // namespace

std::string runtime_theme_path() {
  std::string root;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime && text::is_valid_utf8(runtime)) {
    root = runtime;
  } else if (auto cache = user_cache_dir()) {
    root = std::move(*cache);
  } else {
    root = "/tmp";
  }
  return join(join(std::move(root), "fennel"), "theme.css");
}

void apply_theme_and_watch() {
  apply_theme();
  watch_theme();
}

void register_app_css(AppCssFn generator) {
  auto held = state().app_css.borrow_mut();
  *held = nullptr;  // the old generator goes while the slot is held
  *held = std::move(generator);
}

void apply_app_css() {
  ThemeThreadState& s = state();
  std::string css;
  {
    auto held = s.app_css.borrow();
    if (!*held) return;
    css = (*held)();
  }
  load_css_into(css, s.app_provider);
}

void watch_app_css() { watch_with(state().app_monitor, apply_app_css); }

void load_user_css_file(const std::string& path, ProviderSlot& slot) {
  auto display = default_display();
  auto held = slot.borrow_mut();
  if (auto text = read_utf8_file(path)) {
    load_into_held(*held, *text, display, USER_PRIORITY);
  } else if (*held) {
    load_text(*held, std::string());
  }
}

}  // namespace quillon::theme
