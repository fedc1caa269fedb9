/*
 * Checks the toggle built on a PID file: a launcher writes its own pid, and a later start reads
 * the file and stops the process it names. stop_running_instance() must say true only for a live
 * process called "quillon" other than the caller, named by a regular file the user owns. The tests
 * use real child processes, and wait until a child shows its new name before they rely on it. Wait
 * statuses then tell whether a child was signalled, ended by itself or still runs.
 */
#include "quillon/launcher/toggle.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "quillon/testing/support.hpp"

namespace quillon::launcher {
namespace {

using quillon::testing::read_file;
using quillon::testing::ScopedEnv;
using quillon::testing::TempDir;
using quillon::testing::write_file;

TEST(ParsePid, Table) {
  struct Case {
    const char* content;
    std::optional<uint32_t> expected;
  };
  // Accepted are ASCII digits with at most one plus and blanks around them, up to 4294967295, the
  // largest 32-bit value; one more is refused. Zero parses, so the caller has to deal with it.
  // "\xFF" and "12" are separate literals because the escape would otherwise take in the digits.
  const Case cases[] = {
      {"1234", 1234},
      {" 1234\n", 1234},
      {"\u00A01234\u2003", 1234},  // Unicode blanks are trimmed too
      {"+42", 42},
      {"007", 7},
      {"0", 0},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"-5", std::nullopt},
      {"++5", std::nullopt},
      {"12 34", std::nullopt},
      {"12\n34", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"12a", std::nullopt},
      {"0x10", std::nullopt},
      {"\xFF" "12", std::nullopt},  // not UTF-8
      {"１２", std::nullopt},       // fullwidth digits are not ASCII digits
  };
  for (const Case& c : cases) EXPECT_EQ(parse_pid(c.content), c.expected) << '"' << c.content << '"';
}

TEST(PidFilePath, Table) {
  struct Case {
    std::optional<const char*> runtime;
    const char* expected;
  };
  // Empty is not the same as unset: it gives a path relative to the current folder. A trailing
  // slash is not doubled, unlike in compositor_socket_path().
  const Case cases[] = {
      {std::nullopt, "/tmp/quillon.pid"},
      {"", "quillon.pid"},
      {"/run/user/1000", "/run/user/1000/quillon.pid"},
      {"/run/user/1000/", "/run/user/1000/quillon.pid"},
      {"\xFF", "/tmp/quillon.pid"},  // not UTF-8 counts as unset
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    if (c.runtime) env.set("XDG_RUNTIME_DIR", *c.runtime);
    else env.unset("XDG_RUNTIME_DIR");
    EXPECT_EQ(pid_file_path(), c.expected);
  }
}

TEST(WritePidFile, HoldsOwnPidWithoutNewline) {
  TempDir dir;
  const std::string path = dir / "quillon.pid";
  // Longer than a pid, so a write that did not cut the file first would leave a tail behind.
  write_file(path, "some much longer earlier content\n");
  write_pid_file(path);
  EXPECT_EQ(read_file(path), std::to_string(getpid()));
}

TEST(WritePidFile, MissingFolderFailsSilently) {
  TempDir dir;
  write_pid_file(dir / "missing/quillon.pid");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(WritePidFile, PlantedLinkIsNotFollowed) {
  TempDir dir;
  const std::string victim = dir / "victim";
  write_file(victim, "precious");
  // Opening this path in the ordinary way would follow the link and overwrite the victim's
  // content.
  std::filesystem::create_symlink(victim, dir / "quillon.pid");
  write_pid_file(dir / "quillon.pid");
  EXPECT_EQ(read_file(victim), "precious");
}

TEST(WritePidFile, PlantedFifoDoesNotBlock) {
  TempDir dir;
  // A plain open for writing waits until a FIFO has a reader, so a blocking open would hang here;
  // getting to the end is the check.
  ASSERT_EQ(mkfifo((dir / "quillon.pid").c_str(), 0600), 0);
  write_pid_file(dir / "quillon.pid");  // returns at once: no reader
  SUCCEED();
}

TEST(ReadPidFile, OnlyOwnRegularFilesCount) {
  TempDir dir;
  const std::string path = dir / "quillon.pid";
  EXPECT_EQ(read_pid_file(path), std::nullopt);  // missing
  write_file(path, "+77\n");
  EXPECT_EQ(read_pid_file(path), 77u);

  write_file(dir / "target", "78");
  // The target is a readable file with a valid pid, so the link itself is the only reason to
  // refuse it.
  std::filesystem::create_symlink(dir / "target", dir / "link.pid");
  EXPECT_EQ(read_pid_file(dir / "link.pid"), std::nullopt);

  // Opening a FIFO for reading waits for a writer in the same way, so this call must not block
  // either.
  ASSERT_EQ(mkfifo((dir / "fifo.pid").c_str(), 0600), 0);
  EXPECT_EQ(read_pid_file(dir / "fifo.pid"), std::nullopt);

  std::filesystem::create_directory(dir / "folder.pid");
  EXPECT_EQ(read_pid_file(dir / "folder.pid"), std::nullopt);
}

// A running child process; stopped and reaped at the end of the test.
class Child {
 public:
  // Runs program with one argument under the given argv[0].
  Child(const std::string& program, const char* arg) {
    pid_ = fork();
    if (pid_ == 0) {
      execl(program.c_str(), program.c_str(), arg, static_cast<char*>(nullptr));
      // Reached only if exec failed. _exit ends the copy at once, without running the test
      // program's exit handlers or flushing its buffers a second time.
      _exit(127);
    }
  }
  // Runs fn in a forked child whose process name is set to name.
  template <class Fn>
  static Child named(const char* name, Fn fn) {
    Child c;
    c.pid_ = fork();
    if (c.pid_ == 0) {
      // Sets the name shown in /proc/<pid>/comm without an exec, so the child can go on to run
      // code of this program.
      prctl(PR_SET_NAME, name, 0, 0, 0);
      // The result of fn becomes the exit status. Since _exit runs no destructors, the child does
      // not remove the temporary folder the parent still uses.
      _exit(fn());
    }
    return c;
  }
  // The source gets -1, so its destructor neither kills nor waits for the child that has moved on.
  Child(Child&& o) noexcept : pid_(o.pid_), reaped_(o.reaped_) { o.pid_ = -1; }
  ~Child() {
    // The test for a positive pid matters, because kill() with -1 addresses every process the
    // caller may signal. A reaped pid is skipped, as its number may already belong to another
    // process.
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      wait_status();
    }
  }
  pid_t pid() const { return pid_; }
  int wait_status() {
    int status = 0;
    // Repeats when a signal interrupts the wait. Reaping gives the status only once, so a test
    // that needs it keeps the returned value.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return status;
  }
  bool alive() const { return !reaped_ && waitpid(pid_, nullptr, WNOHANG) == 0; }
  // Waits until the kernel shows the name (after exec).
  bool wait_for_name(const std::string& name) const {
    // 500 tries 10 ms apart give about five seconds. Until exec has happened the file shows the
    // test program's name.
    for (int i = 0; i < 500; ++i) {
      std::string comm = read_file("/proc/" + std::to_string(pid_) + "/comm");
      if (comm == name + "\n") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  Child() = default;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// A copy of sleep whose file, and so its process, is named "quillon".
std::string fake_launcher(const TempDir& dir) {
  // The argument is the number of seconds to sleep: "60" outlasts a test, "0" ends at once.
  const std::string path = dir / "quillon";
  std::filesystem::copy_file("/bin/sleep", path);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

TEST(StopRunningInstance, StopsARunningLauncher) {
  TempDir dir;
  Child launcher(fake_launcher(dir), "60");
  // Before this the child may still carry the test program's name and would be left alone.
  ASSERT_TRUE(launcher.wait_for_name("quillon"));
  const std::string path = dir / "quillon.pid";
  write_file(path, " " + std::to_string(launcher.pid()) + "\n");

  EXPECT_TRUE(stop_running_instance(path));
  // Blocks until the child has ended, so no pause is needed for the signal to arrive.
  const int status = launcher.wait_status();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);  // kill's default signal
  EXPECT_EQ(read_file(path), " " + std::to_string(launcher.pid()) + "\n");  // left as it was
}

TEST(StopRunningInstance, KillMissingStillCountsAsStopped) {
  TempDir dir;
  Child launcher(fake_launcher(dir), "60");
  ASSERT_TRUE(launcher.wait_for_name("quillon"));
  write_file(dir / "quillon.pid", std::to_string(launcher.pid()));
  ScopedEnv env;
  // With PATH naming a folder that does not exist, no program can be found by name, kill included.
  // The result is still true while the launcher lives on, so true does not prove that it ended.
  env.set("PATH", dir / "empty-path");
  EXPECT_TRUE(stop_running_instance(dir / "quillon.pid"));
  EXPECT_TRUE(launcher.alive());
}

TEST(StopRunningInstance, ProcessOfAnotherNameIsLeftAlone) {
  TempDir dir;
  Child other("/bin/sleep", "60");
  ASSERT_TRUE(other.wait_for_name("sleep"));
  // Pid numbers are reused, so an old file may name an unrelated live process; the name has to
  // decide.
  write_file(dir / "quillon.pid", std::to_string(other.pid()));
  EXPECT_FALSE(stop_running_instance(dir / "quillon.pid"));
  EXPECT_TRUE(other.alive());
}

TEST(StopRunningInstance, StaleAndEmptyPidsDoNotBlock) {
  TempDir dir;
  Child gone(fake_launcher(dir), "0");
  gone.wait_status();  // ended and reaped: its pid names nothing now
  // "0" and "4294967295" parse as numbers but are no single process to kill(): 0 means the
  // caller's own group, and the other becomes -1 as a pid_t. The negative, the word and the empty
  // text do not parse.
  for (const std::string& content : {std::to_string(gone.pid()), std::string("0"), std::string("-1"),
                                     std::string("4294967295"), std::string("garbage"), std::string()}) {
    write_file(dir / "quillon.pid", content);
    EXPECT_FALSE(stop_running_instance(dir / "quillon.pid")) << content;
  }
  EXPECT_FALSE(stop_running_instance(dir / "missing.pid"));
}

TEST(StopRunningInstance, OwnPidIsStale) {
  TempDir dir;
  const std::string path = dir / "quillon.pid";
  // The child is called "quillon" and finds its own pid in the file.
  Child self = Child::named("quillon", [&path] {
    write_pid_file(path);
    return stop_running_instance(path) ? 1 : 0;
  });
  const int status = self.wait_status();
  // Fails if the child had signalled itself. Exit status 0 then means that stop_running_instance()
  // returned false.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(StopRunningInstance, PidFileOwnedBySomeoneElseIsNoPid) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file to user nobody";
  TempDir dir;
  Child launcher(fake_launcher(dir), "60");
  ASSERT_TRUE(launcher.wait_for_name("quillon"));
  const std::string path = dir / "quillon.pid";
  write_file(path, std::to_string(launcher.pid()));
  // The launcher runs under the right name and the pid is correct, so the file's owner is the only
  // reason left for a refusal.
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(stop_running_instance(path));
  EXPECT_TRUE(launcher.alive());
}

}  // namespace
}  // namespace quillon::launcher
