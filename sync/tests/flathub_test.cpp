/*
 * Checks the rules around Flathub icons: which names count as app ids, where an icon is stored,
 * which URL it is fetched from and what makes a body a PNG. The cases are fixed strings and
 * environment values, and no HttpAgent is created.
 */
#include "quillon/sync/flathub.hpp"

#include <gtest/gtest.h>

#include "quillon/testing/support.hpp"

using namespace quillon::sync;
using quillon::testing::ScopedEnv;

TEST(LooksLikeAppId, Table) {
  struct Case {
    const char* id;
    bool want;
  } cases[] = {
      {"org.gnome.Calculator", true},
      {"com.valvesoftware.Steam", true},
      {"io.github.some_user.my-app2", true},
      {"org.t\u00e9st.\u00dcn\u00ef", true},       // letters outside ASCII
      {"jp.\u65e5\u672c.\u30a2\u30d7\u30ea", true},  // other scripts
      {"org.app.\u0661\u0662", true},                // Arabic-Indic digits (Nd)
      {"ab.c.d", true},
      {"org.gnome", false},  // two parts
      {"", false},
      {"org..app", false},
      {".org.app.x", false},
      {"org.app.x.", false},
      {"a.b.c", false},       // first part of one byte
      {"\u00e9.b.c", true},   // first part of one character but two bytes
      {"org.my app.x", false},
      {"org.app+.x", false},
      {"org.app.x~", false},
      {"org.app.x\xff", false},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_app_id(c.id), c.want) << c.id;
}

TEST(FlathubPaths, IconsDirIsInTheCacheFolder) {
  ScopedEnv env;
  env.set("HOME", "/home/u");
  env.unset("XDG_CACHE_HOME");
  EXPECT_EQ(icons_dir(), "/home/u/.cache/quillon/icons");
  env.set("XDG_CACHE_HOME", "/c/");
  EXPECT_EQ(icons_dir(), "/c/quillon/icons");
  // Set but empty is not the same as unset: the empty base is used and the path becomes relative.
  env.set("XDG_CACHE_HOME", "");
  EXPECT_EQ(icons_dir(), "quillon/icons");
}

// The suffix is appended, not swapped for the last part, so "org.app.X" keeps its ".X". An
// absolute name replaces the folder, as in push_path.
TEST(FlathubPaths, CachedIconPathJoinsNamePng) {
  EXPECT_EQ(cached_icon_path("/i", "org.app.X"), "/i/org.app.X.png");
  EXPECT_EQ(cached_icon_path("/i/", "org.app.X"), "/i/org.app.X.png");
  EXPECT_EQ(cached_icon_path("/i", "sub/x"), "/i/sub/x.png");
  EXPECT_EQ(cached_icon_path("/i", "/abs/x"), "/abs/x.png");
  EXPECT_EQ(cached_icon_path("", "x"), "x.png");
  EXPECT_EQ(cached_icon_path("/i", ""), "/i/.png");
}

TEST(FlathubUrl, PathAndPercentEncoding) {
  EXPECT_EQ(FLATHUB_URL, "https://dl.flathub.org");
  EXPECT_EQ(flathub_icon_url(FLATHUB_URL, "org.gnome.Calculator"),
            "https://dl.flathub.org/repo/appstream/x86_64/icons/128x128/org.gnome.Calculator.png");
  EXPECT_EQ(flathub_icon_url("https://127.0.0.1:4443", "org.t\u00e9st.\u00dcn\u00ef"),
            "https://127.0.0.1:4443/repo/appstream/x86_64/icons/128x128/org.t%C3%A9st.%C3%9Cn%C3%AF.png");
  EXPECT_EQ(flathub_icon_url("", "a_b-c.d"), "/repo/appstream/x86_64/icons/128x128/a_b-c.d.png");
}

TEST(FlathubLimits, Constants) {
  EXPECT_EQ(MAX_ICON_DOWNLOAD, 2u * 1024u * 1024u);
  EXPECT_EQ(HTTP_TIMEOUT, std::chrono::seconds(10));
  // rfind from position 0 can match just at the start, so this tests the prefix and leaves the
  // version open.
  EXPECT_EQ(std::string(user_agent()).rfind("quillon-sync/", 0), 0u);
}

TEST(FlathubBody, PngSignature) {
  const std::string sig("\x89PNG\r\n\x1a\n", 8);
  EXPECT_TRUE(has_png_signature(sig));
  EXPECT_TRUE(has_png_signature(sig + "rest"));
  // Seven of the eight signature bytes are not enough.
  EXPECT_FALSE(has_png_signature(sig.substr(0, 7)));
  EXPECT_FALSE(has_png_signature(""));
  EXPECT_FALSE(has_png_signature("<html>PNG</html>"));
  // Differs in the last byte alone, so a comparison that stops early would fail here.
  EXPECT_FALSE(has_png_signature(std::string("\x89PNG\r\n\x1a\r", 8)));
}
