// The pre-registration import: new customers with the next code of the ERP's mask, a
// pre-registration sent again, broken records and failures of the database.
#include "sync/ImportaPreCadastros.h"
#include "tests/inbound/ImportacaoTest.h"

namespace qv::testes {
namespace {

using sync::Json;
using Linhas = std::vector<std::string>;

constexpr int64_t kAdmin = 1;

class ImportaPreCadastros : public ImportacaoTest {
 protected:
  // The file came in `pasta`'s folder.
  sync::ResultadoPreCadastros importa(const std::string& conteudo, const char* pasta = "1") {
    return sync::fImportaPreCadastros(*db_, conteudo, "precliente-5.json", pasta, kAdmin);
  }
  Json arquivo() { return Json::parse(arquivoApp("precliente-5.json")); }
  // The ERP's customers, with ids from 10 up, and its generator past them, as a real ERP's.
  static constexpr int kClientes = 2000;
  void cadastraClientes() {
    db_->execute("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " + std::to_string(kClientes) +
                 ") DO BEGIN INSERT INTO FCFO (CODEMPRESA, CODCFO, ID, NOME) VALUES (1, 'ERP' || :I, :I + 10, "
                 "'CLIENTE DO ERP'); I = I + 1; END END");
    db_->execute("SET GENERATOR GEN_FCFO_ID TO " + std::to_string(kClientes + 9));
  }
  // The customer-code counter and the customer-id generator.
  std::string contadores() {
    return linha("SELECT VALOR FROM GAUTOINC WHERE TABELA = 'FCFO'") + "/" +
           linha("SELECT GEN_ID(GEN_FCFO_ID, 0) FROM RDB$DATABASE");
  }
};

TEST_F(ImportaPreCadastros, NovosClientesRecebemCodigoDaMascaraERegistro) {
  const auto r = importa(arquivoApp("precliente-5.json"));

  EXPECT_EQ(r.resultado, "Chegaram novos cadastros (2)");
  EXPECT_EQ(r.mensagens, Linhas{});
  ASSERT_EQ(r.clientes.size(), 2u);
  EXPECT_EQ(r.clientes[0].codcfo, "C00004");
  EXPECT_EQ(r.clientes[0].nomefantasia, "PADARIA SÃO JOÃO");
  EXPECT_EQ(r.clientes[0].contato, "JOANA");
  EXPECT_EQ(r.clientes[1].codcfo, "C00005");

  EXPECT_EQ(linhas("SELECT CODCFO, ID, IDPRECLI, NOME, NOMEFANTASIA, PESSOAFISJUR, TIPO, STATUSPRECADASTRO, CI_NUMERO, "
                   "CEP, CIDADE, IDCIDADE, CODETD, NUMERO, COMPLEMENTO, INDICADORIE, CODCONCEITO, CODPAIS, ATIVO, "
                   "SOVENDAAVISTA, USUARIOINCLUSAO, DATACRIACAO, DATAULTALTERACAO, LATITUDE "
                   "FROM FCFO WHERE IDPRECLI > 0 ORDER BY CODCFO"),
            (Linhas{"C00004|4|15|PADARIA SÃO JOÃO LTDA|PADARIA SÃO JOÃO|J|C|P||78550.000|São Paulo|3550308|SP|12A|"
                    "FUNDOS|N|A|1058|T|T|ADMIN|2024-03-04 00:00:00|2024-03-04 00:00:00|-23.5611",
                    "C00005|5|16|ANA SOUZA|MERCEARIA DA ANA|F|C|P||13015-000||9999999|SP|500||N|A|1058|T|T|ADMIN|"
                    "2024-03-04 00:00:00|2024-03-04 00:00:00|-22.9"}));
  EXPECT_EQ(linhas("SELECT SEQUENCIALMOB, SEQUENCIALZYN, TABELADESTINO, CODVEN, DATAEMISSAO, DATAENVIO, IDUSER, "
                   "VERSAOMOBILE, ARQUIVO, CODFILIAL, DATAALTERACAO FROM TMOBILEPEDIDO ORDER BY 1"),
            (Linhas{"15|C00004|FCFO|1|2024-03-04 09:15:00|2024-03-05 10:00:00|uid-vendedor-1|N/A|precliente-5.json|"
                    "NULL|NULL",
                    "16|C00005|FCFO|1|2024-03-04 00:00:00|" +
                        linha("SELECT DATAENVIO FROM TMOBILEPEDIDO WHERE SEQUENCIALMOB = 16") +
                        "|uid-vendedor-1|N/A|precliente-5.json|NULL|NULL"}));
  EXPECT_EQ(linha("SELECT IIF(DATAENVIO IS NULL, 'F', 'T') FROM TMOBILEPEDIDO WHERE SEQUENCIALMOB = 16"), "T");
  EXPECT_EQ(linhas("SELECT CODVEN, SEQARQPRECLI, SEQPRECLI FROM TMOBILE ORDER BY CODVEN"),
            (Linhas{"1|5|16", "2|0|0"}));
  EXPECT_EQ(contadores(), "5/5");
}

// Sent again, a pre-registration keeps its code and id and updates its customer in place.
TEST_F(ImportaPreCadastros, PreCadastroReenviadoAtualizaOMesmoCliente) {
  importa(arquivoApp("precliente-5.json"));
  Json reenviado = arquivo();
  reenviado[0]["telefone1"] = "(11) 90000-0000";
  const auto r = importa(reenviado.dump());

  EXPECT_EQ(r.mensagens, (Linhas{"[AVISO] Vendedor 1, arquivo precliente-5.json: 2 pré-cadastros já importados antes "
                                 "foram gravados de novo no mesmo lugar, sem duplicar."}));
  EXPECT_EQ(r.clientes.at(0).codcfo, "C00004");
  EXPECT_EQ(linhas("SELECT CODCFO, ID, TELEFONE FROM FCFO WHERE IDPRECLI = 15"), (Linhas{"C00004|4|(11) 90000-0000"}));
  EXPECT_EQ(conta("TMOBILEPEDIDO"), 2);
  EXPECT_EQ(contadores(), "5/5");  // nothing drawn again
}

// Codes the ERP already holds above its counter (customers keyed there by hand, as C00008 with the
// counter at 3) are passed over: the pre-registrations get the next free codes, the counter ends
// past the stray rows so later files go in too, and each skip is in the server log.
TEST_F(ImportaPreCadastros, CodigosJaUsadosNoErpSaoPulados) {
  for (const char* codigo : {"C00004", "C00005", "C00007", "C00010"})
    db_->execute("INSERT INTO FCFO (CODEMPRESA, CODCFO, NOME) VALUES (1, :COD, 'CLIENTE DO ERP')", {{"COD", codigo}});
  Json lista = arquivo();
  ::testing::internal::CaptureStderr();
  const auto r = importa(lista.dump());
  const std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(r.mensagens, Linhas{});
  EXPECT_EQ(r.resultado, "Chegaram novos cadastros (2)");
  EXPECT_EQ(linhas("SELECT CODCFO, IDPRECLI FROM FCFO WHERE IDPRECLI > 0 ORDER BY CODCFO"),
            (Linhas{"C00006|15", "C00008|16"}));
  EXPECT_EQ(linhas("SELECT SEQUENCIALMOB, SEQUENCIALZYN FROM TMOBILEPEDIDO ORDER BY 1"),
            (Linhas{"15|C00006", "16|C00008"}));
  EXPECT_EQ(linha("SELECT VALOR FROM GAUTOINC WHERE TABELA = 'FCFO'"), "8");
  EXPECT_NE(log.find("FCFO.C: 2 chaves já usadas no ERP puladas (C00004, C00005); usada C00006."), std::string::npos)
      << log;
  EXPECT_NE(log.find("FCFO.C: 1 chave já usada no ERP pulada (C00007); usada C00008."), std::string::npos) << log;

  // The next file goes on from there.
  lista[0]["idprecli"] = 17;
  lista[1]["idprecli"] = 18;
  importa(lista.dump());
  EXPECT_EQ(linhas("SELECT CODCFO, IDPRECLI FROM FCFO WHERE IDPRECLI > 16 ORDER BY CODCFO"),
            (Linhas{"C00009|17", "C00011|18"}));
}

// Internal ids the ERP already holds above its generator (customers with ids 4 and 5 while the
// generator stands at 3) are passed over like taken codes: no two customers share an id.
TEST_F(ImportaPreCadastros, IdsJaUsadosNoErpSaoPulados) {
  for (int id : {4, 5})
    db_->execute("INSERT INTO FCFO (CODEMPRESA, CODCFO, ID, NOME) VALUES (1, :COD, :ID, 'CLIENTE DO ERP')",
                 {{"COD", "ERP" + std::to_string(id)}, {"ID", id}});
  ::testing::internal::CaptureStderr();
  const auto r = importa(arquivoApp("precliente-5.json"));
  const std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(r.mensagens, Linhas{});
  EXPECT_EQ(linhas("SELECT CODCFO, ID FROM FCFO WHERE IDPRECLI > 0 ORDER BY CODCFO"),
            (Linhas{"C00004|6", "C00005|7"}));
  EXPECT_EQ(linha("SELECT COUNT(*) FROM FCFO GROUP BY ID HAVING COUNT(*) > 1"), "<nenhuma>");
  EXPECT_NE(log.find("GEN_FCFO_ID: 2 chaves já usadas no ERP puladas (4, 5); usada 6."), std::string::npos) << log;
}

// The ERP keeps no index on the customers' internal id (the demo ERP, a bare one): a taken id is
// found without reading the whole customer table for every record, and no id is doubled.
TEST_F(ImportaPreCadastros, IdsSemIndiceConferidosSemLerOsClientesACadaRegistro) {
  cadastraClientes();
  for (int id : {2011, 2012, 2015})  // keyed by hand above the generator
    db_->execute("INSERT INTO FCFO (CODEMPRESA, CODCFO, ID, NOME) VALUES (1, :COD, :ID, 'CLIENTE DO ERP')",
                 {{"COD", "MAO" + std::to_string(id)}, {"ID", id}});
  Json lista = Json::array();
  for (int n = 0; n < 10; ++n) {
    Json p = arquivo()[n % 2];
    p["idprecli"] = 100 + n;
    lista.push_back(p);
  }
  const int64_t antes = leiturasSequenciais("FCFO");
  const auto r = importa(lista.dump());
  const int64_t lidas = leiturasSequenciais("FCFO") - antes;

  EXPECT_EQ(r.mensagens, Linhas{});
  EXPECT_EQ(r.resultado, "Chegaram novos cadastros (10)");
  EXPECT_EQ(linhas("SELECT ID FROM FCFO WHERE IDPRECLI >= 100 ORDER BY ID"),
            (Linhas{"2010", "2013", "2014", "2016", "2017", "2018", "2019", "2020", "2021", "2022"}));
  EXPECT_EQ(linha("SELECT ID FROM FCFO GROUP BY ID HAVING COUNT(*) > 1"), "<nenhuma>");
  EXPECT_LT(lidas, 3 * kClientes / 2) << "the customers read more than once";
}

// The taken ids are read once per run, for every file the run imports: a generator set back during
// the run is read again from its new place, so the ids the run wrote are never drawn again.
TEST_F(ImportaPreCadastros, IdsSemIndiceLidosUmaVezPorCorrida) {
  cadastraClientes();
  server::ChavesTomadasDaCorrida corrida;
  auto proximo = [&, id = 100]() mutable {
    Json lista = arquivo();
    for (auto& p : lista) p["idprecli"] = id++;
    return lista.dump();
  };
  const int64_t antes = leiturasSequenciais("FCFO");
  importa(proximo());
  importa(proximo());
  EXPECT_LT(leiturasSequenciais("FCFO") - antes, 3 * kClientes / 2) << "the customers read once per file";
  db_->execute("SET GENERATOR GEN_FCFO_ID TO 2009");
  importa(proximo());
  EXPECT_EQ(linhas("SELECT IDPRECLI, ID FROM FCFO WHERE IDPRECLI >= 100 ORDER BY IDPRECLI"),
            (Linhas{"100|2010", "101|2011", "102|2012", "103|2013", "104|2014", "105|2015"}));
}

// The next customer code, or the next internal id, is being written by another user of the ERP
// when the customer's row is written (the look-up before cannot see a row not committed yet). It
// is passed over like any taken one, whatever that user then does; only a row he gave up while the
// import waited on it leaves it to the pre-registration. (The ERP here keeps the ids unique, as
// it must to refuse a doubled one.)
TEST_F(ImportaPreCadastros, CodigoEIdQueOutroUsuarioGravaSaoPulados) {
  using Fim = OutroUsuario::Fim;
  using namespace std::chrono_literals;
  const std::string codigo = "INSERT INTO FCFO (CODEMPRESA, CODCFO, NOME) VALUES (1, 'C00004', 'DO ERP')";
  const std::string id = "INSERT INTO FCFO (CODEMPRESA, CODCFO, ID, NOME) VALUES (1, 'ERP01', 4, 'DO ERP')";
  struct Caso {
    std::string linhaDoOutro;
    Fim fim;
    std::chrono::milliseconds prazo;  // the other user ends after this, or once the import is done
    std::string cliente;              // CODCFO|ID of the pre-registration
  };
  const std::vector<Caso> casos{
      {codigo, Fim::Confirma, 200ms, "C00005|4"},  // while the import waits on the row
      {codigo, Fim::Desfaz, 200ms, "C00004|4"},
      {codigo, Fim::Confirma, 30s, "C00005|4"},  // after the import gave up waiting
      {codigo, Fim::Desfaz, 30s, "C00005|4"},
      {id, Fim::Confirma, 200ms, "C00004|5"},
      {id, Fim::Desfaz, 30s, "C00004|5"},
  };
  EsperaCurta espera;
  for (const auto& caso : casos) {
    SetUp();
    db_->execute("CREATE UNIQUE INDEX FCFO_ID ON FCFO (ID)");
    sync::ResultadoPreCadastros r;
    {
      OutroUsuario outro(dir_ / "erp.fdb", caso.linhaDoOutro, caso.fim, caso.prazo);
      r = importa(Json::array({arquivo()[0]}).dump());
    }
    EXPECT_EQ(r.mensagens, Linhas{}) << caso.linhaDoOutro;
    EXPECT_EQ(r.resultado, "Chegaram novos cadastros (1)");
    EXPECT_EQ(linha("SELECT CODCFO || '|' || ID FROM FCFO WHERE IDPRECLI = 15"), caso.cliente);
    EXPECT_EQ(linha("SELECT SEQUENCIALZYN FROM TMOBILEPEDIDO"), caso.cliente.substr(0, 6));
  }
}

// A code booked earlier whose customer row is gone gets its row back with a new id, not 0.
TEST_F(ImportaPreCadastros, CodigoReservadoSemClienteGanhaNovoId) {
  importa(arquivoApp("precliente-5.json"));
  db_->execute("DELETE FROM FCFO WHERE CODCFO = 'C00004'");
  importa(arquivoApp("precliente-5.json"));
  EXPECT_EQ(linha("SELECT CODCFO, ID FROM FCFO WHERE IDPRECLI = 15"), "C00004|6");
}

TEST_F(ImportaPreCadastros, RegistroQuebradoOuRecusadoNaoAtrapalhaOsSeguintes) {
  Json lista = arquivo();
  Json semContato = lista[0];
  semContato.erase("contato");
  Json recusado = lista[0];  // the state does not fit its column
  recusado["idprecli"] = 17;
  recusado["estado"] = "SPX";
  Json cidadeLonga = lista[0];  // the city's code does not fit the column it is looked up in
  cidadeLonga["idprecli"] = 14;
  cidadeLonga["codigoibge"] = "35503080000";
  const auto r = importa(Json::array({semContato, recusado, cidadeLonga, lista[1]}).dump());

  EXPECT_EQ(r.resultado, "Chegaram novos cadastros (1)");
  // Each line names the field by its caption and ends its sentence once.
  EXPECT_EQ(r.mensagens, (Linhas{"[ERRO] Vendedor 1, arquivo precliente-5.json, pré-cadastro 15: campo Contato ausente. Registro "
                                 "não importado.",
                                 "[ERRO] Vendedor 1, arquivo precliente-5.json, pré-cadastro 17: Valor muito longo para o campo "
                                 "Estado (máximo 2 caracteres). Registro não importado.",
                                 "[ERRO] Vendedor 1, arquivo precliente-5.json, pré-cadastro 14: Valor muito longo para o campo "
                                 "Código IBGE da Cidade (máximo 10 caracteres). Registro não importado."}));
  // Only the third reached the ERP, with the first code: the refused one consumed none.
  EXPECT_EQ(linhas("SELECT CODCFO, IDPRECLI FROM FCFO WHERE IDPRECLI > 0"), (Linhas{"C00004|16"}));
  EXPECT_EQ(linhas("SELECT SEQUENCIALMOB, SEQUENCIALZYN FROM TMOBILEPEDIDO"), (Linhas{"16|C00004"}));
  EXPECT_EQ(linha("SELECT VALOR FROM GAUTOINC WHERE TABELA = 'FCFO'"), "4");
  // The seller's counters still follow the file.
  EXPECT_EQ(linha("SELECT SEQARQPRECLI, SEQPRECLI FROM TMOBILE WHERE CODVEN = '1'"), "5|17");
}

// A refused pre-registration's code went back with it, and the next one took the same code: the
// server log names the code only for the customer that kept it.
TEST_F(ImportaPreCadastros, PreCadastroRecusadoNaoNomeiaCodigoDesfeito) {
  db_->execute("INSERT INTO FCFO (CODEMPRESA, CODCFO, NOME) VALUES (1, 'C00004', 'CLIENTE DO ERP')");
  Json lista = arquivo();
  lista[0]["estado"] = "SPX";
  ::testing::internal::CaptureStderr();
  const auto r = importa(lista.dump());
  const std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(r.recusados, 1);
  EXPECT_EQ(linhas("SELECT CODCFO, IDPRECLI FROM FCFO WHERE IDPRECLI > 0"), (Linhas{"C00005|16"}));
  // It names the seller's file and the record too, as every line about an app file does.
  const std::string linhaDoLog =
      "[importação] Vendedor 1, arquivo precliente-5.json, pré-cadastro 16: Contador FCFO.C: 1 chave já usada no ERP "
      "pulada (C00004); usada C00005.";
  EXPECT_EQ(log.find(linhaDoLog), log.rfind(linhaDoLog)) << log;
  EXPECT_NE(log.find(linhaDoLog), std::string::npos) << log;
}

TEST_F(ImportaPreCadastros, SemMascaraOCodigoNaoTemZeros) {
  db_->execute("DELETE FROM GPARAMETROS WHERE PARAMETRO = 'F_MASCARACFO'");
  Json lista = arquivo();
  importa(Json::array({lista[0]}).dump());
  EXPECT_EQ(linha("SELECT CODCFO FROM FCFO WHERE IDPRECLI = 15"), "C4");
}

// The seller is the one whose folder the file came from: a record naming another seller is
// refused and leaves that seller's counters alone; in its own seller's folder it is imported.
TEST_F(ImportaPreCadastros, RegistroDeOutroVendedorNaPastaEhRecusado) {
  Json registro = arquivo()[0];
  registro["codven"] = "2";
  registro["seqarqprecli"] = "500000";
  const auto r = importa(Json::array({registro}).dump(), "1");
  EXPECT_EQ(r.mensagens, (Linhas{"[ERRO] Vendedor 1, arquivo precliente-5.json, pré-cadastro 15: vendedor 2 não é o vendedor da "
                                 "pasta (1). Registro não importado."}));
  EXPECT_EQ(conta("TMOBILEPEDIDO"), 0);
  // The file was filed from seller 1's folder: only its file counter moves.
  EXPECT_EQ(linhas("SELECT CODVEN, SEQARQPRECLI, SEQPRECLI FROM TMOBILE ORDER BY CODVEN"), (Linhas{"1|5|0", "2|0|0"}));

  // Seller 2 has no customer concept: the column stays NULL. Its file counter follows the file's
  // name, not the record's value.
  const auto r2 = importa(Json::array({registro}).dump(), "2");
  EXPECT_EQ(r2.mensagens, (Linhas{"[AVISO] Vendedor 2, arquivo precliente-5.json: \"seqarqprecli\" 500000 não é o número do "
                                  "arquivo (5); o contador segue o número do arquivo."}));
  EXPECT_EQ(linha("SELECT CODCFO, CODCONCEITO FROM FCFO WHERE IDPRECLI = 15"), "C00004|NULL");
  EXPECT_EQ(linha("SELECT SEQARQPRECLI, SEQPRECLI FROM TMOBILE WHERE CODVEN = '2'"), "5|15");
}

// The registration date is read from its date part; a time with one-digit hours is read too.
// An older file sent again leaves the counters where they are.
TEST_F(ImportaPreCadastros, DataDeCadastroComHoraDeUmDigitoEContadoresQueSoAvancam) {
  Json lista = arquivo();
  lista[0]["datacad"] = "4/3/2024 9:15";
  lista[1]["datacad"] = "04/03/2024 hoje";
  const auto r = importa(lista.dump());
  EXPECT_EQ(r.mensagens, Linhas{});
  EXPECT_EQ(linhas("SELECT SEQUENCIALMOB, DATAEMISSAO FROM TMOBILEPEDIDO ORDER BY 1"),
            (Linhas{"15|2024-03-04 09:15:00", "16|2024-03-04 00:00:00"}));
  EXPECT_EQ(linha("SELECT DATACRIACAO FROM FCFO WHERE IDPRECLI = 15"), "2024-03-04 00:00:00");

  Json antigo = Json::array({arquivo()[0]});
  antigo[0]["seqarqprecli"] = "4";
  importa(antigo.dump());
  EXPECT_EQ(linha("SELECT SEQARQPRECLI, SEQPRECLI FROM TMOBILE WHERE CODVEN = '1'"), "5|16");
}

TEST(ZerosEsquerda, CompletaAteALargura) {
  EXPECT_EQ(sync::fZerosEsquerda("42", 5), "00042");
  EXPECT_EQ(sync::fZerosEsquerda("123456", 5), "123456");
  EXPECT_EQ(sync::fZerosEsquerda("42", 0), "42");
}

}  // namespace
}  // namespace qv::testes
