#include <gtest/gtest.h>

#include "CloudFixture.h"
#include "cloud/Documents.h"

namespace qv::cloud::testing {
namespace {

class DocumentsTest : public CloudFixture {
 protected:
  void SetUp() override {
    CloudFixture::SetUp();
    store = std::make_unique<DocumentStore>(config, signedIn());
  }

  Path accounts() const { return {"flex", "12345678000199", uid}; }
  Path account(const std::string& id) const { return {"flex", "12345678000199", uid, id}; }

  std::unique_ptr<DocumentStore> store;
};

const Timestamp kStart = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + std::chrono::hours{3};

TEST_F(DocumentsTest, CreateNeverOverwritesAnExistingDocument) {
  const Map original = {{"saldo", 100.0}, {"dtinicio", kStart}};
  const auto created = store->create(accounts(), "1", original);
  ASSERT_TRUE(created.ok()) << created.status().message;
  EXPECT_EQ(created->id(), "1");
  EXPECT_EQ(created->fields, original);

  const Map other = {{"saldo", 1.0}};
  const auto again = store->create(accounts(), "1", other);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.status().code, "ALREADY_EXISTS");
  EXPECT_EQ(again.status().httpStatus, 409);
  const auto refused = store->write(account("1"), other, Precondition::Missing);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.status().code, "ALREADY_EXISTS");

  const auto stored = store->get(account("1"));
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored->fields, original);

  const auto missing = store->update(account("2"), other, {"saldo"}, Precondition::Exists);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.status().code, "NOT_FOUND");
  EXPECT_EQ(store->get(account("2")).status().httpStatus, 404);
}

TEST_F(DocumentsTest, AMaskedUpdateLeavesTheOtherFieldsAlone) {
  ASSERT_TRUE(store->write(account("1"), {{"saldo", 100.0}, {"sangria", -20.0}, {"dtinicio", kStart}, {"nota", "x"}}).ok());

  const auto updated = store->update(account("1"), {{"saldo", 80.5}, {"suprimento", 5}}, {"saldo", "suprimento", "nota"});
  ASSERT_TRUE(updated.ok()) << updated.status().message;
  const Map expected = {{"saldo", 80.5}, {"sangria", -20.0}, {"dtinicio", kStart}, {"suprimento", 5}};
  EXPECT_EQ(store->get(account("1"))->fields, expected);  // "nota" named but not sent: removed

  // Names that are no plain identifiers travel quoted and stay top-level fields.
  ASSERT_TRUE(store->update(account("1"), {{"valor.líquido", 3.0}, {"a`b", true}}, {"valor.líquido", "a`b"}).ok());
  const auto odd = store->get(account("1"));
  ASSERT_TRUE(odd.ok());
  EXPECT_EQ(*find(odd->fields, "valor.líquido"), Value(3.0));
  EXPECT_EQ(*find(odd->fields, "a`b"), Value(true));
  EXPECT_EQ(*find(odd->fields, "saldo"), Value(80.5));

  ASSERT_TRUE(store->write(account("1"), {{"saldo", 1.0}}).ok());
  EXPECT_EQ(store->get(account("1"))->fields, (Map{{"saldo", 1.0}}));  // no mask: the whole document
}

TEST_F(DocumentsTest, ListingPagesThroughTheWholeCollection) {
  for (int i = 1; i <= 7; ++i) ASSERT_TRUE(store->create(accounts(), std::to_string(i), {{"saldo", i * 1.0}}).ok());
  ASSERT_TRUE(store->create({"flex", "12345678000199", uid, "1", "conta"}, "1", {{"valor", 2.0}}).ok());

  const auto first = store->list(accounts(), 3);
  ASSERT_TRUE(first.ok()) << first.status().message;
  EXPECT_EQ(first->documents.size(), 3u);
  EXPECT_FALSE(first->nextPageToken.empty());

  const auto all = store->listAll(accounts(), 3);
  ASSERT_TRUE(all.ok()) << all.status().message;
  std::vector<std::string> ids;
  for (const auto& document : *all) ids.push_back(document.id());
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));  // sub-collection not mixed in
  EXPECT_EQ(*find((*all)[6].fields, "saldo"), Value(7.0));

  const auto empty = store->listAll({"flex", "outra-empresa", uid});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST_F(DocumentsTest, PathsOfTheWrongShapeAreNotSent) {
  EXPECT_EQ(store->get({"flex", "12345678000199", uid}).status().kind, ErrorKind::InvalidArgument);
  EXPECT_EQ(store->list(account("1")).status().kind, ErrorKind::InvalidArgument);
  EXPECT_EQ(store->get({"flex", "a/b"}).status().kind, ErrorKind::InvalidArgument);
}

TEST_F(DocumentsTest, WithoutSignInTheStoreRefuses) {
  DocumentStore anonymous(config, nullptr);
  const auto result = anonymous.write(account("1"), {{"saldo", 1.0}});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.status().code, "PERMISSION_DENIED");
  EXPECT_FALSE(stub.hasDocument("flex/12345678000199/" + uid + "/1"));
}

}  // namespace
}  // namespace qv::cloud::testing
