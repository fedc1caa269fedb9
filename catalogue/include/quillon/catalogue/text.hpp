// Unicode text helpers shared by every part of quillon. Texts are UTF-8 in
// std::string; code points are char32_t.
#pragma once

#include <string>
#include <string_view>

namespace quillon::text {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool is_valid_utf8(std::string_view s);

// Removes characters with the Unicode White_Space property from both ends.
// The input must be valid UTF-8.
std::string_view trim(std::string_view s);

bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
// Letter or digit in the Unicode sense: Alphabetic, or general category Nd, Nl, No.
bool is_letter_or_digit(char32_t c);

// Whole-text lower-casing: the default full mapping with the final-sigma rule,
// no language tailoring. The input must be valid UTF-8.
std::string to_lower(std::string_view s);

// Per-character lower-casing: the first character of the full mapping of c.
char32_t lower_char(char32_t c);

// Decodes the code point at s[i] and advances i. The input must be valid UTF-8.
char32_t next_code_point(std::string_view s, size_t& i);

void append_utf8(std::string& out, char32_t c);

// Replaces every invalid sequence with U+FFFD.
std::string to_valid_utf8_lossy(std::string_view s);

}  // namespace quillon::text
