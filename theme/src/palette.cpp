/*
 * Finds and reads the wal colour file, and turns colour texts into CSS text, luminance and an ink
 * choice. In load_palette a file that fails to read or parse gives the whole default palette,
 * while a single missing colour falls back alone. The colour helpers share read_channels, so a
 * malformed text yields zero channels instead of an error.
 */
#include "quillon/theme/palette.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "quillon/theme/wal.hpp"
#include "read_file.hpp"

namespace quillon::theme {

Palette default_palette() {
  return Palette{
      "#1e1e2e", "#cdd6f4", "#45475a", "#f38ba8", "#a6e3a1",
      "#f9e2af", "#89b4fa", "#f5c2e7", "#94e2d5", "#bac2de",
  };
}

std::optional<std::string> user_cache_dir() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME")) {
    // A relative or empty value is ignored and the home folder decides.
    if (auto absolute = keep_if_absolute(xdg)) return absolute;
  }
  auto home = user_home_dir();
  if (!home) return std::nullopt;
  return join(std::move(*home), ".cache");
}

Palette load_palette() {
  std::string root = user_cache_dir().value_or("~/.cache");
  auto text = read_utf8_file(join(std::move(root), "wal/colors.json"));
  if (!text) return default_palette();
  auto wal = read_wal_colors(*text);
  if (!wal) return default_palette();

  Palette d = default_palette();
  Palette p;
  const auto& special = wal->special;
  // The special block may be absent or hold just one of the two, so each falls back separately;
  // color0 to color7 are not consulted for them.
  p.background = special && special->background ? *special->background : d.background;
  p.foreground = special && special->foreground ? *special->foreground : d.foreground;
  const auto& c = wal->colors;
  p.color0 = palette_colour(c, "color0", d.color0);
  p.color1 = palette_colour(c, "color1", d.color1);
  p.color2 = palette_colour(c, "color2", d.color2);
  p.color3 = palette_colour(c, "color3", d.color3);
  p.color4 = palette_colour(c, "color4", d.color4);
  p.color5 = palette_colour(c, "color5", d.color5);
  p.color6 = palette_colour(c, "color6", d.color6);
  p.color7 = palette_colour(c, "color7", d.color7);
  return p;
}

namespace {

bool is_char_boundary(std::string_view s, size_t i) {
  if (i == 0 || i == s.size()) return true;
  if (i > s.size()) return false;
  return (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One base-16 byte; a single leading "+" is allowed. Unreadable: 0.
unsigned read_pair(std::string_view s, size_t at) {
  // Offsets count bytes, so a pair that runs past the end or would split a UTF-8 character reads
  // as 0. Three-digit colours are not expanded: "#fff" gives 255, 0, 0.
  if (s.size() < at + 2 || !is_char_boundary(s, at) || !is_char_boundary(s, at + 2)) return 0;
  std::string_view digits = s.substr(at, 2);
  // "+f" therefore reads as 15, while "++" still fails on the second sign and gives 0.
  if (digits[0] == '+') digits.remove_prefix(1);
  unsigned value = 0;
  for (char c : digits) {
    int d = hex_digit(c);
    if (d < 0) return 0;
    value = value * 16 + static_cast<unsigned>(d);
  }
  return value;
}

struct Channels {
  unsigned red, green, blue;
};

Channels read_channels(std::string_view colour) {
  while (!colour.empty() && colour.front() == '#') colour.remove_prefix(1);
  return {read_pair(colour, 0), read_pair(colour, 2), read_pair(colour, 4)};
}

float linear(unsigned v) {
  float c = static_cast<float>(v) / 255.0f;
  // The sRGB curve is linear near black: 10 (about 0.039) takes this branch, 11 (about 0.043) the
  // power below.
  if (c <= 0.04045f) return c / 12.92f;
  return powf((c + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

std::string hex_to_rgba(std::string_view colour, float alpha) {
  Channels ch = read_channels(colour);
  char buffer[128];
  // Shortest text that reads back as the same float, in fixed notation.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, alpha, std::chars_format::fixed);
  // to_chars ignores the locale, so the decimal separator stays a point as CSS needs; 0.5 gives
  // "0.5" and 1 gives "1".
  std::string a = ec == std::errc() ? std::string(buffer, end) : std::string("0");
  return "rgba(" + std::to_string(ch.red) + ", " + std::to_string(ch.green) + ", " + std::to_string(ch.blue) +
         ", " + a + ")";
}

float relative_luminance(std::string_view colour) {
  Channels ch = read_channels(colour);
  return (0.2126f * linear(ch.red) + 0.7152f * linear(ch.green)) + 0.0722f * linear(ch.blue);
}

const char* ink_for(std::string_view colour) {
  // "#808080" has a luminance of about 0.216 and gets the dark ink; an unreadable colour counts as
  // black and gets the light one.
  return relative_luminance(colour) > 0.179f ? DARK_INK : LIGHT_INK;
}

}  // namespace quillon::theme
