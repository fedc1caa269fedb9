// match_entry, rank_tier and fuzzy_match on any UTF-8 query and entry, against
// the tier table and the in-order subsequence rule; an entry's own name is
// always tier 0.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "common.hpp"
#include "quillon/launcher/matching.hpp"

using quillon::catalogue::DesktopEntry;
using quillon::fuzz::shown;
namespace text = quillon::text;
namespace launcher = quillon::launcher;

namespace {

// Takes the earliest match for each query character and goes on from there, so each character of s
// serves once: "fb" is found in "foobar", but "oo" is not in "fo". An empty query always matches.
bool model_fuzzy(std::string_view query, std::string_view s) {
  size_t qi = 0, si = 0;
  while (qi < query.size()) {
    const char32_t q = text::lower_char(text::next_code_point(query, qi));
    for (;;) {
      if (si >= s.size()) return false;
      if (text::lower_char(text::next_code_point(s, si)) == q) break;
    }
  }
  return true;
}

// Tests the tiers from best to worst, so the first hit is the answer: for the name "Firefox",
// "fire" is 1 and "fox" is 2. With fuzzy off, whatever is left is 4 and there is always a value;
// with it on, the last step can end in no match.
std::optional<int> model_tier(std::string_view query, const DesktopEntry& e, bool fuzzy) {
  if (query.empty()) return 0;
  const std::string q = text::to_lower(query);
  const std::string n = text::to_lower(e.name);
  const std::string c = e.startup_wm_class ? text::to_lower(*e.startup_wm_class) : std::string();
  // A missing class is the empty string in c, which a non-empty q neither equals nor is found in,
  // so it adds no match here or in tier 3.
  if (n == q || c == q) return 0;
  if (n.starts_with(q)) return 1;
  if (n.find(q) != std::string::npos) return 2;
  if (c.find(q) != std::string::npos) return 3;
  if (!fuzzy) return 4;
  // The command is searched only when the entry has no class; with a class set, a match in exec
  // alone does not count.
  const std::string_view second = e.startup_wm_class ? std::string_view(*e.startup_wm_class) : e.exec;
  if (model_fuzzy(query, e.name) || model_fuzzy(query, second)) return 4;
  return std::nullopt;
}

std::string tier_text(std::optional<int> t) { return t ? std::to_string(*t) : std::string("no match"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string query = quillon::fuzz::utf8(in.ConsumeRandomLengthString(64));
  DesktopEntry e;
  e.name = quillon::fuzz::utf8(in.ConsumeRandomLengthString(64));
  if (in.ConsumeBool()) {
    std::string c = quillon::fuzz::utf8(in.ConsumeRandomLengthString(64));
    if (!c.empty()) e.startup_wm_class = std::move(c);  // the parser never gives an empty class
  }
  // Must come last among the draws, as it takes all the bytes that remain.
  e.exec = quillon::fuzz::utf8(in.ConsumeRemainingBytesAsString());
  const std::string what = "query " + shown(query) + " name " + shown(e.name) + " class " +
                           (e.startup_wm_class ? shown(*e.startup_wm_class) : std::string("none")) + " exec " +
                           shown(e.exec);

  const auto got = launcher::match_entry(query, e);
  const auto want = model_tier(query, e, true);
  std::optional<int> got_int;
  if (got) got_int = *got;
  QFUZZ_CHECK(got_int == want, what + "\nmatch_entry gave " + tier_text(got_int) + ", expected " + tier_text(want));
  // An empty query is tier 0 for match_entry, but the checks on rank_tier and fuzzy_match are made
  // for non-empty queries only.
  if (!query.empty()) {
    const int rank = launcher::rank_tier(query, e);
    // The model gives a number in every case with fuzzy off, so the result can be dereferenced.
    QFUZZ_CHECK(rank == *model_tier(query, e, false), what + "\nrank_tier gave " + std::to_string(rank));
    // Tiers 0 to 3 must be the same from both functions. No match and tier 4 are let through here;
    // the check above already expects rank 4 for both.
    QFUZZ_CHECK(!got || *got == 4 || rank == *got, what + "\nrank_tier disagrees with match_entry");
    const bool fz = launcher::fuzzy_match(query, e.exec);
    QFUZZ_CHECK(fz == model_fuzzy(query, e.exec), what + "\nfuzzy_match on exec gave " + std::to_string(fz));
    QFUZZ_CHECK(launcher::fuzzy_match(query, query), what + "\na query is not found in itself");
  }
  if (!e.name.empty()) {
    const auto own = launcher::match_entry(e.name, e);
    QFUZZ_CHECK(own && *own == 0, what + "\nthe entry's own name is not tier 0");
  }
  return 0;
}
