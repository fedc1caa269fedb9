/*
 * Checks how configuration text and files become contexts, and which errors they give. The text
 * tests feed strings to parse_config_text, the deserialize test starts from parsed TOML values,
 * and the choice test runs context_for over configs built by hand. The load tests call load_config
 * itself: ConfigFolder points XDG_CONFIG_HOME into a temp folder, and load_with_stderr captures
 * what is printed, since a failed load shows only as a message and an empty config. Environment,
 * working folder and stderr belong to the whole process, so these tests cannot share it with
 * others running at the same moment.
 */
#include "quillon/catalogue/config.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

#include "quillon/catalogue/files.hpp"
#include "quillon/testing/support.hpp"

using namespace quillon::catalogue;
using quillon::testing::ScopedEnv;
using quillon::testing::TempDir;
using quillon::testing::write_file;

namespace {

using Words = std::vector<std::string>;

Config config(std::vector<Context> contexts) { return Config{std::move(contexts)}; }

// Turns success into a marker text, so that a case which wrongly parses fails the comparison with
// a readable value instead of reading an absent error.
std::string error_of(std::string_view text) {
  auto r = parse_config_text(text);
  if (r) return "<no error>";
  return r.error().text;
}

}  // namespace

TEST(ConfigText, AcceptedForms) {
  struct Case {
    const char* what;
    std::string text;
    Config expected;
  };
  // A context may be a table or an array. In the array form the first element is the name, the
  // second the priority list, and later ones are ignored whatever their type, so ["c", [], 3, { q
  // = 1 }] is just "c". A missing priority gives an empty list. Names and words are kept byte for
  // byte, with blanks, empty words and repeats, and two contexts may share a name.
  const Case cases[] = {
      {"empty file", "", config({})},
      {"comments and other tables", "# hi\ntitle = 1\n[other]\ncontext = 3\n", config({})},
      {"empty context array", "context = []\n", config({})},
      {"array of tables",
       "[[context]]\nname = \"work\"\npriority = [\"Code\", \"term\"]\n[[context]]\nname = \"web\"\n",
       config({{"work", {"Code", "term"}}, {"web", {}}})},
      {"inline array of inline tables", "context = [{ name = \"a\", priority = [\"x\"] }, { name = \"\" }]",
       config({{"a", {"x"}}, {"", {}}})},
      {"array form", "context = [[\"a\"], [\"b\", [\"x\", \"y\"]], [\"c\", [], 3, { q = 1 }]]",
       config({{"a", {}}, {"b", {"x", "y"}}, {"c", {}}})},
      {"mixed forms", "context = [[\"a\"], { name = \"b\" }]", config({{"a", {}}, {"b", {}}})},
      {"extra keys ignored", "[[context]]\nName = 1\nname = \"a\"\nicon = { x = [1, 2] }\nz = 1979-05-27\n",
       config({{"a", {}}})},
      {"words kept as written", "[[context]]\nname = \" A \"\npriority = [\" x\", \"\", \"x\", \"x\", \"ÄÖ\"]\n",
       config({{" A ", {" x", "", "x", "x", "ÄÖ"}}})},
      {"same name twice", "context = [{ name = \"a\", priority = [\"1\"] }, { name = \"a\" }]",
       config({{"a", {"1"}}, {"a", {}}})},
      {"byte-order mark", "\xEF\xBB\xBF[[context]]\nname = \"a\"\n", config({{"a", {}}})},
      {"literal and multi-line strings", "context = [{ name = 'a\\b', priority = [\"\"\"x\ny\"\"\"] }]",
       config({{"a\\b", {"x\ny"}}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = parse_config_text(c.text);
    // The streamed part runs only when the assertion fails, so error() is not touched on a
    // successful result.
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(*r, c.expected);
  }
}

TEST(ConfigText, TypedErrorTexts) {
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"name as a number", "[[context]]\nname = 3\n",
       "invalid type: integer `3`, expected a string for key `context[0].name` at line 2, column 8"},
      {"missing name", "[[context]]\nname = \"a\"\n[[context]]\npriority = []\n",
       "missing field `name` for key `context[1]` at line 3, column 1"},
      {"empty array as a context", "context = [[]]\n",
       "invalid length 0, expected struct Context with 2 elements for key `context[0]` at line 1, column 12"},
      {"single table instead of array", "[context]\nname = \"a\"\n",
       "invalid type: map, expected a sequence for key `context` at line 1, column 1"},
      {"context as a number", "context = 5\n",
       "invalid type: integer `5`, expected a sequence for key `context` at line 1, column 11"},
      {"priority as one text", "[[context]]\nname = \"a\"\npriority = \"b\"\n",
       "invalid type: string \"b\", expected a sequence for key `context[0].priority` at line 3, column 12"},
      {"priority holding a number", "[[context]]\nname = \"a\"\npriority = [\"b\", 1]\n",
       "invalid type: integer `1`, expected a string for key `context[0].priority[1]` at line 3, column 18"},
      {"text as a context", "context = [\"x\"]\n",
       "invalid type: string \"x\", expected struct Context for key `context[0]` at line 1, column 12"},
      {"boolean as a context", "context = [true]\n",
       "invalid type: boolean `true`, expected struct Context for key `context[0]` at line 1, column 12"},
      {"float as a context", "context = [1.5]\n",
       "invalid type: floating point `1.5`, expected struct Context for key `context[0]` at line 1, column 12"},
      {"date as a context", "context = [1979-05-27]\n",
       "invalid type: datetime `1979-05-27`, expected struct Context for key `context[0]` at line 1, column 12"},
      {"array form, name not a text", "context = [[1]]\n",
       "invalid type: integer `1`, expected a string for key `context[0][0]` at line 1, column 13"},
      {"array form, priority not a list", "context = [[\"a\", 2.0]]\n",
       "invalid type: floating point `2.0`, expected a sequence for key `context[0][1]` at line 1, column 18"},
      {"keys read in document order", "context = [{ priority = 1, name = 2 }]\n",
       "invalid type: integer `1`, expected a sequence for key `context[0].priority` at line 1, column 25"},
      {"a bad element after good ones", "context = [[\"a\"], { name = \"b\", priority = [[]] }]\n",
       "invalid type: sequence, expected a string for key `context[1].priority[0]` at line 1, column 45"},
      {"repeated key", "[[context]]\nname = \"a\"\nname = \"b\"\n", "duplicate key `name` at line 3, column 8"},
      {"repeated top-level key", "context = []\ncontext = []\n", "duplicate key `context` at line 2, column 11"},
      {"table after array of tables", "[[context]]\nname = \"a\"\n[context]\n",
       "duplicate key `context` at line 3, column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_of(c.text), c.error);
  }
}

TEST(ConfigText, SyntaxErrorsNameThePosition) {
  // For broken syntax only the presence of a position is checked, not the wording of the message.
  for (const char* text : {"context = [\n", "[[context]\n", "name = \n", "x = \"unterminated\n"}) {
    SCOPED_TRACE(text);
    const std::string e = error_of(text);
    EXPECT_NE(e, "<no error>");
    EXPECT_NE(e.find(" at line "), std::string::npos) << e;
  }
}

TEST(ConfigText, ContextDeserializeAlone) {
  // The four values stand on lines of their own, each starting in column 5, which is where the
  // positions expected below come from.
  auto doc = toml::parse("a = { name = \"n\", priority = [\"p\"] }\nb = [\"m\"]\nc = 7\nd = { priority = [] }\n");
  auto a = context_deserialize(*doc.get("a"));
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, (Context{"n", {"p"}}));
  auto b = context_deserialize(*doc.get("b"));
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, (Context{"m", {}}));
  auto c = context_deserialize(*doc.get("c"));
  ASSERT_FALSE(c);
  // A value handed over alone has no path in a document, so the message lacks the "for key" part
  // that errors from parse_config_text carry.
  EXPECT_EQ(c.error().text, "invalid type: integer `7`, expected struct Context at line 3, column 5");
  auto d = context_deserialize(*doc.get("d"));
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().text, "missing field `name` at line 4, column 5");

  // This table has the keys a to d but no context, which gives an empty list and not an error.
  auto top = config_deserialize(*doc.as_table());
  ASSERT_TRUE(top);
  EXPECT_TRUE(top->context.empty());
}

TEST(ContextFor, Choice) {
  // The single words number the entries from 1 to 7, so the word that comes back tells which entry
  // was chosen. Looking up "other" matches no name and falls back to the first "default", word 2;
  // the second one, word 6, is never expected.
  const Config cfg = config({{"Work", {"1"}}, {"default", {"2"}}, {"work", {"3"}}, {"", {"4"}},
                             {"work", {"5"}}, {"default", {"6"}}, {"Default", {"7"}}});
  struct Case {
    std::string asked;
    std::optional<std::string> first_word;
  };
  const Case cases[] = {
      {"work", "3"},     // exact bytes, first of two equal names
      {"Work", "1"},     // letter case counts
      {"", "4"},         // the empty name is looked up like any other
      {"other", "2"},    // the first "default"
      {"work ", "2"},    // nothing trimmed
      {"Default", "7"},  // a name like any other
      {"default", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    const Context* got = context_for(cfg, c.asked);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->priority.front(), *c.first_word);
  }
  // A match wins over a "default" standing before it.
  const Config later = config({{"default", {}}, {"dev", {"x"}}});
  // Comparing addresses shows that the result points into the config passed in and is no copy, so
  // it must not be used after that config is gone.
  EXPECT_EQ(context_for(later, "dev"), &later.context[1]);
  // No match and no exact "default": none.
  const Config none = config({{"Default", {}}, {"dev", {}}});
  EXPECT_EQ(context_for(none, "web"), nullptr);
  EXPECT_EQ(context_for(Config{}, ""), nullptr);
  EXPECT_EQ(context_for(Config{}, "default"), nullptr);
}

namespace {

struct LoadResult {
  Config config;
  std::string stderr_text;
};

LoadResult load_with_stderr() {
  ::testing::internal::CaptureStderr();
  // Capturing has to start before the load and end straight after it, as GoogleTest allows one
  // stderr capture at a time.
  Config c = load_config();
  return {std::move(c), ::testing::internal::GetCapturedStderr()};
}

// The order of the members matters: folder is built from dir, and file from folder. The
// constructor only sets the variable and creates neither conf/quillon nor the file, so each test
// decides what stands at that path.
struct ConfigFolder {
  TempDir dir;
  ScopedEnv env;
  std::string folder = dir / "conf/quillon";
  std::string file = folder + "/config.toml";
  ConfigFolder() { env.set("XDG_CONFIG_HOME", dir / "conf"); }
};

}  // namespace

TEST(LoadConfig, MissingFileIsSilent) {
  ConfigFolder f;
  auto r = load_with_stderr();
  EXPECT_EQ(r.stderr_text, "");
  EXPECT_TRUE(r.config.context.empty());
  // A dangling link is the not-found kind too.
  std::filesystem::create_directories(f.folder);
  // The link itself exists but its target was never made, so opening it fails just as for a
  // missing file.
  ASSERT_EQ(::symlink((f.dir / "nowhere").c_str(), f.file.c_str()), 0);
  r = load_with_stderr();
  EXPECT_EQ(r.stderr_text, "");
}

TEST(LoadConfig, ReadsTheFile) {
  ConfigFolder f;
  // The mark before the first header must not keep the table from being recognised, on the file
  // path as well as for plain text.
  write_file(f.file, "\xEF\xBB\xBF[[context]]\nname = \"dev\"\npriority = [\"Code\"]\n");
  auto r = load_with_stderr();
  EXPECT_EQ(r.stderr_text, "");
  EXPECT_EQ(r.config, config({{"dev", {"Code"}}}));
}

TEST(LoadConfig, PathIsPrintedAsJoined) {
  TempDir dir;
  ScopedEnv env;
  ASSERT_EQ(::chdir(dir.str().c_str()), 0);
  // An empty variable gives the relative path quillon/config.toml, with no leading slash or dot.
  // It resolves against the working folder, hence the change of folder first.
  env.set("XDG_CONFIG_HOME", "");
  write_file(dir / "quillon/config.toml", "context = 1\n");
  auto r = load_with_stderr();
  // Go back before the checks, so that the process does not stay in the temp folder for the tests
  // that follow.
  ASSERT_EQ(::chdir("/"), 0);
  EXPECT_EQ(r.stderr_text,
            "quillon: parse error in quillon/config.toml: invalid type: integer `1`, expected a sequence for key "
            "`context` at line 1, column 11\n");
}

TEST(LoadConfig, Messages) {
  struct Case {
    const char* what;
    // Returns void because the ASSERT macros need that. One that fails leaves only the setup
    // function, and the loop goes on with the same case.
    std::function<void(const ConfigFolder&)> setup;
    // A function and not a string, because the message holds the path of a temp folder that exists
    // only once the case runs.
    std::function<std::string(const ConfigFolder&)> expected;
  };
  const Case cases[] = {
      {"not UTF-8", [](auto& f) { write_file(f.file, "context = [\"\xff\"]\n"); },
       [](auto& f) { return "quillon: could not read " + f.file + ": stream did not contain valid UTF-8\n"; }},
      {"a folder", [](auto& f) { std::filesystem::create_directories(f.file); },
       [](auto& f) { return "quillon: could not read " + f.file + ": " + os_error_text(EISDIR) + "\n"; }},
      {"folder path is a file", [](auto& f) { write_file(f.folder, "x"); },
       [](auto& f) { return "quillon: could not read " + f.file + ": " + os_error_text(ENOTDIR) + "\n"; }},
      {"a FIFO",
       [](auto& f) {
         std::filesystem::create_directories(f.folder);
         // Opening a FIFO for reading normally blocks until a writer appears, so a load that did
         // not guard against this would hang here.
         ASSERT_EQ(::mkfifo(f.file.c_str(), 0666), 0);
       },
       [](auto& f) { return "quillon: could not read " + f.file + ": not a regular file\n"; }},
      {"a device",
       [](auto& f) {
         std::filesystem::create_directories(f.folder);
         // The link is followed to a device that never reports an end, so reading it to the end
         // would not finish.
         ASSERT_EQ(::symlink("/dev/zero", f.file.c_str()), 0);
       },
       [](auto& f) { return "quillon: could not read " + f.file + ": not a regular file\n"; }},
      {"bad context",
       [](auto& f) { write_file(f.file, "[[context]]\nname = \"ok\"\n[[context]]\nname = 3\n"); },
       [](auto& f) {
         return "quillon: parse error in " + f.file +
                ": invalid type: integer `3`, expected a string for key `context[1].name` at line 4, column 8\n";
       }},
      {"syntax error", [](auto& f) { write_file(f.file, "[[context]]\nname = \"a\"\nname = \"b\"\n"); },
       [](auto& f) { return "quillon: parse error in " + f.file + ": duplicate key `name` at line 3, column 8\n"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case: the same path is in turn a file, a folder, a FIFO and a link,
    // and these could not replace one another.
    ConfigFolder f;
    c.setup(f);
    auto r = load_with_stderr();
    EXPECT_EQ(r.stderr_text, c.expected(f));
    // One bad context empties the whole result: in the "bad context" case the valid "ok" before it
    // is dropped too.
    EXPECT_TRUE(r.config.context.empty());
  }
}

TEST(LoadConfig, UnreadableFile) {
  ConfigFolder f;
  // The text is valid and has no contexts, so the child's exit code would be 0 even if the file
  // were read. It is the match on stderr that proves the refusal.
  write_file(f.file, "context = []\n");
  // The folders stay open to other users, so that the child without root rights gets as far as the
  // file and fails on the file's own mode. A closed folder would give the same error for another
  // reason.
  for (const std::string& p : {f.dir.str(), f.dir / "conf", f.folder}) ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(f.file.c_str(), 0), 0);
  // The exact message, as a regular expression.
  std::string expected = "^";
  for (const char c : "quillon: could not read " + f.file + ": " + os_error_text(EACCES) + "\n") {
    // Escaping makes each character stand for itself: config.toml becomes config\.toml, or the dot
    // would match any character. With ^ and $ around it, extra output fails the match as well.
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) expected += '\\';
    expected += c;
  }
  expected += '$';
  // In a child process, which drops root's right to read anything.
  EXPECT_EXIT(
      {
        quillon::testing::drop_root();
        const Config c = load_config();
        _exit(c.context.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), expected);
}
