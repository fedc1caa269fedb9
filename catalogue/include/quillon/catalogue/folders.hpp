// The user's folders. Each call reads the environment anew and touches no file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::catalogue {

std::string home_dir();
std::string config_dir();
std::string cache_dir();
std::string manifest_path();
// Lowest precedence first.
std::vector<std::string> application_dirs();

// The environment value when present and valid UTF-8 (an empty value counts).
std::optional<std::string> env_utf8(const char* name);
// folder + "/" + name; no second "/" after a trailing one; name alone for "".
std::string join_path(std::string_view folder, std::string_view name);
// Equality by components: repeated and trailing "/" and inner "." ignored.
bool same_path(std::string_view a, std::string_view b);

}  // namespace quillon::catalogue
