/*
 * Finds the desktop files in the application folders and turns the visible ones into DesktopEntry
 * records. scan_applications walks the folders from lowest to highest precedence and calls
 * parse_desktop_entry for each file, which cuts the bytes into lines and feeds them to a RawEntry.
 * RawEntry gathers raw values while the lines go by, and its decide method makes the final choice
 * after the last one, since a key that hides the entry may come at any point. A file that cannot
 * be read or is rejected is skipped without a message.
 */
#include "quillon/catalogue/desktop_entry.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "quillon/catalogue/files.hpp"
#include "quillon/catalogue/folders.hpp"
#include "quillon/catalogue/text.hpp"

namespace quillon::catalogue {

namespace {

constexpr size_t kBufferSize = 8192;

// What the "[Desktop Entry]" group gave so far.
struct RawEntry {
  // True while the lines belong to the wanted group. Any other group header closes it, so the Name
  // and Exec of an action group do not leak into the entry.
  bool open = false;
  std::optional<std::string> name, exec, icon, categories, wm_class, type;
  bool no_display = false;
  bool hidden = false;
  bool terminal = false;

  // The first value of a text key stays and repeats are ignored. The three flags work the other
  // way: their last line counts.
  static void take_first(std::optional<std::string>& slot, std::string_view rest) {
    if (!slot) slot.emplace(rest);
  }

  void line(std::string_view raw) {
    // trim needs valid UTF-8, so this check comes first. A bad line costs only itself, not the
    // file.
    if (!text::is_valid_utf8(raw)) return;
    const std::string_view l = text::trim(raw);
    if (l.empty() || l[0] == '#') return;
    if (l[0] == '[') {
      open = l == "[Desktop Entry]";
      return;
    }
    if (!open) return;
    // The first prefix that matches decides.
    if (l.starts_with("Name=")) {
      // The "=" is part of the prefix, so localised lines such as Name[de]= match nothing and are
      // dropped.
      take_first(name, l.substr(5));
    } else if (l.starts_with("Exec=")) {
      take_first(exec, l.substr(5));
    } else if (l.starts_with("Icon=")) {
      take_first(icon, l.substr(5));
    } else if (l.starts_with("Categories=")) {
      take_first(categories, l.substr(11));
    } else if (l.starts_with("StartupWMClass=")) {
      take_first(wm_class, l.substr(15));
    } else if (l.starts_with("Type=")) {
      take_first(type, l.substr(5));
    } else if (l.starts_with("NoDisplay=")) {
      no_display = l == "NoDisplay=true";
    } else if (l.starts_with("Hidden=")) {
      hidden = l == "Hidden=true";
    } else if (l.starts_with("Terminal=")) {
      const std::string_view v = l.substr(9);
      terminal = v == "true" || v == "1";
    }
  }

  std::optional<DesktopEntry> decide() const {
    if (no_display || hidden) return std::nullopt;
    if (!type || *type != "Application") return std::nullopt;
    if (!name || !exec) return std::nullopt;
    DesktopEntry e;
    e.name = std::string(text::trim(*name));
    // Trimmed again after stripping because a removed code leaves its space behind: "app1
    // --new-window %U" becomes "app1 --new-window " and then loses the blank. The outer copy is
    // needed since trim returns a view of a temporary string.
    e.exec = std::string(text::trim(strip_field_codes(text::trim(*exec))));
    // Checked after stripping, so an Exec of only "%U" is rejected too.
    if (e.name.empty() || e.exec.empty()) return std::nullopt;
    if (icon) e.icon = std::string(text::trim(*icon));
    if (categories) {
      std::string_view rest = *categories;
      for (;;) {
        const size_t semi = rest.find(';');
        const std::string_view piece = rest.substr(0, semi);
        // Empty pieces are dropped, so the closing semicolon of "Utility;IDE;" adds no third
        // category. The pieces are not trimmed.
        if (!piece.empty()) e.categories.emplace_back(piece);
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
      }
    }
    if (wm_class) {
      const std::string_view c = text::trim(*wm_class);
      if (!c.empty()) e.startup_wm_class = std::string(c);
    }
    e.terminal = terminal;
    return e;
  }
};

// Line ending: "\n", then one "\r" right before it.
std::string_view without_cr(std::string_view l) {
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  return l;
}

// The part after the last ".", none when that dot starts the name.
std::optional<std::string_view> extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  // A file named just ".desktop" therefore has no extension and is not scanned.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace

std::optional<DesktopEntry> parse_desktop_entry(const std::string& path) {
  auto opened = open_regular_file(path);
  if (!opened) return std::nullopt;
  const int fd = *opened;

  RawEntry raw;
  std::string pending;  // a line that runs over the end of the buffer
  char buf[kBufferSize];
  bool failed = false;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A read error drops the entry, even when the lines so far would have been enough.
      failed = true;
      break;
    }
    if (n == 0) break;
    std::string_view chunk(buf, static_cast<size_t>(n));
    while (!chunk.empty()) {
      const size_t nl = chunk.find('\n');
      if (nl == std::string_view::npos) {
        // The line goes on in the next chunk. Its start is copied because the next read overwrites
        // buf.
        pending.append(chunk);
        break;
      }
      if (pending.empty()) {
        // A line that lies wholly in the buffer is passed as a view without a copy. RawEntry
        // copies what it keeps.
        raw.line(without_cr(chunk.substr(0, nl)));
      } else {
        pending.append(chunk.substr(0, nl));
        raw.line(without_cr(pending));
        pending.clear();
      }
      chunk.remove_prefix(nl + 1);
    }
  }
  ::close(fd);
  if (failed) return std::nullopt;
  // The last line may lack a newline and would otherwise be lost.
  if (!pending.empty()) raw.line(without_cr(pending));
  return raw.decide();
}

// Removes a percent sign with the letter after it and turns a doubled one into a single one: "run
// %f 50%%" gives "run  50%". A percent sign before any other character, or at the very end, stays.
std::string strip_field_codes(std::string_view command) {
  std::string out;
  out.reserve(command.size());
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c != '%' || i + 1 == command.size()) {
      out.push_back(c);
      continue;
    }
    const char next = command[i + 1];
    if (next == '%') {
      out.push_back('%');
      ++i;
    } else if ((next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z')) {
      ++i;  // every letter counts as a field code
    } else {
      out.push_back('%');
    }
  }
  return out;
}

std::vector<DesktopEntry> scan_applications() {
  // Keyed by file name without the folder, so a file in a later folder replaces the one of the
  // same name from an earlier folder.
  std::unordered_map<std::string, DesktopEntry> by_file;
  for (const std::string& folder : application_dirs()) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) continue;
    for (;;) {
      errno = 0;
      const dirent* d = ::readdir(dir);
      if (d == nullptr) break;  // the end, or a listing error: keep what was listed
      const std::string_view name = d->d_name;
      if (name == "." || name == "..") continue;
      const auto ext = extension(name);
      if (!ext || *ext != "desktop") continue;
      auto entry = parse_desktop_entry(join_path(folder, name));
      // A rejected copy in a later folder does not hide an earlier record.
      if (entry) by_file.insert_or_assign(text::to_valid_utf8_lossy(name), std::move(*entry));
    }
    ::closedir(dir);
  }
  std::vector<DesktopEntry> list;
  list.reserve(by_file.size());
  for (auto& [key, entry] : by_file) list.push_back(std::move(entry));
  return list;
}

}  // namespace quillon::catalogue
