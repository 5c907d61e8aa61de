/*
 * Tests the text helpers. LimpaCaracter keeps only ASCII digits. ExtrairRegistro takes a field by
 * zero-based position from separated text. TrocaCaracterEspecial replaces accented letters, and
 * with its second argument true it also removes punctuation and signs.
 */
#include "TextHelpers.h"

#include <gtest/gtest.h>

using namespace qv::text;

TEST(TextHelpers, LimpaCaracterKeepsOnlyDigits) {
  EXPECT_EQ(LimpaCaracter("12.345.678/0001-90"), "12345678000190");
  EXPECT_EQ(LimpaCaracter("(65) 9 9999-0000"), "65999990000");
  EXPECT_EQ(LimpaCaracter("abc"), "");
  EXPECT_EQ(LimpaCaracter("１２"), "");  // full-width digits are not "0".."9"
}

TEST(TextHelpers, ExtrairRegistroReturnsAFieldOnlyWhenASeparatorFollows) {
  const struct {
    const char* text;
    int position;
    const char* separator;
    const char* field;
  } cases[] = {
      {"A|B|C|", 2, "|", "C"}, {"A|B|C", 2, "|", ""}, {"ABC", 0, "|", ""},   {"A|B", 0, "|", "A"},
      {"A|B|C", 1, "|", "B"},  {"A|B", 1, "|", ""},   {"A||B|", 1, "|", ""}, {"A||B|", 2, "|", "B"},
      {"x;;y;;", 1, ";;", "y"}, {"A|B|", -1, "|", ""}, {"A|B|", 5, "|", ""},  {"", 0, "|", ""},
      {"João|Ação|", 1, "|", "Ação"},
  };
  for (const auto& c : cases) {
    // A field counts only when a separator closes it, so "A|B|C" at position 2 gives nothing.
    // Positions out of range and empty fields give empty text, and a separator may be several
    // characters long.
    EXPECT_EQ(ExtrairRegistro(c.text, c.position, c.separator), c.field) << c.text << " @" << c.position;
  }
}

TEST(TextHelpers, TrocaCaracterEspecialReplacesAccents) {
  EXPECT_EQ(TrocaCaracterEspecial("Ação Única Ñandú Über", false), "Acao unica Nandu uber");
  EXPECT_EQ(TrocaCaracterEspecial("äÄèÈìÌöÖ", false), "aAeEiIoO");
  EXPECT_EQ(TrocaCaracterEspecial("R$ (à vista)!", false), "R$ (a vista)!");
}

TEST(TextHelpers, TrocaCaracterEspecialWithExtRemovesSigns) {
  // Here $, the comma, the parentheses and ! go, while the point stays: "1.000,00" becomes
  // "1.00000".
  EXPECT_EQ(TrocaCaracterEspecial("R$ 1.000,00 (à vista)!", true), "R 1.00000 a vista");
  EXPECT_EQ(TrocaCaracterEspecial("a<b>c@d#e%f&g*h_i+j=k{l}m[n]o?p;q:r|s\"t~u^v`w", true), "abcdefghijklmnopqrstuvw");
  // Letters and signs with no plain replacement are dropped entirely.
  EXPECT_EQ(TrocaCaracterEspecial("æÆøØ£ƒªº¿®½¼ßµþýÝ¨´x", true), "x");
}
