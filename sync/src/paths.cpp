/*
 * Works on paths as plain strings, split at '/' and '.', and asks the file system just in
 * path_exists. The stem and extension functions expect a bare name; with_extension cuts the folder
 * part off first, so a dot in a folder name is not taken for an extension.
 */
#include "quillon/sync/paths.hpp"

#include <sys/stat.h>

namespace quillon::sync {

std::string push_path(std::string_view base, std::string_view part) {
  // An absolute part replaces the base: "/a" and "/abs" give "/abs".
  if (!part.empty() && part.front() == '/') return std::string(part);
  std::string out(base);
  if (!out.empty() && out.back() != '/') out += '/';
  out += part;
  return out;
}

// The result is a view into path, so path must outlive it.
std::optional<std::string_view> file_name(std::string_view path) {
  std::optional<std::string_view> last;
  size_t i = 0;
  while (i <= path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view piece = path.substr(i, end - i);
    if (!piece.empty() && piece != ".") last = piece;
    i = end + 1;
  }
  if (last && *last == "..") return std::nullopt;
  return last;
}

std::string_view name_stem(std::string_view name) {
  size_t dot = name.rfind('.');
  // A dot at index 0 starts a hidden name, so ".desktop" is its own stem.
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::optional<std::string_view> name_extension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string with_extension(std::string_view path, std::string_view ext) {
  size_t slash = path.rfind('/');
  size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  std::string_view name = path.substr(start);
  std::string out(path.substr(0, start));
  out += name_stem(name);
  out += '.';
  out += ext;
  return out;
}

bool path_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace quillon::sync
