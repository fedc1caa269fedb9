/*
 * Pins the exact text that theme_stylesheet builds from a Palette, so a changed byte in the
 * covered lines shows up as a failure. The fixed-output tests render the default palette and split
 * it with lines_of, then compare by position: indexes 0 to 15 are colour definitions, 16 is the
 * first rule and 17 a CSS comment. The last test edits a palette and searches the whole text
 * instead, because one of its values contains a line feed that would shift the positions.
 */
#include "quillon/theme/stylesheet.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

namespace quillon::theme {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Each pass takes the text between start and the next line feed, then moves start just past it.
  // For "a\nb\n" start goes 0, 2, 4 and the result is "a", "b".
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  // Text after the final line feed is not added to the result, so it is reported here. EXPECT is
  // needed because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(start, text.size()) << "text after the last line feed";
  return lines;
}

TEST(ThemeStylesheet, DefaultPaletteSizeAndShape) {
  std::string css = theme_stylesheet(default_palette());
  EXPECT_EQ(css.size(), 3395u);
  EXPECT_EQ(std::count(css.begin(), css.end(), '\n'), 55);
  EXPECT_EQ(css.find('\r'), std::string::npos);
  EXPECT_EQ(css.find("\n\n"), std::string::npos);
  EXPECT_EQ(css.back(), '\n');
}

TEST(ThemeStylesheet, ColourBlockWithDefaultInks) {
  auto lines = lines_of(theme_stylesheet(default_palette()));
  // Stops the test on a wrong count, since the indexing below is unchecked.
  ASSERT_EQ(lines.size(), 55u);
  const char* want[] = {
      "@define-color bg #1e1e2e;",         "@define-color fg #cdd6f4;",
      "@define-color surface #45475a;",    "@define-color overlay #bac2de;",
      "@define-color accent #89b4fa;",     "@define-color red #f38ba8;",
      "@define-color green #a6e3a1;",      "@define-color yellow #f9e2af;",
      "@define-color blue #89b4fa;",       "@define-color pink #f5c2e7;",
      "@define-color teal #94e2d5;",       "@define-color on-bg #f5f5f5;",
      "@define-color on-surface #f5f5f5;", "@define-color on-accent #11111b;",
      "@define-color on-red #11111b;",     "@define-color on-overlay #11111b;",
  };
  // The message gives the line number counted from one, so index 0 reports 1.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(lines[i], want[i]) << i + 1;
}

TEST(ThemeStylesheet, RulesWithParametersFilledIn) {
  auto lines = lines_of(theme_stylesheet(default_palette()));
  ASSERT_EQ(lines.size(), 55u);
  EXPECT_EQ(lines[16], "* { font-family: 'Varela Round, sans-serif'; font-size: 14px; }");
  EXPECT_EQ(lines[18], "window { background-color: @bg; color: @on-bg; }");
  // Adjacent literals join with nothing between them, so the space ending the first piece is what
  // separates "8px" from "16px".
  EXPECT_EQ(lines[23],
            "button { background-color: @surface; color: @on-surface; border: none;border-radius: 8px; padding: 8px "
            "16px; }");
  EXPECT_EQ(lines[32],
            "entry, spinbutton { background-color: @surface; color: @on-surface;border: 1px solid @overlay; "
            "border-radius: 6px;padding: 4px 8px; caret-color: @on-surface; }");
  EXPECT_EQ(lines[44], ".sidebar row { padding: 8px 12px; }");
  EXPECT_EQ(lines[46],
            ".sidebar .section-header { padding: 12px 12px 4px 12px;font-size: 12px; font-weight: bold; opacity: "
            "0.55; }");
  EXPECT_EQ(lines[48],
            ".chip, .pill { background-color: @overlay; color: @on-overlay; border-radius: 999px;padding: 4px 12px; "
            "font-size: 12px; }");
  EXPECT_EQ(lines[51],
            "scrollbar slider { background-color: alpha(@on-bg, 0.25); border-radius: 999px;min-width: 6px; "
            "min-height: 6px; }");
  EXPECT_EQ(lines[54], "textview text { background-color: @surface; color: @on-surface; }");
  for (const auto& line : lines) EXPECT_EQ(line.find("px{"), std::string::npos);
}

TEST(ThemeStylesheet, CommentLine) {
  auto lines = lines_of(theme_stylesheet(default_palette()));
  ASSERT_EQ(lines.size(), 55u);
  const std::string& c = lines[17];
  // The size counts bytes, so the dash written as \xe2\x80\x94 adds three.
  EXPECT_EQ(c.size(), 271u);
  EXPECT_EQ(c,
            "/* Colour is set on containers; labels inherit it, so text on any panel,button, or accent is always the "
            "legible ink for that background. Bare`label { color }` is deliberately avoided \xe2\x80\x94 as a type "
            "selector itwould override a container's colour on its own child labels. */");
  EXPECT_EQ(std::count(c.begin(), c.end(), '`'), 2);
}

TEST(ThemeStylesheet, PaletteTextInsertedUnchangedAndAccentEqualsBlue) {
  Palette p = default_palette();
  p.background = "#ffffff";
  // color4 supplies both accent and blue, and its semicolon and line feed must come through
  // unescaped.
  p.color4 = "bad; value\n";
  p.color0 = "";
  std::string css = theme_stylesheet(p);
  EXPECT_NE(css.find("@define-color bg #ffffff;\n"), std::string::npos);
  EXPECT_NE(css.find("@define-color accent bad; value\n;\n"), std::string::npos);
  EXPECT_NE(css.find("@define-color blue bad; value\n;\n"), std::string::npos);
  EXPECT_NE(css.find("@define-color surface ;\n"), std::string::npos);
  // The ink follows the edited background: white gets the dark ink, where the default #1e1e2e gets
  // #f5f5f5.
  EXPECT_NE(css.find("@define-color on-bg #11111b;\n"), std::string::npos);
  EXPECT_NE(css.find("@define-color on-surface #f5f5f5;\n"), std::string::npos);
  // Accent text that is not a colour still yields an ink, the light one, whereas the default
  // accent gets #11111b.
  EXPECT_NE(css.find("@define-color on-accent #f5f5f5;\n"), std::string::npos);
  EXPECT_EQ(theme_stylesheet(p), css);
}

}  // namespace
}  // namespace quillon::theme
