/*
 * Drives the appstub command-line entry point against the cloud stub server and checks four
 * things: where each send command stores its file, that fetch validates every back-office object,
 * that send-sale writes the sale and the account totals together, and which exit codes bad input
 * yields. Every call goes through the run helper, which puts the fixture's seller credentials and
 * kCnpj before the command words and clears both captured streams. The assertions show three exit
 * codes: 0 for success, 1 for a refusal by the service or by validation, and 2 for a usage error.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "CloudFixture.h"
#include "appstub/AppStub.h"
#include "cloud/Documents.h"

namespace qv::cloud::testing {
namespace {

class AppStubTest : public CloudFixture {
 protected:
  // Because both streams are cleared first, searching err finds only text from this call. The
  // fixed options come before the given words, so args starts with the command name.
  int run(std::vector<std::string> args) {
    out.str("");
    err.str("");
    std::vector<std::string> full = {"--email", kEmail, "--password", kPassword, "--cnpj", kCnpj};
    full.insert(full.end(), args.begin(), args.end());
    return appstub::run(full, config, out, err);
  }

  static constexpr const char* kCnpj = "12345678000199";
  std::ostringstream out, err;
};

TEST_F(AppStubTest, SendsTheAppsFilesUnderTheSellersFolder) {
  const auto file = folder / "pedido.json";
  std::ofstream(file) << R"({"pedido":5})";
  ASSERT_EQ(run({"send-order", "5", file.string()}), 0) << err.str();
  ASSERT_EQ(run({"send-precliente", "2", file.string()}), 0) << err.str();
  ASSERT_EQ(run({"send-latlng", file.string()}), 0) << err.str();
  // Each object lands under kCnpj and then the signed-in uid, and the numeric argument is part of
  // the object name: order 5 gives pedidos/pedidos-5.json.
  EXPECT_TRUE(stub.hasObject(std::string(kCnpj) + "/" + uid + "/pedidos/pedidos-5.json"));
  EXPECT_TRUE(stub.hasObject(std::string(kCnpj) + "/" + uid + "/pre-cadastro/precliente-2.json"));
  EXPECT_TRUE(stub.hasObject(std::string(kCnpj) + "/" + uid + "/client-latlng.json"));

  // whoami prints the uid of the account the credentials sign in to, followed by a newline.
  ASSERT_EQ(run({"whoami"}), 0);
  EXPECT_EQ(out.str(), uid + "\n");
}

TEST_F(AppStubTest, FetchChecksEveryFileTheBackOfficePublished) {
  // These are the object names fetch checks for this seller. Indexes 2 and 3 are used below, so
  // the list needs at least four names.
  const auto names = appstub::backOfficeObjects(kCnpj, uid);
  for (const auto& name : names) {
    // The back office writes Windows-1252: "Pão" with a single 0xE3 byte.
    stub.putObject(name, name.ends_with(".zip") ? std::string("PK\x05\x06", 4) + std::string(18, '\0')
                                                : std::string("{\"descricao\":\"P\xE3o\"}"));
  }
  EXPECT_EQ(run({"fetch", (folder / "app").string()}), 0) << err.str();

  // One JSON object and one .zip object are spoiled. fetch then returns 1 and err names both, so
  // finding one bad object does not stop the checks of the rest.
  stub.putObject(names[3], "{quebrado");
  stub.putObject(names[2], "nao e zip");
  EXPECT_EQ(run({"fetch", (folder / "app").string()}), 1);
  EXPECT_NE(err.str().find("invalid " + names[3]), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("invalid " + names[2]), std::string::npos) << err.str();
}

TEST_F(AppStubTest, WritesASaleAndTheAccountsConsumptionInOneCommit) {
  const std::string account = std::string("flex/") + kCnpj + "/" + uid + "/3";
  // The account starts with saldo 100 and saldoconsumo -2. The items' valorflex values, -5 and
  // -7.5, add up to -12.5, so saldoconsumo ends at -14.5, saldo stays 100 and valorliquidogeral
  // takes the sale's 120.
  stub.putDocument(account, {{"saldo", {{"doubleValue", 100}}}, {"saldoconsumo", {{"doubleValue", -2}}}});
  const auto file = folder / "venda.json";
  std::ofstream(file) << R"({"valorliquido": 120, "itens": [{"codprd": "0001", "valorflex": -5},
                                                             {"codprd": "0002", "valorflex": -7.5}]})";
  ASSERT_EQ(run({"send-sale", "3", "90001", file.string()}), 0) << err.str();
  DocumentStore store(config, signedIn());
  const auto sale = store.get(appstub::saleDocument(kCnpj, uid, "3", "90001"));
  ASSERT_TRUE(sale.ok());
  EXPECT_EQ(*find(sale->fields, "valorliquido"), Value(120.0));  // a double, as the app writes it
  const auto items = find(sale->fields, "itens")->get_if<Array>();
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ(*items->at(1).get_if<Map>(), (Map{{"codprd", "0002"}, {"valorflex", -7.5}}));
  const auto totals = store.get({"flex", kCnpj, uid, "3"});
  EXPECT_EQ(totals->fields, (Map{{"saldo", 100.0}, {"saldoconsumo", -14.5}, {"valorliquidogeral", 120.0}}));

  EXPECT_EQ(run({"send-sale", "3", "90001", file.string()}), 1);  // the same sale twice is refused whole
  EXPECT_NE(err.str().find("ALREADY_EXISTS"), std::string::npos) << err.str();
  // The refused repeat leaves saldoconsumo at -14.5, so the totals are not charged twice.
  EXPECT_EQ(*find(store.get({"flex", kCnpj, uid, "3"})->fields, "saldoconsumo"), Value(-14.5));
  EXPECT_EQ(run({"send-sale", "4", "1", file.string()}), 1);  // no such account
}

TEST_F(AppStubTest, RefusesBadCommandsAndWrongPasswords) {
  // A non-numeric order number and an unknown command are both usage errors and give 2.
  EXPECT_EQ(run({"send-order", "x", "f.json"}), 2);
  EXPECT_EQ(run({"voar"}), 2);
  // A wrong password is refused by the service, not rejected as usage, so it gives 1 and err
  // carries the service code.
  std::vector<std::string> wrong = {"--email", kEmail, "--password", "errada", "--cnpj", kCnpj, "whoami"};
  EXPECT_EQ(appstub::run(wrong, config, out, err), 1);
  EXPECT_NE(err.str().find("INVALID_PASSWORD"), std::string::npos);
}

}  // namespace
}  // namespace qv::cloud::testing
