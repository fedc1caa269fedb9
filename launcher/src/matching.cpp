/*
 * Decides whether an entry matches the typed text and how well: tiers 0 to 3 compare whole lowered
 * strings, tier 4 is an in-order character match. make_query and row_keys prepare lowered keys
 * once, so that match_keys and rank_keys stay cheap over many rows; match_entry and rank_tier do
 * the same work straight from an entry. Both routes share strong_tier. The match functions return
 * none for a miss, while the rank functions fold a miss into tier 4.
 */
#include "quillon/launcher/matching.hpp"

#include "quillon/catalogue/text.hpp"

namespace quillon::launcher {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Tiers 0 to 3, or none; q is the lowered query and not empty. An absent
// class can never equal or contain it.
std::optional<MatchTier> strong_tier(const std::string& q, const RowKeys& keys) {
  // The tests run from strongest to weakest because an equal name also passes the later ones. For
  // the query "fire", the name "fire" gives 0, "firefox" 1 and "campfire" 2.
  if (keys.name == q || (keys.wm_class && *keys.wm_class == q)) return 0;
  if (keys.name.starts_with(q)) return 1;
  if (contains(keys.name, q)) return 2;
  if (keys.wm_class && contains(*keys.wm_class, q)) return 3;  // "begins with" is one case of "contains"
  return std::nullopt;
}

// In-order subsequence test; both sides are already lower-cased per character.
bool fuzzy_keys(const std::u32string& query, const std::u32string& text) {
  // The position never moves back, so one text character serves one query character: "ff" is found
  // in "firefox", "xf" is not.
  size_t at = 0;
  for (char32_t q : query) {
    while (at < text.size() && text[at] != q) ++at;
    if (at == text.size()) return false;
    ++at;
  }
  return true;
}

std::u32string fuzzy_lower(std::string_view s) {
  std::u32string out;
  // The byte count is an upper bound for the number of code points, so the string does not grow in
  // the loop.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out.push_back(text::lower_char(text::next_code_point(s, i)));
  return out;
}

std::string valid(std::string_view s) {
  return text::is_valid_utf8(s) ? std::string(s) : text::to_valid_utf8_lossy(s);
}

}  // namespace

std::string lower_text(std::string_view s) {
  if (text::is_valid_utf8(s)) return text::to_lower(s);
  return text::to_lower(text::to_valid_utf8_lossy(s));
}

namespace {

// The whole-text keys alone: all that tiers 0 to 3 compare.
RowKeys whole_text_keys(const catalogue::DesktopEntry& entry) {
  // The fuzzy keys stay unset, so this result suits strong_tier but not match_keys.
  RowKeys keys;
  keys.name = lower_text(entry.name);
  if (entry.startup_wm_class) keys.wm_class = lower_text(*entry.startup_wm_class);
  return keys;
}

}  // namespace

RowKeys row_keys(const catalogue::DesktopEntry& entry) {
  RowKeys keys;
  const std::string name = valid(entry.name);
  keys.name = text::to_lower(name);
  keys.fuzzy_name = fuzzy_lower(name);
  if (entry.startup_wm_class) {
    const std::string wm_class = valid(*entry.startup_wm_class);
    keys.wm_class = text::to_lower(wm_class);
    keys.fuzzy_wm_class = fuzzy_lower(wm_class);
  }
  keys.fuzzy_exec = fuzzy_lower(valid(entry.exec));
  return keys;
}

Query make_query(std::string_view text) {
  const std::string v = valid(text);
  return Query{text, text::to_lower(v), fuzzy_lower(v)};
}

std::optional<MatchTier> match_keys(const Query& query, const RowKeys& keys) {
  // Besides matching everything, this keeps strong_tier's rule that the query is not empty.
  if (query.text.empty()) return 0;
  if (auto tier = strong_tier(query.lowered, keys)) return tier;
  // The name first; then the class when there is one, else the command line.
  const std::u32string& second = keys.fuzzy_wm_class ? *keys.fuzzy_wm_class : keys.fuzzy_exec;
  if (fuzzy_keys(query.fuzzy, keys.fuzzy_name) || fuzzy_keys(query.fuzzy, second)) return 4;
  return std::nullopt;
}

MatchTier rank_keys(const Query& query, const RowKeys& keys) {
  if (query.text.empty()) return 0;
  // A 4 here covers both a fuzzy match and no match at all; only match_keys tells them apart.
  return strong_tier(query.lowered, keys).value_or(4);
}

std::optional<MatchTier> match_entry(std::string_view query, const catalogue::DesktopEntry& entry) {
  if (query.empty()) return 0;
  if (auto tier = strong_tier(lower_text(query), whole_text_keys(entry))) return tier;
  if (fuzzy_match(query, entry.name)) return 4;
  if (fuzzy_match(query, entry.startup_wm_class ? *entry.startup_wm_class : entry.exec)) return 4;
  return std::nullopt;
}

MatchTier rank_tier(std::string_view query, const catalogue::DesktopEntry& entry) {
  if (query.empty()) return 0;
  return strong_tier(lower_text(query), whole_text_keys(entry)).value_or(4);
}

bool fuzzy_match(std::string_view q, std::string_view t) {
  // The repaired copies are temporaries that live until the inner call returns, which is long
  // enough for its views.
  if (!text::is_valid_utf8(q) || !text::is_valid_utf8(t)) return fuzzy_match(valid(q), valid(t));
  size_t qi = 0, ti = 0;
  while (qi < q.size()) {
    const char32_t want = text::lower_char(text::next_code_point(q, qi));
    for (;;) {
      if (ti >= t.size()) return false;
      if (text::lower_char(text::next_code_point(t, ti)) == want) break;
    }
  }
  return true;
}

}  // namespace quillon::launcher
