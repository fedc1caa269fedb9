// Readers of the wal colour-scheme file and the folder rules behind
// load_palette, exposed for tests.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "quillon/catalogue/expected.hpp"

namespace quillon::theme {

struct WalSpecial {
  std::optional<std::string> background;
  std::optional<std::string> foreground;
};

struct WalColors {
  std::map<std::string, std::string> colors;
  std::optional<WalSpecial> special;
};

// The error's text names the expected shape (e.g. "struct WalColors") or the
// JSON syntax fault. The input need not be valid UTF-8 (invalid text is an
// error).
Expected<WalColors, std::string> read_wal_colors(std::string_view json);

// The map's value for key, else the default; always a copy.
std::string palette_colour(const std::map<std::string, std::string>& colors, const std::string& key,
                           std::string_view fallback);

// The path when it is absolute (first byte "/"), else none.
std::optional<std::string> keep_if_absolute(std::string path);

// HOME when set and not empty (raw bytes), else the user database's home
// folder; none when neither gives one.
std::optional<std::string> user_home_dir();

}  // namespace quillon::theme
