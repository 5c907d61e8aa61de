/*
 * Exercises StorageClient against the stub held by CloudFixture: upload, metadata, download,
 * listing and delete. It also covers names that need escaping, refused credentials, missing local
 * files, and downloads that end early or run past their stated size. SetUp builds one client from
 * the fixture's config and signed-in token source, and scratch files go into the fixture's folder.
 * filesInFolder lets tests assert that a failed download leaves nothing behind under any name. The
 * stub is also read and written directly to plant objects and faults without going through the
 * client.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "CloudFixture.h"
#include "cloud/Storage.h"
#include "platform/os/Files.h"

namespace qv::cloud::testing {
namespace {

class StorageTest : public CloudFixture {
 protected:
  void SetUp() override {
    CloudFixture::SetUp();
    // The base SetUp runs first so that config and signedIn() refer to a started stub.
    storage = std::make_unique<StorageClient>(config, signedIn());
  }

  std::filesystem::path writeFile(const std::string& name, const std::string& content) {
    const auto file = folder / name;
    // Binary mode writes the content byte for byte, with no newline translation, so sizes compare
    // exactly.
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

  // A file that cannot be read compares as the empty string, so a missing target fails the
  // equality rather than throwing.
  static std::string readFile(const std::filesystem::path& file) { return qv::os::ReadFile(file).value_or(""); }

  std::set<std::string> filesInFolder() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }

  std::unique_ptr<StorageClient> storage;
};

TEST_F(StorageTest, UploadMetadataDownloadDelete) {
  const std::string name = "12345678000199/" + uid + "/pedidos/pedidos-1.json";
  const std::string content = R"({"pedido":1,"itens":[]})";
  const auto uploaded = storage->upload(name, writeFile("local.json", content), "application/json");
  ASSERT_TRUE(uploaded.ok()) << uploaded.status().message;
  EXPECT_EQ(uploaded->name, name);
  EXPECT_EQ(uploaded->size, content.size());
  EXPECT_EQ(uploaded->contentType, "application/json");
  // The upload answer must already carry a download token, and the later metadata call must report
  // the same token list.
  EXPECT_FALSE(uploaded->downloadToken().empty());

  const auto meta = storage->metadata(name);
  ASSERT_TRUE(meta.ok()) << meta.status().message;
  EXPECT_EQ(meta->size, content.size());
  EXPECT_EQ(meta->downloadTokens, uploaded->downloadTokens);

  const auto target = folder / "baixado.json";
  // This download is given the metadata object rather than a name.
  ASSERT_TRUE(storage->download(*meta, target).ok());
  EXPECT_EQ(readFile(target), content);

  ASSERT_TRUE(storage->remove(name).ok());
  const auto gone = storage->metadata(name);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.status().kind, ErrorKind::Service);
  EXPECT_EQ(gone.status().httpStatus, 404);
  EXPECT_EQ(gone.status().code, "NOT_FOUND");
  // Once the object is gone, a second remove fails, and a download by name must fail without
  // creating its target file.
  EXPECT_FALSE(storage->remove(name).ok());
  EXPECT_FALSE(storage->download(name, folder / "nada.json").ok());
  EXPECT_FALSE(std::filesystem::exists(folder / "nada.json"));
}

TEST_F(StorageTest, NamesWithSlashesAndAccentsArriveIntact) {
  // The name mixes a space, accents, '&', '#' and '?', characters that carry meaning in a URL,
  // while its slashes must remain part of the object name.
  const std::string name = "12345678000199/São Paulo/preço & ação #1?.json";
  const std::string content = "{\"cidade\":\"São Paulo\"}";
  ASSERT_TRUE(storage->uploadData(name, content, "application/json").ok());
  // The stub is read directly, so the check covers the name that actually reached the server, not
  // just what the client sends back.
  EXPECT_EQ(stub.object(name), content);  // stored under exactly that name

  const auto listing = storage->list("12345678000199/São Paulo/");
  ASSERT_TRUE(listing.ok()) << listing.status().message;
  EXPECT_EQ(listing->items, std::vector<std::string>{name});

  ASSERT_TRUE(storage->download(name, folder / "a.json").ok());
  EXPECT_EQ(readFile(folder / "a.json"), content);
}

TEST_F(StorageTest, ListingByPrefixSeparatesFoldersAndPages) {
  // Four objects sit under "C/" at different depths, plus one under "D/" that no "C/" listing may
  // return.
  for (const char* name : {"C/produtos.json", "C/clientes.json", "C/u1/param.json", "C/u2/param.json",
                           "C/u1/pedidos/pedidos-1.json", "D/produtos.json"}) {
    stub.putObject(name, "{}");
  }
  const auto top = storage->list("C/");
  ASSERT_TRUE(top.ok()) << top.status().message;
  // With the default "/" delimiter, only direct children come back as items, in sorted order;
  // deeper names collapse into the prefixes "C/u1/" and "C/u2/".
  EXPECT_EQ(top->items, (std::vector<std::string>{"C/clientes.json", "C/produtos.json"}));
  EXPECT_EQ(top->prefixes, (std::vector<std::string>{"C/u1/", "C/u2/"}));
  EXPECT_TRUE(top->nextPageToken.empty());

  // "C/" holds 2 items and 2 prefixes, so a page size of 3 must fill the page and hand back a
  // token for the remaining entry.
  const auto firstPage = storage->list("C/", "/", "", 3);
  ASSERT_TRUE(firstPage.ok());
  EXPECT_EQ(firstPage->items.size() + firstPage->prefixes.size(), 3u);
  EXPECT_FALSE(firstPage->nextPageToken.empty());

  // An empty delimiter lists without folding, so all five objects under "C/" come back as items
  // and no prefixes appear.
  const auto everything = storage->listAll("C/", "");
  ASSERT_TRUE(everything.ok());
  EXPECT_EQ(everything->items.size(), 5u);
  EXPECT_TRUE(everything->prefixes.empty());

  const auto orders = storage->list("C/u1/pedidos/");
  ASSERT_TRUE(orders.ok());
  EXPECT_EQ(orders->items, std::vector<std::string>{"C/u1/pedidos/pedidos-1.json"});
  // A prefix with no objects is a success with empty lists, not an error.
  const auto none = storage->list("E/");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->items.empty() && none->prefixes.empty());
}

TEST_F(StorageTest, RequestsWithoutAValidSignInAreRefused) {
  struct Case {
    const char* label;
    std::shared_ptr<TokenSource> tokens;
    long expectedStatus;
  };
  // With no token source the stub answers 403; with a token it does not recognise it answers 401.
  // In both cases nothing may be stored.
  const Case cases[] = {{"no token", nullptr, 403},
                        {"unknown token", std::make_shared<FixedToken>("inventado"), 401}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    StorageClient client(config, c.tokens);
    const auto result = client.uploadData("x/recusado.json", "{}", "application/json");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.status().kind, ErrorKind::Service);
    EXPECT_EQ(result.status().httpStatus, c.expectedStatus);
    EXPECT_FALSE(stub.hasObject("x/recusado.json"));
  }
}

TEST_F(StorageTest, AMissingLocalFileIsNotSent) {
  // The local file is missing, so the failure must be LocalFile and the stub must hold no object.
  const auto result = storage->upload("x/fantasma.json", folder / "nao-existe.json", "application/json");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.status().kind, ErrorKind::LocalFile);
  EXPECT_FALSE(stub.hasObject("x/fantasma.json"));
}

TEST_F(StorageTest, ADownloadCutShortIsAnErrorAndLeavesNoFile) {
  const std::string name = "C/u1/pedidos/pedidos-7.json";
  stub.putObject(name, std::string(5000, 'x'));
  // Both faults are set on the same 5000-byte object in turn: a dropped connection and a body that
  // ends short. Either must surface as Incomplete.
  for (const auto fault : {cloudstub::DownloadFault::CutConnection, cloudstub::DownloadFault::ShortBody}) {
    SCOPED_TRACE(static_cast<int>(fault));
    stub.setDownloadFault(name, fault, 1200);
    const auto fresh = storage->download(name, folder / "novo.json");
    ASSERT_FALSE(fresh.ok());
    EXPECT_EQ(fresh.status().kind, ErrorKind::Incomplete) << fresh.status().message;

    const auto older = writeFile("antigo.json", "versao anterior");
    // A failed download onto an existing file must leave that file's earlier content in place.
    EXPECT_FALSE(storage->download(name, older).ok());
    EXPECT_EQ(readFile(older), "versao anterior");
    EXPECT_EQ(filesInFolder(), std::set<std::string>{"antigo.json"});  // no partial file under any name
    std::filesystem::remove(older);
  }
}

// A download stops writing once more arrives than the object's metadata stated.
TEST_F(StorageTest, ADownloadLongerThanItsObjectStopsAndLeavesNoFile) {
  const std::string name = "C/u1/pedidos/pedidos-8.json";
  stub.putObject(name, std::string(300000, 'x'));
  auto meta = storage->metadata(name);
  ASSERT_TRUE(meta.ok());
  // The stated size is lowered to 1000 while the object holds 300000 bytes. The client must stop
  // with TooLarge and leave no file, partial or temporary.
  meta.value().size = 1000;
  const auto result = storage->download(*meta, folder / "novo.json");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.status().kind, ErrorKind::TooLarge) << result.status().message;
  EXPECT_TRUE(filesInFolder().empty());
}

}  // namespace
}  // namespace qv::cloud::testing
