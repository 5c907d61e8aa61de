#include "cloudstub/StubDocuments.h"

#include <algorithm>

#include "cloud/Encoding.h"
#include "cloud/Value.h"

namespace qv::cloudstub {

namespace {

const std::string kRoute = R"(/v1/(projects/[^/]+/databases/[^/]+/documents)/(.+))";

std::size_t segmentCount(const std::string& path) { return std::count(path.begin(), path.end(), '/') + 1; }

bool validPath(const std::string& path) {
  return !path.empty() && path.front() != '/' && path.back() != '/' && path.find("//") == std::string::npos;
}

std::string pageToken(const std::string& lastName) { return cloud::base64Encode(lastName, true); }

// Fields of a request body, checked against the value encoding.
std::optional<Json> fieldsOf(const httplib::Request& req) {
  const auto body = req.body.empty() ? Json::object() : Json::parse(req.body, nullptr, false);
  if (!body.is_object()) return std::nullopt;
  const auto it = body.find("fields");
  if (it == body.end()) return Json::object();
  if (!cloud::decodeFields(*it)) return std::nullopt;
  return *it;
}

const Json* valueAt(const Json& fields, const std::vector<std::string>& path) {
  const Json* level = &fields;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto it = level->find(path[i]);
    if (it == level->end()) return nullptr;
    if (i + 1 == path.size()) return &*it;
    const auto map = it->find("mapValue");
    if (map == it->end() || !map->contains("fields")) return nullptr;
    level = &(*map)["fields"];
  }
  return nullptr;
}

// Sets the value at the path (making maps on the way) or, with no value, removes it.
void assignAt(Json& fields, const std::vector<std::string>& path, const Json* value) {
  if (!value && !valueAt(fields, path)) return;
  Json* level = &fields;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    Json& entry = (*level)[path[i]];
    if (!entry.is_object() || !entry.contains("mapValue")) entry = Json{{"mapValue", {{"fields", Json::object()}}}};
    Json& map = entry["mapValue"];
    if (!map.contains("fields")) map["fields"] = Json::object();
    level = &map["fields"];
  }
  if (value) (*level)[path.back()] = *value;
  else level->erase(path.back());
}

}  // namespace

std::optional<std::vector<std::string>> parseFieldPath(const std::string& path) {
  std::vector<std::string> segments;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::string segment;
    if (i < path.size() && path[i] == '`') {
      for (++i; i < path.size() && path[i] != '`'; ++i) {
        if (path[i] == '\\' && i + 1 < path.size()) ++i;
        segment += path[i];
      }
      if (i >= path.size()) return std::nullopt;  // no closing backquote
      ++i;
    } else {
      for (; i < path.size() && path[i] != '.'; ++i) segment += path[i];
    }
    if (segment.empty()) return std::nullopt;
    segments.push_back(std::move(segment));
    if (i == path.size()) break;
    if (path[i] != '.') return std::nullopt;
    ++i;
  }
  if (segments.empty()) return std::nullopt;
  return segments;
}

Documents::Documents(AccessCheck access, std::filesystem::path file) : access_(std::move(access)), file_(std::move(file)) {
  load();
}

void Documents::routes(httplib::Server& server) {
  server.Get(kRoute, [this](const auto& req, auto& res) {
    const std::string path = req.matches[2];
    if (!validPath(path)) return sendError(res, 400, "Invalid path.", "INVALID_ARGUMENT");
    if (segmentCount(path) % 2 == 1) return list(std::string(req.matches[1]) + "/" + path, req, res);
    get(req, res);
  });
  server.Post(kRoute, [this](const auto& req, auto& res) { create(req, res); });
  server.Patch(kRoute, [this](const auto& req, auto& res) { patch(req, res); });
  server.Delete(kRoute, [this](const auto& req, auto& res) { remove(req, res); });
}

bool Documents::allowed(const httplib::Request& req, httplib::Response& res) const {
  return admit(access_, req, res, {403, "Missing or insufficient permissions.", "PERMISSION_DENIED"},
               {401, "Request had invalid authentication credentials.", "UNAUTHENTICATED"});
}

std::optional<Json> Documents::writeRequest(const httplib::Request& req, httplib::Response& res, bool toDocument) const {
  if (!allowed(req, res)) return std::nullopt;
  const std::string path = req.matches[2];
  if (!validPath(path) || (segmentCount(path) % 2 == 0) != toDocument) {
    sendError(res, 400, toDocument ? "Invalid document path." : "Invalid collection path.", "INVALID_ARGUMENT");
    return std::nullopt;
  }
  auto fields = fieldsOf(req);
  if (!fields) sendError(res, 400, "Invalid JSON payload.", "INVALID_ARGUMENT");
  return fields;
}

Json Documents::answer(const std::string& name, const Stored& document) const {
  Json body = {{"name", name}};
  if (!document.fields.empty()) body["fields"] = document.fields;
  body["createTime"] = document.createTime;
  body["updateTime"] = document.updateTime;
  return body;
}

void Documents::put(const std::string& name, const Json& fields) {
  std::lock_guard lock(mutex_);
  const auto now = nowRfc3339();
  documents_[name] = Stored{fields, now, now};
  save();
}

bool Documents::contains(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return documents_.count(name) > 0;
}

void Documents::get(const httplib::Request& req, httplib::Response& res) {
  if (!allowed(req, res)) return;
  const std::string name = std::string(req.matches[1]) + "/" + std::string(req.matches[2]);
  std::lock_guard lock(mutex_);
  const auto it = documents_.find(name);
  if (it == documents_.end()) return sendError(res, 404, "Document \"" + name + "\" not found.", "NOT_FOUND");
  sendJson(res, 200, answer(name, it->second));
}

void Documents::list(const std::string& collection, const httplib::Request& req, httplib::Response& res) {
  if (!allowed(req, res)) return;
  int pageSize = 0;  // no size: the whole collection in one answer
  if (req.has_param("pageSize")) pageSize = std::max(0, std::atoi(req.get_param_value("pageSize").c_str()));
  std::string after;
  if (req.has_param("pageToken") && !req.get_param_value("pageToken").empty()) {
    auto decoded = cloud::base64Decode(req.get_param_value("pageToken"), true);
    if (!decoded || decoded->compare(0, collection.size() + 1, collection + "/") != 0) {
      return sendError(res, 400, "Invalid page token.", "INVALID_ARGUMENT");
    }
    after = *decoded;
  }

  const std::string prefix = collection + "/";
  Json documents = Json::array();
  std::string last;
  bool more = false;
  std::lock_guard lock(mutex_);
  auto it = after.empty() ? documents_.lower_bound(prefix) : documents_.upper_bound(after);
  for (; it != documents_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    if (it->first.find('/', prefix.size()) != std::string::npos) continue;  // a deeper collection's document
    if (pageSize > 0 && static_cast<int>(documents.size()) == pageSize) {
      more = true;
      break;
    }
    documents.push_back(answer(it->first, it->second));
    last = it->first;
  }
  Json body = Json::object();
  if (!documents.empty()) body["documents"] = std::move(documents);
  if (more) body["nextPageToken"] = pageToken(last);
  sendJson(res, 200, body);
}

void Documents::create(const httplib::Request& req, httplib::Response& res) {
  const auto fields = writeRequest(req, res, false);
  if (!fields) return;
  const std::string path = req.matches[2];
  std::string id = req.has_param("documentId") ? req.get_param_value("documentId") : randomText(20);
  if (id.empty() || id.find('/') != std::string::npos) return sendError(res, 400, "Invalid document id.", "INVALID_ARGUMENT");

  const std::string name = std::string(req.matches[1]) + "/" + path + "/" + id;
  std::lock_guard lock(mutex_);
  if (documents_.count(name)) return sendError(res, 409, "Document already exists: " + name, "ALREADY_EXISTS");
  const auto now = nowRfc3339();
  const Stored& stored = documents_[name] = Stored{*fields, now, now};
  save();
  sendJson(res, 200, answer(name, stored));
}

void Documents::patch(const httplib::Request& req, httplib::Response& res) {
  const auto fields = writeRequest(req, res, true);
  if (!fields) return;
  const std::string path = req.matches[2];
  std::vector<std::vector<std::string>> mask;
  for (std::size_t i = 0; i < req.get_param_value_count("updateMask.fieldPaths"); ++i) {
    auto segments = parseFieldPath(req.get_param_value("updateMask.fieldPaths", i));
    if (!segments) return sendError(res, 400, "Invalid field path in the update mask.", "INVALID_ARGUMENT");
    mask.push_back(std::move(*segments));
  }

  const std::string name = std::string(req.matches[1]) + "/" + path;
  std::lock_guard lock(mutex_);
  const auto existing = documents_.find(name);
  const bool exists = existing != documents_.end();
  const std::string mustExist = req.get_param_value("currentDocument.exists");
  if (mustExist == "true" && !exists) return sendError(res, 404, "No document to update: " + name, "NOT_FOUND");
  if (mustExist == "false" && exists) return sendError(res, 409, "Document already exists: " + name, "ALREADY_EXISTS");
  if (req.has_param("currentDocument.updateTime") &&
      (!exists || existing->second.updateTime != req.get_param_value("currentDocument.updateTime"))) {
    return sendError(res, 400, "The document was changed since the given update time: " + name, "FAILED_PRECONDITION");
  }

  const auto now = nowRfc3339();
  Stored& stored = documents_[name];
  if (!exists) stored.createTime = now;
  stored.updateTime = now;
  if (mask.empty()) {
    stored.fields = *fields;
  } else {
    for (const auto& fieldPath : mask) assignAt(stored.fields, fieldPath, valueAt(*fields, fieldPath));
  }
  save();
  sendJson(res, 200, answer(name, stored));
}

void Documents::remove(const httplib::Request& req, httplib::Response& res) {
  if (!allowed(req, res)) return;
  const std::string name = std::string(req.matches[1]) + "/" + std::string(req.matches[2]);
  std::lock_guard lock(mutex_);
  const bool exists = documents_.count(name) > 0;
  if (req.get_param_value("currentDocument.exists") == "true" && !exists) {
    return sendError(res, 404, "No document to update: " + name, "NOT_FOUND");
  }
  documents_.erase(name);
  save();
  sendJson(res, 200, Json::object());
}

void Documents::save() const {
  if (file_.empty()) return;
  Json all = Json::object();
  for (const auto& [name, document] : documents_) {
    all[name] = Json{{"fields", document.fields}, {"createTime", document.createTime}, {"updateTime", document.updateTime}};
  }
  saveFile(file_, all.dump(2));
}

void Documents::load() {
  if (file_.empty()) return;
  const auto text = ReadFile(file_);
  const auto all = text ? Json::parse(*text, nullptr, false) : Json();
  if (!all.is_object()) return;
  for (auto it = all.begin(); it != all.end(); ++it) {
    const Json& entry = it.value();
    if (!entry.is_object() || !entry.contains("fields")) continue;
    documents_[it.key()] = Stored{entry["fields"], entry.value("createTime", std::string()),
                                  entry.value("updateTime", std::string())};
  }
}

}  // namespace qv::cloudstub
