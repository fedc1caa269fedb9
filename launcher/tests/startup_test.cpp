/*
 * Checks the data prepared at start-up: the icon manifest, the icon paths set on entries, and the
 * cells handed to activation. Manifest text becomes a map from icon name to file path, and
 * attach_cached_icons() looks up each entry's icon in it and sets the path if something exists
 * there. A manifest that cannot be read or is not fully valid counts as empty, and entries then
 * keep the paths they had.
 */
#include "quillon/launcher/startup.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "quillon/testing/support.hpp"

namespace quillon::launcher {
namespace {

using quillon::testing::ScopedEnv;
using quillon::testing::TempDir;
using quillon::testing::write_file;

TEST(ParseIconManifest, Table) {
  struct Case {
    const char* what;
    std::string text;
    IconManifest expected;
  };
  // The manifest is taken whole or not at all: one value that is not a string also drops the good
  // pairs beside it. A repeated key is no error; "a" is first "/1", then "/3", and ends as "/3".
  const std::vector<Case> cases = {
      {"pretty object", "{\n  \"firefox\": \"/c/icons/firefox.png\",\n  \"\": \"/c/empty.png\"\n}",
       {{"firefox", "/c/icons/firefox.png"}, {"", "/c/empty.png"}}},
      {"empty object", "{}", {}},
      {"later duplicate wins", R"({"a":"/1","b":"/2","a":"/3"})", {{"a", "/3"}, {"b", "/2"}}},
      {"escapes decoded", R"({"a\/b":"\u00e9\"x"})", {{"a/b", "\xC3\xA9\"x"}}},
      {"trailing white space", "{\"a\":\"/1\"} \t\r\n", {{"a", "/1"}}},
      {"one number discards all", R"({"a":"/1","b":2,"c":"/3"})", {}},
      {"null discards all", R"({"a":"/1","b":null})", {}},
      {"array value discards all", R"({"a":"/1","b":["/2"]})", {}},
      {"object value discards all", R"({"a":"/1","b":{"c":"/2"}})", {}},
      {"boolean discards all", R"({"a":true})", {}},
      {"top-level array", R"(["a","b"])", {}},
      {"top-level string", R"("a")", {}},
      {"text after the object", R"({"a":"/1"} {})", {}},
      {"truncated", R"({"a":"/1")", {}},
      {"empty text", "", {}},
      {"not UTF-8", "{\"a\":\"/\xFF\"}", {}},
      {"byte-order mark", "\xEF\xBB\xBF{\"a\":\"/1\"}", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_icon_manifest(c.text), c.expected) << c.what;
}

class ManifestFileTest : public ::testing::Test {
 protected:
  // load_icon_manifest() takes no path and finds the file through this variable, so manifest() has
  // to name the same place.
  void SetUp() override { env_.set("XDG_CACHE_HOME", dir_.str()); }
  std::string manifest() const { return dir_ / "quillon/manifest.json"; }
  TempDir dir_;
  ScopedEnv env_;
};

TEST_F(ManifestFileTest, MissingFileIsEmpty) { EXPECT_TRUE(load_icon_manifest().empty()); }

TEST_F(ManifestFileTest, ReadsTheCacheFoldersManifest) {
  write_file(manifest(), R"({"firefox":"/x/firefox.png"})");
  EXPECT_EQ(load_icon_manifest(), (IconManifest{{"firefox", "/x/firefox.png"}}));
}

TEST_F(ManifestFileTest, FolderInItsPlaceIsEmpty) {
  // On Linux a folder can be opened for reading and only the read fails, so a successful open does
  // not prove there is a file.
  std::filesystem::create_directories(manifest());
  EXPECT_TRUE(load_icon_manifest().empty());
}

DesktopEntry entry(std::string name, std::string icon, std::optional<std::string> icon_path = std::nullopt) {
  DesktopEntry e;
  e.name = std::move(name);
  e.icon = std::move(icon);
  e.icon_path = std::move(icon_path);
  return e;
}

TEST(AttachCachedIcons, SetsExistingPathsOnly) {
  TempDir dir;
  const std::string shared = dir / "shared.png";
  const std::string blank = dir / "blank.png";
  write_file(shared, "png");
  write_file(blank, "png");
  std::filesystem::create_directory(dir / "folder-icon");
  std::filesystem::create_symlink(shared, dir / "link.png");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling.png");

  // The empty icon name is a key like the others. The entries differ in what lies at the path: a
  // file, nothing, a folder, a link to a file and a link to nothing.
  const IconManifest manifest = {{"web", shared},
                                 {"", blank},
                                 {"gone", dir / "missing.png"},
                                 {"dir", dir / "folder-icon"},
                                 {"linked", dir / "link.png"},
                                 {"dangling", dir / "dangling.png"}};
  // Names are only labels here; the lookup uses the icon. E has a path that must survive because
  // its manifest file is missing, J has one that must be replaced, and K shows that case counts.
  std::vector<DesktopEntry> entries = {entry("A", "web"),      entry("B", "web"),           entry("C", ""),
                                       entry("D", "gone"),     entry("E", "gone", "/kept"), entry("F", "other"),
                                       entry("G", "dir"),      entry("H", "linked"),        entry("I", "dangling"),
                                       entry("J", "web", "/old"), entry("K", "WEB")};
  attach_cached_icons(entries, manifest);

  // In the order of the entries. The folder is accepted, so the check asks whether something
  // exists and not what it is; the link is kept as written and not resolved to shared.png.
  const std::vector<std::optional<std::string>> expected = {
      shared, shared, blank, std::nullopt, "/kept", std::nullopt, dir / "folder-icon",
      dir / "link.png", std::nullopt, shared, std::nullopt};
  // Stops the test on a mismatch, as the loop below would index past the end of the shorter list.
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].icon_path, expected[i]) << entries[i].name;
}

TEST(AttachCachedIcons, RelativePathIsTakenFromTheCurrentFolder) {
  TempDir dir;
  write_file(dir / "rel.png", "png");
  // The current folder belongs to the whole process. It is put back before the check and before
  // the temporary folder goes away, so later tests are not affected.
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.str());
  std::vector<DesktopEntry> entries = {entry("A", "a")};
  // Has to run while the folder is current, because that is when "rel.png" can be found. The
  // stored path stays relative.
  attach_cached_icons(entries, {{"a", "rel.png"}});
  std::filesystem::current_path(old);
  EXPECT_EQ(entries[0].icon_path, std::optional<std::string>("rel.png"));
}

TEST(AttachCachedIcons, EmptyManifestOrListChangesNothing) {
  std::vector<DesktopEntry> entries = {entry("A", "a", "/before")};
  attach_cached_icons(entries, {});
  EXPECT_EQ(entries[0].icon_path, std::optional<std::string>("/before"));
  std::vector<DesktopEntry> none;
  // "/" exists, so only the empty list keeps this from setting a path.
  attach_cached_icons(none, {{"a", "/"}});
  EXPECT_TRUE(none.empty());
}

TEST(ActivateData, CellsStartAsStartUpLeavesThem) {
  catalogue::History history;
  history.counts["Files"] = 3;
  auto history_cell = std::make_shared<HistoryCell>("history_cell", std::move(history));
  auto query_cell = std::make_shared<QueryCell>("query_cell");
  // The cells are shared pointers, so data refers to the same cells as the two locals and not to
  // copies of their contents.
  ActivateData data{{entry("Files", "")}, query_cell, history_cell};
  EXPECT_TRUE(data.query_cell->borrow()->empty());
  EXPECT_EQ(data.history_cell->borrow()->counts.at("Files"), 3u);
  EXPECT_EQ(std::string(APPLICATION_ID), "com.fennel.quillon");
}

}  // namespace
}  // namespace quillon::launcher
