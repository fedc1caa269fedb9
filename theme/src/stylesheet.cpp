/*
 * Builds the CSS text of a GTK theme from a palette, as one string. theme_stylesheet() first picks
 * an ink for each background that the rules pair with text, then writes the palette and the inks
 * as named colours, then adds the rules in table order. The rules refer to colours by name
 * (@surface) and to sizes by number ({4}), so a new palette changes only the definitions, while
 * the sizes come from a fixed lookup. Nothing is kept between calls; the helpers append to a
 * string owned by the caller.
 */
#include "quillon/theme/stylesheet.hpp"

#include <array>
#include <string_view>

namespace quillon::theme {
namespace {

// Widget rules; {N} (digits only between the braces) names a parameter of
// rule_parameter(), every other brace is CSS or comment text.
constexpr std::array<std::string_view, 39> RULES = {
    "* { font-family: '{1}'; font-size: {2}px; }",
    "/* Colour is set on containers; labels inherit it, so text on any panel,button, or accent is always the legible ink for that background. Bare`label { color }` is deliberately avoided — as a type selector itwould override a container's colour on its own child labels. */",
    "window { background-color: @bg; color: @on-bg; }",
    ".dim-label, .dim { opacity: 0.6; font-size: {3}px; }",
    ".title { font-size: 1.4em; font-weight: bold; }",
    ".heading { font-weight: bold; opacity: 0.85; }",
    ".subtitle { opacity: 0.7; font-size: {3}px; }",
    "button { background-color: @surface; color: @on-surface; border: none;border-radius: {4}px; padding: {5}px {6}px; }",
    "button:hover { background-color: alpha(@on-surface, 0.14); }",
    "button:active { background-color: alpha(@on-surface, 0.20); }",
    "button:disabled { opacity: 0.5; }",
    "button.flat { background-color: transparent; color: @on-bg; }",
    "button.suggested-action { background-color: @accent; color: @on-accent; }",
    "button.suggested-action:hover { background-color: alpha(@accent, 0.85); }",
    "button.destructive-action { background-color: @red; color: @on-red; }",
    "button.destructive-action:hover { background-color: alpha(@red, 0.85); }",
    "entry, spinbutton { background-color: @surface; color: @on-surface;border: 1px solid @overlay; border-radius: {7}px;padding: {8}px {5}px; caret-color: @on-surface; }",
    "entry:focus-within, spinbutton:focus-within { border-color: @accent; outline: none; }",
    "entry image, spinbutton button { color: @on-surface; }",
    "dropdown > button { background-color: @surface; color: @on-surface; border-radius: {7}px; }",
    "popover > contents { background-color: @surface; color: @on-surface; border-radius: {4}px; }",
    "switch { background-color: @overlay; border-radius: {9}px; }",
    "switch:checked { background-color: @accent; }",
    "switch slider { background-color: @on-surface; border-radius: {9}px; }",
    "list, listbox { background-color: transparent; }",
    "row { border-radius: {7}px; }",
    "row:selected, list row:selected { background-color: @accent; color: @on-accent; }",
    ".sidebar { background-color: @surface; color: @on-surface; }",
    ".sidebar row { padding: {5}px {10}px; }",
    ".sidebar row:selected { background-color: @accent; color: @on-accent; }",
    ".sidebar .section-header { padding: {10}px {10}px {8}px {10}px;font-size: {3}px; font-weight: bold; opacity: 0.55; }",
    ".card { background-color: @surface; color: @on-surface; border-radius: {4}px; padding: {10}px; }",
    ".chip, .pill { background-color: @overlay; color: @on-overlay; border-radius: {9}px;padding: {8}px {10}px; font-size: {3}px; }",
    ".chip.active, .pill.active { background-color: @accent; color: @on-accent; }",
    "scrollbar { background-color: transparent; }",
    "scrollbar slider { background-color: alpha(@on-bg, 0.25); border-radius: {9}px;min-width: 6px; min-height: 6px; }",
    "scrollbar slider:hover { background-color: alpha(@on-bg, 0.45); }",
    "textview, .mono { font-family: monospace; }",
    "textview text { background-color: @surface; color: @on-surface; }",
};

// The values are text pasted into a rule, and the unit stays in the rule: {4}px becomes 8px. One
// number serves several rules, so changing 4 alters buttons, popovers and cards together. 4 and 5
// are both 8 but stay separate, one being a radius and the other a spacing.
std::string_view rule_parameter(int n) {
  switch (n) {
    case 1: return "Varela Round, sans-serif";  // font family
    case 2: return "14";   // base font size
    case 3: return "12";   // small font size
    case 4: return "8";    // large corner radius
    case 5: return "8";    // medium spacing
    case 6: return "16";   // wide spacing
    case 7: return "6";    // small corner radius
    case 8: return "4";    // small spacing
    case 9: return "999";  // pill radius
    case 10: return "12";  // large spacing
  }
  // A number without a case gives empty text, so its placeholder disappears and the rest of the
  // rule stays.
  return {};
}

// Copies the rule in one pass and swaps each {N} for its value: "padding: {5}px {6}px;" becomes
// "padding: 8px 16px;". Substituted text is not scanned again.
void append_rule(std::string& out, std::string_view rule) {
  size_t i = 0;
  while (i < rule.size()) {
    if (rule[i] == '{') {
      size_t j = i + 1;
      int n = 0;
      while (j < rule.size() && rule[j] >= '0' && rule[j] <= '9') n = n * 10 + (rule[j++] - '0');
      // Tells a placeholder from a CSS block: there must be at least one digit, with the closing
      // brace right after the digits. "{ opacity" has no digit, so its brace is copied as ordinary
      // text and scanning goes on at the next character.
      if (j > i + 1 && j < rule.size() && rule[j] == '}') {
        out += rule_parameter(n);
        i = j + 1;
        continue;
      }
    }
    out += rule[i++];
  }
  out += '\n';
}

void define_colour(std::string& out, std::string_view name, std::string_view value) {
  out += "@define-color ";
  out += name;
  out += ' ';
  out += value;
  out += ";\n";
}

}  // namespace

std::string theme_stylesheet(const Palette& p) {
  // Each ink is worked out from the same field that is defined as its background below. The two
  // must change together, or text loses its contrast: for the background #1e1e2e the ink is
  // #f5f5f5.
  const char* on_bg = ink_for(p.background);
  const char* on_surface = ink_for(p.color0);
  const char* on_accent = ink_for(p.color4);
  const char* on_red = ink_for(p.color1);
  const char* on_overlay = ink_for(p.color7);

  std::string out;
  out.reserve(3500);
  define_colour(out, "bg", p.background);
  define_colour(out, "fg", p.foreground);
  define_colour(out, "surface", p.color0);
  define_colour(out, "overlay", p.color7);
  define_colour(out, "accent", p.color4);
  define_colour(out, "red", p.color1);
  define_colour(out, "green", p.color2);
  define_colour(out, "yellow", p.color3);
  // color4 goes out under two names, as accent and as blue.
  define_colour(out, "blue", p.color4);
  define_colour(out, "pink", p.color5);
  define_colour(out, "teal", p.color6);
  define_colour(out, "on-bg", on_bg);
  define_colour(out, "on-surface", on_surface);
  define_colour(out, "on-accent", on_accent);
  define_colour(out, "on-red", on_red);
  define_colour(out, "on-overlay", on_overlay);
  // In CSS the later of two equally specific rules wins, so the order of the table is part of the
  // result.
  for (std::string_view rule : RULES) append_rule(out, rule);
  return out;
}

}  // namespace quillon::theme
