#pragma once
// Access to the ERP's Firebird database over the engine's object API.
//
// Database is a small pool of attachments built from one set of connection
// parameters, so browser sessions and worker threads run in parallel. Statements take
// named parameters (":NAME") bound by type; values are never pasted into SQL text.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Error.h"
#include "Value.h"

namespace qv::db {

struct ConnectParams {
  std::string database;          // file path (embedded) or the path on the server
  std::string server;            // host, or host/port, for "TCPIP"
  std::string protocol = "Local";  // "Local", "TCPIP" or "NetBEUI"
  std::string user = "SYSDBA";
  std::string password;
  std::string charset = "UTF8";
  bool operator==(const ConnectParams&) const = default;
};

// The string handed to the engine: the plain path for "Local" (embedded engine),
// "server:path" for "TCPIP"; "NetBEUI" is "\\server\path" on Windows and, since named pipes
// exist only there, "server:path" (TCP/IP to the same server and path) elsewhere.
std::string attachmentString(const ConnectParams& p);

struct Column {
  std::string name;   // alias as the statement gives it, upper case unless quoted
  SqlType type = SqlType::Null;
  int scale = 0;      // Firebird scale of NUMERIC/DECIMAL columns (negative)
  int length = 0;     // declared character length of CHAR/VARCHAR columns
};

using Columns = std::vector<Column>;

class Row {
 public:
  Row() = default;
  explicit Row(std::shared_ptr<const Columns> cols) : cols_(std::move(cols)), values_(cols_->size()) {}
  size_t size() const { return values_.size(); }
  const Column& column(size_t i) const { return (*cols_)[i]; }
  const Columns& columns() const { return *cols_; }
  // The columns every row of one statement's run shares: who holds it keeps them, and their
  // address, for that run.
  const std::shared_ptr<const Columns>& sharedColumns() const { return cols_; }
  const Value& operator[](size_t i) const { return values_.at(i); }
  // Case-insensitive look-up by column name; throws Error for an unknown name.
  const Value& operator[](std::string_view name) const;
  bool has(std::string_view name) const { return indexOf(name) >= 0; }
  int indexOf(std::string_view name) const;
  Value& at(size_t i) { return values_[i]; }

 private:
  std::shared_ptr<const Columns> cols_;
  std::vector<Value> values_;
};

using Rows = std::vector<Row>;

struct Param {
  std::string name;
  Value value;
};
using Params = std::vector<Param>;

class Attachment;

// How long a transaction's statements wait for a row another transaction holds.
struct TransactionOptions {
  static constexpr int kDefaultLockTimeoutSeconds = 10;
  int lockTimeoutSeconds = kDefaultLockTimeoutSeconds;  // 0: no wait, a held row fails at once

  static TransactionOptions noWait() { return {0}; }
};

// A transaction on one attachment: read committed, waits a bounded time for locks.
// Rolled back on destruction unless committed.
class Transaction {
 public:
  Transaction(Transaction&&) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Rows query(std::string_view sql, const Params& params = {});
  // Streams the rows one by one (the row object is reused between calls).
  void forEach(std::string_view sql, const Params& params, const std::function<void(const Row&)>& onRow);
  // Runs a statement; returns the number of rows it changed.
  int64_t execute(std::string_view sql, const Params& params = {});
  // Runs a statement with RETURNING (or an executable procedure) and gives its row.
  Row executeReturning(std::string_view sql, const Params& params = {});

  void commit();
  void rollback();

 private:
  friend class Database;
  friend class Attachment;
  friend class Cursor;
  struct Impl;
  explicit Transaction(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The rows of one query, each fetched when the caller asks for it, on the caller's thread. The
// cursor has an attachment and a transaction of its own until its last row has been read (they
// then go back to the pool) or it goes; a failure ends it.
class Cursor {
 public:
  Cursor(Cursor&&) noexcept;
  Cursor& operator=(Cursor&&) noexcept;
  ~Cursor();

  // The next row, or nullptr after the last. The row stays the cursor's until the next call,
  // which reads into it; the caller may take its values meanwhile (by moving them, or by swapping
  // them with another row of the same cursor, whose buffers the next row then reuses).
  Row* next();

 private:
  friend class Database;
  struct Impl;
  explicit Cursor(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class Database {
 public:
  explicit Database(ConnectParams params, size_t maxIdle = 8);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const ConnectParams& params() const;
  // Replaces the connection parameters; waits for work in flight, drops idle attachments.
  void reconnect(ConnectParams params);
  // Opens one attachment now (throws Error when the database cannot be reached).
  void connect();
  // Whether the last attempt to attach succeeded (false before any attempt).
  bool connected() const;

  // Called with the SQL text before every statement of the transactions begun from now on, on
  // the thread that runs it; what it throws, the statement throws. Lets a test make the
  // database fail at a chosen statement (a connection cut in the middle of a file). Empty: none.
  using StatementHook = std::function<void(std::string_view sql)>;
  void setStatementHook(StatementHook hook);

  // Runs `work` in one transaction, committed when `work` returns, rolled back when it throws.
  template <class F>
  auto transaction(F&& work) -> decltype(work(std::declval<Transaction&>())) {
    return transaction(TransactionOptions{}, std::forward<F>(work));
  }
  template <class F>
  auto transaction(const TransactionOptions& options, F&& work) -> decltype(work(std::declval<Transaction&>()));

  // One statement in its own transaction.
  Rows query(std::string_view sql, const Params& params = {});
  int64_t execute(std::string_view sql, const Params& params = {});
  void forEach(std::string_view sql, const Params& params, const std::function<void(const Row&)>& onRow);
  // A query whose rows the caller fetches one by one (see Cursor).
  Cursor cursor(std::string_view sql, const Params& params = {});
  // Statements separated by ";" (outside quotes and comments), each committed on its own.
  void executeScript(std::string_view script);

  // Creates a new database file (dialect 3) with the given default character set.
  static void create(const ConnectParams& params, const std::string& defaultCharset = "WIN1252");

 private:
  friend class Cursor;
  class Lease;
  Lease acquire();
  Transaction begin(Lease& lease, const TransactionOptions& options);
  struct Pool;
  std::unique_ptr<Pool> pool_;
};

// Splits a script into statements at ";" outside quotes and comments.
std::vector<std::string> splitScript(std::string_view script);

// Rewrites ":NAME" markers as "?" and lists the names in order of appearance.
struct ParsedSql {
  std::string sql;
  std::vector<std::string> names;
};
ParsedSql parseNamedParams(std::string_view sql);

// ---------------------------------------------------------------------------------------
class Database::Lease {
 public:
  // `generation`: the pool's count of lost connections when the attachment was handed out.
  Lease(Pool* pool, std::unique_ptr<Attachment> att, uint64_t generation);
  Lease(Lease&&) noexcept;
  ~Lease();
  Attachment& attachment() { return *att_; }
  // The attachment is not reused, nor are the idle ones (a lost connection takes them along).
  void discard() { discard_ = true; }

 private:
  Pool* pool_;
  std::unique_ptr<Attachment> att_;
  uint64_t generation_;
  bool discard_ = false;
};

template <class F>
auto Database::transaction(const TransactionOptions& options, F&& work)
    -> decltype(work(std::declval<Transaction&>())) {
  Lease lease = acquire();
  Transaction tx = begin(lease, options);
  try {
    if constexpr (std::is_void_v<decltype(work(tx))>) {
      work(tx);
      tx.commit();
    } else {
      auto result = work(tx);
      tx.commit();
      return result;
    }
  } catch (const Error& e) {
    if (e.isConnectionLost()) lease.discard();
    throw;
  }
}

}  // namespace qv::db
