// How well an application matches the search text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillon/catalogue/desktop_entry.hpp"

namespace quillon::launcher {

// 0 to 4, lower is better: 0 name or window class equal to the query, 1 name
// begins with it, 2 name contains it, 3 window class begins with or contains
// it, 4 only the fuzzy test (from match_entry) or none of 0-3 (from rank_tier).
using MatchTier = uint8_t;

// Whole-text lower case (full mappings, final sigma); bytes that are not
// UTF-8 are first replaced so that any text can be lowered.
std::string lower_text(std::string_view s);

// What the search compares of an entry, lower-cased once (when its row is
// made) so that a keystroke costs no lower-casing of the rows.
struct RowKeys {
  std::string name;                     // whole-text lower case of name
  std::optional<std::string> wm_class;  // of startup_wm_class
  // Per-character lower case for the fuzzy test.
  std::u32string fuzzy_name;
  std::optional<std::u32string> fuzzy_wm_class;
  std::u32string fuzzy_exec;
};
RowKeys row_keys(const catalogue::DesktopEntry& entry);

// The query, lower-cased once per change of the search text.
struct Query {
  std::string_view text;  // as typed
  std::string lowered;    // whole-text lower case
  std::u32string fuzzy;   // per-character lower case
};
Query make_query(std::string_view text);

// match_entry and rank_tier over prepared keys.
std::optional<MatchTier> match_keys(const Query& query, const RowKeys& keys);
MatchTier rank_keys(const Query& query, const RowKeys& keys);

// The entry's tier for the query, or none when it does not match. An empty
// query gives 0 for every entry.
std::optional<MatchTier> match_entry(std::string_view query, const catalogue::DesktopEntry& entry);

// Tiers 0 to 3 as match_entry tests them, else 4; no fuzzy test. Meant for a
// non-empty query; the empty one gives 0, as match_entry does.
MatchTier rank_tier(std::string_view query, const catalogue::DesktopEntry& entry);

// True when the query's characters occur in the text in order, each side
// lower-cased character by character. The empty query occurs in any text.
bool fuzzy_match(std::string_view query, std::string_view text);

}  // namespace quillon::launcher
