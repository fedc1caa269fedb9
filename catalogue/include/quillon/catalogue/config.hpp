#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "quillon/catalogue/expected.hpp"

namespace quillon::catalogue {

struct Context {
  std::string name;
  std::vector<std::string> priority;
  bool operator==(const Context&) const = default;
};

struct Config {
  std::vector<Context> context;
  bool operator==(const Config&) const = default;
};

// A typed-reading or syntax error with its display text (key path and position included).
struct ConfigError {
  std::string text;
};

Config load_config();
const Context* context_for(const Config& config, std::string_view name);

Expected<Config, ConfigError> config_deserialize(const toml::table& top);
Expected<Context, ConfigError> context_deserialize(const toml::node& value);
// Parses a whole document text (BOM skipped) and reads it as a Config.
Expected<Config, ConfigError> parse_config_text(std::string_view text);

}  // namespace quillon::catalogue
