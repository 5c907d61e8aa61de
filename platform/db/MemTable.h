#pragma once
// A small in-memory table: named, typed columns and rows of nullable values.
// It holds the one-table configuration files of the server module.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv::db {

enum class MemDataType {
  AnsiString, WideString, Memo, WideMemo, Blob,   // text
  Int16, Int32, Int64,                            // whole numbers
  Double, Currency,                               // numbers with decimals
  Boolean,
  Other                                           // a type this program does not know; values kept as read
};

std::string_view MemDataTypeName(MemDataType type);
// The type of a name as the storage file writes it; Other when unknown.
MemDataType MemDataTypeFromName(std::string_view name);

struct MemColumn {
  std::string name;
  MemDataType type = MemDataType::AnsiString;
  int size = 0;           // characters of a text column, 0 otherwise
  std::string typeName;   // for Other: the type's name as read, so it is written back unchanged
};

using MemValue = std::variant<std::monostate, std::string, std::int64_t, double, bool>;

// A value that does not fit its column (wrong kind, out of range).
class MemValueError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class MemTable {
 public:
  explicit MemTable(std::string name = {}) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }

  // Column names are unique without regard to case; a repeated name throws MemValueError.
  void addColumn(MemColumn column);
  const std::vector<MemColumn>& columns() const { return columns_; }
  std::optional<std::size_t> findColumn(std::string_view name) const;  // without regard to case
  std::size_t columnIndex(std::string_view name) const;                // throws std::out_of_range

  std::size_t rowCount() const { return rows_.size(); }
  std::size_t appendRow();  // a row of NULLs; its index
  void clearRows() { rows_.clear(); }

  // The value is converted to the column's type ("42" into an Int32 column
  // becomes 42); one that does not fit throws MemValueError.
  void set(std::size_t row, std::string_view column, MemValue value);
  void set(std::size_t row, std::size_t column, MemValue value);
  void setNull(std::size_t row, std::string_view column) { set(row, column, MemValue{}); }

  const MemValue& value(std::size_t row, std::string_view column) const;
  const MemValue& value(std::size_t row, std::size_t column) const;
  bool isNull(std::size_t row, std::string_view column) const;
  std::string asString(std::size_t row, std::string_view column) const;  // "" for NULL
  std::int64_t asInteger(std::size_t row, std::string_view column) const;  // 0 for NULL
  double asFloat(std::size_t row, std::string_view column) const;  // 0 for NULL

  // Appends every row of source, copying the columns that this table also has
  // (matched by name); the others stay NULL here.
  void appendRowsByName(const MemTable& source);

 private:
  std::string name_;
  std::vector<MemColumn> columns_;
  std::vector<std::vector<MemValue>> rows_;
};

}  // namespace qv::db
