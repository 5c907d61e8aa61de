#pragma once
// Database errors carry Firebird's own status text and codes, so callers can tell
// "already exists" or "connection lost" apart from real failures.
#include <stdexcept>
#include <string>
#include <vector>

namespace qv::db {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, int sqlcode = 0, std::vector<long> gdsCodes = {})
      : std::runtime_error(message), sqlcode_(sqlcode), gdsCodes_(std::move(gdsCodes)) {}

  int sqlcode() const { return sqlcode_; }
  // The first GDS code of the status vector (0 when the error did not come from the engine).
  long gdscode() const { return gdsCodes_.empty() ? 0 : gdsCodes_.front(); }
  const std::vector<long>& gdsCodes() const { return gdsCodes_; }
  bool has(long gds) const;

  bool isUpdateConflict() const;   // concurrent update of the same row, worth a retry
  bool isAlreadyExists() const;    // DDL of an object, column or key that exists already
  bool isConnectionLost() const;   // the attachment is unusable and must be discarded
  // The statement's own values were refused (a key, a check or NOT NULL, a conversion, an
  // overflow or truncation, a trigger's exception): running it again with the same values fails
  // again, whatever the connection. A lost connection or a lock never counts as such.
  bool isDataError() const;

 private:
  int sqlcode_;
  std::vector<long> gdsCodes_;
};

}  // namespace qv::db
