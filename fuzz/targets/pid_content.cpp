// parse_pid, the pid file's content rules, on any bytes.
#include <optional>
#include <string>

#include "common.hpp"
#include "quillon/launcher/toggle.hpp"

using quillon::fuzz::shown;

namespace {

// Trims first and then drops one plus, so " +12 " is 12, while "++12" and "+ 12" are refused. Zero
// is accepted.
std::optional<uint32_t> model(std::string_view content) {
  if (!quillon::text::is_valid_utf8(content)) return std::nullopt;
  std::string_view s = quillon::text::trim(content);
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Tested after every digit, so v is below 2^32 before each multiplication and cannot overflow
    // 64 bits however long the text: 4294967295 passes, 4294967296 does not. Leading zeros do no
    // harm.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

std::string describe(std::optional<uint32_t> p) { return p ? std::to_string(*p) : std::string("no pid"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view content = quillon::fuzz::bytes(data, size);
  const auto got = quillon::launcher::parse_pid(content);
  const auto want = model(content);
  QFUZZ_CHECK(got == want, "content " + shown(content) + " gave " + describe(got) + ", expected " + describe(want));
  if (got) {
    // What write_pid_file writes reads back as the same pid.
    QFUZZ_CHECK(quillon::launcher::parse_pid(std::to_string(*got)) == got, describe(got));
  }
  return 0;
}
