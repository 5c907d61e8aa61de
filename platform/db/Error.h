#pragma once
// Database errors carry Firebird's own status text and codes, so callers can tell
// "already exists" or "connection lost" apart from real failures.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv::db {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, int sqlcode = 0, std::vector<long> gdsCodes = {}, long maxLength = 0,
                 std::string ruleMessage = {}, std::string duplicateKey = {})
      : std::runtime_error(message),
        sqlcode_(sqlcode),
        gdsCodes_(std::move(gdsCodes)),
        maxLength_(maxLength),
        ruleMessage_(std::move(ruleMessage)),
        duplicateKey_(std::move(duplicateKey)) {}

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
  // For a value too long for its column: the length the column takes (0 when not known).
  long maxLength() const { return maxLength_; }
  // The text of an exception raised by the database's own rules (a trigger or procedure of the
  // ERP), written for its users; empty for any other failure.
  const std::string& ruleMessage() const { return ruleMessage_; }
  // For a value a unique key already holds: the primary or unique constraint, or the unique
  // index, that refused it (empty for any other failure).
  const std::string& duplicateKey() const { return duplicateKey_; }

 private:
  int sqlcode_;
  std::vector<long> gdsCodes_;
  long maxLength_;
  std::string ruleMessage_;
  std::string duplicateKey_;
};

// A lock that did not clear in the time a caller gives it, as the engine tells of one of its own
// (`isUpdateConflict`); `message` says what waited, for the server log.
Error LockNotCleared(const std::string& message);

// What a user is told of a database failure, in the system's words ("Valor muito longo para o
// campo …"); the engine's own text goes to the server log (stderr) and never to a page. `field`
// names the field the value was meant for, when the caller knows it; `fallback` is said for a
// failure the user cannot act on.
inline constexpr std::string_view kFalhaGenerica = "Não foi possível concluir, tente novamente.";
inline constexpr std::string_view kFalhaGravacao = "Não foi possível gravar, tente novamente.";
std::string UserMessage(const Error& e, std::string_view field = {}, std::string_view fallback = kFalhaGenerica);
// The same for any failure of a handler: a database error as above, any other its own text.
std::string UserMessage(const std::exception& e);

}  // namespace qv::db
