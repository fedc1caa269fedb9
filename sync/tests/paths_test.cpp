/*
 * Checks the path helpers, mostly with tables of input and expected text. The rules of interest
 * are at the edges: absolute parts, repeated or trailing slashes, leading dots and dots in folder
 * names. The last test alone needs real files, because path_exists asks the file system.
 */
#include "quillon/sync/paths.hpp"

#include <gtest/gtest.h>

#include "quillon/testing/support.hpp"

using namespace quillon::sync;

// A slash is added just where the base is not empty and has none at its end, so "" and "b" stay
// the relative "b".
TEST(Paths, PushJoinsWithOneSeparator) {
  struct Case {
    const char* base;
    const char* part;
    const char* want;
  } cases[] = {
      {"/a", "b", "/a/b"},          {"/a/", "b", "/a/b"},   {"", "b", "b"},
      {"/a", "/abs", "/abs"},       {"/a", "b/c", "/a/b/c"}, {"rel", "x.png", "rel/x.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(push_path(c.base, c.part), c.want) << c.base << " + " << c.part;
}

// Empty pieces and "." are passed over, so "/usr/share/dir/." still gives "dir". A path ending in
// ".." has no name of its own and gives nothing.
TEST(Paths, FileNameIsTheLastComponent) {
  EXPECT_EQ(file_name("/usr/share/app.png"), "app.png");
  EXPECT_EQ(file_name("/usr/share/dir/"), "dir");
  EXPECT_EQ(file_name("/usr/share/dir/."), "dir");
  EXPECT_EQ(file_name("a//b"), "b");
  EXPECT_EQ(file_name("/"), std::nullopt);
  EXPECT_EQ(file_name("/a/.."), std::nullopt);
  EXPECT_EQ(file_name(""), std::nullopt);
}

// No extension and an empty one are different results: "plain" has none, "trail." has "". In
// "..desktop" the last dot is at index 1, so it does split the name and leaves "." as stem.
TEST(Paths, StemAndExtensionFollowTheLastDot) {
  struct Case {
    const char* name;
    const char* stem;
    std::optional<std::string> ext;
  } cases[] = {
      {"org.app.Name.desktop", "org.app.Name", "desktop"},
      {"app.png", "app", "png"},
      {".desktop", ".desktop", std::nullopt},  // a leading dot alone is no extension
      {"..desktop", ".", "desktop"},
      {"plain", "plain", std::nullopt},
      {"trail.", "trail", ""},
      {"x.DESKTOP", "x", "DESKTOP"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(name_stem(c.name), c.stem) << c.name;
    auto ext = name_extension(c.name);
    // Copied into an optional string so that both sides have the same type.
    EXPECT_EQ(ext ? std::optional<std::string>(std::string(*ext)) : std::nullopt, c.ext) << c.name;
  }
}

TEST(Paths, WithExtensionReplacesTheLastOne) {
  EXPECT_EQ(with_extension("/c/quillon/manifest.json", "tmp"), "/c/quillon/manifest.tmp");
  EXPECT_EQ(with_extension("quillon/manifest.json", "tmp"), "quillon/manifest.tmp");
  // The dot belongs to the folder, so nothing is replaced and the new extension is added.
  EXPECT_EQ(with_extension("/a.b/noext", "tmp"), "/a.b/noext.tmp");
}

TEST(Paths, ExistsFollowsLinksAndAcceptsFolders) {
  quillon::testing::TempDir dir;
  quillon::testing::write_file(dir / "file", "x");
  ASSERT_EQ(symlink((dir / "file").c_str(), (dir / "good").c_str()), 0);
  // symlink does not need its target to exist, which is how the dangling link is made.
  ASSERT_EQ(symlink((dir / "missing").c_str(), (dir / "dangling").c_str()), 0);
  EXPECT_TRUE(path_exists(dir / "file"));
  EXPECT_TRUE(path_exists(dir.str()));
  EXPECT_TRUE(path_exists(dir / "good"));
  EXPECT_FALSE(path_exists(dir / "dangling"));
  EXPECT_FALSE(path_exists(dir / "missing"));
}
