// The customers file: the "Customizacao" settings, a custom customer query, failing parts.
#include <fstream>

#include "sync/ArquivoClientes.h"
#include "tests/outbound/OutboundFixture.h"

using namespace qv::sync;
using nlohmann::json;

namespace {

class ClientesTest : public qv::testes::SaidaTest {
 protected:
  // Scans the array in order and returns the first customer whose codcfo matches. On a miss it
  // records a non-fatal failure and returns an empty json value, so the test goes on and the
  // caller's own checks fail.
  json Cliente(const json& arquivo, const std::string& codcfo) {
    for (const auto& c : arquivo)
      if (c["codcfo"] == codcfo) return c;
    ADD_FAILURE() << "customer " << codcfo << " missing";
    return {};
  }
};

}  // namespace

// The cases show LeCustomizacao keeping the defaults 3 and 2 when the file is missing, when the
// keys sit under another section, or when a value is empty, non-numeric, negative, fractional, too
// large for an int or followed by more text. The section and key match whatever their case, spaces
// around a value are dropped, and 0 is taken as a real value.
TEST(CustomizacaoTest, IniKeysAreWholeNumbersOrTheirDefaults) {
  // The process id goes in the folder name, so two runs of the test binary at the same time do not
  // share one ini file.
  const auto dir = std::filesystem::temp_directory_path() / ("qv-customizacao-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct Caso {
    const char* ini;
    int financeiro, vendas;
  };
  for (const Caso& c :
       {Caso{nullptr, 3, 2},  // no ini file
        Caso{"[Outra]\nFinanceiro=9\n", 3, 2}, Caso{"[Customizacao]\nFinanceiro=5\nVendas=0\n", 5, 0},
        Caso{"[customizacao]\nfinanceiro = 4 \n", 4, 2}, Caso{"[Customizacao]\nFinanceiro=\nVendas=abc\n", 3, 2},
        Caso{"[Customizacao]\nFinanceiro=-1\nVendas=2.5\n", 3, 2},
        Caso{"[Customizacao]\nFinanceiro=99999999999\nVendas=1 OR 1=1\n", 3, 2}}) {
    // The file is removed before every case, so the no-file case never reads the ini written by
    // the case before it.
    std::filesystem::remove(dir / "multiplainstancia.ini");
    // The temporary stream closes at the end of this statement, which flushes the text before
    // LeCustomizacao reads it.
    if (c.ini) std::ofstream(dir / "multiplainstancia.ini") << c.ini;
    const Customizacao lida = LeCustomizacao(dir);
    EXPECT_EQ(lida.financeiro, c.financeiro) << (c.ini ? c.ini : "(no file)");
    EXPECT_EQ(lida.vendas, c.vendas) << (c.ini ? c.ini : "(no file)");
  }
  std::filesystem::remove_all(dir);
}

// With the default settings C00004 carries two sales (see the failing-detail test), so the setting
// of one sale here cuts that down to sale 1103.
TEST_F(ClientesTest, ReceivablesAndSalesFollowTheSettings) {
  OpcoesClientes opcoes;
  opcoes.customizacao = {5, 1};
  ASSERT_TRUE(GeraArquivoClientes(*db_, kEmpresa, upload_, progresso_, opcoes).concluido);
  const json c = Cliente(Json("clientes.json"), "C00004");
  std::vector<int> titulos;
  for (const auto& t : c["financeiro"]) titulos.push_back(t["idlan"]);
  // The receivables are sorted by earliest due date, and instalment breaks ties between equal
  // dates.
  EXPECT_EQ(titulos, (std::vector<int>{13, 11, 10, 12, 14}));  // earliest due first, then instalment
  ASSERT_EQ(c["historicovendas"].size(), 1u);
  EXPECT_EQ(c["historicovendas"][0]["idmov"], 1103);
  // A sale without items has no "itens" key at all. A sale whose items could not be read gets an
  // empty array instead (last test).
  EXPECT_FALSE(c["historicovendas"][0].contains("itens"));  // a sale without items

  // Zero turns both details off, but every customer still carries the two keys as empty arrays.
  opcoes.customizacao = {0, 0};
  ASSERT_TRUE(GeraArquivoClientes(*db_, kEmpresa, upload_, progresso_, opcoes).concluido);
  for (const auto& cliente : Json("clientes.json")) {
    EXPECT_TRUE(cliente["financeiro"].empty());
    EXPECT_TRUE(cliente["historicovendas"].empty());
  }
}

// A custom query in another order than the codes reads each customer's own details; its
// last column VALOREMABERTO keeps its value; the progress total still counts the customers.
TEST_F(ClientesTest, CustomQueryInAnyOrderGetsEachCustomersDetails) {
  // A run with the default query is the reference that each customer's arrays are compared
  // against.
  ASSERT_TRUE(GeraArquivoClientes(*db_, kEmpresa, upload_, progresso_, {}).concluido);
  const json padrao = Json("clientes.json");

  OpcoesClientes opcoes;
  // The query drops C00002 and sorts by name descending, so the rows come out of code order.
  opcoes.sqlClientes =
      "SELECT F.CODCFO, F.CODEMPRESA, F.NOME, COALESCE(F.VALOREMABERTO, 0) AS VALOREMABERTO FROM FCFO F"
      " WHERE F.CODEMPRESA = 1 AND F.TIPO <> 'F' AND COALESCE(F.ATIVO, 'T') = 'T' AND F.CODCFO <> 'C00002'"
      " ORDER BY F.NOME DESC";
  const auto r = GeraArquivoClientes(*db_, kEmpresa, upload_, progresso_, opcoes);
  ASSERT_TRUE(r.concluido);
  EXPECT_TRUE(r.erros.empty());
  const json proprio = Json("clientes.json");
  std::vector<std::string> ordem;
  for (const auto& c : proprio) {
    ordem.push_back(c["codcfo"]);
    const json p = Cliente(padrao, c["codcfo"]);
    for (const char* array : {"propriedades", "financeiro", "historicovendas"}) EXPECT_EQ(c[array], p[array]) << array;
  }
  // The file follows the query's ORDER BY NOME DESC, not the order of the codes.
  EXPECT_EQ(ordem, (std::vector<std::string>{"C00010", "C00004", "C00001", "CÉU01"}));
  EXPECT_EQ(Cliente(proprio, "C00001")["valoremaberto"], 1200.5);  // the column's own value
  // The total is 5 while the file holds four customers: the fifth, C00002, is dropped only by the
  // custom query.
  EXPECT_EQ(progresso_.Le().FTotal, 5);
  EXPECT_EQ(progresso_.Le().FProcessados, 5);
}

TEST_F(ClientesTest, FailingCustomQueryWritesNoFileAndQueuesNothing) {
  // A good run first leaves a clients file that the failing runs must leave untouched.
  ASSERT_TRUE(GeraArquivoClientes(*db_, kEmpresa, upload_, progresso_, {}).concluido);
  const std::string anterior = Le("clientes.json");
  for (const char* sql :
       {"SELECT NADA FROM TABELA_QUE_NAO_EXISTE", "SELECT F.NOME FROM FCFO F"}) {  // without CODCFO and CODEMPRESA
    OpcoesClientes opcoes;
    opcoes.sqlClientes = sql;
    const auto r = GeraArquivoClientes(*db_, kEmpresa, upload_, progresso_, opcoes);
    EXPECT_FALSE(r.concluido) << sql;
    EXPECT_TRUE(r.fila.empty());
    ASSERT_EQ(r.erros.size(), 1u);
    // rfind with position 0 is a prefix check: the message starts with this text, and the engine's
    // detail follows the \r.
    EXPECT_EQ(r.erros[0].rfind("Erro ao gerar arquivo clientes.json:\r", 0), 0u) << r.erros[0];
  }
  EXPECT_EQ(Le("clientes.json"), anterior);  // the last good file stays, no temporary beside it
  // The upload folder holds exactly one entry, the earlier clientes.json.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(upload_), {}), 1);
}

TEST_F(ClientesTest, FailingDetailIsWrittenEmptyAndReported) {
  // A non-numeric value in this parameter makes only the receivables detail fail.
  db_->execute("UPDATE GPARAMETROS SET PARVALOR = 'três' WHERE PARAMETRO = 'F_DIASCARENCIAJUROS'");
  const auto r = GeraArquivoClientes(*db_, kEmpresa, upload_, progresso_, {});
  ASSERT_TRUE(r.concluido);
  // The file is still queued for upload even though one of its details failed.
  EXPECT_EQ(r.fila, std::vector<std::string>{"clientes"});
  ASSERT_EQ(r.erros.size(), 1u);
  EXPECT_EQ(r.erros[0].rfind("Erro ao gerar Array Financeiro:\r", 0), 0u) << r.erros[0];
  const json clientes = Json("clientes.json");
  for (const auto& c : clientes) EXPECT_TRUE(c["financeiro"].empty());
  EXPECT_EQ(Cliente(clientes, "C00004")["historicovendas"].size(), 2u);  // the other arrays stand
}

TEST_F(ClientesTest, SalesWhoseItemsCannotBeReadGetAnEmptyItemList) {
  // Renaming the column makes the items query fail while the sales query still works.
  db_->execute("ALTER TABLE TMOVITENS ALTER COLUMN QUANTIDADE TO QTD");
  const auto r = GeraArquivoClientes(*db_, kEmpresa, upload_, progresso_, {});
  ASSERT_TRUE(r.concluido);
  ASSERT_EQ(r.erros.size(), 1u);
  EXPECT_EQ(r.erros[0].rfind("Erro ao gerar Array Itens:\r", 0), 0u) << r.erros[0];
  const json cliente = Cliente(Json("clientes.json"), "C00004");  // outlives the loop over its sales
  for (const auto& venda : cliente["historicovendas"])
    EXPECT_EQ(venda["itens"], json::array());
}
