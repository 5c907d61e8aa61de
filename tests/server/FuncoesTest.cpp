/*
 * Runs TFuncoes against a fresh copy of the ERP base for each test. The suite covers the scalar
 * query helpers, UpdateSQL, key and series-number generation, access and parameter checks, field
 * editing, JSON member formatting and the connection check. Tests seed state with db_->execute and
 * read it back through the helpers, so the first test pins down how those helpers behave on
 * failure.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "server/Funcoes.h"
#include "tests/support/ErpFixture.h"

using namespace qv::server;
using qv::db::Database;

namespace {

class FuncoesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto dir = qv::testsupport::pastaTemporaria(std::string("funcoes/") +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Each test gets its own erp.fdb copy, so the counter and series writes below never reach
    // another test.
    db_ = std::make_unique<Database>(qv::testsupport::parametros(qv::testsupport::copiaBaseErp(dir / "erp.fdb")));
    f_ = std::make_unique<TFuncoes>(*db_);
  }
  std::unique_ptr<Database> db_;
  // Members are destroyed in reverse order, so f_ goes before the Database it was built over.
  std::unique_ptr<TFuncoes> f_;
};

}  // namespace

TEST_F(FuncoesTest, ScalarHelpersGiveZeroOrEmptyOnFailure) {
  EXPECT_EQ(f_->ExecutaSQL("SELECT VALOR FROM GAUTOINC WHERE TABELA = 'NADA'"), 0);        // no row
  EXPECT_EQ(f_->ExecutaSQL("SELECT CAST(NULL AS INTEGER) FROM RDB$DATABASE"), 0);          // null
  EXPECT_EQ(f_->ExecutaSQL("SELECT NADA FROM TABELA_QUE_NAO_EXISTE"), 0);                  // failing
  EXPECT_EQ(f_->ExecutaSQL("SELECT '9' FROM RDB$DATABASE"), 9);                            // numeric text
  EXPECT_EQ(f_->ExecutaSQL2("SELECT NADA FROM TABELA_QUE_NAO_EXISTE"), "");
  // ExecutaSQL3's value prints with four decimals: 12.34567 rounds to 12.3457 and 1.5 is padded to
  // 1.5000.
  EXPECT_EQ(f_->ExecutaSQL3("SELECT CAST(12.34567 AS NUMERIC(18,5)) FROM RDB$DATABASE").toString(), "12.3457");
  EXPECT_EQ(f_->ExecutaSQL3("SELECT CAST(1.5 AS NUMERIC(15,2)) FROM RDB$DATABASE").toString(), "1.5000");
}

TEST_F(FuncoesTest, UpdateSqlKeepsItsTextButReportsTheFailure) {
  const ComandoResultado bad = f_->UpdateSQL("UPDATE TABELA_QUE_NAO_EXISTE SET X = 1");
  // The message is the same text even on failure; only the boolean conversion of ComandoResultado
  // shows the error, so callers must test the result, not the message.
  EXPECT_EQ(bad.mensagem, "Comando executado!");
  EXPECT_FALSE(bad);
  const ComandoResultado ok = f_->UpdateSQL("UPDATE GAUTOINC SET VALOR = :V WHERE TABELA = 'FCFO'", {{"V", 7}});
  EXPECT_TRUE(ok);
  EXPECT_EQ(f_->ExecutaSQL("SELECT VALOR FROM GAUTOINC WHERE TABELA = 'FCFO'"), 7);
  // ReturnQuery, unlike the scalar helpers, lets the database error through.
  EXPECT_THROW(f_->ReturnQuery("SELECT NADA FROM TABELA_QUE_NAO_EXISTE"), qv::db::Error);
}

TEST_F(FuncoesTest, GetIdIncrementsAndStores) {
  db_->execute("UPDATE GAUTOINC SET VALOR = 41 WHERE TABELA = 'TMOV' AND CAMPO = 'IDMOV'");
  // With the counter at 41, GetId returns 42 and stores 42, so the stored value is always the last
  // key handed out; a table with no counter row throws instead of giving 0.
  EXPECT_EQ(f_->GetId(1, 1, "TMOV", "IDMOV"), 42);
  EXPECT_EQ(f_->ExecutaSQL("SELECT VALOR FROM GAUTOINC WHERE TABELA = 'TMOV' AND CAMPO = 'IDMOV'"), 42);
  EXPECT_THROW(f_->GetId(1, 1, "SEMCONTADOR", "ID"), qv::db::Error);
}

TEST_F(FuncoesTest, GetIdNeverGivesTheSameKeyTwice) {
  // Eight threads, each with its own TFuncoes on the shared Database, draw 25 keys apiece; 200
  // distinct values mean no two draws got the same number, and the largest must equal the stored
  // counter.
  std::vector<std::vector<int64_t>> drawn(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < drawn.size(); ++t)
    threads.emplace_back([&, t] {
      TFuncoes f(*db_);
      for (int i = 0; i < 25; ++i) drawn[t].push_back(f.GetId(1, 1, "TMOV", "IDMOV"));
    });
  for (auto& th : threads) th.join();
  std::set<int64_t> all;
  for (const auto& v : drawn) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), 200u);
  EXPECT_EQ(*all.rbegin(), f_->ExecutaSQL("SELECT VALOR FROM GAUTOINC WHERE TABELA = 'TMOV' AND CAMPO = 'IDMOV'"));
}

TEST_F(FuncoesTest, GetIdSerieCases) {
  // The mask has six characters, so numbers are padded to width 6.
  db_->execute("UPDATE TTIPOMOV SET MASCARANUMEROMOV = '999999' WHERE CODTIPOMOV = '2.1.01'");
  // A new series without a model: created at 0, the number padded to the mask's width.
  EXPECT_EQ(f_->GetIdSerie(1, 1, 1, "", "NOV", "2.1.01"), "000001");
  EXPECT_EQ(f_->ExecutaSQL("SELECT NUMERO FROM TNUMSERIEFILIAL WHERE SERIE = 'NOV'"), 1);
  // A new series with a model is created with that model and draws its first number.
  EXPECT_EQ(f_->GetIdSerie(1, 1, 1, "55", "MOD", "2.1.01"), "000001");
  EXPECT_EQ(f_->ExecutaSQL2("SELECT MODELODOCUMENTO FROM TNUMSERIEFILIAL WHERE SERIE = 'MOD'"), "55");
  // A number longer than the width is not cut.
  db_->execute("UPDATE TNUMSERIEFILIAL SET NUMERO = 999999 WHERE SERIE = 'NOV'");
  // 999999 + 1 = 1000000 has seven digits and comes back whole.
  EXPECT_EQ(f_->GetIdSerie(1, 1, 1, "", "NOV", "2.1.01"), "1000000");
  // No mask and no width parameter: the number unpadded.
  db_->execute("DELETE FROM GPARAMETROS WHERE PARAMETRO = 'F_TAMNUMERODOC'");
  EXPECT_EQ(f_->GetIdSerie(1, 1, 1, "", "SEM", "NAOEXISTE"), "1");
  // Without a model every row of the series receives the number.
  db_->execute("INSERT INTO TNUMSERIEFILIAL (CODEMPRESA, SERIE, CODFILIAL, NUMERO, MODELODOCUMENTO) "
               "VALUES (1, 'DUP', 1, 5, '55')");
  db_->execute("INSERT INTO TNUMSERIEFILIAL (CODEMPRESA, SERIE, CODFILIAL, NUMERO, MODELODOCUMENTO) "
               "VALUES (1, 'DUP', 1, 9, '65')");
  // The DUP rows hold 5 and 9; the result 10 is one past the larger, and the count of 2 shows both
  // rows now hold 10.
  EXPECT_EQ(f_->GetIdSerie(1, 1, 1, "", "DUP", "NAOEXISTE"), "10");
  EXPECT_EQ(f_->ExecutaSQL("SELECT COUNT(*) FROM TNUMSERIEFILIAL WHERE SERIE = 'DUP' AND NUMERO = 10"), 2);
}

TEST_F(FuncoesTest, ValidaAcessoBySuperuserOrProfile) {
  struct Case { int user; const char* option; bool expected; };
  for (const auto& c : std::vector<Case>{{1, "QUALQUER", true},            // superuser
                                         {2, "VANTRI_ACESSO", true},       // granted by its profile
                                         {2, "VANTRI_ENVCARGA", false},
                                         {3, "VANTRI_ACESSO", false},      // null superuser flag, no profile
                                         {99, "VANTRI_ACESSO", false}}) {  // no such user
    // The streamed user and option name the failing case.
    EXPECT_EQ(f_->ValidaAcesso(c.user, c.option), c.expected) << c.user << " " << c.option;
  }
}

TEST_F(FuncoesTest, ValidaParamReadsTheCompanysValue) {
  // The stored text comes back as is, comma decimal included; a quote-laden name matches no
  // parameter and gives empty rather than some row's value.
  EXPECT_EQ(f_->ValidaParam(1, "F_JUROS"), "0,33");
  EXPECT_EQ(f_->ValidaParam(1, "NAO_EXISTE"), "");
  EXPECT_EQ(f_->ValidaParam(1, "X' OR '1'='1"), "");
}

TEST_F(FuncoesTest, ValidaEditWritesOnlyKnownColumnsAndValidNumbers) {
  const std::string cfo = f_->ExecutaSQL2("SELECT FIRST 1 CODCFO FROM FCFO WHERE CODEMPRESA = 1");
  ASSERT_FALSE(cfo.empty());
  // The apostrophe, accent and ampersand are stored verbatim, as the read-back shows.
  EXPECT_EQ(f_->ValidaEdit("NOMEFANTASIA", "D'Ávila & Cia", 1, cfo), "OK");
  EXPECT_EQ(f_->ExecutaSQL2("SELECT NOMEFANTASIA FROM FCFO WHERE CODEMPRESA = 1 AND CODCFO = :C", {{"C", cfo}}),
            "D'Ávila & Cia");
  std::string erro;
  // With 2 as the third argument, text that is no number is refused and the optional fifth
  // argument receives the message, while '1.500,75' is read as 1500.75, with a dot grouping
  // thousands and a comma for decimals.
  EXPECT_EQ(f_->ValidaEdit("LIMITECREDITO", "muito", 2, cfo, &erro), "Erro");
  EXPECT_EQ(erro, "Valor inválido.");
  EXPECT_EQ(f_->ValidaEdit("LIMITECREDITO", "1.500,75", 2, cfo), "OK");
  EXPECT_EQ(f_->ExecutaSQL3("SELECT LIMITECREDITO FROM FCFO WHERE CODEMPRESA = 1 AND CODCFO = :C", {{"C", cfo}})
                .toString(),
            "1500.7500");
  // A column name carrying extra SQL is refused, and 3 as the third argument gives an empty
  // string, neither OK nor Erro.
  EXPECT_EQ(f_->ValidaEdit("NOME = 'x', CODCFO", "y", 1, cfo), "Erro");
  EXPECT_EQ(f_->ValidaEdit("NOME", "y", 3, cfo), "");
}

TEST_F(FuncoesTest, GJsonFollowsTheColumnType) {
  const auto r = db_->query(
      "SELECT CAST(5 AS INTEGER) AS I, CAST(NULL AS INTEGER) AS NI, CAST(1234.5 AS NUMERIC(15,2)) AS N, "
      "CAST(NULL AS NUMERIC(15,2)) AS NN, CAST('ab  ' AS CHAR(6)) AS C, CAST('2023-05-01' AS DATE) AS D, "
      "CAST('O \"x\"' AS VARCHAR(10)) AS V FROM RDB$DATABASE")[0];
  // member formats one column under the key "k"; last leaves off the ", " that separates members.
  auto member = [&](const char* col, bool last = false) {
    const int i = r.indexOf(col);
    return TFuncoes::GJson(r.column(i), "k", last, r[i]);
  };
  EXPECT_EQ(member("I"), "\"k\":5, ");
  // A null INTEGER prints 0.0000 like a null NUMERIC, while a non-null INTEGER prints bare.
  EXPECT_EQ(member("NI"), "\"k\":0.0000, ");
  EXPECT_EQ(member("N"), "\"k\":1234.5000, ");
  EXPECT_EQ(member("NN", true), "\"k\":0.0000");
  // CHAR padding is trimmed, a DATE becomes quoted ISO text, and double quotes inside a VARCHAR
  // are dropped rather than escaped.
  EXPECT_EQ(member("C"), "\"k\":\"ab\", ");
  EXPECT_EQ(member("D"), "\"k\":\"2023-05-01\", ");
  EXPECT_EQ(member("V", true), "\"k\":\"O x\"");
}

TEST_F(FuncoesTest, VerificaConexaoReportsAnUnreachableDatabase) {
  // An empty string means the connection works; a Database on a missing path yields the fixed
  // message.
  EXPECT_EQ(f_->VerificaConexao(), "");
  Database missing(qv::testsupport::parametros("/nao/existe.fdb"));
  EXPECT_EQ(TFuncoes(missing).VerificaConexao(),
            "Erro ao se conectar no banco de dados, verifique o caminho/conexão com o servidor!");
}
