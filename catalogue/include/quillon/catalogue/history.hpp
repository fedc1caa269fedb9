#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <functional>
#include <unordered_map>

namespace quillon::catalogue {

// Transparent hashing: the sort looks names up on every comparison, so a
// lookup must not build a std::string.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using Counts = std::unordered_map<std::string, uint32_t, NameHash, std::equal_to<>>;

struct History {
  std::string path;
  Counts counts;
};

History load_history();
uint32_t launch_count(const History& history, std::string_view name);
void record_launch(History& history, std::string_view name);
void save_history(const History& history);

// The file's text as counts; nothing when it is not one object of name to count.
std::optional<Counts> parse_history_json(std::string_view text);
// Compact JSON as written to "history.json".
std::string history_json(const Counts& counts);

}  // namespace quillon::catalogue
