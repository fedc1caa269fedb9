/*
 * Runs resolve_icon against temporary folders to fix the order of its sources: an existing
 * absolute path, the theme, an earlier download, a new download and last the generic executable
 * icon. The fixture puts that fallback in place before each test, so a result equal to it means
 * the earlier steps found nothing. Tests that expect no result remove it first.
 */
#include "quillon/sync/icon_cache.hpp"

#include <gtest/gtest.h>

#include "quillon/sync/flathub.hpp"
#include "quillon/testing/support.hpp"

using namespace quillon::sync;
using quillon::testing::ScopedEnv;
using quillon::testing::TempDir;
using quillon::testing::write_file;

// Members are built in order of declaration: data must stand before fallback, whose initialiser
// joins a path to it.
class ResolveIcon : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("HOME", home.str());
    env.set("XDG_DATA_HOME", data.str());
    // Nothing listens there: a download attempt fails at once.
    env.set("QUILLON_FLATHUB_URL", "https://127.0.0.1:1");
    env.unset("CURL_CA_BUNDLE");
    write_file(fallback, "fallback");
  }
  std::string themed(const std::string& file) const { return data / ("icons/hicolor/48x48/apps/" + file); }
  // The default id has no dots and so does not look like an app id; tests that want to reach the
  // download pass a dotted one.
  std::optional<std::string> resolve(const std::string& icon, const std::string& id = "plain") {
    return resolve_icon(icon, id, "hicolor", icons.str(), agent);
  }

  const std::string name = "quillon-unit-test-icon";
  TempDir home;
  TempDir data;
  TempDir icons;
  ScopedEnv env;
  const std::string fallback = data / "icons/hicolor/48x48/apps/application-x-executable.png";
  HttpAgent agent{HTTP_TIMEOUT};
};

TEST_F(ResolveIcon, ExistingAbsolutePathIsTakenAsItIs) {
  write_file(data / "any/thing.xyz", "x");
  EXPECT_EQ(resolve(data / "any/thing.xyz"), data / "any/thing.xyz");
  EXPECT_EQ(resolve(data / "any"), data / "any");  // any kind of file
}

// Just the last extension goes: ".png" leaves the name that the theme holds, while ".tar.gz"
// leaves a name ending in ".tar", which it does not.
TEST_F(ResolveIcon, MissingAbsolutePathLooksUpItsStem) {
  write_file(themed(name + ".png"), "p");
  EXPECT_EQ(resolve("/nonexistent/dir/" + name + ".png"), themed(name + ".png"));
  EXPECT_EQ(resolve("/nonexistent/dir/" + name + ".tar.gz"), fallback);  // stem keeps ".tar"
}

// Both files exist so that the results differ: had ".PNG" been dropped too, the last check would
// return the plain ".png" file.
TEST_F(ResolveIcon, LowerCaseImageExtensionIsDropped) {
  write_file(themed(name + ".png"), "p");
  write_file(themed(name + ".PNG.png"), "p");
  EXPECT_EQ(resolve(name + ".png"), themed(name + ".png"));
  EXPECT_EQ(resolve(name + ".svg"), themed(name + ".png"));
  EXPECT_EQ(resolve(name + ".xpm"), themed(name + ".png"));
  EXPECT_EQ(resolve(name), themed(name + ".png"));
  EXPECT_EQ(resolve(name + ".PNG"), themed(name + ".PNG.png"));
}

// Dropping the extension leaves an empty name. The file ".png" in the icon folder is what an empty
// name would map to, so this shows that the earlier downloads are not searched for it.
TEST_F(ResolveIcon, OnlyAnExtensionGoesStraightToTheFallback) {
  write_file(icons / ".png", "earlier");
  EXPECT_EQ(resolve(".png", "org.test.App"), fallback);
  std::filesystem::remove(fallback);
  EXPECT_EQ(resolve(".svg", "org.test.App"), std::nullopt);
}

TEST_F(ResolveIcon, EarlierDownloadIsFoundByIconName) {
  write_file(icons / "org.test.Cached.png", "earlier");
  EXPECT_EQ(resolve("org.test.Cached", "org.test.Cached"), icons / "org.test.Cached.png");
  // The id has nothing to do with the file here, so the match comes from the icon name without its
  // extension.
  EXPECT_EQ(resolve("org.test.Cached.png", "something-else"), icons / "org.test.Cached.png");
}

TEST_F(ResolveIcon, ThemeBeatsEarlierDownload) {
  write_file(themed(name + ".png"), "p");
  write_file(icons / (name + ".png"), "earlier");
  EXPECT_EQ(resolve(name), themed(name + ".png"));
}

// The first id cannot lead to a download, the second has the right shape but meets the closed
// port; both end at the same fallback.
TEST_F(ResolveIcon, UnresolvedIconUsesTheFallback) {
  EXPECT_EQ(resolve(name, "not-an-id"), fallback);
  EXPECT_EQ(resolve(name + "-2", "org.test.Unreachable"), fallback);  // download failed
  std::filesystem::remove(fallback);
  EXPECT_EQ(resolve(name + "-3", "not-an-id"), std::nullopt);
}
