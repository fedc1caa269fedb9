// Path text helpers of the cache tool. Paths are UTF-8 text; nothing here
// touches the file system except path_exists.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillon::sync {

// Appends part to base with one "/" between them. An absolute part replaces
// base, and an empty base gives part alone.
std::string push_path(std::string_view base, std::string_view part);

// The last component of a path: repeated and trailing "/" and "." components
// ignored; nothing for a path without one or ending in "..".
std::optional<std::string_view> file_name(std::string_view path);

// A file name without its last extension: everything before the last ".",
// unless that "." is the first character (then the whole name).
std::string_view name_stem(std::string_view name);

// The part after the last ".", or nothing when the name has no extension.
std::optional<std::string_view> name_extension(std::string_view name);

// path with the last component's extension replaced by ext (added when it has none).
std::string with_extension(std::string_view path, std::string_view ext);

// Querying the file's metadata (links followed) succeeds.
bool path_exists(const std::string& path);

}  // namespace quillon::sync
