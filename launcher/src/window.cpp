#include "quillon/launcher/window.hpp"

namespace quillon::launcher {

// Placeholder until the window lands: builds nothing.
void build_window(const Glib::RefPtr<Gtk::Application>&, const ActivateData&) {}

}  // namespace quillon::launcher
