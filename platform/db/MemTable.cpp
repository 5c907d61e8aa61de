/*
 * Keeps a table in memory as named columns and rows of MemValue. Every value stored through set or
 * appendRowsByName first passes Coerce, which converts it to its column's type family or throws
 * MemValueError. Column look-up ignores ASCII case everywhere. addColumn widens rows that already
 * exist, so each row always holds one value per column. The as* readers convert on the way out,
 * turning null into an empty string or zero.
 */
#include "MemTable.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace qv::db {

namespace {

// Shared by both name conversions. Matching is exact and case-sensitive; any name not listed maps
// to Other, and Other's own name comes from the fallback.
constexpr std::array<std::pair<MemDataType, std::string_view>, 11> kTypeNames = {{
    {MemDataType::AnsiString, "AnsiString"},
    {MemDataType::WideString, "WideString"},
    {MemDataType::Memo, "Memo"},
    {MemDataType::WideMemo, "WideMemo"},
    {MemDataType::Blob, "Blob"},
    {MemDataType::Int16, "Int16"},
    {MemDataType::Int32, "Int32"},
    {MemDataType::Int64, "Int64"},
    {MemDataType::Double, "Double"},
    {MemDataType::Currency, "Currency"},
    {MemDataType::Boolean, "Boolean"},
}};

// Only A to Z are folded; other bytes, such as UTF-8 accented letters, must match exactly, so
// "Ação" and "AÇÃO" differ.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Groups the column types by how Coerce converts into them. Memo, WideMemo and Blob fall to Text
// through the default case.
enum class Family { Text, Whole, Decimal, Flag, Untyped };

Family FamilyOf(MemDataType type) {
  switch (type) {
    case MemDataType::Int16:
    case MemDataType::Int32:
    case MemDataType::Int64: return Family::Whole;
    case MemDataType::Double:
    case MemDataType::Currency: return Family::Decimal;
    case MemDataType::Boolean: return Family::Flag;
    case MemDataType::Other: return Family::Untyped;
    default: return Family::Text;
  }
}

// Only spaces are trimmed; tabs and line breaks stay and make a number fail to parse.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The whole text must be consumed after trimming: " 42 " gives 42, while "42x", "" and "+5" give
// nullopt, as does a value that overflows Number. With double it also reads fractions and
// exponents, such as "1.5e3".
template <class Number>
std::optional<Number> ParseWhole(std::string_view text) {
  text = Trimmed(text);
  Number value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// to_chars writes the shortest text that reads back to the same double, so 0.1 gives "0.1".
std::string NumberText(double value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

[[noreturn]] void Refuse(const MemColumn& column, std::string_view why) {
  throw MemValueError("Valor inválido para a coluna " + column.name + ": " + std::string(why));
}

// Int64 and every non-integer type get the full int64 range.
std::pair<std::int64_t, std::int64_t> LimitsOf(MemDataType type) {
  switch (type) {
    case MemDataType::Int16:
      return {std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()};
    case MemDataType::Int32:
      return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    default:
      return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
  }
}

// Example: 40000 for an Int16 column is refused because it is above 32767.
std::int64_t RangeChecked(const MemColumn& column, std::int64_t value) {
  const auto [low, high] = LimitsOf(column.type);
  if (value < low || value > high) Refuse(column, std::to_string(value) + " fora do intervalo");
  return value;
}

MemValue ToText(const MemValue& value) {
  struct {
    MemValue operator()(const std::string& s) const { return s; }
    MemValue operator()(std::int64_t i) const { return std::to_string(i); }
    MemValue operator()(double d) const { return NumberText(d); }
    MemValue operator()(bool b) const { return std::string(b ? "True" : "False"); }
    MemValue operator()(std::monostate) const { return {}; }
  } convert;
  return std::visit(convert, value);
}

// Doubles must be finite and whole, and within ±9.2e18 so the cast stays inside int64: 3.0 gives
// 3, while 3.5 and 1e19 are refused. Text is parsed, and bools are refused.
MemValue ToWhole(const MemColumn& column, const MemValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return RangeChecked(column, *i);
  if (const auto* d = std::get_if<double>(&value)) {
    if (!std::isfinite(*d) || std::trunc(*d) != *d || std::fabs(*d) > 9.2e18) Refuse(column, NumberText(*d));
    return RangeChecked(column, static_cast<std::int64_t>(*d));
  }
  if (const auto* s = std::get_if<std::string>(&value)) {
    const auto parsed = ParseWhole<std::int64_t>(*s);
    if (!parsed) Refuse(column, "\"" + *s + "\"");
    return RangeChecked(column, *parsed);
  }
  Refuse(column, "não é um número");
}

// Integers are widened to double, so those beyond 2^53 may round. Bools are refused, and there is
// no range check for Currency.
MemValue ToDecimal(const MemColumn& column, const MemValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
  std::optional<double> parsed;
  if (const auto* d = std::get_if<double>(&value)) parsed = *d;
  if (const auto* s = std::get_if<std::string>(&value)) parsed = ParseWhole<double>(*s);
  // NaN and infinity have no place in a JSON file.
  if (!parsed || !std::isfinite(*parsed)) Refuse(column, "não é um número");
  return *parsed;
}

// Only "true" and "false", in any ASCII case, convert; numbers such as 1 are refused.
MemValue ToFlag(const MemColumn& column, const MemValue& value) {
  if (const auto* b = std::get_if<bool>(&value)) return *b;
  if (const auto* s = std::get_if<std::string>(&value)) {
    if (SameName(*s, "true")) return true;
    if (SameName(*s, "false")) return false;
  }
  Refuse(column, "não é um valor lógico");
}

// Null stays null in any column, and Other columns keep values as given.
MemValue Coerce(const MemColumn& column, MemValue value) {
  if (std::holds_alternative<std::monostate>(value)) return value;
  switch (FamilyOf(column.type)) {
    case Family::Text: return ToText(value);
    case Family::Whole: return ToWhole(column, value);
    case Family::Decimal: return ToDecimal(column, value);
    case Family::Flag: return ToFlag(column, value);
    case Family::Untyped: break;
  }
  return value;
}

}  // namespace

std::string_view MemDataTypeName(MemDataType type) {
  for (const auto& [t, name] : kTypeNames) {
    if (t == type) return name;
  }
  return "Other";
}

MemDataType MemDataTypeFromName(std::string_view name) {
  for (const auto& [type, typeName] : kTypeNames) {
    if (typeName == name) return type;
  }
  return MemDataType::Other;
}

// Names are compared ignoring case, and a repeat is refused before anything changes. Each existing
// row gets one new value, so rows keep the column count.
void MemTable::addColumn(MemColumn column) {
  if (findColumn(column.name)) throw MemValueError("Coluna repetida: " + column.name);
  columns_.push_back(std::move(column));
  for (auto& row : rows_) row.emplace_back();
}

std::optional<std::size_t> MemTable::findColumn(std::string_view name) const {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (SameName(columns_[i].name, name)) return i;
  }
  return std::nullopt;
}

std::size_t MemTable::columnIndex(std::string_view name) const {
  const auto index = findColumn(name);
  if (!index) throw std::out_of_range("Coluna inexistente: " + std::string(name));
  return *index;
}

// The new row has one default value per column; the function returns its index.
std::size_t MemTable::appendRow() {
  rows_.emplace_back(columns_.size());
  return rows_.size() - 1;
}

// Both indexes are bounds-checked. Coerce runs before the assignment, so a refused value leaves
// the cell as it was.
void MemTable::set(std::size_t row, std::size_t column, MemValue value) {
  rows_.at(row).at(column) = Coerce(columns_.at(column), std::move(value));
}

void MemTable::set(std::size_t row, std::string_view column, MemValue value) {
  set(row, columnIndex(column), std::move(value));
}

const MemValue& MemTable::value(std::size_t row, std::size_t column) const { return rows_.at(row).at(column); }

const MemValue& MemTable::value(std::size_t row, std::string_view column) const {
  return value(row, columnIndex(column));
}

bool MemTable::isNull(std::size_t row, std::string_view column) const {
  return std::holds_alternative<std::monostate>(value(row, column));
}

// Null converts to no string and comes back as "". A bool reads as "True" or "False".
std::string MemTable::asString(std::size_t row, std::string_view column) const {
  const MemValue text = ToText(value(row, column));
  const auto* s = std::get_if<std::string>(&text);
  return s ? *s : std::string();
}

// Null gives 0 and a bool gives 1 or 0. Anything else goes through the Int64 conversion, so "12"
// gives 12, while "1.5" or 1.5 throws MemValueError naming the column.
std::int64_t MemTable::asInteger(std::size_t row, std::string_view column) const {
  const MemValue& v = value(row, column);
  if (std::holds_alternative<std::monostate>(v)) return 0;
  if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  return std::get<std::int64_t>(ToWhole(MemColumn{std::string(column), MemDataType::Int64}, v));
}

// Null gives 0 and a bool gives 1 or 0. Text must parse as a number: "1.5" gives 1.5, while "abc"
// throws.
double MemTable::asFloat(std::size_t row, std::string_view column) const {
  const MemValue& v = value(row, column);
  if (std::holds_alternative<std::monostate>(v)) return 0;
  if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
  return std::get<double>(ToDecimal(MemColumn{std::string(column), MemDataType::Double}, v));
}

// Source columns are matched to this table's columns by name, ignoring case. Source columns with
// no match are dropped. Target columns the source lacks keep a default value, and each copied
// value is coerced to the target column's type.
void MemTable::appendRowsByName(const MemTable& source) {
  // All rows are converted before any is added, so a value that does not fit
  // leaves this table as it was.
  std::vector<std::vector<MemValue>> added;
  for (std::size_t sourceRow = 0; sourceRow < source.rowCount(); ++sourceRow) {
    std::vector<MemValue>& row = added.emplace_back(columns_.size());
    for (std::size_t c = 0; c < source.columns_.size(); ++c) {
      if (const auto target = findColumn(source.columns_[c].name)) {
        row[*target] = Coerce(columns_[*target], source.value(sourceRow, c));
      }
    }
  }
  // Reached only after every row converted, so a failure leaves rows_ unchanged.
  for (auto& row : added) rows_.push_back(std::move(row));
}

}  // namespace qv::db
