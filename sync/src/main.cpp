// quillon-sync: takes no options; its arguments are ignored.
#include "quillon/sync/sync_main.hpp"

int main() { return quillon::sync::sync_main(); }
