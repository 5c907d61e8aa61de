/*
 * Tests number reading and writing. ParseNumber and TryParseDecimal accept a comma or a point as
 * the decimal mark, with the other as thousands grouping, along with a sign, surrounding spaces
 * and an exponent. FormatMoney writes Brazilian money with two decimals. FormatFixed4 writes a
 * point and four decimals, and FormatUpTo drops trailing zeros. Rounding is half away from zero,
 * done on the decimal value.
 */
#include "Numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace qv::text;

TEST(Numbers, ParsesCommaPointGroupingAndExponent) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"1.234,50", 1234.5}, {"1234.5", 1234.5},     {"-0,5", -0.5},        {"1.234", 1.234},
      {"1.234.567", 1234567}, {"1,234.5", 1234.5},  {" 12 ", 12},          {"1,5E3", 1500},
      {",5", 0.5},            {"+3", 3},            {"0,0001", 0.0001},    {"1e-2", 0.01},
      {"-1.234.567,89", -1234567.89},
  };
  // A lone point with three digits reads as a decimal: "1.234" is 1.234. Two points, as in
  // "1.234.567", read as grouping. When both marks appear, as in "1,234.5", the last one is the
  // decimal.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ParseNumber(c.text), c.value) << c.text;
}

TEST(Numbers, RefusesWhatIsNotANumber) {
  for (const char* text : {"", " ", "abc", "1,2,3", "12.34.56", "1e", "1e+", "--1", "1.234,5.6", "NaN", "inf",
                           "1 234", "12a", ".", "-", "1e999999", "1e500"}) {
    // Both entry points refuse the same texts: repeated decimal marks, misplaced grouping, a
    // dangling exponent, NaN, inf and exponents that overflow a double.
    EXPECT_FALSE(TryParseDecimal(text).has_value()) << text;
    EXPECT_THROW(ParseNumber(text), ConversionError) << text;
  }
}

TEST(Numbers, FormatsMoneyInBrazilianForm) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1234.5, "1.234,50"}, {0, "0,00"},         {-1234567.891, "-1.234.567,89"}, {0.005, "0,01"},
      {-0.004, "0,00"},     {999.995, "1.000,00"}, {12, "12,00"},                 {123456, "123.456,00"},
  };
  // 0.005 rounds up to 0,01, and -0.004 rounds to zero with no minus sign. 999.995 carries into a
  // new thousands group.
  for (const auto& c : cases) EXPECT_EQ(FormatMoney(c.value), c.text) << c.value;
}

TEST(Numbers, FormatsFourDecimalsWithPointRoundingHalfAwayFromZero) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"1234,5", "1234.5000"}, {"1.00005", "1.0001"}, {"-2,5", "-2.5000"},     {"-0,00004", "0.0000"},
      {"1e20", "100000000000000000000.0000"},        {"0", "0.0000"},         {"1.234,56789", "1234.5679"},
      {"9,99995", "10.0000"},
  };
  // In "9,99995" the carry runs through all four decimals into the integer part, giving 10.0000.
  for (const auto& c : cases) EXPECT_EQ(FormatFixed4(ParseDecimal(c.in)), c.out) << c.in;
  EXPECT_EQ(FormatFixed4(1.00005), "1.0001");  // decimal, not binary, rounding of a double
}

TEST(Numbers, FormatsUpToTwoDecimalsWithoutTrailingZeros) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"10", "10"}, {"2,5", "2,5"}, {"2,50", "2,5"}, {"0", "0"}, {"-0,004", "0"}, {"1,999", "2"}, {"1234,567", "1234,57"}};
  // "1,999" becomes "2": when the fraction rounds to zero it is dropped along with the mark.
  for (const auto& c : cases) EXPECT_EQ(FormatUpTo(ParseDecimal(c.in), 2, ','), c.out) << c.in;
}

TEST(Numbers, ScaledIntegersKeepEveryDigit) {
  // FromScaled(-12345, 4) is -1.2345, which rounds to -1,23 as money. The int64 minimum keeps
  // every digit.
  EXPECT_EQ(FormatMoney(Decimal::FromScaled(-12345, 4)), "-1,23");
  EXPECT_EQ(FormatFixed4(Decimal::FromScaled(12345678, 4)), "1234.5678");
  EXPECT_EQ(FormatFixed4(Decimal::FromScaled(std::numeric_limits<std::int64_t>::min(), 4)),
            "-922337203685477.5808");
}
