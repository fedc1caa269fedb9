/*
 * Handles UTF-8 text: checking, decoding, encoding, classifying, trimming and lowercasing it.
 * ASCII takes short paths in most of these functions, and ICU supplies the Unicode properties and
 * case mappings for the rest. The decoder makes no checks of its own, so text for it, and for trim
 * which uses it, must have passed is_valid_utf8 or come from to_valid_utf8_lossy.
 */
#include "quillon/catalogue/text.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <vector>

namespace quillon::text {

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  if (s.size() > static_cast<size_t>(INT32_MAX)) {
    // ICU's macros use 32-bit offsets; check huge inputs in pieces at safe cuts.
    size_t i = 0;
    while (i < s.size()) {
      size_t end = std::min(s.size(), i + (size_t{1} << 30));
      while (end < s.size() && (static_cast<uint8_t>(s[end]) & 0xC0) == 0x80) ++end;
      if (!is_valid_utf8(s.substr(i, end - i))) return false;
      i = end;
    }
    return true;
  }
  int32_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    // U8_NEXT moves i past the sequence and gives a negative value for an ill-formed one,
    // including overlong forms and encoded surrogates.
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

// The lead byte alone decides the length, so i must stand on the first byte of a complete
// sequence. C3 A4 gives (3 << 6) | 0x24 = U+00E4 and moves i by 2.
char32_t next_code_point(std::string_view s, size_t& i) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  auto cont = [&](size_t k) { return static_cast<char32_t>(static_cast<uint8_t>(s[i + k]) & 0x3F); };
  char32_t c;
  if (b0 < 0xE0) {
    c = (char32_t(b0 & 0x1F) << 6) | cont(1);
    i += 2;
  } else if (b0 < 0xF0) {
    c = (char32_t(b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2);
    i += 3;
  } else {
    c = (char32_t(b0 & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
    i += 4;
  }
  return c;
}

// Expects a valid code point, as the range is not checked. U+FFFD takes the three-byte branch and
// gives EF BF BD.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_alphabetic(char32_t c) {
  // Setting bit 0x20 folds capitals onto small letters: 'A' (0x41) becomes 0x61, while '[' (0x5B)
  // becomes 0x7B, just past 'z'.
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_letter_or_digit(char32_t c) {
  if (c < 0x80) return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9');
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  // Adds numbers that are not alphabetic, such as superscript two.
  const int8_t t = u_charType(static_cast<UChar32>(c));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

std::string_view trim(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    size_t j = b;
    if (!is_white_space(next_code_point(s, j))) break;
    b = j;
  }
  size_t e = s.size();
  while (e > b) {
    // Step back to the lead byte of the last character, so that a trailing U+3000 goes as one unit
    // of three bytes.
    size_t k = e - 1;
    while (k > b && (static_cast<uint8_t>(s[k]) & 0xC0) == 0x80) --k;
    size_t j = k;
    if (!is_white_space(next_code_point(s, j))) break;
    e = k;
  }
  return s.substr(b, e - b);
}

std::string to_lower(std::string_view s) {
  bool ascii = true;
  for (char ch : s) {
    if (static_cast<uint8_t>(ch) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string out(s);
    for (auto& ch : out)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    return out;
  }
  // UTF-16 round trip through ICU's full mapping; the root locale ("") has
  // no tailoring and applies the final-sigma context rule.
  std::vector<UChar> in(s.size() + 1);
  int32_t in_len = 0;
  UErrorCode err = U_ZERO_ERROR;
  // No UTF-8 sequence needs more UTF-16 units than it has bytes, so the buffer is large enough.
  // Ill-formed input makes the call fail, and the text is then returned unchanged.
  u_strFromUTF8(in.data(), static_cast<int32_t>(in.size()), &in_len, s.data(),
                static_cast<int32_t>(s.size()), &err);
  if (U_FAILURE(err)) return std::string(s);
  // Lowercasing can lengthen text: U+0130 becomes "i" plus a combining dot, two units from one.
  std::vector<UChar> low(static_cast<size_t>(in_len) * 3 + 1);
  err = U_ZERO_ERROR;
  int32_t low_len = u_strToLower(low.data(), static_cast<int32_t>(low.size()), in.data(), in_len, "", &err);
  if (U_FAILURE(err)) return std::string(s);
  // One UTF-16 unit needs at most three bytes; a surrogate pair needs four for its two units.
  std::string out(static_cast<size_t>(low_len) * 3, '\0');
  int32_t out_len = 0;
  err = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, low.data(), low_len, &err);
  if (U_FAILURE(err)) return std::string(s);
  out.resize(static_cast<size_t>(out_len));
  return out;
}

char32_t lower_char(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  UChar in[2];
  int32_t in_len = 0;
  UBool bad = false;
  U16_APPEND(in, in_len, 2, static_cast<UChar32>(c), bad);
  if (bad) return c;
  UChar low[8];
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = u_strToLower(low, 8, in, in_len, "", &err);
  if (U_FAILURE(err) || n <= 0) return c;
  UChar32 first;
  int32_t k = 0;
  // Only the first code point of the mapping is kept, so U+0130 gives plain "i" here, while
  // to_lower keeps the combining dot as well.
  U16_NEXT(low, k, n, first);
  return static_cast<char32_t>(first);
}

std::string to_valid_utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // A single bad byte grows to the three bytes of U+FFFD, so the result can be longer than the
    // input.
    append_utf8(out, c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c));
  }
  return out;
}

}  // namespace quillon::text
