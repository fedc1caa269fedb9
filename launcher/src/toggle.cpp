#include "quillon/launcher/toggle.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include "quillon/catalogue/files.hpp"
#include "quillon/catalogue/folders.hpp"
#include "quillon/catalogue/text.hpp"

extern char** environ;

namespace quillon::launcher {

namespace {

// The whole content of an open descriptor, or none on a read error.
std::optional<std::string> read_all(int fd) {
  std::string data;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      data.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      return data;
    } else if (errno != EINTR) {
      return std::nullopt;
    }
  }
}

std::optional<std::string> read_trimmed_text(std::optional<std::string> raw) {
  if (!raw || !text::is_valid_utf8(*raw)) return std::nullopt;
  return std::string(text::trim(*raw));
}

// Runs `kill <pid>` found through PATH with the inherited streams and waits.
void run_kill(uint32_t pid) {
  std::string program = "kill";
  std::string arg = std::to_string(pid);
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t child;
  if (::posix_spawnp(&child, "kill", nullptr, nullptr, argv, environ) != 0) return;
  int status;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string pid_file_path() {
  if (auto dir = catalogue::env_utf8("XDG_RUNTIME_DIR")) return catalogue::join_path(*dir, PID_FILE_NAME);
  return catalogue::join_path("/tmp", PID_FILE_NAME);
}

std::optional<uint32_t> parse_pid(std::string_view content) {
  if (!text::is_valid_utf8(content)) return std::nullopt;
  std::string_view s = text::trim(content);
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint32_t value = 0;
  auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (err != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<uint32_t> read_pid_file(const std::string& path) {
  // O_NOFOLLOW: a link planted in a shared folder is not our pid file.
  // O_NONBLOCK: a planted FIFO must not hold the start.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  struct stat st;
  std::optional<std::string> content;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) content = read_all(fd);
  ::close(fd);
  if (!content) return std::nullopt;
  return parse_pid(*content);
}

bool stop_running_instance(const std::string& path) {
  const std::optional<uint32_t> pid = read_pid_file(path);
  // Pid 0 is no process; our own pid is a stale file whose number came round
  // again: stopping it would stop this very start.
  if (!pid || *pid == 0 || *pid == static_cast<uint32_t>(::getpid())) return false;

  auto comm = catalogue::read_regular_file("/proc/" + std::to_string(*pid) + "/comm");
  std::optional<std::string> name = read_trimmed_text(comm ? std::optional<std::string>(std::move(*comm)) : std::nullopt);
  if (!name || *name != PROGRAM_NAME) return false;

  run_kill(*pid);
  return true;
}

void write_pid_file(const std::string& path) {
  const std::string digits = std::to_string(::getpid());
  // O_NOFOLLOW: a planted link cannot make us truncate another file.
  // O_NONBLOCK: opening a planted FIFO with no reader fails instead of waiting.
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    size_t done = 0;
    while (done < digits.size()) {
      const ssize_t n = ::write(fd, digits.data() + done, digits.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
  }
  ::close(fd);
}

}  // namespace quillon::launcher
