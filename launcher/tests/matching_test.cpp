/*
 * Pins how well a typed query fits a desktop entry, as a tier from 0 (best) to 4. Equal name or
 * class is 0, a name prefix 1, text inside the name 2, text inside the class 3, and letters found
 * in order 4. One shared table drives both match_entry(), which gives nothing when there is no
 * match, and rank_tier(), which gives 4 then. The fuzzy_match() and lower_text() tests cover the
 * two ways of lowering that the table's Greek and Turkish rows depend on.
 */
#include "quillon/launcher/matching.hpp"

#include <gtest/gtest.h>

namespace quillon::launcher {
namespace {

using catalogue::DesktopEntry;

// By default the class is absent, not empty, and exec is empty. The difference matters: exec is
// searched only for entries without a class.
DesktopEntry entry(std::string name, std::optional<std::string> wm_class = std::nullopt, std::string exec = "") {
  DesktopEntry e;
  e.name = std::move(name);
  e.startup_wm_class = std::move(wm_class);
  e.exec = std::move(exec);
  return e;
}

struct TierCase {
  const char* what;
  std::string query;
  DesktopEntry entry;
  // Differs from rank only where it is nullopt; rank is then 4, the same number a fuzzy match
  // gets.
  std::optional<MatchTier> match;  // from match_entry
  MatchTier rank;                  // from rank_tier
};

// "İ" is U+0130, "Σ" U+03A3, "ς" final sigma U+03C2, "σ" small sigma U+03C3.
const std::vector<TierCase>& tier_cases() {
  // Tiers 0 to 3 compare whole lowered texts, tier 4 goes character by character. "ΟΔΟΣ" lowers as
  // a whole to "οδος", so "οδοσ" is not equal to it, but Σ alone lowers to σ and the fuzzy step
  // finds it. In the same way "İstanbul" starts with i and U+0307 as a whole text, which leaves
  // plain "istanbul" at tier 4.
  static const std::vector<TierCase> cases = {
      {"name equal in other case", "FIREFOX", entry("Firefox"), 0, 0},
      {"class equal, name unrelated", "code", entry("Visual Studio", "Code"), 0, 0},
      {"class equal beats name prefix", "term", entry("Terminal", "TERM"), 0, 0},
      {"name prefix", "fire", entry("Firefox", "firefox-esr"), 1, 1},
      {"inside the name", "fox", entry("Firefox"), 2, 2},
      {"class prefix only", "org.gn", entry("Files", "org.gnome.Nautilus"), 3, 3},
      {"inside the class only", "nautilus", entry("Files", "org.gnome.Nautilus"), 3, 3},
      {"subsequence of the name", "txed", entry("Text Editor"), 4, 4},
      {"letters out of order", "dext", entry("Text Editor", std::nullopt, "gedit"), std::nullopt, 4},
      {"out of order but in order in exec", "dext", entry("Text Editor", std::nullopt, "dex-tool"), 4, 4},
      {"subsequence of exec only", "ntls", entry("Files", std::nullopt, "nautilus --new-window"), 4, 4},
      {"class present: exec not tried", "xyz", entry("Files", "org.gnome.Nautilus", "xyz"), std::nullopt, 4},
      {"subsequence of the class", "ognn", entry("Files", "org.gnome.Nautilus", "xyz"), 4, 4},
      {"repeated letter needs two", "ee", entry("Editor"), std::nullopt, 4},
      {"repeated letter found twice", "ee", entry("Text Viewer"), 4, 4},
      {"trailing blank never equals", "firefox ", entry("Firefox", std::nullopt, "firefox"), std::nullopt, 4},
      {"trailing blank as prefix", "text ", entry("Text Editor"), 1, 1},
      {"leading blank inside", " editor", entry("Text Editor"), 2, 2},
      {"no class: never tier 3", "qu", entry("Files", std::nullopt, "quit"), 4, 4},
      {"final sigma equals whole-text lower", "οδος", entry("ΟΔΟΣ"), 0, 0},
      {"capital query lowers the same way", "ΟΔΟΣ", entry("οδος"), 0, 0},
      {"small sigma only fuzzy", "οδοσ", entry("ΟΔΟΣ"), 4, 4},
      {"sigma inside a word is small", "σα", entry("ΣΑ"), 0, 0},
      {"U+0130 gives two characters", "i\u0307st", entry("İstanbul"), 1, 1},
      {"U+0130 is plain i per character", "istanbul", entry("İstanbul"), 4, 4},
      {"no match at all", "qqq", entry("Firefox", "firefox", "firefox %u"), std::nullopt, 4},
  };
  return cases;
}

TEST(MatchEntry, TierTable) {
  for (const TierCase& c : tier_cases()) {
    EXPECT_EQ(match_entry(c.query, c.entry), c.match) << c.what;
  }
}

TEST(RankTier, TierTable) {
  for (const TierCase& c : tier_cases()) {
    EXPECT_EQ(rank_tier(c.query, c.entry), c.rank) << c.what;
  }
}

TEST(MatchEntry, EmptyQueryIsTierZeroForEveryEntry) {
  // None of these is tier 0 through equality alone: "Firefox" and "x" differ from the empty query.
  for (const DesktopEntry& e : {entry(""), entry("Firefox", "firefox", "firefox"), entry("x", std::nullopt, "y")}) {
    EXPECT_EQ(match_entry("", e), MatchTier{0});
  }
}

TEST(MatchEntry, EmptyClassIsNeverMatched) {
  // The parser never gives an empty class, but an empty one must not match.
  EXPECT_EQ(match_entry("a", entry("b", "", "")), std::nullopt);
}

TEST(FuzzyMatch, Table) {
  struct Case {
    const char* query;
    const char* text;
    bool expected;
  };
  // A blank is a character like the others: "a b" fails on "a-b" but is found in "xa yb". The
  // query's ς stays ς, so it matches itself and not Σ, which lowers to σ here.
  const Case cases[] = {
      {"txed", "Text Editor", true},   {"dext", "Text Editor", false}, {"TE", "text editor", true},
      {"ee", "Editor", false},         {"ee", "Text Viewer", true},    {"σ", "Σ", true},
      {"ς", "Σ", false},               {"ς", "ς", true},               {"i", "İ", true},
      {"\u0307", "İ", false},          {"é", "CAFÉ", true},            {"abc", "", false},
      {"", "anything", true},          {"", "", true},                 {"a b", "a-b", false},
      {"a b", "xa yb", true},
  };
  for (const Case& c : cases) EXPECT_EQ(fuzzy_match(c.query, c.text), c.expected) << c.query << " in " << c.text;
}

TEST(FuzzyMatch, CursorNeverMovesBack) {
  // "ba" needs an a after the b.
  EXPECT_FALSE(fuzzy_match("ba", "ab"));
  // The b is found at index 1 and the search goes on from index 2, where the second a is.
  EXPECT_TRUE(fuzzy_match("ba", "aba"));
}

TEST(LowerText, WholeTextRules) {
  // The last Σ follows a letter and ends the word, so it becomes ς, which lowering each character
  // alone would not give.
  EXPECT_EQ(lower_text("ΟΔΟΣ"), "οδος");
  EXPECT_EQ(lower_text("İ"), "i\u0307");
  EXPECT_EQ(lower_text("Files Manager"), "files manager");
  // Bytes that are not UTF-8 still lower-case, as replacement characters.
  EXPECT_EQ(lower_text("A\xFF"), "a\uFFFD");
}

}  // namespace
}  // namespace quillon::launcher
