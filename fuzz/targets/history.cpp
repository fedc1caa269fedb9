// The history reader on any bytes, against a model of the file format built on
// the JSON library's tree reader; and the writer: counts written with
// history_json read back as the same counts.
#include <fuzzer/FuzzedDataProvider.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common.hpp"
#include "quillon/catalogue/history.hpp"

using quillon::catalogue::Counts;
using quillon::fuzz::shown;

namespace {

// One JSON object of name to plain non-negative integer up to 2^32-1; JSON
// white space around it; a later repeated name wins, but every member's value
// must be a count, the replaced ones too (the tree keeps only the last, so
// the values are judged as the reader meets them).
std::optional<Counts> model(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;  // a byte-order mark is no white space
  bool bad = false;
  nlohmann::json::parser_callback_t judge = [&](int depth, nlohmann::json::parse_event_t event,
                                                nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if ((event == E::object_start || event == E::array_start) && depth >= 1) bad = true;
    if (event == E::value && depth == 1 &&
        !(parsed.is_number_unsigned() && parsed.get<uint64_t>() <= 0xFFFFFFFFull))
      bad = true;
    return true;
  };
  nlohmann::json doc = nlohmann::json::parse(text, judge, false);
  if (bad || doc.is_discarded() || !doc.is_object()) return std::nullopt;
  Counts counts;
  for (auto it = doc.begin(); it != doc.end(); ++it) counts[it.key()] = static_cast<uint32_t>(it.value().get<uint64_t>());
  return counts;
}

std::string describe(const std::optional<Counts>& c) {
  if (!c) return "nothing";
  std::string s = "{";
  for (const auto& [k, v] : *c) s += shown(k) + ": " + std::to_string(v) + ", ";
  return s + "}";
}

void round_trip(const Counts& counts) {
  const std::string written = quillon::catalogue::history_json(counts);
  QFUZZ_CHECK(!written.empty() && written.front() == '{' && written.back() == '}', shown(written));
  const auto again = quillon::catalogue::parse_history_json(written);
  QFUZZ_CHECK(again.has_value(), "history_json output does not read back: " + shown(written));
  QFUZZ_CHECK(*again == counts, "round trip changed the counts: " + describe(counts) + " -> " + describe(again));
  // Compact: no white space outside the names, hence none at all once the
  // names are taken out.
  bool in_string = false, escaped = false;
  for (char c : written) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      else QFUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20, "raw control character in " + shown(written));
    } else if (c == '"') {
      in_string = true;
    } else {
      QFUZZ_CHECK(c != ' ' && c != '\n' && c != '\t' && c != '\r', "white space in " + shown(written));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    // Counts made from the bytes: names of any UTF-8, counts of any 32-bit value.
    FuzzedDataProvider in(data + 1, size - 1);
    Counts counts;
    while (in.remaining_bytes() > 0) {
      const uint32_t n = in.ConsumeIntegral<uint32_t>();
      counts[quillon::fuzz::utf8(in.ConsumeRandomLengthString(64))] = n;
    }
    round_trip(counts);
    return 0;
  }
  const std::string_view text = quillon::fuzz::bytes(data + 1, size - 1);
  const auto got = quillon::catalogue::parse_history_json(text);
  const auto want = model(text);
  QFUZZ_CHECK(got == want, "input " + shown(text) + "\ngave " + describe(got) + "\nexpected " + describe(want));
  if (got) round_trip(*got);
  return 0;
}
