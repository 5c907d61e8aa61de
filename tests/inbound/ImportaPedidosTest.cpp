// The order import against a prepared ERP database: the keys of an order and of its items, a
// complete order, a file with a broken order, database failures and orders sent again.
#include <functional>

#include "sync/ImportaPedidos.h"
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
    return sync::fImportaPedidos(*db_, pedidos.dump(), arquivo);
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
  const auto r = sync::fImportaPedidos(*db_, arquivoApp("pedidos-13.json"), "pedidos-13.json");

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
// nothing of it is written (not even a drawn key or number).
TEST_F(ImportaPedidos, ChaveObrigatoriaAusenteOuInvalidaIgnoraOPedido) {
  struct Caso {
    Altera altera;
    std::string motivo;
  };
  std::vector<Caso> casos;
  for (const char* chave : {"codfilial", "codtmv", "codven", "seqarquivo", "dataemissao", "codcfo", "codcpg",
                            "valorsempromocao", "valorbruto", "valorliquido", "valordesc", "valordesp", "valorfrete",
                            "codrepresentante", "obs1", "latitude", "longitude", "dataalteracao", "datafinalizada",
                            "dataenvio", "versaomobile", "itens", "percseguro"})
    casos.push_back({sem(chave), "pedido 57: chave \"" + std::string(chave) + "\" ausente"});
  for (const char* chave : {"nseq", "codprd", "precoselec", "quantidade", "precounitario", "valortotal",
                            "precotabela", "campolivre", "comprimento", "largura", "altura"})
    casos.push_back({itemSem(chave), "pedido 57: item 1: chave \"" + std::string(chave) + "\" ausente"});
  casos.push_back({sem("idpedido"), "registro 1: chave \"idpedido\" ausente"});
  const std::vector<std::pair<Altera, std::string>> invalidos{
      {com("idpedido", "57a"), "idpedido"},     {com("codven", " "), "codven"},
      {com("valorbruto", "abc"), "valorbruto"}, {com("valorbruto", nullptr), "valorbruto"},
      {com("dataemissao", "31/02/2024"), "dataemissao"}, {com("dataenvio", "ontem"), "dataenvio"},
      {com("itens", Json::object()), "itens"},  {itemCom("quantidade", "dez"), "quantidade"},
      {itemCom("nseq", 1.5), "nseq"}};
  for (const auto& [altera, chave] : invalidos) casos.push_back({altera, "valor inválido na chave \"" + chave + "\""});

  const std::string antes = rastro();
  for (const auto& caso : casos) {
    Json pedido = pedidoBase();
    caso.altera(pedido);
    const auto r = importaUm(pedido);
    EXPECT_TRUE(r.pedidos.empty()) << caso.motivo;
    ASSERT_EQ(r.mensagens.size(), 1u) << caso.motivo;
    EXPECT_EQ(r.mensagens[0].rfind("[ERRO] Arquivo pedidos-13.json, ", 0), 0u) << r.mensagens[0];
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
      {com("codven", "SUP01"), "SELECT CODVEN, IDUSER FROM TMOBILEPEDIDO WHERE SEQUENCIALMOB = :ID", "SUP01|", {}},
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
  const auto r = sync::fImportaPedidos(*db_, arquivoApp("pedidos-12.json"), "pedidos-12.json");

  EXPECT_EQ(r.resultado, "Chegaram novos pedidos (3)");
  EXPECT_EQ(r.mensagens, (Linhas{"[ERRO] Arquivo pedidos-12.json, pedido 2: chave \"valorbruto\" ausente. "
                                 "Registro não importado."}));
  ASSERT_EQ(r.pedidos.size(), 2u);
  // The broken order drew no key and no number: the third takes the next ones.
  EXPECT_EQ(linhas("SELECT IDMOVMOBILE, IDMOV, NUMEROMOV, VALORLIQUIDO FROM TMOV ORDER BY IDMOV"),
            (Linhas{"1|1001|000101|100.0000", "3|1002|000102|300.0000"}));
  EXPECT_EQ(linhas("SELECT IDMOV, COUNT(*) FROM TMOVITENS GROUP BY IDMOV"), (Linhas{"1001|1", "1002|1"}));
  EXPECT_EQ(linhas("SELECT SEQUENCIALMOB, SEQUENCIALZYN FROM TMOBILEPEDIDO ORDER BY 1"), (Linhas{"1|1001", "3|1002"}));
  EXPECT_EQ(linha("SELECT SEQARQUIVO, SEQPEDIDO FROM TMOBILE WHERE CODVEN = '1'"), "12|3");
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
       {"Erro ao Incluir Item (0001)"}},
      {com("obs1", longa), {"IDMOV : 1002"}}};
  for (const auto& caso : casos) {
    SetUp();
    Json arquivo = Json::parse(arquivoApp("pedidos-12.json"));
    arquivo[1]["valorbruto"] = 200.0;
    caso.altera(arquivo[1]);
    const auto r = importa(arquivo, "pedidos-12.json");

    ASSERT_EQ(r.pedidos.size(), 2u);
    EXPECT_EQ(r.mensagens.back(), "[ERRO] Arquivo pedidos-12.json, pedido 2: falha ao gravar. Registro não importado.");
    EXPECT_TRUE(algumaContem(r.mensagens, caso.linhasDoGravador[0])) << ::testing::PrintToString(r.mensagens);
    EXPECT_TRUE(algumaContem(r.mensagens, "truncation")) << ::testing::PrintToString(r.mensagens);
    EXPECT_EQ(linhas("SELECT IDMOVMOBILE, IDMOV, NUMEROMOV FROM TMOV ORDER BY IDMOV"),
              (Linhas{"1|1001|000101", "3|1002|000102"}));
    EXPECT_EQ(conta("TMOVITENS"), 2);
    EXPECT_EQ(conta("TMOBILEPEDIDO"), 2);
  }
}

TEST_F(ImportaPedidos, OMesmoPedidoEnviadoDuasVezesFicaUmSo) {
  const std::string arquivo = arquivoApp("pedidos-13.json");
  const auto primeira = sync::fImportaPedidos(*db_, arquivo, "pedidos-13.json");
  const std::string depoisDaPrimeira = rastro();
  const auto segunda = sync::fImportaPedidos(*db_, arquivo, "pedidos-13.json");

  EXPECT_EQ(segunda.mensagens, Linhas{});
  ASSERT_EQ(segunda.pedidos.size(), 1u);
  EXPECT_EQ(segunda.pedidos[0].IDMov, primeira.pedidos[0].IDMov);
  EXPECT_EQ(segunda.pedidos[0].NumeroMov, primeira.pedidos[0].NumeroMov);
  EXPECT_EQ(rastro(), depoisDaPrimeira);  // same rows, no key or number drawn
  EXPECT_EQ(rastro(), "1/2/1/1001/101");
}

// An order sent again with another net value no longer matches the movement: it is refused as
// a whole and the movement and its items stay as first imported.
TEST_F(ImportaPedidos, PedidoReenviadoComOutroValorEhRecusadoSemMexerNoPrimeiro) {
  sync::fImportaPedidos(*db_, arquivoApp("pedidos-13.json"), "pedidos-13.json");
  Json pedido = pedidoBase();
  pedido["valorliquido"] = 990.0;
  pedido["itens"][0]["quantidade"] = 80;
  const auto r = importaUm(pedido);

  EXPECT_TRUE(r.pedidos.empty());
  EXPECT_TRUE(algumaContem(r.mensagens, "IDMOV : 1001")) << ::testing::PrintToString(r.mensagens);
  EXPECT_EQ(linha("SELECT VALORLIQUIDO FROM TMOV"), "980.0000");
  EXPECT_EQ(linhas("SELECT QUANTIDADE FROM TMOVITENS ORDER BY NSEQ"), (Linhas{"75", "20"}));
  EXPECT_EQ(rastro(), "1/2/1/1001/101");
}

TEST_F(ImportaPedidos, ArquivoQueNaoEhListaNaoImportaNada) {
  for (const char* conteudo : {"", "{\"idpedido\": 1}", "[{\"idpedido\": 1}", "não é json"}) {
    const auto r = sync::fImportaPedidos(*db_, conteudo, "pedidos-9.json");
    EXPECT_EQ(r.resultado, "");
    EXPECT_EQ(r.mensagens, (Linhas{"[ERRO] Arquivo pedidos-9.json: o conteúdo não é uma lista JSON. Nada foi importado."}));
  }
  const auto r = sync::fImportaPedidos(*db_, "[1, \"x\"]", "pedidos-9.json");
  EXPECT_EQ(r.resultado, "Chegaram novos pedidos (2)");
  EXPECT_EQ(r.mensagens.at(0), "[ERRO] Arquivo pedidos-9.json, registro 1: não é um objeto JSON. Registro não importado.");
  EXPECT_EQ(conta("TMOV"), 0);
}

// The counters follow the file even when its order could not be imported, so the next run
// downloads after it.
TEST_F(ImportaPedidos, SequenciaDoVendedorAvancaMesmoComPedidoRecusado) {
  Json pedido = pedidoBase();
  pedido["seqarquivo"] = "14";
  pedido.erase("valorbruto");
  importaUm(pedido);
  EXPECT_EQ(linha("SELECT SEQARQUIVO, SEQPEDIDO FROM TMOBILE WHERE CODVEN = '1'"), "14|57");
  EXPECT_EQ(conta("TMOV"), 0);
}

}  // namespace
}  // namespace qv::testes
