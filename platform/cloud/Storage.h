#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cloud/CloudConfig.h"
#include "cloud/Http.h"
#include "cloud/Identity.h"
#include "cloud/Result.h"

namespace qv::cloud {

struct ObjectMetadata {
  std::string name, bucket, contentType, md5Hash, generation, timeCreated, updated;
  std::string downloadTokens;  // comma-separated, as the service sends them
  std::uint64_t size = 0;

  std::string downloadToken() const;  // the first of downloadTokens, or empty
};

struct ObjectListing {
  std::vector<std::string> items;     // object names
  std::vector<std::string> prefixes;  // "folders" one delimiter below the prefix, ending with the delimiter
  std::string nextPageToken;
};

// The file store, signed with the given account's token. Object names are full paths ("a/b/c.json").
class StorageClient {
 public:
  StorageClient(CloudConfig config, std::shared_ptr<TokenSource> tokens);

  // Succeeds only when the service stored exactly the bytes of the file.
  Result<ObjectMetadata> upload(const std::string& name, const std::filesystem::path& file,
                                const std::string& contentType) const;
  Result<ObjectMetadata> uploadData(const std::string& name, const std::string& data,
                                    const std::string& contentType) const;
  Result<ObjectMetadata> metadata(const std::string& name) const;
  // Writes the object to `target` only when it arrived whole (size and, when given, MD5 as the
  // metadata announces); otherwise no file is left under that name and an older one is kept.
  Result<ObjectMetadata> download(const std::string& name, const std::filesystem::path& target) const;
  Result<ObjectMetadata> download(const ObjectMetadata& object, const std::filesystem::path& target) const;
  Status remove(const std::string& name) const;
  Result<ObjectListing> list(const std::string& prefix, const std::string& delimiter = "/",
                             const std::string& pageToken = {}, int maxResults = 0) const;
  Result<ObjectListing> listAll(const std::string& prefix, const std::string& delimiter = "/") const;

 private:
  std::string objectsUrl() const;
  std::string objectUrl(const std::string& name) const;
  Result<HttpRequest> authorized(std::string method, std::string url) const;
  Result<ObjectMetadata> uploadRequest(const std::string& name, HttpRequest request, std::uint64_t size,
                                       const std::string& md5) const;
  Status receiveInto(const ObjectMetadata& object, const std::filesystem::path& target) const;

  CloudConfig config_;
  std::shared_ptr<TokenSource> tokens_;
  HttpClient http_;
};

}  // namespace qv::cloud
