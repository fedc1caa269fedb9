// Starting the chosen application and taking the launcher down afterwards.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include <gtkmm/window.h>

#include "quillon/catalogue/desktop_entry.hpp"

namespace quillon::launcher {

// Terminal emulators for Terminal=true entries, in order of preference.
inline constexpr std::array<const char*, 6> TERMINAL_CANDIDATES = {"foot",    "kitty",   "alacritty",
                                                                   "wezterm", "ghostty", "xterm"};

// The program name of the terminal emulator: TERMINAL taken whole when set and
// not empty, else the first candidate present in a PATH folder, else "xterm".
std::string find_terminal();

// Starts the entry's command through bash -c (inside the terminal when asked),
// detached, with null standard streams. A failed start is not reported.
void launch_entry(const catalogue::DesktopEntry& entry);

// The argument vector launch_entry would start for the entry.
std::vector<std::string> launch_argv(const catalogue::DesktopEntry& entry);

// The shared close action: removes the pid file, then closes the window it
// holds a strong reference to. Holders share it; the last one lets the window go.
using CloseLauncher = std::shared_ptr<const std::function<void()>>;
CloseLauncher make_close_launcher(Gtk::Window& window);

// The window's "destroy" handler: removes the pid file again.
void on_window_destroy();

}  // namespace quillon::launcher
