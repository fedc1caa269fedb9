/*
 * Turns a list of icon and path pairs into JSON text and puts it on disk in one step.
 * write_manifest builds the whole text first, writes it to a sibling file ending in .tmp and
 * renames that over the target, so a reader finds either the old manifest or the complete new one.
 * Failures come back as the system's message text.
 */
#include "quillon/sync/manifest.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "quillon/catalogue/files.hpp"
#include "quillon/catalogue/json.hpp"
#include "quillon/sync/paths.hpp"

namespace quillon::sync {

std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  catalogue::append_json_string(out, text);
  return out;
}

std::string manifest_text(const IconManifest& manifest) {
  // Without this an empty list would come out with a line break between the braces.
  if (manifest.empty()) return "{}";
  std::string out = "{";
  bool first = true;
  for (const auto& [icon, path] : manifest) {
    out += first ? "\n" : ",\n";
    first = false;
    out += "  ";
    out += json_string(icon);
    out += ": ";
    out += json_string(path);
  }
  out += "\n}";
  return out;
}

std::string temporary_manifest_path(std::string_view path) { return with_extension(path, "tmp"); }

Expected<std::monostate, std::string> write_manifest(const IconManifest& manifest, const std::string& path) {
  const std::string text = manifest_text(manifest);
  const std::string tmp = temporary_manifest_path(path);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return unexpected(catalogue::os_error_text(errno));
  std::string_view rest = text;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may change errno, so the error of the write is saved first.
      int err = errno;
      ::close(fd);
      return unexpected(catalogue::os_error_text(err));
    }
    // write may take fewer bytes than it was given; the next round goes on with the rest.
    rest.remove_prefix(static_cast<size_t>(n));
  }
  // close can report a delayed write error, so the old manifest is replaced after it has
  // succeeded.
  if (::close(fd) != 0) return unexpected(catalogue::os_error_text(errno));
  if (::rename(tmp.c_str(), path.c_str()) != 0) return unexpected(catalogue::os_error_text(errno));
  return std::monostate{};
}

}  // namespace quillon::sync
