#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloud/Value.h"
#include "cloudstub/StubCommon.h"

namespace qv::cloudstub {

// A test hook: the next request of its kind for `path` (below the documents root) or anything
// beneath it waits `delay`, then is refused with `code`/`status` (a `code` of 0 lets it go on).
struct DocumentFault {
  enum class On { Write, Listing, Read };  // Read: a get of one document
  On on = On::Write;
  std::string path;
  std::chrono::milliseconds delay{0};
  int code = 503;
  std::string status = "UNAVAILABLE";
};

// The document-store surface: get, list with paging, create, patch with update masks and
// preconditions, delete, atomic commits, batched gets and collection queries. Anything else (other
// methods, transactions, transforms, filters, ordered or masked listings) answers 501 UNIMPLEMENTED in
// the service's error shape rather than an answer that ignored it. Documents are kept in `file` when
// one is given. Update times strictly increase, so a precondition on one is exact.
class Documents {
 public:
  Documents(AccessCheck access, std::filesystem::path file, int maxPageSize = 0);

  void routes(httplib::Server& server);
  // `name` is the full resource name "projects/p/databases/(default)/documents/a/b".
  void put(const std::string& name, const Json& fields);
  bool contains(const std::string& name) const;
  // `root` is "projects/p/databases/(default)/documents"; the fault's path is taken below it.
  void addFault(const std::string& root, DocumentFault fault);

 private:
  struct Stored {
    Json fields = Json::object();
    std::string createTime, updateTime;
  };
  // One write as a patch, a create, a delete or a commit asks for it.
  struct Op {
    enum class Kind { Set, Mask, Delete };
    std::string name;
    Kind kind = Kind::Set;
    Json fields = Json::object();
    std::vector<std::vector<std::string>> mask;
    std::optional<bool> exists;
    std::optional<cloud::Timestamp> updateTime;
  };
  // Documents written by the ops of one request so far (nullopt: deleted), applied only when all pass.
  using Staged = std::map<std::string, std::optional<Stored>>;

  void get(const httplib::Request& req, httplib::Response& res);
  void create(const httplib::Request& req, httplib::Response& res);
  void patch(const httplib::Request& req, httplib::Response& res);
  void remove(const httplib::Request& req, httplib::Response& res);
  void list(const std::string& collection, const httplib::Request& req, httplib::Response& res);
  void commit(const httplib::Request& req, httplib::Response& res);
  void batchGet(const httplib::Request& req, httplib::Response& res);
  void runQuery(const httplib::Request& req, httplib::Response& res);

  bool allowed(const httplib::Request& req, httplib::Response& res) const;
  // The fields of a create or patch whose caller and path shape pass; otherwise answers the refusal.
  std::optional<Json> writeRequest(const httplib::Request& req, httplib::Response& res, bool toDocument) const;
  // Applies single-document ops under the lock and answers the stored document.
  void applyAndAnswer(const Op& op, httplib::Response& res);
  // Checks `op` against the stored and staged documents and stages its result.
  std::optional<Refusal> stage(Staged& staged, const Op& op, const std::string& time) const;
  void settle(Staged& staged);
  std::string nextTime();
  // Waits and refuses as a matching fault says; true when the request was refused.
  bool faulted(DocumentFault::On on, const std::vector<std::string>& names, httplib::Response& res);
  Json answer(const std::string& name, const Stored& document) const;
  void save() const;
  void load();

  AccessCheck access_;
  std::filesystem::path file_;
  int maxPageSize_;
  mutable std::mutex mutex_;
  std::map<std::string, Stored> documents_;  // by full name, so a collection's documents sit together
  cloud::Timestamp lastUpdate_{};
  std::mutex faultMutex_;
  std::vector<DocumentFault> faults_;  // paths made full names
};

// A field path of the update mask in segments: "a.b", "`x.y`.z" (backquotes around odd names).
std::optional<std::vector<std::string>> parseFieldPath(const std::string& path);

}  // namespace qv::cloudstub
