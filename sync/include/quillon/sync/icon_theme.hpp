// Finding icon files in the icon-theme folders and the pixmaps folder. Only a
// fixed subset of the XDG icon-theme layout is searched: no index file, no
// inheritance, no folder listing.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::sync {

// Size folders, in lookup order. Only PNG files are looked for in them.
inline constexpr std::array<std::string_view, 5> ICON_SIZES = {"64x64", "48x48", "128x128", "32x32",
                                                               "256x256"};
inline constexpr std::string_view DEFAULT_ICON_THEME = "hicolor";
inline constexpr std::string_view PIXMAPS_DIR = "/usr/share/pixmaps";
inline constexpr std::array<std::string_view, 3> PIXMAP_EXTENSIONS = {"png", "svg", "xpm"};

// The first non-empty "gtk-icon-theme-name=" value of one settings.ini text,
// trimmed of white space and then of double quotes.
std::optional<std::string> icon_theme_from_settings(std::string_view text);

// The user's GTK icon theme (GTK 4 settings first, then GTK 3; "hicolor" when
// neither names one). Writes the theme line to standard error.
std::string read_icon_theme();

// The icon base folders in lookup order, later duplicates dropped.
std::vector<std::string> icon_theme_bases();

// Walks the candidate files for name in lookup order and returns the first one
// that accept takes, or nothing.
std::optional<std::string> first_icon_candidate(std::string_view name, std::string_view theme,
                                                const std::vector<std::string>& bases,
                                                const std::function<bool(const std::string&)>& accept);

// The first existing candidate file for the icon name in the theme (then
// "hicolor"), or nothing. Writes nothing.
std::optional<std::string> find_icon(std::string_view name, std::string_view theme);

}  // namespace quillon::sync
