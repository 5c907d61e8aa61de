/*
 * Formats money and dates for prints; only Date and Timestamp values yield a date, and any other
 * kind prints as empty text.
 */
#include "Formats.h"

#include "platform/text/Dates.h"
#include "platform/text/Numbers.h"

namespace qv::report {

namespace {

std::optional<qv::text::CivilDate> DateOf(const qv::db::Value& value) {
  if (value.kind() != qv::db::Value::Kind::Date && value.kind() != qv::db::Value::Kind::Timestamp)
    return std::nullopt;
  const auto& d = value.rawTimestamp().date;
  return qv::text::CivilDate{d.year, d.month, d.day};
}

}  // namespace

std::string Money(qv::db::Currency value) {
  // The raw amount is read with four decimals: 12345000 is 1234.5.
  return qv::text::FormatMoney(qv::text::Decimal::FromScaled(value.raw(), 4));
}

std::string Money(const qv::db::Value& value) {
  try {
    return Money(value.isNull() ? qv::db::Currency{} : value.asCurrency());
  } catch (const std::exception&) {
    return Money(qv::db::Currency{});
  }
}

std::string DateBR(const qv::db::Value& value) {
  const auto date = DateOf(value);
  return date ? qv::text::FormatDateBR(*date) : std::string();
}

std::string DateDots(const qv::db::Value& value) {
  const auto date = DateOf(value);
  return date ? qv::text::FormatDateSQL(*date) : std::string();
}

std::string PrintTime() { return qv::text::FormatDateTimeBR(qv::text::LocalNow()); }

}  // namespace qv::report
