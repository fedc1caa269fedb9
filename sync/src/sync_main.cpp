/*
 * Makes one pass over the installed applications: creates the icon folder, reads the theme,
 * resolves the icon named by each desktop entry and writes the results as the manifest. Pass
 * carries the set of seen icon names from folder to folder, so the first entry that names an icon
 * decides how it is looked up. An icon that cannot be resolved is reported and left out; failing
 * to create the folder or to write the manifest ends with status 1.
 */
#include "quillon/sync/sync_main.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <unordered_set>

#include "quillon/catalogue/desktop_entry.hpp"
#include "quillon/catalogue/files.hpp"
#include "quillon/catalogue/folders.hpp"
#include "quillon/catalogue/text.hpp"
#include "quillon/sync/flathub.hpp"
#include "quillon/sync/icon_cache.hpp"
#include "quillon/sync/icon_theme.hpp"
#include "quillon/sync/manifest.hpp"
#include "quillon/sync/paths.hpp"

namespace quillon::sync {

namespace {

void say(std::string_view s) { std::fwrite(s.data(), 1, s.size(), stderr); }

int fatal(const std::string& error) {
  say("quillon-sync: " + error + "\n");
  return 1;
}

// mkdir -p with mode 0777 (less the umask); 0 or the errno of the failure.
int create_folders(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int err = errno;
  struct stat st;
  // EEXIST also comes back for a plain file, so stat must confirm that it is a folder.
  if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  if (err != ENOENT) return err;
  std::string parent = path;
  while (!parent.empty() && parent.back() == '/') parent.pop_back();
  size_t slash = parent.rfind('/');
  // No parent is left to create: the path is a bare name or sits directly under the root.
  if (slash == std::string::npos || slash == 0) return err;
  parent.resize(slash);
  // With just "/a" present, "/a/b/c" recurses to make "/a/b" and then tries "/a/b/c" again.
  if (int perr = create_folders(parent)) return perr;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  err = errno;
  if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  return err;
}

// The agent is held by reference and must outlive the pass. sync_main fills the fields by
// position, so their order matters.
struct Pass {
  std::string theme;
  std::string icon_folder;
  HttpAgent& agent;
  IconManifest manifest;
  std::unordered_set<std::string> seen_icons;

  void handle(const std::string& folder, std::string_view item) {
    auto ext = name_extension(item);
    if (!ext || *ext != "desktop") return;
    std::string_view stem = name_stem(item);
    // A stem that is not UTF-8 becomes an empty id; the icon name is still looked up.
    std::string desktop_id = text::is_valid_utf8(stem) ? std::string(stem) : std::string();
    auto entry = catalogue::parse_desktop_entry(catalogue::join_path(folder, item));
    if (!entry || entry->icon.empty()) return;
    // Marked as seen before the lookup, so an icon that was not found is not tried again for a
    // later entry.
    if (!seen_icons.insert(entry->icon).second) return;
    say("resolving icon for " + entry->name + " (" + entry->icon + ") ... ");
    if (auto path = resolve_icon(entry->icon, desktop_id, theme, icon_folder, agent)) {
      say(*path + "\n");
      manifest.emplace_back(entry->icon, std::move(*path));
    } else {
      say("not found\n");
    }
  }

  void walk(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened is skipped without ending the pass.
    if (!dir) return;
    while (true) {
      errno = 0;
      dirent* d = ::readdir(dir);
      if (!d) break;
      std::string_view item = d->d_name;
      if (item == "." || item == "..") continue;
      // item points into storage that the next readdir may overwrite, so handle has to be done
      // with it in this round.
      handle(folder, item);
    }
    ::closedir(dir);
  }
};

}  // namespace

int sync_main() {
  const std::string icon_folder = icons_dir();
  if (int err = create_folders(icon_folder)) return fatal(catalogue::os_error_text(err));

  std::string theme = read_icon_theme();
  HttpAgent agent(HTTP_TIMEOUT);
  Pass pass{std::move(theme), icon_folder, agent, {}, {}};
  for (const auto& folder : catalogue::application_dirs()) pass.walk(folder);

  const std::string path = catalogue::manifest_path();
  if (auto written = write_manifest(pass.manifest, path); !written) return fatal(written.error());
  say("quillon-sync: wrote manifest (" + std::to_string(pass.manifest.size()) + " entries) to " + path + "\n");
  return 0;
}

}  // namespace quillon::sync
