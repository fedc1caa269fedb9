/*
 * Hands the arguments to launcher_main and returns 0 afterwards.
 */
#include "quillon/launcher/startup.hpp"

int main(int argc, char** argv) {
  quillon::launcher::launcher_main(argc, argv);
  return 0;
}
