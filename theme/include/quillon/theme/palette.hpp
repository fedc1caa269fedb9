// The ten-colour palette read from the wal colour scheme, and the colour
// helpers that turn a colour text into CSS text. Nothing here keeps state:
// every call reads the environment and the colour file anew.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillon::theme {

// Colour texts exactly as the colour file gives them (unchecked), else the
// built-in defaults ("#" and six lower-case hex digits).
struct Palette {
  std::string background;
  std::string foreground;
  std::string color0;
  std::string color1;
  std::string color2;
  std::string color3;
  std::string color4;
  std::string color5;
  std::string color6;
  std::string color7;

  bool operator==(const Palette&) const = default;
};

// The ten built-in defaults.
Palette default_palette();

// "wal/colors.json" under the user's cache root ("~/.cache", relative to the
// current folder, when there is none). A missing, unreadable, non-UTF-8 or
// invalid file gives the whole default palette; never fails.
Palette load_palette();

// The user's cache root without any product folder: XDG_CACHE_HOME when it
// is absolute, else the home folder joined with ".cache"; none without a
// home folder. Environment values are taken as raw bytes.
std::optional<std::string> user_cache_dir();

// "rgba(R, G, B, A)": channels from the colour text (leading "#"s stripped,
// unreadable pairs count as 0), alpha in its shortest exact decimal form.
std::string hex_to_rgba(std::string_view colour, float alpha);

// sRGB relative luminance in single precision, from 0 to 1.
float relative_luminance(std::string_view colour);

// Ink for text on that colour: "#11111b" when the luminance is above 0.179,
// else "#f5f5f5". The result is a constant seven-character text.
const char* ink_for(std::string_view colour);

inline constexpr const char* DARK_INK = "#11111b";
inline constexpr const char* LIGHT_INK = "#f5f5f5";

}  // namespace quillon::theme
