// word_match and priority_rank on any UTF-8 text and words, against the
// whole-word rule; the start-up sort is the stable sort by startup_order.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common.hpp"
#include "quillon/launcher/startup_order.hpp"

using quillon::catalogue::DesktopEntry;
using quillon::catalogue::History;
using quillon::fuzz::shown;
namespace text = quillon::text;
namespace launcher = quillon::launcher;

namespace {

// Every byte outside the ASCII letters and digits ends a word, so "_" and the bytes of "é" do too:
// "mail" stands whole in "émail".
bool boundary(unsigned char c) {
  return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
}

// Tests each occurrence from the left until one is bounded on both sides. In "xcode code", "code"
// at 1 fails because of the "x", then the one at 6 has a space before it and the end of the text
// after it.
bool model_word_match(std::string_view t, std::string_view w) {
  if (t.empty() || w.empty()) return false;
  if (t == w) return true;
  size_t from = 0;
  for (;;) {
    const size_t p = t.find(w, from);
    if (p == std::string_view::npos) return false;
    const bool before = p == 0 || boundary(static_cast<unsigned char>(t[p - 1]));
    const size_t end = p + w.size();
    const bool after = end == t.size() || boundary(static_cast<unsigned char>(t[end]));
    if (before && after) return true;
    // Search again one character after the start of the failed occurrence, not after its end,
    // because occurrences can overlap. For "a a" in "ba a a", the one at 1 fails after "b"; the
    // one at 3 shares an "a" with it and matches.
    size_t next = p;
    text::next_code_point(t, next);
    if (next >= t.size()) return false;
    from = next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string t = text::to_lower(quillon::fuzz::utf8(in.ConsumeRandomLengthString(96)));
  std::vector<std::string> words;
  for (int i = in.ConsumeIntegralInRange(0, 4); i > 0; --i)
    words.push_back(quillon::fuzz::utf8(in.ConsumeRandomLengthString(24)));
  const auto lowered = launcher::lowercase_priorities(words);
  // Must hold before the loop below, which indexes both lists with the same i.
  QFUZZ_CHECK(lowered.size() == words.size(), "lowercase_priorities changed the count");
  for (size_t i = 0; i < words.size(); ++i) {
    QFUZZ_CHECK(lowered[i] == text::to_lower(words[i]), shown(words[i]) + " lowered to " + shown(lowered[i]));
    const bool got = launcher::word_match(t, lowered[i]);
    QFUZZ_CHECK(got == model_word_match(t, lowered[i]),
                "word_match(" + shown(t) + ", " + shown(lowered[i]) + ") gave " + std::to_string(got));
  }

  // A few entries built from what is left; the sort must be the stable sort
  // by the comparison, and the comparison a strict order.
  std::vector<DesktopEntry> entries;
  History history;
  while (in.remaining_bytes() > 0 && entries.size() < 6) {
    DesktopEntry e;
    e.name = quillon::fuzz::utf8(in.ConsumeRandomLengthString(24));
    if (in.ConsumeBool()) e.startup_wm_class = quillon::fuzz::utf8(in.ConsumeRandomLengthString(24));
    // Counts are kept by name, so entries with the same name share one and the last draw wins. The
    // small range makes ties frequent.
    if (in.ConsumeBool()) history.counts[e.name] = in.ConsumeIntegralInRange<uint32_t>(0, 3);
    const auto rank = launcher::priority_rank(e, lowered);
    std::optional<size_t> want;
    const std::string n = text::to_lower(e.name);
    const std::string c = e.startup_wm_class ? text::to_lower(*e.startup_wm_class) : std::string();
    // The lowest index wins, wherever the words stand in the name: with "mail", "code" the name
    // "Code Mail" ranks 0. A missing window class becomes empty text, which the model never
    // matches.
    for (size_t i = 0; i < lowered.size() && !want; ++i)
      if (model_word_match(n, lowered[i]) || model_word_match(c, lowered[i])) want = i;
    QFUZZ_CHECK(rank == want, "priority_rank of " + shown(e.name) + " disagrees");
    entries.push_back(std::move(e));
  }
  // Checked before sorting, since std::stable_sort has undefined behaviour with a comparison that
  // is not a strict order.
  for (const auto& a : entries) {
    QFUZZ_CHECK(!launcher::startup_order(a, a, lowered, history), "startup_order is not irreflexive");
    for (const auto& b : entries)
      QFUZZ_CHECK(!(launcher::startup_order(a, b, lowered, history) && launcher::startup_order(b, a, lowered, history)),
                  "startup_order holds both ways for " + shown(a.name) + " and " + shown(b.name));
  }
  auto want = entries;
  std::stable_sort(want.begin(), want.end(), [&](const DesktopEntry& a, const DesktopEntry& b) {
    return launcher::startup_order(a, b, lowered, history);
  });
  // Both sorts start from the same sequence, so tied entries, such as "Mail" and "mail" with equal
  // rank and count, must keep the same places.
  auto got = entries;
  launcher::sort_for_startup(got, lowered, history);
  QFUZZ_CHECK(got == want, "sort_for_startup differs from the stable sort by startup_order");
  return 0;
}
