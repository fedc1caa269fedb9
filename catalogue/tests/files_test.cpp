/*
 * Checks that reading a path gives the exact bytes of a regular file, and otherwise an error that
 * tells a missing path from other failures. The tests that need files build them in a TempDir,
 * then look at the content or at the error's os_error, text and not_found(). os_error_text is
 * pinned down first and then supplies the expected texts in the error table. The descriptor from
 * open_regular_file belongs to the caller, who closes it.
 */
#include "quillon/catalogue/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

#include "quillon/testing/support.hpp"

using namespace quillon::catalogue;
using quillon::testing::TempDir;
using quillon::testing::write_file;

TEST(Files, OsErrorTextIsStrerrorAndNumber) {
  EXPECT_EQ(os_error_text(ENOENT), std::string(std::strerror(ENOENT)) + " (os error 2)");
  EXPECT_EQ(os_error_text(EISDIR), std::string(std::strerror(EISDIR)) + " (os error 21)");
}

TEST(Files, ReadsRegularFileWhole) {
  TempDir dir;
  std::string big(200000, 'x');
  // A NUL inside the content would cut the result to 12345 bytes if it passed through a C string.
  big[12345] = '\0';
  write_file(dir / "f", big);
  auto r = read_regular_file(dir / "f");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, big);
  write_file(dir / "empty", "");
  auto e = read_regular_file(dir / "empty");
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "");
}

TEST(Files, FollowsLinksToRegularFiles) {
  TempDir dir;
  write_file(dir / "target", "hello");
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  auto r = read_regular_file(dir / "link");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "hello");
}

TEST(Files, ErrorKinds) {
  TempDir dir;
  write_file(dir / "plain", "x");
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0777), 0);
  struct Case {
    std::string path;
    int os_error;
    bool not_found;
  };
  // ENOENT counts as not found, also for a link whose target is missing. ENOTDIR does not: "plain"
  // exists but is a file, so nothing can lie below it.
  const Case cases[] = {
      {dir / "missing", ENOENT, true},
      {dir / "no/such/folder", ENOENT, true},
      {dir / "dangling", ENOENT, true},
      {dir / "folder", EISDIR, false},
      {dir / "plain/below", ENOTDIR, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = read_regular_file(c.path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().os_error, c.os_error);
    EXPECT_EQ(r.error().not_found(), c.not_found);
    EXPECT_EQ(r.error().text, os_error_text(c.os_error));
  }
}

TEST(Files, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  // A FIFO with no writer would block a plain open for ever.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
  ASSERT_EQ(::symlink((dir / "fifo").c_str(), (dir / "fifo-link").c_str()), 0);
  // Read to the end, /dev/zero would never finish and /dev/null would pass for an empty file, so
  // both must be refused by type.
  for (const std::string& path : {dir / "fifo", dir / "fifo-link", std::string("/dev/zero"), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    auto r = read_regular_file(path);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().not_found());
    EXPECT_EQ(r.error().text, "not a regular file");
  }
}

TEST(Files, OpenedDescriptorBlocksAgain) {
  TempDir dir;
  write_file(dir / "f", "abc");
  auto fd = open_regular_file(dir / "f");
  ASSERT_TRUE(fd);
  const int flags = ::fcntl(*fd, F_GETFL);
  EXPECT_EQ(flags & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(*fd, F_GETFD) & FD_CLOEXEC, 0);
  ::close(*fd);
}

TEST(Files, UnreadableFileIsAnOsError) {
  TempDir dir;
  // The folder must let other users through, so that EACCES comes from the file's own mode 0 and
  // not from the folder.
  ASSERT_EQ(::chmod(dir.str().c_str(), 0755), 0);
  write_file(dir / "secret", "x");
  ASSERT_EQ(::chmod((dir / "secret").c_str(), 0), 0);
  // Checked in a child process, which drops root's right to read anything.
  EXPECT_EXIT(
      {
        quillon::testing::drop_root();
        auto r = read_regular_file(dir / "secret");
        _exit(!r && r.error().os_error == EACCES && !r.error().not_found() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
