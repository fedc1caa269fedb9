// The window's display-free parts: its stylesheet, the search over prepared
// row keys (checked against the matching functions themselves), the terminal
// choice and what a launch starts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "quillon/launcher/launch.hpp"
#include "quillon/launcher/launcher_css.hpp"
#include "quillon/launcher/matching.hpp"
#include "quillon/launcher/search.hpp"
#include "quillon/theme/palette.hpp"
#include "quillon/testing/support.hpp"

namespace quillon::launcher {
namespace {

using quillon::testing::ScopedEnv;
using quillon::testing::TempDir;

// The adjacent literals join with nothing between them, so a piece such as "#89b4fa;border: none;"
// has no blank after the semicolon. The comparison is byte for byte, and a stylesheet that changes
// only its spacing fails here.
TEST(LauncherCss, DefaultPaletteGivesTheWholeText) {
  const std::string css = launcher_css(theme::default_palette());
  const std::string expected =
      "window { background-color: transparent; }"
      ".launcher-bg { background-color: rgba(30, 30, 46, 0.6); color: #f5f5f5; border-radius: 8px;"
      "box-shadow: 0 8px 32px rgba(0,0,0,0.6); }"
      "searchentry { background-color: #45475a; color: #f5f5f5; caret-color: #89b4fa;border: none; "
      "outline: none; box-shadow: none;padding: 12px 16px; border-radius: 6px 6px 0 0; }"
      "listbox { background-color: transparent; padding: 4px; }"
      "row { padding: 8px 12px; color: #f5f5f5; background-color: transparent;border-radius: 6px; }"
      "row:hover { background-color: #45475a; color: #f5f5f5; }"
      "row:selected { background-color: #45475a; color: #f5f5f5; }"
      ".app-name { font-size: 14px; }"
      ".app-muted { opacity: 0.6; font-size: 12px; }"
      "image { margin-right: 8px; }";
  EXPECT_EQ(css, expected);
  EXPECT_EQ(css.size(), 712u);
  EXPECT_EQ(css.find('\n'), std::string::npos);
}

TEST(LauncherCss, LightColoursTakeTheDarkInk) {
  theme::Palette p = theme::default_palette();
  p.background = "#fafafa";
  p.color0 = "#eeeeee";
  p.color4 = "#010203";
  const std::string css = launcher_css(p);
  // Each pair of hex digits becomes one decimal channel, fa being 250, while the alpha stays 0.6.
  // This light background gets the ink #11111b, where the default one gets #f5f5f5.
  EXPECT_NE(css.find(".launcher-bg { background-color: rgba(250, 250, 250, 0.6); color: #11111b;"),
            std::string::npos);
  EXPECT_NE(css.find("row { padding: 8px 12px; color: #11111b;"), std::string::npos);
  EXPECT_NE(css.find("searchentry { background-color: #eeeeee; color: #11111b; caret-color: #010203;"),
            std::string::npos);
  EXPECT_NE(css.find("row:selected { background-color: #eeeeee; color: #11111b; }"), std::string::npos);
  EXPECT_NE(css.find("row:hover { background-color: #eeeeee; color: #11111b; }"), std::string::npos);
  // color4 is the caret only.
  EXPECT_EQ(css.find("#010203"), css.rfind("#010203"));
}

TEST(LauncherCss, CallbackReadsTheColourFileOnEveryCall) {
  TempDir dir;
  ScopedEnv env;
  // Set before the first call, so that call looks in the temporary folder, finds no colour file
  // and must give the default palette.
  env.set("XDG_CACHE_HOME", dir.str());
  EXPECT_EQ(launcher_css_callback(), launcher_css(theme::default_palette()));
  testing::write_file(dir / "wal/colors.json",
                      R"({"special":{"background":"#102030","foreground":"#ffffff"},)"
                      R"("colors":{"color0":"#405060","color4":"#708090"}})");
  const std::string first = launcher_css_callback();
  EXPECT_EQ(first, launcher_css(theme::load_palette()));
  // #102030 becomes 16, 32 and 48, which shows that the second call picked up a file written after
  // the first.
  EXPECT_NE(first.find("rgba(16, 32, 48, 0.6)"), std::string::npos);
  EXPECT_EQ(launcher_css_callback(), first);
}

DesktopEntry entry(std::string name, std::optional<std::string> wm_class = std::nullopt,
                   std::string exec = "run-it") {
  DesktopEntry e;
  e.name = std::move(name);
  e.startup_wm_class = std::move(wm_class);
  e.exec = std::move(exec);
  return e;
}

// The search works on keys lowered once per row; it must agree with the
// matching functions on every entry and query.
TEST(RowKeys, AgreeWithMatchEntryAndRankTier) {
  // The rows cover places where lowering and trimming can differ: Greek capital sigma, which
  // lowers to another letter at the end of a word than inside it; the dotted capital I, whose full
  // lower case is an i and a combining dot; a name ending in a blank; and a row with neither name
  // nor command.
  const std::vector<DesktopEntry> entries = {
      entry("Text Editor"),
      entry("Terminal", "foot"),
      entry("Console", "XTerm"),
      entry("Code", "code"),
      entry("Text Studio", "Code"),
      entry("ΟΔΟΣ"),
      entry("İstanbul Maps"),
      entry("Files", std::nullopt, "nautilus --new-window"),
      entry("Tea Timer ", "TeaTimer", "tea-timer"),
      entry("", std::nullopt, ""),
      entry("Ünïcödé Äpp", "ÄPP"),
  };
  const std::vector<std::string> queries = {
      "", "t", "te", "ter", "TEXT EDITOR", "editor", "txed", "dext", "code", "co", "xterm", "ter ",
      "οδος", "οδοσ", "ΟΔΟΣ", "i̇stanbul", "istanbul", "ist", "nau", "nwn", "ee", "tea timer ",
      "äpp", "APP", "üp", "zz", " "};
  for (const auto& e : entries) {
    // Built once per row and reused for all 27 queries, as in a real search, so the keys may not
    // depend on the query.
    const RowKeys keys = row_keys(e);
    for (const auto& q : queries) {
      const Query query = make_query(q);
      // A failed EXPECT does not stop the loops, so the trace tells which of the 297 pairs
      // disagreed.
      SCOPED_TRACE("entry '" + e.name + "', query '" + q + "'");
      EXPECT_EQ(match_keys(query, keys), match_entry(q, e));
      if (!q.empty()) {
        EXPECT_EQ(rank_keys(query, keys), rank_tier(q, e));
      }
    }
  }
}

TEST(FindTerminal, Choice) {
  TempDir dir;
  const std::string a = dir / "a", b = dir / "b", cwd = dir / "cwd";
  testing::write_file(a + "/kitty", "");
  testing::write_file(b + "/foot", "");
  testing::write_file(cwd + "/alacritty", "");
  std::filesystem::create_directories(dir / "c/wezterm");  // a folder counts too
  struct Case {
    std::optional<std::string> terminal;
    std::optional<std::string> path;
    std::string expected;
  };
  // TERMINAL is not looked up: "my-term" wins although no such file exists. In the fourth row
  // kitty's folder comes first in PATH, yet foot is chosen. With only the missing folder in PATH
  // the answer is xterm, even though alacritty lies in the current folder, because no empty piece
  // points there.
  const std::vector<Case> cases = {
      {"my-term", a, "my-term"},
      {"kitty --single-instance", a, "kitty --single-instance"},  // taken whole
      {"", a, "kitty"},                                           // empty counts as unset
      {std::nullopt, a + ":" + b, "foot"},                        // candidate order before PATH order
      {std::nullopt, dir / "c", "wezterm"},
      {std::nullopt, dir / "none", "xterm"},
      {std::nullopt, dir / "none" + ":", "alacritty"},  // the empty piece is the current folder
      {std::nullopt, std::nullopt, "alacritty"},        // PATH unset: the current folder only
  };
  const auto old_cwd = std::filesystem::current_path();
  // The current folder belongs to the whole process, so it is put back after the loop. The loop
  // uses EXPECT because a failed ASSERT would return early and leave later tests in this folder.
  std::filesystem::current_path(cwd);
  for (const auto& c : cases) {
    ScopedEnv env;
    // Both variables are set or unset in every case, so neither the previous case nor the
    // surrounding environment can decide the result.
    if (c.terminal) env.set("TERMINAL", *c.terminal); else env.unset("TERMINAL");
    if (c.path) env.set("PATH", *c.path); else env.unset("PATH");
    EXPECT_EQ(find_terminal(), c.expected) << c.terminal.value_or("(unset)") << " " << c.path.value_or("(unset)");
  }
  std::filesystem::current_path(old_cwd);
}

TEST(LaunchArgv, BashTakesTheWholeTrimmedCommand) {
  ScopedEnv env;
  env.set("TERMINAL", "kitty");
  // The no-break space counts as white space and is trimmed with the blank and the tab. Quotes,
  // $HOME and the pipe stay untouched in one argument, since bash is what interprets them.
  DesktopEntry e = entry("X", std::nullopt, " \u00a0app --flag \"two words\" $HOME | tee x\t");
  EXPECT_EQ(launch_argv(e), (std::vector<std::string>{"bash", "-c", "app --flag \"two words\" $HOME | tee x"}));
  e.terminal = true;
  EXPECT_EQ(launch_argv(e),
            (std::vector<std::string>{"kitty", "-e", "bash", "-c", "app --flag \"two words\" $HOME | tee x"}));
}

// Polls up to 200 times, 10 ms apart, so it gives up after about two seconds. An empty file counts
// as not there yet.
bool wait_for_file(const std::string& path) {
  for (int i = 0; i < 200; ++i) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(LaunchEntry, StartsDetachedWithNullStreamsAndLeavesNoChild) {
  TempDir dir;
  const std::string out = dir / "out";
  // The streams are the null device; the app is not a child of ours.
  launch_entry(entry("X", std::nullopt,
                     "readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2 > " + out + ".tmp; echo $PPID >> " + out +
                         ".tmp; mv " + out + ".tmp " + out));
  ASSERT_TRUE(wait_for_file(out));
  const std::string got = testing::read_file(out);
  // "/dev/null" and its line feed are 10 characters, so three lines fill the first 30 and the
  // parent's process id starts at offset 30.
  EXPECT_EQ(got.substr(0, 30), "/dev/null\n/dev/null\n/dev/null\n");
  EXPECT_NE(std::stol(got.substr(30)), static_cast<long>(::getpid()));
  // Nothing is left to reap: no child and no zombie of ours.
  errno = 0;
  // With WNOHANG a child still running would give 0 and a zombie its process id; only a process
  // without children gets -1 and ECHILD.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(LaunchEntry, FailedStartsAreSilent) {
  ScopedEnv env;
  env.set("TERMINAL", "/nonexistent/terminal");
  DesktopEntry e = entry("X", std::nullopt, "true");
  e.terminal = true;
  launch_entry(e);  // a missing program
  e.terminal = false;
  // The explicit length keeps the NUL and the b: six characters, the NUL and one more make 8.
  // Built from the literal alone, the string would end at "echo a".
  e.exec = std::string("echo a\0b", 8);  // a NUL cannot reach bash
  launch_entry(e);
  errno = 0;
  // Neither failed start may leave a child behind. An exception escaping from launch_entry would
  // fail the test before this point.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
}  // namespace quillon::launcher
