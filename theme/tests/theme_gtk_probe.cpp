// A small GTK program that drives the theme library one step at a time and
// reports what GTK computes for two labels. Commands arrive on standard
// input, one per line; every command is answered with one line that begins
// with "ok ".
//
//   theme                  apply_theme_and_watch
//   register NAME COLOUR   register a generator giving label.probe that colour
//   register-self NAME     register a generator that registers again (must stop)
//   apply-app | watch-app  apply_app_css | watch_app_css
//   user SLOT PATH         load_user_css_file into the probe's slot SLOT
//   user-fresh PATH        the same with a new slot that is dropped afterwards
//   slot SLOT              whether SLOT holds a provider
//   state                  colours of the labels and generator run counts
//   path                   runtime_theme_path
//   thread                 apply_app_css on a new thread (which has no generator)
//   quit
//
// "theme_gtk_probe --no-display theme|user" calls the library without any
// display and is expected to stop.
#include <gtk/gtk.h>
#include <glibmm/main.h>
#include <gtkmm/application.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "quillon/theme/gtk.hpp"

namespace {

using namespace quillon::theme;

struct Probe {
  Gtk::Window* window = nullptr;
  Gtk::Label* plain = nullptr;  // inherits the window's colour
  Gtk::Label* probe = nullptr;  // class "probe"
  std::map<std::string, std::unique_ptr<ProviderSlot>> slots;
  std::map<std::string, int> runs;
  std::string pending;
  Glib::RefPtr<Gtk::Application> app;
};

Probe probe;

void reply(const std::string& line) {
  std::printf("ok %s\n", line.c_str());
  std::fflush(stdout);
}

std::string hex(const Gdk::RGBA& c) {
  char text[16];
  auto byte = [](double v) { return static_cast<int>(std::lround(v * 255.0)); };
  std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", byte(c.get_red()), byte(c.get_green()),
                byte(c.get_blue()), byte(c.get_alpha()));
  return text;
}

// Prints its name when the library destroys the generator holding it.
struct Token {
  std::string name;
  ~Token() {
    std::printf("destroyed %s\n", name.c_str());
    std::fflush(stdout);
  }
};

void command(const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  if (verb == "theme") {
    apply_theme_and_watch();
  } else if (verb == "register") {
    std::string name, colour;
    in >> name >> colour;
    auto token = std::make_shared<Token>();
    token->name = name;
    register_app_css([token, colour]() {
      ++probe.runs[token->name];
      return "label.probe { color: " + colour + "; }\n";
    });
  } else if (verb == "register-self") {
    std::string name;
    in >> name;
    register_app_css([name]() {
      register_app_css([] { return std::string(); });
      return std::string();
    });
  } else if (verb == "apply-app") {
    apply_app_css();
  } else if (verb == "watch-app") {
    watch_app_css();
  } else if (verb == "user") {
    std::string slot, path;
    in >> slot;
    std::getline(in >> std::ws, path);
    auto& s = probe.slots[slot];
    if (!s) s = std::make_unique<ProviderSlot>();
    load_user_css_file(path, *s);
  } else if (verb == "user-fresh") {
    std::string path;
    std::getline(in >> std::ws, path);
    ProviderSlot slot;
    load_user_css_file(path, slot);
  } else if (verb == "slot") {
    std::string name;
    in >> name;
    auto it = probe.slots.find(name);
    bool held = it != probe.slots.end() && *it->second->borrow();
    reply(std::string("slot ") + (held ? "provider" : "empty"));
    return;
  } else if (verb == "state") {
    std::string counts;
    for (auto& [name, n] : probe.runs) counts += " " + name + "=" + std::to_string(n);
    reply("state plain=" + hex(probe.plain->get_style_context()->get_color()) +
          " probe=" + hex(probe.probe->get_style_context()->get_color()) + counts);
    return;
  } else if (verb == "path") {
    reply("path " + runtime_theme_path());
    return;
  } else if (verb == "thread") {
    std::thread([] { apply_app_css(); }).join();
  } else if (verb == "quit") {
    reply("quit");
    probe.app->quit();
    return;
  } else {
    reply("unknown " + verb);
    return;
  }
  reply(verb);
}

bool on_input(Glib::IOCondition) {
  char buffer[4096];
  ssize_t n = ::read(0, buffer, sizeof buffer);
  if (n <= 0) {
    probe.app->quit();
    return false;
  }
  probe.pending.append(buffer, static_cast<size_t>(n));
  for (size_t nl; (nl = probe.pending.find('\n')) != std::string::npos;) {
    std::string line = probe.pending.substr(0, nl);
    probe.pending.erase(0, nl + 1);
    if (!line.empty()) command(line);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--no-display") {
    if (std::string(argv[2]) == "theme") {
      apply_theme_and_watch();
    } else {
      ProviderSlot slot;
      load_user_css_file("/nonexistent/style.css", slot);
    }
    return 0;  // not reached: the library stops without a display
  }
  probe.app = Gtk::Application::create("org.quillon.ThemeProbe", Gio::Application::Flags::NON_UNIQUE);
  probe.app->signal_activate().connect([] {
    auto* window = new Gtk::Window();
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    probe.plain = Gtk::make_managed<Gtk::Label>("plain");
    probe.probe = Gtk::make_managed<Gtk::Label>("probe");
    probe.probe->add_css_class("probe");
    box->append(*probe.plain);
    box->append(*probe.probe);
    window->set_child(*box);
    window->set_default_size(200, 100);
    probe.window = window;
    probe.app->add_window(*window);
    window->present();
    Glib::signal_io().connect(sigc::ptr_fun(on_input), 0, Glib::IOCondition::IO_IN | Glib::IOCondition::IO_HUP);
    reply("ready");
  });
  return probe.app->run(argc, argv);
}
