// The launcher's own stylesheet, coloured from the user's palette.
#pragma once

#include <string>

#include "quillon/theme/palette.hpp"

namespace quillon::launcher {

// Ten rules, written one after the other with no separator.
std::string launcher_css(const theme::Palette& palette);

// The launcher's stylesheet generator: reads the palette afresh on every call.
std::string launcher_css_callback();

}  // namespace quillon::launcher
