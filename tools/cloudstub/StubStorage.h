#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "cloudstub/StubCommon.h"

namespace qv::cloudstub {

// A way for tests to make a download fail the way a bad line does.
enum class DownloadFault {
  None,
  CutConnection,  // announces the whole length, sends `keepBytes`, then drops the connection
  ShortBody,      // a complete answer of only `keepBytes` bytes, shorter than the metadata's size
};

// A way for tests to make the next uploads of an object fail the way a bad line or a busy
// service does.
enum class UploadFault {
  None,
  LoseAnswer,  // stores the object, then drops the connection before answering
  Refuse,      // answers 503 without storing anything
};

// The file-storage surface: upload (media and multipart), metadata, download, delete and listing,
// per bucket. Objects are kept in `folder` when one is given. A listing answers as the service
// does: a prefix that is empty or ends with "/", items that carry only their name and bucket, in
// name order, at most 1,000 entries a page (or `maxPageSize`) with a page token for the rest.
class Objects {
 public:
  Objects(AccessCheck access, std::filesystem::path folder, int maxPageSize = 0);

  void routes(httplib::Server& server);
  void put(const std::string& bucket, const std::string& name, std::string data, const std::string& contentType);
  bool contains(const std::string& bucket, const std::string& name) const;
  std::optional<std::string> data(const std::string& bucket, const std::string& name) const;
  void setFault(const std::string& bucket, const std::string& name, DownloadFault fault, std::size_t keepBytes);
  // Called with the object's name before an object is deleted (on the serving thread); empty: none.
  void setRemoveHook(std::function<void(const std::string& name)> hook);
  // The next `times` uploads of the object fail as `fault` says.
  void setUploadFault(const std::string& bucket, const std::string& name, UploadFault fault, int times);
  // Listing pages hold at most `entries` (0: the service's 1,000), whatever the caller asks.
  void setMaxPageSize(int entries);

 private:
  struct Object {
    std::string bucket, name, contentType, data, md5Hash, downloadTokens, timeCreated, updated;
    long long generation = 0;
  };
  struct Fault {
    DownloadFault kind = DownloadFault::None;
    std::size_t keepBytes = 0;
  };
  using Key = std::pair<std::string, std::string>;  // bucket, name

  void upload(const httplib::Request& req, httplib::Response& res);
  void get(const httplib::Request& req, httplib::Response& res);
  void remove(const httplib::Request& req, httplib::Response& res);
  void list(const httplib::Request& req, httplib::Response& res);

  bool allowed(const httplib::Request& req, httplib::Response& res) const;
  void sendMedia(const Object& object, httplib::Response& res) const;
  const Object& store(Object object);
  Json metadata(const Object& object) const;
  std::filesystem::path fileOf(const Key& key, const char* extension) const;
  void persist(const Object& object) const;
  void forget(const Key& key) const;
  void load();

  AccessCheck access_;
  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  std::map<Key, Object> objects_;
  std::map<Key, Fault> faults_;
  std::map<Key, std::pair<UploadFault, int>> uploadFaults_;  // fault, uploads left
  std::function<void(const std::string&)> removeHook_;
  int maxPageSize_ = 0;  // under mutex_
};

}  // namespace qv::cloudstub
