#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::catalogue {

struct DesktopEntry {
  std::string name;
  std::string exec;
  std::string icon;
  std::vector<std::string> categories;
  std::optional<std::string> icon_path;
  std::optional<std::string> startup_wm_class;
  bool terminal = false;

  bool operator==(const DesktopEntry&) const = default;
};

std::optional<DesktopEntry> parse_desktop_entry(const std::string& path);
std::string strip_field_codes(std::string_view command);
// Every visible application of the application folders, in no defined order.
std::vector<DesktopEntry> scan_applications();

}  // namespace quillon::catalogue
