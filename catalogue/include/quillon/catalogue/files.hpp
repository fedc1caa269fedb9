// Reading the files that other programs and people write. Only a regular file
// (after links) is read: a FIFO would block and a device may never end.
#pragma once

#include <string>

#include "quillon/catalogue/expected.hpp"

namespace quillon::catalogue {

struct FileError {
  int os_error = 0;  // errno, 0 for the non-OS kinds
  std::string text;  // display text
  bool not_found() const;
};

// Opens for reading without blocking and checks that it is a regular file.
// Returns the descriptor (blocking mode restored) or the error.
Expected<int, FileError> open_regular_file(const std::string& path);

// The whole file's bytes.
Expected<std::string, FileError> read_regular_file(const std::string& path);

// strerror text followed by " (os error N)".
std::string os_error_text(int err);

}  // namespace quillon::catalogue
