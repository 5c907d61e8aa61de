#include "cloudstub/StubStorage.h"

#include <algorithm>

#include "cloud/Encoding.h"

namespace qv::cloudstub {

namespace {

constexpr int kMaxResults = 1000;  // the service's default and largest page

void sendNotFound(httplib::Response& res) { sendError(res, 404, "Not Found."); }

struct Upload {
  std::string name, contentType, data;
};

// Offsets are found in a lowercased copy and then used on the original, which works because
// lowercasing keeps the length; e.g. "Content-Type: image/png\r\n" looked up as "content-type"
// gives "image/png". The value runs to the next CRLF or to the end.
std::string headerValue(std::string_view headers, std::string_view name) {
  std::string lower(headers);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto at = lower.find(std::string(name) + ":");
  if (at == std::string::npos) return {};
  const auto start = headers.find_first_not_of(' ', at + name.size() + 1);
  const auto end = headers.find("\r\n", start);
  return std::string(headers.substr(start, end == std::string_view::npos ? end : end - start));
}

// multipart/related: a JSON part with the metadata, then the content with its own type.
std::optional<Upload> parseMultipart(const std::string& body, const std::string& contentType) {
  // The boundary is the text after "boundary=", cut at the next ';' and stripped of surrounding
  // quotes; e.g. `multipart/related; boundary="xyz"; a=b` gives xyz.
  const auto at = contentType.find("boundary=");
  if (at == std::string::npos) return std::nullopt;
  std::string boundary = contentType.substr(at + 9);
  boundary = boundary.substr(0, boundary.find(';'));
  if (boundary.size() > 1 && boundary.front() == '"') boundary = boundary.substr(1, boundary.size() - 2);
  const std::string delimiter = "--" + boundary;

  std::vector<std::pair<std::string, std::string>> parts;  // headers, content
  // Each part's headers start after the CRLF that ends the delimiter line and end at the blank
  // line; its content runs up to the CRLF before the next delimiter. A delimiter followed by "--"
  // closes the body.
  std::size_t pos = body.find(delimiter);
  while (pos != std::string::npos) {
    pos += delimiter.size();
    if (body.compare(pos, 2, "--") == 0) break;
    const auto headersStart = body.find("\r\n", pos);
    const auto headersEnd = body.find("\r\n\r\n", pos);
    const auto next = body.find("\r\n" + delimiter, pos);
    if (headersStart == std::string::npos || headersEnd == std::string::npos || next == std::string::npos) return std::nullopt;
    parts.emplace_back(body.substr(headersStart + 2, headersEnd - headersStart - 2),
                       body.substr(headersEnd + 4, next - headersEnd - 4));
    pos = next + 2;
  }
  // Exactly two parts are accepted, and the first must hold a JSON object; its name and
  // contentType win over the query and the second part's own header.
  if (parts.size() != 2) return std::nullopt;
  const auto meta = qv::text::ParseJsonFromOutside<Json>(parts[0].second);
  if (!meta.is_object()) return std::nullopt;
  Upload upload{meta.value("name", std::string()), meta.value("contentType", std::string()), parts[1].second};
  if (upload.contentType.empty()) upload.contentType = headerValue(parts[1].first, "content-type");
  return upload;
}

// Page tokens are the last key handed out, opaque to the caller.
std::string pageToken(const std::string& lastKey) { return cloud::base64Encode(lastKey, true); }

}  // namespace

// Objects saved in the folder are loaded before any route can be served.
Objects::Objects(AccessCheck access, std::filesystem::path folder, int maxPageSize)
    : access_(std::move(access)), folder_(std::move(folder)), maxPageSize_(maxPageSize) {
  load();
}

// A positive value caps every listing page below what the caller asks; zero or less leaves only
// the `kMaxResults` cap.
void Objects::setMaxPageSize(int entries) {
  std::lock_guard lock(mutex_);
  maxPageSize_ = entries;
}

void Objects::routes(httplib::Server& server) {
  // The collection pattern allows an optional trailing slash. The object pattern's `.+` keeps
  // slashes, so matches[2] is the whole object name.
  const std::string collection = R"(/v0/b/([^/]+)/o/?)";
  const std::string object = R"(/v0/b/([^/]+)/o/(.+))";
  server.Post(collection, [this](const auto& req, auto& res) { upload(req, res); });
  server.Get(collection, [this](const auto& req, auto& res) { list(req, res); });
  server.Get(object, [this](const auto& req, auto& res) { get(req, res); });
  server.Delete(object, [this](const auto& req, auto& res) { remove(req, res); });
}

// A refused caller gets 403 with no status string or 401 UNAUTHENTICATED, as `admit` picks.
bool Objects::allowed(const httplib::Request& req, httplib::Response& res) const {
  return admit(access_, req, res, {403, "Permission denied.", ""},
               {401, "Invalid authentication credentials.", "UNAUTHENTICATED"});
}

Json Objects::metadata(const Object& o) const {
  // With no '/' in the name, rfind gives npos and npos + 1 wraps to 0, so the whole name is used.
  const std::string file = o.name.substr(o.name.rfind('/') + 1);
  return Json{{"name", o.name},
              {"bucket", o.bucket},
              {"generation", std::to_string(o.generation)},
              {"metageneration", "1"},
              {"contentType", o.contentType},
              {"timeCreated", o.timeCreated},
              {"updated", o.updated},
              {"storageClass", "STANDARD"},
              {"size", std::to_string(o.data.size())},
              {"md5Hash", o.md5Hash},
              {"contentEncoding", "identity"},
              {"contentDisposition", "inline; filename*=utf-8''" + cloud::percentEncode(file)},
              {"etag", o.md5Hash},
              {"downloadTokens", o.downloadTokens}};
}

// Callers must hold `mutex_`. The generation is the time in milliseconds times 1000, e.g.
// 1,700,000 ms gives 1,700,000,000.
const Objects::Object& Objects::store(Object object) {
  const Key key{object.bucket, object.name};
  const auto now = nowRfc3339();
  const auto existing = objects_.find(key);
  object.timeCreated = now;
  object.updated = now;
  object.generation = nowMillis() * 1000;
  // A replaced object keeps its download token, so links handed out before stay valid.
  object.downloadTokens = existing != objects_.end() ? existing->second.downloadTokens : randomUuid();
  object.md5Hash = cloud::md5Base64(object.data);
  if (object.contentType.empty()) object.contentType = "application/octet-stream";
  // New content clears any download fault set for the old one.
  faults_.erase(key);
  Object& stored = objects_[key] = std::move(object);
  persist(stored);
  return stored;
}

// Seeds an object directly, past access checks and upload faults.
void Objects::put(const std::string& bucket, const std::string& name, std::string data, const std::string& contentType) {
  std::lock_guard lock(mutex_);
  store(Object{bucket, name, contentType, std::move(data), {}, {}, {}, {}, 0});
}

bool Objects::contains(const std::string& bucket, const std::string& name) const {
  std::lock_guard lock(mutex_);
  return objects_.count({bucket, name}) > 0;
}

std::optional<std::string> Objects::data(const std::string& bucket, const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto it = objects_.find({bucket, name});
  return it == objects_.end() ? std::nullopt : std::optional<std::string>(it->second.data);
}

// The fault stays until the object is stored again or removed.
void Objects::setFault(const std::string& bucket, const std::string& name, DownloadFault fault, std::size_t keepBytes) {
  std::lock_guard lock(mutex_);
  faults_[{bucket, name}] = Fault{fault, keepBytes};
}

// A fault of None or a count of zero or less clears the entry; otherwise the next `times` uploads
// of that name meet it.
void Objects::setUploadFault(const std::string& bucket, const std::string& name, UploadFault fault, int times) {
  std::lock_guard lock(mutex_);
  if (fault == UploadFault::None || times <= 0) uploadFaults_.erase({bucket, name});
  else uploadFaults_[{bucket, name}] = {fault, times};
}

void Objects::upload(const httplib::Request& req, httplib::Response& res) {
  if (!allowed(req, res)) return;
  // Without multipart, the name comes from the query, the type from the request header and the
  // content is the raw body.
  Upload upload{req.get_param_value("name"), req.get_header_value("Content-Type"), req.body};
  const bool multipart = req.get_param_value("uploadType") == "multipart" ||
                         req.get_header_value("X-Goog-Upload-Protocol") == "multipart" ||
                         upload.contentType.rfind("multipart/related", 0) == 0;
  // Multipart is chosen by the query, the upload-protocol header or the body's own content type;
  // any other uploadType except media is refused. All of this runs before the lock is taken.
  if (multipart) {
    auto parsed = parseMultipart(req.body, upload.contentType);
    if (!parsed) return sendError(res, 400, "Invalid request.  Malformed multipart body.");
    if (parsed->name.empty()) parsed->name = upload.name;
    upload = std::move(*parsed);
  } else if (req.has_param("uploadType") && req.get_param_value("uploadType") != "media") {
    return sendError(res, 400, "Invalid request.  Unsupported upload type.");
  }
  if (upload.name.empty()) return sendError(res, 400, "Invalid request.  Missing name.");

  std::lock_guard lock(mutex_);
  UploadFault fault = UploadFault::None;
  // Counts down per upload: with times 2, the first upload leaves 1, the second leaves 0 and
  // erases the entry, and the third goes through unfaulted.
  if (const auto it = uploadFaults_.find({req.matches[1], upload.name}); it != uploadFaults_.end()) {
    fault = it->second.first;
    if (--it->second.second <= 0) uploadFaults_.erase(it);
  }
  // A refused upload stores nothing.
  if (fault == UploadFault::Refuse) return sendError(res, 503, "Service Unavailable.");
  const Object& stored = store(Object{req.matches[1], upload.name, upload.contentType, std::move(upload.data), {}, {}, {}, {}, 0});
  // A lost answer still stores and persists the object, so the caller cannot tell that the upload
  // took effect.
  if (fault == UploadFault::LoseAnswer) {
    // The answer's length is announced and nothing follows: the connection drops.
    res.set_content_provider(1, "application/json", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
    return;
  }
  sendJson(res, 200, metadata(stored));
}

// Runs under `mutex_`, called from `get`. keep is bounded by the content size, so a keepBytes
// larger than the object sends all of it.
void Objects::sendMedia(const Object& object, httplib::Response& res) const {
  const auto fault = faults_.find({object.bucket, object.name});
  const Fault how = fault == faults_.end() ? Fault{} : fault->second;
  const std::size_t keep = std::min(how.keepBytes, object.data.size());
  switch (how.kind) {
    case DownloadFault::None:
      res.set_content(object.data, object.contentType.c_str());
      return;
    case DownloadFault::ShortBody:
      // A complete response whose body is only the first keep bytes, with a length that matches.
      res.set_content(object.data.substr(0, keep), object.contentType.c_str());
      return;
    case DownloadFault::CutConnection:
      // The full length is announced, but only the first keep bytes are written; e.g. 10 bytes
      // with keep 4 writes 4 at offset 0, then the call at offset 4 fails. The data is copied into
      // the lambda because the provider runs after the handler has returned.
      res.set_content_provider(object.data.size(), object.contentType.c_str(),
                               [data = object.data, keep](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset < keep) sink.write(data.data() + offset, keep - offset);
                                 return offset < keep;  // false drops the connection
                               });
      return;
  }
}

void Objects::get(const httplib::Request& req, httplib::Response& res) {
  const bool media = req.get_param_value("alt") == "media";
  std::lock_guard lock(mutex_);
  const auto it = objects_.find({req.matches[1], req.matches[2]});
  // A download token of the object opens its content without a sign-in, as the real links do.
  const bool byToken = media && it != objects_.end() && req.has_param("token") &&
                       ("," + it->second.downloadTokens + ",").find("," + req.get_param_value("token") + ",") !=
                           std::string::npos;
  // Access is checked before existence, so a refused caller learns nothing about which objects
  // exist.
  if (!byToken && !allowed(req, res)) return;
  if (it == objects_.end()) return sendNotFound(res);
  if (media) return sendMedia(it->second, res);
  sendJson(res, 200, metadata(it->second));
}

void Objects::setRemoveHook(std::function<void(const std::string& name)> hook) {
  std::lock_guard lock(mutex_);
  removeHook_ = std::move(hook);
}

void Objects::remove(const httplib::Request& req, httplib::Response& res) {
  if (!allowed(req, res)) return;
  std::lock_guard lock(mutex_);
  // The hook runs while the lock is held, before the erase, with the object name only, and also
  // when no such object exists.
  if (removeHook_) removeHook_(req.matches[2]);
  const Key key{req.matches[1], req.matches[2]};
  // A deleted object's download fault and its files go with it; success answers 204 with no body.
  if (!objects_.erase(key)) return sendNotFound(res);
  faults_.erase(key);
  forget(key);
  res.status = 204;
}

void Objects::list(const httplib::Request& req, httplib::Response& res) {
  if (!allowed(req, res)) return;
  const std::string bucket = req.matches[1];
  const std::string prefix = req.get_param_value("prefix");
  const std::string delimiter = req.get_param_value("delimiter");
  if (!prefix.empty() && prefix.back() != '/')
    return sendError(res, 400, "The prefix parameter is required to be empty or ends with a single / character.");
  int maxResults = kMaxResults;
  if (req.has_param("maxResults"))
    maxResults = std::clamp(std::atoi(req.get_param_value("maxResults").c_str()), 1, kMaxResults);
  std::string after;
  if (req.has_param("pageToken")) {
    auto decoded = cloud::base64Decode(req.get_param_value("pageToken"), true);
    if (!decoded) return sendError(res, 400, "Invalid request.  Invalid page token.");
    after = *decoded;
  }

  // Rebuilt on each request from the live objects, so items and prefixes share one sorted sequence
  // and one page count.
  std::map<std::string, bool> entries;  // key -> is a prefix; sorted as the service lists them
  {
    std::lock_guard lock(mutex_);
    if (maxPageSize_ > 0) maxResults = std::min(maxResults, maxPageSize_);
    // Keys sort by bucket and then name, so every name with the prefix follows lower_bound
    // contiguously, and the first name without it ends the scan.
    for (auto it = objects_.lower_bound({bucket, prefix}); it != objects_.end() && it->first.first == bucket; ++it) {
      const std::string& name = it->first.second;
      if (name.compare(0, prefix.size(), prefix) != 0) break;
      // Names with the delimiter past the prefix collapse to one entry; e.g. prefix "a/",
      // delimiter "/" and names "a/x", "a/y/1", "a/y/2" give item "a/x" and prefix "a/y/".
      const auto cut = delimiter.empty() ? std::string::npos : name.find(delimiter, prefix.size());
      if (cut == std::string::npos) entries[name] = false;
      else entries[name.substr(0, cut + delimiter.size())] = true;
    }
  }

  Json items = Json::array(), prefixes = Json::array();
  // Resumes strictly after the last key handed out: with a page of 1 above, the token holds "a/x",
  // and the next page starts at "a/y/".
  auto it = after.empty() ? entries.begin() : entries.upper_bound(after);
  for (int taken = 0; it != entries.end() && taken < maxResults; ++it, ++taken) {
    if (it->second) prefixes.push_back(it->first);
    else items.push_back(Json{{"name", it->first}, {"bucket", bucket}});
  }
  Json answer = {{"prefixes", std::move(prefixes)}, {"items", std::move(items)}};
  // A token is given only when entries remain; it names the last entry of this page.
  if (it != entries.end()) answer["nextPageToken"] = pageToken(std::prev(it)->first);
  sendJson(res, 200, answer);
}

// Stored objects are named by a hash of bucket and name: any name is then a safe file name.
std::filesystem::path Objects::fileOf(const Key& key, const char* extension) const {
  // The '\n' joins bucket and name before hashing. The swaps and the dropped '=' turn the base64
  // into characters fit for a file name, and both files of an object share this stem.
  std::string hash = cloud::md5Base64(key.first + '\n' + key.second);
  std::replace(hash.begin(), hash.end(), '/', '_');
  std::replace(hash.begin(), hash.end(), '+', '-');
  hash.erase(std::remove(hash.begin(), hash.end(), '='), hash.end());
  return folder_ / "objects" / (hash + extension);
}

// The hash is not saved; `load` recomputes it from the content.
void Objects::persist(const Object& o) const {
  if (folder_.empty()) return;
  const Key key{o.bucket, o.name};
  saveFile(fileOf(key, ".data"), o.data);
  const Json meta = {{"bucket", o.bucket},          {"name", o.name},     {"contentType", o.contentType},
                     {"downloadTokens", o.downloadTokens}, {"timeCreated", o.timeCreated},
                     {"updated", o.updated},        {"generation", o.generation}};
  saveFile(fileOf(key, ".json"), meta.dump(2));
}

void Objects::forget(const Key& key) const {
  if (folder_.empty()) return;
  std::error_code ec;
  // Missing files and other removal errors are ignored.
  std::filesystem::remove(fileOf(key, ".json"), ec);
  std::filesystem::remove(fileOf(key, ".data"), ec);
}

void Objects::load() {
  std::error_code ec;
  if (folder_.empty() || !std::filesystem::is_directory(folder_ / "objects", ec)) return;
  // Entries other than the metadata files are skipped, as are files that fail to parse, have an
  // empty name or lack their content file; absent fields load as empty strings or generation 0.
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "objects", ec)) {
    if (entry.path().extension() != ".json") continue;
    const auto text = ReadFile(entry.path());
    const auto meta = text ? qv::text::ParseJsonFromOutside<Json>(*text) : Json();
    if (!meta.is_object()) continue;
    Object o;
    o.bucket = meta.value("bucket", std::string());
    o.name = meta.value("name", std::string());
    auto data = ReadFile(fileOf({o.bucket, o.name}, ".data"));
    if (o.name.empty() || !data) continue;
    o.contentType = meta.value("contentType", std::string());
    o.downloadTokens = meta.value("downloadTokens", std::string());
    o.timeCreated = meta.value("timeCreated", std::string());
    o.updated = meta.value("updated", std::string());
    o.generation = meta.value("generation", 0LL);
    o.data = std::move(*data);
    o.md5Hash = cloud::md5Base64(o.data);
    objects_[{o.bucket, o.name}] = std::move(o);
  }
}

}  // namespace qv::cloudstub
