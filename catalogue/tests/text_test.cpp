#include "quillon/catalogue/text.hpp"

#include <gtest/gtest.h>

using namespace quillon::text;

TEST(Text, LowerWholeTextAppliesFinalSigmaAndFullMappings) {
  EXPECT_EQ(to_lower("ΟΔΟΣ"), "οδος");               // final sigma at the end
  EXPECT_EQ(to_lower("ΣΑ"), "σα");                   // not final at the start
  EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");      // U+0130 becomes two characters
  EXPECT_EQ(to_lower("Firefox Web"), "firefox web");
}

TEST(Text, LowerCharKeepsFirstOfFullMapping) {
  EXPECT_EQ(lower_char(U'\u0130'), U'i');
  EXPECT_EQ(lower_char(U'\u03A3'), U'\u03C3');  // never final sigma
  EXPECT_EQ(lower_char(U'A'), U'a');
  EXPECT_EQ(lower_char(U'1'), U'1');
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim("\t a b \r\n"), "a b");
  EXPECT_EQ(trim("\u3000x\u00A0\u2028"), "x");
  EXPECT_EQ(trim("\u200Bx"), "\u200Bx");  // zero-width space is not White_Space
  EXPECT_EQ(trim("   "), "");
}

TEST(Text, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("plain ÄÖ 😀"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("abc\xE2\x82"));       // truncated
  EXPECT_EQ(to_valid_utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

TEST(Text, LetterOrDigit) {
  EXPECT_TRUE(is_letter_or_digit(U'é'));
  EXPECT_TRUE(is_letter_or_digit(U'\u0663'));  // Arabic-Indic three, Nd
  EXPECT_TRUE(is_letter_or_digit(U'\u2167'));  // Roman numeral, Nl
  EXPECT_FALSE(is_letter_or_digit(U'-'));
  EXPECT_FALSE(is_letter_or_digit(U'.'));
}
