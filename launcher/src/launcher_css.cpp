/*
 * Assembles the launcher's style sheet as one string, with the colours of panel, search entry and
 * rows drawn from the palette's background, color0 and color4. The callback form takes no
 * arguments and asks for the palette on each call, so it can be registered as a plain function.
 */
#include "quillon/launcher/launcher_css.hpp"

namespace quillon::launcher {

std::string launcher_css(const theme::Palette& palette) {
  const std::string bg_rgba = theme::hex_to_rgba(palette.background, 0.6f);
  // Ink is chosen against the opaque background colour, not against the 0.6 alpha mix that shows
  // on screen.
  const std::string bg_ink = theme::ink_for(palette.background);
  const std::string& c0 = palette.color0;
  const std::string c0_ink = theme::ink_for(palette.color0);
  const std::string& c4 = palette.color4;

  std::string css;
  css.reserve(768);
  css += "window { background-color: transparent; }";
  css += ".launcher-bg { background-color: " + bg_rgba + "; color: " + bg_ink +
         "; border-radius: 8px;box-shadow: 0 8px 32px rgba(0,0,0,0.6); }";
  css += "searchentry { background-color: " + c0 + "; color: " + c0_ink + "; caret-color: " + c4 +
         ";border: none; outline: none; box-shadow: none;padding: 12px 16px; border-radius: 6px 6px 0 0; }";
  css += "listbox { background-color: transparent; padding: 4px; }";
  css += "row { padding: 8px 12px; color: " + bg_ink + "; background-color: transparent;border-radius: 6px; }";
  css += "row:hover { background-color: " + c0 + "; color: " + c0_ink + "; }";
  // Same declarations as for hover, so pointing at the selected row changes nothing.
  css += "row:selected { background-color: " + c0 + "; color: " + c0_ink + "; }";
  css += ".app-name { font-size: 14px; }";
  css += ".app-muted { opacity: 0.6; font-size: 12px; }";
  css += "image { margin-right: 8px; }";
  return css;
}

std::string launcher_css_callback() { return launcher_css(theme::load_palette()); }

}  // namespace quillon::launcher
