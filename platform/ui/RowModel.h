#pragma once
// What a grid shows: rows of plain texts, each row naming its record by a key that never leaves
// the server. A grid reads only the rows of the page it sends.
#include <string>
#include <vector>

namespace qv::ui {

class RowModel {
 public:
  virtual ~RowModel() = default;
  virtual int RowCount() const = 0;
  virtual std::string Key(int row) const = 0;             // CODVEN, IDMOV: never shown
  virtual std::string Text(int row, int column) const = 0;  // formatted, plain text
};

// Rows of texts kept in memory; a row's key is given beside it (empty when none).
class TextRows : public RowModel {
 public:
  TextRows() = default;
  explicit TextRows(std::vector<std::vector<std::string>> rows, std::vector<std::string> keys = {})
      : rows_(std::move(rows)), keys_(std::move(keys)) {}
  int RowCount() const override { return static_cast<int>(rows_.size()); }
  std::string Key(int row) const override {
    return row >= 0 && row < static_cast<int>(keys_.size()) ? keys_[row] : std::string();
  }
  std::string Text(int row, int column) const override {
    if (row < 0 || row >= RowCount()) return {};
    const auto& cells = rows_[row];
    return column >= 0 && column < static_cast<int>(cells.size()) ? cells[column] : std::string();
  }
  const std::vector<std::string>& Row(int row) const { return rows_.at(row); }
  void Add(std::vector<std::string> cells, std::string key = {}) {
    if (!key.empty() || !keys_.empty()) keys_.resize(rows_.size());
    rows_.push_back(std::move(cells));
    if (!key.empty() || !keys_.empty()) keys_.push_back(std::move(key));
  }

 private:
  std::vector<std::vector<std::string>> rows_;
  std::vector<std::string> keys_;
};

}  // namespace qv::ui
