// strip_field_codes on any UTF-8 command line, against the character rules.
#include <string>

#include "common.hpp"
#include "quillon/catalogue/desktop_entry.hpp"

// Compares strip_field_codes with the shared model, which the desktop_entry target also uses for
// Exec values. The result must also be valid UTF-8, so removing a code may not cut a character in
// two.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string command = quillon::fuzz::utf8(quillon::fuzz::bytes(data, size));
  const std::string got = quillon::catalogue::strip_field_codes(command);
  const std::string want = quillon::fuzz::model_strip_field_codes(command);
  QFUZZ_CHECK(got == want, "input " + quillon::fuzz::shown(command) + "\ngave " + quillon::fuzz::shown(got) +
                               "\nexpected " + quillon::fuzz::shown(want));
  QFUZZ_CHECK(quillon::text::is_valid_utf8(got), quillon::fuzz::shown(got));
  return 0;
}
