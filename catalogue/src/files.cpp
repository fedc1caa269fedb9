/*
 * Opens and reads files while refusing anything that is not a regular file. open_regular_file
 * checks the opened descriptor and not the path, so the check applies to the very file that is
 * read later. On success the caller owns the descriptor and must close it; read_regular_file does
 * so on each of its ways out.
 */
#include "quillon/catalogue/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillon::catalogue {

namespace {

// strerror_r comes in two shapes (GNU returns the text, XSI fills the buffer).
[[maybe_unused]] const char* strerror_result(int, const char* buf) { return buf; }
// Overload resolution on the return type of strerror_r picks the fitting version at compile time;
// the other stays unused.
[[maybe_unused]] const char* strerror_result(const char* text, const char*) { return text; }

FileError os_error(int err) { return FileError{err, os_error_text(err)}; }

}  // namespace

bool FileError::not_found() const { return os_error == ENOENT; }

std::string os_error_text(int err) {
  char buf[256] = {0};
  std::string text = strerror_result(strerror_r(err, buf, sizeof buf), buf);
  text += " (os error ";
  text += std::to_string(err);
  text += ")";
  return text;
}

Expected<int, FileError> open_regular_file(const std::string& path) {
  // O_NONBLOCK so that opening a FIFO with no writer returns at once.
  int fd;
  // A signal can interrupt the open, in which case it is tried again.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return unexpected(os_error(errno));

  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may change errno.
    const int err = errno;
    ::close(fd);
    return unexpected(os_error(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    // A folder reads as the system's own "Is a directory" failure.
    if (S_ISDIR(st.st_mode)) return unexpected(os_error(EISDIR));
    return unexpected(FileError{0, "not a regular file"});
  }
  // Only the non-blocking bit is cleared and the other status flags are kept.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(fd);
    return unexpected(os_error(err));
  }
  return fd;
}

Expected<std::string, FileError> read_regular_file(const std::string& path) {
  auto opened = open_regular_file(path);
  if (!opened) return unexpected(opened.error());
  const int fd = *opened;

  std::string data;
  struct stat st;
  // The size only saves reallocations. The loop reads to the real end, so a file that grows, or
  // reports size 0, is still read whole.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      data.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int err = errno;
      ::close(fd);
      return unexpected(os_error(err));
    }
  }
  ::close(fd);
  return data;
}

}  // namespace quillon::catalogue
