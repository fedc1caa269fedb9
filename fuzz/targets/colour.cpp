// hex_to_rgba, relative_luminance and ink_for on any UTF-8 colour text and any
// finite alpha, against the channel rules.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "common.hpp"
#include "quillon/theme/palette.hpp"

using quillon::fuzz::shown;

namespace {

// True where a cut at i splits no UTF-8 character: at the end of the text, or before a byte that
// is not a continuation byte (binary 10xxxxxx). An index past the end is false.
bool boundary(std::string_view s, size_t i) {
  return i == s.size() || (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80);
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads two hex digits at a byte offset and gives 0 for any fault: too short, a cut inside a
// character, or a byte that is no digit. One leading plus is dropped, so "+f" is 15.
int channel(std::string_view s, size_t at) {
  if (s.size() < at + 2 || !boundary(s, at) || !boundary(s, at + 2)) return 0;
  std::string_view pair = s.substr(at, 2);
  if (pair[0] == '+') pair.remove_prefix(1);
  int v = 0;
  for (char c : pair) {
    const int d = hex(c);
    if (d < 0) return 0;
    v = v * 16 + d;
  }
  return v;
}

// The sRGB curve, from 0..255 to 0..1. Channel 10 is 0.0392 and takes the straight part; 11 is
// 0.0431 and takes the power.
float linear(int v) {
  const float c = static_cast<float>(v) / 255.0f;
  return c <= 0.04045f ? c / 12.92f : powf((c + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first four bytes are the alpha. Returning -1 tells libFuzzer to keep the input out of the
  // corpus.
  if (size < 4) return -1;
  float alpha;
  std::memcpy(&alpha, data, 4);
  if (!std::isfinite(alpha)) return -1;
  const std::string colour = quillon::fuzz::utf8(quillon::fuzz::bytes(data + 4, size - 4));

  std::string_view digits = colour;
  while (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  // "#ff8000" gives 255, 128 and 0; "#fff" gives 255, 0 and 0, as one digit is left for green and
  // none for blue.
  const int r = channel(digits, 0), g = channel(digits, 2), b = channel(digits, 4);

  // Fixed notation writes out every zero of a very large or very small float, up to some fifty
  // characters, which fits here.
  char shortest[128];
  const auto end = std::to_chars(shortest, shortest + sizeof shortest, alpha, std::chars_format::fixed).ptr;
  const std::string want = "rgba(" + std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) + ", " +
                           std::string(shortest, end) + ")";
  const std::string got = quillon::theme::hex_to_rgba(colour, alpha);
  QFUZZ_CHECK(got == want, "colour " + shown(colour) + " alpha " + std::string(shortest, end) + "\ngave " +
                               shown(got) + "\nexpected " + shown(want));

  const float lum = (0.2126f * linear(r) + 0.7152f * linear(g)) + 0.0722f * linear(b);
  const float got_lum = quillon::theme::relative_luminance(colour);
  QFUZZ_CHECK(got_lum >= 0.0f && got_lum <= 1.0f && std::fabs(got_lum - lum) <= 1e-6f,
              "luminance of " + shown(colour) + ": " + std::to_string(got_lum) + ", expected " + std::to_string(lum));
  const char* ink = quillon::theme::ink_for(colour);
  // The threshold is applied to the returned luminance, not to the model's, so the tolerance above
  // cannot change which ink is expected.
  QFUZZ_CHECK(ink != nullptr && std::strlen(ink) == 7 &&
                  std::string(ink) == (got_lum > 0.179f ? quillon::theme::DARK_INK : quillon::theme::LIGHT_INK),
              "ink for " + shown(colour) + " with luminance " + std::to_string(got_lum));
  return 0;
}
