/*
 * Converts database values between their kinds and holds the fixed-point arithmetic of Currency,
 * whose raw value is the amount times 10^4. Scaled values carry a Firebird scale (negative for
 * decimals) and are rescaled by powers of ten, rounding half away from zero when decimals are
 * dropped. The as* conversions throw Error for NULL or for text that does not read as asked, and
 * the *Or forms catch that Error and return the fallback. Text that is not a plain integer is read
 * through Currency::parse, so pt-BR forms such as "1.234,56" are accepted.
 */
#include "Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "Error.h"
#include "platform/text/Dates.h"

namespace qv::db {

namespace {

// Gives 1 for n <= 0; results fit in int64 only up to n = 18.
int64_t pow10(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// Rescales a value with `scale` decimals (Firebird sign convention) to four decimals,
// rounding half away from zero where decimals are dropped.
int64_t toFourDecimals(int64_t value, int firebirdScale) {
  const int decimals = -firebirdScale;
  if (decimals == 4) return value;
  // Fewer than four decimals just gain zeros: scale -2 turns 12345 (123.45) into 1234500.
  if (decimals < 4) return value * pow10(4 - decimals);
  // Dropping decimals: scale -6 with 1234565 (1.234565) gives div 100, q 12345 and r 65; since
  // 2*65 >= 100 the result is 12346. For -1234565, r is -65 and q moves to -12346.
  const int64_t div = pow10(decimals - 4);
  const int64_t q = value / div, r = value % div;
  if (2 * std::llabs(r) >= div) return q + (value < 0 ? -1 : 1);
  return q;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

Error notConvertible(const std::string& what, const std::string& text) {
  return Error("O valor '" + text + "' não pode ser lido como " + what + ".");
}

}  // namespace

Currency Currency::fromScaled(int64_t value, int firebirdScale) {
  return fromRaw(toFourDecimals(value, firebirdScale));
}

// The product is rounded to the nearest raw unit, with halves going away from zero.
Currency Currency::fromDouble(double v) { return fromRaw(static_cast<int64_t>(std::llround(v * kScale))); }

std::optional<Currency> Currency::parse(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '-' || text.front() == '+') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The last comma or point is the decimal separator when it is followed by other than
  // exactly three digits or when both kinds occur; pt-BR writes "1.234,56".
  const size_t comma = text.rfind(','), point = text.rfind('.');
  // The rightmost comma or point is the decimal separator and every earlier one is skipped as
  // grouping: "1.234,56" takes the comma, giving units 1234 and frac 56. A lone "1.234" therefore
  // reads as 1.234.
  size_t sep = std::string_view::npos;
  if (comma != std::string_view::npos && point != std::string_view::npos) sep = std::max(comma, point);
  else if (comma != std::string_view::npos) sep = comma;
  else if (point != std::string_view::npos) sep = point;
  int64_t units = 0, frac = 0;
  int fracDigits = 0;
  bool anyDigit = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == sep) continue;
    if (c == '.' || c == ',') {
      if (sep != std::string_view::npos && i > sep) return std::nullopt;
      continue;  // grouping separator
    }
    if (c < '0' || c > '9') return std::nullopt;
    anyDigit = true;
    if (sep != std::string_view::npos && i > sep) {
      // Digits past the fourth decimal only round: the fifth rounds up from 5 and later ones are
      // ignored, so "0,00005" gives raw 1 and "0,99995" carries to 10000.
      if (fracDigits < 4) { frac = frac * 10 + (c - '0'); ++fracDigits; }
      else if (fracDigits == 4) { if (c >= '5') ++frac; ++fracDigits; }
    } else {
      // Rejects the text before units * kScale could overflow int64.
      if (units > (INT64_MAX / kScale) / 10) return std::nullopt;
      units = units * 10 + (c - '0');
    }
  }
  if (!anyDigit) return std::nullopt;
  if (fracDigits > 4) fracDigits = 4;
  // Pads the fraction to four digits: "1234,5" has frac 5 with one digit, which becomes 5000, so
  // raw is 12345000.
  frac *= pow10(4 - fracDigits);
  const int64_t raw = units * kScale + frac;
  return fromRaw(negative ? -raw : raw);
}

std::string Currency::toString() const {
  // Sign and magnitude are printed apart so the decimals never show a minus: raw -12345 gives
  // "-1.2345" and raw 5 gives "0.0005".
  const int64_t a = std::llabs(raw_);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s%lld.%04lld", raw_ < 0 ? "-" : "", static_cast<long long>(a / kScale),
                static_cast<long long>(a % kScale));
  return buf;
}

int64_t Value::asInt() const {
  switch (kind_) {
    case Kind::Int:
    case Kind::Bool: return int_;
    // Integer division drops decimals toward zero: 12345 at scale -2 gives 123. A positive scale
    // multiplies instead.
    case Kind::Scaled: return int_ / pow10(-scale_ > 0 ? -scale_ : 0) * (scale_ > 0 ? pow10(scale_) : 1);
    case Kind::Double: return static_cast<int64_t>(dbl_);
    case Kind::Text: {
      std::string_view t = trim(text_);
      int64_t v = 0;
      auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
      // Plain integer text wins; otherwise decimal text is accepted and truncated toward zero:
      // "12,7" gives 12.
      if (ec == std::errc() && p == t.data() + t.size()) return v;
      if (auto c = Currency::parse(t)) return c->raw() / Currency::kScale;
      throw notConvertible("número inteiro", text_);
    }
    case Kind::Null: throw Error("Valor nulo onde se esperava um número.");
    // Dates and times are refused, and their text is put in the message.
    default: throw notConvertible("número inteiro", asString());
  }
}

double Value::asDouble() const {
  switch (kind_) {
    case Kind::Double: return dbl_;
    case Kind::Int:
    case Kind::Bool: return static_cast<double>(int_);
    case Kind::Scaled: return static_cast<double>(int_) / static_cast<double>(pow10(-scale_));
    case Kind::Text:
      if (auto c = Currency::parse(text_)) return c->toDouble();
      throw notConvertible("número", text_);
    case Kind::Null: throw Error("Valor nulo onde se esperava um número.");
    default: throw notConvertible("número", asString());
  }
}

Currency Value::asCurrency() const {
  switch (kind_) {
    case Kind::Scaled: return Currency::fromScaled(int_, scale_);
    case Kind::Int: return Currency::fromUnits(int_);
    case Kind::Double: return Currency::fromDouble(dbl_);
    case Kind::Text:
      if (auto c = Currency::parse(text_)) return *c;
      throw notConvertible("valor monetário", text_);
    case Kind::Null: throw Error("Valor nulo onde se esperava um valor monetário.");
    default: throw notConvertible("valor monetário", asString());
  }
}

std::string Value::asString() const {
  switch (kind_) {
    case Kind::Null: return {};
    case Kind::Text: return text_;
    case Kind::Int: return std::to_string(int_);
    case Kind::Bool: return int_ ? "T" : "F";
    case Kind::Scaled: {
      if (scale_ >= 0) return std::to_string(int_ * pow10(scale_));
      const int64_t div = pow10(-scale_), a = std::llabs(int_);
      std::string frac = std::to_string(a % div);
      // Left-pads the fraction to the scale's width: -5 at scale -2 gives "-0.05".
      frac.insert(0, static_cast<size_t>(-scale_) - frac.size(), '0');
      return (int_ < 0 ? "-" : "") + std::to_string(a / div) + "." + frac;
    }
    case Kind::Double: {
      char buf[64];
      // %.15g prints at most 15 significant digits and drops trailing zeros.
      std::snprintf(buf, sizeof buf, "%.15g", dbl_);
      return buf;
    }
    case Kind::Date: return isoDate(ts_.date);
    case Kind::Time: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", ts_.time.hour, ts_.time.minute, ts_.time.second);
      return buf;
    }
    case Kind::Timestamp: return isoTimestamp(ts_);
  }
  return {};
}

Date Value::asDate() const {
  if (kind_ == Kind::Date || kind_ == Kind::Timestamp) return ts_.date;
  if (kind_ == Kind::Null) throw Error("Valor nulo onde se esperava uma data.");
  throw notConvertible("data", asString());
}

Timestamp Value::asTimestamp() const {
  if (kind_ == Kind::Timestamp) return ts_;
  // A date alone becomes midnight of that day.
  if (kind_ == Kind::Date) return Timestamp{ts_.date, {}};
  if (kind_ == Kind::Null) throw Error("Valor nulo onde se esperava data e hora.");
  throw notConvertible("data e hora", asString());
}

bool Value::asBool() const {
  if (kind_ == Kind::Bool || kind_ == Kind::Int) return int_ != 0;
  // Only "T", "t" and "1" read true; NULL, scaled, double and date values all read false instead
  // of throwing.
  if (kind_ == Kind::Text) return text_ == "T" || text_ == "t" || text_ == "1";
  return false;
}

int64_t Value::asIntOr(int64_t fallback) const {
  try {
    return isNull() ? fallback : asInt();
  } catch (const Error&) {
    return fallback;
  }
}

Currency Value::asCurrencyOr(Currency fallback) const {
  try {
    return isNull() ? fallback : asCurrency();
  } catch (const Error&) {
    return fallback;
  }
}

std::string isoDate(const Date& d) { return qv::text::FormatDateISO({d.year, d.month, d.day}); }

// The fraction of a second is not printed.
std::string isoTimestamp(const Timestamp& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s %02d:%02d:%02d", isoDate(t.date).c_str(), t.time.hour, t.time.minute,
                t.time.second);
  return buf;
}

}  // namespace qv::db
