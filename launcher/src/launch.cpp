#include "quillon/launcher/launch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "quillon/catalogue/folders.hpp"
#include "quillon/catalogue/text.hpp"
#include "quillon/launcher/toggle.hpp"

namespace quillon::launcher {

std::string find_terminal() {
  if (auto term = catalogue::env_utf8("TERMINAL"); term && !term->empty()) return *term;
  std::string path = catalogue::env_utf8("PATH").value_or("");
  for (const char* name : TERMINAL_CANDIDATES) {
    // Every piece counts, empty ones too: they stand for the current folder.
    size_t start = 0;
    while (true) {
      size_t end = path.find(':', start);
      std::string_view piece = std::string_view(path).substr(start, end == std::string::npos ? end : end - start);
      struct stat st;
      if (::stat(catalogue::join_path(piece, name).c_str(), &st) == 0) return name;
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return "xterm";
}

std::vector<std::string> launch_argv(const catalogue::DesktopEntry& entry) {
  std::string command(text::trim(entry.exec));
  if (entry.terminal) return {find_terminal(), "-e", "bash", "-c", std::move(command)};
  return {"bash", "-c", std::move(command)};
}

void launch_entry(const catalogue::DesktopEntry& entry) {
  std::vector<std::string> args = launch_argv(entry);
  std::vector<char*> argv;
  for (auto& a : args) {
    // A NUL would silently cut the argument short: refuse the start instead.
    if (a.find('\0') != std::string::npos) return;
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an
  // intermediate child that exits at once, so the program is adopted by init:
  // it outlives the launcher and never lingers as the launcher's zombie.
  auto flags = static_cast<GSpawnFlags>(G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_STDOUT_TO_DEV_NULL |
                                        G_SPAWN_STDERR_TO_DEV_NULL |
                                        (args[0].find('/') == std::string::npos ? G_SPAWN_SEARCH_PATH : 0));
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, nullptr, &error)) g_error_free(error);
}

namespace {

void remove_pid_file() { ::unlink(std::string(pid_file_path()).c_str()); }

// One strong reference to the window for as long as the close action lives.
struct WindowRef {
  explicit WindowRef(GtkWindow* w) : window(GTK_WINDOW(g_object_ref(w))) {}
  WindowRef(const WindowRef&) = delete;
  WindowRef& operator=(const WindowRef&) = delete;
  ~WindowRef() { g_object_unref(window); }
  GtkWindow* window;
};

}  // namespace

CloseLauncher make_close_launcher(Gtk::Window& window) {
  auto ref = std::make_shared<WindowRef>(window.gobj());
  return std::make_shared<const std::function<void()>>([ref] {
    remove_pid_file();
    gtk_window_close(ref->window);
  });
}

void on_window_destroy() { remove_pid_file(); }

}  // namespace quillon::launcher
