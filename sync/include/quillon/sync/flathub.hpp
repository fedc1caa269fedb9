// Downloading an application's icon from the Flathub store into the icon folder.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "quillon/sync/http_agent.hpp"

namespace quillon::sync {

// The store's download server; QUILLON_FLATHUB_URL replaces it.
inline constexpr std::string_view FLATHUB_URL = "https://dl.flathub.org";
// {} is the desktop id, as it stands.
inline constexpr std::string_view FLATHUB_ICON_PATH = "/repo/appstream/x86_64/icons/128x128/{}.png";
inline constexpr std::size_t MAX_ICON_DOWNLOAD = 2097152;
inline constexpr std::array<unsigned char, 8> PNG_SIGNATURE = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr std::chrono::seconds HTTP_TIMEOUT{10};

// The cache folder joined with "icons".
std::string icons_dir();
// folder joined with name + ".png" (an absolute name replaces the folder).
std::string cached_icon_path(std::string_view folder, std::string_view name);
// At least three "."-separated parts, none empty, the first of two bytes or
// more, each of Unicode letters and digits, "-" and "_".
bool looks_like_app_id(std::string_view desktop_id);
// base + the icon path for desktop_id, with bytes outside ASCII percent-encoded.
std::string flathub_icon_url(std::string_view base, std::string_view desktop_id);
// The body starts with the PNG signature.
bool has_png_signature(std::string_view body);

// Downloads desktop_id's icon into icon_folder. On success the file is in place
// and "  [flathub] <id>" is on standard error; a failure reports nothing.
std::optional<std::string> fetch_flathub_icon(HttpAgent& agent, const std::string& icon_folder,
                                              const std::string& desktop_id);

}  // namespace quillon::sync
