/*
 * Formats and parses civil dates in day/month/year, dotted and ISO forms. Parsing goes through
 * TakeThreeFields, which reads three digit fields of bounded width joined by one separator and
 * accepts them only when the text then ends or a blank or "T" follows. The caller reorders the
 * fields into year, month and day, and Checked drops any date IsValidDate refuses, such as
 * 31/04/2023. Formatting pads with snprintf and validates nothing. LocalNow reads the clock
 * through localtime_r.
 */
#include "Dates.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace qv::text {

namespace {

// Gregorian rule: 2000 is a leap year (divisible by 400), 1900 is not (divisible by 100 only).
bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1..12; IsValidDate checks the month before calling this, and && stops at the first
  // false test.
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

std::string FormatDayMonthYear(const CivilDate& date, char sep) {
  char buffer[32];
  // The widths are minimums, so 1/5/2023 prints as "01/05/2023".
  std::snprintf(buffer, sizeof buffer, "%02d%c%02d%c%04d", date.d, sep, date.m, sep, date.y);
  return buffer;
}

// A field of minDigits..maxDigits decimal digits at the front of text, consumed.
std::optional<int> TakeNumber(std::string_view& text, std::size_t minDigits, std::size_t maxDigits) {
  // Reading stops at maxDigits, and extra digits stay in text: with a maximum of 2, "123/" yields
  // 12 and leaves "3/", which then fails the separator check.
  std::size_t n = 0;
  while (n < text.size() && n < maxDigits && text[n] >= '0' && text[n] <= '9') ++n;
  if (n < minDigits) return std::nullopt;
  int value = 0;
  std::from_chars(text.data(), text.data() + n, value);
  text.remove_prefix(n);
  return value;
}

// The date is complete when the text ends or a blank or "T" (a time) follows.
bool EndsDate(std::string_view rest) { return rest.empty() || rest.front() == ' ' || rest.front() == 'T'; }

struct Digits {
  std::size_t min, max;
};

// Three numbers joined by sep, in the order they are written.
std::optional<std::array<int, 3>> TakeThreeFields(std::string_view text, char sep, const std::array<Digits, 3>& widths) {
  std::array<int, 3> fields{};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) {
      if (text.empty() || text.front() != sep) return std::nullopt;
      text.remove_prefix(1);
    }
    const auto field = TakeNumber(text, widths[i].min, widths[i].max);
    if (!field) return std::nullopt;
    fields[i] = *field;
  }
  // "01/05/2023 08:04" ends the date at the blank; "01/05/20231" fails, since the year takes
  // exactly four digits and "1" is left over.
  if (!EndsDate(text)) return std::nullopt;
  return fields;
}

std::optional<CivilDate> Checked(const CivilDate& date) {
  if (!IsValidDate(date)) return std::nullopt;
  return date;
}

}  // namespace

bool IsValidDate(const CivilDate& date) {
  return date.y >= 1 && date.y <= 9999 && date.m >= 1 && date.m <= 12 && date.d >= 1 &&
         date.d <= DaysInMonth(date.y, date.m);
}

std::string FormatDateBR(const CivilDate& date) { return FormatDayMonthYear(date, '/'); }
std::string FormatDateSQL(const CivilDate& date) { return FormatDayMonthYear(date, '.'); }

std::string FormatDateISO(const CivilDate& date) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.y, date.m, date.d);
  return buffer;
}

std::string FormatDateTimeBR(const CivilDateTime& t) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, " %02d:%02d:%02d", t.h, t.mi, t.s);
  return FormatDateBR(t.date) + buffer;
}

std::optional<CivilDate> TryParseDateBR(std::string_view text) {
  // Day and month take one or two digits, the year exactly four.
  const auto f = TakeThreeFields(text, '/', {{{1, 2}, {1, 2}, {4, 4}}});
  if (!f) return std::nullopt;
  // Fields arrive as day, month, year; CivilDate is laid out as y, m, d.
  return Checked({(*f)[2], (*f)[1], (*f)[0]});
}

std::optional<CivilDate> TryParseDateISO(std::string_view text) {
  // The ISO widths are fixed, so "2023-5-01" gives nothing.
  const auto f = TakeThreeFields(text, '-', {{{4, 4}, {2, 2}, {2, 2}}});
  if (!f) return std::nullopt;
  return Checked({(*f)[0], (*f)[1], (*f)[2]});
}

CivilDateTime LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0.
  return {{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}, local.tm_hour, local.tm_min, local.tm_sec};
}

}  // namespace qv::text
