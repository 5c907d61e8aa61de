/*
 * Talks to the document store's REST interface. Each public DocumentStore method checks its path
 * and builds a URL from percent-encoded path elements. It then sends the request through call,
 * which adds the bearer token and JSON body, and turns the JSON answer into a Document,
 * DocumentPage or CommitResult. Single writes go through patch as a PATCH, with an optional update
 * mask and precondition in the query; batched writes are encoded by encodeWrite into one commit
 * body. Every result carries the answer's HTTP status.
 */
#include "cloud/Documents.h"

#include "cloud/Encoding.h"

namespace qv::cloud {

namespace {

// Any answer without a string name is refused whole. A missing fields member leaves the map empty,
// while one that decodeFields cannot read fails the whole document.
Result<Document> documentOf(const Json& body, long httpStatus) {
  if (!body.is_object() || !body.contains("name") || !body["name"].is_string()) {
    return Status::failure(ErrorKind::BadAnswer, "document without a name", httpStatus);
  }
  Document document;
  document.name = body["name"].get<std::string>();
  document.createTime = body.value("createTime", std::string());
  document.updateTime = body.value("updateTime", std::string());
  if (const auto fields = body.find("fields"); fields != body.end()) {
    auto decoded = decodeFields(*fields);
    if (!decoded) return Status::failure(ErrorKind::BadAnswer, "unreadable fields in " + document.name, httpStatus);
    document.fields = std::move(*decoded);
  }
  return Result<Document>(std::move(document), httpStatus);
}

// Passes a failed call's status through unchanged, so transport and service errors keep their kind
// and code.
Result<Document> documentOf(const Result<Json>& answer) {
  if (!answer) return answer.status();
  return documentOf(*answer, answer.status().httpStatus);
}

// `document` picks the expected parity: an even count of elements names a document and an odd one
// a collection, so {"a"} is a collection and {"a","b"} a document. Elements must be non-empty and
// free of '/', since name() joins them raw with '/'.
Status checkPath(const Path& path, bool document) {
  if (path.empty()) return Status::failure(ErrorKind::InvalidArgument, "empty path");
  for (const auto& element : path) {
    if (element.empty() || element.find('/') != std::string::npos) {
      return Status::failure(ErrorKind::InvalidArgument, "invalid path element \"" + element + "\"");
    }
  }
  if ((path.size() % 2 == 0) != document) {
    return Status::failure(ErrorKind::InvalidArgument,
                           document ? "path names a collection, not a document" : "path names a document, not a collection");
  }
  return Status::success();
}

std::string preconditionQuery(Precondition precondition) {
  switch (precondition) {
    case Precondition::Exists: return "currentDocument.exists=true";
    case Precondition::Missing: return "currentDocument.exists=false";
    case Precondition::None: break;
  }
  return {};
}

// The first parameter opens the query with '?' and later ones join with '&'; appending "a=1" then
// "b=2" to "x" gives "x?a=1&b=2". An empty parameter adds nothing, which is how Precondition::None
// is skipped.
void appendQuery(std::string& url, const std::string& parameter) {
  if (parameter.empty()) return;
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += parameter;
}

// ASCII letters, digits and underscore only, not starting with a digit: "total_2" passes, while
// "2nd", "a.b" and "" do not.
bool isIdentifier(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// Anything else, such as "a.b", becomes "`a.b`", with each backquote or backslash inside escaped
// by a backslash; an empty name becomes "``".
std::string quoteFieldName(const std::string& name) {
  if (isIdentifier(name)) return name;
  std::string quoted = "`";
  for (char c : name) {
    if (c == '`' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "`";
}

// With no '/' in the name, rfind gives npos and npos + 1 wraps to 0, so the whole name is
// returned.
std::string Document::id() const { return name.substr(name.rfind('/') + 1); }

DocumentStore::DocumentStore(CloudConfig config, std::shared_ptr<TokenSource> tokens)
    : config_(std::move(config)), tokens_(std::move(tokens)), http_(config_.timeouts) {}

std::string DocumentStore::documentsRoot() const {
  return "projects/" + config_.projectId + "/databases/" + config_.databaseId + "/documents";
}

// Each element is percent-encoded, so a space becomes %20. An empty path gives the documents root
// itself, which commit extends with ":commit".
std::string DocumentStore::url(const Path& path) const {
  std::string url = config_.firestoreUrl + "/v1/projects/" + percentEncode(config_.projectId) + "/databases/" +
                    percentEncode(config_.databaseId) + "/documents";
  for (const auto& element : path) url += "/" + percentEncode(element);
  return url;
}

// Without a token source the request goes out unsigned. A token that cannot be obtained fails the
// call before anything is sent.
Result<Json> DocumentStore::call(const std::string& method, const std::string& url, const std::string& body) const {
  HttpRequest request;
  request.method = method;
  request.url = url;
  if (tokens_) {
    auto token = tokens_->idToken();
    if (!token) return token.status();
    request.headers.emplace_back("Authorization", "Bearer " + *token);
  }
  if (!body.empty()) {
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = body;
  }
  return jsonOf(http_.send(request));
}

// The braces follow the member order of Write: kind, document, fields, mask, precondition,
// updatedAt.
Write Write::set(Path document, Map fields, Precondition precondition) {
  return Write{Kind::Set, std::move(document), std::move(fields), {}, precondition, {}};
}

Write Write::update(Path document, Map fields, std::vector<std::string> mask, Precondition precondition) {
  return Write{Kind::Update, std::move(document), std::move(fields), std::move(mask), precondition, {}};
}

Write Write::remove(Path document, Precondition precondition) {
  return Write{Kind::Delete, std::move(document), {}, {}, precondition, {}};
}

// Callable only on a temporary, so it chains onto the factories, as in Write::set(path,
// fields).ifUpdatedAt(time).
Write&& Write::ifUpdatedAt(std::string updateTime) && {
  updatedAt = std::move(updateTime);
  return std::move(*this);
}

// Unlike url, elements are not percent-encoded here, because this name travels inside a JSON body.
std::string DocumentStore::name(const Path& path) const {
  std::string name = documentsRoot();
  for (const auto& element : path) name += "/" + element;
  return name;
}

// A Set carries no updateMask, so it replaces the whole document; an Update's mask lists its field
// paths quoted by quoteFieldName. A non-empty updatedAt replaces the precondition, so the two are
// never sent together.
Json DocumentStore::encodeWrite(const Write& write) const {
  Json encoded = Json::object();
  if (write.kind == Write::Kind::Delete) {
    encoded["delete"] = name(write.document);
  } else {
    encoded["update"] = {{"name", name(write.document)}, {"fields", encodeFields(write.fields)}};
    if (write.kind == Write::Kind::Update) {
      Json paths = Json::array();
      for (const auto& field : write.mask) paths.push_back(quoteFieldName(field));
      encoded["updateMask"] = {{"fieldPaths", std::move(paths)}};
    }
  }
  if (!write.updatedAt.empty()) {
    encoded["currentDocument"] = {{"updateTime", write.updatedAt}};
  } else if (write.precondition != Precondition::None) {
    encoded["currentDocument"] = {{"exists", write.precondition == Precondition::Exists}};
  }
  return encoded;
}

// Every write is checked before anything is sent, so one bad path or an update with an empty mask
// refuses the whole commit.
Result<CommitResult> DocumentStore::commit(const std::vector<Write>& writes) const {
  if (writes.empty()) return Status::failure(ErrorKind::InvalidArgument, "a commit without writes");
  Json body = {{"writes", Json::array()}};
  for (const auto& write : writes) {
    if (Status status = checkPath(write.document, true); !status) return status;
    if (write.kind == Write::Kind::Update && write.mask.empty()) {
      return Status::failure(ErrorKind::InvalidArgument, "an update names no field");
    }
    body["writes"].push_back(encodeWrite(write));
  }
  auto answer = call("POST", url({}) + ":commit", body.dump());
  if (!answer) return answer.status();
  const long httpStatus = answer.status().httpStatus;
  CommitResult result;
  result.commitTime = stringField(*answer, "commitTime");
  const auto found = answer->find("writeResults");
  // The answer must hold exactly one result per write and a commit time; three writes answered
  // with two results fail as a bad answer.
  if (found == answer->end() || !found->is_array() || found->size() != writes.size() || result.commitTime.empty()) {
    return Status::failure(ErrorKind::BadAnswer, "commit answer without one result per write", httpStatus);
  }
  // A result without an updateTime string adds an empty string, which keeps the positions aligned
  // with the writes.
  for (const auto& entry : *found) result.updateTimes.push_back(stringField(entry, "updateTime"));
  return Result<CommitResult>(std::move(result), httpStatus);
}

Result<Document> DocumentStore::get(const Path& document) const {
  if (Status status = checkPath(document, true); !status) return status;
  return documentOf(call("GET", url(document)));
}

Result<DocumentPage> DocumentStore::list(const Path& collection, int pageSize, const std::string& pageToken) const {
  if (Status status = checkPath(collection, false); !status) return status;
  std::string address = url(collection);
  // A pageSize of zero or less sends no size at all. The token is percent-encoded because it goes
  // into the query.
  if (pageSize > 0) appendQuery(address, "pageSize=" + std::to_string(pageSize));
  if (!pageToken.empty()) appendQuery(address, "pageToken=" + percentEncode(pageToken));
  auto answer = call("GET", address);
  if (!answer) return answer.status();

  DocumentPage page;
  page.nextPageToken = answer->value("nextPageToken", std::string());
  if (const auto documents = answer->find("documents"); documents != answer->end() && documents->is_array()) {
    // One document the service holds in a shape we cannot read must not hide its siblings.
    for (const auto& entry : *documents) {
      // An entry that fails documentOf is recorded by its name, or by an empty string if it has
      // none, and the loop goes on.
      auto document = documentOf(entry, answer.status().httpStatus);
      if (document) page.documents.push_back(std::move(document).value());
      else page.unreadable.push_back(stringField(entry, "name"));
    }
  }
  return Result<DocumentPage>(std::move(page), answer.status().httpStatus);
}

// Built on forEachPage, so a failing page fails the whole listing and discards what was gathered.
// Each page's unreadable names are dropped.
Result<std::vector<Document>> DocumentStore::listAll(const Path& collection, int pageSize) const {
  std::vector<Document> all;
  const Status status = forEachPage([&](const std::string& token) { return list(collection, pageSize, token); },
                                    [&](DocumentPage page) {
                                      for (auto& document : page.documents) all.push_back(std::move(document));
                                    });
  if (!status) return status;
  return all;
}

// The id is checked like a path element, since it becomes the last element of the new document's
// path.
Result<Document> DocumentStore::create(const Path& collection, const std::string& documentId, const Map& fields) const {
  if (Status status = checkPath(collection, false); !status) return status;
  if (documentId.empty() || documentId.find('/') != std::string::npos) {
    return Status::failure(ErrorKind::InvalidArgument, "invalid document id \"" + documentId + "\"");
  }
  const Json body = {{"fields", encodeFields(fields)}};
  return documentOf(call("POST", url(collection) + "?documentId=" + percentEncode(documentId), body.dump()));
}

// A null field list means no update mask, so the PATCH replaces the whole document.
Result<Document> DocumentStore::write(const Path& document, const Map& fields, Precondition precondition) const {
  return patch(document, fields, nullptr, precondition);
}

Result<Document> DocumentStore::update(const Path& document, const Map& fields,
                                       const std::vector<std::string>& fieldNames, Precondition precondition) const {
  // Refused here because an empty list would reach patch as no mask parameters at all and so
  // replace the whole document, as write does.
  if (fieldNames.empty()) return Status::failure(ErrorKind::InvalidArgument, "an update names no field");
  return patch(document, fields, &fieldNames, precondition);
}

Result<Document> DocumentStore::patch(const Path& document, const Map& fields,
                                      const std::vector<std::string>* fieldNames, Precondition precondition) const {
  if (Status status = checkPath(document, true); !status) return status;
  std::string address = url(document);
  // Each field name becomes its own updateMask.fieldPaths parameter, quoted first and then
  // percent-encoded, so "a.b" is sent as %60a.b%60.
  if (fieldNames) {
    for (const auto& name : *fieldNames) appendQuery(address, "updateMask.fieldPaths=" + percentEncode(quoteFieldName(name)));
  }
  appendQuery(address, preconditionQuery(precondition));
  const Json body = {{"fields", encodeFields(fields)}};
  return documentOf(call("PATCH", address, body.dump()));
}

}  // namespace qv::cloud
