// read_wal_colors on any bytes. Where the text is JSON without a repeated
// member name, the result must match a model of the colour-file rules built on
// the JSON library's tree; whatever reads must read again, written back.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common.hpp"
#include "json_model.hpp"
#include "quillon/theme/wal.hpp"

using nlohmann::json;
using quillon::fuzz::has_repeated_name;
using quillon::fuzz::shown;
using quillon::theme::WalColors;
using quillon::theme::WalSpecial;

namespace {

// Two layers: the outer one is empty for a value of the wrong type, the inner one for null. A
// caller must test the outer layer before it reads the inner.
std::optional<std::optional<std::string>> opt_text(const json& v) {
  if (v.is_null()) return std::optional<std::string>();
  if (v.is_string()) return std::optional<std::string>(v.get<std::string>());
  return std::nullopt;
}

// none: invalid; some(none): no special; some(some): the record.
std::optional<std::optional<WalSpecial>> model_special(const json& v) {
  if (v.is_null()) return std::optional<WalSpecial>();
  WalSpecial s;
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      // Other members are skipped whatever their type, so a number under "cursor" is ignored while
      // a number under "background" makes the whole record invalid.
      if (it.key() != "background" && it.key() != "foreground") continue;
      auto t = opt_text(it.value());
      if (!t) return std::nullopt;
      (it.key() == "background" ? s.background : s.foreground) = *t;
    }
    // An empty object is still a record, with both colours unset, and so differs from null, which
    // means no record.
    return std::optional<WalSpecial>(s);
  }
  // The array form goes by position, background and then foreground, and needs exactly two
  // elements; null may stand for either.
  if (v.is_array() && v.size() == 2) {
    auto b = opt_text(v[0]), f = opt_text(v[1]);
    if (!b || !f) return std::nullopt;
    s.background = *b;
    s.foreground = *f;
    return std::optional<WalSpecial>(s);
  }
  return std::nullopt;
}

// One value that is not a string refuses the whole map; an empty object gives an empty map.
std::optional<std::map<std::string, std::string>> model_colors(const json& v) {
  if (!v.is_object()) return std::nullopt;
  std::map<std::string, std::string> m;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!it.value().is_string()) return std::nullopt;
    m[it.key()] = it.value().get<std::string>();
  }
  return m;
}

// Accepts an object with "colors" and "special", or an array of exactly those two in that order.
// In the object both may be missing: {} reads as no colours and no special. Other members are
// ignored, but a bad value under either name makes the whole document invalid.
std::optional<WalColors> model(const json& doc) {
  WalColors w;
  if (doc.is_object()) {
    for (auto it = doc.begin(); it != doc.end(); ++it) {
      if (it.key() == "colors") {
        auto c = model_colors(it.value());
        if (!c) return std::nullopt;
        w.colors = std::move(*c);
      } else if (it.key() == "special") {
        auto s = model_special(it.value());
        if (!s) return std::nullopt;
        w.special = std::move(*s);
      }
    }
    return w;
  }
  if (doc.is_array() && doc.size() == 2) {
    auto c = model_colors(doc[0]);
    auto s = model_special(doc[1]);
    if (!c || !s) return std::nullopt;
    w.colors = std::move(*c);
    w.special = std::move(*s);
    return w;
  }
  return std::nullopt;
}

// Compares whether a special record is present before looking inside it, so both sides hold one
// when their fields are read.
bool same(const WalColors& a, const WalColors& b) {
  if (a.colors != b.colors || a.special.has_value() != b.special.has_value()) return false;
  return !a.special ||
         (a.special->background == b.special->background && a.special->foreground == b.special->foreground);
}

std::string describe(const std::optional<WalColors>& w) {
  if (!w) return "invalid";
  std::string s = "colors {";
  for (const auto& [k, v] : w->colors) s += shown(k) + ": " + shown(v) + ", ";
  s += "} special ";
  if (!w->special) return s + "none";
  auto o = [](const std::optional<std::string>& t) { return t ? shown(*t) : std::string("none"); };
  return s + "{" + o(w->special->background) + ", " + o(w->special->foreground) + "}";
}

// Uses the object form and writes unset parts as null. A record with both colours unset thus stays
// a record, while "special": null reads back as none, which the round trip relies on.
json write(const WalColors& w) {
  json doc = json::object();
  doc["colors"] = json::object();
  for (const auto& [k, v] : w.colors) doc["colors"][k] = v;
  if (w.special) {
    json s = json::object();
    s["background"] = w.special->background ? json(*w.special->background) : json(nullptr);
    s["foreground"] = w.special->foreground ? json(*w.special->foreground) : json(nullptr);
    doc["special"] = s;
  } else {
    doc["special"] = nullptr;
  }
  return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = quillon::fuzz::bytes(data, size);
  const auto got = quillon::theme::read_wal_colors(text);
  // Copied into a std::optional so that describe, same and the model's result all work on one
  // type.
  std::optional<WalColors> have;
  if (got) have = *got;
  if (!quillon::text::is_valid_utf8(text)) {
    QFUZZ_CHECK(!got, "non-UTF-8 text read as " + describe(have));
    return 0;
  }
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    QFUZZ_CHECK(!got, "text that is no JSON read as " + describe(have) + ": " + shown(text));
  } else if (!text.starts_with("\xEF\xBB\xBF") && !has_repeated_name(text)) {
    const auto want = model(doc);
    // Both must agree on whether there is a result before same looks at the contents.
    QFUZZ_CHECK(want.has_value() == have.has_value() && (!want || same(*want, *have)),
                "input " + shown(text) + "\ngave " + describe(have) + "\nexpected " + describe(want));
  }
  // Runs for every accepted input, including those the model was not asked about.
  if (have) {
    const std::string again = write(*have).dump();
    const auto reread = quillon::theme::read_wal_colors(again);
    QFUZZ_CHECK(reread && same(*reread, *have), "written back " + shown(again) + " did not read as " + describe(have));
  }
  return 0;
}
