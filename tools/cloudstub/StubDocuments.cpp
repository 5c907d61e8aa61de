/*
 * Serves a document database over HTTP, keeping documents in one ordered map from full name to
 * fields and times, guarded by mutex_, and rewriting the JSON file after each change. Routes
 * dispatch on the path's segment count: odd means a collection (list or create), even means a
 * document (get, patch or delete). Every write, single or batched, goes through stage(), which
 * checks preconditions against a staging map layered over the store, and settle(), which applies
 * the staged results and saves. Test faults, kept under their own mutex, are matched by path and
 * consumed before the store lock is taken, and can delay or refuse a read, listing or write.
 * Options the code does not act on are refused with 501 instead of being ignored.
 */
#include "cloudstub/StubDocuments.h"

#include <algorithm>
#include <thread>

#include "cloud/Encoding.h"
#include "cloud/Value.h"

namespace qv::cloudstub {

namespace {

// Group 1 is the database root "projects/P/databases/D/documents", group 2 the path below it.
const std::string kRoute = R"(/v1/(projects/[^/]+/databases/[^/]+/documents)/(.+))";
const std::string kRoot = R"(/v1/(projects/[^/]+/databases/[^/]+/documents))";

// Counts slash-separated segments: "users" gives 1 (a collection), "users/u1" gives 2 (a
// document).
std::size_t segmentCount(const std::string& path) { return std::count(path.begin(), path.end(), '/') + 1; }

// Rejects empty paths, a leading or trailing slash, and empty segments such as "a//b".
bool validPath(const std::string& path) {
  return !path.empty() && path.front() != '/' && path.back() != '/' && path.find("//") == std::string::npos;
}

// The token is the encoded full name of the last document sent; list() decodes it and resumes
// after that name.
std::string pageToken(const std::string& lastName) { return cloud::base64Encode(lastName, true); }

// Fields of a request body, checked against the value encoding.
std::optional<Json> fieldsOf(const httplib::Request& req) {
  // An empty body counts as an empty object, so a write with no body stores a document with no
  // fields.
  const auto body = req.body.empty() ? Json::object() : qv::text::ParseJsonFromOutside<Json>(req.body);
  if (!body.is_object()) return std::nullopt;
  const auto it = body.find("fields");
  if (it == body.end()) return Json::object();
  if (!cloud::decodeFields(*it)) return std::nullopt;
  return *it;
}

// Walks nested maps: ["a","b"] finds fields.a.mapValue.fields.b. Returns null when any step is
// missing, when an inner step is not a map, or when the path is empty.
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
  // Removing an absent value returns here, so no empty maps are created along the way.
  if (!value && !valueAt(fields, path)) return;
  Json* level = &fields;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    Json& entry = (*level)[path[i]];
    // An intermediate entry that is not a map is replaced by an empty map, dropping its old value.
    if (!entry.is_object() || !entry.contains("mapValue")) entry = Json{{"mapValue", {{"fields", Json::object()}}}};
    Json& map = entry["mapValue"];
    if (!map.contains("fields")) map["fields"] = Json::object();
    level = &map["fields"];
  }
  if (value) (*level)[path.back()] = *value;
  else level->erase(path.back());
}

Refusal invalid(const std::string& message) { return {400, message, "INVALID_ARGUMENT"}; }
Refusal unimplemented(const std::string& what) { return {501, what + " is not supported here.", "UNIMPLEMENTED"}; }

void sendRefusal(httplib::Response& res, const Refusal& refusal) {
  sendError(res, refusal.code, refusal.message, refusal.status);
}

// Refuses the first of `names` the request carries: the stand-in does not act on it, and a caller
// must not take an answer that ignored it for one that honoured it. True when refused.
bool refusedParameter(const httplib::Request& req, httplib::Response& res, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (req.has_param(name)) {
      sendRefusal(res, unimplemented(std::string("\"") + name + "\""));
      return true;
    }
  }
  return false;
}

// True for the path itself or anything below it: "c/d" and "c/d/e" are under "c/d", but "c/dx" is
// not.
bool under(const std::string& name, const std::string& path) {
  return name == path || (name.size() > path.size() && name.compare(0, path.size(), path) == 0 && name[path.size()] == '/');
}

// A document's full name in the database `root`: its path below the root has an even number of
// elements.
bool documentOf(const std::string& root, const std::string& name) {
  // Example: with root R, "R/users/u1" gives the path "users/u1", which has 2 segments and is a
  // document; "R/users" has 1 and is not.
  if (name.size() <= root.size() + 1 || name.compare(0, root.size() + 1, root + "/") != 0) return false;
  const std::string path = name.substr(root.size() + 1);
  return validPath(path) && segmentCount(path) % 2 == 0;
}

// All or nothing: one unparsable path makes the whole mask invalid.
std::optional<std::vector<std::vector<std::string>>> maskOf(const std::vector<std::string>& paths) {
  std::vector<std::vector<std::string>> mask;
  for (const auto& path : paths) {
    auto segments = parseFieldPath(path);
    if (!segments) return std::nullopt;
    mask.push_back(std::move(*segments));
  }
  return mask;
}

std::optional<Json> bodyOf(const httplib::Request& req) {
  auto body = qv::text::ParseJsonFromOutside<Json>(req.body);
  if (!body.is_object()) return std::nullopt;
  return body;
}

// A limit as proto3 JSON (a number) or as a wrapper ({"value": n}).
std::optional<long long> limitOf(const Json& limit) {
  // Accepts a non-negative integer, or a string of digits that stoll consumes entirely: "12" gives
  // 12, "12x" stops after 2 characters and is rejected, "-1" is rejected.
  const Json& value = limit.is_object() && limit.contains("value") ? limit["value"] : limit;
  if (value.is_number_integer() && value.get<long long>() >= 0) return value.get<long long>();
  if (value.is_string()) {
    try {
      std::size_t used = 0;
      const long long n = std::stoll(value.get<std::string>(), &used);
      if (used == value.get<std::string>().size() && n >= 0) return n;
    } catch (const std::exception&) {
    }
  }
  return std::nullopt;
}

}  // namespace

// Splits on dots, with backquoted segments taking dots and backslash-escaped characters literally:
// "a.`b.c`.d" gives ["a","b.c","d"]. Returns nullopt for an empty path, an empty segment ("a..b",
// "a."), an unclosed backquote, or text right after a closing backquote.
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

Documents::Documents(AccessCheck access, std::filesystem::path file, int maxPageSize)
    : access_(std::move(access)), file_(std::move(file)), maxPageSize_(maxPageSize) {
  // The stored documents and the last update time are restored before any route can run.
  load();
}

void Documents::routes(httplib::Server& server) {
  // Before the create route, which would take "documents/a/b:runQuery" for a collection.
  server.Post(kRoot + R"(:commit)", [this](const auto& req, auto& res) { commit(req, res); });
  server.Post(kRoot + R"(:batchGet)", [this](const auto& req, auto& res) { batchGet(req, res); });
  // The optional group lets a query run under a document, e.g. ".../documents/users/u1:runQuery".
  server.Post(kRoot + R"((/[^:]+)?:runQuery)", [this](const auto& req, auto& res) { runQuery(req, res); });
  // Any other method ("documents:beginTransaction", "documents/flex:listCollectionIds", ...), before the
  // routes that would take "flex:listCollectionIds" for a collection or a document.
  const std::string otherMethod = kRoot + R"((/[^:]*)?:([^/:]+))";
  const auto refuseMethod = [](const httplib::Request& req, httplib::Response& res) {
    sendRefusal(res, unimplemented("The method \"" + std::string(req.matches[3]) + "\""));
  };
  server.Post(otherMethod, refuseMethod);
  server.Get(otherMethod, refuseMethod);
  server.Patch(otherMethod, refuseMethod);
  server.Delete(otherMethod, refuseMethod);
  server.Get(kRoute, [this](const auto& req, auto& res) {
    const std::string path = req.matches[2];
    if (!validPath(path)) return sendError(res, 400, "Invalid path.", "INVALID_ARGUMENT");
    // Odd segment count: the path names a collection, so the request lists it; even: it reads one
    // document.
    if (segmentCount(path) % 2 == 1) return list(std::string(req.matches[1]) + "/" + path, req, res);
    get(req, res);
  });
  // These four routes must stay after the method routes above so that a path like "a:b" is refused
  // rather than taken as a name.
  server.Post(kRoute, [this](const auto& req, auto& res) { create(req, res); });
  server.Patch(kRoute, [this](const auto& req, auto& res) { patch(req, res); });
  server.Delete(kRoute, [this](const auto& req, auto& res) { remove(req, res); });
  // Browsers ask before a cross-origin call with an Authorization header.
  server.Options(R"(/v1/projects/.*)", [](const auto&, auto& res) {
    res.status = 204;
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_header("Access-Control-Allow-Methods", "GET, POST, PATCH, DELETE, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "*");
  });
}

// No token answers 403, a token the check rejects answers 401.
bool Documents::allowed(const httplib::Request& req, httplib::Response& res) const {
  return admit(access_, req, res, {403, "Missing or insufficient permissions.", "PERMISSION_DENIED"},
               {401, "Request had invalid authentication credentials.", "UNAUTHENTICATED"});
}

std::optional<Json> Documents::writeRequest(const httplib::Request& req, httplib::Response& res, bool toDocument) const {
  if (!allowed(req, res)) return std::nullopt;
  if (refusedParameter(req, res, {"mask.fieldPaths"})) return std::nullopt;
  const std::string path = req.matches[2];
  // Create needs a collection path (odd count) and patch a document path (even); any other
  // combination is refused.
  if (!validPath(path) || (segmentCount(path) % 2 == 0) != toDocument) {
    sendError(res, 400, toDocument ? "Invalid document path." : "Invalid collection path.", "INVALID_ARGUMENT");
    return std::nullopt;
  }
  auto fields = fieldsOf(req);
  if (!fields) sendError(res, 400, "Invalid JSON payload.", "INVALID_ARGUMENT");
  return fields;
}

// "fields" is left out when empty, while both times are always included.
Json Documents::answer(const std::string& name, const Stored& document) const {
  Json body = {{"name", name}};
  if (!document.fields.empty()) body["fields"] = document.fields;
  body["createTime"] = document.createTime;
  body["updateTime"] = document.updateTime;
  return body;
}

// Must run under mutex_. Each call returns a strictly later microsecond: if the clock reads the
// same or an earlier time, the result is one microsecond after the previous one, so update times
// stay ordered even for writes in the same microsecond.
std::string Documents::nextTime() {
  auto now = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
  if (now <= lastUpdate_) now = lastUpdate_ + std::chrono::microseconds(1);
  lastUpdate_ = now;
  return cloud::formatTimestamp(now);
}

// Replaces any existing document outright, with equal create and update times.
void Documents::put(const std::string& name, const Json& fields) {
  std::lock_guard lock(mutex_);
  const auto now = nextTime();
  documents_[name] = Stored{fields, now, now};
  save();
}

bool Documents::contains(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return documents_.count(name) > 0;
}

void Documents::addFault(const std::string& root, DocumentFault fault) {
  // The fault's path is given relative to the root and stored as a full name, so under() can
  // compare it with request names.
  fault.path = root + "/" + fault.path;
  std::lock_guard lock(faultMutex_);
  faults_.push_back(std::move(fault));
}

// Takes the first fault of this kind whose path covers any of the names and removes it, so each
// fault fires once. The delay is slept after the fault mutex is released; a code of 0 only delays
// and lets the request go on.
bool Documents::faulted(DocumentFault::On on, const std::vector<std::string>& names, httplib::Response& res) {
  std::optional<DocumentFault> fault;
  {
    std::lock_guard lock(faultMutex_);
    const auto it = std::find_if(faults_.begin(), faults_.end(), [&](const DocumentFault& f) {
      return f.on == on && std::any_of(names.begin(), names.end(), [&](const auto& name) { return under(name, f.path); });
    });
    if (it == faults_.end()) return false;
    fault = *it;
    faults_.erase(it);
  }
  std::this_thread::sleep_for(fault->delay);
  if (fault->code == 0) return false;
  sendError(res, fault->code, "Refused by the test hook.", fault->status);
  return true;
}

std::optional<Refusal> Documents::stage(Staged& staged, const Op& op, const std::string& time) const {
  const auto inStage = staged.find(op.name);
  const auto inStore = documents_.find(op.name);
  // The staged entry wins over the store, so an earlier write in the same batch is seen; a staged
  // deletion (empty optional) counts as no document.
  const Stored* current = inStage != staged.end() ? (inStage->second ? &*inStage->second : nullptr)
                          : inStore != documents_.end() ? &inStore->second
                                                        : nullptr;
  // An unset exists, the optional's empty state, imposes no condition either way.
  if (op.exists == true && !current) return Refusal{404, "No document to update: " + op.name, "NOT_FOUND"};
  if (op.exists == false && current) return Refusal{409, "Document already exists: " + op.name, "ALREADY_EXISTS"};
  if (op.updateTime) {
    // Compared as parsed timestamps, so a missing document, or an unparsable stored time, fails
    // any update-time precondition.
    const auto stored = current ? cloud::parseTimestamp(current->updateTime) : std::nullopt;
    if (!stored || *stored != *op.updateTime) {
      return Refusal{400, "The document was changed since the given update time: " + op.name, "FAILED_PRECONDITION"};
    }
  }
  if (op.kind == Op::Kind::Delete) {
    staged[op.name] = std::nullopt;
    return std::nullopt;
  }
  // A new document gets the batch time as both create and update time; an existing one keeps its
  // create time.
  Stored next = current ? *current : Stored{Json::object(), time, time};
  next.updateTime = time;
  if (op.kind == Op::Kind::Set) {
    next.fields = op.fields;
  } else {
    // Each masked path takes its value from the request, or is removed when the request lacks it:
    // mask ["a"] with no "a" in the fields deletes "a".
    for (const auto& fieldPath : op.mask) assignAt(next.fields, fieldPath, valueAt(op.fields, fieldPath));
  }
  staged[op.name] = std::move(next);
  return std::nullopt;
}

// Only called once every op was staged without refusal, so a batch changes the store completely or
// not at all, followed by one save.
void Documents::settle(Staged& staged) {
  for (auto& [name, document] : staged) {
    if (document) documents_[name] = std::move(*document);
    else documents_.erase(name);
  }
  save();
}

void Documents::applyAndAnswer(const Op& op, httplib::Response& res) {
  // Checked before the lock, so a delaying fault does not block other requests.
  if (faulted(DocumentFault::On::Write, {op.name}, res)) return;
  std::lock_guard lock(mutex_);
  Staged staged;
  if (auto refusal = stage(staged, op, nextTime())) return sendRefusal(res, *refusal);
  settle(staged);
  const auto it = documents_.find(op.name);
  // A deleted document is answered with an empty object.
  if (it == documents_.end()) return sendJson(res, 200, Json::object());
  sendJson(res, 200, answer(op.name, it->second));
}

void Documents::get(const httplib::Request& req, httplib::Response& res) {
  if (!allowed(req, res)) return;
  if (refusedParameter(req, res, {"mask.fieldPaths", "transaction", "readTime"})) return;
  const std::string name = std::string(req.matches[1]) + "/" + std::string(req.matches[2]);
  if (faulted(DocumentFault::On::Read, {name}, res)) return;
  std::lock_guard lock(mutex_);
  const auto it = documents_.find(name);
  if (it == documents_.end()) return sendError(res, 404, "Document \"" + name + "\" not found.", "NOT_FOUND");
  sendJson(res, 200, answer(name, it->second));
}

void Documents::list(const std::string& collection, const httplib::Request& req, httplib::Response& res) {
  if (!allowed(req, res)) return;
  if (refusedParameter(req, res, {"orderBy", "mask.fieldPaths", "showMissing", "transaction", "readTime"})) return;
  // With a cap of 100: no size or 500 gives 100, 20 stays 20; a negative size becomes 0 and so
  // also takes the cap.
  int pageSize = 0;  // no size: the whole collection in one answer, unless the stand-in caps its pages
  if (req.has_param("pageSize")) pageSize = std::max(0, std::atoi(req.get_param_value("pageSize").c_str()));
  if (maxPageSize_ > 0 && (pageSize == 0 || pageSize > maxPageSize_)) pageSize = maxPageSize_;
  std::string after;
  if (req.has_param("pageToken") && !req.get_param_value("pageToken").empty()) {
    auto decoded = cloud::base64Decode(req.get_param_value("pageToken"), true);
    // The decoded name must lie in this collection, so a token from another listing is refused.
    if (!decoded || decoded->compare(0, collection.size() + 1, collection + "/") != 0) {
      return sendError(res, 400, "Invalid page token.", "INVALID_ARGUMENT");
    }
    after = *decoded;
  }
  if (faulted(DocumentFault::On::Listing, {collection}, res)) return;

  const std::string prefix = collection + "/";
  Json documents = Json::array();
  std::string last;
  bool more = false;
  std::lock_guard lock(mutex_);
  // Starts after the token's name when resuming, otherwise at the first name with the collection
  // prefix; the map's order is name order.
  auto it = after.empty() ? documents_.lower_bound(prefix) : documents_.upper_bound(after);
  for (; it != documents_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    // Skips names with another slash after the prefix, which belong to a subcollection.
    if (it->first.find('/', prefix.size()) != std::string::npos) continue;  // a deeper collection's document
    // Stops only when one more direct child exists beyond a full page, so a page that ends exactly
    // at the last document carries no next token.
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
  // With no documentId a 20-character random id is used; the exists=false precondition below
  // refuses an id that is taken with 409.
  std::string id = req.has_param("documentId") ? req.get_param_value("documentId") : randomText(20);
  if (id.empty() || id.find('/') != std::string::npos) return sendError(res, 400, "Invalid document id.", "INVALID_ARGUMENT");
  Op op;
  op.name = std::string(req.matches[1]) + "/" + path + "/" + id;
  op.fields = *fields;
  op.exists = false;
  applyAndAnswer(op, res);
}

void Documents::patch(const httplib::Request& req, httplib::Response& res) {
  const auto fields = writeRequest(req, res, true);
  if (!fields) return;
  Op op;
  op.name = std::string(req.matches[1]) + "/" + std::string(req.matches[2]);
  op.fields = *fields;
  std::vector<std::string> paths;
  // The mask is the repeated updateMask.fieldPaths parameter; without it the patch replaces all
  // fields, with it only the listed paths change.
  for (std::size_t i = 0; i < req.get_param_value_count("updateMask.fieldPaths"); ++i) {
    paths.push_back(req.get_param_value("updateMask.fieldPaths", i));
  }
  auto mask = maskOf(paths);
  if (!mask) return sendError(res, 400, "Invalid field path in the update mask.", "INVALID_ARGUMENT");
  op.mask = std::move(*mask);
  op.kind = op.mask.empty() ? Op::Kind::Set : Op::Kind::Mask;
  const std::string mustExist = req.get_param_value("currentDocument.exists");
  // Only the exact strings "true" and "false" set a precondition; any other value leaves none.
  if (mustExist == "true" || mustExist == "false") op.exists = mustExist == "true";
  if (req.has_param("currentDocument.updateTime")) {
    op.updateTime = cloud::parseTimestamp(req.get_param_value("currentDocument.updateTime"));
    if (!op.updateTime) return sendError(res, 400, "Invalid update time in the precondition.", "INVALID_ARGUMENT");
  }
  applyAndAnswer(op, res);
}

void Documents::remove(const httplib::Request& req, httplib::Response& res) {
  if (!allowed(req, res)) return;
  Op op;
  op.name = std::string(req.matches[1]) + "/" + std::string(req.matches[2]);
  op.kind = Op::Kind::Delete;
  // Only an exists=true precondition is taken; without it, deleting a missing document still
  // succeeds and answers an empty object.
  if (req.get_param_value("currentDocument.exists") == "true") op.exists = true;
  applyAndAnswer(op, res);
}

void Documents::commit(const httplib::Request& req, httplib::Response& res) {
  if (!allowed(req, res)) return;
  const std::string root = req.matches[1];
  const auto body = bodyOf(req);
  if (!body) return sendRefusal(res, invalid("Invalid JSON payload."));
  if (body->contains("transaction")) return sendRefusal(res, unimplemented("A transaction"));
  const auto writes = body->find("writes");
  if (writes != body->end() && !writes->is_array()) return sendRefusal(res, invalid("\"writes\" must be a list."));

  std::vector<Op> ops;
  // Every write is parsed and checked before any fault or lock, so a bad write refuses the batch
  // with nothing changed; a body with no writes commits nothing and answers an empty result list.
  for (const auto& write : writes != body->end() ? *writes : Json::array()) {
    if (!write.is_object()) return sendRefusal(res, invalid("A write must be an object."));
    for (const char* transform : {"updateTransforms", "transform"}) {
      if (write.contains(transform)) return sendRefusal(res, unimplemented("A field transform"));
    }
    if (write.contains("verify")) return sendRefusal(res, unimplemented("A verify write"));
    Op op;
    if (write.contains("delete")) {
      op.kind = Op::Kind::Delete;
      op.name = cloud::stringField(write, "delete");
    } else if (write.contains("update") && write["update"].is_object()) {
      const Json& update = write["update"];
      op.name = cloud::stringField(update, "name");
      op.fields = update.value("fields", Json::object());
      if (!cloud::decodeFields(op.fields)) return sendRefusal(res, invalid("Invalid fields in " + op.name + "."));
      if (write.contains("updateMask")) {
        std::vector<std::string> paths;
        for (const auto& path : write["updateMask"].value("fieldPaths", Json::array())) {
          if (!path.is_string()) return sendRefusal(res, invalid("Invalid field path in the update mask."));
          paths.push_back(path.get<std::string>());
        }
        auto mask = maskOf(paths);
        if (!mask) return sendRefusal(res, invalid("Invalid field path in the update mask."));
        op.mask = std::move(*mask);
        op.kind = Op::Kind::Mask;
      }
    } else {
      return sendRefusal(res, invalid("A write needs \"update\" or \"delete\"."));
    }
    if (!documentOf(root, op.name)) return sendRefusal(res, invalid("Invalid document name \"" + op.name + "\"."));
    if (const auto current = write.find("currentDocument"); current != write.end()) {
      if (current->contains("exists") && (*current)["exists"].is_boolean()) op.exists = (*current)["exists"].get<bool>();
      if (current->contains("updateTime")) {
        op.updateTime = cloud::parseTimestamp(cloud::stringField(*current, "updateTime"));
        if (!op.updateTime) return sendRefusal(res, invalid("Invalid update time in the precondition."));
      }
    }
    ops.push_back(std::move(op));
  }

  std::vector<std::string> names;
  for (const auto& op : ops) names.push_back(op.name);
  if (faulted(DocumentFault::On::Write, names, res)) return;

  std::lock_guard lock(mutex_);
  // One time serves as the update time of every write and as the commit time.
  const std::string time = nextTime();
  Staged staged;
  Json results = Json::array();
  for (const auto& op : ops) {
    // A refused precondition ends the request before settle(), and the staged changes are
    // discarded.
    if (auto refusal = stage(staged, op, time)) return sendRefusal(res, *refusal);
    results.push_back(op.kind == Op::Kind::Delete ? Json::object() : Json{{"updateTime", time}});
  }
  settle(staged);
  sendJson(res, 200, Json{{"writeResults", std::move(results)}, {"commitTime", time}});
}

void Documents::batchGet(const httplib::Request& req, httplib::Response& res) {
  if (!allowed(req, res)) return;
  const std::string root = req.matches[1];
  const auto body = bodyOf(req);
  if (!body) return sendRefusal(res, invalid("Invalid JSON payload."));
  for (const char* key : {"transaction", "newTransaction", "readTime", "mask"}) {
    if (body->contains(key)) return sendRefusal(res, unimplemented(std::string("\"") + key + "\""));
  }
  // Answers follow the request order, one per name, and a repeated name is answered each time.
  const Json names = body->value("documents", Json::array());
  if (!names.is_array()) return sendRefusal(res, invalid("\"documents\" must be a list."));
  for (const auto& name : names) {
    if (!name.is_string() || !documentOf(root, name.get<std::string>())) {
      return sendRefusal(res, invalid("Invalid document name " + name.dump() + "."));
    }
  }
  std::lock_guard lock(mutex_);
  // The read time comes from the clock directly, not from nextTime(), so reads do not advance the
  // update clock.
  const std::string readTime = nowRfc3339();
  Json answers = Json::array();
  for (const auto& entry : names) {
    const std::string name = entry.get<std::string>();
    const auto it = documents_.find(name);
    if (it == documents_.end()) answers.push_back(Json{{"missing", name}, {"readTime", readTime}});
    else answers.push_back(Json{{"found", answer(name, it->second)}, {"readTime", readTime}});
  }
  sendJson(res, 200, answers);
}

void Documents::runQuery(const httplib::Request& req, httplib::Response& res) {
  if (!allowed(req, res)) return;
  std::string parent = req.matches[1];
  const std::string below = req.matches[2];
  if (!below.empty()) {
    const std::string path = below.substr(1);
    // A parent below the root must name a document (even count): "users/u1" is accepted, "users"
    // is refused.
    if (!validPath(path) || segmentCount(path) % 2 == 1) return sendRefusal(res, invalid("Invalid parent \"" + path + "\"."));
    parent += below;
  }
  const auto body = bodyOf(req);
  if (!body) return sendRefusal(res, invalid("Invalid JSON payload."));
  for (const char* key : {"transaction", "newTransaction", "readTime"}) {
    if (body->contains(key)) return sendRefusal(res, unimplemented(std::string("\"") + key + "\""));
  }
  const auto query = body->find("structuredQuery");
  if (query == body->end() || !query->is_object()) return sendRefusal(res, unimplemented("A query other than a structured one"));
  for (const char* key : {"where", "startAt", "endAt", "offset", "select", "findNearest"}) {
    if (query->contains(key)) return sendRefusal(res, unimplemented(std::string("\"") + key + "\" in a query"));
  }
  const Json from = query->value("from", Json::array());
  if (!from.is_array() || from.size() != 1 || !from[0].is_object() || from[0].value("allDescendants", false)) {
    return sendRefusal(res, unimplemented("A query over other than one collection"));
  }
  const std::string collectionId = cloud::stringField(from[0], "collectionId");
  if (collectionId.empty() || collectionId.find('/') != std::string::npos) return sendRefusal(res, invalid("Invalid collection id."));
  // Only ordering by __name__ ascending is accepted, which matches the map's iteration order.
  for (const auto& order : query->value("orderBy", Json::array())) {
    const bool byName = order.is_object() && order.contains("field") &&
                        cloud::stringField(order["field"], "fieldPath") == "__name__";
    const std::string direction = cloud::stringField(order, "direction");
    if (!byName || !(direction.empty() || direction == "ASCENDING")) {
      return sendRefusal(res, unimplemented("An order other than __name__ ascending"));
    }
  }
  std::optional<long long> limit;
  if (query->contains("limit")) {
    limit = limitOf((*query)["limit"]);
    if (!limit) return sendRefusal(res, invalid("Invalid limit."));
  }

  // Example: parent ".../documents/users/u1" with collectionId "posts" lists
  // ".../documents/users/u1/posts".
  const std::string collection = parent + "/" + collectionId;
  if (faulted(DocumentFault::On::Listing, {collection}, res)) return;
  const std::string prefix = collection + "/";
  std::lock_guard lock(mutex_);
  const std::string readTime = nowRfc3339();
  Json answers = Json::array();
  for (auto it = documents_.lower_bound(prefix); it != documents_.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    if (it->first.find('/', prefix.size()) != std::string::npos) continue;
    if (limit && static_cast<long long>(answers.size()) == *limit) break;
    answers.push_back(Json{{"document", answer(it->first, it->second)}, {"readTime", readTime}});
  }
  // An empty result is a single element carrying only the read time.
  if (answers.empty()) answers.push_back(Json{{"readTime", readTime}});
  sendJson(res, 200, answers);
}

// Stored as one object keyed by full document name, holding fields and both times.
void Documents::save() const {
  if (file_.empty()) return;
  Json all = Json::object();
  for (const auto& [name, document] : documents_) {
    all[name] = Json{{"fields", document.fields}, {"createTime", document.createTime}, {"updateTime", document.updateTime}};
  }
  saveFile(file_, all.dump(2));
}

// Entries without "fields" are skipped. lastUpdate_ becomes the latest stored update time, so
// nextTime() never hands out a time at or before one already in the file.
void Documents::load() {
  if (file_.empty()) return;
  const auto text = ReadFile(file_);
  const auto all = text ? qv::text::ParseJsonFromOutside<Json>(*text) : Json();
  if (!all.is_object()) return;
  for (auto it = all.begin(); it != all.end(); ++it) {
    const Json& entry = it.value();
    if (!entry.is_object() || !entry.contains("fields")) continue;
    Stored stored{entry["fields"], entry.value("createTime", std::string()), entry.value("updateTime", std::string())};
    if (const auto time = cloud::parseTimestamp(stored.updateTime); time && *time > lastUpdate_) lastUpdate_ = *time;
    documents_[it.key()] = std::move(stored);
  }
}

}  // namespace qv::cloudstub
