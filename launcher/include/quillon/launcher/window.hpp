// The launcher window: built on every "activate" of the GTK application.
#pragma once

#include <gtkmm/application.h>

#include "quillon/launcher/startup.hpp"

namespace quillon::launcher {

void build_window(const Glib::RefPtr<Gtk::Application>& app, const ActivateData& data);

}  // namespace quillon::launcher
