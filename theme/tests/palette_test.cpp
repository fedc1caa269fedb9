/*
 * Checks how a palette is found, read and turned into colours for display. Most loading tests
 * write a colour file into a temporary folder, point XDG_CACHE_HOME at it and compare the outcome
 * of load_palette() with default_palette(), changed only in the fields the file should set. Others
 * call read_wal_colors() directly, where the error text or the difference between null and missing
 * matters. The folder rules are tested through HOME and XDG_CACHE_HOME, with a forked child for a
 * user without a home folder. The last tests cover conversion to rgba(), luminance and the choice
 * of ink.
 */
#include "quillon/theme/palette.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>

#include "env_guard.hpp"
#include "quillon/theme/wal.hpp"

namespace quillon::theme {
namespace {

using testing::EnvGuard;
using testing::TempDir;

// A palette read through load_palette from a colour file with these bytes.
Palette palette_from(const std::string& json) {
  // Declared before the guard, so it is destroyed after it: the environment is restored first, and
  // only then does the folder it pointed to go away.
  TempDir dir;
  dir.write("wal/colors.json", json);
  EnvGuard env;
  env.set("XDG_CACHE_HOME", dir.path());
  return load_palette();
}

// Written out as literals because the other tests compare with default_palette() itself and would
// not notice a changed default.
TEST(DefaultPalette, HoldsTheTenDefaults) {
  Palette p = default_palette();
  EXPECT_EQ(p.background, "#1e1e2e");
  EXPECT_EQ(p.foreground, "#cdd6f4");
  EXPECT_EQ(p.color0, "#45475a");
  EXPECT_EQ(p.color1, "#f38ba8");
  EXPECT_EQ(p.color2, "#a6e3a1");
  EXPECT_EQ(p.color3, "#f9e2af");
  EXPECT_EQ(p.color4, "#89b4fa");
  EXPECT_EQ(p.color5, "#f5c2e7");
  EXPECT_EQ(p.color6, "#94e2d5");
  EXPECT_EQ(p.color7, "#bac2de");
}

// The cache root exists but is empty, so this is the case of a missing file, not of a missing
// folder.
TEST(LoadPalette, NoFileGivesDefaults) {
  TempDir dir;
  EnvGuard env;
  env.set("XDG_CACHE_HOME", dir.path());
  EXPECT_EQ(load_palette(), default_palette());
}

TEST(LoadPalette, UnreadableFilesGiveDefaults) {
  TempDir dir;
  EnvGuard env;
  env.set("XDG_CACHE_HOME", dir.path());
  // The path exists but cannot be read as a file, which must end in the defaults just as a missing
  // file does.
  std::filesystem::create_directories(dir.path() + "/wal/colors.json");  // a folder
  EXPECT_EQ(load_palette(), default_palette());
}

// Files that must be refused whole: every field keeps its default.
TEST(LoadPalette, InvalidFilesGiveTheWholeDefaultPalette) {
  // Several cases carry a valid colour next to the mistake, to show that nothing read before the
  // error leaks through. In the one ending in " x", color0 has already been stored as #000000 when
  // the extra text is met, yet the palette must still hold #45475a.
  const char* cases[] = {
      R"({"colors": {"color0": 5}})",                                // a colour that is a number
      R"({"colors": null, "special": {"background": "#000000"}})",   // colors null
      R"({"colors": [], "special": {"background": "#000000"}})",     // colors not an object
      R"({"special": {"background": 5}})",                           // background a number
      R"({"special": {"background": true}})",
      R"({"special": "#000000", "colors": {"color1": "#010101"}})",  // special a string
      R"({"special": null, "special": {"background": "#000000"}})",  // field repeated, first null
      R"({"colors": {}, "colors": {"color1": "#010101"}})",
      R"({"special": {"background": null, "background": "#000000"}})",
      R"({"special": {"foreground": "#000000", "foreground": "#111111"}})",
      R"([{"color0": "#000000"}])",                                  // array of one
      R"([{"color0": "#000000"}, null, null])",                      // array of three
      R"([])",
      R"({"special": [], "colors": {"color0": "#000000"}})",         // special array of none
      R"({"special": ["#000000"]})",
      R"({"special": ["#000000", null, null]})",
      R"({"colors": {"color0": "#000000"}} x)",                      // trailing text
      R"({"colors": {"color0": "#000000"}} {})",
      R"({"colors": {"color0": "#000000"})",                         // cut short
      R"("#000000")",
      R"(null)",
      R"(5)",
      "",
      "{\"colors\": {\"color0\": \"#00\xff\"}}",                     // not UTF-8
      "{\"colors\": {\"color0\": \"#000000\"}, \"x\": \"\xc3\"}",
  };
  for (const char* json : cases) {
    // Adds the JSON text to a failure report, since all cases share the same two checks.
    SCOPED_TRACE(json);
    EXPECT_EQ(palette_from(json), default_palette());
    // Asks the reader directly as well. Defaults alone would also come from a file that was never
    // found or that parsed but set nothing.
    EXPECT_FALSE(read_wal_colors(json).has_value());
  }
}

// Both fields may be absent. This file is accepted, unlike the empty text among the refused cases.
TEST(LoadPalette, EmptyObjectGivesDefaults) { EXPECT_EQ(palette_from("{}"), default_palette()); }

// Loading does not check that the text is a colour. A null special counts as a missing one, so
// background and foreground keep their defaults.
TEST(LoadPalette, TextIsTakenUncheckedAndMissingColoursDefault) {
  Palette p = palette_from(R"({"special": null, "colors": {"color3": "not a colour; at all"}})");
  Palette want = default_palette();
  want.color3 = "not a colour; at all";
  EXPECT_EQ(p, want);
}

// Empty text is a value and does not trigger the default; only the absent foreground falls back.
TEST(LoadPalette, EmptyTextStaysEmpty) {
  Palette p = palette_from(R"({"colors": {"color0": ""}, "special": {"background": ""}})");
  EXPECT_EQ(p.color0, "");
  EXPECT_EQ(p.background, "");
  EXPECT_EQ(p.foreground, "#cdd6f4");
}

TEST(LoadPalette, FullFile) {
  Palette p = palette_from(R"({
    "wallpaper": "/x.png", "alpha": 100,
    "special": {"background": "#101010", "foreground": "#E0E0E0", "cursor": "#ffffff"},
    "colors": {"color0": "#000000", "color1": "#111111", "color2": "#222222", "color3": "#333333",
               "color4": "#444444", "color5": "#555555", "color6": "#666666", "color7": "#777777",
               "color8": "#888888", "Color0": "#999999"}
  })");
  // The initialiser is positional: background, foreground, then color0 to color7. The capitals of
  // #E0E0E0 are kept, and neither color8 nor the differently spelled "Color0" changes a field.
  EXPECT_EQ(p, (Palette{"#101010", "#E0E0E0", "#000000", "#111111", "#222222", "#333333", "#444444", "#555555",
                        "#666666", "#777777"}));
}

// Colour names are map entries, where a repeat overwrites. This differs from colors, special,
// background and foreground, whose repeats refuse the file.
TEST(LoadPalette, RepeatedColourNameTakesTheLaterValue) {
  Palette p = palette_from(R"({"colors": {"color1": "#aaaaaa", "color1": "#bbbbbb"}})");
  EXPECT_EQ(p.color1, "#bbbbbb");
}

TEST(LoadPalette, ArrayForms) {
  // In the array form the position replaces the name: colors then special, and inside special
  // background then foreground. The null in second place leaves the foreground at its default.
  Palette p = palette_from(R"([{"color0": "#010101"}, ["#020202", null]])");
  Palette want = default_palette();
  want.color0 = "#010101";
  want.background = "#020202";
  EXPECT_EQ(p, want);

  // The form is chosen separately at each level, so an array may hold a special written as an
  // object, and the object further down holds one written as an array.
  p = palette_from(R"([{}, {"foreground": "#030303"}])");
  want = default_palette();
  want.foreground = "#030303";
  EXPECT_EQ(p, want);

  EXPECT_EQ(palette_from(R"({"colors": {}, "special": [null, "#040404"]})").foreground, "#040404");
  // A null special still counts as the second element, so the length of two is met; [{}] alone
  // would be refused.
  EXPECT_EQ(palette_from(R"([{}, null])"), default_palette());
}

// Skipping covers whole subtrees. The "colors" and "special" inside a and b would be type errors
// at the top level but are ignored there, and unknown names such as a and cursor may repeat. Blank
// space after the closing brace is accepted, unlike other trailing text.
TEST(LoadPalette, OtherMembersAreSkippedWhateverTheirValue) {
  Palette p = palette_from(R"({
    "a": null, "a": [1, {"colors": 5}, [true]], "b": {"special": 1, "x": [[]]}, "c": -1.5e3,
    "special": {"cursor": {"deep": [null]}, "cursor": false, "background": "#050505", "x": 1},
    "colors": {"color2": "#060606"}, "z": "text"
  } )"
                              "\t\r\n");
  EXPECT_EQ(p.background, "#050505");
  EXPECT_EQ(p.color2, "#060606");
  EXPECT_EQ(p.foreground, "#cdd6f4");
}

// Looks for the telling part of each message only, so the wording around it may change.
TEST(WalReader, ErrorsNameTheExpectedShape) {
  auto e = read_wal_colors("5");
  ASSERT_FALSE(e);
  EXPECT_NE(e.error().find("struct WalColors"), std::string::npos) << e.error();
  e = read_wal_colors(R"({"special": 5})");
  ASSERT_FALSE(e);
  EXPECT_NE(e.error().find("struct WalSpecial"), std::string::npos) << e.error();
  // The array closes after one element, so this message comes from the length check in
  // end_array().
  e = read_wal_colors("[{}]");
  ASSERT_FALSE(e);
  EXPECT_NE(e.error().find("struct WalColors with 2 elements"), std::string::npos) << e.error();
  // Here the third null is refused as it arrives, before the array closes, so the message comes
  // from too_many().
  e = read_wal_colors(R"({"special": [null, null, null]})");
  ASSERT_FALSE(e);
  EXPECT_NE(e.error().find("struct WalSpecial with 2 elements"), std::string::npos) << e.error();
  // The repeat is caught at the second key. That the first value was null, and so left nothing
  // behind in the result, makes no difference.
  e = read_wal_colors(R"({"special": null, "special": null})");
  ASSERT_FALSE(e);
  EXPECT_NE(e.error().find("duplicate field `special`"), std::string::npos) << e.error();
}

// A special whose members are null or missing is still present, with both optionals empty, while a
// null special is not present at all.
TEST(WalReader, MissingAndNullFields) {
  auto w = read_wal_colors(R"({"special": {"background": null}})");
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->colors.empty());
  ASSERT_TRUE(w->special.has_value());
  EXPECT_FALSE(w->special->background.has_value());
  EXPECT_FALSE(w->special->foreground.has_value());
  w = read_wal_colors(R"({"special": null})");
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->special.has_value());
}

TEST(PaletteColour, CopyOrDefault) {
  std::map<std::string, std::string> colors{{"color0", "#000000"}, {"color1", ""}};
  EXPECT_EQ(palette_colour(colors, "color0", "#ffffff"), "#000000");
  EXPECT_EQ(palette_colour(colors, "color1", "#ffffff"), "");
  // Key lookup respects case, so this is a missing key and gets the fallback.
  EXPECT_EQ(palette_colour(colors, "COLOR0", "#ffffff"), "#ffffff");
}

// An XDG_CACHE_HOME that is unset, empty or relative gives way to .cache below HOME. An absolute
// one is used byte for byte.
TEST(CacheRoot, Rules) {
  EnvGuard env;
  env.set("HOME", "/home/someone");
  env.unset("XDG_CACHE_HOME");
  EXPECT_EQ(user_cache_dir(), "/home/someone/.cache");
  env.set("XDG_CACHE_HOME", "");
  EXPECT_EQ(user_cache_dir(), "/home/someone/.cache");
  env.set("XDG_CACHE_HOME", "relative/cache");
  EXPECT_EQ(user_cache_dir(), "/home/someone/.cache");
  env.set("XDG_CACHE_HOME", "/var/cache/me/");  // kept unchanged, trailing "/" included
  EXPECT_EQ(user_cache_dir(), "/var/cache/me/");
  env.set("XDG_CACHE_HOME", "/x/\xff/");  // raw bytes
  EXPECT_EQ(user_cache_dir(), "/x/\xff/");
  env.unset("XDG_CACHE_HOME");
  env.set("HOME", "/home/slash/");
  // Joining adds no second slash when HOME already ends in one.
  EXPECT_EQ(user_cache_dir(), "/home/slash/.cache");
  env.set("HOME", "rel\xfe");  // a relative HOME stays relative, bytes unchecked
  EXPECT_EQ(user_cache_dir(), "rel\xfe/.cache");
}

TEST(CacheRoot, EmptyHomeFallsBackToTheUserDatabase) {
  EnvGuard env;
  env.unset("XDG_CACHE_HOME");
  env.set("HOME", "");
  struct passwd* pw = getpwuid(getuid());
  // The expected value comes from the same database as the fallback, so without an entry there is
  // nothing to compare with.
  if (!pw || !pw->pw_dir || !*pw->pw_dir) GTEST_SKIP() << "this user has no home folder in the user database";
  EXPECT_EQ(user_home_dir(), std::string(pw->pw_dir));
  std::string dir = pw->pw_dir;
  // Repeats the joining rule: "/root" gives "/root/.cache", while a home of "/" gives "/.cache".
  EXPECT_EQ(user_cache_dir(), dir + (dir.back() == '/' ? "" : "/") + ".cache");
  // An unset HOME must act like the empty one above.
  env.unset("HOME");
  EXPECT_EQ(user_home_dir(), std::string(pw->pw_dir));
}

TEST(LoadPalette, TrailingSlashOfTheCacheRootIsNotDoubled) {
  TempDir dir;
  dir.write("wal/colors.json", R"({"colors": {"color5": "#123456"}})");
  EnvGuard env;
  env.set("XDG_CACHE_HOME", dir.path() + "/");
  EXPECT_EQ(load_palette().color5, "#123456");
}

TEST(LoadPalette, HomeCacheFolderIsUsedWithoutXdgCacheHome) {
  TempDir dir;
  dir.write(".cache/wal/colors.json", R"({"colors": {"color6": "#654321"}})");
  EnvGuard env;
  env.set("XDG_CACHE_HOME", "not/absolute");
  env.set("HOME", dir.path());
  EXPECT_EQ(load_palette().color6, "#654321");
}

// Without any home folder the file is read below the relative folder
// "~/.cache". Needs a user id without a user-database entry: root only.
TEST(LoadPalette, NoHomeFolderReadsTheRelativeTildeFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to take a user id without a user-database entry";
  TempDir dir;
  // "~" is an ordinary folder name here and is not expanded. mkdtemp opens its folder to the owner
  // alone, so the mode is widened for the child, which reads it under another user id.
  dir.write("~/.cache/wal/colors.json", R"({"colors": {"color7": "#0a0b0c"}})");
  ::chmod(dir.path().c_str(), 0755);
  // The user id, the environment and the working folder change for a whole process. A child takes
  // these changes with it when it ends, and the test program stays as it was.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    uid_t nobody_uid = 2147480000;  // far from any allocated id
    // The group goes first, because after setuid() the process is no longer root and could not
    // change it. The exit codes name the step that failed: 3 the user switch, 4 a home or cache
    // folder found after all, 5 chdir, 6 the wrong colour. _exit runs no destructors, so the child
    // does not remove the parent's folder.
    if (getpwuid(nobody_uid) != nullptr || setgid(nobody_uid) != 0 || setuid(nobody_uid) != 0) _exit(3);
    ::setenv("HOME", "", 1);
    ::unsetenv("XDG_CACHE_HOME");
    if (user_home_dir().has_value() || user_cache_dir().has_value()) _exit(4);
    // A relative path is resolved from the working folder, so the child must stand in the folder
    // that holds "~".
    if (chdir(dir.path().c_str()) != 0) _exit(5);
    _exit(load_palette().color7 == "#0a0b0c" ? 0 : 6);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WEXITSTATUS means something only after a normal exit, so a child ended by a signal must be
  // ruled out first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(KeepIfAbsolute, Rules) {
  EXPECT_EQ(keep_if_absolute("/a"), "/a");
  EXPECT_EQ(keep_if_absolute("/"), "/");
  EXPECT_EQ(keep_if_absolute("a/b"), std::nullopt);
  EXPECT_EQ(keep_if_absolute(""), std::nullopt);
  // The tilde gets no special treatment; the path does not start with "/" and is dropped.
  EXPECT_EQ(keep_if_absolute("~/x"), std::nullopt);
}

// The rows show the reading rule: leading "#" signs are dropped, then three pairs of bytes are
// read as hex, and a pair that is short or unreadable counts as 0. "#fff" has one full pair, hence
// 255, 0, 0. In the row with é after the 1, the pairs break inside the character and the third is
// "e2", hence 226. A plus sign passes, so "+f" is 15. Alpha is written as a short decimal without
// an exponent and is not limited to 1.
TEST(HexToRgba, Table) {
  struct Case {
    const char* colour;
    float alpha;
    const char* want;
  } cases[] = {
      {"#1e1e2e", 0.6f, "rgba(30, 30, 46, 0.6)"},
      {"", 0.6f, "rgba(0, 0, 0, 0.6)"},
      {"#fff", 0.6f, "rgba(255, 0, 0, 0.6)"},
      {"+f+f+f", 0.6f, "rgba(15, 15, 15, 0.6)"},
      {"#-1ffff", 0.6f, "rgba(0, 255, 255, 0.6)"},
      {"#1\xc3\xa9" "2e2e", 0.6f, "rgba(0, 0, 226, 0.6)"},  // é splits the first two pairs
      {"##1e1e2e", 0.6f, "rgba(30, 30, 46, 0.6)"},
      {"1e1e2e", 0.6f, "rgba(30, 30, 46, 0.6)"},
      {"#1e1e2eff", 0.6f, "rgba(30, 30, 46, 0.6)"},
      {"#FFaA00", 0.6f, "rgba(255, 170, 0, 0.6)"},
      {"#1e1e2", 0.6f, "rgba(30, 30, 0, 0.6)"},
      {"#++0000", 0.6f, "rgba(0, 0, 0, 0.6)"},
      {"# 10000", 0.6f, "rgba(0, 0, 0, 0.6)"},
      {"#\xc3\xa9" "0000", 0.6f, "rgba(0, 0, 0, 0.6)"},  // one two-byte character fills the pair
      {"#0000\xc3\xa9", 0.6f, "rgba(0, 0, 0, 0.6)"},
      {"#1e1e2e", 1.0f, "rgba(30, 30, 46, 1)"},
      {"#1e1e2e", 0.0f, "rgba(30, 30, 46, 0)"},
      {"#1e1e2e", 0.85f, "rgba(30, 30, 46, 0.85)"},
      {"#1e1e2e", 0.1f, "rgba(30, 30, 46, 0.1)"},
      {"#1e1e2e", 0.333f, "rgba(30, 30, 46, 0.333)"},
      {"#1e1e2e", 1e-7f, "rgba(30, 30, 46, 0.0000001)"},
      {"#1e1e2e", 255.0f, "rgba(30, 30, 46, 255)"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex_to_rgba(c.colour, c.alpha), c.want) << c.colour << " " << c.alpha;
}

// The greys #757575 and #767676 are neighbours on either side of the change of ink, so the limit
// lies between 0.177888 and 0.181164. The table is rounded to six decimals, which the tolerance of
// 5e-7 allows for.
TEST(Luminance, Table) {
  struct Case {
    const char* colour;
    float luminance;
    const char* ink;
  } cases[] = {
      {"#1e1e2e", 0.014018f, "#f5f5f5"}, {"#45475a", 0.065099f, "#f5f5f5"}, {"#89b4fa", 0.448630f, "#11111b"},
      {"#757575", 0.177888f, "#f5f5f5"}, {"#767676", 0.181164f, "#11111b"}, {"#000000", 0.0f, "#f5f5f5"},
      {"#ffffff", 1.0f, "#11111b"},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(relative_luminance(c.colour), c.luminance, 5e-7) << c.colour;
    EXPECT_STREQ(ink_for(c.colour), c.ink) << c.colour;
  }
  // The two ends must be exact, with no rounding left over from the weighted sum.
  EXPECT_EQ(relative_luminance("#000000"), 0.0f);
  EXPECT_EQ(relative_luminance("#ffffff"), 1.0f);
  // Empty text gets the same ink as black.
  EXPECT_STREQ(ink_for(""), "#f5f5f5");
}

// Channel values up to 10 are on the linear part of the curve, 11 and above
// on the power part; both sides computed here step by step in single precision.
TEST(Luminance, BranchBoundaryInSinglePrecision) {
  for (unsigned v : {10u, 11u}) {
    // Room for "#", six digits and the closing zero: 10 gives "#0a0000".
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%02x0000", v);
    // volatile makes the quotient pass through a stored float, so no extra precision is carried
    // into the next step.
    volatile float c = static_cast<float>(v) / 255.0f;
    float lin = v <= 10 ? c / 12.92f : powf((c + 0.055f) / 1.055f, 2.4f);
    float want = (0.2126f * lin + 0.7152f * 0.0f) + 0.0722f * 0.0f;
    // Compared exactly, without a tolerance, so a calculation in double or in another order of
    // steps could fail here.
    EXPECT_EQ(relative_luminance(colour), want) << v;
  }
  // Confirms the split at 10 used above: 10/255 is about 0.0392 and 11/255 about 0.0431, on either
  // side of 0.04045.
  EXPECT_LE(10.0f / 255.0f, 0.04045f);
  EXPECT_GT(11.0f / 255.0f, 0.04045f);
}

TEST(Ink, DefaultPaletteInks) {
  Palette p = default_palette();
  // The names describe the ink, not the colours: light ink goes on the two dark colours, dark ink
  // on the other eight.
  const std::string light[] = {p.background, p.color0};
  const std::string dark[] = {p.foreground, p.color1, p.color2, p.color3, p.color4, p.color5, p.color6, p.color7};
  for (const auto& c : light) EXPECT_STREQ(ink_for(c), "#f5f5f5") << c;
  for (const auto& c : dark) EXPECT_STREQ(ink_for(c), "#11111b") << c;
}

}  // namespace
}  // namespace quillon::theme
