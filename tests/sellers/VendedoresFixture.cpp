/*
 * Support for the sellers form tests. SetUp registers the sellers forms on top of the desktop
 * fixture. Vendedor and Ligacoes seed a company-1 seller and one link of each kind. Abre, Escolhe
 * and Aba drive the page through the test driver. Coluna, Conta and Fotografia read results back
 * as text. ContaAtualizacoes and RecusaAtualizacao add triggers that count or refuse TMOBILE
 * updates.
 */
#include "tests/sellers/VendedoresFixture.h"

namespace qv::testes {

// The desktop fixture goes first so that sm_ exists before the sellers forms are registered in its
// application.
void VendedoresTest::SetUp() {
  DesktopTest::SetUp();
  sellers::RegistraVendedores(sm_->Aplicacao());
}

// colunas and valores are pasted into the SQL as they stand, so valores must already be quoted
// literals. Empty strings insert only company 1 and the code.
void VendedoresTest::Vendedor(const std::string& codven, const std::string& colunas, const std::string& valores) {
  Sql("INSERT INTO TMOBILE (CODEMPRESA, CODVEN" + (colunas.empty() ? "" : ", " + colunas) + ") VALUES (1, '" + codven +
      "'" + (valores.empty() ? "" : ", " + valores) + ")");
  // With a stock location: the other tabs wait for a branch.
  Sql("INSERT INTO TMOBILEFILIAL (CODEMPRESA, CODFILIAL, CODVEN, CODLOC) VALUES (1, 1, '" + codven + "', '002')");
}

// Gives seller c one link of each kind in company 1. Price table 1 is active and table 2 is 'F'.
// In branch 1, c is recorded as the supervisor of SUP01. c is placed between quotes as it stands,
// so it must not contain a quote.
void VendedoresTest::Ligacoes(const std::string& c) {
  const std::string v = "'" + c + "'";
  for (const char* rel : {"'01', 'TIPO'", "'10', 'GRUPO'", "'F1', 'FABRICANTE'"})
    Sql("INSERT INTO TMOBILERELPRODUTO (CODEMPRESA, CODVEN, CODIGOREL, TABELARELACIONADA) VALUES (1, " + v + ", " +
        rel + ")");
  Sql("INSERT INTO TMOBILEREGIAO (CODEMPRESA, CODVEN, CODREGIAO, DESCRICAO) VALUES (1, " + v + ", 1, 'Zona Norte')");
  Sql("INSERT INTO TMOBILEFCFOTIPO (CODEMPRESA, CODVEN, CODTIPOCFO) VALUES (1, " + v + ", 'VAREJO')");
  Sql("INSERT INTO TMOBILETABPRECO (CODEMPRESA, CODVEN, DATACADASTRO, CODTABPRECO, ATIVO) VALUES (1, " + v +
      ", CURRENT_TIMESTAMP, 1, 'T')");
  Sql("INSERT INTO TMOBILETABPRECO (CODEMPRESA, CODVEN, DATACADASTRO, CODTABPRECO, ATIVO) VALUES (1, " + v +
      ", CURRENT_TIMESTAMP, 2, 'F')");
  Sql("INSERT INTO TMOBILEREL (CODEMPRESA, CODIGOREL, CODVEN, TABELARELACIONADA) VALUES (1, 'R01', " + v +
      ", 'REPRESENTANTE')");
  Sql("INSERT INTO TMOBILETIPOMOV (CODEMPRESA, CODVEN, CODTMV, TIPOMOV) VALUES (1, " + v + ", '2.1.01', 'P')");
  Sql("INSERT INTO TMOBILEFILIAL (CODEMPRESA, CODFILIAL, CODVEN, CODLOC) VALUES (1, 1, " + v + ", '001')");
  Sql("INSERT INTO TMOBILESUPERVISOR (CODEMPRESA, CODFILIAL, CODVEN_SUPERVISOR, CODVEN) VALUES (1, 1, " + v +
      ", 'SUP01')");
}

// The "vendedorcad" ajax call on the main frame opens the sellers form. The EXPECT only records a
// failure, and the driver is returned either way.
std::unique_ptr<qv::ui::TestDriver> VendedoresTest::Abre() {
  auto d = Desktop();
  d->Ajax("TPrincDesktop", "UniHTMLFrame1", "vendedorcad");
  EXPECT_TRUE(d->OnPage(F));
  return d;
}

// Sets the selection and also fires the click, since the form reacts to the click event.
void VendedoresTest::Escolhe(qv::ui::TestDriver& d, int linha) {
  d.Choose(F, "ListVendedor", linha);
  d.Fire(F, "ListVendedor", "click", {{"index", linha}});
}

// Sets the tab index and fires "change" with the same index, so the form runs its tab-change
// handling.
void VendedoresTest::Aba(qv::ui::TestDriver& d, int indice) {
  d.SetValue(F, "UniPageControl2", indice);
  d.Fire(F, "UniPageControl2", "change", {{"index", indice}});
}

// The code is bound as parameter :C. The sentinels "<sem linha>" and "<null>" keep a missing row,
// a NULL and an empty string apart.
std::string VendedoresTest::Coluna(const std::string& codven, const std::string& coluna) {
  const auto rows = sm_->Conexao().query("SELECT " + coluna + " FROM TMOBILE WHERE CODEMPRESA = 1 AND CODVEN = :C",
                                         {{"C", codven}});
  if (rows.empty()) return "<sem linha>";
  return rows[0][0].isNull() ? "<null>" : rows[0][0].asString();
}

// Reads the first column of the first row; the query must return at least one row.
int64_t VendedoresTest::Conta(const std::string& sql) { return sm_->Conexao().query(sql)[0][0].asInt(); }

// Every row of the nine tables, ordered by their first three columns, as "table|value|..." lines
// with NULL written "<null>". Two snapshots compare before and after an action.
std::string VendedoresTest::Fotografia() {
  std::string texto;
  for (const char* tabela : {"TMOBILE", "TMOBILERELPRODUTO", "TMOBILEREL", "TMOBILETABPRECO", "TMOBILEREGIAO",
                             "TMOBILEFCFOTIPO", "TMOBILETIPOMOV", "TMOBILEFILIAL", "TMOBILESUPERVISOR"}) {
    for (const auto& r : sm_->Conexao().query(std::string("SELECT * FROM ") + tabela + " ORDER BY 1, 2, 3")) {
      texto += tabela;
      for (size_t i = 0; i < r.size(); ++i) texto += "|" + (r[i].isNull() ? std::string("<null>") : r[i].asString());
      texto += "\n";
    }
  }
  return texto;
}

// After this, each update of a TMOBILE row adds one VQ_UPDATES row with its CODVEN, to be counted
// with Conta.
void VendedoresTest::ContaAtualizacoes() {
  Sql("CREATE TABLE VQ_UPDATES (CODVEN VARCHAR(16))");
  Sql("CREATE TRIGGER VQ_CONTA FOR TMOBILE AFTER UPDATE AS BEGIN INSERT INTO VQ_UPDATES VALUES (NEW.CODVEN); END");
}

// condicao is raw SQL tested in a BEFORE UPDATE trigger, and a matching update raises VQ_RECUSA.
// The exception and trigger names are fixed, so this runs once per test.
void VendedoresTest::RecusaAtualizacao(const std::string& condicao) {
  Sql("CREATE EXCEPTION VQ_RECUSA 'Alteração recusada pelo banco'");
  Sql("CREATE TRIGGER VQ_RECUSA_T FOR TMOBILE BEFORE UPDATE AS BEGIN IF (" + condicao +
      ") THEN EXCEPTION VQ_RECUSA; END");
}

}  // namespace qv::testes
