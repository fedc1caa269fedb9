// The settings.ini line rules of read_icon_theme (icon_theme_from_settings) on
// any UTF-8 text, against a direct model of the rules.
#include <optional>
#include <string>

#include "common.hpp"
#include "quillon/sync/icon_theme.hpp"

using quillon::fuzz::shown;

namespace {

std::optional<std::string> model(std::string_view text) {
  constexpr std::string_view key = "gtk-icon-theme-name=";
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    std::string_view line = text.substr(start, last ? std::string_view::npos : end - start);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(key)) {
      std::string_view v = quillon::text::trim(line.substr(key.size()));
      while (!v.empty() && v.front() == '"') v.remove_prefix(1);
      while (!v.empty() && v.back() == '"') v.remove_suffix(1);
      if (!v.empty()) return std::string(v);
    }
    if (last) return std::nullopt;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // read_icon_theme skips a file that is not UTF-8 before looking at its lines.
  const std::string text = quillon::fuzz::utf8(quillon::fuzz::bytes(data, size));
  const auto got = quillon::sync::icon_theme_from_settings(text);
  const auto want = model(text);
  QFUZZ_CHECK(got == want, "input " + shown(text) + "\ngave " + (got ? shown(*got) : "nothing") + "\nexpected " +
                               (want ? shown(*want) : "nothing"));
  if (got) QFUZZ_CHECK(!got->empty() && quillon::text::is_valid_utf8(*got), shown(*got));
  return 0;
}
