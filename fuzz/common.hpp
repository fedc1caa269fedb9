// Shared helpers of the fuzz targets: a property check that stops the run with
// a readable message, and ways to turn fuzz bytes into the texts a reader takes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quillon/catalogue/text.hpp"

namespace quillon::fuzz {

// The bytes of a text with everything outside printable ASCII escaped, for messages.
inline std::string shown(std::string_view s, size_t limit = 400) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  if (s.size() > limit) out += "...";
  return out + "\"";
}

[[noreturn]] inline void fail(const char* file, int line, const char* what, const std::string& detail) {
  std::fprintf(stderr, "\n%s:%d: property failed: %s\n%s\n", file, line, what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

inline std::string_view bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Valid UTF-8 made from any bytes: invalid sequences become U+FFFD.
inline std::string utf8(std::string_view raw) {
  return text::is_valid_utf8(raw) ? std::string(raw) : text::to_valid_utf8_lossy(raw);
}

// The field-code rules written out plainly, as the two targets that test
// them expect: "%%" is "%", "%" and an ASCII letter go, any other "%" stays.
inline std::string model_strip_field_codes(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c != '%' || i + 1 == s.size()) {
      out += c;
      continue;
    }
    const char n = s[i + 1];
    if (n == '%') {
      out += '%';
      ++i;
    } else if ((n >= 'A' && n <= 'Z') || (n >= 'a' && n <= 'z')) {
      ++i;
    } else {
      out += c;  // the next character is handled on its own
    }
  }
  return out;
}

}  // namespace quillon::fuzz

#define QFUZZ_CHECK(cond, detail)                                           \
  do {                                                                      \
    if (!(cond)) ::quillon::fuzz::fail(__FILE__, __LINE__, #cond, (detail)); \
  } while (0)
