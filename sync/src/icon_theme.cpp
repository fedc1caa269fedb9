/*
 * Turns an icon name into a file path by testing a fixed list of places. The theme name is read
 * from the user's GTK settings and handed back to the caller, who passes it to each lookup. A
 * lookup works out the base folders, builds candidate paths in order of preference and stops at
 * the first accepted one. The walk takes its test as a parameter, so the order does not depend on
 * the file system.
 */
#include "quillon/sync/icon_theme.hpp"

#include <cstdio>

#include "quillon/catalogue/files.hpp"
#include "quillon/catalogue/folders.hpp"
#include "quillon/catalogue/text.hpp"
#include "quillon/sync/paths.hpp"

namespace quillon::sync {

namespace {

constexpr std::string_view THEME_KEY = "gtk-icon-theme-name=";

std::string_view strip_quotes(std::string_view v) {
  while (!v.empty() && v.front() == '"') v.remove_prefix(1);
  while (!v.empty() && v.back() == '"') v.remove_suffix(1);
  return v;
}

}  // namespace

// The key must start the line and be followed directly by "="; section headers are not looked at.
// An empty value, such as a pair of quotes, does not end the search.
std::optional<std::string> icon_theme_from_settings(std::string_view text) {
  size_t i = 0;
  while (i <= text.size()) {
    size_t end = text.find('\n', i);
    bool had_feed = end != std::string_view::npos;
    if (!had_feed) end = text.size();
    std::string_view line = text.substr(i, end - i);
    if (had_feed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with(THEME_KEY)) {
      // White space goes first, since the quotes must be at the ends to be stripped. Blanks inside
      // the quotes therefore stay.
      std::string_view value = strip_quotes(text::trim(line.substr(THEME_KEY.size())));
      if (!value.empty()) return std::string(value);
    }
    if (!had_feed) break;
    i = end + 1;
  }
  return std::nullopt;
}

std::string read_icon_theme() {
  const std::string home = catalogue::home_dir();
  std::string theme(DEFAULT_ICON_THEME);
  for (const char* file : {".config/gtk-4.0/settings.ini", ".config/gtk-3.0/settings.ini"}) {
    auto content = catalogue::read_regular_file(push_path(home, file));
    // A file that cannot be read or is not valid UTF-8 is passed over like one that names no
    // theme, and the next is tried.
    if (!content || !text::is_valid_utf8(*content)) continue;
    if (auto named = icon_theme_from_settings(*content)) {
      theme = std::move(*named);
      break;
    }
  }
  std::string line = "quillon-sync: icon theme = " + theme + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return theme;
}

std::vector<std::string> icon_theme_bases() {
  const std::string home = catalogue::home_dir();
  std::string data_home;
  if (auto v = catalogue::env_utf8("XDG_DATA_HOME"))
    data_home = *v;
  else
    data_home = push_path(home, ".local/share");
  std::vector<std::string> bases;
  for (std::string folder :
       {push_path(data_home, "icons"), push_path(home, ".local/share/icons"), std::string("/usr/share/icons")}) {
    bool seen = false;
    // Without XDG_DATA_HOME the first two folders are the same, which leaves two bases and not
    // three.
    for (const auto& b : bases) seen = seen || catalogue::same_path(b, folder);
    if (!seen) bases.push_back(std::move(folder));
  }
  return bases;
}

std::optional<std::string> first_icon_candidate(std::string_view name, std::string_view theme,
                                                const std::vector<std::string>& bases,
                                                const std::function<bool(const std::string&)>& accept) {
  const std::string png = std::string(name) + ".png";
  const std::string svg = std::string(name) + ".svg";
  std::vector<std::string_view> themes{theme};
  if (theme != DEFAULT_ICON_THEME) themes.push_back(DEFAULT_ICON_THEME);

  // The base is the outer loop, so a "hicolor" icon in the user's folder wins over the chosen
  // theme's icon in /usr/share/icons.
  for (const auto& base : bases) {
    for (auto t : themes) {
      const std::string root = push_path(base, t);
      // Each theme folder gives ten PNG candidates and then two SVG ones, so a PNG of any listed
      // size wins over the scalable icon.
      for (auto size : ICON_SIZES) {
        std::string a = push_path(push_path(push_path(root, size), "apps"), png);
        if (accept(a)) return a;
        std::string b = push_path(push_path(push_path(root, "apps"), size), png);
        if (accept(b)) return b;
      }
      std::string c = push_path(push_path(root, "scalable/apps"), svg);
      if (accept(c)) return c;
      std::string d = push_path(push_path(root, "apps/scalable"), svg);
      if (accept(d)) return d;
    }
  }
  for (auto ext : PIXMAP_EXTENSIONS) {
    std::string p = push_path(PIXMAPS_DIR, std::string(name) + "." + std::string(ext));
    if (accept(p)) return p;
  }
  return std::nullopt;
}

std::optional<std::string> find_icon(std::string_view name, std::string_view theme) {
  return first_icon_candidate(name, theme, icon_theme_bases(), [](const std::string& p) { return path_exists(p); });
}

}  // namespace quillon::sync
