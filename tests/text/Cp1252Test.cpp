#include "Cp1252.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Utf8.h"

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

// Every code point, each after an ASCII run of another length (so that characters fall on
// every position of the eight-byte steps), against the page's table read backwards.
TEST(Cp1252, EveryCodePointBecomesItsByteOrAQuestionMark) {
  std::u32string porByte(256, 0);
  for (int b = 0; b < 256; ++b) porByte[b] = CharOfByte(static_cast<unsigned char>(b));
  std::string utf8, esperado;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string ascii(cp % 11, 'a');
    utf8 += ascii;
    esperado += ascii;
    qv::text::AppendUtf8(utf8, cp);
    const auto b = porByte.find(cp);
    esperado += b == std::u32string::npos ? '?' : static_cast<char>(b);
  }
  EXPECT_EQ(Utf8ToCp1252(utf8), esperado);
  std::string anexado = "j\xE1";  // bytes already in the page stay
  AppendCp1252(anexado, utf8);
  EXPECT_EQ(anexado, "j\xE1" + esperado);
}

TEST(Cp1252, MalformedBytesEachBecomeAQuestionMark) {
  const std::vector<std::pair<std::string, std::string>> casos{
      {"abcdefg\xC3", "abcdefg?"},                      // cut at the end, after a run
      {"abcdefgh\x80" "abcdefgh", "abcdefgh?abcdefgh"},  // lone continuation at a word's start
      {"\xC0\x80", "??"},                                // overlong
      {"\xED\xA0\x80", "???"},                           // surrogate
      {"\xF4\x90\x80\x80", "????"},                      // past U+10FFFF
      {"\xE2\x82" "abc", "??abc"},                         // cut before ASCII
      {"\xFF\xFE", "??"},
  };
  for (const auto& [entrada, saida] : casos) EXPECT_EQ(Utf8ToCp1252(entrada), saida) << entrada;
}
