/*
 * Works with one bucket of an object store over REST: uploads from a file or from memory,
 * metadata, downloads into a file, deletion and listing. Each call builds its URL from the
 * configured storage URL, the bucket and the percent-encoded object name, gets a bearer token
 * through authorized and turns the JSON answer into ObjectMetadata or ObjectListing. Uploads and
 * downloads both check size and MD5: an upload compares what the service reports it stored with
 * what was sent, and a download streams into an AtomicFile that is committed only after the bytes
 * on disk match the metadata. listAll walks the pages of list and joins them into one listing.
 */
#include "cloud/Storage.h"

#include <charconv>
#include <optional>
#include <system_error>

#include "AtomicFile.h"
#include "cloud/Encoding.h"

namespace qv::cloud {

namespace {

// "size" is a decimal string in the service's answers; a number is accepted too.
std::optional<std::uint64_t> sizeOf(const Json& object) {
  const auto it = object.find("size");
  if (it == object.end()) return std::nullopt;
  // A negative integer is neither unsigned nor a string, so it gives nullopt.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (!it->is_string()) return std::nullopt;
  const std::string& value = it->get_ref<const std::string&>();
  std::uint64_t size = 0;
  const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), size);
  // "2048" gives 2048; "12a" stops early and "-1" does not parse as unsigned, so both give
  // nullopt.
  if (ec != std::errc() || ptr != value.data() + value.size()) return std::nullopt;
  return size;
}

Result<ObjectMetadata> metadataOf(const Result<Json>& answer) {
  if (!answer) return answer.status();
  const Json& body = *answer;
  const auto size = sizeOf(body);
  // Name and size are required, but a size of 0 is accepted; the other fields stay empty when
  // absent.
  if (!body.is_object() || stringField(body, "name").empty() || !size) {
    return Status::failure(ErrorKind::BadAnswer, "object metadata without name or size", answer.status().httpStatus);
  }
  ObjectMetadata meta;
  meta.name = stringField(body, "name");
  meta.bucket = stringField(body, "bucket");
  meta.contentType = stringField(body, "contentType");
  meta.md5Hash = stringField(body, "md5Hash");
  meta.generation = stringField(body, "generation");
  meta.timeCreated = stringField(body, "timeCreated");
  meta.updated = stringField(body, "updated");
  meta.downloadTokens = stringField(body, "downloadTokens");
  meta.size = *size;
  return Result<ObjectMetadata>(std::move(meta), answer.status().httpStatus);
}

// With objects set, entries are objects whose name is taken (an object without one adds an empty
// name); otherwise entries are plain strings. Entries of the other shape are skipped.
std::vector<std::string> namesOf(const Json& body, const char* key, bool objects) {
  std::vector<std::string> names;
  const auto it = body.find(key);
  if (it == body.end() || !it->is_array()) return names;
  for (const auto& entry : *it) {
    if (objects && entry.is_object()) names.push_back(stringField(entry, "name"));
    if (!objects && entry.is_string()) names.push_back(entry.get<std::string>());
  }
  return names;
}

// Reads the size back from disk: with 1000 bytes announced and 998 on disk the result is
// Incomplete, "ended at 998 of 1000 bytes". The MD5 is compared only when the metadata carries
// one.
Status checkArrived(const ObjectMetadata& object, const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return Status::failure(ErrorKind::LocalFile, "cannot read back " + file.string());
  if (size != object.size) {
    return Status::failure(ErrorKind::Incomplete, "download of " + object.name + " ended at " + std::to_string(size) +
                                                      " of " + std::to_string(object.size) + " bytes");
  }
  if (!object.md5Hash.empty() && md5Base64OfFile(file) != object.md5Hash) {
    return Status::failure(ErrorKind::Incomplete, "download of " + object.name + " does not match its MD5");
  }
  return Status::success();
}

}  // namespace

// "a,b" gives "a"; without a comma find returns npos and substr keeps the whole string; an empty
// list gives empty.
std::string ObjectMetadata::downloadToken() const { return downloadTokens.substr(0, downloadTokens.find(',')); }

StorageClient::StorageClient(CloudConfig config, std::shared_ptr<TokenSource> tokens)
    : config_(std::move(config)), tokens_(std::move(tokens)), http_(config_.timeouts) {}

std::string StorageClient::objectsUrl() const {
  return config_.storageUrl + "/v0/b/" + percentEncode(config_.bucket) + "/o";
}

// The name is percent-encoded and appended after "/o/", so every object call addresses it as one
// path segment.
std::string StorageClient::objectUrl(const std::string& name) const { return objectsUrl() + "/" + percentEncode(name); }

Result<HttpRequest> StorageClient::authorized(std::string method, std::string url) const {
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  // With no token source the request goes out unsigned; a failure to get a token returns before
  // anything is sent.
  if (tokens_) {
    auto token = tokens_->idToken();
    if (!token) return token.status();
    request.headers.emplace_back("Authorization", "Bearer " + *token);
  }
  return request;
}

Result<ObjectMetadata> StorageClient::uploadRequest(const std::string& name, HttpRequest request, std::uint64_t size,
                                                    const std::string& md5) const {
  auto stored = metadataOf(jsonOf(http_.send(request)));
  if (!stored) return stored;
  // The size and MD5 measured by the caller are compared with the stored metadata, the MD5 only
  // when the service reported one: a 2048-byte file stored as 1024 gives Incomplete, "stored 1024
  // of 2048 bytes".
  if (stored->size != size || (!stored->md5Hash.empty() && stored->md5Hash != md5)) {
    return Status::failure(ErrorKind::Incomplete, "the service stored " + std::to_string(stored->size) + " of " +
                                                      std::to_string(size) + " bytes of " + name);
  }
  return stored;
}

Result<ObjectMetadata> StorageClient::upload(const std::string& name, const std::filesystem::path& file,
                                             const std::string& contentType) const {
  if (name.empty()) return Status::failure(ErrorKind::InvalidArgument, "empty object name");
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  // Size and MD5 are both taken before sending; a failure of either is reported as LocalFile.
  const auto md5 = md5Base64OfFile(file);
  if (ec || !md5) return Status::failure(ErrorKind::LocalFile, "cannot read " + file.string());

  auto request = authorized("POST", objectsUrl() + "?uploadType=media&name=" + percentEncode(name));
  if (!request) return request.status();
  request.value().headers.emplace_back("Content-Type", contentType);
  request.value().bodyFile = file;
  request.value().fileTransfer = true;
  // std::move(request).value() picks the rvalue overload, moving the HttpRequest out of the
  // Result.
  return uploadRequest(name, std::move(request).value(), size, *md5);
}

Result<ObjectMetadata> StorageClient::uploadData(const std::string& name, const std::string& data,
                                                 const std::string& contentType) const {
  if (name.empty()) return Status::failure(ErrorKind::InvalidArgument, "empty object name");
  auto request = authorized("POST", objectsUrl() + "?uploadType=media&name=" + percentEncode(name));
  if (!request) return request.status();
  request.value().headers.emplace_back("Content-Type", contentType);
  request.value().body = data;
  request.value().fileTransfer = true;
  // The size and hash come from the in-memory data, since there is no file to measure.
  return uploadRequest(name, std::move(request).value(), data.size(), md5Base64(data));
}

Result<ObjectMetadata> StorageClient::metadata(const std::string& name) const {
  if (name.empty()) return Status::failure(ErrorKind::InvalidArgument, "empty object name");
  auto request = authorized("GET", objectUrl(name));
  if (!request) return request.status();
  return metadataOf(jsonOf(http_.send(*request)));
}

Result<ObjectMetadata> StorageClient::download(const std::string& name, const std::filesystem::path& target) const {
  // Two round trips: the metadata supplies the size, MD5 and download token that the transfer is
  // checked against.
  auto object = metadata(name);
  if (!object) return object;
  return download(*object, target);
}

// The object goes to a temporary file beside the target, which takes the target's name only once
// the whole object has arrived; on any failure the temporary file is removed.
Status StorageClient::receiveInto(const ObjectMetadata& object, const std::filesystem::path& target) const {
  std::string url = objectUrl(object.name) + "?alt=media";
  // The token query is added only when the metadata carries a download token.
  if (!object.downloadToken().empty()) url += "&token=" + percentEncode(object.downloadToken());
  auto request = authorized("GET", std::move(url));
  if (!request) return request.status();
  request.value().fileTransfer = true;

  try {
    os::AtomicFile file(target, os::Access::Private);  // the app's files: the company's data
    std::uint64_t received = 0;
    // received is counted before the write, so the chunk that would pass the announced size is
    // never written.
    auto answer = http_.receive(*request, [&file, &received, &object](std::string_view chunk) {
      received += chunk.size();
      // With size 100 and chunks of 60 and 60, received reaches 120 on the second chunk and the
      // callback stops.
      if (received > object.size) return false;  // more than the object holds: stop writing
      try {
        file.write(chunk);
        return true;
      } catch (const std::system_error&) {
        // A failed write stops the transfer; unless the answer already reports a failure, the
        // short temporary file then fails the size check below.
        return false;
      }
    });
    // Checked before the answer's status, so an overrun is reported as TooLarge whatever the
    // aborted transfer returned.
    if (received > object.size) {
      return Status::failure(ErrorKind::TooLarge, "download of " + object.name + " went past its " +
                                                      std::to_string(object.size) + " bytes");
    }
    if (!answer) return answer.status();
    if (Status status = statusOf(*answer); !status) return status;
    if (Status status = checkArrived(object, file.temporaryPath()); !status) return status;
    // Every return above leaves the file uncommitted, so the target name is taken only here.
    file.commit();
    return Status::success();
  } catch (const std::system_error& e) {
    // Catches failures of the AtomicFile itself, such as creating the temporary file or committing
    // it.
    return Status::failure(ErrorKind::LocalFile, e.what());
  }
}

Result<ObjectMetadata> StorageClient::download(const ObjectMetadata& object, const std::filesystem::path& target) const {
  if (Status status = receiveInto(object, target); !status) return status;
  // Returns the metadata it was given; nothing is fetched again after the transfer.
  return Result<ObjectMetadata>(object);
}

Status StorageClient::remove(const std::string& name) const {
  if (name.empty()) return Status::failure(ErrorKind::InvalidArgument, "empty object name");
  auto request = authorized("DELETE", objectUrl(name));
  if (!request) return request.status();
  auto answer = http_.send(*request);
  if (!answer) return answer.status();
  return statusOf(*answer);
}

Result<ObjectListing> StorageClient::list(const std::string& prefix, const std::string& delimiter,
                                          const std::string& pageToken, int maxResults) const {
  // prefix is always sent, even when empty, while the other parameters are sent only when set;
  // maxResults of 0 or less leaves the page size to the service.
  std::string url = objectsUrl() + "?prefix=" + percentEncode(prefix);
  if (!delimiter.empty()) url += "&delimiter=" + percentEncode(delimiter);
  if (!pageToken.empty()) url += "&pageToken=" + percentEncode(pageToken);
  if (maxResults > 0) url += "&maxResults=" + std::to_string(maxResults);
  auto request = authorized("GET", std::move(url));
  if (!request) return request.status();
  auto answer = jsonOf(http_.send(*request));
  if (!answer) return answer.status();
  ObjectListing listing{namesOf(*answer, "items", true), namesOf(*answer, "prefixes", false),
                        stringField(*answer, "nextPageToken")};
  return Result<ObjectListing>(std::move(listing), answer.status().httpStatus);
}

Result<ObjectListing> StorageClient::listAll(const std::string& prefix, const std::string& delimiter) const {
  ObjectListing all;
  // The first lambda fetches one page for a given page token, and the second appends that page's
  // items and prefixes; the nextPageToken of the joined listing stays empty.
  const Status status = forEachPage([&](const std::string& token) { return list(prefix, delimiter, token); },
                                    [&](ObjectListing page) {
                                      all.items.insert(all.items.end(), page.items.begin(), page.items.end());
                                      all.prefixes.insert(all.prefixes.end(), page.prefixes.begin(),
                                                          page.prefixes.end());
                                    });
  // A failure on any page discards the pages gathered so far.
  if (!status) return status;
  return all;
}

}  // namespace qv::cloud
