/*
 * Tests the cloud stub itself: its field path parser, port conflicts between two instances, and
 * persistence of accounts, objects and documents across a restart on the same dataDir. It also
 * checks the stub's answers to raw REST calls. StubWireTest builds requests by hand and sends them
 * with HttpClient, bypassing DocumentStore, so the JSON the stub returns can be checked field by
 * field. Methods and query parameters the stub does not support must come back as errors in the
 * service's error shape rather than being misread.
 */
#include <gtest/gtest.h>

#include "CloudFixture.h"
#include "cloud/Documents.h"
#include "cloud/Http.h"
#include "cloud/Storage.h"
#include "cloudstub/StubDocuments.h"

namespace qv::cloud::testing {
namespace {

TEST(CloudStubFieldPath, SplitsDottedAndQuotedPaths) {
  using Segments = std::vector<std::string>;
  // Dots split segments, backquotes enclose a segment that contains dots, and a backslash escapes
  // a backquote inside the quotes.
  EXPECT_EQ(cloudstub::parseFieldPath("saldo"), Segments{"saldo"});
  EXPECT_EQ(cloudstub::parseFieldPath("a.b.c"), (Segments{"a", "b", "c"}));
  EXPECT_EQ(cloudstub::parseFieldPath("`x.y`.z"), (Segments{"x.y", "z"}));
  EXPECT_EQ(cloudstub::parseFieldPath(R"(`a\`b`)"), Segments{"a`b"});
  // Each of these must be refused: an empty path, an empty segment at either end or in the middle,
  // an unclosed quote, and text directly after a closing quote.
  for (const char* bad : {"", "a.", ".a", "a..b", "`open", "`a`b"}) {
    EXPECT_FALSE(cloudstub::parseFieldPath(bad).has_value()) << bad;
  }
}

// Two suites drawing the same port must not share it: the second stand-in is refused.
TEST(CloudStubPort, ATakenPortIsRefused) {
  // The first stub starts on a port of its own choosing; the second is then configured to ask for
  // that same port.
  cloudstub::CloudStub first{cloudstub::StubOptions{}};
  first.start();
  cloudstub::StubOptions same;
  same.port = first.port();
  cloudstub::CloudStub second(same);
  // start must throw rather than let two stubs share one port.
  EXPECT_THROW(second.start(), std::runtime_error);
}

TEST(CloudStubData, StateSurvivesARestart) {
  // The process id keeps concurrent runs apart, and remove_all clears anything an earlier run with
  // the same id left behind.
  const auto folder = std::filesystem::temp_directory_path() / ("qv-cloudstub-data-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  cloudstub::StubOptions options;
  options.dataDir = folder;
  const std::string name = "12345678000199/u1/pedidos/pedidos-1.json";
  {
    cloudstub::CloudStub stub(options);
    stub.start();
    auto auth = std::make_shared<Authentication>(stub.config());
    cloudstub::StubAccount account;
    account.email = "vendedor@exemplo.com.br";
    account.password = "segredo";
    // The account is added only to the first instance, so the sign-in after the restart proves
    // that accounts are stored as well.
    stub.addAccount(account);
    ASSERT_TRUE(auth->signIn("vendedor@exemplo.com.br", "segredo").ok());
    ASSERT_TRUE(StorageClient(stub.config(), auth).uploadData(name, "{\"a\":1}", "application/json").ok());
    ASSERT_TRUE(DocumentStore(stub.config(), auth).write({"flex", "1"}, {{"saldo", 2.0}}).ok());
  }
  cloudstub::CloudStub restarted(options);
  restarted.start();
  auto auth = std::make_shared<Authentication>(restarted.config());
  ASSERT_TRUE(auth->signIn("vendedor@exemplo.com.br", "segredo").ok());
  const auto meta = StorageClient(restarted.config(), auth).metadata(name);
  ASSERT_TRUE(meta.ok());
  // 7 is the byte length of {"a":1}.
  EXPECT_EQ(meta->size, 7u);
  EXPECT_EQ(restarted.object(name), "{\"a\":1}");
  const auto document = DocumentStore(restarted.config(), auth).get({"flex", "1"});
  ASSERT_TRUE(document.ok());
  // The value written as 2.0 must come back as a double so that the two maps compare equal.
  EXPECT_EQ(document->fields, (Map{{"saldo", 2.0}}));
  std::filesystem::remove_all(folder);
}


// Calls as Google's web client makes them: raw JSON under the documents root, the emulators' token.
class StubWireTest : public CloudFixture {
 protected:
  Result<HttpResponse> post(const std::string& suffix, const std::string& body) {
    HttpRequest request;
    request.method = "POST";
    request.url = "http://" + stub.address() + "/v1/" + root() + suffix;
    // The header says text/plain although the body is JSON; the stub must still parse it.
    request.headers = {{"Authorization", "Bearer owner"}, {"Content-Type", "text/plain"}};
    request.body = body;
    return HttpClient().send(request);
  }
  std::string root() const { return "projects/" + config.projectId + "/databases/(default)/documents"; }
  Json call(const std::string& suffix, const Json& body, long expectedStatus = 200) {
    return answered(post(suffix, body.dump()), expectedStatus);
  }
  Json get(const std::string& suffix, long expectedStatus = 200) {
    HttpRequest request;
    request.url = "http://" + stub.address() + "/v1/" + root() + suffix;
    request.headers = {{"Authorization", "Bearer owner"}};
    return answered(HttpClient().send(request), expectedStatus);
  }
  // Checks transport success and the expected status, then parses with exceptions turned off. A
  // body that is not JSON then fails the later comparisons instead of aborting the test.
  static Json answered(const Result<HttpResponse>& answer, long expectedStatus) {
    EXPECT_TRUE(answer.ok());
    if (!answer.ok()) return Json();
    EXPECT_EQ(answer->status, expectedStatus) << answer->body;
    return Json::parse(answer->body, nullptr, false);
  }
};

TEST_F(StubWireTest, BatchGetAndCollectionQueriesAnswerInTheServicesShapes) {
  // Documents are stored in wire form: document 2 holds a double, document 10 an integer written
  // as a string, and conta/1 lies in a sub-collection under document 10.
  stub.putDocument("flex/123/u1/2", {{"saldo", {{"doubleValue", 2}}}});
  stub.putDocument("flex/123/u1/10", {{"saldo", {{"integerValue", "10"}}}});
  stub.putDocument("flex/123/u1/10/conta/1", {{"valor", {{"doubleValue", 1}}}});

  // One existing and one missing name: the answer is an array in request order, with "found" for
  // the first and "missing" carrying the full name for the second.
  const Json got = call(":batchGet", {{"documents", {root() + "/flex/123/u1/2", root() + "/flex/123/u1/3"}}});
  ASSERT_TRUE(got.is_array());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]["found"]["name"], root() + "/flex/123/u1/2");
  EXPECT_TRUE(got[0]["found"].contains("updateTime"));
  EXPECT_TRUE(got[0].contains("readTime"));
  EXPECT_EQ(got[1]["missing"], root() + "/flex/123/u1/3");

  const Json query = Json::parse(R"({"structuredQuery": {"from": [{"collectionId": "u1"}],
      "orderBy": [{"field": {"fieldPath": "__name__"}, "direction": "ASCENDING"}]}})");
  // The query runs under parent flex/123 over collection u1, ordered by document name.
  const Json all = call("/flex/123:runQuery", query);
  ASSERT_EQ(all.size(), 2u);  // the sub-collection's entry is not part of it; ids as text: "10" < "2"
  EXPECT_EQ(all[0]["document"]["name"], root() + "/flex/123/u1/10");
  EXPECT_EQ(all[1]["document"]["name"], root() + "/flex/123/u1/2");
  Json limited = query;
  limited["structuredQuery"]["limit"] = 1;
  EXPECT_EQ(call("/flex/123:runQuery", limited).size(), 1u);
  // The limit is accepted both as a bare number and wrapped as {"value": n}, and either form must
  // cut the result to one entry.
  limited["structuredQuery"]["limit"] = {{"value", 1}};
  EXPECT_EQ(call("/flex/123:runQuery", limited).size(), 1u);
  // A query with no matches still answers with one entry, which carries readTime but no document.
  const Json empty = call("/flex/999:runQuery", query);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_FALSE(empty[0].contains("document"));
  EXPECT_TRUE(empty[0].contains("readTime"));
}

TEST_F(StubWireTest, WhatItCannotDoIsRefusedInGooglesErrorShape) {
  const std::string name = root() + "/flex/123/u1/1";
  const Json where = Json::parse(R"({"structuredQuery": {"from": [{"collectionId": "u1"}], "where": {}}})");
  // Each case gives the request, the HTTP code it must get and the status text. Transactions,
  // field transforms and where filters must get 501. A name under another project and a collection
  // given where a document is expected must get 400.
  const struct {
    const char* what;
    std::string suffix;
    Json body;
    int code;
    const char* status;
  } cases[] = {
      {"transaction", ":commit", {{"writes", Json::array()}, {"transaction", "dHg="}}, 501, "UNIMPLEMENTED"},
      {"transform", ":commit",
       {{"writes", {{{"update", {{"name", name}, {"fields", Json::object()}}}, {"updateTransforms", Json::array()}}}}},
       501, "UNIMPLEMENTED"},
      {"filter", "/flex/123:runQuery", where, 501, "UNIMPLEMENTED"},
      {"foreign name", ":commit", {{"writes", {{{"delete", "projects/x/databases/(default)/documents/a/b"}}}}}, 400,
       "INVALID_ARGUMENT"},
      {"collection as document", ":batchGet", {{"documents", {root() + "/flex"}}}, 400, "INVALID_ARGUMENT"},
  };
  // Every refusal must carry the numeric code, the status text and a string message under "error".
  const auto refused = [](const Json& error, int code, const char* status) {
    EXPECT_EQ(error["error"]["code"], code);
    EXPECT_EQ(error["error"]["status"], status);
    EXPECT_TRUE(error["error"]["message"].is_string());
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    refused(call(c.suffix, c.body, c.code), c.code, c.status);
  }
  // None of the refused commits may have created the document.
  EXPECT_FALSE(stub.hasDocument("flex/123/u1/1"));

  // Methods it lacks are never taken for a create (which would store a junk document) nor left at 404.
  for (const char* suffix : {"/flex:listCollectionIds", "/flex/123:listCollectionIds", ":listCollectionIds",
                             ":beginTransaction", ":rollback", ":batchWrite", "/flex/123/u1:partitionQuery"}) {
    SCOPED_TRACE(suffix);
    refused(call(suffix, Json::object(), 501), 501, "UNIMPLEMENTED");
  }
  // Listings and reads it would answer as if a parameter had not been sent.
  for (const char* suffix : {"/flex/123/u1?orderBy=saldo", "/flex/123/u1?mask.fieldPaths=saldo",
                             "/flex/123/u1?showMissing=true", "/flex/123?mask.fieldPaths=a"}) {
    SCOPED_TRACE(suffix);
    refused(get(suffix, 501), 501, "UNIMPLEMENTED");
  }

  // currentDocument exists:false makes this a create, and the write's updateTime must equal the
  // commit's time.
  const Json written = call(":commit", {{"writes", {{{"update", {{"name", name}, {"fields", {{"a", {{"booleanValue", true}}}}}}},
                                                     {"currentDocument", {{"exists", false}}}}}}});
  ASSERT_EQ(written["writeResults"].size(), 1u);
  EXPECT_EQ(written["writeResults"][0]["updateTime"], written["commitTime"]);
  // Repeating the same create must get 409 ALREADY_EXISTS, because the document now exists.
  const Json again = call(":commit", {{"writes", {{{"update", {{"name", name}, {"fields", Json::object()}}},
                                                   {"currentDocument", {{"exists", false}}}}}}},
                          409);
  EXPECT_EQ(again["error"]["status"], "ALREADY_EXISTS");
}

}  // namespace
}  // namespace qv::cloud::testing
