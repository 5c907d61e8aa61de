#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cloud/CloudConfig.h"
#include "cloudstub/StubAccounts.h"
#include "cloudstub/StubDocuments.h"
#include "cloudstub/StubStorage.h"

namespace qv::cloudstub {

struct StubOptions {
  std::string host = "127.0.0.1";
  int port = 0;                     // 0: any free port
  std::filesystem::path dataDir;    // empty: memory only
  std::string apiKey;               // empty: any key
  std::string projectId = cloud::CloudConfig::demo().projectId;
  std::string bucket = cloud::CloudConfig::demo().bucket;  // for the helpers and seeds that name none
  bool emailProtection = false;
  int maxFailedLogins = 5;
  std::chrono::seconds tokenLifetime{3600};
  int maxPageSize = 0;              // entries per listing page at most (documents, storage); 0: as the caller asks
};

// The local cloud stand-in: sign-in, file storage and document store on one HTTP port, in the
// emulators' URL layout. Start it in a test on a free port, point a CloudConfig at it with config().
class CloudStub {
 public:
  explicit CloudStub(StubOptions options = {});
  ~CloudStub();
  CloudStub(const CloudStub&) = delete;
  CloudStub& operator=(const CloudStub&) = delete;

  // Binds and serves on a thread of its own; throws std::runtime_error when the port is taken.
  // Started again after stop(), it binds the port it had, so clients find it where they left it.
  void start();
  void stop();
  int port() const;
  std::string address() const;  // "127.0.0.1:port", the form the emulator variables take

  // A client configuration for this stand-in: its key, bucket and project, all services here.
  cloud::CloudConfig config() const;
  // The same, signed in as a service account that is added here with this e-mail and password.
  cloud::CloudConfig configWithServiceAccount(const std::string& email, const std::string& password);

  std::string addAccount(StubAccount account);  // returns the account's id; throws when the e-mail is taken
  // Makes the sign-in answers of one account wait (0: answer at once); throws for an unknown e-mail.
  void setSignInDelay(const std::string& email, std::chrono::milliseconds delay);
  void putObject(const std::string& name, std::string data, const std::string& contentType = "application/json");
  bool hasObject(const std::string& name) const;
  std::optional<std::string> object(const std::string& name) const;
  void setDownloadFault(const std::string& name, DownloadFault fault, std::size_t keepBytes = 0);
  void setUploadFault(const std::string& name, UploadFault fault, int times = 1);
  // Storage listings answer at most `entries` a page (0: the service's 1,000).
  void setStoragePageSize(int entries);
  // Called with an object's name just before the store deletes it.
  void setRemoveHook(std::function<void(const std::string& name)> hook);
  void putDocument(const std::string& path, const nlohmann::ordered_json& fields);  // path below the documents root
  bool hasDocument(const std::string& path) const;
  // The next write or listing at or below `fault.path` answers late or is refused (see DocumentFault).
  void addDocumentFault(DocumentFault fault);

  // Adds what a seed file lists and is not there yet: {"accounts":[...],"objects":[...],"documents":[...]}.
  // Object contents come from "content" (text), "json" (any JSON) or "file" (relative to `baseDir`).
  void seed(const nlohmann::ordered_json& seed, const std::filesystem::path& baseDir = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::cloudstub
