#pragma once
// The JSON storage layout of one-table files such as Config.json and
// ConfigSQL.json: UTF-8 with a byte-order mark, one object "FDBS" holding the
// table's columns and rows. Reading is tolerant (missing optional members,
// extra members, no byte-order mark, rows kept as "Current" or "Original"), so
// the files of existing installations load.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "MemTable.h"

namespace qv::db {

// A storage file that could not be read or is not a table. The caller must
// not write over such a file: it may still hold the only copy of the settings.
class JsonStorageError : public std::runtime_error {
 public:
  enum class Reason { Unreadable, Invalid };
  JsonStorageError(Reason reason, const std::string& message) : std::runtime_error(message), reason_(reason) {}
  Reason reason() const { return reason_; }

 private:
  Reason reason_;
};

MemTable ParseJsonStorage(std::string_view bytes);          // throws JsonStorageError (Invalid)
std::string SerializeJsonStorage(const MemTable& table);    // throws JsonStorageError for text that is not UTF-8

MemTable LoadJsonStorage(const std::filesystem::path& file);  // throws JsonStorageError
// Written to a temporary name and renamed over file; throws std::system_error
// or JsonStorageError, leaving the old file untouched.
void SaveJsonStorage(const MemTable& table, const std::filesystem::path& file);

}  // namespace qv::db
