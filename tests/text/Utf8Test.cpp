/*
 * Tests UTF-8 helpers that count, cut and upper-case by character rather than by byte, keeping a
 * malformed byte as one character.
 */
#include "Utf8.h"

#include <gtest/gtest.h>

using namespace qv::text;

TEST(Utf8, CountsAndCutsByCharacterNotByte) {
  EXPECT_EQ(CharCount("ação"), 4u);
  EXPECT_EQ(CharCount(""), 0u);
  EXPECT_EQ(CharCount("€日"), 2u);
  EXPECT_EQ(CharCount("a\xFF" "b"), 3u);  // a malformed byte counts as one character
  EXPECT_EQ(FirstChars("ação", 2), "aç");
  EXPECT_EQ(FirstChars("ação", 10), "ação");
  EXPECT_EQ(FirstChars("ação", 0), "");
  // The start counts from 1, so position 5 is the P. A start past the end gives empty text.
  EXPECT_EQ(CopyChars("São Paulo", 5, 5), "Paulo");
  EXPECT_EQ(CopyChars("São Paulo", 0, 3), "São");
  EXPECT_EQ(CopyChars("São", 9, 2), "");
}

TEST(Utf8, UpperCasesPortugueseLetters) {
  EXPECT_EQ(UpperCase("ação çãõé ñ ÿ œ"), "AÇÃO ÇÃÕÉ Ñ Ÿ Œ");
  EXPECT_EQ(UpperCase("ß÷µ 12 x"), "ß÷µ 12 X");  // no single upper-case form: unchanged
  // The malformed byte passes through untouched.
  EXPECT_EQ(UpperCase("a\xFF" "b"), "A\xFF" "B");
}
