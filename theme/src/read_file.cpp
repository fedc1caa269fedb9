/*
 * Reads a whole file into a string, optionally insisting on UTF-8, and joins path pieces; a failed
 * read discards the bytes gathered so far.
 */
#include "read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "quillon/catalogue/text.hpp"

namespace quillon::theme {

std::optional<std::string> read_file(const std::string& path) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, so the fstat check can
  // refuse it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string data;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

std::optional<std::string> read_utf8_file(const std::string& path) {
  auto data = read_file(path);
  if (!data || !text::is_valid_utf8(*data)) return std::nullopt;
  return data;
}

std::string join(std::string folder, std::string_view name) {
  // An empty folder also gets the slash, so "" and "a" give "/a".
  if (folder.empty() || folder.back() != '/') folder += '/';
  folder += name;
  return folder;
}

}  // namespace quillon::theme
