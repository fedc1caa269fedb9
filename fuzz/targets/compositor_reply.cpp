// workspace_name_from_reply on any bytes, against a model built on the JSON
// library's tree: one JSON value and white space, an object whose member
// "name" is a string.
#include <nlohmann/json.hpp>
#include <string>

#include "common.hpp"
#include "quillon/launcher/compositor.hpp"

using nlohmann::json;
using quillon::fuzz::shown;

namespace {

// Counts top-level "name" members; the tree keeps only one of several.
int top_level_names(std::string_view text) {
  int names = 0;
  json::parser_callback_t cb = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1 && parsed == "name") ++names;
    return true;
  };
  (void)json::parse(text, cb, false);
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view reply = quillon::fuzz::bytes(data, size);
  const std::string got = quillon::launcher::workspace_name_from_reply(reply);
  QFUZZ_CHECK(quillon::text::is_valid_utf8(got), shown(got));
  if (!quillon::text::is_valid_utf8(reply)) {
    QFUZZ_CHECK(got.empty(), "non-UTF-8 reply gave " + shown(got));
    return 0;
  }
  if (reply.starts_with("\xEF\xBB\xBF") || top_level_names(reply) > 1) return 0;
  std::string want;
  const json doc = json::parse(reply, nullptr, false);
  if (!doc.is_discarded() && doc.is_object()) {
    const auto it = doc.find("name");
    if (it != doc.end() && it->is_string()) want = it->get<std::string>();
  }
  QFUZZ_CHECK(got == want, "reply " + shown(reply) + "\ngave " + shown(got) + "\nexpected " + shown(want));
  return 0;
}
