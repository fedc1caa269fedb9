// The whole run of quillon-sync.
#pragma once

namespace quillon::sync {

// One cache pass: icon folder, theme, every desktop entry's icon, manifest.
// Returns the exit status: 0 after the manifest is written, 1 after a fatal error.
int sync_main();

}  // namespace quillon::sync
