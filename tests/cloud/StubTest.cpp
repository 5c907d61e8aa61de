#include <gtest/gtest.h>

#include "CloudFixture.h"
#include "cloud/Documents.h"
#include "cloud/Storage.h"
#include "cloudstub/StubDocuments.h"

namespace qv::cloud::testing {
namespace {

TEST(CloudStubFieldPath, SplitsDottedAndQuotedPaths) {
  using Segments = std::vector<std::string>;
  EXPECT_EQ(cloudstub::parseFieldPath("saldo"), Segments{"saldo"});
  EXPECT_EQ(cloudstub::parseFieldPath("a.b.c"), (Segments{"a", "b", "c"}));
  EXPECT_EQ(cloudstub::parseFieldPath("`x.y`.z"), (Segments{"x.y", "z"}));
  EXPECT_EQ(cloudstub::parseFieldPath(R"(`a\`b`)"), Segments{"a`b"});
  for (const char* bad : {"", "a.", ".a", "a..b", "`open", "`a`b"}) {
    EXPECT_FALSE(cloudstub::parseFieldPath(bad).has_value()) << bad;
  }
}

TEST(CloudStubData, StateSurvivesARestart) {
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
  EXPECT_EQ(meta->size, 7u);
  EXPECT_EQ(restarted.object(name), "{\"a\":1}");
  const auto document = DocumentStore(restarted.config(), auth).get({"flex", "1"});
  ASSERT_TRUE(document.ok());
  EXPECT_EQ(document->fields, (Map{{"saldo", 2.0}}));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qv::cloud::testing
