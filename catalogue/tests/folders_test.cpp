/*
 * Pins down how folder paths are built from HOME and the XDG variables, and the two path helpers,
 * join_path and same_path, whose rules show in the results. The environment is shared by the whole
 * process, so the folder tests clear the variables first and then set what the case needs. A value
 * that is not UTF-8 counts as unset, while an empty one counts as set and gives relative paths.
 * The tables run from single folders up to the ordered list of application folders.
 */
#include "quillon/catalogue/folders.hpp"

#include <gtest/gtest.h>

#include "quillon/testing/support.hpp"

using namespace quillon::catalogue;
using quillon::testing::ScopedEnv;

namespace {

// A folder variable absent from this list would keep the value of the machine running the tests
// and could change the expected paths.
const char* const kAllVars[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_DIRS", "XDG_DATA_HOME"};

// Starts every case from an environment with none of the folder variables.
void clear_all(ScopedEnv& env) {
  for (const char* v : kAllVars) env.unset(v);
}

using Dirs = std::vector<std::string>;

}  // namespace

TEST(Folders, OrdinaryEnvironment) {
  ScopedEnv env;
  clear_all(env);
  env.set("HOME", "/home/u");
  EXPECT_EQ(home_dir(), "/home/u");
  EXPECT_EQ(config_dir(), "/home/u/.config/quillon");
  EXPECT_EQ(cache_dir(), "/home/u/.cache/quillon");
  EXPECT_EQ(manifest_path(), "/home/u/.cache/quillon/manifest.json");
  EXPECT_EQ(application_dirs(),
            (Dirs{"/usr/share/applications", "/usr/local/share/applications", "/home/u/.local/share/applications"}));
}

TEST(Folders, HomeUnsetOrNotUtf8FallsBackToTmp) {
  for (const bool set_invalid : {false, true}) {
    SCOPED_TRACE(set_invalid ? "HOME not UTF-8" : "HOME unset");
    ScopedEnv env;
    clear_all(env);
    // The byte 0xff cannot occur in UTF-8, so the whole value is dropped, not just its bad end,
    // and /tmp takes its place.
    if (set_invalid) env.set("HOME", "/home/\xff\xfe");
    EXPECT_EQ(home_dir(), "/tmp");
    EXPECT_EQ(config_dir(), "/tmp/.config/quillon");
    EXPECT_EQ(cache_dir(), "/tmp/.cache/quillon");
    EXPECT_EQ(application_dirs().back(), "/tmp/.local/share/applications");
  }
}

TEST(Folders, EnvironmentValuesAreUsedUnchanged) {
  struct Case {
    const char* var;
    const char* value;
    // All the functions under test take no arguments and return a string, so one table can name
    // the function along with the variable it reads.
    std::string (*fn)();
    const char* expected;
  };
  const Case cases[] = {
      {"HOME", "/home/u/", config_dir, "/home/u/.config/quillon"},  // no second "/"
      {"HOME", "", config_dir, ".config/quillon"},                  // empty counts as set
      {"HOME", "", cache_dir, ".cache/quillon"},
      {"HOME", "~", home_dir, "~"},                                  // no expansion
      {"HOME", " /h ", home_dir, " /h "},                            // no trimming
      {"XDG_CONFIG_HOME", "conf", config_dir, "conf/quillon"},
      {"XDG_CONFIG_HOME", "", config_dir, "quillon"},
      {"XDG_CONFIG_HOME", "/c/", config_dir, "/c/quillon"},
      {"XDG_CONFIG_HOME", "$HOME/c", config_dir, "$HOME/c/quillon"},
      {"XDG_CONFIG_HOME", "\xc3\x28", config_dir, "/h/.config/quillon"},  // invalid: unset
      {"XDG_CACHE_HOME", "", cache_dir, "quillon"},
      {"XDG_CACHE_HOME", "", manifest_path, "quillon/manifest.json"},
      {"XDG_CACHE_HOME", "/c", manifest_path, "/c/quillon/manifest.json"},
      {"XDG_CACHE_HOME", "\xff", cache_dir, "/h/.cache/quillon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.var) + "=" + c.value);
    ScopedEnv env;
    clear_all(env);
    // HOME gets a known value before the case's own variable. A row for HOME then overwrites it,
    // and a row with an invalid XDG value shows the fallback, as in "/h/.config/quillon".
    env.set("HOME", "/h");
    env.set(c.var, c.value);
    EXPECT_EQ(c.fn(), c.expected);
  }
}

TEST(Folders, ApplicationDirsTable) {
  struct Case {
    // nullopt leaves the variable unset, which differs from an empty string: unset XDG_DATA_DIRS
    // brings in /usr/local/share, while an empty one gives the relative folder "applications".
    std::optional<std::string> data_dirs;
    std::optional<std::string> data_home;
    Dirs expected;
  };
  const std::string sys = "/usr/share/applications";
  const std::string user = "/home/u/.local/share/applications";
  // The system folder comes first and the user's folder last, with the pieces of XDG_DATA_DIRS
  // between them in their order. For example "/opt/a:/opt/a:" splits into "/opt/a", "/opt/a" and
  // an empty piece, which give "/opt/a/applications" twice and then "applications". Repeats stay;
  // only pieces that match the system folder are left out.
  const Case cases[] = {
      {std::nullopt, std::nullopt, {sys, "/usr/local/share/applications", user}},
      {"/usr/share", std::nullopt, {sys, user}},
      {"/opt/a:/opt/a:", std::nullopt, {sys, "/opt/a/applications", "/opt/a/applications", "applications", user}},
      {"", std::nullopt, {sys, "applications", user}},
      {":/x", std::nullopt, {sys, "applications", "/x/applications", user}},
      {"/opt/a::/opt/b", std::nullopt, {sys, "/opt/a/applications", "applications", "/opt/b/applications", user}},
      // Spellings of the system folder are dropped by component comparison.
      {"/usr/share/", std::nullopt, {sys, user}},
      {"/usr//share", std::nullopt, {sys, user}},
      {"/usr/share/.", std::nullopt, {sys, user}},
      {"/usr/./share", std::nullopt, {sys, user}},
      {"/usr/../usr/share", std::nullopt, {sys, "/usr/../usr/share/applications", user}},
      {"usr/share", std::nullopt, {sys, "usr/share/applications", user}},
      // A later piece has higher precedence and keeps its place.
      {"/b:/a", std::nullopt, {sys, "/b/applications", "/a/applications", user}},
      // The user's data folder in the list stands there and again at the end.
      {"/home/u/.local/share", std::nullopt, {sys, user, user}},
      {"\xff", std::nullopt, {sys, "/usr/local/share/applications", user}},
      {std::nullopt, "/d", {sys, "/usr/local/share/applications", "/d/applications"}},
      {std::nullopt, "", {sys, "/usr/local/share/applications", "applications"}},
      {std::nullopt, "/d/", {sys, "/usr/local/share/applications", "/d/applications"}},
      {std::nullopt, "\xfe", {sys, "/usr/local/share/applications", user}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("XDG_DATA_DIRS=" + c.data_dirs.value_or("<unset>") + " XDG_DATA_HOME=" +
                 c.data_home.value_or("<unset>"));
    ScopedEnv env;
    clear_all(env);
    env.set("HOME", "/home/u");
    if (c.data_dirs) env.set("XDG_DATA_DIRS", *c.data_dirs);
    if (c.data_home) env.set("XDG_DATA_HOME", *c.data_home);
    EXPECT_EQ(application_dirs(), c.expected);
  }
}

TEST(Folders, EachCallReadsTheEnvironmentAnew) {
  ScopedEnv env;
  clear_all(env);
  env.set("XDG_CONFIG_HOME", "/one");
  EXPECT_EQ(config_dir(), "/one/quillon");
  env.set("XDG_CONFIG_HOME", "/two");
  EXPECT_EQ(config_dir(), "/two/quillon");
  // XDG_CONFIG_HOME wins over HOME while it is set, so it has to go before the change of HOME can
  // show.
  env.unset("XDG_CONFIG_HOME");
  env.set("HOME", "/three");
  EXPECT_EQ(config_dir(), "/three/.config/quillon");
}

TEST(Folders, JoinPath) {
  EXPECT_EQ(join_path("/a", "b"), "/a/b");
  EXPECT_EQ(join_path("/a/", "b"), "/a/b");
  // An empty left side adds no slash, since "/b" would turn a relative path into an absolute one.
  // This is why an empty XDG_CONFIG_HOME gives "quillon".
  EXPECT_EQ(join_path("", "b"), "b");
  EXPECT_EQ(join_path("/", "b"), "/b");
  // Only the need for a separator is decided here; slashes already present are not collapsed.
  EXPECT_EQ(join_path("a//", "b"), "a//b");
}

TEST(Folders, SamePathByComponents) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // Doubled and trailing slashes and an inner "." vanish when a path is split into components.
  // ".." stays a component of its own, so "/usr/../usr/share" differs from "/usr/share". An empty
  // path has no components while "." has one, so these two differ as well.
  const Case cases[] = {
      {"/usr/share", "/usr/share/", true},   {"/usr/share", "/usr//share", true},
      {"/usr/share", "/usr/./share", true},  {"/usr/share", "/usr/share/.", true},
      {"/usr/share", "/usr/../usr/share", false}, {"/usr/share", "usr/share", false},
      {"a/b", "./a/b", false},  // "." at the start of a relative path counts
      {"./a", ".//a", true},    {"a/./b", "a/b", true},
      {"/", "//", true},        {"", ".", false},
      {"/A", "/a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(same_path(c.a, c.b), c.same);
  }
}

TEST(Folders, EnvUtf8) {
  ScopedEnv env;
  // Set but empty must come back as an empty string, not as nullopt, because the folder functions
  // treat the two differently.
  env.set("QUILLON_TEST_VAR", "");
  EXPECT_EQ(env_utf8("QUILLON_TEST_VAR"), std::optional<std::string>(""));
  env.set("QUILLON_TEST_VAR", "ä");
  EXPECT_EQ(env_utf8("QUILLON_TEST_VAR"), std::optional<std::string>("ä"));
  // These bytes would decode to U+D800, which UTF-8 does not allow, although they have the shape
  // of a three-byte sequence.
  env.set("QUILLON_TEST_VAR", "\xed\xa0\x80");  // a surrogate
  EXPECT_EQ(env_utf8("QUILLON_TEST_VAR"), std::nullopt);
  env.unset("QUILLON_TEST_VAR");
  EXPECT_EQ(env_utf8("QUILLON_TEST_VAR"), std::nullopt);
}
