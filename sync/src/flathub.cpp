/*
 * Downloads one application's icon by its desktop id and stores it as a PNG file. The id becomes
 * both the last part of the URL and the file name. The body passes from the caller's agent through
 * the signature check to a temporary file, which is renamed into place last, so a failure at any
 * step leaves an earlier icon as it was. The icon folder must already exist, as nothing here
 * creates it.
 */
#include "quillon/sync/flathub.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "quillon/catalogue/folders.hpp"
#include "quillon/catalogue/text.hpp"
#include "quillon/sync/paths.hpp"

namespace quillon::sync {

namespace {

// write may take only part of the data, so the rest is offered again; a call interrupted by a
// signal is repeated.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Writes beside the destination and renames into place, so the destination
// holds either the old icon or the whole new one.
bool store_icon(const std::string& dest, std::string_view body) {
  size_t slash = dest.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : dest.substr(0, slash + 1);
  // A hidden name that no application id can take, short enough for any icon name.
  std::string tmp = dir + ".download-" + std::to_string(::getpid()) + ".tmp";
  // O_TRUNC empties a leftover of the same name, and O_NOFOLLOW makes the open fail if that name
  // is a symbolic link.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  bool ok = write_all(fd, body);
  // close can report a write error that came late, so its result is checked before the rename.
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), dest.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

}  // namespace

std::string icons_dir() { return push_path(catalogue::cache_dir(), "icons"); }

std::string cached_icon_path(std::string_view folder, std::string_view name) {
  return push_path(folder, std::string(name) + ".png");
}

// "org.gnome.Maps" passes; "org.gnome" has too few parts, "a.b.c" too short a first one, and a
// trailing "." leaves an empty last part.
bool looks_like_app_id(std::string_view id) {
  if (!text::is_valid_utf8(id)) return false;
  size_t parts = 0;
  size_t i = 0;
  while (true) {
    size_t end = id.find('.', i);
    if (end == std::string_view::npos) end = id.size();
    std::string_view part = id.substr(i, end - i);
    if (part.empty()) return false;
    if (parts == 0 && part.size() < 2) return false;
    for (size_t k = 0; k < part.size();) {
      char32_t c = text::next_code_point(part, k);
      if (c != U'-' && c != U'_' && !text::is_letter_or_digit(c)) return false;
    }
    ++parts;
    if (end == id.size()) break;
    i = end + 1;
  }
  return parts >= 3;
}

std::string flathub_icon_url(std::string_view base, std::string_view desktop_id) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string encoded;
  // The bytes are unsigned so that the shift gives an index from 0 to 15: é, the bytes C3 A9,
  // becomes %C3%A9. ASCII outside the plain set, such as "/", is encoded too.
  for (unsigned char c : desktop_id) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += HEX[c >> 4];
      encoded += HEX[c & 0xF];
    }
  }
  std::string path(FLATHUB_ICON_PATH);
  path.replace(path.find("{}"), 2, encoded);
  return std::string(base) + path;
}

bool has_png_signature(std::string_view body) {
  return body.size() >= PNG_SIGNATURE.size() &&
         std::memcmp(body.data(), PNG_SIGNATURE.data(), PNG_SIGNATURE.size()) == 0;
}

std::optional<std::string> fetch_flathub_icon(HttpAgent& agent, const std::string& icon_folder,
                                              const std::string& desktop_id) {
  std::string base(FLATHUB_URL);
  if (auto v = catalogue::env_utf8("QUILLON_FLATHUB_URL")) base = *v;
  const std::string dest = cached_icon_path(icon_folder, desktop_id);
  auto body = agent.get(flathub_icon_url(base, desktop_id), MAX_ICON_DOWNLOAD);
  // A page sent with status 200 in place of an image is dropped here, before anything is written.
  if (!body || !has_png_signature(*body)) return std::nullopt;
  if (!store_icon(dest, *body)) return std::nullopt;
  std::string line = "  [flathub] " + desktop_id + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return dest;
}

}  // namespace quillon::sync
