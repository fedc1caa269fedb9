/*
 * Tests the launch counts from their JSON text up to the file in the cache folder. The parser and
 * writer are checked alone first, then counting in memory, then load_history and save_history on
 * real files. The usual path is load, record_launch, save: loading also sets the path that belongs
 * to the history, even when no file could be read. Reading is all or nothing, so one bad member
 * gives empty counts, and a save that fails leaves the counts in memory and the existing files as
 * they were.
 */
#include "quillon/catalogue/history.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <gtest/gtest.h>

#include "quillon/testing/support.hpp"

using namespace quillon::catalogue;
using quillon::testing::read_file;
using quillon::testing::ScopedEnv;
using quillon::testing::TempDir;
using quillon::testing::write_file;

namespace {

// The largest uint32_t. The parser accepts this value and refuses 4294967296, and counting stops
// here.
constexpr uint32_t kMax = 4294967295u;

// Sets the file-creation mask for one scope.
class ScopedUmask {
 public:
  // umask returns the mask it replaces, so one call both sets the new one and saves the old. The
  // mask belongs to the whole process; restoring it in the destructor also covers a test that a
  // failed ASSERT leaves early.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

// The mask 07777 drops the file type bits and keeps the permissions. A path that cannot be
// examined gives 0, which matches none of the modes expected below.
mode_t mode_of(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Sorted because directory_iterator promises no order. Comparing the full list also reveals
// temporary files left behind by a save.
std::vector<std::string> folder_names(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(HistoryJson, AcceptedTexts) {
  struct Case {
    std::string text;
    Counts expected;
  };
  // In the escape case, d83d and de00 are a surrogate pair that must join into one character: 0x3d
  // * 0x400 + 0x200 + 0x10000 = 0x1F600.
  const Case cases[] = {
      {"{}", {}},
      {" \t\r\n{ }\n\n", {}},
      {"\n{\"Firefox\":3}\n", {{"Firefox", 3}}},
      {"{ \"a\" : 0 , \"b\" :\t4294967295 }", {{"a", 0}, {"b", kMax}}},
      {"{\"a\":1,\"a\":7}", {{"a", 7}}},  // the later member wins
      {"{\"a\":1,\"A\":2}", {{"a", 1}, {"A", 2}}},
      {"{\"q\\\"b\\\\\":1}", {{"q\"b\\", 1}}},
      {"{\"\\u00e9\\ud83d\\ude00\\n\":2}", {{"é😀\n", 2}}},
      {"{\"Äpfel\":5}", {{"Äpfel", 5}}},
      {"{\"\":1}", {{"", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_history_json(c.text);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.expected);
  }
}

TEST(HistoryJson, RejectedTexts) {
  // One fault refuses the whole text, so the "good" member beside "bad" is lost too. Counts must
  // be written as plain digits: 2.0, 1e2 and -0 are refused although their values are whole
  // numbers. JSON white space is space, tab, line feed and carriage return, which rules out form
  // feed and vertical tab around the object.
  const std::string cases[] = {
      "",
      "   ",
      "[]",
      "3",
      "\"a\"",
      "null",
      "{\"a\":4294967296}",
      "{\"a\":18446744073709551616}",
      "{\"a\":-1}",
      "{\"a\":-0}",
      "{\"a\":2.0}",
      "{\"a\":1e2}",
      "{\"a\":1E0}",
      "{\"a\":01}",
      "{\"a\":+1}",
      "{\"a\":\"1\"}",
      "{\"a\":true}",
      "{\"a\":null}",
      "{\"a\":[1]}",
      "{\"a\":{\"b\":1}}",
      "{\"good\":1,\"bad\":-1}",
      "{\"a\":1,}",
      "{\"a\":1",
      "{a:1}",
      "{'a':1}",
      "{\"a\":1}x",
      "{\"a\":1}{}",
      "{\"a\":1} // c",
      "/* c */{\"a\":1}",
      "\xEF\xBB\xBF{\"a\":1}",
      "{\"a\":1}\f",
      "\v{}",
      "{\"a\x01\":1}",  // raw control character in a string
      "{\"\\ud800\":1}",
      "{\"\\x41\":1}",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_history_json(text), std::nullopt);
  }
}

TEST(HistoryJson, WrittenForm) {
  struct Case {
    std::string name;
    std::string json;
  };
  // The string that starts with a NUL needs its explicit length of 4, or it would end up empty.
  const Case cases[] = {
      {"Firefox", "{\"Firefox\":1}"},
      {"a\"b\\c", "{\"a\\\"b\\\\c\":1}"},
      {"\b\t\n\f\r", "{\"\\b\\t\\n\\f\\r\":1}"},
      {std::string("\x00\x01\x1f\x0b", 4), "{\"\\u0000\\u0001\\u001f\\u000b\":1}"},
      {"\x7f/é😀", "{\"\x7f/é😀\":1}"},  // DEL, solidus and non-ASCII raw
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(history_json(Counts{{c.name, 1}}), c.json);
    auto back = parse_history_json(c.json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (Counts{{c.name, 1}}));
  }
  EXPECT_EQ(history_json({}), "{}");
  EXPECT_EQ(history_json({{"x", 0}}), "{\"x\":0}");
  EXPECT_EQ(history_json({{"x", kMax}}), "{\"x\":4294967295}");
  const Counts many{{"a", 1}, {"b b", 20}, {"c", 300}};
  const std::string text = history_json(many);
  // The first blank must be the one inside "b b", at index 9. This says nothing about the text
  // after it, so the length check below covers the rest.
  EXPECT_EQ(text.find_first_of(" \n"), text.find("b b") + 1);  // no blank outside names
  EXPECT_EQ(text.size(), std::string("{\"a\":1,\"b b\":20,\"c\":300}").size());
  EXPECT_EQ(parse_history_json(text), many);
}

TEST(History, CountsAndLaunches) {
  History h;
  EXPECT_EQ(launch_count(h, "a"), 0u);
  record_launch(h, "a");
  record_launch(h, "a");
  record_launch(h, "A");
  EXPECT_EQ(launch_count(h, "a"), 2u);
  EXPECT_EQ(launch_count(h, "A"), 1u);
  EXPECT_EQ(launch_count(h, "b"), 0u);
  EXPECT_EQ(h.counts.size(), 2u);  // looking up inserts nothing
}

TEST(History, RecordLaunchSaturates) {
  History h;
  // Starting one below the limit, the first launch reaches it and the second must stay there
  // instead of wrapping to 0.
  h.counts["top"] = kMax - 1;
  record_launch(h, "top");
  EXPECT_EQ(launch_count(h, "top"), kMax);
  record_launch(h, "top");
  EXPECT_EQ(launch_count(h, "top"), kMax);
}

namespace {

// Points XDG_CACHE_HOME into a temporary folder, so that loading and saving work there. Members
// are initialised in the order of their declaration: folder needs dir, and file needs folder, so
// keep that order. Only the names are prepared; cache/quillon and history.json are not created
// here.
struct CacheFolder {
  TempDir dir;
  ScopedEnv env;
  std::string folder = dir / "cache/quillon";
  std::string file = folder + "/history.json";
  CacheFolder() { env.set("XDG_CACHE_HOME", dir / "cache"); }
};

}  // namespace

TEST(LoadHistory, PathAndContents) {
  struct Case {
    const char* what;
    // nullopt means that no file is written at all, while an empty string makes a file of zero
    // bytes.
    std::optional<std::string> bytes;
    Counts expected;
  };
  const Case cases[] = {
      {"missing", std::nullopt, {}},
      {"valid", std::string("\n{\"a\":2,\"b\":3}\n"), {{"a", 2}, {"b", 3}}},
      {"one bad member", std::string("{\"a\":2,\"b\":2.0}"), {}},
      {"not UTF-8", std::string("{\"a\xff\":2}"), {}},
      {"empty", std::string(""), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CacheFolder f;
    if (c.bytes) write_file(f.file, *c.bytes);
    History h = load_history();
    // The path is expected in the failing cases too, since a later save needs to know where to
    // write.
    EXPECT_EQ(h.path, f.file);
    EXPECT_EQ(h.counts, c.expected);
  }
}

TEST(LoadHistory, RelativeCacheFolderGivesRelativePath) {
  ScopedEnv env;
  env.set("XDG_CACHE_HOME", "");
  EXPECT_EQ(load_history().path, "quillon/history.json");
}

TEST(LoadHistory, NotARegularFileReadsEmpty) {
  CacheFolder f;
  std::filesystem::create_directories(f.folder);
  ASSERT_EQ(::mkfifo(f.file.c_str(), 0666), 0);
  EXPECT_TRUE(load_history().counts.empty());  // and does not block
  // The FIFO has to go before a folder can take its name.
  std::filesystem::remove(f.file);
  std::filesystem::create_directories(f.file);
  EXPECT_TRUE(load_history().counts.empty());
}

TEST(LoadHistory, UnreadableFileReadsEmpty) {
  CacheFolder f;
  write_file(f.file, "{\"a\":1}");
  // After the drop of root's rights each folder on the way must still be passable. Otherwise the
  // empty result would come from a closed folder and not from the file's mode.
  for (const std::string& p : {f.dir.str(), f.dir / "cache", f.folder}) ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(f.file.c_str(), 0), 0);
  // In a child process, which drops root's right to read anything.
  EXPECT_EXIT(
      {
        quillon::testing::drop_root();
        _exit(load_history().counts.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^$");
}

TEST(SaveHistory, FirstLaunchCreatesFolderAndFile) {
  // A fixed mask makes the modes below predictable: 0666 without 022 is 0644 for the file, and
  // 0777 without 022 is 0755 for the folders.
  ScopedUmask mask(022);
  CacheFolder f;
  History h = load_history();
  record_launch(h, "Files");
  save_history(h);
  EXPECT_EQ(read_file(f.file), "{\"Files\":1}");
  EXPECT_EQ(mode_of(f.file), 0644u);
  EXPECT_EQ(mode_of(f.folder), 0755u);
  EXPECT_EQ(mode_of(f.dir / "cache"), 0755u);
  EXPECT_EQ(folder_names(f.folder), std::vector<std::string>{"history.json"});
  EXPECT_EQ(load_history().counts, (Counts{{"Files", 1}}));
}

TEST(SaveHistory, ModeFollowsTheUmask) {
  // Here 0666 without 077 gives 0600, and 0777 without 077 gives 0700.
  ScopedUmask mask(077);
  CacheFolder f;
  History h = load_history();
  record_launch(h, "x");
  save_history(h);
  EXPECT_EQ(mode_of(f.file), 0600u);
  EXPECT_EQ(mode_of(f.folder), 0700u);
}

TEST(SaveHistory, ReplacesTheFileByRename) {
  CacheFolder f;
  write_file(f.file, "{\"old\":5,\"bad\":-1}");
  struct stat before;
  ASSERT_EQ(::stat(f.file.c_str(), &before), 0);
  History h = load_history();
  EXPECT_TRUE(h.counts.empty());  // the bad member empties everything
  record_launch(h, "new");
  save_history(h);
  EXPECT_EQ(read_file(f.file), "{\"new\":1}");
  struct stat after;
  ASSERT_EQ(::stat(f.file.c_str(), &after), 0);
  // With a rename the old and new files exist side by side until the switch, so the new one cannot
  // have the old one's inode number.
  EXPECT_NE(before.st_ino, after.st_ino);  // a new file, not a rewrite in place
  EXPECT_EQ(folder_names(f.folder), std::vector<std::string>{"history.json"});
}

TEST(SaveHistory, RoundTripOfAwkwardNames) {
  CacheFolder f;
  History h = load_history();
  const Counts counts{{"quote\"back\\slash", 3}, {"Ünïcödé 😀", kMax}, {"tab\there", 1}, {"", 2}};
  h.counts = counts;
  save_history(h);
  const std::string text = read_file(f.file);
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(load_history().counts, counts);
}

// Covers two points of failure: the folder cannot be created, and the finished file cannot be
// moved into place. Neither may print anything, lose a count or disturb what is already there.
TEST(SaveHistory, FailuresAreSilentAndKeepCounts) {
  CacheFolder f;
  // The cache folder's place is taken by a regular file: nothing can be written.
  write_file(f.folder, "in the way");
  History h = load_history();
  record_launch(h, "a");
  ::testing::internal::CaptureStderr();
  save_history(h);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(launch_count(h, "a"), 1u);
  EXPECT_EQ(read_file(f.folder), "in the way");

  // history.json is a folder: the rename fails and no temporary file is left.
  CacheFolder g;
  std::filesystem::create_directories(g.file);
  // The constructor of g has pointed XDG_CACHE_HOME at its own folder, so this load no longer
  // looks at f.
  History k = load_history();
  record_launch(k, "a");
  save_history(k);
  EXPECT_EQ(folder_names(g.folder), std::vector<std::string>{"history.json"});
  EXPECT_TRUE(std::filesystem::is_directory(g.file));
}

TEST(SaveHistory, NameThatIsNotUtf8WritesNothing) {
  CacheFolder f;
  write_file(f.file, "{\"keep\":4}");
  History h = load_history();
  // record_launch takes the name as it is; the refusal comes with the save. It then gives up the
  // whole write instead of leaving out one name, so the earlier file survives unchanged.
  record_launch(h, "bad\xff");
  save_history(h);
  EXPECT_EQ(read_file(f.file), "{\"keep\":4}");
}
