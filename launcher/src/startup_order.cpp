/*
 * Puts the entries in their startup order: those that match a priority word first, in the order of
 * the words, then the rest by launch count, highest first, and by lowered name. sort_for_startup
 * builds one set of keys per entry and sorts indices over them, while startup_order compares two
 * entries through the same keys_of and before. Priority words must come in already lowered, as
 * lowercase_priorities returns them, because only the entry's side is lowered during matching.
 */
#include "quillon/launcher/startup_order.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "quillon/launcher/matching.hpp"

namespace quillon::launcher {

namespace {

bool is_boundary(unsigned char b) {
  // Only ASCII letters and digits continue a word. An underscore or a byte of a multi-byte
  // character is a boundary.
  return !((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'));
}

// Byte length of the UTF-8 character whose first byte is b.
size_t char_length(unsigned char b) {
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

// The comparison's keys for one entry.
struct Keys {
  std::optional<size_t> rank;
  uint32_t count = 0;
  std::string name;  // lowered; read only when there is no rank
};

Keys keys_of(const catalogue::DesktopEntry& e, const std::vector<std::string>& lowered,
             const catalogue::History& history) {
  Keys k;
  k.rank = priority_rank(e, lowered);
  // A ranked entry never has its count or name compared, so both keep their defaults.
  if (!k.rank) {
    k.count = catalogue::launch_count(history, e.name);
    k.name = lower_text(e.name);
  }
  return k;
}

bool before(const Keys& a, const Keys& b) {
  // Two entries on the same priority word are equal here, which leaves their order to the stable
  // sort.
  if (a.rank && b.rank) return *a.rank < *b.rank;
  // Exactly one side can have a rank at this point, and that side goes first.
  if (a.rank || b.rank) return a.rank.has_value();
  if (a.count != b.count) return a.count > b.count;
  // std::string compares as unsigned bytes, the shorter of equal prefixes first.
  return a.name < b.name;
}

}  // namespace

std::vector<std::string> lowercase_priorities(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (const std::string& w : words) out.push_back(lower_text(w));
  return out;
}

// Finds word in text with a boundary or a text end on both sides. For "code" in "vscode code" the
// hit at 2 fails because "s" precedes it; the search resumes at 3 and the hit at 7 succeeds.
bool word_match(std::string_view text, std::string_view word) {
  if (text.empty() || word.empty()) return false;
  if (text == word) return true;
  size_t from = 0;
  for (;;) {
    const size_t p = text.find(word, from);
    if (p == std::string_view::npos) return false;
    const size_t end = p + word.size();
    const bool starts_ok = p == 0 || is_boundary(static_cast<unsigned char>(text[p - 1]));
    const bool ends_ok = end == text.size() || is_boundary(static_cast<unsigned char>(text[end]));
    if (starts_ok && ends_ok) return true;
    // Resume one whole character later: overlapping occurrences still count.
    from = p + char_length(static_cast<unsigned char>(text[p]));
    if (from >= text.size()) return false;
  }
}

std::optional<size_t> priority_rank(const catalogue::DesktopEntry& entry, const std::vector<std::string>& lowered) {
  if (lowered.empty()) return std::nullopt;
  const std::string name = lower_text(entry.name);
  const std::string wm_class = entry.startup_wm_class ? lower_text(*entry.startup_wm_class) : std::string();
  // The earliest word wins whether it hits name or class: word 0 in the class beats word 1 in the
  // name. A missing class is an empty string, which word_match rejects.
  for (size_t i = 0; i < lowered.size(); ++i) {
    if (word_match(name, lowered[i]) || word_match(wm_class, lowered[i])) return i;
  }
  return std::nullopt;
}

bool startup_order(const catalogue::DesktopEntry& a, const catalogue::DesktopEntry& b,
                   const std::vector<std::string>& lowered, const catalogue::History& history) {
  return before(keys_of(a, lowered, history), keys_of(b, lowered, history));
}

void sort_for_startup(std::vector<catalogue::DesktopEntry>& entries, const std::vector<std::string>& lowered,
                      const catalogue::History& history) {
  if (entries.size() < 2) return;
  // Computed up front, so that lowering and history lookups happen once per entry and not in each
  // comparison.
  std::vector<Keys> keys;
  keys.reserve(entries.size());
  for (const auto& e : entries) keys.push_back(keys_of(e, lowered, history));

  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&keys](size_t a, size_t b) { return before(keys[a], keys[b]); });

  std::vector<catalogue::DesktopEntry> sorted;
  sorted.reserve(entries.size());
  // The indices refer to the old positions and each occurs once, so no entry is moved from twice.
  for (size_t i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

}  // namespace quillon::launcher
