// The plans run against the ERP fixture database, checked with the verifier and by the
// behaviour of the objects they create (defaults, cascades).
#include <gtest/gtest.h>

#include "server/Catalogo.h"
#include "server/VerificaObjetos.h"
#include "server/ExecutorPlano.h"
#include "tests/support/ErpFixture.h"

namespace fs = std::filesystem;
using namespace qv;
using namespace qv::server;
using Linhas = std::vector<std::string>;

namespace {

// Joins every statement of every group, in the order commands, cleanup, on-success, one per line;
// configurada() keys its prepared copy on a hash of this text, so any change to the first-setup
// plan gives a new key.
std::string textoDoPlano(const Plano& plano) {
  std::string s;
  for (const auto& g : plano)
    for (const auto* lista : {&g.comandos, &g.limpeza, &g.seTudoCerto})
      for (const auto& c : *lista) s += c + "\n";
  return s;
}

// Each test gets its own folder, named after the test, and its own copy of the fixture file, so a
// test may alter the schema freely.
class BaseErp : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::pastaTemporaria(std::string("catalog/") +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    arquivo_ = dir_ / "erp.fdb";
  }
  // The connection is dropped at the end of each test, so no test's database stays open into the
  // next.
  void TearDown() override { db_.reset(); }

  // A fresh copy of the bare fixture, holding none of the program's objects.
  db::Database& semObjetos() {
    testsupport::copiaBaseErp(arquivo_);
    return abre();
  }

  // The fixture after the first setup, cached under a key that follows the plan's statements.
  db::Database& configurada() {
    const Plano plano = planoPrimeiraConfig();
    // The builder runs the plan on a connection of its own; a run that was cut short or had any
    // failing statement throws with the plan's error text.
    testsupport::copiaBasePreparada(arquivo_, "primeira-config-" + testsupport::hashTexto(textoDoPlano(plano)),
                                    [&](const db::ConnectParams& p) {
                                      db::Database db(p);
                                      const auto r = executaPlano(db, plano);
                                      if (r.encerrado || !r.falhas.empty()) throw std::runtime_error("setup: " + r.erro);
                                    });
    return abre();
  }

  // Replaces any open connection; the returned reference stays valid until the next abre() or
  // TearDown().
  db::Database& abre() {
    db_ = std::make_unique<db::Database>(testsupport::parametros(arquivo_));
    return *db_;
  }

  // First column of the first row, as text; at() throws when the query returns no rows.
  std::string texto(const std::string& sql) { return db_->query(sql).at(0)[0].asString(); }

  fs::path dir_, arquivo_;
  std::unique_ptr<db::Database> db_;
};

// What the verifier still reports after a first setup alone: the counter row and the version
// stamp.
const Linhas kSoContadorEVersao{"GAUTOINC TMOBILEFLEX.ID", "GDIVERSOS.VERSAO_MOBILE 230501"};

}  // namespace

TEST_F(BaseErp, FixtureHoldsNoneOfTheProgramsObjects) {
  auto& db = semObjetos();
  const Linhas faltando = verificaObjetos(db);
  // Each mobile table once, 11 ERP columns, one entry more, each access option, and the counter
  // and stamp lines; a missing table's own columns and keys add no lines of their own.
  EXPECT_EQ(faltando.size(), tabelasMobile().size() + 11 /* ERP columns */ + 1 + opcoesAcesso().size() + 2);
  // The seller's name holds markup and an apostrophe; the fixture must return it unchanged.
  EXPECT_EQ(texto("SELECT NOME FROM TVENDEDOR WHERE CODVEN = '2'"), "Ana <b>Vendas</b> D'Ávila");
  EXPECT_EQ(texto("SELECT SENHA FROM GUSUARIOS WHERE NOME = 'ADMIN'"), "202CB962AC59075B964B07152D234B70");
}

TEST_F(BaseErp, FirstSetupCreatesEverythingButTheCounterAndTheStamp) {
  auto& db = semObjetos();
  const auto r = executaPlano(db, planoPrimeiraConfig());
  EXPECT_FALSE(r.encerrado) << r.erro;
  EXPECT_EQ(r.falhas, Linhas{});
  // Everything but the counter and the stamp is in place.
  EXPECT_EQ(verificaObjetos(db), kSoContadorEVersao);
}

TEST_F(BaseErp, FirstSetupAcceptsAnExistingCoordinateColumn) {
  auto& db = semObjetos();
  db.execute("ALTER TABLE TMOV ADD LATITUDE DOUBLE PRECISION");
  const auto r = executaPlano(db, planoPrimeiraConfig());
  EXPECT_FALSE(r.encerrado) << r.erro;
  // The existing column makes its ALTER fail; that group does not end the setup, the failure is
  // only listed, and the column still satisfies the verifier.
  EXPECT_EQ(r.falhas, Linhas{"ALTER TABLE TMOV ADD LATITUDE DOUBLE PRECISION"});
  EXPECT_EQ(verificaObjetos(db), kSoContadorEVersao);
}

TEST_F(BaseErp, FirstSetupStopsWhenTheChainFails) {
  auto& db = semObjetos();
  // A TMOBILE of another shape makes the chain's CREATE TABLE fail, and the chain's failure ends
  // the run.
  db.execute("CREATE TABLE TMOBILE (X INTEGER)");
  const auto r = executaPlano(db, planoPrimeiraConfig());
  EXPECT_TRUE(r.encerrado);
  // The last listed failure is the statement that ended the run.
  EXPECT_EQ(r.falhas.back(), criaTabela(tabelaMobile("TMOBILE")));
  const Linhas faltando = verificaObjetos(db);
  // Tables and the index that come after the chain were never created.
  EXPECT_NE(std::find(faltando.begin(), faltando.end(), "TMOBILEFILIAL"), faltando.end());
  EXPECT_NE(std::find(faltando.begin(), faltando.end(), "TMOV_IDMOVMOBILE"), faltando.end());
}

TEST_F(BaseErp, VerifierNamesRemovedObjects) {
  auto& db = configurada();
  // One object of each kind is removed: a constraint, a mobile table's column, an ERP column, the
  // index, a table and an access option.
  db.executeScript(
      "ALTER TABLE TMOBILE DROP CONSTRAINT FK_TMOBILE_1;"
      "ALTER TABLE TMOBILE DROP HABREPRESENTANTE;"
      "ALTER TABLE FCFO DROP STATUSPRECADASTRO;"
      "DROP INDEX TMOV_IDMOVMOBILE;"
      "DROP TABLE TMOBILEREL;"
      "DELETE FROM GOPCOESACESSO WHERE CODOPCAO = 'VANTRI_ACESSO';");
  // Reported in the order tables, columns, constraints, index, access options, then counter and
  // stamp; TMOBILEREL's columns and keys are covered by its own line.
  EXPECT_EQ(verificaObjetos(db), (Linhas{"TMOBILEREL", "TMOBILE.HABREPRESENTANTE", "FCFO.STATUSPRECADASTRO",
                                         "FK_TMOBILE_1", "TMOV_IDMOVMOBILE", "VANTRI_ACESSO",
                                         "GAUTOINC TMOBILEFLEX.ID", "GDIVERSOS.VERSAO_MOBILE 230501"}));
}

TEST_F(BaseErp, NewSellerRowGetsTheCatalogueDefaults) {
  auto& db = configurada();
  // Only the key columns are given, so every other column takes its catalogue default.
  db.execute("INSERT INTO TMOBILE (CODEMPRESA, CODVEN) VALUES (1, 'SUP01')");
  const auto row = db.query("SELECT * FROM TMOBILE WHERE CODVEN = 'SUP01'").at(0);
  int flags = 0;
  for (const auto& c : tabelaMobile("TMOBILE").colunas) {
    if (c.tipo != "DBOOLEAN") continue;
    ++flags;
    // A flag's default is a quoted literal, so substr(1, 1) takes the letter between the quotes
    // ('T' from "'T'"); a flag with no default is expected to read F.
    const std::string esperado = c.padrao.empty() ? "F" : std::string(c.padrao.substr(1, 1));
    EXPECT_EQ(row[c.nome].asString(), esperado) << c.nome;
  }
  // Guards the loop itself: TMOBILE's catalogue entry has 17 DBOOLEAN columns.
  EXPECT_EQ(flags, 17);
  EXPECT_EQ(row["PRECO1"].asString(), "T");
  EXPECT_EQ(row["PRODSEMSALDO"].asString(), "T");
  EXPECT_EQ(row["PRECO5"].asString(), "F");
  EXPECT_EQ(row["SEQPRECLI"].asInt(), 0);
  EXPECT_EQ(row["SEQARQPRECLI"].asInt(), 0);
  // SEQPEDIDO is created without a default, so it stays null.
  EXPECT_TRUE(row["SEQPEDIDO"].isNull());
}

// Branch and customer-type rows go with their seller; region, product-link and link rows block the
// seller's deletion.
TEST_F(BaseErp, DeletingASellerCascadesToBranchesAndTypesButNotToLinks) {
  auto& db = configurada();
  db.executeScript(
      "INSERT INTO TMOBILE (CODEMPRESA, CODVEN) VALUES (1, '1');"
      "INSERT INTO TMOBILEFILIAL (CODEMPRESA, CODFILIAL, CODVEN, CODLOC) VALUES (1, 1, '1', '001');"
      "INSERT INTO TMOBILEFCFOTIPO (CODEMPRESA, CODVEN, CODTIPOCFO) VALUES (1, '1', 'VAREJO');");
  db.execute("DELETE FROM TMOBILE WHERE CODVEN = '1'");
  EXPECT_EQ(db.query("SELECT COUNT(*) FROM TMOBILEFILIAL").at(0)[0].asInt(), 0);
  EXPECT_EQ(db.query("SELECT COUNT(*) FROM TMOBILEFCFOTIPO").at(0)[0].asInt(), 0);

  for (const char* link : {"INSERT INTO TMOBILEREGIAO (CODEMPRESA, CODVEN, CODREGIAO) VALUES (1, '2', 1)",
                           "INSERT INTO TMOBILERELPRODUTO (CODEMPRESA, CODIGOREL, CODVEN, TABELARELACIONADA) VALUES (1, '10', '2', 'TGRUPO')",
                           "INSERT INTO TMOBILEREL (CODEMPRESA, CODIGOREL, CODVEN, TABELARELACIONADA) VALUES (1, 'R01', '2', 'TREP')"}) {
    // Each pass starts from empty tables and inserts seller 2 anew.
    db.execute("INSERT INTO TMOBILE (CODEMPRESA, CODVEN) VALUES (1, '2')");
    db.execute(link);
    // The link's foreign key does not cascade on delete (the region key only cascades on update),
    // so the delete throws db::Error.
    EXPECT_THROW(db.execute("DELETE FROM TMOBILE WHERE CODVEN = '2'"), db::Error) << link;
    // All four tables are emptied so the next link is tried alone.
    db.executeScript("DELETE FROM TMOBILEREGIAO; DELETE FROM TMOBILERELPRODUTO; DELETE FROM TMOBILEREL;"
                     "DELETE FROM TMOBILE;");
  }
}

TEST_F(BaseErp, UpgradeOfABareErpWithoutVersionRowCreatesEverythingAndStamps) {
  auto& db = semObjetos();
  // GDIVERSOS is emptied, so the stamp must come from the insert group, not the update one.
  db.executeScript(
      "DELETE FROM GDIVERSOS;"
      "INSERT INTO TNUMSERIEFILIAL (CODEMPRESA, SERIE, CODFILIAL, NUMERO, MODELODOCUMENTO) VALUES (1, '1', 1, 250, NULL);"
      "INSERT INTO TNUMSERIEFILIAL (CODEMPRESA, SERIE, CODFILIAL, NUMERO, MODELODOCUMENTO) VALUES (1, '1', 1, 90, NULL);"
      "INSERT INTO TNUMSERIEFILIAL (CODEMPRESA, SERIE, CODFILIAL, NUMERO, MODELODOCUMENTO) VALUES (1, '1', 1, 7, '55');");
  const auto r = executaPlano(db, planoAtualizacao());
  EXPECT_FALSE(r.encerrado);
  // Only alterations of what exists already (or drops of what never existed) may fail.
  for (const auto& f : r.falhas) EXPECT_TRUE(f.starts_with("ALTER TABLE ") || f.starts_with("DROP TABLE ")) << f;
  EXPECT_EQ(verificaObjetos(db), Linhas{});
  // The empty GDIVERSOS got exactly one row.
  EXPECT_EQ(db.query("SELECT COUNT(*) FROM GDIVERSOS").at(0)[0].asInt(), 1);

  // One row per company, series, branch and model, holding the highest number.
  const auto series = db.query("SELECT NUMERO, MODELODOCUMENTO FROM TNUMSERIEFILIAL ORDER BY NUMERO");
  // 250 and 90 share company, series, branch and a null model, so they merge into 250; 7 has model
  // 55 and stays apart.
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[0]["NUMERO"].asInt(), 7);
  EXPECT_EQ(series[0]["MODELODOCUMENTO"].asString(), "55");
  EXPECT_EQ(series[1]["NUMERO"].asInt(), 250);
  // The temporary table was dropped after the de-duplication succeeded.
  EXPECT_TRUE(db.query("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'TNUMSERIEFILIALTEMP'").empty());
}

// Two upgrade runs over a configured database holding data: the second must change nothing and
// leave nothing missing.
TEST_F(BaseErp, UpgradeAfterFirstSetupKeepsDataAndIsRepeatable) {
  auto& db = configurada();
  db.executeScript(
      "INSERT INTO TMOBILE (CODEMPRESA, CODVEN, SALDO, HABREGRAPRECO) VALUES (1, '1', '12', 'T');"
      "INSERT INTO TMOBILE (CODEMPRESA, CODVEN, SALDO, HABREGRAPRECO) VALUES (1, '2', '3', NULL);"
      "INSERT INTO TMOBILEPEDIDO (CODEMPRESA, SEQUENCIALMOB, SEQUENCIALZYN, TABELADESTINO, ARQUIVO) "
      "VALUES (1, 5, '1001', 'TMOV', 'pedido5.json');");
  for (int vez = 0; vez < 2; ++vez) {
    const auto r = executaPlano(db, planoAtualizacao());
    EXPECT_FALSE(r.encerrado);
    EXPECT_EQ(verificaObjetos(db), Linhas{}) << "run " << vez;
  }
  const auto vendedores = db.query("SELECT CODVEN, SALDO, HABREGRAPRECO FROM TMOBILE ORDER BY CODVEN");
  // SALDO '12' is longer than one character and is reset to '1'; '3' is kept.
  EXPECT_EQ(vendedores.at(0)["SALDO"].asString(), "1");
  EXPECT_EQ(vendedores.at(0)["HABREGRAPRECO"].asString(), "T");
  EXPECT_EQ(vendedores.at(1)["SALDO"].asString(), "3");
  // A null HABREGRAPRECO becomes 'F'; the 'T' of seller 1 is kept.
  EXPECT_EQ(vendedores.at(1)["HABREGRAPRECO"].asString(), "F");
  // TMOBILEPEDIDO has a row, so the group that drops and recreates it, which needs an empty table,
  // does not run and the file name survives.
  EXPECT_EQ(texto("SELECT ARQUIVO FROM TMOBILEPEDIDO WHERE SEQUENCIALMOB = 5"), "pedido5.json");
  EXPECT_EQ(db.query("SELECT VALOR FROM GAUTOINC WHERE TABELA = 'TMOBILEFLEX'").at(0)[0].asInt(), 0);
}

// A database stamped 122012 only gets the unit prices of imported order items filled in.
TEST_F(BaseErp, UpgradeFrom122012FillsUnitPricesOfImportedOrders) {
  // A stamp of 122012 lies in the back-fill range (above 122011, up to 122012) and outside the
  // de-duplication range (up to 122011).
  auto& db = configurada();
  db.executeScript(
      "UPDATE GDIVERSOS SET VERSAO_MOBILE = 122012;"
      "INSERT INTO TMOV (CODEMPRESA, IDMOV, IDMOVMOBILE) VALUES (1, 1, 7);"
      "INSERT INTO TMOV (CODEMPRESA, IDMOV, IDMOVMOBILE) VALUES (1, 2, NULL);"
      "INSERT INTO TMOVITENS (CODEMPRESA, IDMOV, NSEQ, CODPRD, VALORUNITARIO) VALUES (1, 1, 1, '0001', 0);"
      "INSERT INTO TMOVITENS (CODEMPRESA, IDMOV, NSEQ, CODPRD, VALORUNITARIO) VALUES (1, 1, 2, '0002', 0);"
      "INSERT INTO TMOVITENS (CODEMPRESA, IDMOV, NSEQ, CODPRD, VALORUNITARIO) VALUES (1, 2, 1, '0001', 9);"
      "INSERT INTO TNUMSERIEFILIAL (CODEMPRESA, SERIE, CODFILIAL, NUMERO) VALUES (1, '1', 1, 50);");
  // The run's own result is not checked here, only the data it leaves.
  executaPlano(db, planoAtualizacao());
  const auto itens = db.query("SELECT VALORUNITARIO FROM TMOVITENS ORDER BY IDMOV, NSEQ");
  ASSERT_EQ(itens.size(), 3u);
  EXPECT_EQ(itens[0][0].asCurrency().toString(), "5.1000");  // branch-1 price sheet
  EXPECT_EQ(itens[1][0].asCurrency().toString(), "3.0000");  // no sheet: unit cost
  EXPECT_EQ(itens[2][0].asCurrency().toString(), "9.0000");  // not an imported order
  // No de-duplication at this version: the duplicate series row stays.
  EXPECT_EQ(db.query("SELECT COUNT(*) FROM TNUMSERIEFILIAL").at(0)[0].asInt(), 2);
  // The rest of the plan still brings every object into place.
  EXPECT_EQ(verificaObjetos(db), Linhas{});
}
