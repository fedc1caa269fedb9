/*
 * Checks the manifest writer in three steps: a single JSON string, the layout of the whole text
 * and the file on disk. Text is compared byte for byte, so a changed blank or line break fails
 * here. The file tests cover success and two failures, one at opening the temporary file and one
 * at the rename.
 */
#include "quillon/sync/manifest.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "quillon/testing/support.hpp"

using namespace quillon::sync;
using quillon::testing::read_file;
using quillon::testing::TempDir;

TEST(ManifestJson, StringEscapes) {
  struct Case {
    // A std::string and not a char pointer, so that the row starting with a zero byte keeps its
    // three bytes.
    std::string in;
    std::string want;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"\x0b", "\"\\u000b\""},  // lower-case hex
      {"\x7f", "\"\x7f\""},
      {"/usr/share/icons/a.png", "\"/usr/share/icons/a.png\""},  // solidus unescaped
      {"\u00e9\u65e5\U0001F600", "\"\u00e9\u65e5\U0001F600\""},    // non-ASCII unescaped
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json_string(c.in), c.want) << c.in;
}

TEST(ManifestJson, Layout) {
  EXPECT_EQ(manifest_text({}), "{}");
  EXPECT_EQ(manifest_text({{"firefox", "/i/firefox.png"}}), "{\n  \"firefox\": \"/i/firefox.png\"\n}");
  // The names are out of alphabetical order on purpose of the check: pairs must keep the order of
  // the list.
  EXPECT_EQ(manifest_text({{"b", "/2"}, {"a", "/1"}, {"q\"", "/3"}}),
            "{\n  \"b\": \"/2\",\n  \"a\": \"/1\",\n  \"q\\\"\": \"/3\"\n}");
}

TEST(ManifestFile, TemporaryPathSitsBeside) {
  EXPECT_EQ(temporary_manifest_path("/c/quillon/manifest.json"), "/c/quillon/manifest.tmp");
}

TEST(ManifestFile, WritesThroughTemporaryAndRenames) {
  TempDir dir;
  // Old content must be replaced, not appended to.
  quillon::testing::write_file(dir / "manifest.json", "old");
  auto done = write_manifest({{"a", "/x"}}, dir / "manifest.json");
  ASSERT_TRUE(done);
  EXPECT_EQ(read_file(dir / "manifest.json"), "{\n  \"a\": \"/x\"\n}");
  struct stat st;
  // stat has to fail: the rename moved the temporary file away.
  EXPECT_NE(stat((dir / "manifest.tmp").c_str(), &st), 0);
}

TEST(ManifestFile, RenameOntoFolderFailsAndLeavesTemporary) {
  TempDir dir;
  // A folder in the target's place lets the temporary file be written and makes just the rename
  // fail.
  ASSERT_EQ(mkdir((dir / "manifest.json").c_str(), 0777), 0);
  auto done = write_manifest({}, dir / "manifest.json");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "Is a directory (os error 21)");
  // The temporary file stays behind with the complete text.
  EXPECT_EQ(read_file(dir / "manifest.tmp"), "{}");
}

// write_manifest does not create folders, so it already fails when it opens the temporary file.
TEST(ManifestFile, MissingFolderFailsWithTheSystemMessage) {
  TempDir dir;
  auto done = write_manifest({}, dir / "nope/manifest.json");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "No such file or directory (os error 2)");
}
