/*
 * Pins the order in which the launcher lists entries at start-up. An entry's rank is the index of
 * the first priority word that stands as a word in its name or class, and ranked entries come
 * before the rest. Only entries without a rank go on to be compared by history count, highest
 * first, and then by lowered name. Priority words must pass through lowercase_priorities() before
 * they are used. The last test holds sort_for_startup() to the result of a stable sort by
 * startup_order().
 */
#include "quillon/launcher/startup_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace quillon::launcher {
namespace {

using catalogue::DesktopEntry;
using catalogue::History;

DesktopEntry entry(std::string name, std::optional<std::string> wm_class = std::nullopt) {
  DesktopEntry e;
  e.name = std::move(name);
  e.startup_wm_class = std::move(wm_class);
  return e;
}

// The pair type has a const key like the map's own elements, so the list can be assigned to counts
// directly.
History history(std::initializer_list<std::pair<const std::string, uint32_t>> counts) {
  History h;
  h.counts = counts;
  return h;
}

std::vector<std::string> names(const std::vector<DesktopEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

TEST(WordMatch, Table) {
  struct Case {
    const char* text;
    const char* word;
    bool expected;
  };
  // An occurrence is refused when an ASCII letter touches it; é does not count as one, so "caf" is
  // found in "caféteria". After a refusal the search goes on one character later: in "xa-a-a" the
  // "a-a" at index 1 follows x and is refused, and the one at index 3 follows a dash and ends the
  // text.
  const Case cases[] = {
      {"silverfox", "fox", false},
      {"my-terminal", "term", false},
      {"text studio code", "code", true},
      {"code-lite", "code", true},
      {"paint 2.10", "2", true},
      {"caféteria", "caf", true},
      {"xa-a-a", "a-a", true},           // first occurrence rejected, overlapping second accepted
      {"xé é", "é", true},               // resumes after the whole first character
      {"xéé", "é", true},                // the byte before belongs to a non-ASCII letter
      {"text studio code", "text studio", true},
      {"code", "code ", false},
      {"text studio code", " code", false},
      {"code", "", false},
      {"", "code", false},
      {"", "", false},
      {"mail", "mailbox", false},
      {"mail", "mail", true},
      {"a1b", "1", false},               // digits are not boundaries
      {"a_b", "b", true},                // an underscore is one
      {"Mail", "mail", false},           // the caller lowers the text
      {"aaa", "aa", false},
      {"a aa", "aa", true},
  };
  for (const Case& c : cases) EXPECT_EQ(word_match(c.text, c.word), c.expected) << c.word << " in " << c.text;
}

TEST(LowercasePriorities, KeepsOrderBlanksAndEmptyWords) {
  // Nothing is trimmed or dropped, because a word's place in this list is its rank. Removing the
  // empty word would move "οδος" from 3 to 2.
  EXPECT_EQ(lowercase_priorities({"MailBox", " Code ", "", "ΟΔΟΣ"}),
            (std::vector<std::string>{"mailbox", " code ", "", "οδος"}));
  EXPECT_TRUE(lowercase_priorities({}).empty());
}

TEST(PriorityRank, Table) {
  struct Case {
    const char* what;
    DesktopEntry entry;
    std::vector<std::string> words;  // as configured
    std::optional<size_t> expected;
  };
  // List order decides, not the position in the name: "Mail Browser" gets 0 from "browser"
  // although "mail" stands first in it. An empty word matches nothing but still takes up an index.
  const std::vector<Case> cases = {
      {"first word", entry("Web Browser"), {"browser", "mail"}, 0},
      {"second word", entry("Mail"), {"browser", "mail"}, 1},
      {"class only", entry("Text Studio", "Code"), {"code"}, 0},
      {"configured case ignored", entry("Mailbox"), {"MailBox"}, 0},
      {"empty word keeps its index", entry("Mail"), {"", "mail"}, 1},
      {"first word in list order decides", entry("Mail Browser"), {"browser", "mail"}, 0},
      {"word matching the class before one matching the name", entry("Mail", "Browser"), {"browser", "mail"}, 0},
      {"trailing blank", entry("Code"), {"code "}, std::nullopt},
      {"longer than name and class", entry("Ed", "ed"), {"editor"}, std::nullopt},
      {"no words", entry("Mail"), {}, std::nullopt},
      {"name equal to the word", entry("Files"), {"files"}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(priority_rank(c.entry, lowercase_priorities(c.words)), c.expected) << c.what;
  }
}

TEST(StartupOrder, PairTable) {
  const History h = history({{"Often", 5}, {"Sometimes", 3}, {"Mail", 100}});
  const std::vector<std::string> words = lowercase_priorities({"browser", "mail"});
  struct Case {
    DesktopEntry a, b;
    // Both false means that the two entries are equal to the comparison, so a stable sort keeps
    // their input order.
    bool a_first, b_first;
  };
  // "Web Browser" has no count and "Mail" has 100, yet index 0 goes before index 1. "Écran"
  // follows "Zed" because é has a higher code than z, and "Pad" and "pad" are equal once lowered.
  const std::vector<Case> cases = {
      {entry("Web Browser"), entry("Mail"), true, false},
      {entry("Mail"), entry("Often"), true, false},          // index before none, whatever the count
      {entry("Zed Browser"), entry("A Browser"), false, false},  // equal indices are equal
      {entry("Often"), entry("Sometimes"), true, false},
      {entry("archive"), entry("Backup"), true, false},
      {entry("Files"), entry("Files Manager"), true, false},
      {entry("Zed"), entry("Écran"), true, false},
      {entry("Pad"), entry("pad"), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(startup_order(c.a, c.b, words, h), c.a_first) << c.a.name << " / " << c.b.name;
    EXPECT_EQ(startup_order(c.b, c.a, words, h), c.b_first) << c.b.name << " / " << c.a.name;
  }
}

TEST(SortForStartup, PriorityGroupsThenCountsThenNames) {
  std::vector<DesktopEntry> list = {entry("Écran"),       entry("Backup"), entry("pad"),        entry("Often"),
                                    entry("Mail"),        entry("Pad"),    entry("Files Manager"), entry("Text Studio", "Code"),
                                    entry("Web Browser"), entry("archive"), entry("Files"),     entry("Old Browser")};
  const History h = history({{"Often", 5}, {"Backup", 3}, {"Web Browser", 0}, {"Old Browser", 900}});
  sort_for_startup(list, lowercase_priorities({"browser", "mail", "code"}), h);
  // The two browsers share index 0 and keep their input order, although "Old Browser" has 900 and
  // "Web Browser" 0. "Text Studio" is ranked through its class "Code". Counts 5 and 3 lead the
  // unranked entries, and "pad" stays before "Pad" as in the input.
  EXPECT_EQ(names(list), (std::vector<std::string>{"Web Browser", "Old Browser", "Mail", "Text Studio", "Often",
                                                   "Backup", "archive", "Files", "Files Manager", "pad", "Pad",
                                                   "Écran"}));
}

TEST(SortForStartup, NoWordsMeansCountThenName) {
  std::vector<DesktopEntry> list = {entry("b"), entry("A"), entry("c")};
  sort_for_startup(list, {}, history({{"c", 2}}));
  EXPECT_EQ(names(list), (std::vector<std::string>{"c", "A", "b"}));
}

TEST(SortForStartup, ZeroOrOneEntryUnchanged) {
  std::vector<DesktopEntry> none;
  sort_for_startup(none, {"x"}, {});
  EXPECT_TRUE(none.empty());
  std::vector<DesktopEntry> one = {entry("Only")};
  sort_for_startup(one, {"x"}, {});
  EXPECT_EQ(names(one), std::vector<std::string>{"Only"});
}

// Keys worked out once must give exactly the order of the comparison itself.
TEST(SortForStartup, SameOrderAsStableSortByTheComparison) {
  // The fixed seed gives the same 50 lists in each run, so a failing round can be repeated.
  std::mt19937 rng(7);
  // Holds names that are equal once lowered, names outside ASCII and an empty one, to bring about
  // ties and odd comparisons.
  const std::vector<std::string> pool = {"Mail", "mail", "Web Browser", "Code", "Écran", "pad", "Pad", "Files",
                                         "Files Manager", "Terminal", "term", "Zed", "ΟΔΟΣ", "İstanbul", ""};
  // The empty word takes index 1, so "mail" has rank 2 here.
  const std::vector<std::string> words = lowercase_priorities({"browser", "", "mail", "term"});
  for (int round = 0; round < 50; ++round) {
    std::vector<DesktopEntry> list;
    History h;
    // From 0 to 39 entries, which includes lists with nothing to sort. With 15 names in the pool,
    // longer lists are bound to repeat some.
    const size_t n = rng() % 40;
    for (size_t i = 0; i < n; ++i) {
      DesktopEntry e = entry(pool[rng() % pool.size()]);
      if (rng() % 3 == 0) e.startup_wm_class = pool[rng() % pool.size()];
      e.exec = std::to_string(i);  // tells equal-looking entries apart
      list.push_back(e);
      // Counts belong to names, so entries with the same name share one, and a later draw replaces
      // an earlier one.
      if (rng() % 2 == 0) h.counts[e.name] = static_cast<uint32_t>(rng() % 3);
    }
    // Copied before sorting, since ties are settled by input order and both sorts must begin from
    // the same one.
    std::vector<DesktopEntry> expected = list;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const DesktopEntry& a, const DesktopEntry& b) { return startup_order(a, b, words, h); });
    sort_for_startup(list, words, h);
    ASSERT_EQ(list, expected) << "round " << round;
  }
}

}  // namespace
}  // namespace quillon::launcher
