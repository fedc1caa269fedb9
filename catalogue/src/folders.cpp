/*
 * Works out the folders quillon uses from environment variables, with fallbacks below the home
 * folder. The paths are built as plain text by join_path, and nothing checks that they exist.
 * application_dirs gives the order that decides which copy of a desktop file wins in a scan.
 */
#include "quillon/catalogue/folders.hpp"

#include <cstdlib>

#include "quillon/catalogue/text.hpp"

namespace quillon::catalogue {

namespace {

constexpr std::string_view kProduct = "quillon";
constexpr std::string_view kSystemApplications = "/usr/share/applications";
constexpr std::string_view kDefaultDataDirs = "/usr/local/share:/usr/share";

// The components of a path as compared: a root marker, then the names.
// "." is kept only at the very start of a relative path.
std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  size_t i = 0;
  if (!p.empty() && p[0] == '/') {
    out.push_back("/");
    i = 1;
  } else if (p == "." || p.starts_with("./")) {
    out.push_back(".");
    // Skips only the dot. The slash after it yields an empty part, which the loop drops.
    i = 1;
  }
  while (i < p.size()) {
    size_t end = p.find('/', i);
    if (end == std::string_view::npos) end = p.size();
    const std::string_view part = p.substr(i, end - i);
    // Dropping these parts makes "/usr//share/./applications/" equal to "/usr/share/applications".
    // A ".." is kept as a name and not resolved.
    if (!part.empty() && part != ".") out.push_back(part);
    i = end + 1;
  }
  return out;
}

}  // namespace

std::optional<std::string> env_utf8(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string s(value);
  if (!text::is_valid_utf8(s)) return std::nullopt;
  return s;
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

bool same_path(std::string_view a, std::string_view b) { return components(a) == components(b); }

// A missing HOME, or one that is not valid UTF-8, gives /tmp.
std::string home_dir() { return env_utf8("HOME").value_or("/tmp"); }

std::string config_dir() {
  auto base = env_utf8("XDG_CONFIG_HOME");
  // Only an unset or invalid variable leads here; an empty one is used as given.
  if (!base) base = join_path(home_dir(), ".config");
  return join_path(*base, kProduct);
}

std::string cache_dir() {
  auto base = env_utf8("XDG_CACHE_HOME");
  if (!base) base = join_path(home_dir(), ".cache");
  return join_path(*base, kProduct);
}

std::string manifest_path() { return join_path(cache_dir(), "manifest.json"); }

std::vector<std::string> application_dirs() {
  std::vector<std::string> dirs;
  // The system folder goes first, so it has the lowest precedence and is scanned whatever the
  // variables say.
  dirs.emplace_back(kSystemApplications);

  // With the default value, the result is /usr/share/applications, /usr/local/share/applications
  // and then the user's own folder. The second "/usr/share" is left out because it is already
  // there.
  const std::string data_dirs = env_utf8("XDG_DATA_DIRS").value_or(std::string(kDefaultDataDirs));
  std::string_view rest = data_dirs;
  for (;;) {
    const size_t colon = rest.find(':');
    const std::string_view piece = rest.substr(0, colon);
    std::string folder = join_path(piece, "applications");
    // Only the system folder is compared: other repeats are kept as given.
    if (!same_path(folder, kSystemApplications)) dirs.push_back(std::move(folder));
    // Tested after the piece was used, so the last one, which has no colon behind it, is not lost.
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }

  auto data_home = env_utf8("XDG_DATA_HOME");
  if (!data_home) data_home = join_path(home_dir(), ".local/share");
  // Added last, so the user's own files override those of the same name elsewhere.
  dirs.push_back(join_path(*data_home, "applications"));
  return dirs;
}

}  // namespace quillon::catalogue
