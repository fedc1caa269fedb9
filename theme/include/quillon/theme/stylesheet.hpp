// The widget stylesheet generated from a palette when no ready-made
// "theme.css" can be read.
#pragma once

#include <string>

#include "quillon/theme/palette.hpp"

namespace quillon::theme {

// 55 lines, each ending with a line feed: sixteen "@define-color" lines, then
// the widget rules. Palette texts are inserted unchanged.
std::string theme_stylesheet(const Palette& palette);

}  // namespace quillon::theme
