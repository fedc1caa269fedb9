// The desktop-file name rules of the cache tool on any UTF-8 name:
// looks_like_app_id against the id rules, and the download address, which
// must carry only unreserved bytes and percent escapes that decode back to
// the id.
#include <string>
#include <vector>

#include "common.hpp"
#include "quillon/sync/flathub.hpp"

using quillon::fuzz::shown;
namespace text = quillon::text;

namespace {

// Splits the id at every dot and keeps empty parts, so "org..app" yields an empty middle part and
// is refused. A dot at the end leaves start equal to id.size(), where substr still gives a last,
// empty part.
bool model(std::string_view id) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = id.find('.', start);
    parts.push_back(id.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Sizes are bytes, not characters: a first part made of one two-byte letter passes, while
  // "a.bc.de" fails on its one-byte first part and "org.app" on having two parts.
  if (parts.size() < 3 || parts[0].size() < 2) return false;
  for (const auto part : parts) {
    if (part.empty()) return false;
    for (size_t i = 0; i < part.size();) {
      const char32_t c = text::next_code_point(part, i);
      if (c != U'-' && c != U'_' && !text::is_letter_or_digit(c)) return false;
    }
  }
  return true;
}

// Gives 0 to 15 for a hex digit of either case and -1 for any other byte, so the caller can test a
// digit before using its value.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string id = quillon::fuzz::utf8(quillon::fuzz::bytes(data, size));
  const bool got = quillon::sync::looks_like_app_id(id);
  QFUZZ_CHECK(got == model(id), shown(id) + " looks_like_app_id gave " + std::to_string(got));

  const std::string base = "https://icons.example";
  const std::string url = quillon::sync::flathub_icon_url(base, id);
  const std::string head = base + "/repo/appstream/x86_64/icons/128x128/";
  QFUZZ_CHECK(url.starts_with(head) && url.ends_with(".png"), shown(url));
  // The 4 is the length of ".png". The head ends in a slash, which ".png" lacks, so the two cannot
  // overlap and the length cannot wrap below zero.
  const std::string_view middle = std::string_view(url).substr(head.size(), url.size() - head.size() - 4);
  std::string decoded;
  for (size_t i = 0; i < middle.size(); ++i) {
    const char c = middle[i];
    if (c == '%') {
      QFUZZ_CHECK(i + 2 < middle.size() && hex(middle[i + 1]) >= 0 && hex(middle[i + 2]) >= 0,
                  "bad escape in " + shown(url));
      // "%2E" gives 2 * 16 + 14 = 46, the dot. The digits were tested above, so no -1 enters the
      // sum.
      decoded += static_cast<char>(hex(middle[i + 1]) * 16 + hex(middle[i + 2]));
      i += 2;
    } else {
      const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              c == '-' || c == '.' || c == '_' || c == '~';
      QFUZZ_CHECK(unreserved, "byte " + shown(std::string(1, c)) + " left as it is in " + shown(url));
      decoded += c;
    }
  }
  QFUZZ_CHECK(decoded == id, shown(url) + " decodes to " + shown(decoded) + ", not " + shown(id));
  // A downloaded icon stays inside the icon folder.
  if (got) {
    // Asked only for accepted ids: the model admits no slash and no empty part, so the id stays a
    // single file name.
    const std::string path = quillon::sync::cached_icon_path("/cache/icons", id);
    QFUZZ_CHECK(path == "/cache/icons/" + id + ".png", shown(path));
  }
  return 0;
}
