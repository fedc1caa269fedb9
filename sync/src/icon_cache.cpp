/*
 * Picks an icon file for one desktop entry, trying local files before the network. When every
 * source fails it looks up the fallback icon, so the result is empty only if that is not found
 * either.
 */
#include "quillon/sync/icon_cache.hpp"

#include "quillon/sync/flathub.hpp"
#include "quillon/sync/icon_theme.hpp"
#include "quillon/sync/paths.hpp"

namespace quillon::sync {

namespace {

// Only these three endings are cut, so "org.gnome.Maps" stays whole, where name_stem would leave
// "org.gnome".
std::string_view drop_image_extension(std::string_view icon) {
  for (std::string_view ext : {".png", ".svg", ".xpm"})
    if (icon.ends_with(ext)) return icon.substr(0, icon.size() - ext.size());
  return icon;
}

}  // namespace

std::optional<std::string> resolve_icon(std::string_view icon, std::string_view desktop_id,
                                        std::string_view theme, const std::string& icon_folder,
                                        HttpAgent& agent) {
  std::string_view name;
  if (icon.starts_with('/')) {
    std::string path(icon);
    if (path_exists(path)) return path;
    auto last = file_name(icon);
    // A missing "/opt/app/logo.png" is looked up as "logo" from here on.
    name = last ? name_stem(*last) : icon;
  } else {
    name = drop_image_extension(icon);
  }
  // A value that is only an extension names no icon.
  if (name.empty()) return find_icon(FALLBACK_ICON, theme);

  if (auto found = find_icon(name, theme)) return found;
  std::string earlier = cached_icon_path(icon_folder, name);
  if (path_exists(earlier)) return earlier;
  if (looks_like_app_id(desktop_id)) {
    if (auto fetched = fetch_flathub_icon(agent, icon_folder, std::string(desktop_id))) return fetched;
  }
  return find_icon(FALLBACK_ICON, theme);
}

}  // namespace quillon::sync
