// parse_config_text on any UTF-8 text. Whatever reads back as a Config is
// written out again as TOML and must read back as the same Config.
#include <cstdio>
#include <string>

#include "common.hpp"
#include "quillon/catalogue/config.hpp"

using quillon::catalogue::Config;
using quillon::fuzz::shown;

namespace {

std::string toml_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F || c == '.') {
      // Dots escaped too: the reader refuses a text with a run of 64 of them.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string priority_array(const std::vector<std::string>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) out += (i ? ", " : "") + toml_string(words[i]);
  return out + "]";
}

// An odd number of contexts is written as an array of tables, an even one as
// an inline array mixing inline tables and the one- or two-element array form.
std::string write_config(const Config& config) {
  if (config.context.size() % 2 == 1) {
    std::string out;
    for (const auto& c : config.context)
      out += "[[context]]\nname = " + toml_string(c.name) + "\npriority = " + priority_array(c.priority) + "\n";
    return out;
  }
  std::string out = "context = [\n";
  for (size_t i = 0; i < config.context.size(); ++i) {
    const auto& c = config.context[i];
    if (i % 2 == 0) {
      out += "{ name = " + toml_string(c.name) + ", priority = " + priority_array(c.priority) + " },\n";
    } else {
      out += "[" + toml_string(c.name) + (c.priority.empty() ? "" : ", " + priority_array(c.priority)) + "],\n";
    }
  }
  return out + "]\n";
}

std::string describe(const Config& config) {
  std::string s;
  for (const auto& c : config.context) {
    s += "  " + shown(c.name) + ":";
    for (const auto& w : c.priority) s += " " + shown(w);
    s += "\n";
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw = quillon::fuzz::bytes(data, size);
  // load_config refuses non-UTF-8 bytes before parsing.
  if (!quillon::text::is_valid_utf8(raw)) return -1;
  const auto parsed = quillon::catalogue::parse_config_text(raw);
  if (!parsed) {
    QFUZZ_CHECK(!parsed.error().text.empty(), "empty error text for " + shown(raw));
    return 0;
  }
  const std::string again = write_config(*parsed);
  const auto reread = quillon::catalogue::parse_config_text(again);
  QFUZZ_CHECK(reread.has_value(), "written config does not read back:\n" + again + "\nerror: " +
                                      (reread ? std::string() : reread.error().text));
  QFUZZ_CHECK(*reread == *parsed, "round trip changed the config:\n" + describe(*parsed) + "became\n" +
                                      describe(*reread));
  return 0;
}
