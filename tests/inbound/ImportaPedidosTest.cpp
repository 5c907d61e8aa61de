// The order import against a prepared ERP database: the keys of an order and of its items, a
// complete order, a file with a broken order, database failures and orders sent again.
#include <ibase.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "server/ServerModule.h"
#include "sync/ImportaPedidos.h"
#include "tests/support/JsonProfundo.h"
#include "tests/support/ProxyTcp.h"
#include "tests/support/ScratchFolder.h"
#include "tests/inbound/ImportacaoTest.h"

namespace qv::testes {
namespace {

using sync::Json;
using Linhas = std::vector<std::string>;
using Altera = std::function<void(Json&)>;

Json pedidoBase() { return Json::parse(arquivoApp("pedidos-13.json")).at(0); }

Altera sem(const char* chave) { return [=](Json& p) { p.erase(chave); }; }
Altera com(const char* chave, Json valor) { return [=](Json& p) { p[chave] = valor; }; }
Altera itemSem(const char* chave) { return [=](Json& p) { p["itens"][0].erase(chave); }; }
Altera itemCom(const char* chave, Json valor) { return [=](Json& p) { p["itens"][0][chave] = valor; }; }

class ImportaPedidos : public ImportacaoTest {
 protected:
  sync::ResultadoPedidos importa(const Json& pedidos, const char* arquivo = "pedidos-13.json") {
    return sync::fImportaPedidos(*db_, pedidos.dump(), arquivo, "1");
  }
  sync::ResultadoPedidos importaUm(const Json& pedido) { return importa(Json::array({pedido})); }

  // Rows and counters an order writes; equal before and after an order that failed.
  std::string rastro() {
    return std::to_string(conta("TMOV")) + "/" + std::to_string(conta("TMOVITENS")) + "/" +
           std::to_string(conta("TMOBILEPEDIDO")) + "/" +
           linha("SELECT VALOR FROM GAUTOINC WHERE TABELA = 'TMOV'") + "/" +
           linha("SELECT NUMERO FROM TNUMSERIEFILIAL WHERE SERIE = '1'");
  }
};

TEST_F(ImportaPedidos, PedidoCompletoComItensRateiosCustosFlexERegistro) {
  const auto r = sync::fImportaPedidos(*db_, arquivoApp("pedidos-13.json"), "pedidos-13.json", "1");

  EXPECT_EQ(r.resultado, "Chegaram novos pedidos (1)");
  EXPECT_EQ(r.mensagens, Linhas{});
  ASSERT_EQ(r.pedidos.size(), 1u);
  const auto& p = r.pedidos[0];
  EXPECT_EQ(p.IDMov, 1001);
  EXPECT_EQ(p.NumeroMov, "000101");
  EXPECT_EQ(p.ValorLiq, db::Currency::fromUnits(980));
  EXPECT_DOUBLE_EQ(p.latitude, -23.5489);

  EXPECT_EQ(linha("SELECT IDMOV, NUMEROMOV, SERIE, CODTMV, CODFILIAL, CODLOC, TIPO, STATUS, STATUSPEDIDO, CODVEN1, "
                  "CODCFO, IDMOVMOBILE, DATAEMISSAO, DATASAIDA, DATAMOVIMENTO FROM TMOV"),
            "1001|000101|1|2.1.01|1|001|1|N|D|1|C00001|57|2024-03-05|2024-03-05|2024-03-05");
  EXPECT_EQ(linha("SELECT VALORBRUTO, VALORRECEBIDO, VALORTOTALPRODUTO, VALORLIQUIDO, VALOROUTROS, VALORDESC, "
                  "PERCENTUALDESC, VALORDESP, PERCENTUALDESP, VALORFRETE, PERCENTUALFRETE FROM TMOV"),
            "1000.0000|1000.0000|1000.0000|980.0000|980.0000|50.0000|5|0.0000|0|30.0000|3");
  EXPECT_EQ(linha("SELECT CONTAFLEX, VALORTOTALFLEX, CODRPR, COMISSAOREPRES, ID_PROP, CODTABPRECO, CODCPG, "
                  "CODPORTADOR, OBSERVACAO, CODCCUSTO, CODNAT, PEDIDOBLOQUEADO, BLOQMOV, LATITUDE FROM TMOV"),
            "7|14.7500|R01|0|NULL|1|002|001|Entregar pela manhã|NULL|NULL|F|F|-23.5489");
  // The price sheet's price for branch 1 wins over the one for every branch; a zero price
  // falls back to the product's cost.
  EXPECT_EQ(linhas("SELECT NSEQ, CODPRD, VALORUNITARIO, CUSTOUNITARIO, RATEIODESC, RATEIOFRETE, VALORTOTALITEM, "
                   "VALORFINANCEIRO, PRECOBASE, PRECOTABELA, VALORCONSUMOFLEX, CODUND, OBSERVACAO, "
                   "PRECOTABELAALTERADO, IDPROMOCAO, EXPEDICAO, FLAGEFEITOSALDO, STATUS, DATAEMISSAO FROM TMOVITENS "
                   "ORDER BY NSEQ"),
            (Linhas{"1|0001|5.1000|5.1000|30.0000|18.0000|600.0000|600.0000|8.0000|7.9900|10.5000|UN|Gelado|T|0|N|"
                    "NNNNNNNNNN|D|2024-03-05 00:00:00",
                    "2|0002|3.0000|3.0000|20.0000|12.0000|400.0000|400.0000|20.0000|0.0000|4.2500|CX||F|0|N|"
                    "NNNNNNNNNN|D|2024-03-05 00:00:00"}));
  EXPECT_EQ(linha("SELECT SEQUENCIALMOB, SEQUENCIALZYN, TABELADESTINO, CODFILIAL, CODVEN, DATAEMISSAO, "
                  "DATAALTERACAO, DATAFINALIZACAO, DATAENVIO, IDUSER, VERSAOMOBILE, ARQUIVO, "
                  "IIF(DATARECEBIMENTO IS NULL, 'F', 'T') FROM TMOBILEPEDIDO"),
            "57|1001|TMOV|1|1|2024-03-05 14:30:00|2024-03-05 14:35:00|2024-03-05 14:40:00|2024-03-05 14:41:12|"
            "uid-vendedor-1|3.2.1|pedidos-13.json|T");
  EXPECT_EQ(linha("SELECT SEQARQUIVO, SEQPEDIDO FROM TMOBILE WHERE CODVEN = '1'"), "13|57");
}

// Keys without which an order cannot be imported: the order is reported by file and id and
// nothing of it is written (not even a drawn key or number). Every field is named by its caption.
TEST_F(ImportaPedidos, ChaveObrigatoriaAusenteOuInvalidaIgnoraOPedido) {
  struct Caso {
    Altera altera;
    std::string motivo;
  };
  const std::vector<std::pair<const char*, std::string>> doPedido{
      {"codfilial", "campo Filial"},
      {"codtmv", "campo Tipo de Movimento"},
      {"codven", "campo Vendedor"},
      {"seqarquivo", "campo Sequencial arquivo Pedidos"},
      {"dataemissao", "campo Emissão"},
      {"codcfo", "campo Cód. Cliente"},
      {"codcpg", "campo Condição de Pagto"},
      {"valorsempromocao", "campo Valor sem Promoção"},
      {"valorbruto", "campo Valor Bruto"},
      {"valorliquido", "campo Valor Líquido"},
      {"valordesc", "campo Valor Desconto"},
      {"valordesp", "campo Valor Despesa"},
      {"valorfrete", "campo Valor Frete"},
      {"codrepresentante", "campo Representante"},
      {"obs1", "campo Observação"},
      {"latitude", "campo Latitude"},
      {"longitude", "campo Longitude"},
      {"itens", "campo Itens"},
      {"percseguro", "campo Percentual Seguro"}};
  const std::vector<std::pair<const char*, std::string>> doItem{
      {"nseq", "campo Nº do Item"},
      {"codprd", "campo Produto"},
      {"precoselec", "campo Preço Selecionado"},
      {"quantidade", "campo Quantidade"},
      {"precounitario", "campo Preço Unitário"},
      {"valortotal", "campo Total do Item"},
      {"precotabela", "campo Preço de Tabela"},
      {"campolivre", "campo Campo Livre"},
      {"comprimento", "campo Comprimento"},
      {"largura", "campo Largura"},
      {"altura", "campo Altura"}};
  std::vector<Caso> casos;
  for (const auto& [k, nome] : doPedido) casos.push_back({sem(k), "pedido 57: " + nome + " ausente"});
  for (const auto& [k, nome] : doItem) casos.push_back({itemSem(k), "pedido 57: item 1: " + nome + " ausente"});
  casos.push_back({sem("idpedido"), "registro 1: campo ID Pedido ausente"});
  const std::vector<std::pair<Altera, std::string>> invalidos{
      {com("idpedido", "57a"), "no campo ID Pedido"},
      {com("codven", " "), "no campo Vendedor"},
      {com("valorbruto", "abc"), "no campo Valor Bruto"},
      {com("valorbruto", nullptr), "no campo Valor Bruto"},
      {com("dataemissao", "31/02/2024"), "no campo Emissão"},
      {com("dataemissao", "2024-03-05T14:30:00"), "no campo Emissão"},
      {com("itens", Json::object()), "no campo Itens"},
      {itemCom("quantidade", "dez"), "no campo Quantidade"},
      {itemCom("nseq", 1.5), "no campo Nº do Item"}};
  for (const auto& [altera, onde] : invalidos) casos.push_back({altera, "valor inválido " + onde});

  const std::string antes = rastro();
  for (const auto& caso : casos) {
    Json pedido = pedidoBase();
    caso.altera(pedido);
    const auto r = importaUm(pedido);
    EXPECT_TRUE(r.pedidos.empty()) << caso.motivo;
    ASSERT_EQ(r.mensagens.size(), 1u) << caso.motivo;
    EXPECT_EQ(r.mensagens[0].rfind("[ERRO] Vendedor 1, arquivo pedidos-13.json, ", 0), 0u) << r.mensagens[0];
    EXPECT_NE(r.mensagens[0].find(caso.motivo + ". Registro não importado."), std::string::npos) << r.mensagens[0];
    EXPECT_EQ(rastro(), antes) << caso.motivo;
  }
}

// Keys the order can do without: what is written instead, and the line that reports it.
TEST_F(ImportaPedidos, ChavesOpcionaisSeusValoresEAvisos) {
  struct Caso {
    Altera altera;
    std::string consulta;  // :ID is the order's app id
    std::string esperado;
    Linhas mensagens;
  };
  const std::string mov = "SELECT %s FROM TMOV WHERE IDMOVMOBILE = :ID";
  const std::string item =
      "SELECT %s FROM TMOVITENS WHERE NSEQ = 1 AND IDMOV = (SELECT IDMOV FROM TMOV WHERE IDMOVMOBILE = :ID)";
  const auto q = [](const std::string& modelo, const std::string& colunas) {
    std::string s = modelo;
    return s.replace(s.find("%s"), 2, colunas);
  };
  const std::string semFlex = "[ERRO]: Não foi possivel obter o ID Flex.";
  const std::vector<Caso> casos{
      {com("idflex", "abc"), q(mov, "CONTAFLEX, VALORTOTALFLEX"), "0|0.0000", {semFlex}},
      {sem("idflex"), q(mov, "CONTAFLEX"), "0", {semFlex}},
      {com("idflex", nullptr), q(mov, "CONTAFLEX"), "0", {semFlex}},
      {com("idflex", ""), q(mov, "CONTAFLEX"), "0", {}},
      {com("idflex", 7), q(mov, "CONTAFLEX"), "7", {}},
      {com("valordesc", nullptr), q(mov, "VALORDESC, PERCENTUALDESC"), "0.0000|0", {}},
      {com("valordesc", nullptr), q(item, "RATEIODESC"), "0.0000", {}},
      {com("valorbruto", 0), q(mov, "PERCENTUALDESC, PERCENTUALFRETE"), "0|0", {}},
      {com("valorbruto", "1000.00"), q(mov, "VALORBRUTO"), "1000.0000", {}},
      {com("idpropriedade", 12), q(mov, "ID_PROP"), "12", {}},
      {sem("idpropriedade"), q(mov, "ID_PROP"), "NULL", {}},
      {sem("codtabpreco"), q(mov, "CODTABPRECO"), "NULL", {}},
      {sem("codportador"), q(mov, "CODPORTADOR"), "", {}},
      {com("codportador", "  "), q(mov, "CODPORTADOR"), "", {}},
      {com("codportador", " 001"), q(mov, "CODPORTADOR"), " 001", {}},
      {com("codrepresentante", ""), q(mov, "CODRPR, COMISSAOREPRES"), "NULL|0", {}},
      {com("codcpg", ""), q(mov, "CODCPG"), "", {}},
      {com("obs1", nullptr), q(mov, "OBSERVACAO"), "", {}},
      {[](Json& p) { p.erase("valorseguro"); p.erase("percseguro"); }, q(mov, "VALORSEGURO, PERCENTUALSEGURO"),
       "0.0000|0", {}},
      {[](Json& p) { p["valorextra1"] = 10; p["percextra1"] = 1; }, q(item, "RATEIOEXTRA1"), "6.0000", {}},
      {com("dataenvio", nullptr), "SELECT IIF(DATAENVIO IS NULL, 'F', 'T') FROM TMOBILEPEDIDO WHERE SEQUENCIALMOB = :ID",
       "T", {}},
      {com("dataalteracao", nullptr), "SELECT DATAALTERACAO FROM TMOBILEPEDIDO WHERE SEQUENCIALMOB = :ID",
       "2024-03-05 14:40:00", {}},
      {com("dataalteracao", ""), "SELECT DATAALTERACAO FROM TMOBILEPEDIDO WHERE SEQUENCIALMOB = :ID",
       "2024-03-05 14:40:00", {}},
      {com("datafinalizada", nullptr),
       "SELECT DATAALTERACAO, DATAFINALIZACAO FROM TMOBILEPEDIDO WHERE SEQUENCIALMOB = :ID",
       "2024-03-05 14:35:00|NULL", {}},
      {com("dataemissao", "5/3/2024"), q(mov, "DATAEMISSAO"), "2024-03-05", {}},
      {itemSem("codund"), q(item, "CODUND"), "UN", {"Erro Unidade do Item (0001)"}},
      {itemCom("codund", nullptr), q(item, "CODUND"), "UN", {}},
      {itemCom("codund", ""), q(item, "CODUND"), "UN", {}},
      {itemSem("observacao"), q(item, "OBSERVACAO"), "", {"Erro ao obter observação do item (0001)"}},
      {itemCom("observacao", nullptr), q(item, "OBSERVACAO"), "", {}},
      {itemSem("precoeditado"), q(item, "PRECOTABELAALTERADO"), "T", {"Erro Preço Editado do Item (0001)"}},
      {itemCom("precoeditado", nullptr), q(item, "PRECOTABELAALTERADO"), "T", {}},
      {itemCom("idpromocao", "x"), q(item, "IDPROMOCAO"), "0", {"Erro Promoção do Item (0001)"}},
      {itemSem("idpromocao"), q(item, "IDPROMOCAO"), "0", {"Erro Promoção do Item (0001)"}},
      {itemCom("idpromocao", "5"), q(item, "IDPROMOCAO"), "5", {}},
      {itemSem("consumoflex"), q(mov, "VALORTOTALFLEX"), "4.2500", {"[Erro] Falha ao obter valor do Flex, item(0001)."}},
      {itemCom("precotabela", nullptr), q(item, "PRECOTABELA"), "0.0000", {}},
      {itemCom("quantidade", "75,0"), q(item, "QUANTIDADE"), "75", {}},
  };
  int id = 100;
  for (const auto& caso : casos) {
    Json pedido = pedidoBase();
    caso.altera(pedido);
    pedido["idpedido"] = std::to_string(++id);
    const auto r = importaUm(pedido);
    EXPECT_EQ(r.mensagens, caso.mensagens) << caso.consulta;
    ASSERT_EQ(r.pedidos.size(), 1u) << caso.consulta;
    std::string resultado = "<nenhuma>";
    for (const auto& row : db_->query(caso.consulta, {{"ID", id}})) {
      resultado.clear();
      for (size_t i = 0; i < row.size(); ++i) resultado += (i ? "|" : "") + (row[i].isNull() ? "NULL" : row[i].asString());
    }
    EXPECT_EQ(resultado, caso.esperado) << caso.consulta << " (pedido " << id << ")";
  }
}

TEST_F(ImportaPedidos, ArquivoComSegundoPedidoQuebradoImportaOPrimeiroEOTerceiro) {
  const auto r = sync::fImportaPedidos(*db_, arquivoApp("pedidos-12.json"), "pedidos-12.json", "1");

  EXPECT_EQ(r.resultado, "Chegaram novos pedidos (2)");  // the orders imported, not the records read
  EXPECT_EQ(r.recusados, 1);
  EXPECT_EQ(r.mensagens, (Linhas{"[ERRO] Vendedor 1, arquivo pedidos-12.json, pedido 2: campo Valor Bruto ausente. "
                                 "Registro não importado."}));
  ASSERT_EQ(r.pedidos.size(), 2u);
  // The broken order drew no key and no number: the third takes the next ones.
  EXPECT_EQ(linhas("SELECT IDMOVMOBILE, IDMOV, NUMEROMOV, VALORLIQUIDO FROM TMOV ORDER BY IDMOV"),
            (Linhas{"1|1001|000101|100.0000", "3|1002|000102|300.0000"}));
  EXPECT_EQ(linhas("SELECT IDMOV, COUNT(*) FROM TMOVITENS GROUP BY IDMOV"), (Linhas{"1001|1", "1002|1"}));
  EXPECT_EQ(linhas("SELECT SEQUENCIALMOB, SEQUENCIALZYN FROM TMOBILEPEDIDO ORDER BY 1"), (Linhas{"1|1001", "3|1002"}));
  EXPECT_EQ(linha("SELECT SEQARQUIVO, SEQPEDIDO FROM TMOBILE WHERE CODVEN = '1'"), "12|3");
}

// Movement ids the ERP already holds above its counter are passed over: the orders get the next
// free ids and the counter ends past the stray rows.
TEST_F(ImportaPedidos, IdDeMovimentoJaUsadoNoErpEhPulado) {
  for (int idmov : {1001, 1003})
    db_->execute("INSERT INTO TMOV (CODEMPRESA, IDMOV, CODFILIAL, CODTMV, NUMEROMOV) VALUES (1, :ID, 1, '2.1.01', 'ERP')",
                 {{"ID", idmov}});
  const auto r = sync::fImportaPedidos(*db_, arquivoApp("pedidos-12.json"), "pedidos-12.json", "1");

  ASSERT_EQ(r.pedidos.size(), 2u);
  EXPECT_EQ(r.recusados, 1);  // the broken order only
  EXPECT_EQ(linhas("SELECT IDMOVMOBILE, IDMOV, NUMEROMOV FROM TMOV WHERE IDMOVMOBILE IS NOT NULL ORDER BY IDMOV"),
            (Linhas{"1|1002|000101", "3|1004|000102"}));
  EXPECT_EQ(linhas("SELECT SEQUENCIALMOB, SEQUENCIALZYN FROM TMOBILEPEDIDO ORDER BY 1"), (Linhas{"1|1002", "3|1004"}));
  EXPECT_EQ(linhas("SELECT IDMOV, COUNT(*) FROM TMOVITENS GROUP BY IDMOV"), (Linhas{"1002|1", "1004|1"}));
  EXPECT_EQ(linha("SELECT VALOR FROM GAUTOINC WHERE TABELA = 'TMOV'"), "1004");
}

// The next movement id is being written by another user of the ERP when the order's row is
// written (the look-up before cannot see a row not committed yet). The id is passed over like
// any taken one, whatever that user then does; only a row he gave up while the import waited on
// it leaves the id to the order. The order is never refused for it.
TEST_F(ImportaPedidos, IdDeMovimentoQueOutroUsuarioGravaEhPulado) {
  using Fim = OutroUsuario::Fim;
  using namespace std::chrono_literals;
  struct Caso {
    Fim fim;
    std::chrono::milliseconds prazo;  // the other user ends after this, or once the import is done
    Linhas movimentos;                // IDMOV|IDMOVMOBILE afterwards
  };
  const std::vector<Caso> casos{
      {Fim::Confirma, 200ms, {"1001|NULL", "1002|57"}},  // while the import waits on the row
      {Fim::Desfaz, 200ms, {"1001|57"}},
      {Fim::Confirma, 30s, {"1001|NULL", "1002|57"}},  // after the import gave up waiting
      {Fim::Desfaz, 30s, {"1002|57"}},
  };
  EsperaCurta espera;
  for (const auto& caso : casos) {
    SetUp();
    sync::ResultadoPedidos r;
    {
      OutroUsuario outro(dir_ / "erp.fdb",
                         "INSERT INTO TMOV (CODEMPRESA, IDMOV, CODFILIAL, CODTMV, NUMEROMOV) "
                         "VALUES (1, 1001, 1, '2.1.01', 'ERP')",
                         caso.fim, caso.prazo);
      r = importaUm(pedidoBase());
    }
    const std::string idmov = caso.movimentos.back().substr(0, 4);
    EXPECT_EQ(r.mensagens, Linhas{});
    EXPECT_EQ(r.recusados, 0);
    ASSERT_EQ(r.pedidos.size(), 1u);
    EXPECT_EQ(std::to_string(r.pedidos[0].IDMov), idmov);
    EXPECT_EQ(linhas("SELECT IDMOV, IDMOVMOBILE FROM TMOV ORDER BY IDMOV"), caso.movimentos);
    EXPECT_EQ(linhas("SELECT DISTINCT IDMOV FROM TMOVITENS"), Linhas{idmov});
    EXPECT_EQ(linha("SELECT SEQUENCIALZYN FROM TMOBILEPEDIDO"), idmov);
    EXPECT_EQ(linha("SELECT VALOR FROM GAUTOINC WHERE TABELA = 'TMOV'"), idmov);
  }
}

// Another user of the ERP holds the next movement ids in his open transaction, each costing the
// order's write a wait on its lock. The walk past them is a wait like any other: the file's import
// is told it waits, and the walk counts against the file's time for locks. Within it the order
// takes the first free id; past it the file stops as held by another user, for the next run, with
// nothing refused.
TEST_F(ImportaPedidos, IdsDeMovimentoPresosPorOutroUsuarioContamNoPrazoDoArquivo) {
  using namespace std::chrono_literals;
  struct Caso {
    int presos;                         // ids from 1001 up
    std::chrono::milliseconds limite;   // the file's time for locks
    std::string idmov;                  // of the order; empty: the file was stopped
  };
  const std::vector<Caso> casos{{2, 30s, "1003"}, {6, 2500ms, ""}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.presos);
    SetUp();
    sync::EsperaBloqueioImportacao() = {1, caso.limite};
    std::vector<bool> avisos;
    sync::ResultadoPedidos r;
    {
      OutroUsuario outro(dir_ / "erp.fdb",
                         "EXECUTE BLOCK AS DECLARE I INTEGER = 1001; BEGIN WHILE (I <= " +
                             std::to_string(1000 + caso.presos) +
                             ") DO BEGIN INSERT INTO TMOV (CODEMPRESA, IDMOV, CODFILIAL, CODTMV, NUMEROMOV) VALUES (1, "
                             ":I, 1, '2.1.01', 'ERP'); I = I + 1; END END",
                         OutroUsuario::Fim::Desfaz, 60s);
      const sync::EsperaDoArquivo espera([&](bool esperando) { avisos.push_back(esperando); });
      r = importaUm(pedidoBase());
    }
    EXPECT_EQ(avisos, (std::vector<bool>{true, false}));
    EXPECT_EQ(r.mensagens, Linhas{});
    EXPECT_EQ(r.recusados, 0);
    if (caso.idmov.empty()) {
      EXPECT_TRUE(r.interrompido());
      EXPECT_TRUE(r.emUso);
      EXPECT_EQ(r.interrupcao, "Registro em uso por outro usuário, tente novamente.");
      EXPECT_EQ(r.pedidos.size(), 0u);
      EXPECT_EQ(conta("TMOV"), 0);
      EXPECT_EQ(linha("SELECT VALOR FROM GAUTOINC WHERE TABELA = 'TMOV'"), "1000");
    } else {
      EXPECT_FALSE(r.interrompido());
      ASSERT_EQ(r.pedidos.size(), 1u);
      EXPECT_EQ(std::to_string(r.pedidos[0].IDMov), caso.idmov);
      EXPECT_EQ(linhas("SELECT IDMOV, IDMOVMOBILE FROM TMOV"), Linhas{caso.idmov + "|57"});
    }
  }
}

// A failure of the database in the middle of an order takes back all of that order, reported
// with the writers' lines; the orders after it are imported.
TEST_F(ImportaPedidos, FalhaDoBancoNoMeioDoPedidoNaoDeixaGravacaoParcial) {
  struct Caso {
    Altera altera;
    Linhas linhasDoGravador;
  };
  const std::string longa(1001, 'x');  // wider than the columns
  const std::vector<Caso> casos{
      {[](Json& p) {
         p["itens"].push_back(p["itens"][0]);
         p["itens"][1]["nseq"] = "2";
         p["itens"][1]["codund"] = "UNIDADE-LONGA";
       },
       {"Erro ao Incluir Item (0001)", "Valor muito longo para o campo Unidade (máximo 10 caracteres)."}},
      {com("obs1", longa), {"Valor muito longo para o campo Observação (máximo 1000 caracteres)."}}};
  for (const auto& caso : casos) {
    SetUp();
    Json arquivo = Json::parse(arquivoApp("pedidos-12.json"));
    arquivo[1]["valorbruto"] = 200.0;
    caso.altera(arquivo[1]);
    const auto r = importa(arquivo, "pedidos-12.json");

    ASSERT_EQ(r.pedidos.size(), 2u);
    EXPECT_EQ(r.mensagens.back(), "[ERRO] Vendedor 1, arquivo pedidos-12.json, pedido 2: falha ao gravar. Registro não importado.");
    // The refusal in Portuguese, naming the field by its caption; the engine's "string right
    // truncation" goes to the server log.
    EXPECT_EQ(Linhas(r.mensagens.begin(), r.mensagens.end() - 1), caso.linhasDoGravador);
    EXPECT_FALSE(algumaContem(r.mensagens, "truncation"));
    EXPECT_EQ(linhas("SELECT IDMOVMOBILE, IDMOV, NUMEROMOV FROM TMOV ORDER BY IDMOV"),
              (Linhas{"1|1001|000101", "3|1002|000102"}));
    EXPECT_EQ(conta("TMOVITENS"), 2);
    EXPECT_EQ(conta("TMOBILEPEDIDO"), 2);
  }
}

TEST_F(ImportaPedidos, OMesmoPedidoEnviadoDuasVezesFicaUmSo) {
  const std::string arquivo = arquivoApp("pedidos-13.json");
  const auto primeira = sync::fImportaPedidos(*db_, arquivo, "pedidos-13.json", "1");
  const std::string depoisDaPrimeira = rastro();
  const auto segunda = sync::fImportaPedidos(*db_, arquivo, "pedidos-13.json", "1");

  // Written again in place, and said: a file imported again is not silent about it.
  EXPECT_EQ(segunda.mensagens, (Linhas{"[AVISO] Vendedor 1, arquivo pedidos-13.json: 1 pedido já importado antes foi "
                                       "gravado de novo no mesmo lugar, sem duplicar."}));
  EXPECT_EQ(segunda.resultado, "");
  ASSERT_EQ(segunda.pedidos.size(), 1u);
  EXPECT_EQ(segunda.pedidos[0].IDMov, primeira.pedidos[0].IDMov);
  EXPECT_EQ(segunda.pedidos[0].NumeroMov, primeira.pedidos[0].NumeroMov);
  EXPECT_EQ(rastro(), depoisDaPrimeira);  // same rows, no key or number drawn
  EXPECT_EQ(rastro(), "1/2/1/1001/101");
}

// An order sent again whose movement no longer holds what the import matches on (the office
// changed its status or net value, or the app sent another value) is left as it is with a line;
// the file's other orders go on. The line says the ERP changed the movement only when that is
// known (its status is not the one an import writes); otherwise that the app sent other values.
TEST_F(ImportaPedidos, PedidoReenviadoComMovimentoAlteradoNoERPFicaComoEsta) {
  const std::string alteradoNoERP = "[AVISO] Vendedor 1, arquivo pedidos-13.json, pedido 57: já importado (movimento 1001) e "
                                    "alterado no ERP; mantido como está.";
  const std::string outrosValores = "[AVISO] Vendedor 1, arquivo pedidos-13.json, pedido 57: enviado de novo pelo aplicativo com "
                                    "outros valores; mantida a primeira importação (movimento 1001).";
  struct Caso {
    const char* nome;
    const char* noERP;  // what the office changed, or nothing
    double valorDoApp;
    std::string esperado;  // STATUS|VALORLIQUIDO afterwards
    const std::string& linha;
  };
  const std::vector<Caso> casos{
      {"status alterado no ERP", "UPDATE TMOV SET STATUS = 'F'", 980.0, "F|980.0000", alteradoNoERP},
      {"valor alterado no ERP", "UPDATE TMOV SET VALORLIQUIDO = 950", 980.0, "N|950.0000", outrosValores},
      {"outro valor do app", nullptr, 990.0, "N|980.0000", outrosValores},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    SetUp();
    sync::fImportaPedidos(*db_, arquivoApp("pedidos-13.json"), "pedidos-13.json", "1");
    if (caso.noERP) db_->execute(caso.noERP);
    Json pedido = pedidoBase();
    pedido["valorliquido"] = caso.valorDoApp;
    pedido["itens"][0]["quantidade"] = 80;
    Json outro = pedidoBase();
    outro["idpedido"] = "58";
    const auto r = importa(Json::array({pedido, outro}));

    EXPECT_EQ(r.mensagens, Linhas{caso.linha});
    ASSERT_EQ(r.pedidos.size(), 1u);
    EXPECT_EQ(r.pedidos[0].IDMovMobile, 58);
    EXPECT_EQ(r.resultado, "Chegaram novos pedidos (1)");
    EXPECT_EQ(linha("SELECT STATUS, VALORLIQUIDO FROM TMOV WHERE IDMOV = 1001"), caso.esperado);
    EXPECT_EQ(linhas("SELECT QUANTIDADE FROM TMOVITENS WHERE IDMOV = 1001 ORDER BY NSEQ"), (Linhas{"75", "20"}));
    EXPECT_EQ(linhas("SELECT IDMOVMOBILE FROM TMOV ORDER BY IDMOV"), (Linhas{"57", "58"}));
    EXPECT_EQ(conta("TMOBILEPEDIDO"), 2);
  }
}

TEST_F(ImportaPedidos, ArquivoQueNaoEhListaNaoImportaNada) {
  for (const char* conteudo : {"", "{\"idpedido\": 1}", "[{\"idpedido\": 1}", "não é json"}) {
    const auto r = sync::fImportaPedidos(*db_, conteudo, "pedidos-9.json", "1");
    EXPECT_EQ(r.resultado, "");
    EXPECT_EQ(r.mensagens, (Linhas{"[ERRO] Vendedor 1, arquivo pedidos-9.json: o conteúdo não é uma lista JSON. Nada foi importado."}));
  }
  // Nothing imported: no arrival to tell.
  const auto r = sync::fImportaPedidos(*db_, "[1, \"x\"]", "pedidos-9.json", "1");
  EXPECT_EQ(r.resultado, "");
  EXPECT_EQ(r.recusados, 2);
  EXPECT_EQ(r.mensagens.at(0), "[ERRO] Vendedor 1, arquivo pedidos-9.json, registro 1: não é um objeto JSON. Registro não importado.");
  EXPECT_EQ(conta("TMOV"), 0);
}

// A file nested far deeper than the app writes is refused whole, the deep member first or last,
// at the top or inside an order.
TEST_F(ImportaPedidos, ArquivoAninhadoFundoDemaisNaoImportaNada) {
  for (const auto& forma : FormasProfundas("itens")) {
    for (const std::string& conteudo : {forma.json, "[" + forma.json + "]"}) {
      SCOPED_TRACE(forma.nome + (conteudo == forma.json ? "" : ", dentro da lista"));
      const auto r = sync::fImportaPedidos(*db_, conteudo, "pedidos-9.json", "1");
      EXPECT_EQ(r.mensagens, (Linhas{"[ERRO] Vendedor 1, arquivo pedidos-9.json: o conteúdo é JSON aninhado em mais de 128 níveis. "
                                     "Nada foi importado."}));
    }
  }
  EXPECT_EQ(conta("TMOV"), 0);
}

// The file counter follows the number in the file's name, also when its orders could not be
// imported, so the next run downloads after it; a record's own "seqarquivo" that disagrees only
// gets a line (it could send the next run's scan far past the seller's real files).
TEST_F(ImportaPedidos, ContadorDeArquivosSegueONomeDoArquivo) {
  const std::string aviso = "[AVISO] Vendedor 1, arquivo pedidos-14.json: \"seqarquivo\" 500000 não é o número do arquivo (14); "
                            "o contador segue o número do arquivo.";
  struct Caso {
    const char* nome;
    Altera altera;
    size_t importados;
    std::string contadores;
  };
  const std::vector<Caso> casos{
      {"valor do arquivo igual", com("seqarquivo", "14"), 1, "14|57"},
      {"valor do arquivo enorme", com("seqarquivo", "500000"), 1, "14|57"},
      {"pedido recusado", [](Json& p) { p["seqarquivo"] = "500000"; p.erase("valorbruto"); }, 0, "14|57"},
      {"pedido de outro vendedor", [](Json& p) { p["seqarquivo"] = "500000"; p["codven"] = "2"; }, 0, "14|0"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    SetUp();
    Json pedido = pedidoBase();
    caso.altera(pedido);
    const auto r = importa(Json::array({pedido}), "pedidos-14.json");
    EXPECT_EQ(r.pedidos.size(), caso.importados);
    EXPECT_EQ(algumaContem(r.mensagens, aviso), pedido["seqarquivo"] == "500000" && pedido["codven"] == "1")
        << ::testing::PrintToString(r.mensagens);
    EXPECT_EQ(linha("SELECT SEQARQUIVO, SEQPEDIDO FROM TMOBILE WHERE CODVEN = '1'"), caso.contadores);
    EXPECT_EQ(linha("SELECT SEQARQUIVO, SEQPEDIDO FROM TMOBILE WHERE CODVEN = '2'"), "0|0");
  }
}

// A counter only moves forward: an older file sent again leaves the seller's counters where
// they were (the app numbers its next orders from them).
TEST_F(ImportaPedidos, ArquivoAntigoReenviadoNaoVoltaOsContadores) {
  importa(Json::array({pedidoBase()}), "pedidos-13.json");
  Json antigo = pedidoBase();
  antigo["seqarquivo"] = "12";
  antigo["idpedido"] = "50";
  Json maisAntigo = antigo;
  maisAntigo["idpedido"] = "49";
  const auto r = importa(Json::array({antigo, maisAntigo}), "pedidos-12.json");

  EXPECT_EQ(r.pedidos.size(), 2u);
  EXPECT_EQ(linha("SELECT SEQARQUIVO, SEQPEDIDO FROM TMOBILE WHERE CODVEN = '1'"), "13|57");
  Json novo = pedidoBase();
  novo["seqarquivo"] = "14";
  novo["idpedido"] = "60";
  importa(Json::array({novo, antigo}), "pedidos-14.json");
  EXPECT_EQ(linha("SELECT SEQARQUIVO, SEQPEDIDO FROM TMOBILE WHERE CODVEN = '1'"), "14|60");
}

// A code the ERP does not have for the company refuses the order, naming the code, before
// anything is written.
TEST_F(ImportaPedidos, CodigoNaoCadastradoRecusaOPedido) {
  const std::vector<std::pair<Altera, std::string>> casos{
      {itemCom("codprd", "ZZ99"), "produto ZZ99 não cadastrado"},
      {com("codcfo", "C99999"), "cliente C99999 não cadastrado"},
      {com("codcpg", "999"), "condição de pagamento 999 não cadastrada"},
      {com("codtmv", "9.9.99"), "tipo de movimento 9.9.99 não cadastrado"},
  };
  const std::string antes = rastro();
  for (const auto& [altera, motivo] : casos) {
    Json pedido = pedidoBase();
    pedido["idpedido"] = "1008";
    pedido["seqarquivo"] = "3";
    altera(pedido);
    const auto r = importa(Json::array({pedido}), "pedidos-3.json");
    EXPECT_EQ(r.mensagens, (Linhas{"[ERRO] Vendedor 1, arquivo pedidos-3.json, pedido 1008: " + motivo + ". Registro não importado."}));
    EXPECT_TRUE(r.pedidos.empty());
    EXPECT_EQ(rastro(), antes) << motivo;
  }
}

// A value too long for its column names the field by the caption the screens give it.
TEST_F(ImportaPedidos, ValorLongoDemaisNomeiaOCampoPelaLegenda) {
  const std::vector<std::pair<Altera, std::string>> casos{
      {com("codportador", std::string(11, 'P')), "Portador (máximo 10 caracteres)"},
      {itemCom("precoeditado", "TF"), "Preço Editado (máximo 1 caracteres)"},
  };
  for (const auto& [altera, campo] : casos) {
    Json pedido = pedidoBase();
    altera(pedido);
    const auto r = importaUm(pedido);
    EXPECT_TRUE(r.pedidos.empty()) << campo;
    EXPECT_TRUE(algumaContem(r.mensagens, "Valor muito longo para o campo " + campo + "."))
        << ::testing::PrintToString(r.mensagens);
  }
}

// A code too long for the ERP's column is refused by the look-up that checks it exists, before
// anything is written: the line names the field by its caption, and the item by its place in the
// order, as a refused write does.
TEST_F(ImportaPedidos, CodigoLongoDemaisNaConsultaNomeiaOCampoPelaLegenda) {
  const auto segundoItem = [](Json& p) {
    p["itens"][1]["codprd"] = std::string(31, 'P');
  };
  const std::vector<std::pair<Altera, std::string>> casos{
      {com("codtmv", "2.1.01-LONGO"), "Valor muito longo para o campo Tipo de Movimento (máximo 10 caracteres)."},
      {com("codcfo", std::string(26, 'C')), "Valor muito longo para o campo Cód. Cliente (máximo 25 caracteres)."},
      {com("codcpg", "002-PRAZO-LONGO"), "Valor muito longo para o campo Condição de Pagto (máximo 10 caracteres)."},
      {segundoItem, "item 2: Valor muito longo para o campo Produto (máximo 30 caracteres)."},
  };
  const std::string antes = rastro();
  for (const auto& [altera, motivo] : casos) {
    Json pedido = pedidoBase();
    altera(pedido);
    const auto r = importaUm(pedido);
    EXPECT_EQ(r.mensagens,
              (Linhas{"[ERRO] Vendedor 1, arquivo pedidos-13.json, pedido 57: " + motivo + " Registro não importado."}));
    EXPECT_TRUE(r.pedidos.empty());
    EXPECT_EQ(rastro(), antes) << motivo;
  }
}

// Money that does not fit: the order is refused instead of wrapping to a negative total.
TEST_F(ImportaPedidos, ValoresQueNaoCabemRecusamOPedido) {
  const auto dezItens = [](Json& p) {
    const Json item = p["itens"][0];
    p["itens"] = Json::array();
    for (int n = 1; n <= 10; ++n) {
      Json i = item;
      i["nseq"] = std::to_string(n);
      i["consumoflex"] = 99999999999999LL;
      p["itens"].push_back(i);
    }
  };
  const auto totais = [](Json& p) {
    for (auto& i : p["itens"]) i["valortotal"] = 99999999999999LL;
    for (int n = 0; n < 9; ++n) p["itens"].push_back(p["itens"][0]);
  };
  const auto rateio = [](Json& p) {
    p["valorbruto"] = 0.0001;
    p["valorfrete"] = 99999999999999LL;
    p["itens"][0]["quantidade"] = 1e6;
    p["itens"][0]["precounitario"] = 99999999999999LL;
  };
  const std::string antes = rastro();
  for (const Altera& altera : {Altera(dezItens), Altera(totais), Altera(rateio)}) {
    Json pedido = pedidoBase();
    altera(pedido);
    const auto r = importaUm(pedido);
    ASSERT_EQ(r.mensagens.size(), 1u);
    EXPECT_EQ(r.mensagens[0].rfind("[ERRO] Vendedor 1, arquivo pedidos-13.json, pedido 57: ", 0), 0u) << r.mensagens[0];
    EXPECT_TRUE(r.mensagens[0].ends_with("valores do pedido excedem o limite dos campos de valor. Registro não importado."))
        << r.mensagens[0];
    EXPECT_EQ(rastro(), antes);
  }
}

// How many times `trecho` appears in `texto`.
size_t vezes(const std::string& texto, const std::string& trecho) {
  size_t n = 0;
  for (auto at = texto.find(trecho); at != std::string::npos; at = texto.find(trecho, at + trecho.size())) ++n;
  return n;
}

// A refused order's draw went back with it, and the next order took the same id: the lines and
// the server log name the id only for the order that kept it. An order imported before keeps its
// movement, which its lines still name when the rewrite is refused.
TEST_F(ImportaPedidos, PedidoRecusadoNaoNomeiaIdDesfeito) {
  db_->execute("INSERT INTO TMOV (CODEMPRESA, IDMOV, CODFILIAL, CODTMV, NUMEROMOV) VALUES (1, 1001, 1, '2.1.01', 'ERP')");
  Json recusado = pedidoBase(), aceito = pedidoBase();
  recusado["idpedido"] = "58";
  recusado["obs1"] = std::string(1001, 'x');
  ::testing::internal::CaptureStderr();
  const auto r = importa(Json::array({recusado, aceito}));
  const std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(r.mensagens, (Linhas{"Valor muito longo para o campo Observação (máximo 1000 caracteres).",
                                 "[ERRO] Vendedor 1, arquivo pedidos-13.json, pedido 58: falha ao gravar. Registro "
                                 "não importado."}));
  ASSERT_EQ(r.pedidos.size(), 1u);
  EXPECT_EQ(r.pedidos[0].IDMov, 1002);
  EXPECT_EQ(vezes(log, "usada 1002."), 1u) << log;
  EXPECT_EQ(vezes(log, "[importação] Vendedor 1, arquivo pedidos-13.json, pedido 57: Contador TMOV.IDMOV: 1 chave "
                       "já usada no ERP pulada (1001); usada 1002."),
            1u)
      << log;

  aceito["obs1"] = recusado["obs1"];
  const auto reenvio = importaUm(aceito);
  EXPECT_EQ(reenvio.mensagens, (Linhas{"Valor muito longo para o campo Observação (máximo 1000 caracteres).",
                                       "IDMOV : 1002",
                                       "[ERRO] Vendedor 1, arquivo pedidos-13.json, pedido 57: falha ao gravar. "
                                       "Registro não importado."}));
}

// The database fails in the middle of a file for a cause that is not the order's (connection
// lost, a lock that did not clear): the import stops there without a result line and the
// counters stay; the same file imported again writes every order once.
TEST_F(ImportaPedidos, FalhaQueNaoEhDoPedidoInterrompeOArquivoEAReimportacaoCompleta) {
  struct Caso {
    const char* nome;
    db::Error erro;
    std::string motivo;  // what the lines say, in place of the engine's text
  };
  const std::vector<Caso> casos{
      {"conexão perdida", db::Error("Error writing data to the connection.", -902, {isc_network_error}),
       "Falha ao conectar, verifique seus parâmetros de configuração do banco de dados."},
      {"bloqueio", db::Error("lock time-out on wait transaction", -901, {isc_lock_conflict, isc_lock_timeout}),
       "Registro em uso por outro usuário, tente novamente."},
      {"erro sem código", db::Error("A transação já foi encerrada."), "Não foi possível concluir, tente novamente."},
  };
  Json arquivo = Json::array();
  for (int id = 1; id <= 6; ++id) {
    Json p = pedidoBase();
    p["idpedido"] = std::to_string(id);
    arquivo.push_back(p);
  }
  // The lock keeps coming back: the file tries again until its time for locks is over.
  sync::EsperaBloqueioImportacao().limite = std::chrono::milliseconds(500);
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    SetUp();
    int movimentos = 0;
    db_->setStatementHook([&](std::string_view sql) {
      if (sql.find("INTO TMOV (") != std::string_view::npos && ++movimentos >= 4) throw caso.erro;
    });
    const auto r = importa(arquivo, "pedidos-13.json");
    EXPECT_EQ(r.interrupcao, caso.motivo);
    EXPECT_EQ(r.resultado, "Chegaram novos pedidos (3)");  // what reached the ERP before the stop
    EXPECT_EQ(r.mensagens, Linhas{});
    EXPECT_EQ(r.pedidos.size(), 3u);
    EXPECT_EQ(linha("SELECT SEQARQUIVO, SEQPEDIDO FROM TMOBILE WHERE CODVEN = '1'"), "10|0");

    db_->setStatementHook({});
    const auto denovo = importa(arquivo, "pedidos-13.json");
    EXPECT_FALSE(denovo.interrompido());
    EXPECT_EQ(denovo.resultado, "Chegaram novos pedidos (3)");  // the three written before are not new
    EXPECT_EQ(denovo.pedidos.size(), 6u);
    EXPECT_EQ(linhas("SELECT IDMOVMOBILE, COUNT(*) FROM TMOV GROUP BY IDMOVMOBILE"),
              (Linhas{"1|1", "2|1", "3|1", "4|1", "5|1", "6|1"}));
    EXPECT_EQ(conta("TMOVITENS"), 12);
    EXPECT_EQ(conta("TMOBILEPEDIDO"), 6);
    EXPECT_EQ(linha("SELECT SEQARQUIVO, SEQPEDIDO FROM TMOBILE WHERE CODVEN = '1'"), "13|6");
  }
}

// The same over TCP to the database server, through a relay cut in the middle of the file: the
// client library's own errors stop the file. Once the relay is back, the same connection pool,
// whose idle connections all died with it, imports the file again: every order once.
TEST(ImportaPedidosTcp, ConexaoCortadaNoMeioDoArquivoEDepoisRestabelecida) {
  const char* servidor = std::getenv("QV_TEST_FB_SERVER");
  const char* pasta = std::getenv("QV_TEST_FB_DIR");
  if (!servidor || !pasta) GTEST_SKIP() << "no Firebird server for this run";
  const testsupport::ScratchFolder execucao("qv-importa-tcp", pasta);
  std::filesystem::permissions(execucao.Path(), std::filesystem::perms::all);  // for the server's own user
  const std::filesystem::path base = execucao.Path() / "importa-pedidos-tcp.fdb";
  copiaBaseImportacao(base);
  std::filesystem::permissions(base, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read | std::filesystem::perms::group_write |
                                         std::filesystem::perms::others_read | std::filesystem::perms::others_write);
  testsupport::ProxyTcp relay(servidor, 3050);
  db::ConnectParams p{base.string(), "127.0.0.1/" + std::to_string(relay.porta()), "TCPIP", "SYSDBA",
                      server::SenhaAdministrador()};
  db::Database db(p);
  // Two idle connections in the pool, as on a server that has been serving sessions.
  db.transaction([&](db::Transaction&) { db.query("SELECT 1 FROM RDB$DATABASE"); });

  Json arquivo = Json::array();
  for (int id = 1; id <= 6; ++id) {
    Json pedido = pedidoBase();
    pedido["idpedido"] = std::to_string(id);
    arquivo.push_back(pedido);
  }
  int movimentos = 0;
  db.setStatementHook([&](std::string_view sql) {
    if (sql.find("INTO TMOV (") != std::string_view::npos && ++movimentos == 4) relay.corta();
  });
  const auto r = sync::fImportaPedidos(db, arquivo.dump(), "pedidos-13.json", "1");
  EXPECT_TRUE(r.interrompido());
  EXPECT_EQ(r.pedidos.size(), 3u);
  EXPECT_EQ(r.resultado, "Chegaram novos pedidos (3)");

  db.setStatementHook({});
  relay.restabelece();
  const auto denovo = sync::fImportaPedidos(db, arquivo.dump(), "pedidos-13.json", "1");
  EXPECT_FALSE(denovo.interrompido()) << denovo.interrupcao;
  // The three written before the cut are written again in place, and the line says so.
  EXPECT_EQ(denovo.mensagens, (Linhas{"[AVISO] Vendedor 1, arquivo pedidos-13.json: 3 pedidos já importados antes foram "
                                      "gravados de novo no mesmo lugar, sem duplicar."}));
  EXPECT_EQ(denovo.resultado, "Chegaram novos pedidos (3)");
  const auto contagem = db.query("SELECT COUNT(*), COUNT(DISTINCT IDMOVMOBILE) FROM TMOV").at(0);
  EXPECT_EQ(contagem[0].asInt(), 6);
  EXPECT_EQ(contagem[1].asInt(), 6);
  EXPECT_EQ(db.query("SELECT COUNT(*) FROM TMOBILEPEDIDO").at(0)[0].asInt(), 6);
  EXPECT_EQ(db.query("SELECT SEQARQUIVO || '|' || SEQPEDIDO FROM TMOBILE WHERE CODVEN = '1'").at(0)[0].asString(),
            "13|6");
}

// Which database errors are the record's own.
TEST(ErroDoBanco, SoValoresRecusadosSaoDoRegistro) {
  const std::vector<std::pair<db::Error, bool>> casos{
      {db::Error("violation of PRIMARY or UNIQUE KEY", -803, {isc_unique_key_violation}), true},
      {db::Error("violation of FOREIGN KEY", -530, {isc_foreign_key}), true},
      {db::Error("string right truncation", -802, {isc_arith_except, isc_string_truncation}), true},
      {db::Error("conversion error from string", -413, {isc_convert_error}), true},
      {db::Error("validation error for column", -625, {isc_not_valid}), true},
      {db::Error("exception 1", -836, {isc_except}), true},
      {db::Error("Error reading data from the connection.", -902, {isc_network_error, isc_net_read_err}), false},
      {db::Error("update conflicts with concurrent update", -913, {isc_deadlock, isc_update_conflict}), false},
      {db::Error("lock time-out", -901, {isc_lock_conflict, isc_lock_timeout}), false},
      {db::Error("connection shutdown", -902, {isc_att_shutdown, isc_arith_except}), false},
      {db::Error("sem código"), false},
  };
  for (const auto& [erro, doRegistro] : casos) EXPECT_EQ(erro.isDataError(), doRegistro) << erro.what();
}

}  // namespace
}  // namespace qv::testes
