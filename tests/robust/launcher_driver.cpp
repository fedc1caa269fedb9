// Runs one launcher or theme start-up reader or writer against the real
// environment, for the fault-injection and hang tests.
//   write-pid PATH       write_pid_file
//   stop-running PATH    "stopped" or "not stopped"
//   workspace            the compositor's answer, between brackets
//   load-manifest        the number of manifest entries read
//   load-palette         "default" or "from file"
#include <cstdio>
#include <string>

#include "quillon/launcher/compositor.hpp"
#include "quillon/launcher/startup.hpp"
#include "quillon/launcher/toggle.hpp"
#include "quillon/theme/palette.hpp"

namespace launcher = quillon::launcher;

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "write-pid" && argc == 3) {
    launcher::write_pid_file(argv[2]);
    return 0;
  }
  if (cmd == "stop-running" && argc == 3) {
    std::printf("%s\n", launcher::stop_running_instance(argv[2]) ? "stopped" : "not stopped");
    return 0;
  }
  if (cmd == "workspace" && argc == 2) {
    std::printf("[%s]\n", launcher::active_workspace_name().c_str());
    return 0;
  }
  if (cmd == "load-manifest" && argc == 2) {
    std::printf("%zu\n", launcher::load_icon_manifest().size());
    return 0;
  }
  if (cmd == "load-palette" && argc == 2) {
    std::printf("%s\n", quillon::theme::load_palette() == quillon::theme::default_palette() ? "default" : "from file");
    return 0;
  }
  std::fprintf(stderr,
               "usage: %s write-pid PATH | stop-running PATH | workspace | load-manifest | load-palette\n", argv[0]);
  return 2;
}
