// Helpers for the fuzz targets whose models read JSON through nlohmann's tree.
#pragma once

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::fuzz {

// The tree reader keeps one value of a repeated name, so a model built on it
// cannot judge such texts; the targets leave them to their round trips.
inline bool has_repeated_name(std::string_view text) {
  using json = nlohmann::json;
  std::vector<std::set<std::string>> names;
  bool repeated = false;
  json::parser_callback_t cb = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) names.emplace_back();
    if (event == json::parse_event_t::object_end && !names.empty()) names.pop_back();
    if (event == json::parse_event_t::key && !names.empty() && !names.back().insert(parsed.get<std::string>()).second)
      repeated = true;
    return true;
  };
  (void)json::parse(text, cb, false);
  return repeated;
}

}  // namespace quillon::fuzz
