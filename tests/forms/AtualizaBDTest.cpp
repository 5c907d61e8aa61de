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
  int64_t Escalar(const std::string& sql) { return Db().query(sql)[0][0].asIntOr(-1); }
  // Runs the upgrade from the login's dialogs, as the user confirms it.
  std::string Atualiza() {
    auto d = NovaSessao();
    d->Run([](qv::ui::Session& s) {
      auto& login = s.Get<TfrmLogin>();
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
    Db().execute("DELETE FROM GAUTOINC WHERE TABELA = 'TMOBILEFLEX'");
    for (const auto& sql : c.preparo) Db().execute(sql);
    Db().execute("UPDATE GDIVERSOS SET VERSAO_MOBILE = :V", {{"V", c.versao}});
    ASSERT_FALSE(verificaObjetos(Db()).empty());

    EXPECT_EQ(Atualiza(), "Banco de Dados atualizado com sucesso!");
    EXPECT_TRUE(verificaObjetos(Db()).empty());
    EXPECT_EQ(Escalar("SELECT VERSAO_MOBILE FROM GDIVERSOS"), 230501);
    EXPECT_EQ(Escalar("SELECT VALOR FROM GAUTOINC WHERE TABELA = 'TMOBILEFLEX'"), 0);
    if (c.versao == 122011) {
      EXPECT_EQ(Escalar("SELECT COUNT(*) FROM TNUMSERIEFILIAL WHERE SERIE = '1'"), 1);
      EXPECT_EQ(Escalar("SELECT NUMERO FROM TNUMSERIEFILIAL WHERE SERIE = '1'"), 150);
    }
    if (c.versao == 220601)
      EXPECT_EQ(Escalar("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'TMOBILE' "
                        "AND RDB$FIELD_NAME STARTING WITH 'PARAM_IMP'"),
                0);

    // A second upgrade finds everything in place and changes nothing it should keep.
    Db().execute("INSERT INTO TVENDEDOR (CODEMPRESA, CODVEN, NOME) VALUES (1, 'X1', 'Novo')");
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
