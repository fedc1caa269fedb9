// strip_field_codes on any UTF-8 command line, against the character rules.
#include <string>

#include "common.hpp"
#include "quillon/catalogue/desktop_entry.hpp"

namespace {

std::string model(std::string_view s) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string command = quillon::fuzz::utf8(quillon::fuzz::bytes(data, size));
  const std::string got = quillon::catalogue::strip_field_codes(command);
  const std::string want = model(command);
  QFUZZ_CHECK(got == want, "input " + quillon::fuzz::shown(command) + "\ngave " + quillon::fuzz::shown(got) +
                               "\nexpected " + quillon::fuzz::shown(want));
  QFUZZ_CHECK(quillon::text::is_valid_utf8(got), quillon::fuzz::shown(got));
  return 0;
}
