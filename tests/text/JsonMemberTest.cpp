/*
 * Tests GJson, which turns one field's text into a JSON member. The field kind chooses the quoting
 * and the conversion: numbers are written with a point and four decimals, and dates as
 * year-month-day. A comma and a space follow unless the field is final. RemoveUnsafeJsonChars
 * strips characters that would break the output. Numeric kinds throw ConversionError on text that
 * is not a number.
 */
#include "JsonMember.h"

#include <gtest/gtest.h>

#include "Numbers.h"

using namespace qv::text;

TEST(JsonMember, WritesEachKindOfValue) {
  const struct {
    FieldKind kind;
    const char* name;
    bool final;
    const char* value;
    const char* member;
  } cases[] = {
      {FieldKind::Integer, "qtd", false, "5", "\"qtd\":5, "},
      {FieldKind::SmallInt, "tipo", true, "-3", "\"tipo\":-3"},
      {FieldKind::String, "nome", true, "José", "\"nome\":\"José\""},
      {FieldKind::Memo, "obs", false, "linha 1\r\nlinha 2", "\"obs\":\"linha 1linha 2\", "},
      {FieldKind::Float, "preco", false, "1234,5", "\"preco\":1234.5000, "},
      {FieldKind::Currency, "valor", true, "1.234,56", "\"valor\":1234.5600"},
      {FieldKind::BCD, "desc", true, "0.125", "\"desc\":0.1250"},
      {FieldKind::Extended, "lat", true, "-14,62791234", "\"lat\":-14.6279"},
      {FieldKind::Date, "data", true, "01/05/2023", "\"data\":\"2023-05-01\""},
      {FieldKind::TimeStamp, "alt", false, "01/05/2023 10:20:30", "\"alt\":\"2023-05-01\", "},
      {FieldKind::Date, "data", true, "", "\"data\":\"--\""},
      {FieldKind::Other, "x", false, "1", ", "},
      {FieldKind::Other, "x", true, "1", ""},
  };
  // A Memo loses its CR LF, a TimeStamp keeps only its date, an empty Date becomes "--", and an
  // Other kind writes no member, only the separator when not final.
  for (const auto& c : cases) EXPECT_EQ(GJson(c.kind, c.name, c.final, c.value), c.member) << c.member;
}

TEST(JsonMember, RemovesCharactersThatWouldBreakTheFile) {
  // Quotes, apostrophe, backslash, backtick, braces, DEL, tab, Û and control bytes are all
  // dropped.
  EXPECT_EQ(RemoveUnsafeJsonChars("a\"b'c\\d`e{f}g\x7Fh\tiÛj\x01k"), "abcdefghijk");
  EXPECT_EQ(RemoveUnsafeJsonChars(std::string("x\0y", 3)), "xy");
  EXPECT_EQ(RemoveUnsafeJsonChars("ûÚ€Ā"), "ûÚ€Ā");  // only Û itself, and nothing above U+00FF
  EXPECT_EQ(GJson(FieldKind::String, "n", true, "O'Brien \"Jr\""), "\"n\":\"OBrien Jr\"");
}

TEST(JsonMember, FloatThatIsNotANumberIsAnError) {
  // An empty Float gets no placeholder, unlike an empty Date: it throws.
  EXPECT_THROW(GJson(FieldKind::Float, "v", true, ""), ConversionError);
  EXPECT_THROW(GJson(FieldKind::Currency, "v", true, "abc"), ConversionError);
  // GJsonNullNumber writes a zero member in the numeric layout and follows the same final rule.
  EXPECT_EQ(GJsonNullNumber("v", true), "\"v\":0.0000");
  EXPECT_EQ(GJsonNullNumber("v", false), "\"v\":0.0000, ");
}
