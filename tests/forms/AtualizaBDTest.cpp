/*
 * Checks the mobile database upgrade. It covers installations stamped with older versions, an
 * upgrade that cannot finish, and installations whose data blocks some keys. `Atualiza` runs the
 * upgrade on the login form's alerts and returns the last dialog text. `verificaObjetos` lists the
 * objects still missing. `Retrato` takes a snapshot of keys, rows and the version stamp, so a
 * repeated upgrade can be compared with the one before. Each case rebuilds the fixture with
 * TearDown and SetUp so that cases never share a database.
 */
#include "server/AtualizaBD.h"

#include "server/Catalogo.h"
#include "server/ExecutorPlano.h"
#include "server/Login.h"
#include "server/VerificaObjetos.h"
#include "tests/forms/FormsFixture.h"

using namespace qv::server;
using qv::testes::Base;

namespace {

class AtualizaBDTest : public qv::testes::FormsTest {
 protected:
  qv::db::Database& Db() { return sm_->Conexao(); }
  // Returns the first column of the first row as an integer, or -1 when that value cannot be read
  // as one.
  int64_t Escalar(const std::string& sql) { return Db().query(sql)[0][0].asIntOr(-1); }
  // Runs the upgrade from the login's dialogs, as the user confirms it.
  std::string Atualiza() {
    auto d = NovaSessao();
    d->Run([](qv::ui::Session& s) {
      auto& login = s.Get<TfrmLogin>();
      // Runs inside the session, so the dialogs go to the login form shown to that session.
      TAtualizaBD().AtualizaBanco(login.UniAlert, login.Alert2, UniServerModule().Conexao());
    });
    return UltimoDialogo(*d);
  }
};

}  // namespace

// A database left by an older version of the program: its version, and what that version had.
TEST_F(AtualizaBDTest, UpgradesFromOlderVersions) {
  struct Case {
    int versao;
    std::vector<std::string> preparo;
  };
  // Each case removes or adds what the database of that version looked like, starting from a
  // current one.
  const std::vector<Case> casos = {
      {122011,
       {"DROP TABLE TMOBILEREL",
        "INSERT INTO TNUMSERIEFILIAL (CODEMPRESA, SERIE, CODFILIAL, NUMERO, MODELODOCUMENTO) VALUES (1, '1', 1, 150, NULL)"}},
      {122012, {"ALTER TABLE TMOBILE DROP HABREPRESENTANTE"}},
      {210601, {"INSERT INTO GAUTOINC (CODEMPRESA, TABELA, CAMPO, VALOR) VALUES (1, 'TMOBILEFLEX', 'ID', 77)"}},
      {220601, {"ALTER TABLE TMOBILE ADD PARAM_IMP_CNPJ VARCHAR(1), ADD PARAM_IMP_RAZAO VARCHAR(1)"}}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.versao);
    TearDown();
    SetUp();
    Configura(Base::Atualizada);
    sm_->Conectar();
    // Drops the TMOBILEFLEX counter so the upgrade has to recreate it. Case 210601 then adds one
    // at 77, which the upgrade still leaves at 0.
    Db().execute("DELETE FROM GAUTOINC WHERE TABELA = 'TMOBILEFLEX'");
    for (const auto& sql : c.preparo) Db().execute(sql);
    Db().execute("UPDATE GDIVERSOS SET VERSAO_MOBILE = :V", {{"V", c.versao}});
    // Makes sure the preparation really left something missing before upgrading.
    ASSERT_FALSE(verificaObjetos(Db()).empty());

    EXPECT_EQ(Atualiza(), "Banco de Dados atualizado com sucesso!");
    EXPECT_TRUE(verificaObjetos(Db()).empty());
    // Every case ends stamped 230501, whatever version it started from.
    EXPECT_EQ(Escalar("SELECT VERSAO_MOBILE FROM GDIVERSOS"), 230501);
    EXPECT_EQ(Escalar("SELECT VALOR FROM GAUTOINC WHERE TABELA = 'TMOBILEFLEX'"), 0);
    if (c.versao == 122011) {
      EXPECT_EQ(Escalar("SELECT COUNT(*) FROM TNUMSERIEFILIAL WHERE SERIE = '1'"), 1);
      // The series row seeded with NUMERO 150 comes through as a single row with its number kept.
      EXPECT_EQ(Escalar("SELECT NUMERO FROM TNUMSERIEFILIAL WHERE SERIE = '1'"), 150);
    }
    if (c.versao == 220601)
      EXPECT_EQ(Escalar("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'TMOBILE' "
                        "AND RDB$FIELD_NAME STARTING WITH 'PARAM_IMP'"),
                0);

    // A second upgrade finds everything in place and changes nothing it should keep.
    Db().execute("INSERT INTO TVENDEDOR (CODEMPRESA, CODVEN, NOME) VALUES (1, 'X1', 'Novo')");
    // A row added after the first upgrade keeps HABREGRAPRECO 'T' through the second.
    Db().execute("INSERT INTO TMOBILE (CODEMPRESA, CODVEN, HABREGRAPRECO) VALUES (1, 'X1', 'T')");
    EXPECT_EQ(Atualiza(), "Banco de Dados atualizado com sucesso!");
    EXPECT_TRUE(verificaObjetos(Db()).empty());
    EXPECT_EQ(Db().query("SELECT HABREGRAPRECO FROM TMOBILE WHERE CODVEN = 'X1'")[0][0].asString(), "T");
  }
}

TEST_F(AtualizaBDTest, IncompleteUpgradeSaysWhatIsMissingAndIsNotStamped) {
  Configura(Base::Atualizada);
  sm_->Conectar();
  Db().execute("DELETE FROM GOPCOESACESSO WHERE CODOPCAO = 'VANTRI_RECCARGA'");
  // The ERP refuses the option's row, so the upgrade cannot complete.
  Db().execute("ALTER TABLE GOPCOESACESSO ADD CONSTRAINT CK_TESTE CHECK (CODOPCAO <> 'VANTRI_RECCARGA')");
  Db().execute("UPDATE GDIVERSOS SET VERSAO_MOBILE = 220601");
  const std::string msg = Atualiza();
  EXPECT_NE(msg.find("Não foi possível criar no banco de dados:"), std::string::npos) << msg;
  EXPECT_NE(msg.find("VANTRI_RECCARGA"), std::string::npos) << msg;
  EXPECT_EQ(Escalar("SELECT VERSAO_MOBILE FROM GDIVERSOS"), 220601);
}

namespace {

// Keys, rows and stamp of the program's tables: what a repeated upgrade must leave alone.
std::vector<std::string> Retrato(qv::db::Database& db) {
  std::vector<std::string> linhas;
  // Key names are sorted so two snapshots line up.
  for (const auto& r : db.query("SELECT TRIM(RDB$CONSTRAINT_NAME) FROM RDB$RELATION_CONSTRAINTS "
                                "WHERE RDB$RELATION_NAME STARTING WITH 'TMOBILE' "
                                "AND RDB$CONSTRAINT_TYPE IN ('PRIMARY KEY', 'FOREIGN KEY') ORDER BY 1"))
    linhas.push_back(r[0].asString());
  for (const auto& t : tabelasMobile())
    for (const auto& r : db.query("SELECT * FROM " + std::string(t.nome) + " ORDER BY RDB$DB_KEY")) {
      std::string linha(t.nome);
      // NULL is marked "<null>" so it cannot match an empty string.
      for (size_t i = 0; i < r.size(); ++i) linha += "|" + (r[i].isNull() ? std::string("<null>") : r[i].asString());
      linhas.push_back(linha);
    }
  linhas.push_back(db.query("SELECT VERSAO_MOBILE FROM GDIVERSOS")[0][0].asString());
  return linhas;
}

}  // namespace

// Installations that older versions left behind: one upgrade from the login opens the desktop,
// keys the data still prevents are named (their rows kept), and a second run changes nothing.
TEST_F(AtualizaBDTest, OlderInstallationsReachTheDesktopAfterOneUpgrade) {
  // Dropping these keys lets duplicate and orphan rows into TMOBILETABPRECO.
  const std::vector<std::string> semChavesTabPreco = {
      "ALTER TABLE TMOBILETABPRECO DROP CONSTRAINT FK_TMOBILETABPRECO_1",
      "ALTER TABLE TMOBILETABPRECO DROP CONSTRAINT FK_TMOBILETABPRECO_2",
      "ALTER TABLE TMOBILETABPRECO DROP CONSTRAINT PK_TMOBILETABPRECO"};
  const std::string tabPreco = "INSERT INTO TMOBILETABPRECO (CODEMPRESA, CODFILIAL, CODVEN, DATACADASTRO, CODTABPRECO, "
                               "ATIVO) VALUES (1, 1, ";
  struct Case {
    const char* nome;
    std::vector<std::string> preparo;
    std::string aviso;  // after "Banco de Dados atualizado com sucesso!"
    int64_t linhasTabPreco;
  };
  std::vector<Case> casos = {
      {"TMOBILE sem CODCONCEITO",
       {"ALTER TABLE TMOBILE DROP CONSTRAINT FK_TMOBILECODCONCEITO", "ALTER TABLE TMOBILE DROP CODCONCEITO"}, "", 0},
      {"vínculos repetidos", semChavesTabPreco, "", 2},
      {"vínculos órfãos e repetidos com valores diferentes",
       semChavesTabPreco,
       " Chaves não criadas por causa dos registros existentes, que foram mantidos: "
       "PK_TMOBILETABPRECO (registros repetidos em TMOBILETABPRECO), "
       "FK_TMOBILETABPRECO_2 (registros de TMOBILETABPRECO sem TTABPRECO correspondente), "
       "FK_TMOBILEREGIAO_1 (registros de TMOBILEREGIAO sem FREGIAOENTREGA correspondente).",
       4}};
  // Seller 1 gets three identical links and seller 2 gets two. The upgrade leaves one of each, so
  // 2 rows remain.
  for (const char* v : {"'1', '2023-04-10 10:00:00', 1, 'T')", "'1', '2023-04-10 10:00:00', 1, 'T')",
                        "'1', '2023-04-10 10:00:00', 1, 'T')", "'2', NULL, 2, NULL)", "'2', NULL, 2, NULL)"})
    casos[1].preparo.push_back(tabPreco + v);
  // The price table 99 link is an orphan, and the two seller-2 rows differ only in ATIVO. All 4
  // are kept and the blocked keys are named in the message.
  for (const char* v : {"'1', NULL, 1, 'T')", "'1', NULL, 99, 'T')", "'2', NULL, 2, 'T')", "'2', NULL, 2, 'F')"})
    casos[2].preparo.push_back(tabPreco + v);
  casos[2].preparo.push_back("ALTER TABLE TMOBILEREGIAO DROP CONSTRAINT FK_TMOBILEREGIAO_1");
  // Region 77 has no delivery region, which blocks FK_TMOBILEREGIAO_1.
  casos[2].preparo.push_back("INSERT INTO TMOBILEREGIAO (CODEMPRESA, CODVEN, CODREGIAO, DESCRICAO) VALUES (1, '1', 77, 'Extinta')");

  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    TearDown();
    SetUp();
    Configura(Base::Atualizada);
    sm_->Conectar();
    Db().execute("INSERT INTO TMOBILE (CODEMPRESA, CODVEN, HABREGRAPRECO) VALUES (1, '1', 'T')");
    Db().execute("INSERT INTO TMOBILE (CODEMPRESA, CODVEN) VALUES (1, '2')");
    for (const auto& sql : c.preparo) Db().execute(sql);
    Db().execute("UPDATE GDIVERSOS SET VERSAO_MOBILE = 220601");

    auto d = NovaSessao();
    const auto entra = [&] {
      d->ClearCommands();
      d->Type("TfrmLogin", "edtLogin", "ADMIN");
      d->Type("TfrmLogin", "edtSenha", "123");
      d->Click("TfrmLogin", "btnAcessar");
    };
    // The first login finds the stamp at 220601 and offers the upgrade.
    entra();
    ASSERT_EQ(UltimoDialogo(*d), "Seu banco de dados está desatualizado, deseja atualizá-lo?");
    d->ClearCommands();
    d->AnswerDialog(true);
    const std::string mensagem = "Banco de Dados atualizado com sucesso!" + c.aviso;
    EXPECT_EQ(UltimoDialogo(*d, "title"), "Tudo certo!");
    EXPECT_EQ(UltimoDialogo(*d), mensagem);
    // The second login, after the upgrade, reaches the desktop.
    entra();
    EXPECT_TRUE(d->OnPage("TPrincDesktop"));

    EXPECT_EQ(Escalar("SELECT VERSAO_MOBILE FROM GDIVERSOS"), 230501);
    // `objetosSemChaves` leaves keys out of the check, so cases whose keys stayed blocked still
    // pass here.
    EXPECT_TRUE(verificaObjetos(Db(), objetosSemChaves()).empty());
    EXPECT_EQ(Escalar("SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_NAME = 'FK_TMOBILECODCONCEITO'"), 1);
    EXPECT_EQ(Escalar("SELECT COUNT(*) FROM TMOBILETABPRECO"), c.linhasTabPreco);
    // Without a warning every key exists. With one, the orphan region row was kept.
    if (c.aviso.empty()) EXPECT_TRUE(verificaObjetos(Db()).empty());
    else EXPECT_EQ(Escalar("SELECT COUNT(*) FROM TMOBILEREGIAO WHERE CODREGIAO = 77"), 1);

    const auto antes = Retrato(Db());
    // The repeated upgrade repeats the same message, since the blocked keys are still blocked.
    EXPECT_EQ(Atualiza(), mensagem);
    EXPECT_EQ(Retrato(Db()), antes);
  }
}
