#include "Numbers.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace qv::text {

namespace {

// Decimal digits before the point beyond which a text is not taken as a number.
constexpr long kMaxMagnitude = 400;
// Exponents beyond this are refused outright, so that sums of exponents stay in range.
constexpr int kMaxExponent = 100000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The decimal separator of a mantissa, or 0 when it has none.
char DecimalSeparatorOf(std::string_view mantissa) {
  // "1.234,56" has its comma after the point, so ',' is decimal. "1,234" has one comma, so ',' is
  // decimal. "1,234,567" has two commas, so there is no decimal separator and the commas group
  // thousands.
  const auto lastComma = mantissa.rfind(',');
  const auto lastPoint = mantissa.rfind('.');
  const bool hasComma = lastComma != std::string_view::npos;
  const bool hasPoint = lastPoint != std::string_view::npos;
  if (hasComma && hasPoint) return lastComma > lastPoint ? ',' : '.';
  if (hasComma) return mantissa.find(',') == lastComma ? ',' : 0;
  if (hasPoint) return mantissa.find('.') == lastPoint ? '.' : 0;
  return 0;
}

// Digits of an integer part grouped by `group` (first group 1..3 digits, the
// others exactly 3); an ungrouped part must be digits only.
std::optional<std::string> IntegerDigits(std::string_view part, char group) {
  std::string digits;
  std::size_t groupLength = 0;
  bool grouped = false;
  for (const char c : part) {
    if (IsDigit(c)) {
      digits += c;
      ++groupLength;
      if (grouped && groupLength > 3) return std::nullopt;
    } else if (group != 0 && c == group) {
      // "12.345.678" passes; "1234.567" fails because the first group has more than 3 digits;
      // ".123" fails because it starts with an empty group.
      if (groupLength == 0 || (!grouped && groupLength > 3) || (grouped && groupLength != 3)) return std::nullopt;
      grouped = true;
      groupLength = 0;
    } else {
      return std::nullopt;
    }
  }
  // The last group must also have 3 digits: "1.2.3" fails.
  if (grouped && groupLength != 3) return std::nullopt;
  return digits;
}

// The exponent after an "e": an optional sign and at least one digit.
std::optional<int> ExponentOf(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars would accept a second sign, so the IsDigit test refuses texts like "e--5".
  if (text.empty() || !IsDigit(text.front()) || ec != std::errc() || ptr != end) return std::nullopt;
  // value is not negative here, so this one bound covers both signs.
  if (value > kMaxExponent) return std::nullopt;
  return negative ? -value : value;
}

// The separator that groups thousands: whichever of "." and "," is present and
// is not the decimal separator.
char GroupSeparatorOf(std::string_view mantissa, char decimalSep) {
  for (const char c : {'.', ','}) {
    // When both marks are present, one of them is the decimal separator, so at most one candidate
    // qualifies.
    if (c != decimalSep && mantissa.find(c) != std::string_view::npos) return c;
  }
  return 0;
}

std::string StripLeadingZeros(std::string digits) {
  const auto first = digits.find_first_not_of('0');
  // All zeros keep a single "0", so digits is never empty.
  if (first == std::string::npos) return "0";
  return digits.substr(first);
}

bool IsZero(const std::string& digits) { return digits.find_first_not_of('0') == std::string::npos; }

void IncrementDigits(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
  // The carry passes the first digit: "999" becomes "1000".
  digits.insert(digits.begin(), '1');
}

// value x 10^places as an integer digit string, rounded half away from zero.
std::string ScaledRoundedDigits(const Decimal& value, int places) {
  std::string digits = value.digits;
  // Example: digits "12345" with exponent -3 is 12.345. At 2 places shift is -1, so one digit is
  // dropped; that digit is '5', so the result rounds up to "1235", i.e. 12.35.
  const long shift = static_cast<long>(value.exponent) + places;
  if (shift >= 0) return digits + std::string(static_cast<std::size_t>(shift), '0');
  const auto dropped = static_cast<std::size_t>(-shift);
  // When dropped equals the size, the first dropped digit still decides: 0.006 at 2 places gives
  // "1", i.e. 0.01. Only when more digits are dropped than exist is the value 0.
  if (dropped > digits.size()) return "0";
  const bool roundUp = dropped > 0 && digits[digits.size() - dropped] >= '5';
  digits.resize(digits.size() - dropped);
  if (digits.empty()) digits = "0";
  if (roundUp) IncrementDigits(digits);
  return digits;
}

std::string GroupThousands(const std::string& integerDigits, char groupSep) {
  if (groupSep == 0) return integerDigits;
  std::string out;
  const std::size_t n = integerDigits.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A separator goes before each digit whose distance from the end is a multiple of 3: "1234567"
    // becomes "1.234.567".
    if (i > 0 && (n - i) % 3 == 0) out += groupSep;
    out += integerDigits[i];
  }
  return out;
}

}  // namespace

ConversionError::ConversionError(std::string_view text)
    : std::runtime_error("'" + std::string(text) + "' não é um valor numérico válido") {}

Decimal Decimal::FromDouble(double value) {
  if (!std::isfinite(value)) throw ConversionError(std::to_string(value));
  char buffer[64];
  // to_chars writes the shortest text that reads back as the same double, so 0.1 becomes "0.1"
  // rather than its binary expansion.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);  // shortest round trip
  return ParseDecimal(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

Decimal Decimal::FromScaled(std::int64_t units, int scale) {
  Decimal d;
  d.negative = units < 0;
  // Through unsigned so that the most negative value keeps its magnitude.
  const auto magnitude = d.negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  d.digits = std::to_string(magnitude);
  d.exponent = -scale;
  return d;
}

double Decimal::ToDouble() const {
  // Builds a text such as "-12345e-3" and lets from_chars do the rounding.
  const std::string text = (negative ? "-" : "") + digits + "e" + std::to_string(exponent);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Out of range: a negative exponent means underflow and gives 0; otherwise the value
    // overflowed and gives infinity with the value's sign.
    return IsZero(digits) || exponent < 0 ? 0.0 : (negative ? -HUGE_VAL : HUGE_VAL);
  }
  return value;
}

std::optional<Decimal> TryParseDecimal(std::string_view text) {
  std::string_view s = TrimBlanks(text);
  Decimal result;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    result.negative = s.front() == '-';
    s.remove_prefix(1);
  }
  const auto e = s.find_first_of("eE");
  const std::string_view mantissa = s.substr(0, e);
  // No "e" means exponent 0; "1e" fails in ExponentOf because nothing follows.
  const auto exponent = e == std::string_view::npos ? std::optional<int>(0) : ExponentOf(s.substr(e + 1));
  if (!exponent) return std::nullopt;

  const char decimalSep = DecimalSeparatorOf(mantissa);
  const char groupSep = GroupSeparatorOf(mantissa, decimalSep);
  const auto sepPos = decimalSep == 0 ? std::string_view::npos : mantissa.rfind(decimalSep);
  const auto integerPart = IntegerDigits(mantissa.substr(0, sepPos), groupSep);
  const auto fractionPart = sepPos == std::string_view::npos ? std::optional<std::string>("")
                                                             : IntegerDigits(mantissa.substr(sepPos + 1), 0);
  // Refuses a mantissa with no digits at all, such as "", "-" or ",".
  if (!integerPart || !fractionPart || integerPart->size() + fractionPart->size() == 0) return std::nullopt;

  result.digits = StripLeadingZeros(*integerPart + *fractionPart);
  // "1.234,5e2" gives digits "12345" with exponent 2 - 1 = 1, i.e. 123450.
  result.exponent = *exponent - static_cast<int>(fractionPart->size());
  // Far beyond any double: refuse rather than write a text of countless zeros.
  if (!IsZero(result.digits) && result.exponent + static_cast<long>(result.digits.size()) > kMaxMagnitude) {
    return std::nullopt;
  }
  return result;
}

Decimal ParseDecimal(std::string_view text) {
  auto value = TryParseDecimal(text);
  if (!value) throw ConversionError(text);
  return *value;
}

// Throws ConversionError, as ParseDecimal does.
double ParseNumber(std::string_view text) { return ParseDecimal(text).ToDouble(); }

std::string FormatFixed(const Decimal& value, int places, char decimalSep, char groupSep) {
  std::string scaled = ScaledRoundedDigits(value, places);
  // The sign is dropped when rounding gives zero: -0.001 at 2 places prints "0,00", not "-0,00".
  const bool negative = value.negative && !IsZero(scaled);
  // Padding leaves at least one integer digit: 0.05 at 2 places scales to "5", is padded to "005",
  // and prints "0,05".
  if (scaled.size() < static_cast<std::size_t>(places) + 1) {
    scaled.insert(0, static_cast<std::size_t>(places) + 1 - scaled.size(), '0');
  }
  const std::size_t integerLength = scaled.size() - static_cast<std::size_t>(places);
  std::string out = negative ? "-" : "";
  out += GroupThousands(StripLeadingZeros(scaled.substr(0, integerLength)), groupSep);
  if (places > 0) {
    out += decimalSep;
    out += scaled.substr(integerLength);
  }
  return out;
}

std::string FormatUpTo(const Decimal& value, int places, char decimalSep) {
  std::string out = FormatFixed(value, places, decimalSep, 0);
  if (places <= 0) return out;
  while (out.back() == '0') out.pop_back();
  if (out.back() == decimalSep) out.pop_back();
  return out;
}

// 1234.5 gives "1.234,50".
std::string FormatMoney(const Decimal& value) { return FormatFixed(value, 2, ',', '.'); }
std::string FormatMoney(double value) { return FormatMoney(Decimal::FromDouble(value)); }

// A point and no grouping, the form the JSON members use.
std::string FormatFixed4(const Decimal& value) { return FormatFixed(value, 4, '.', 0); }
std::string FormatFixed4(double value) { return FormatFixed4(Decimal::FromDouble(value)); }

}  // namespace qv::text
