// Whole-file reading for the theme library's optional inputs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillon::theme {

// The file's bytes when it is a regular file (after links) that reads
// completely; none otherwise. A FIFO or device is refused rather than read,
// so that a stray one cannot stall the GTK thread.
std::optional<std::string> read_file(const std::string& path);

// The file's text when it reads and is valid UTF-8.
std::optional<std::string> read_utf8_file(const std::string& path);

// folder + "/" + name, without a second "/" after a trailing one.
std::string join(std::string folder, std::string_view name);

}  // namespace quillon::theme
