// Launcher start-up: everything that runs before the GTK main loop.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quillon/catalogue/desktop_entry.hpp"
#include "quillon/catalogue/history.hpp"
#include "quillon/catalogue/shared_cell.hpp"

namespace quillon::launcher {

using catalogue::DesktopEntry;
using catalogue::History;

using IconManifest = std::map<std::string, std::string>;
using QueryCell = SharedCell<std::string>;
using HistoryCell = SharedCell<History>;

// The "activate" handler's data; every window is built from the same list.
struct ActivateData {
  std::vector<DesktopEntry> entries;  // start-up order, icon_path attached
  std::shared_ptr<QueryCell> query_cell;
  std::shared_ptr<HistoryCell> history_cell;
};

inline constexpr const char* APPLICATION_ID = "com.fennel.quillon";

// The body of main; the process exits 0 whenever it returns.
void launcher_main(int argc, char** argv);

IconManifest load_icon_manifest();
// Parses the manifest text; empty on any error (one non-string member discards all).
IconManifest parse_icon_manifest(std::string_view text);
void attach_cached_icons(std::vector<DesktopEntry>& entries, const IconManifest& manifest);

}  // namespace quillon::launcher
