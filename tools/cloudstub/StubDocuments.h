#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloudstub/StubCommon.h"

namespace qv::cloudstub {

// The document-store surface: get, list with paging, create, patch with update masks and
// preconditions, delete. Documents are kept in `file` when one is given.
class Documents {
 public:
  Documents(AccessCheck access, std::filesystem::path file);

  void routes(httplib::Server& server);
  // `name` is the full resource name "projects/p/databases/(default)/documents/a/b".
  void put(const std::string& name, const Json& fields);
  bool contains(const std::string& name) const;

 private:
  struct Stored {
    Json fields = Json::object();
    std::string createTime, updateTime;
  };

  void get(const httplib::Request& req, httplib::Response& res);
  void create(const httplib::Request& req, httplib::Response& res);
  void patch(const httplib::Request& req, httplib::Response& res);
  void remove(const httplib::Request& req, httplib::Response& res);
  void list(const std::string& collection, const httplib::Request& req, httplib::Response& res);

  bool allowed(const httplib::Request& req, httplib::Response& res) const;
  // The fields of a create or patch whose caller and path shape pass; otherwise answers the refusal.
  std::optional<Json> writeRequest(const httplib::Request& req, httplib::Response& res, bool toDocument) const;
  Json answer(const std::string& name, const Stored& document) const;
  void save() const;
  void load();

  AccessCheck access_;
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::map<std::string, Stored> documents_;  // by full name, so a collection's documents sit together
};

// A field path of the update mask in segments: "a.b", "`x.y`.z" (backquotes around odd names).
std::optional<std::vector<std::string>> parseFieldPath(const std::string& path);

}  // namespace qv::cloudstub
