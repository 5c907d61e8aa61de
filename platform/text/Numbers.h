#pragma once
// Numbers as the program writes and reads them in pt-BR, independent of the
// operating system's locale: "1.234,50" on screen, "1234.5000" in JSON.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv::text {

// A text that should have held a number did not.
class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(std::string_view text);
};

// An exact decimal value: digits x 10^exponent. Kept as digits so that rounding
// to a fixed number of places is decimal (1.00005 -> 1.0001), not binary.
struct Decimal {
  bool negative = false;
  std::string digits = "0";  // at least one digit, no sign
  int exponent = 0;

  static Decimal FromDouble(double value);                    // throws ConversionError for NaN/inf
  static Decimal FromScaled(std::int64_t units, int scale);   // units / 10^scale, e.g. money at 10^4
  double ToDouble() const;
};

// Reads a number written with a decimal comma or point, with optional
// thousands grouping and exponent: "1.234,50", "1234.5", "-0,5", "1,5E3".
// When both separators appear the later one is the decimal separator; a lone
// separator occurring once is decimal ("1.234" is 1.234), one occurring
// several times groups thousands ("1.234.567"). Blanks around are ignored.
std::optional<Decimal> TryParseDecimal(std::string_view text);
Decimal ParseDecimal(std::string_view text);   // throws ConversionError
double ParseNumber(std::string_view text);     // throws ConversionError

// Rounds half away from zero to `places` decimals; groupSep 0 writes no grouping.
// A value that rounds to zero is written without sign.
std::string FormatFixed(const Decimal& value, int places, char decimalSep, char groupSep);

// "0.##": at most `places` decimals, no trailing zeros ("2,5", "10").
std::string FormatUpTo(const Decimal& value, int places, char decimalSep);
// "#,##0.00" in pt-BR: "1.234,50".
std::string FormatMoney(const Decimal& value);
std::string FormatMoney(double value);

// "0.0000" with a point, as the JSON files carry numbers: "1234.5000".
std::string FormatFixed4(const Decimal& value);
std::string FormatFixed4(double value);

}  // namespace qv::text
