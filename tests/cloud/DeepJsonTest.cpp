// Answers and request bodies nested far deeper than any peer writes: each is that source's error,
// and neither the client nor the stand-in runs out of stack on it.
#include <gtest/gtest.h>

#include <httplib.h>

#include "CloudFixture.h"
#include "cloud/Documents.h"
#include "cloud/Value.h"
#include "platform/text/JsonFromOutside.h"
#include "stubserver/ServerThread.h"
#include "tests/support/JsonProfundo.h"

namespace qv::cloud::testing {
namespace {

using qv::testes::FormasProfundas;

TEST(DeepJson, AnAnswerNestedTooDeepIsABadAnswer) {
  for (const auto& forma : FormasProfundas("fields")) {
    SCOPED_TRACE(forma.nome);
    const auto read = jsonOf(Result<HttpResponse>(HttpResponse{200, forma.json}));
    EXPECT_EQ(read.status().kind, ErrorKind::BadAnswer);
    EXPECT_EQ(read.status().message, "answer nested deeper than 128 levels");
    const Status refused = statusOf(HttpResponse{400, "[" + forma.json + "]"});  // an error answer's body
    EXPECT_EQ(refused.kind, ErrorKind::Service);
    EXPECT_EQ(refused.code, "INVALID_ARGUMENT");
  }
  const auto atTheLimit = jsonOf(Result<HttpResponse>(HttpResponse{200, qv::testes::JsonAninhado(128, true)}));
  EXPECT_TRUE(atTheLimit.ok()) << atTheLimit.status().message;
}

// A value built in code, as deep as the caller likes: {"mapValue":{"fields":{"a":...}}}.
Json nestedValue(int levels, bool arrays) {
  Json value = {{"integerValue", "1"}};
  for (int i = 0; i < levels; ++i) {
    Json outer = arrays ? Json{{"arrayValue", {{"values", Json::array()}}}} : Json{{"mapValue", {{"fields", Json::object()}}}};
    if (arrays) outer["arrayValue"]["values"].push_back(std::move(value));
    else outer["mapValue"]["fields"]["a"] = std::move(value);
    value = std::move(outer);
  }
  return value;
}

TEST(DeepJson, TheDecoderRefusesValuesNestedPastTheLimit) {
  for (bool arrays : {false, true}) {
    SCOPED_TRACE(arrays ? "arrays" : "maps");
    EXPECT_FALSE(decode(nestedValue(100000, arrays)));
    EXPECT_FALSE(decodeFields(Json{{"a", nestedValue(100000, arrays)}}));
    // The store allows 20 levels of maps and arrays: such a document, as it is sent, is read whole.
    const Json document = {{"fields", {{"a", nestedValue(20, arrays)}}}};
    const Json sent = text::ParseJsonFromOutside<Json>(document.dump());
    ASSERT_FALSE(sent.is_discarded());
    const auto fields = decodeFields(sent["fields"]);
    ASSERT_TRUE(fields);
    EXPECT_EQ(encodeFields(*fields), document["fields"]);
  }
}

// Documents whose field "a" nests maps or arrays 100,000 levels deep in the value encoding, before
// or after a sibling field, as text (never built as JSON first).
std::vector<qv::testes::FormaProfunda> deepDocuments(const std::string& name) {
  std::vector<qv::testes::FormaProfunda> shapes;
  for (bool arrays : {false, true}) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += arrays ? R"({"arrayValue":{"values":[)" : R"({"mapValue":{"fields":{"a":)";
    deep += R"({"integerValue":"1"})";
    for (int i = 0; i < 100000; ++i) deep += arrays ? "]}}" : "}}}";
    const std::string kind = arrays ? "arrays" : "maps";
    const std::string named = name.empty() ? "" : R"("name":")" + name + R"(",)";
    shapes.push_back({kind + ", deep first", "{" + named + R"("fields":{"a":)" + deep + R"(,"b":{"nullValue":null}}})"});
    shapes.push_back({kind + ", deep last", "{" + named + R"("fields":{"b":{"nullValue":null},"a":)" + deep + "}}"});
  }
  return shapes;
}

// A document store that answers every read with one of the deep shapes.
class DeepDocumentsTest : public CloudFixture {
 protected:
  void SetUp() override {
    CloudFixture::SetUp();
    deep.Get(".*", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(answer, "application/json");
    });
    serving.start("127.0.0.1", 0);
  }
  void TearDown() override {
    serving.stop();
    CloudFixture::TearDown();
  }

  httplib::Server deep;
  stubserver::ServerThread serving{deep};
  std::string answer;
};

TEST_F(DeepDocumentsTest, AReadOfADeepAnswerFailsAndTheNextOneWorks) {
  CloudConfig deepConfig = config;
  deepConfig.firestoreUrl = "http://127.0.0.1:" + std::to_string(serving.port());
  DocumentStore store(deepConfig, signedIn());
  auto shapes = FormasProfundas("fields");
  for (auto& shape : deepDocuments("projects/p/databases/(default)/documents/flex/1")) shapes.push_back(std::move(shape));
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.nome);
    answer = shape.json;
    const auto read = store.get({"flex", "12345678000199", uid, "1"});
    EXPECT_EQ(read.status().kind, ErrorKind::BadAnswer);
  }
  answer = R"({"name":"projects/p/databases/(default)/documents/flex/1","fields":{"saldo":{"doubleValue":2}}})";
  const auto read = store.get({"flex", "12345678000199", uid, "1"});
  ASSERT_TRUE(read.ok()) << read.status().message;
  EXPECT_EQ(read->fields, (Map{{"saldo", 2.0}}));
}

// The stand-in reads bodies with the same limit and stays up.
TEST_F(CloudFixture, TheStandInRefusesDeepBodiesAndKeepsServing) {
  const std::string root = "http://" + stub.address() + "/v1/projects/" + config.projectId + "/databases/(default)/documents";
  auto shapes = FormasProfundas("fields");
  for (auto& shape : deepDocuments("")) shapes.push_back(std::move(shape));
  for (const auto& [method, suffix] : {std::pair<std::string, std::string>{"POST", "/flex/123/u1?documentId=1"},
                                       {"PATCH", "/flex/123/u1/2"}, {"POST", ":commit"}}) {
    for (const auto& forma : shapes) {
      SCOPED_TRACE(method + " " + suffix + ", " + forma.nome);
      HttpRequest request;
      request.method = method;
      request.url = root + suffix;
      request.headers = {{"Authorization", "Bearer owner"}, {"Content-Type", "application/json"}};
      request.body = forma.json;
      const auto answer = HttpClient().send(request);
      ASSERT_TRUE(answer.ok()) << answer.status().message;
      EXPECT_EQ(answer->status, 400);
    }
  }
  stub.putDocument("flex/123/u1/1", {{"saldo", {{"doubleValue", 2}}}});
  DocumentStore store(config, signedIn());
  EXPECT_TRUE(store.get({"flex", "123", "u1", "1"}).ok());
}

}  // namespace
}  // namespace qv::cloud::testing
