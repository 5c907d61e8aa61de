/*
 * Exercises DocumentStore against the stub server's document service: create, write, masked
 * update, paged listing, atomic commits with preconditions, update-time comparison, injected
 * faults and calls without sign-in. Each test gets a store signed in as the fixture seller.
 * accounts() is the collection under flex, 12345678000199 and uid, account(id) is a document in
 * it, and entry() names a document in an account's conta sub-collection. Refusals are checked by
 * their service code and HTTP status, such as ALREADY_EXISTS with 409 or NOT_FOUND with 404.
 * stub.hasDocument reads the stub's storage directly, so the tests can show that refused writes
 * left nothing behind.
 */
#include <gtest/gtest.h>

#include "CloudFixture.h"
#include "cloud/Documents.h"

namespace qv::cloud::testing {
namespace {

class DocumentsTest : public CloudFixture {
 protected:
  // Subclasses pass StubOptions through here, as CappedDocumentsTest does to cap the page size.
  explicit DocumentsTest(cloudstub::StubOptions options = {}) : CloudFixture(std::move(options)) {}

  void SetUp() override {
    CloudFixture::SetUp();
    store = std::make_unique<DocumentStore>(config, signedIn());
  }

  // A collection path has an odd number of segments and a document path an even one.
  // PathsOfTheWrongShapeAreNotSent checks that mixing them up, or putting a slash inside a
  // segment, fails with InvalidArgument.
  Path accounts() const { return {"flex", "12345678000199", uid}; }
  Path account(const std::string& id) const { return {"flex", "12345678000199", uid, id}; }

  std::unique_ptr<DocumentStore> store;
};

// A fixed Timestamp, used to check that a timestamp field comes back exactly as written.
const Timestamp kStart = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + std::chrono::hours{3};

TEST_F(DocumentsTest, CreateNeverOverwritesAnExistingDocument) {
  const Map original = {{"saldo", 100.0}, {"dtinicio", kStart}};
  const auto created = store->create(accounts(), "1", original);
  ASSERT_TRUE(created.ok()) << created.status().message;
  EXPECT_EQ(created->id(), "1");
  EXPECT_EQ(created->fields, original);

  const Map other = {{"saldo", 1.0}};
  // A second create with the same id fails with ALREADY_EXISTS and 409, and so does write with
  // Precondition::Missing. Either way the stored fields stay the original ones.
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

  // Precondition::Exists makes an update of an absent document fail with NOT_FOUND instead of
  // creating the document.
  const auto missing = store->update(account("2"), other, {"saldo"}, Precondition::Exists);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.status().code, "NOT_FOUND");
  EXPECT_EQ(store->get(account("2")).status().httpStatus, 404);
}

TEST_F(DocumentsTest, AMaskedUpdateLeavesTheOtherFieldsAlone) {
  ASSERT_TRUE(store->write(account("1"), {{"saldo", 100.0}, {"sangria", -20.0}, {"dtinicio", kStart}, {"nota", "x"}}).ok());

  // The mask names saldo, suprimento and nota. saldo is replaced, suprimento is added, and nota is
  // removed because it is masked but missing from the data. sangria and dtinicio are outside the
  // mask and keep their values.
  const auto updated = store->update(account("1"), {{"saldo", 80.5}, {"suprimento", 5}}, {"saldo", "suprimento", "nota"});
  ASSERT_TRUE(updated.ok()) << updated.status().message;
  const Map expected = {{"saldo", 80.5}, {"sangria", -20.0}, {"dtinicio", kStart}, {"suprimento", 5}};
  EXPECT_EQ(store->get(account("1"))->fields, expected);  // "nota" named but not sent: removed

  // Names that are no plain identifiers travel quoted and stay top-level fields.
  ASSERT_TRUE(store->update(account("1"), {{"valor.líquido", 3.0}, {"a`b", true}}, {"valor.líquido", "a`b"}).ok());
  // The unmasked saldo written just before is untouched by this second masked update.
  const auto odd = store->get(account("1"));
  ASSERT_TRUE(odd.ok());
  EXPECT_EQ(*find(odd->fields, "valor.líquido"), Value(3.0));
  EXPECT_EQ(*find(odd->fields, "a`b"), Value(true));
  EXPECT_EQ(*find(odd->fields, "saldo"), Value(80.5));

  ASSERT_TRUE(store->write(account("1"), {{"saldo", 1.0}}).ok());
  EXPECT_EQ(store->get(account("1"))->fields, (Map{{"saldo", 1.0}}));  // no mask: the whole document
}

TEST_F(DocumentsTest, ListingPagesThroughTheWholeCollection) {
  // Seven accounts, plus one document in account 1's conta sub-collection that the listing of
  // accounts must leave out.
  for (int i = 1; i <= 7; ++i) ASSERT_TRUE(store->create(accounts(), std::to_string(i), {{"saldo", i * 1.0}}).ok());
  ASSERT_TRUE(store->create({"flex", "12345678000199", uid, "1", "conta"}, "1", {{"valor", 2.0}}).ok());

  // With page size 3, the first page holds three documents and a token for the next page.
  const auto first = store->list(accounts(), 3);
  ASSERT_TRUE(first.ok()) << first.status().message;
  EXPECT_EQ(first->documents.size(), 3u);
  EXPECT_FALSE(first->nextPageToken.empty());

  // listAll follows the page tokens until none is left, so it gathers all seven documents, in id
  // order.
  const auto all = store->listAll(accounts(), 3);
  ASSERT_TRUE(all.ok()) << all.status().message;
  std::vector<std::string> ids;
  for (const auto& document : *all) ids.push_back(document.id());
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));  // sub-collection not mixed in
  EXPECT_EQ(*find((*all)[6].fields, "saldo"), Value(7.0));

  // A collection with no documents lists as an empty vector, not as an error.
  const auto empty = store->listAll({"flex", "outra-empresa", uid});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST_F(DocumentsTest, PathsOfTheWrongShapeAreNotSent) {
  EXPECT_EQ(store->get({"flex", "12345678000199", uid}).status().kind, ErrorKind::InvalidArgument);
  EXPECT_EQ(store->list(account("1")).status().kind, ErrorKind::InvalidArgument);
  EXPECT_EQ(store->get({"flex", "a/b"}).status().kind, ErrorKind::InvalidArgument);
}

Path entry(const std::string& uid, const std::string& account, const std::string& id) {
  return {"flex", "12345678000199", uid, account, "conta", id};
}

TEST_F(DocumentsTest, ACommitAppliesAllItsWritesInOrderOrNone) {
  // created->updateTime is the version the posting below checks the account against.
  const auto created = store->write(account("1"), {{"saldo", 10.0}, {"saldoconsumo", -3.0}});
  ASSERT_TRUE(created.ok());

  // A posting: the entry must be new, the account unchanged since it was read.
  const auto posted = store->commit({Write::set(entry(uid, "1", "1"), {{"valor", 5.0}}, Precondition::Missing),
                                     Write::update(account("1"), {{"saldo", 15.0}}, {"saldo"}).ifUpdatedAt(created->updateTime)});
  // Both writes report commitTime as their update time, and the account's stored updateTime
  // matches it.
  ASSERT_TRUE(posted.ok()) << posted.status().message;
  ASSERT_EQ(posted->updateTimes.size(), 2u);
  EXPECT_EQ(posted->updateTimes[0], posted->commitTime);
  EXPECT_EQ(posted->updateTimes[1], posted->commitTime);
  const auto account1 = store->get(account("1"));
  EXPECT_EQ(account1->fields, (Map{{"saldo", 15.0}, {"saldoconsumo", -3.0}}));
  EXPECT_EQ(account1->updateTime, posted->commitTime);

  struct Case {
    const char* name;
    std::vector<Write> writes;
    const char* code;
    long http;
  };
  // Each case is refused partway through. The checks after the loop show that no write of a
  // refused commit was stored, not even the writes before the failing one. The stale case fails
  // because the posting above already moved the account's updateTime past created->updateTime.
  const std::vector<Case> refused = {
      {"stale update time", {Write::set(entry(uid, "1", "2"), {{"valor", 1.0}}, Precondition::Missing),
                             Write::update(account("1"), {{"saldo", 16.0}}, {"saldo"}).ifUpdatedAt(created->updateTime)},
       "FAILED_PRECONDITION", 400},
      {"number taken", {Write::set(account("2"), {{"saldo", 0.0}}, Precondition::Missing),
                        Write::set(entry(uid, "1", "1"), {{"valor", 9.0}}, Precondition::Missing)},
       "ALREADY_EXISTS", 409},
      {"missing document", {Write::set(account("3"), {{"saldo", 0.0}}),
                            Write::update(account("9"), {{"saldo", 1.0}}, {"saldo"}, Precondition::Exists)},
       "NOT_FOUND", 404},
      {"second write sees the first", {Write::set(account("4"), {{"saldo", 0.0}}, Precondition::Missing),
                                       Write::set(account("4"), {{"saldo", 1.0}}, Precondition::Missing)},
       "ALREADY_EXISTS", 409},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const auto result = store->commit(c.writes);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.status().kind, ErrorKind::Service);
    EXPECT_EQ(result.status().code, c.code);
    EXPECT_EQ(result.status().httpStatus, c.http);
  }
  for (const char* id : {"2", "3", "4", "9"}) EXPECT_FALSE(stub.hasDocument("flex/12345678000199/" + uid + "/" + id)) << id;
  EXPECT_FALSE(stub.hasDocument("flex/12345678000199/" + uid + "/1/conta/2"));
  // Entry 1 still holds 5.0, so the number-taken case did not overwrite it with 9.0.
  EXPECT_EQ(*find(store->get(entry(uid, "1", "1"))->fields, "valor"), Value(5.0));

  // A write that needs the document created earlier in the same commit, then a deletion.
  const auto chained = store->commit({Write::set(account("5"), {{"saldo", 1.0}}, Precondition::Missing),
                                      Write::update(account("5"), {{"sangria", 2.0}}, {"sangria"}, Precondition::Exists),
                                      Write::remove(account("1"), Precondition::Exists)});
  ASSERT_TRUE(chained.ok()) << chained.status().message;
  // A deletion has no update time, so its slot in updateTimes is empty.
  EXPECT_EQ(chained->updateTimes[2], "");
  // The update of account 5 succeeds only because the set earlier in the same commit created the
  // document.
  EXPECT_EQ(store->get(account("5"))->fields, (Map{{"saldo", 1.0}, {"sangria", 2.0}}));
  EXPECT_EQ(store->get(account("1")).status().code, "NOT_FOUND");
}

TEST_F(DocumentsTest, UpdateTimesIncreaseAndPreconditionsCompareInstants) {
  std::string previous;
  // Each of twenty writes in a row must get a strictly later update time. The first one is
  // compared with the epoch.
  for (int i = 0; i < 20; ++i) {
    const auto written = store->write(account("1"), {{"saldo", i * 1.0}});
    ASSERT_TRUE(written.ok());
    ASSERT_LT(*parseTimestamp(previous.empty() ? "1970-01-01T00:00:00Z" : previous), *parseTimestamp(written->updateTime));
    previous = written->updateTime;
  }
  // The same instant in other spellings: nine decimals, an offset.
  const Timestamp instant = *parseTimestamp(previous);
  // The instant is spelled differently: whole seconds from formatTimestamp, the microseconds
  // padded to nine digits with three trailing zeros, and +00:00 in place of the final character.
  // The precondition must still match, so update times are compared as instants, not as text.
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(instant.time_since_epoch()).count() % 1'000'000;
  const std::string seconds = formatTimestamp(std::chrono::floor<std::chrono::seconds>(instant));
  char nine[16];
  std::snprintf(nine, sizeof nine, ".%06lld000", static_cast<long long>(micros));
  const std::string spelled = seconds.substr(0, seconds.size() - 1) + nine + "+00:00";
  const auto same = store->commit({Write::update(account("1"), {{"saldo", 99.0}}, {"saldo"}).ifUpdatedAt(spelled)});
  ASSERT_TRUE(same.ok()) << spelled << ": " << same.status().message;
  // The same spelling fails the second time because the successful commit moved updateTime, and
  // saldo stays 99.
  const auto stale = store->commit({Write::update(account("1"), {{"saldo", 1.0}}, {"saldo"}).ifUpdatedAt(spelled)});
  EXPECT_EQ(stale.status().code, "FAILED_PRECONDITION");
  EXPECT_EQ(*find(store->get(account("1"))->fields, "saldo"), Value(99.0));
}

TEST_F(DocumentsTest, TheTestHookRefusesOrDelaysTheNextCallUnderAPath) {
  ASSERT_TRUE(store->write(account("1"), {{"saldo", 1.0}}).ok());
  // A Write fault on account 1 makes the next write under that path fail with UNAVAILABLE and 503,
  // and nothing is stored. The repeated commit then succeeds because the fault has been used up.
  stub.addDocumentFault({cloudstub::DocumentFault::On::Write, "flex/12345678000199/" + uid + "/1"});
  const auto refused = store->commit({Write::set(entry(uid, "1", "1"), {{"valor", 2.0}}, Precondition::Missing)});
  EXPECT_EQ(refused.status().code, "UNAVAILABLE");
  EXPECT_EQ(refused.status().httpStatus, 503);
  EXPECT_FALSE(stub.hasDocument("flex/12345678000199/" + uid + "/1/conta/1"));
  EXPECT_TRUE(store->commit({Write::set(entry(uid, "1", "1"), {{"valor", 2.0}})}).ok());  // only the next one

  // A Listing fault on this prefix makes listAll fail, while a get on the same prefix still works.
  stub.addDocumentFault({cloudstub::DocumentFault::On::Listing, "flex/12345678000199"});
  EXPECT_EQ(store->listAll(accounts()).status().code, "UNAVAILABLE");
  EXPECT_TRUE(store->get(account("1")).ok());  // a get is no listing

  CloudConfig impatient = config;
  // A 300 ms total timeout meets a fault that delays the listing by 1200 ms. listAll then fails
  // with kind Timeout, not with a service error.
  impatient.timeouts.total = std::chrono::milliseconds(300);
  DocumentStore hurried(impatient, signedIn());
  stub.addDocumentFault({cloudstub::DocumentFault::On::Listing, "flex", std::chrono::milliseconds(1200)});
  EXPECT_EQ(hurried.listAll(accounts()).status().kind, ErrorKind::Timeout);
}

class CappedDocumentsTest : public DocumentsTest {
 protected:
  // maxPageSize 3 caps every page the stub returns.
  CappedDocumentsTest() : DocumentsTest(options([](auto& o) { o.maxPageSize = 3; })) {}
};

TEST_F(CappedDocumentsTest, PagesAreCappedEvenWhenNoSizeIsAsked) {
  for (int i = 1; i <= 7; ++i) ASSERT_TRUE(store->write(account(std::to_string(i)), {{"saldo", i * 1.0}}).ok());
  // Asking for 0, meaning no size, or for 5, above the cap, both give three documents and a next
  // token. A request for 2 stays at 2.
  for (const int asked : {0, 5}) {
    SCOPED_TRACE(asked);
    const auto first = store->list(accounts(), asked);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->documents.size(), 3u);
    EXPECT_FALSE(first->nextPageToken.empty());
  }
  EXPECT_EQ(store->list(accounts(), 2)->documents.size(), 2u);
  // listAll with no size still gathers all seven documents across the capped pages.
  const auto all = store->listAll(accounts(), 0);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->size(), 7u);
}

TEST_F(DocumentsTest, WithoutSignInTheStoreRefuses) {
  // A store built without an Authentication is refused with PERMISSION_DENIED, and the document is
  // not created.
  DocumentStore anonymous(config, nullptr);
  const auto result = anonymous.write(account("1"), {{"saldo", 1.0}});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.status().code, "PERMISSION_DENIED");
  EXPECT_FALSE(stub.hasDocument("flex/12345678000199/" + uid + "/1"));
}

}  // namespace
}  // namespace qv::cloud::testing
