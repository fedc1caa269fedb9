// Runs one catalogue reader or writer against the real environment, for the
// fault-injection and hang tests. Prints what was read on standard output.
//   save-history NAME   load the history, add one launch of NAME, save it
//   load-history        the counts read, as history_json gives them
//   parse-desktop PATH  "none", or the entry's name and command
//   scan                the names of the scanned entries, one a line, sorted
//   load-config         the number of contexts read
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "quillon/catalogue/config.hpp"
#include "quillon/catalogue/desktop_entry.hpp"
#include "quillon/catalogue/history.hpp"

namespace cat = quillon::catalogue;

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "save-history" && argc == 3) {
    cat::History h = cat::load_history();
    cat::record_launch(h, argv[2]);
    cat::save_history(h);
    return 0;
  }
  if (cmd == "load-history" && argc == 2) {
    std::printf("%s\n", cat::history_json(cat::load_history().counts).c_str());
    return 0;
  }
  if (cmd == "parse-desktop" && argc == 3) {
    const auto e = cat::parse_desktop_entry(argv[2]);
    if (!e) {
      std::printf("none\n");
    } else {
      std::printf("name=%zu:%s\nexec=%s\n", e->name.size(), e->name.substr(0, 64).c_str(), e->exec.c_str());
    }
    return 0;
  }
  if (cmd == "scan" && argc == 2) {
    std::vector<std::string> names;
    for (const auto& e : cat::scan_applications()) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    for (const auto& n : names) std::printf("%s\n", n.c_str());
    return 0;
  }
  if (cmd == "load-config" && argc == 2) {
    std::printf("%zu\n", cat::load_config().context.size());
    return 0;
  }
  std::fprintf(stderr, "usage: %s save-history NAME | load-history | parse-desktop PATH | scan | load-config\n",
               argv[0]);
  return 2;
}
