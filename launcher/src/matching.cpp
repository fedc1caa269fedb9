#include "quillon/launcher/matching.hpp"

#include "quillon/catalogue/text.hpp"

namespace quillon::launcher {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Steps shared by match_entry and rank_tier; q is not empty.
std::optional<MatchTier> strong_tier(std::string_view query, const catalogue::DesktopEntry& entry) {
  const std::string q = lower_text(query);
  const std::string n = lower_text(entry.name);
  // An absent class stays empty and can never equal or contain a non-empty q.
  const std::string c = entry.startup_wm_class ? lower_text(*entry.startup_wm_class) : std::string();
  if (n == q || c == q) return 0;
  if (n.starts_with(q)) return 1;
  if (contains(n, q)) return 2;
  if (contains(c, q)) return 3;  // "begins with" is one case of "contains"
  return std::nullopt;
}

std::string valid(std::string_view s) {
  return text::is_valid_utf8(s) ? std::string(s) : text::to_valid_utf8_lossy(s);
}

}  // namespace

std::string lower_text(std::string_view s) {
  if (text::is_valid_utf8(s)) return text::to_lower(s);
  return text::to_lower(text::to_valid_utf8_lossy(s));
}

std::optional<MatchTier> match_entry(std::string_view query, const catalogue::DesktopEntry& entry) {
  if (query.empty()) return 0;
  if (auto tier = strong_tier(query, entry)) return tier;
  if (fuzzy_match(query, entry.name)) return 4;
  if (entry.startup_wm_class ? fuzzy_match(query, *entry.startup_wm_class) : fuzzy_match(query, entry.exec)) return 4;
  return std::nullopt;
}

MatchTier rank_tier(std::string_view query, const catalogue::DesktopEntry& entry) {
  if (query.empty()) return 0;
  return strong_tier(query, entry).value_or(4);
}

bool fuzzy_match(std::string_view q, std::string_view t) {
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
