/*
 * Checks how the icon theme is read from the GTK settings files and how an icon name turns into an
 * ordered list of files to try. Parsing and ordering are tested on plain strings and made-up
 * bases, then read_icon_theme and find_icon on temporary folders. The first accepted candidate
 * wins, so several tests place two files and check which one comes back.
 */
#include "quillon/sync/icon_theme.hpp"

#include <gtest/gtest.h>

#include "quillon/testing/support.hpp"

using namespace quillon::sync;
using quillon::testing::ScopedEnv;
using quillon::testing::TempDir;
using quillon::testing::write_file;

// The key must start its line, in lower case, with '=' directly after it. White space around the
// value goes first and the quotes after that, which is why blanks inside quotes survive. A value
// that ends up empty does not count, and the next matching line is tried.
TEST(IconThemeSettings, LineRules) {
  struct Case {
    const char* text;
    std::optional<std::string> want;
  } cases[] = {
      {"", std::nullopt},
      {"[Settings]\ngtk-theme-name=Adwaita\n", std::nullopt},
      {"gtk-icon-theme-name=Mytheme", "Mytheme"},
      {"[Settings]\ngtk-icon-theme-name=Mytheme\n", "Mytheme"},
      {"[Other]\ngtk-icon-theme-name=Anysection\n", "Anysection"},  // sections are not looked at
      {"gtk-icon-theme-name=\"Mytheme\"\n", "Mytheme"},
      {"gtk-icon-theme-name=\" Mytheme \"\n", " Mytheme "},          // blanks inside quotes stay
      {"gtk-icon-theme-name=\"\"Two\"\"\n", "Two"},                  // quotes removed repeatedly
      {"gtk-icon-theme-name=  Spaced \t\n", "Spaced"},
      {"gtk-icon-theme-name=Crlf\r\nnext=1\r\n", "Crlf"},
      {" gtk-icon-theme-name=Indented\n", std::nullopt},
      {"gtk-icon-theme-name =Blank\n", std::nullopt},
      {"GTK-icon-theme-name=Case\n", std::nullopt},
      {"gtk-icon-theme-name=\ngtk-icon-theme-name=Second\n", "Second"},  // empty value skipped
      {"gtk-icon-theme-name=\"\"\ngtk-icon-theme-name=Second\n", "Second"},
      {"gtk-icon-theme-name=First\ngtk-icon-theme-name=Second\n", "First"},
      {"gtk-icon-theme-name=\u00e9t\u00e9\u3000\n", "\u00e9t\u00e9"},  // Unicode white space trimmed
  };
  // The text is printed on failure to show which row broke.
  for (const auto& c : cases) EXPECT_EQ(icon_theme_from_settings(c.text), c.want) << c.text;
}

// Points HOME at an empty folder, so a test sees just the settings files it writes itself.
class IconThemeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("HOME", home.str());
    env.unset("XDG_DATA_HOME");
  }
  std::string gtk4() const { return home / ".config/gtk-4.0/settings.ini"; }
  std::string gtk3() const { return home / ".config/gtk-3.0/settings.ini"; }
  // Returns the theme and stores in *err what was written to standard error meanwhile. The capture
  // ends before the caller's checks, so their own messages are not swallowed.
  std::string read_capturing(std::string* err) {
    ::testing::internal::CaptureStderr();
    std::string theme = read_icon_theme();
    *err = ::testing::internal::GetCapturedStderr();
    return theme;
  }
  TempDir home;
  ScopedEnv env;
};

// Standard error is compared whole, so absent settings files must not add a warning of their own.
TEST_F(IconThemeFiles, NoFilesGiveHicolorAndTheThemeLine) {
  std::string err;
  EXPECT_EQ(read_capturing(&err), "hicolor");
  EXPECT_EQ(err, "quillon-sync: icon theme = hicolor\n");
}

// Both files hold a usable value, so the result depends on the order of reading alone.
TEST_F(IconThemeFiles, Gtk4WinsOverGtk3) {
  write_file(gtk4(), "[Settings]\ngtk-icon-theme-name=Four\n");
  write_file(gtk3(), "[Settings]\ngtk-icon-theme-name=Three\n");
  std::string err;
  EXPECT_EQ(read_capturing(&err), "Four");
  EXPECT_EQ(err, "quillon-sync: icon theme = Four\n");
}

// An empty value counts as none, so reading goes on to the next file. That one has no final
// newline, which must not matter.
TEST_F(IconThemeFiles, EmptyGtk4ValueFallsThroughToGtk3) {
  write_file(gtk4(), "gtk-icon-theme-name=\"\"\n");
  write_file(gtk3(), "gtk-icon-theme-name=Mytheme");
  std::string err;
  EXPECT_EQ(read_capturing(&err), "Mytheme");
}

// The bad bytes stand in a comment after a good key line; the file is dropped all the same, so the
// text is checked before its lines are read.
TEST_F(IconThemeFiles, NonUtf8FileIsSkippedWhole) {
  write_file(gtk4(), "gtk-icon-theme-name=Four\n# \xff\xfe\n");
  write_file(gtk3(), "gtk-icon-theme-name=Three\r\n");
  std::string err;
  EXPECT_EQ(read_capturing(&err), "Three");
}

// Reading a folder as a file fails, and that leads to the default instead of an error.
TEST_F(IconThemeFiles, UnreadableSettingsFolderCountsAsAbsent) {
  std::filesystem::create_directories(gtk4());  // a folder where the file should be
  std::string err;
  EXPECT_EQ(read_capturing(&err), "hicolor");
}

// The order is the data home, the user's .local/share and /usr/share. A base that repeats an
// earlier one is dropped, so naming /usr/share as data home moves it to the front. The comparison
// ignores doubled and trailing slashes: "/home/u/.local//share/" equals the default, yet its
// doubled slash stays in the result.
TEST(IconThemeBases, DuplicateRule) {
  ScopedEnv env;
  env.set("HOME", "/home/u");
  struct Case {
    std::optional<std::string> data_home;
    std::vector<std::string> want;
  } cases[] = {
      {std::nullopt, {"/home/u/.local/share/icons", "/usr/share/icons"}},
      {"/home/u/.local/share", {"/home/u/.local/share/icons", "/usr/share/icons"}},
      {"/home/u/.local//share/", {"/home/u/.local//share/icons", "/usr/share/icons"}},
      {"/data", {"/data/icons", "/home/u/.local/share/icons", "/usr/share/icons"}},
      {"", {"icons", "/home/u/.local/share/icons", "/usr/share/icons"}},
      {"/usr/share", {"/usr/share/icons", "/home/u/.local/share/icons"}},
      {"\xff", {"/home/u/.local/share/icons", "/usr/share/icons"}},  // not UTF-8: unset
  };
  for (const auto& c : cases) {
    // An absent value unsets the variable, while an empty string sets it; the two give different
    // bases.
    if (c.data_home)
      env.set("XDG_DATA_HOME", *c.data_home);
    else
      env.unset("XDG_DATA_HOME");
    EXPECT_EQ(icon_theme_bases(), c.want) << c.data_home.value_or("(unset)");
  }
}

// With both variables unset, /tmp takes the place of the home folder.
TEST(IconThemeBases, HomeUnsetFallsBackToTmp) {
  ScopedEnv env;
  env.unset("HOME");
  env.unset("XDG_DATA_HOME");
  EXPECT_EQ(icon_theme_bases(), (std::vector<std::string>{"/tmp/.local/share/icons", "/usr/share/icons"}));
}

namespace {

// Lists the candidates in the order they are tried. The callback records each path and refuses it,
// which forces the search to run to its end and return nothing.
std::vector<std::string> all_candidates(std::string_view name, std::string_view theme,
                                        const std::vector<std::string>& bases) {
  std::vector<std::string> seen;
  auto found = first_icon_candidate(name, theme, bases, [&](const std::string& p) {
    seen.push_back(p);
    return false;
  });
  EXPECT_EQ(found, std::nullopt);
  return seen;
}

// Builds the twelve paths expected under one theme folder: two layouts for each of the five sizes,
// then the two scalable ones. Sizes come from ICON_SIZES, so a changed size order would pass here
// and be caught by the literal paths in the tests.
std::vector<std::string> theme_block(const std::string& root, const std::string& name) {
  std::vector<std::string> out;
  for (auto size : ICON_SIZES) {
    out.push_back(root + "/" + std::string(size) + "/apps/" + name + ".png");
    out.push_back(root + "/apps/" + std::string(size) + "/" + name + ".png");
  }
  out.push_back(root + "/scalable/apps/" + name + ".svg");
  out.push_back(root + "/apps/scalable/" + name + ".svg");
  return out;
}

}  // namespace

TEST(IconCandidates, BasesOutermostThenThemesSizesScalableAndPixmaps) {
  auto got = all_candidates("app", "Mytheme", {"/b1", "/b2"});
  std::vector<std::string> want;
  // hicolor follows the theme within a base, before the next base is looked at.
  for (const char* root : {"/b1/Mytheme", "/b1/hicolor", "/b2/Mytheme", "/b2/hicolor"}) {
    auto block = theme_block(root, "app");
    want.insert(want.end(), block.begin(), block.end());
  }
  for (const char* p : {"/usr/share/pixmaps/app.png", "/usr/share/pixmaps/app.svg", "/usr/share/pixmaps/app.xpm"})
    want.push_back(p);
  EXPECT_EQ(got, want);
  // Two bases times two themes times twelve paths, plus three pixmaps, makes 51.
  EXPECT_EQ(got.size(), 2u * 2u * 12u + 3u);
  // The first few, spelled out.
  EXPECT_EQ(got[0], "/b1/Mytheme/64x64/apps/app.png");
  EXPECT_EQ(got[1], "/b1/Mytheme/apps/64x64/app.png");
  EXPECT_EQ(got[2], "/b1/Mytheme/48x48/apps/app.png");
  // Index 10 is the first path after five sizes in two layouts.
  EXPECT_EQ(got[10], "/b1/Mytheme/scalable/apps/app.svg");
  // Index 12 starts the second block, the same base with hicolor.
  EXPECT_EQ(got[12], "/b1/hicolor/64x64/apps/app.png");
}

// When the theme is hicolor itself, a base gives one block instead of two: 3 times 12 plus 3 is
// 39, and index 12 is already the second base.
TEST(IconCandidates, HicolorIsSearchedOncePerBase) {
  auto got = all_candidates("app", "hicolor", {"/b1", "/b2", "/b3"});
  EXPECT_EQ(got.size(), 3u * 12u + 3u);
  EXPECT_EQ(got[12], "/b2/hicolor/64x64/apps/app.png");
  // Only the exact name counts as hicolor.
  EXPECT_EQ(all_candidates("app", "HiColor", {"/b1"}).size(), 2u * 12u + 3u);
}

// The name goes into the path unchanged, so its slash becomes a folder level in the theme and
// pixmap paths alike.
TEST(IconCandidates, NameWithSlashReachesIntoSubfolders) {
  auto got = all_candidates("sub/app", "hicolor", {"/b"});
  EXPECT_EQ(got[0], "/b/hicolor/64x64/apps/sub/app.png");
  EXPECT_EQ(got.back(), "/usr/share/pixmaps/sub/app.xpm");
}

TEST(IconCandidates, StopsAtTheFirstAccepted) {
  int calls = 0;
  auto found = first_icon_candidate("app", "T", {"/b"}, [&](const std::string& p) {
    ++calls;
    return p == "/b/T/48x48/apps/app.png";
  });
  EXPECT_EQ(found, "/b/T/48x48/apps/app.png");
  // The two 64x64 layouts come first and the match is third; a fourth call would mean the search
  // went on after it.
  EXPECT_EQ(calls, 3);
}

// Gives find_icon two private bases: data is searched first, then .local/share under home. The
// system folders are still searched after them, hence the unusual icon name.
class FindIcon : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("HOME", home.str());
    env.set("XDG_DATA_HOME", data.str());
  }
  // A name no system folder holds.
  const std::string name = "quillon-unit-test-icon";
  TempDir home;
  TempDir data;
  ScopedEnv env;
};

// A scalable file loses to a PNG of a fixed size, even a small one, within the same theme.
TEST_F(FindIcon, SizeFoldersComeBeforeScalable) {
  write_file(data / ("icons/Mytheme/scalable/apps/" + name + ".svg"), "s");
  write_file(data / ("icons/Mytheme/48x48/apps/" + name + ".png"), "p");
  EXPECT_EQ(find_icon(name, "Mytheme"), data / ("icons/Mytheme/48x48/apps/" + name + ".png"));
}

// The 64x64 file uses the second layout and still wins, so size outranks layout.
TEST_F(FindIcon, SizeOrderPrefers64Over128) {
  write_file(data / ("icons/hicolor/128x128/apps/" + name + ".png"), "p");
  write_file(data / ("icons/hicolor/apps/64x64/" + name + ".png"), "p");
  EXPECT_EQ(find_icon(name, "hicolor"), data / ("icons/hicolor/apps/64x64/" + name + ".png"));
}

// The file in the user's home matches both the theme and the first size, yet loses, because the
// base is the outermost level of the search.
TEST_F(FindIcon, EarlierBaseHicolorBeatsLaterBaseTheme) {
  write_file(home / (".local/share/icons/Mytheme/64x64/apps/" + name + ".png"), "p");
  write_file(data / ("icons/hicolor/256x256/apps/" + name + ".png"), "p");
  EXPECT_EQ(find_icon(name, "Mytheme"), data / ("icons/hicolor/256x256/apps/" + name + ".png"));
}

// The dangling link stands at 64x64, ahead of the folder at 32x32. It would be returned if the
// check did not follow links.
TEST_F(FindIcon, FolderCountsAndDanglingLinkDoesNot) {
  std::filesystem::create_directories(data / ("icons/hicolor/32x32/apps/" + name + ".png"));
  std::filesystem::create_directories(data / "icons/hicolor/64x64/apps");
  ASSERT_EQ(symlink("/nonexistent", (data / ("icons/hicolor/64x64/apps/" + name + ".png")).c_str()), 0);
  EXPECT_EQ(find_icon(name, "hicolor"), data / ("icons/hicolor/32x32/apps/" + name + ".png"));
}

// Holds because the searched system folders have no icon of this name either.
TEST_F(FindIcon, MissingEverywhereGivesNothing) { EXPECT_EQ(find_icon(name, "Mytheme"), std::nullopt); }

// An empty data home gives the relative base "icons", which depends on the working folder, so the
// test moves into a temporary one for the search.
TEST_F(FindIcon, EmptyDataHomeSearchesRelativeIcons) {
  env.set("XDG_DATA_HOME", "");
  TempDir cwd;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(cwd.str().c_str()), 0);
  write_file(cwd / ("icons/hicolor/48x48/apps/" + name + ".png"), "p");
  auto found = find_icon(name, "hicolor");
  // The working folder belongs to the whole process, so it is put back before the result is
  // checked and before cwd is removed.
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(found, "icons/hicolor/48x48/apps/" + name + ".png");
}
