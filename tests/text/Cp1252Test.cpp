#include "Cp1252.h"

#include <gtest/gtest.h>

using namespace qv::text;

TEST(Cp1252, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(Cp1252, MapsTheWindowsRangeAndLatinLetters) {
  EXPECT_EQ(Cp1252ToUtf8("\x80\x8A\x93\x94\x9F"), "€Š“”Ÿ");
  EXPECT_EQ(Utf8ToCp1252("ação €"), "a\xE7\xE3o \x80");
  EXPECT_EQ(Utf8ToCp1252("—…™"), "\x97\x85\x99");
}

TEST(Cp1252, CharactersOutsideThePageBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToCp1252("日本 Ω"), "?? ?");
  EXPECT_EQ(Utf8ToCp1252("a\xC3" "b"), "a?b");  // a cut multi-byte sequence
}
