#pragma once
// Reader of client-dataset files (the ERP keeps its list of databases in one).
// Both forms of the file are read: the binary data packet and its XML variant.
// A file saved by an application may still carry its change log; the reader applies
// it, so the table holds the data as the dataset itself would show it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Value.h"

namespace qv::db {

// Any file that cannot be read: not a data packet, truncated, inconsistent, or
// holding a kind of field this reader does not know.
class ClientDatasetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class CdsFieldType { Text, Integer, Boolean, Float, Decimal, Date, Time, DateTime, Memo, Binary };

// Field attribute bits, as the file stores them.
namespace cds_attr {
inline constexpr std::uint16_t kHidden = 0x01;
inline constexpr std::uint16_t kReadOnly = 0x02;
inline constexpr std::uint16_t kRequired = 0x04;
inline constexpr std::uint16_t kLink = 0x08;
}  // namespace cds_attr

struct CdsField {
  std::string name;  // UTF-8
  CdsFieldType type = CdsFieldType::Text;
  int size = 0;      // width of text and byte fields; 0 for the others
  int decimals = 0;  // Decimal fields only
  std::uint16_t attributes = 0;
  std::string subtype;  // "Autoinc", "Text", "Money", ... or empty

  bool readOnly() const { return attributes & cds_attr::kReadOnly; }
  bool required() const { return attributes & cds_attr::kRequired; }
  bool hidden() const { return attributes & cds_attr::kHidden; }
};

// Values by field type: Text and Memo as UTF-8 text, Binary as raw bytes in a text
// value, Integer as Int, Boolean as Bool, Float as Double, Decimal as an exact
// scaled number, Date, Time and DateTime as Date, Time and Timestamp.
using CdsRow = std::vector<Value>;

class ClientDataset {
 public:
  // Reads a file in either form; throws ClientDatasetError when it cannot.
  static ClientDataset fromFile(const std::filesystem::path& file);
  static ClientDataset fromBytes(std::string_view bytes);

  const std::vector<CdsField>& fields() const { return fields_; }
  // Case-insensitive, as field names are in the dataset.
  std::optional<std::size_t> fieldIndex(std::string_view name) const;
  const CdsField& field(std::string_view name) const;

  std::size_t rowCount() const { return rows_.size(); }
  const CdsRow& row(std::size_t index) const { return rows_.at(index); }
  const std::vector<CdsRow>& rows() const { return rows_; }
  // The value of a named field; throws ClientDatasetError for an unknown name.
  const Value& value(std::size_t row, std::string_view fieldName) const;

 private:
  ClientDataset(std::vector<CdsField> fields, std::vector<CdsRow> rows)
      : fields_(std::move(fields)), rows_(std::move(rows)) {}
  std::size_t requireField(std::string_view name) const;

  std::vector<CdsField> fields_;
  std::vector<CdsRow> rows_;
};

}  // namespace qv::db
