// parse_desktop_entry on a file holding the fuzz bytes, checked against a
// direct model of the desktop-entry subset. The model reads the bytes whole,
// so any fault of the 8192-byte line buffer shows as a difference.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common.hpp"
#include "quillon/catalogue/desktop_entry.hpp"

using quillon::catalogue::DesktopEntry;
using quillon::fuzz::shown;
namespace text = quillon::text;

namespace {

// Path and descriptor of the one scratch file, set once by LLVMFuzzerInitialize and reused by
// every run.
std::string g_path;
int g_fd = -1;

// Walks the bytes line by line, gathers raw values while inside the [Desktop Entry] group, and
// only then judges and trims them. No value means the entry is to be left out.
std::optional<DesktopEntry> model_parse(std::string_view bytes) {
  std::optional<std::string> name, exec, icon, categories, wm_class, type;
  bool no_display = false, hidden = false, terminal = false, open = false;
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A line that is not UTF-8 is dropped alone: it sets no key and leaves the current group as it
    // was, and the lines after it still count.
    if (!text::is_valid_utf8(line)) {
      if (last) break;
      continue;
    }
    const std::string_view t = text::trim(line);
    if (!t.empty() && t[0] != '#') {
      if (t[0] == '[') {
        // Any other header closes the group. A second [Desktop Entry] opens it again and goes on
        // filling the same slots.
        open = t == "[Desktop Entry]";
      } else if (open) {
        // The first value of a key wins. A repeat still returns true, since the line has been
        // recognised. The prefix includes the equals sign, so "Name[de]=" is not taken for a name.
        auto take = [&](std::string_view prefix, std::optional<std::string>& slot) {
          if (!t.starts_with(prefix)) return false;
          if (!slot) slot = std::string(t.substr(prefix.size()));
          return true;
        };
        if (take("Name=", name) || take("Exec=", exec) || take("Icon=", icon) ||
            take("Categories=", categories) || take("StartupWMClass=", wm_class) || take("Type=", type)) {
        } else if (t.starts_with("NoDisplay=")) {
          // The flags work the other way round: the last line wins, so "NoDisplay=true" followed
          // by "NoDisplay=false" shows the entry. Only the exact word "true" sets it.
          no_display = t == "NoDisplay=true";
        } else if (t.starts_with("Hidden=")) {
          hidden = t == "Hidden=true";
        } else if (t.starts_with("Terminal=")) {
          // 9 is the length of "Terminal=". Unlike the two flags above, "1" counts as true here.
          const std::string_view rest = t.substr(9);
          terminal = rest == "true" || rest == "1";
        }
      }
    }
    if (last) break;
  }
  if (no_display || hidden) return std::nullopt;
  // The type is compared without trimming after the equals sign, so "Type= Application" is
  // refused.
  if (!type || *type != "Application") return std::nullopt;
  if (!name || !exec) return std::nullopt;
  DesktopEntry e;
  e.name = std::string(text::trim(*name));
  // Trimmed again after the field codes are gone, so a command with nothing but white space left
  // counts as empty and is refused below.
  e.exec = std::string(text::trim(quillon::fuzz::model_strip_field_codes(text::trim(*exec))));
  if (e.name.empty() || e.exec.empty()) return std::nullopt;
  if (icon) e.icon = std::string(text::trim(*icon));
  if (categories) {
    size_t p = 0;
    while (p <= categories->size()) {
      size_t q = categories->find(';', p);
      if (q == std::string::npos) q = categories->size();
      // Empty pieces are skipped: "A;;B;" gives A and B.
      if (q > p) e.categories.push_back(categories->substr(p, q - p));
      p = q + 1;
    }
  }
  if (wm_class) {
    std::string c(text::trim(*wm_class));
    // A blank class is stored as no class, not as an empty one.
    if (!c.empty()) e.startup_wm_class = std::move(c);
  }
  e.terminal = terminal;
  return e;
}

std::string describe(const std::optional<DesktopEntry>& e) {
  if (!e) return "no record";
  std::string s = "name=" + shown(e->name) + " exec=" + shown(e->exec) + " icon=" + shown(e->icon) +
                  " categories=[";
  for (const auto& c : e->categories) s += shown(c) + ",";
  s += "] wm_class=" + (e->startup_wm_class ? shown(*e->startup_wm_class) : std::string("none"));
  s += " icon_path=" + (e->icon_path ? shown(*e->icon_path) : std::string("none"));
  s += e->terminal ? " terminal" : "";
  return s;
}

void remove_file() {
  if (!g_path.empty()) unlink(g_path.c_str());
}

}  // namespace

// libFuzzer calls this once before the first input. The first folder where a file can be made is
// used; if none works, the run aborts.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Memory-backed /dev/shm first: a disk file costs most of each run.
  const char* tmpdir = std::getenv("TMPDIR");
  for (const char* dir : {"/dev/shm", tmpdir, "/tmp"}) {
    if (dir == nullptr || *dir == '\0') continue;
    std::string tmpl = std::string(dir) + "/quillon-fuzz-XXXXXX.desktop";
    // 8 is the length of ".desktop". mkstemps replaces the X letters inside tmpl itself, so g_path
    // must be copied from it after the call.
    g_fd = mkstemps(tmpl.data(), 8);
    if (g_fd >= 0) {
      g_path = tmpl;
      break;
    }
  }
  if (g_fd < 0) {
    std::perror("mkstemps");
    std::abort();
  }
  std::atexit(remove_file);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The file is emptied first, or a shorter input would keep the tail of the one before. Writing
  // at offset 0 makes the descriptor's position irrelevant, and a short write counts as failure.
  if (ftruncate(g_fd, 0) != 0 || pwrite(g_fd, data, size, 0) != static_cast<ssize_t>(size)) {
    std::perror("writing the fuzz file");
    std::abort();
  }
  const auto got = quillon::catalogue::parse_desktop_entry(g_path);
  const auto want = model_parse(quillon::fuzz::bytes(data, size));
  QFUZZ_CHECK(got == want, "parse_desktop_entry gave " + describe(got) + "\nexpected " + describe(want));
  return 0;
}
