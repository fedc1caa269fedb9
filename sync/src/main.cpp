// quillon-sync: takes no options; its arguments are ignored.
#include <csignal>

#include "quillon/sync/sync_main.hpp"

int main() {
  // A closed standard error must not kill the pass before the manifest is written.
  std::signal(SIGPIPE, SIG_IGN);
  return quillon::sync::sync_main();
}
