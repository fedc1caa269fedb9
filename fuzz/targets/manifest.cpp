// The manifest: pairs written by the cache tool's manifest_text read back
// through the launcher's parse_icon_manifest as the same map, and the reader
// on any bytes against a model built on the JSON library's tree.
#include <fuzzer/FuzzedDataProvider.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "common.hpp"
#include "json_model.hpp"
#include "quillon/sync/manifest.hpp"
#ifdef QUILLON_FUZZ_HAVE_LAUNCHER
#include "quillon/launcher/startup.hpp"
#endif

using nlohmann::json;
using quillon::fuzz::has_repeated_name;
using quillon::fuzz::shown;
using Map = std::map<std::string, std::string>;

namespace {

std::string describe(const Map& m) {
  std::string s = "{";
  for (const auto& [k, v] : m) s += shown(k) + ": " + shown(v) + ", ";
  return s + "}";
}

// The launcher's reader, or the JSON library's while the launcher is not built.
Map read_back(const std::string& text) {
#ifdef QUILLON_FUZZ_HAVE_LAUNCHER
  const auto parsed = quillon::launcher::parse_icon_manifest(text);
  return Map(parsed.begin(), parsed.end());
#else
  Map m;
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_object())
    for (auto it = doc.begin(); it != doc.end(); ++it)
      if (it.value().is_string()) m[it.key()] = it.value().get<std::string>();
  return m;
#endif
}

void check_writer(FuzzedDataProvider& in) {
  quillon::sync::IconManifest pairs;
  Map want;
  while (in.remaining_bytes() > 0) {
    std::string key = quillon::fuzz::utf8(in.ConsumeRandomLengthString(48));
    std::string value = quillon::fuzz::utf8(in.ConsumeRandomLengthString(96));
    if (!want.emplace(key, value).second) continue;  // the cache pass enters each key once
    pairs.emplace_back(std::move(key), std::move(value));
  }
  const std::string text = quillon::sync::manifest_text(pairs);
  if (pairs.empty()) QFUZZ_CHECK(text == "{}", shown(text));
  QFUZZ_CHECK(!text.empty() && text.back() == '}', "line feed or junk after the object: " + shown(text));
  QFUZZ_CHECK(json::accept(text), "manifest text is no JSON: " + shown(text));
  const Map got = read_back(text);
  QFUZZ_CHECK(got == want, "manifest " + shown(text) + " read back as " + describe(got) + "\nexpected " +
                               describe(want));
}

#ifdef QUILLON_FUZZ_HAVE_LAUNCHER
void check_reader(std::string_view text) {
  const auto parsed = quillon::launcher::parse_icon_manifest(text);
  const Map got(parsed.begin(), parsed.end());
  if (!quillon::text::is_valid_utf8(text)) return;  // load_icon_manifest refuses such bytes first
  if (text.starts_with("\xEF\xBB\xBF") || has_repeated_name(text)) return;
  Map want;
  const json doc = json::parse(text, nullptr, false);
  bool ok = !doc.is_discarded() && doc.is_object();
  if (ok)
    for (auto it = doc.begin(); it != doc.end() && ok; ++it) {
      ok = it.value().is_string();
      if (ok) want[it.key()] = it.value().get<std::string>();
    }
  if (!ok) want.clear();
  QFUZZ_CHECK(got == want, "input " + shown(text) + "\ngave " + describe(got) + "\nexpected " + describe(want));
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    FuzzedDataProvider in(data + 1, size - 1);
    check_writer(in);
  } else {
#ifdef QUILLON_FUZZ_HAVE_LAUNCHER
    check_reader(quillon::fuzz::bytes(data + 1, size - 1));
#endif
  }
  return 0;
}
