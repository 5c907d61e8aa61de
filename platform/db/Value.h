#pragma once
// Typed values read from and bound to the database: integers, money as Currency
// (int64 scaled by 10^4, never double), doubles, text, dates and timestamps.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::db {

class Currency {
 public:
  static constexpr int64_t kScale = 10000;
  constexpr Currency() = default;
  static constexpr Currency fromRaw(int64_t raw) { Currency c; c.raw_ = raw; return c; }
  static constexpr Currency fromUnits(int64_t units) { return fromRaw(units * kScale); }
  // A value with `scale` decimals (Firebird's scale is negative: -2 means two decimals).
  static Currency fromScaled(int64_t value, int firebirdScale);
  static Currency fromDouble(double v);
  // Accepts "1234.5", "1234,5", "-0,0001" and "1.234,56" (pt-BR grouping); nullopt otherwise.
  static std::optional<Currency> parse(std::string_view text);

  constexpr int64_t raw() const { return raw_; }
  double toDouble() const { return static_cast<double>(raw_) / kScale; }
  // Always four decimals with a point: "1234.5000".
  std::string toString() const;

  Currency operator+(Currency o) const { return fromRaw(raw_ + o.raw_); }
  Currency operator-(Currency o) const { return fromRaw(raw_ - o.raw_); }
  Currency& operator+=(Currency o) { raw_ += o.raw_; return *this; }
  auto operator<=>(const Currency&) const = default;

 private:
  int64_t raw_ = 0;
};

struct Date {
  int year = 0, month = 0, day = 0;
  auto operator<=>(const Date&) const = default;
};

struct Time {
  int hour = 0, minute = 0, second = 0, fraction = 0;  // fraction in 1/10000 s
  auto operator<=>(const Time&) const = default;
};

struct Timestamp {
  Date date;
  Time time;
  auto operator<=>(const Timestamp&) const = default;
};

// The SQL type of a result column, as the outbound writers need it.
enum class SqlType { Null, SmallInt, Integer, BigInt, Numeric, Float, Double, Char, VarChar, TextBlob,
                     Blob, Date, Time, Timestamp, Boolean };

class Value {
 public:
  enum class Kind { Null, Int, Scaled, Double, Text, Date, Time, Timestamp, Bool };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(int v) : kind_(Kind::Int), int_(v) {}
  Value(long v) : kind_(Kind::Int), int_(v) {}
  Value(long long v) : kind_(Kind::Int), int_(v) {}
  Value(Currency c) : kind_(Kind::Scaled), int_(c.raw()), scale_(-4) {}
  Value(double v) : kind_(Kind::Double), dbl_(v) {}
  Value(std::string v) : kind_(Kind::Text), text_(std::move(v)) {}
  Value(std::string_view v) : kind_(Kind::Text), text_(v) {}
  Value(const char* v) : kind_(Kind::Text), text_(v) {}
  Value(Date d) : kind_(Kind::Date) { ts_.date = d; }
  Value(Time t) : kind_(Kind::Time) { ts_.time = t; }
  Value(Timestamp t) : kind_(Kind::Timestamp), ts_(t) {}
  static Value boolean(bool b) { Value v; v.kind_ = Kind::Bool; v.int_ = b; return v; }
  static Value scaled(int64_t v, int firebirdScale) { Value r; r.kind_ = Kind::Scaled; r.int_ = v; r.scale_ = firebirdScale; return r; }

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }

  // Conversions throw qv::db::Error when the value cannot be read as asked
  // (a NULL, or text that is not a number); the *Or forms give a default instead.
  int64_t asInt() const;
  double asDouble() const;
  Currency asCurrency() const;
  std::string asString() const;        // NULL reads as empty text
  Date asDate() const;
  Timestamp asTimestamp() const;
  bool asBool() const;
  int64_t asIntOr(int64_t fallback) const;
  Currency asCurrencyOr(Currency fallback) const;

  // Raw access for the binder.
  int64_t rawInt() const { return int_; }
  int scale() const { return scale_; }
  double rawDouble() const { return dbl_; }
  const std::string& text() const { return text_; }
  const Timestamp& rawTimestamp() const { return ts_; }

  // In-place setters so a fetched row reuses its buffers.
  void setNull() { kind_ = Kind::Null; }
  void setInt(int64_t v) { kind_ = Kind::Int; int_ = v; }
  void setScaled(int64_t v, int s) { kind_ = Kind::Scaled; int_ = v; scale_ = s; }
  void setDouble(double v) { kind_ = Kind::Double; dbl_ = v; }
  void setText(const char* p, size_t n) { kind_ = Kind::Text; text_.assign(p, n); }
  void setDate(Date d) { kind_ = Kind::Date; ts_.date = d; }
  void setTime(Time t) { kind_ = Kind::Time; ts_.time = t; }
  void setTimestamp(Timestamp t) { kind_ = Kind::Timestamp; ts_ = t; }
  void setBool(bool b) { kind_ = Kind::Bool; int_ = b; }

 private:
  Kind kind_ = Kind::Null;
  int64_t int_ = 0;
  int scale_ = 0;
  double dbl_ = 0;
  std::string text_;
  Timestamp ts_{};
};

// "2023-05-01" / "2023-05-01 13:45:00" forms used in messages and tests.
std::string isoDate(const Date& d);
std::string isoTimestamp(const Timestamp& t);

}  // namespace qv::db
