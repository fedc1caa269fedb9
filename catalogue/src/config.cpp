/*
 * Turns the text of config.toml into a Config, or into one error text that names the key path and
 * the position. load_config reads the file and hands its text to parse_config_text, which bounds
 * the key length, lets toml++ build the table and passes that to config_deserialize. The read_
 * functions below walk the nodes and return a Failure at the first mismatch; each caller adds its
 * own path segment on the way out, and display renders the result once at the top. load_config
 * prints errors and falls back to an empty Config, so its callers see no failure.
 */
#include "quillon/catalogue/config.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <sstream>
#include <variant>

#include "quillon/catalogue/files.hpp"
#include "quillon/catalogue/folders.hpp"
#include "quillon/catalogue/text.hpp"

namespace quillon::catalogue {

namespace {

constexpr std::string_view kExpectList = "a sequence";
constexpr std::string_view kExpectText = "a string";
constexpr std::string_view kExpectContext = "struct Context";
constexpr std::string_view kExpectContextLength = "struct Context with 2 elements";

// A typed-reading failure before it is given its display text.
struct Failure {
  std::string message;
  std::vector<std::variant<std::string, size_t>> path;  // outermost first
  // Stays false in a boolean test when no position is known, and position_text then adds nothing.
  toml::source_position where{};

  // Called while an error travels outwards, so each new segment goes to the front. A bad second
  // word in the first context collects [1], then priority, then [0], then context, and ends as
  // context, 0, priority, 1. It consumes the Failure, hence the std::move at the call sites.
  Failure in(std::variant<std::string, size_t> segment) && {
    path.insert(path.begin(), std::move(segment));
    return std::move(*this);
  }
};

template <class T>
using Result = Expected<T, Failure>;

std::string position_text(const toml::source_position& p) {
  if (!p) return {};
  return " at line " + std::to_string(p.line) + ", column " + std::to_string(p.column);
}

// Keys are joined with dots and indexes stand in brackets without one, so the path context, 0,
// priority, 1 prints as `context[0].priority[1]`.
std::string display(const Failure& f) {
  std::string out = f.message;
  if (!f.path.empty()) {
    out += " for key `";
    bool first = true;
    for (const auto& seg : f.path) {
      if (const auto* key = std::get_if<std::string>(&seg)) {
        if (!first) out += '.';
        out += *key;
      } else {
        out += '[' + std::to_string(std::get<size_t>(seg)) + ']';
      }
      first = false;
    }
    out += '`';
  }
  out += position_text(f.where);
  return out;
}

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += hex;
    } else {
      out += c;
    }
  }
  return out + '"';
}

std::string float_text(double d) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, res.ptr);
  // The shortest form of 3.0 is "3", which would read like an integer, so it becomes "3.0". The
  // letters searched for leave exponents such as 1e+300, and inf and nan, as they are.
  if (s.find_first_of(".eninf") == std::string::npos) s += ".0";
  return s;
}

// The found kind, as an invalid-type error names it.
std::string describe(const toml::node& n) {
  if (const auto* s = n.as_string()) return "string " + quoted(s->get());
  if (const auto* i = n.as_integer()) return "integer `" + std::to_string(i->get()) + "`";
  if (const auto* f = n.as_floating_point()) return "floating point `" + float_text(f->get()) + "`";
  if (const auto* b = n.as_boolean()) return std::string("boolean `") + (b->get() ? "true" : "false") + "`";
  if (n.is_array()) return "sequence";
  if (n.is_table()) return "map";
  // Only the date and time kinds are left at this point, and toml++ prints those through its
  // stream operators.
  std::ostringstream os;
  if (const auto* d = n.as_date()) os << d->get();
  else if (const auto* t = n.as_time()) os << t->get();
  else if (const auto* dt = n.as_date_time()) os << dt->get();
  return "datetime `" + os.str() + "`";
}

Failure invalid_type(const toml::node& n, std::string_view expected) {
  return Failure{"invalid type: " + describe(n) + ", expected " + std::string(expected), {}, n.source().begin};
}

// toml++ keeps a table's keys sorted; the readers walk them as the file gives them.
std::vector<std::pair<const toml::key*, const toml::node*>> in_document_order(const toml::table& t) {
  // The pairs point into the table, so the result must not outlive it.
  std::vector<std::pair<const toml::key*, const toml::node*>> out;
  out.reserve(t.size());
  for (const auto& [k, v] : t) out.emplace_back(&k, &v);
  // Compares by line, then by column. The order decides which error is reported when a table holds
  // several, because the readers stop at the first.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    const auto& pa = a.first->source().begin;
    const auto& pb = b.first->source().begin;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
  });
  return out;
}

Result<std::string> read_text(const toml::node& n) {
  if (const auto* s = n.as_string()) return s->get();
  return unexpected(invalid_type(n, kExpectText));
}

Result<std::vector<std::string>> read_texts(const toml::node& n) {
  const auto* arr = n.as_array();
  if (arr == nullptr) return unexpected(invalid_type(n, kExpectList));
  std::vector<std::string> out;
  out.reserve(arr->size());
  for (size_t i = 0; i < arr->size(); ++i) {
    auto s = read_text(*arr->get(i));
    // The index is added here because read_text knows nothing about the list around its node.
    if (!s) return unexpected(std::move(s.error()).in(i));
    out.push_back(std::move(*s));
  }
  return out;
}

Failure duplicate_field(std::string_view name, const toml::key& key) {
  return Failure{"duplicate field `" + std::string(name) + "`", {}, key.source().begin};
}

// Accepts a context in two shapes: a table with name and priority, or an array with the same
// values by position. In a table, unknown keys are ignored, a missing priority gives an empty
// list, and a missing name is an error.
Result<Context> read_context(const toml::node& n) {
  if (const auto* table = n.as_table()) {
    std::optional<std::string> name;
    std::optional<std::vector<std::string>> priority;
    for (const auto& [key, value] : in_document_order(*table)) {
      if (key->str() == "name") {
        if (name) return unexpected(duplicate_field("name", *key));
        auto s = read_text(*value);
        if (!s) return unexpected(std::move(s.error()).in(std::string("name")));
        name = std::move(*s);
      } else if (key->str() == "priority") {
        if (priority) return unexpected(duplicate_field("priority", *key));
        auto words = read_texts(*value);
        if (!words) return unexpected(std::move(words.error()).in(std::string("priority")));
        priority = std::move(*words);
      }
    }
    // Can only be decided after the whole table was walked, since the keys may come in any order.
    // The position is that of the table itself.
    if (!name) return unexpected(Failure{"missing field `name`", {}, n.source().begin});
    return Context{std::move(*name), priority ? std::move(*priority) : std::vector<std::string>{}};
  }
  if (const auto* arr = n.as_array()) {
    // The fields in declared order: the name, then the priority list.
    if (arr->empty()) {
      return unexpected(Failure{"invalid length 0, expected " + std::string(kExpectContextLength), {},
                                n.source().begin});
    }
    Context c;
    auto name = read_text(*arr->get(0));
    if (!name) return unexpected(std::move(name.error()).in(size_t{0}));
    c.name = std::move(*name);
    // The array form may stop after the name: ["work"] gives an empty priority list. Elements
    // after the second are not read.
    if (arr->size() > 1) {
      auto words = read_texts(*arr->get(1));
      if (!words) return unexpected(std::move(words.error()).in(size_t{1}));
      c.priority = std::move(*words);
    }
    return c;
  }
  return unexpected(invalid_type(n, kExpectContext));
}

Result<std::vector<Context>> read_contexts(const toml::node& n) {
  const auto* arr = n.as_array();
  if (arr == nullptr) return unexpected(invalid_type(n, kExpectList));
  std::vector<Context> out;
  out.reserve(arr->size());
  for (size_t i = 0; i < arr->size(); ++i) {
    auto c = read_context(*arr->get(i));
    if (!c) return unexpected(std::move(c.error()).in(i));
    out.push_back(std::move(*c));
  }
  return out;
}

Result<Config> read_config(const toml::table& top) {
  std::optional<std::vector<Context>> context;
  for (const auto& [key, value] : in_document_order(top)) {
    // Other top-level keys are skipped without an error. A document with no context key gives an
    // empty Config.
    if (key->str() != "context") continue;
    if (context) return unexpected(duplicate_field("context", *key));
    auto list = read_contexts(*value);
    if (!list) return unexpected(std::move(list.error()).in(std::string("context")));
    context = std::move(*list);
  }
  return Config{context ? std::move(*context) : std::vector<Context>{}};
}

// toml++ words a key given twice as a redefinition; name it plainly.
std::string parse_error_text(const toml::parse_error& e) {
  const std::string_view d = e.description();
  const std::string where = position_text(e.source().begin);
  constexpr std::string_view kRedefine = "cannot redefine existing ";
  // Takes the text between the first two single quotes after the phrase: "cannot redefine existing
  // string 'name'" becomes "duplicate key `name`". Without such a pair of quotes the description
  // of toml++ is used unchanged.
  if (const size_t at = d.find(kRedefine); at != std::string_view::npos) {
    const size_t open = d.find('\'', at);
    const size_t close = open == std::string_view::npos ? open : d.find('\'', open + 1);
    if (close != std::string_view::npos) {
      return "duplicate key `" + std::string(d.substr(open + 1, close - open - 1)) + "`" + where;
    }
  }
  return std::string(d) + where;
}

// Assembles the line first and writes it with one call, so that it reaches standard error as one
// piece.
void print_error(std::string_view what, const std::string& path, std::string_view detail) {
  std::string line = "quillon: ";
  line += what;
  line += ' ';
  line += path;
  line += ": ";
  line += detail;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

Expected<Config, ConfigError> config_deserialize(const toml::table& top) {
  auto r = read_config(top);
  if (!r) return unexpected(ConfigError{display(r.error())});
  return std::move(*r);
}

Expected<Context, ConfigError> context_deserialize(const toml::node& value) {
  auto r = read_context(value);
  if (!r) return unexpected(ConfigError{display(r.error())});
  return std::move(*r);
}

// toml++ builds its tables, and walks and frees them again, by recursion: one
// key of tens of thousands of dotted parts (or a table header as long) runs
// the stack out. Nesting of arrays and inline tables the reader bounds itself;
// the parts of one key are bounded here, before parsing. Dots inside strings
// and comments do not count, and a character that cannot stand in a dotted
// key ends the count. A second count that takes quotes as key characters
// keeps a slip in telling strings apart on the side of refusing.
constexpr size_t kMaxKeyParts = 1000;

// Returns the position of the dot that reaches the limit, or nothing. The limit counts dots, so a
// key of 1000 parts has 999 and passes, while one of 1001 parts is refused. This is one pass over
// the bytes without recursion, so long input cannot exhaust the stack here.
std::optional<toml::source_position> overlong_key(std::string_view text) {
  auto key_char = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ' ' || c == '\t';
  };
  // dots follows the string and comment rules, while plain_dots sees each byte in turn. A run of
  // 1000 dots inside a string or comment, broken only by key characters or quotes, is therefore
  // refused through the second count.
  size_t dots = 0, plain_dots = 0;
  toml::source_position at{1, 1}, found{};
  size_t i = 0;
  // The single place that advances i, which keeps the position and plain_dots in step with the
  // text. Calling it at the end of the text would read out of range, so callers check first.
  // Columns count bytes.
  auto step = [&] {
    const char c = text[i++];
    plain_dots = c == '.' ? plain_dots + 1 : (key_char(c) || c == '"' || c == '\'' ? plain_dots : 0);
    if (plain_dots >= kMaxKeyParts && !found) found = at;
    if (c == '\n') {
      ++at.line;
      at.column = 1;
    } else {
      ++at.column;
    }
  };
  while (i < text.size() && !found) {
    const char c = text[i];
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') step();
      dots = 0;
    } else if (c == '"' || c == '\'') {
      // A string: part of a key when quoted, skipped whole either way.
      const bool multi = text.substr(i, 3) == std::string(3, c);
      // Steps past the opening quotes, so that the loop below does not take them for the closing
      // ones. The dot count is left alone: in a."b".c the quoted part belongs to the same key.
      for (int k = multi ? 3 : 1; k > 0; --k) step();
      while (i < text.size()) {
        if (text[i] == c && (!multi || text.substr(i, 3) == std::string(3, c))) {
          // A run is consumed whole only for the three-quote form. When five quotes end such a
          // string, the first two are text and the last three close it, and stopping after three
          // would open a new string with the rest.
          size_t run = 0;
          while (i + run < text.size() && text[i + run] == c) ++run;
          // Up to two more quotes before the closing three belong to the text.
          for (size_t k = multi ? run : 1; k > 0; --k) step();
          break;
        }
        // A one-line string cannot cross a line end, so an unclosed one stops here and the
        // following lines are scanned as normal text.
        if (!multi && text[i] == '\n') break;
        // Escapes exist only in double-quoted strings. The backslash is stepped over here and the
        // character after it below, so an escaped quote does not end the string.
        if (c == '"' && text[i] == '\\' && i + 1 < text.size()) step();
        step();
      }
    } else {
      if (c == '.') {
        if (++dots >= kMaxKeyParts) return at;
      } else if (!key_char(c)) {
        dots = 0;
      }
      step();
    }
  }
  if (found) return found;
  return std::nullopt;
}

Expected<Config, ConfigError> parse_config_text(std::string_view text) {
  // The mark is dropped before anything is counted, so reported columns start at the first real
  // character.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Must run before toml::parse, because a stack overflow inside the parser could not be caught as
  // an exception.
  if (const auto at = overlong_key(text)) {
    return unexpected(ConfigError{"key of more than " + std::to_string(kMaxKeyParts) + " dotted parts" +
                                  position_text(*at)});
  }
  toml::table doc;
  try {
    doc = toml::parse(text);
  } catch (const toml::parse_error& e) {
    return unexpected(ConfigError{parse_error_text(e)});
  } catch (const std::exception& e) {
    return unexpected(ConfigError{e.what()});
  }
  return config_deserialize(doc);
}

// A missing file is normal and gives an empty Config silently. Other failures are printed, and
// also give an empty Config, not a partly read one.
Config load_config() {
  const std::string path = join_path(config_dir(), "config.toml");
  auto data = read_regular_file(path);
  if (!data) {
    if (!data.error().not_found()) print_error("could not read", path, data.error().text);
    return {};
  }
  if (!text::is_valid_utf8(*data)) {
    print_error("could not read", path, "stream did not contain valid UTF-8");
    return {};
  }
  auto config = parse_config_text(*data);
  if (!config) {
    print_error("parse error in", path, config.error().text);
    return {};
  }
  return std::move(*config);
}

// An exact name wins wherever it stands in the list, even after "default"; among equal names the
// first one counts. Returns null when neither exists. The pointer leads into config and is valid
// only as long as its list is unchanged.
const Context* context_for(const Config& config, std::string_view name) {
  if (config.context.empty()) return nullptr;
  for (const Context& c : config.context) {
    if (c.name == name) return &c;
  }
  for (const Context& c : config.context) {
    if (c.name == "default") return &c;
  }
  return nullptr;
}

}  // namespace quillon::catalogue
