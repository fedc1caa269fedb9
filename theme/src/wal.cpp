// Typed reading of the wal colour scheme. A SAX reader rather than a DOM so
// that a field repeated in one object is caught even when its first value
// was null, and so that shape errors name the record they expected.
#include "quillon/theme/wal.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <vector>

#include "quillon/catalogue/text.hpp"

namespace quillon::theme {
namespace {

using json = nlohmann::json;

// Handler for the parser's events, with one Frame for each open container. Each value event asks
// expected() once what belongs at this place, then stores, skips or refuses the value; returning
// false stops the parse. For {"colors": {"color0": "#000000"}} the key picks field 0, the inner
// object opens a ColorsObject frame, and the string lands in result.colors under "color0". After a
// failure result may be half filled.
class WalReader {
 public:
  WalColors result;
  std::string error;

  bool null() { return scalar("null", Kind::Null); }
  bool boolean(bool b) { return scalar(b ? "boolean `true`" : "boolean `false`", Kind::Other); }
  bool number_integer(json::number_integer_t v) {
    return scalar("integer `" + std::to_string(v) + "`", Kind::Other);
  }
  bool number_unsigned(json::number_unsigned_t v) {
    return scalar("integer `" + std::to_string(v) + "`", Kind::Other);
  }
  // The parser also hands over the number as it was written, and the message quotes that text
  // rather than a reformatted value.
  bool number_float(json::number_float_t, const json::string_t& text) {
    return scalar("floating point `" + text + "`", Kind::Other);
  }
  bool binary(json::binary_t&) { return scalar("binary", Kind::Other); }

  bool string(json::string_t& s) {
    switch (expected()) {
      case Expect::TooMany: return too_many();
      case Expect::Skip: return true;
      // Plain assignment, so a colour name given twice keeps its later value.
      case Expect::Colour: result.colors[colour_name_] = std::move(s); return true;
      case Expect::OptString: *string_target_ = std::move(s); return true;
      default: return invalid_type("string \"" + s + "\"");
    }
  }

  bool start_object(std::size_t) {
    switch (expected()) {
      case Expect::TooMany: return too_many();
      // The Skip frame makes everything nested inside be skipped too, until its own end event pops
      // it.
      case Expect::Skip: frames_.push_back({Frame::Skip}); return true;
      case Expect::WalColors: frames_.push_back({Frame::WalColorsObject}); return true;
      case Expect::Colors: frames_.push_back({Frame::ColorsObject}); return true;
      case Expect::OptSpecial:
        // special must exist before its frame is pushed, since expected() takes addresses inside
        // it for the members that follow.
        result.special.emplace();
        frames_.push_back({Frame::SpecialObject});
        return true;
      default: return invalid_type("map");
    }
  }

  bool start_array(std::size_t) {
    switch (expected()) {
      case Expect::TooMany: return too_many();
      case Expect::Skip: frames_.push_back({Frame::Skip}); return true;
      case Expect::WalColors: frames_.push_back({Frame::WalColorsArray}); return true;
      case Expect::OptSpecial:
        result.special.emplace();
        frames_.push_back({Frame::SpecialArray});
        return true;
      default: return invalid_type("sequence");
    }
  }

  bool key(json::string_t& k) {
    Frame& f = frames_.back();
    switch (f.kind) {
      case Frame::WalColorsObject:
        if (k == "colors") return field(f, 0, "colors");
        if (k == "special") return field(f, 1, "special");
        // Marks the coming value as skipped. Without this an unknown key would reuse the field of
        // the key before it.
        f.field = -1;
        return true;
      case Frame::SpecialObject:
        if (k == "background") return field(f, 0, "background");
        if (k == "foreground") return field(f, 1, "foreground");
        f.field = -1;
        return true;
      case Frame::ColorsObject: colour_name_ = std::move(k); return true;
      default: return true;  // skipped object
    }
  }

  bool end_object() { return end_container(); }
  bool end_array() {
    const Frame& f = frames_.back();
    // A third element is refused as it arrives, so only arrays of 0 or 1 elements fail here. [{}]
    // leaves index at 1 and gives "invalid length 1".
    if (f.kind == Frame::WalColorsArray && f.index != 2)
      return fail("invalid length " + std::to_string(f.index) + ", expected struct WalColors with 2 elements");
    if (f.kind == Frame::SpecialArray && f.index != 2)
      return fail("invalid length " + std::to_string(f.index) + ", expected struct WalSpecial with 2 elements");
    return end_container();
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // A message that is already set is kept, not replaced by the parser's own.
    if (error.empty()) error = e.what();
    return false;
  }

 private:
  // Only null needs telling apart, because it can clear an optional; the other scalars are refused
  // wherever they are not skipped.
  enum class Kind { Null, Other };
  enum class Expect { WalColors, Colors, OptSpecial, OptString, Colour, Skip, TooMany };
  struct Frame {
    enum Kind { WalColorsObject, WalColorsArray, ColorsObject, SpecialObject, SpecialArray, Skip } kind;
    int field = -1;      // object: the field whose value comes next (-1: skipped member)
    unsigned index = 0;  // array: elements seen so far
    // Indexed by field number: colors and special, or background and foreground. Members with
    // other names are not tracked and may repeat.
    bool seen[2] = {false, false};
  };

  // What the next value must be, counting it as an array element.
  Expect expected() {
    if (frames_.empty()) {
      if (done_) return Expect::Skip;  // the parser refuses a second top-level value itself
      done_ = true;
      return Expect::WalColors;
    }
    Frame& f = frames_.back();
    switch (f.kind) {
      case Frame::Skip: return Expect::Skip;
      case Frame::ColorsObject: return Expect::Colour;
      case Frame::WalColorsObject: return f.field == 0 ? Expect::Colors : f.field == 1 ? Expect::OptSpecial : Expect::Skip;
      case Frame::SpecialObject:
        if (f.field < 0) return Expect::Skip;
        string_target_ = f.field == 0 ? &result.special->background : &result.special->foreground;
        return Expect::OptString;
      case Frame::WalColorsArray: {
        // The count moves on with each call, so calling expected() twice for one value would use
        // up two places.
        unsigned i = f.index++;
        return i == 0 ? Expect::Colors : i == 1 ? Expect::OptSpecial : Expect::TooMany;
      }
      case Frame::SpecialArray: {
        unsigned i = f.index++;
        if (i >= 2) return Expect::TooMany;
        string_target_ = i == 0 ? &result.special->background : &result.special->foreground;
        return Expect::OptString;
      }
    }
    return Expect::Skip;
  }

  // Null clears special, background or foreground. In the place of colors, of a single colour or
  // of the whole record it is refused like any other scalar.
  bool scalar(const std::string& what, Kind kind) {
    Expect e = expected();
    if (e == Expect::Skip) return true;
    if (e == Expect::TooMany) return too_many();
    if (kind == Kind::Null && e == Expect::OptSpecial) {
      result.special.reset();
      return true;
    }
    if (kind == Kind::Null && e == Expect::OptString) {
      string_target_->reset();
      return true;
    }
    return invalid_type(what);
  }

  bool invalid_type(const std::string& what) {
    return fail("invalid type: " + what + ", expected " + expected_text());
  }

  // Only the two array frames lead here, so telling WalColors from WalSpecial is enough.
  bool too_many() {
    const char* record = frames_.back().kind == Frame::WalColorsArray ? "WalColors" : "WalSpecial";
    return fail(std::string("trailing elements, expected struct ") + record + " with 2 elements");
  }

  // The shape that the value just refused was meant to have.
  std::string expected_text() const {
    if (frames_.empty()) return "struct WalColors";
    const Frame& f = frames_.back();
    switch (f.kind) {
      case Frame::ColorsObject: return "a string";
      case Frame::WalColorsObject: return f.field == 0 ? "a map" : "struct WalSpecial";
      // expected() has already counted the refused value, so index 1 means the first element.
      case Frame::WalColorsArray: return f.index == 1 ? "a map" : "struct WalSpecial";
      default: return "a string";
    }
  }

  bool field(Frame& f, int which, const char* name) {
    if (f.seen[which]) return fail(std::string("duplicate field `") + name + "`");
    f.seen[which] = true;
    f.field = which;
    return true;
  }

  bool end_container() {
    frames_.pop_back();
    return true;
  }

  bool fail(std::string message) {
    error = std::move(message);
    return false;
  }

  std::vector<Frame> frames_;
  bool done_ = false;
  std::string colour_name_;
  // Set by expected() just before string() or scalar() uses it. It points into result.special,
  // which must therefore hold a value at that moment.
  std::optional<std::string>* string_target_ = nullptr;
};

}  // namespace

// All or nothing: after an error the half-filled result is dropped and only the message is
// returned. The UTF-8 check covers the whole text, skipped members included. The final true asks
// the parser for strict mode, which refuses text after the top-level value.
Expected<WalColors, std::string> read_wal_colors(std::string_view text) {
  if (!text::is_valid_utf8(text)) return unexpected(std::string("invalid UTF-8"));
  WalReader reader;
  bool ok = json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true);
  if (!ok || !reader.error.empty()) {
    return unexpected(reader.error.empty() ? std::string("invalid JSON") : reader.error);
  }
  return std::move(reader.result);
}

// The key must match exactly. A colour that is present but empty is returned empty; the fallback
// serves a missing key only.
std::string palette_colour(const std::map<std::string, std::string>& colors, const std::string& key,
                           std::string_view fallback) {
  auto it = colors.find(key);
  return it != colors.end() ? it->second : std::string(fallback);
}

// Looks only at the first character, so "~/x" counts as relative and gives nothing.
std::optional<std::string> keep_if_absolute(std::string path) {
  if (!path.empty() && path[0] == '/') return path;
  return std::nullopt;
}

// A non-empty HOME wins, even a relative one; otherwise the user database is asked.
std::optional<std::string> user_home_dir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return std::string(home);

  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no limit to report, which cannot serve as a buffer size.
  if (size < 0) size = 512;
  std::vector<char> buffer(static_cast<size_t>(size));
  struct passwd entry;
  struct passwd* found = nullptr;
  // One attempt only: a too-small buffer (ERANGE) gives no home folder.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  if (!found->pw_dir || !*found->pw_dir) return std::nullopt;
  // pw_dir points into buffer, which ends with this call, so the text is copied out.
  return std::string(found->pw_dir);
}

}  // namespace quillon::theme
