#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cloud/CloudConfig.h"
#include "cloud/Http.h"
#include "cloud/Identity.h"
#include "cloud/Result.h"
#include "cloud/Value.h"

namespace qv::cloud {

// Path elements alternate collection / document: {"flex", cnpj, uid, "1"} names a document,
// {"flex", cnpj, uid} the collection of its siblings.
using Path = std::vector<std::string>;

struct Document {
  std::string name;  // the full resource name "projects/.../documents/flex/..."
  Map fields;
  std::string createTime, updateTime;

  std::string id() const;  // the last element of the name
};

struct DocumentPage {
  std::vector<Document> documents;
  std::string nextPageToken;
  std::vector<std::string> unreadable;  // names of documents left out: their fields could not be read
};

// What must hold before a write is applied.
enum class Precondition { None, Exists, Missing };

// One write of a commit: a whole document, the fields an update mask names, or a deletion; each
// with an optional precondition. `updatedAt` (an RFC 3339 instant as the store reported it) asks
// that the document exist and was last updated at that instant.
struct Write {
  enum class Kind { Set, Update, Delete };
  Kind kind = Kind::Set;
  Path document;
  Map fields;
  std::vector<std::string> mask;  // Update only: the top-level fields it sets or removes
  Precondition precondition = Precondition::None;
  std::string updatedAt;

  static Write set(Path document, Map fields, Precondition precondition = Precondition::None);
  static Write update(Path document, Map fields, std::vector<std::string> mask,
                      Precondition precondition = Precondition::None);
  static Write remove(Path document, Precondition precondition = Precondition::None);
  Write&& ifUpdatedAt(std::string updateTime) &&;
};

struct CommitResult {
  std::vector<std::string> updateTimes;  // one per write, in order; empty for a deletion
  std::string commitTime;
};

// The document store of the configured project, signed with the given account's token.
class DocumentStore {
 public:
  DocumentStore(CloudConfig config, std::shared_ptr<TokenSource> tokens);

  Result<Document> get(const Path& document) const;
  Result<DocumentPage> list(const Path& collection, int pageSize = 0, const std::string& pageToken = {}) const;
  // Every document of the collection, page after page; unreadable documents are left out.
  Result<std::vector<Document>> listAll(const Path& collection, int pageSize = 300) const;
  // Refused with ALREADY_EXISTS when the document is there: never overwrites.
  Result<Document> create(const Path& collection, const std::string& documentId, const Map& fields) const;
  // Replaces the whole document (creates it when missing, unless the precondition says otherwise).
  Result<Document> write(const Path& document, const Map& fields, Precondition precondition = Precondition::None) const;
  // Sets the named top-level fields from `fields` and removes those named but absent there; the
  // document's other fields stay as they are.
  Result<Document> update(const Path& document, const Map& fields, const std::vector<std::string>& fieldNames,
                          Precondition precondition = Precondition::None) const;

  // Applies the writes in order, all or none. A refusal carries the service's code
  // (ALREADY_EXISTS, NOT_FOUND, FAILED_PRECONDITION, ...) and nothing of the commit is applied.
  Result<CommitResult> commit(const std::vector<Write>& writes) const;

  std::string documentsRoot() const;  // "projects/{project}/databases/{database}/documents"

 private:
  Result<Document> patch(const Path& document, const Map& fields, const std::vector<std::string>* fieldNames,
                         Precondition precondition) const;
  Result<Json> call(const std::string& method, const std::string& url, const std::string& body = {}) const;
  std::string url(const Path& path) const;
  std::string name(const Path& path) const;  // the full resource name
  Json encodeWrite(const Write& write) const;

  CloudConfig config_;
  std::shared_ptr<TokenSource> tokens_;
  HttpClient http_;
};

// A field name as a field path: bare when it is a simple identifier, else in backquotes.
std::string quoteFieldName(const std::string& name);

}  // namespace qv::cloud
