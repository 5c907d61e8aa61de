// The check-in/check-out route: its texts, the distance client against the stand-in, and the
// listing with its cards, connectors and icons.
#include <gtest/gtest.h>

#include "monitoring/Distancia.h"
#include "monitoring/RotaCheckIn.h"
#include "platform/text/TextHelpers.h"
#include "monitoring/VisualizaReport.h"
#include "tests/monitoring/PainelFixture.h"
#include "tests/support/JsonProfundo.h"
#include "webstub/ServicoDistancia.h"

namespace qv::testes {
namespace {

using monitoring::DistanciaTempo;
using webstub::Falha;

// A timestamp in March 2024 with the given day and time, and zero milliseconds.
db::Timestamp Em(int dia, int h, int m, int s) { return {{2024, 3, dia}, {h, m, s, 0}}; }

TEST(RotaTextos, GapBetweenCheckOutAndNextCheckIn) {
  // Under one day with zero hours, the text starts with a space and omits days and hours. Once
  // hours are non-zero, "0 dias" is shown too.
  struct Caso { db::Timestamp saida, entrada; const char* texto; };
  for (const auto& c : std::vector<Caso>{
           {Em(5, 10, 0, 0), Em(5, 10, 5, 3), " 5 minuto(s) e 3 segundo(s)"},
           {Em(1, 10, 0, 0), Em(11, 10, 0, 0), "10 dias, 0 hora(s) 0 minuto(s) e 0 segundo(s)"},
           {Em(4, 8, 0, 0), Em(5, 10, 0, 7), "1 dias, 2 hora(s) 0 minuto(s) e 7 segundo(s)"},
           {Em(5, 10, 5, 3), Em(5, 10, 0, 0), " 5 minuto(s) e 3 segundo(s)"},  // as an absolute value
           {Em(5, 9, 0, 0), Em(5, 10, 0, 0), "0 dias, 1 hora(s) 0 minuto(s) e 0 segundo(s)"},
           {{{2024, 2, 28}, {23, 0, 0, 0}}, {{2024, 3, 1}, {1, 0, 0, 0}}, "1 dias, 2 hora(s) 0 minuto(s) e 0 segundo(s)"}}) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(monitoring::TextoIntervalo(c.saida, c.entrada), c.texto);
  }
}

TEST(RotaTextos, MonthAbbreviations) {
  const std::vector<std::string> esperados = {"",    "JAN", "FEV", "MAR", "ABR", "MAI", "JUN",
                                              "JUL", "AGO", "SET", "OUT", "NOV", "DEZ", ""};
  // Months 1 to 12 give their abbreviations; 0 and 13 are out of range and give an empty text.
  for (int mes = 0; mes <= 13; ++mes) EXPECT_EQ(monitoring::fMesAbreviado(mes), esperados[mes]) << mes;
}

TEST(RotaTextos, DistanceAndDurationFromTheAnswer) {
  struct Caso { const char* resposta; const char* campos; };
  // Judging by the expected strings: distance and duration together give "|distance|duration|",
  // distance alone keeps the leading bar, and duration alone has none. Every error status, empty
  // list or text that is not JSON gives an empty result.
  for (const auto& c : std::vector<Caso>{
           {R"({"rows":[{"elements":[{"distance":{"text":"5,2 km"},"duration":{"text":"9 min"}}]}]})", "|5,2 km|9 min|"},
           {R"({"rows":[{"elements":[{"distance":{"text":"5,2 km"}}]}]})", "|5,2 km|"},
           {R"({"rows":[{"elements":[{"duration":{"text":"9 min"}}]}]})", "9 min|"},
           {R"({"rows":[{"elements":[{"status":"NOT_FOUND"}]}]})", ""},
           {R"({"rows":[],"status":"REQUEST_DENIED"})", ""},
           {R"({"status":"INVALID_REQUEST"})", ""},
           {R"({"rows":[{"elements":[]}]})", ""},
           {"erro interno", ""},
           {R"({"rows": [ {"elements": )", ""}}) {
    SCOPED_TRACE(c.resposta);
    EXPECT_EQ(monitoring::fDistanciaTempo(c.resposta), c.campos);
  }
  // Deeply nested shapes under "rows" must also give an empty result.
  for (const auto& forma : FormasProfundas("rows")) EXPECT_EQ(monitoring::fDistanciaTempo(forma.json), "") << forma.nome;
}

// A leg needs both ends: a visit without a position (latitude 0, or none recorded) has no leg to
// or from it.
TEST(RotaTextos, LegsOnlyBetweenTwoPositions) {
  // Builds a visit with only its position set; either coordinate may be absent.
  const auto em = [](std::optional<double> lat, std::optional<double> lng) {
    monitoring::Visita v;
    v.latitude = lat;
    v.longitude = lng;
    return v;
  };
  // Only visits 0 and 1 both have positions. Visit 2 is at 0,0, visits 4 and 6 lack coordinates,
  // and each visit right after one of those has no usable previous position.
  const std::vector<monitoring::Visita> visitas = {
      em(-15.60, -56.09), em(-15.64, -56.13), em(0, 0), em(-15.65, -56.14), em(std::nullopt, std::nullopt),
      em(-15.66, -56.15), em(-15.67, std::nullopt), em(-15.68, -56.16)};
  std::vector<int> indice;
  const auto trechos = monitoring::TrechosDaRota(visitas, indice);
  // Each visit holds the index of the leg that ends at it, or -1 when it has none; here only visit
  // 1 has a leg, leg 0.
  EXPECT_EQ(indice, (std::vector<int>{-1, 0, -1, -1, -1, -1, -1, -1}));
  ASSERT_EQ(trechos.size(), 1u);
  // The leg carries its destination's latitude and the previous visit's longitude.
  EXPECT_EQ(trechos[0].lat, -15.64);
  EXPECT_EQ(trechos[0].lngAnterior, -56.09);
}

// Builds on the panel fixture with a route listing and readers for its generated controls.
class RotaTest : public PainelTest {
 protected:
  // The route of seller 1's pre-sales of today, after two more visits: 2011 without a check-out
  // and 2012 after it.
  std::unique_ptr<qv::ui::TestDriver> Rota() {
    // RDB$DATABASE has a single row, so the UNION ALL yields exactly the two ids 2011 and 2012.
    Sql("INSERT INTO TMOV (CODEMPRESA, IDMOV, CODVEN1, CODFILIAL, CODTMV, CODCFO, NUMEROMOV, DATAEMISSAO, STATUS,"
        " VALORLIQUIDO, IDMOVMOBILE) SELECT 1, IDMOV, '1', 1, '2.1.01', 'C00001', IDMOV, CURRENT_DATE, 'A', 10, IDMOV"
        " FROM (SELECT 2011 AS IDMOV FROM RDB$DATABASE UNION ALL SELECT 2012 FROM RDB$DATABASE)");
    // Visit 2011 is logged 40000 s after midnight (11:06:40) and has no finalization time.
    Sql("INSERT INTO TMOBILEPEDIDO (CODEMPRESA, SEQUENCIALMOB, SEQUENCIALZYN, TABELADESTINO, DATAEMISSAO, "
        "DATAFINALIZACAO, LATITUDE, LONGITUDE) VALUES (1, 2011, '2011', 'TMOV', DATEADD(40000 SECOND TO "
        "CAST(CURRENT_DATE AS TIMESTAMP)), NULL, -15.7, -56.1)");
    // Visit 2012 starts at 41000 s (11:23:20) and is finished 100 s later.
    Sql("INSERT INTO TMOBILEPEDIDO (CODEMPRESA, SEQUENCIALMOB, SEQUENCIALZYN, TABELADESTINO, DATAEMISSAO, "
        "DATAFINALIZACAO, LATITUDE, LONGITUDE) VALUES (1, 2012, '2012', 'TMOV', DATEADD(41000 SECOND TO "
        "CAST(CURRENT_DATE AS TIMESTAMP)), DATEADD(41100 SECOND TO CAST(CURRENT_DATE AS TIMESTAMP)), -15.71, -56.11)");
    auto d = Painel();
    d->Click(kPainel, "UniButton3");
    d->PressEnter(kPainel, "edtPesqCheck");
    return d;
  }
  static std::string Html(qv::ui::TestDriver& d, const std::string& nome) {
    // A control that is missing, or is not an HTML frame, reads as "(ausente)", so a failed
    // comparison shows plain text instead of crashing.
    auto* c = dynamic_cast<qv::ui::HTMLFrame*>(P(d).FindControl(nome));
    return c ? c->Html() : "(ausente)";
  }
  static std::string Legenda(qv::ui::TestDriver& d, const std::string& nome) {
    auto* c = dynamic_cast<qv::ui::Label*>(P(d).FindControl(nome));
    return c ? c->Caption() : "(ausente)";
  }
  std::vector<int64_t> Cartoes(qv::ui::TestDriver& d) {
    std::vector<int64_t> ids;
    // The movement ids of the route's entries, in display order.
    for (const auto& v : P(d).Rota()) ids.push_back(v.idmov);
    return ids;
  }
  // The number of requests the stub distance service has received.
  long Pedidos() { return stub_.servico("distancia").Pedidos(); }
};

// The log's customer-code rows do not break the statement; a movement without its log row is not
// a visit; a leg to or from a position of 0 is not measured, a previous position of 0 or a missing
// check-out gives the zero time, and the listing goes on.
TEST_F(RotaTest, CardsAndConnectorsOfTheDay) {
  auto d = Rota();
  EXPECT_TRUE(d->Messages().empty());
  EXPECT_EQ(Cartoes(*d), (std::vector<int64_t>{2001, 2002, 2008, 2011, 2012}));
  const std::string invalida = "Geolocalização inválida.";
  struct Conector { bool rota; const char* tempo; };
  // Connector i leads into card i. Connector 0 has no previous visit; connector 1 joins 2001 and
  // 2002; connector 4 joins 2012 to 2011, which has no check-out, so it has a route but a zero
  // time.
  const std::vector<Conector> conectores = {{false, "00:00:00"},
                                            {true, " 5 minuto(s) e 3 segundo(s)"},
                                            // to the visit at latitude 0: no way to 0,0
                                            {false, "0 dias, 1 hora(s) 23 minuto(s) e 20 segundo(s)"},
                                            {false, "00:00:00"},   // after the visit at latitude 0
                                            {true, "00:00:00"}};  // after the visit without check-out
  for (std::size_t i = 0; i < conectores.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string n = std::to_string(i);
    const std::string rota = Html(*d, "lbl12_" + n);
    // The route frame carries the invalid-location text exactly when no leg was measured.
    EXPECT_EQ(rota.find(invalida) == std::string::npos, conectores[i].rota) << rota;
    EXPECT_NE(Html(*d, "lbl13_" + n).find(conectores[i].tempo), std::string::npos) << Html(*d, "lbl13_" + n);
  }
  // The stand-in's texts for 2002 after 2001.
  const auto esperado = monitoring::fDistanciaTempo(
      R"({"rows":[{"elements":[{"distance":{"text":")" +
      webstub::TextoDistancia(webstub::MetrosEstrada({-15.6460, -56.1322}, {-15.6014, -56.0979})) + R"("}}]}]})");
  EXPECT_NE(Html(*d, "lbl12_1").find(text::ExtrairRegistro(esperado, 1, "|")), std::string::npos);
  // Only connectors 1 and 4 join two visits that both have positions.
  EXPECT_EQ(Pedidos(), 2);  // one per connector between two visits with positions
  EXPECT_EQ(Legenda(*d, "lbl_1"), "Pré-Venda  (Cancelado)");
  // Both the cancelled card's customer label and its value label carry the strike-through class;
  // card 0's do not.
  EXPECT_TRUE(P(*d).FindControl("lbl2_1")->HasClass("qv-riscado"));
  EXPECT_TRUE(P(*d).FindControl("lbl3_1")->HasClass("qv-riscado"));
  EXPECT_FALSE(P(*d).FindControl("lbl3_0")->HasClass("qv-riscado"));
  EXPECT_EQ(Legenda(*d, "lbl2_0"), "(C00001) - Bom Preço");
  EXPECT_EQ(Legenda(*d, "lbl3_0"), "R$1.234,50");
  EXPECT_NE(Html(*d, "lbl7_0").find("08:00:00"), std::string::npos);
  EXPECT_NE(Html(*d, "lbl8_0").find("08:20:00"), std::string::npos);
  // Card 3 is 2011, whose missing check-out leaves the time empty, so there is no colon at all.
  EXPECT_EQ(Html(*d, "lbl8_3").find(":"), std::string::npos);  // no check-out: empty time

  // With the movement type at index 1, no movement has a log row, so no cards are listed and the
  // earlier card panels are removed.
  d->Choose(kPainel, "cbTipoMovCheckIn", 1);  // bonus: 2009 has no log row
  d->PressEnter(kPainel, "edtPesqCheck");
  EXPECT_TRUE(Cartoes(*d).empty());
  EXPECT_EQ(P(*d).FindControl("pnl_0"), nullptr);
}

TEST_F(RotaTest, DistanceRequestIsEncodedAndCarriesTheKey) {
  const auto c = Servicos();
  const std::string url = monitoring::UrlDistancia(c, -14.6, -57.5, -15.60, -56.1);
  // The quotes, commas and bars are percent-encoded as %22, %2C and %7C; -15.60 is written as
  // -15.6; the key comes from Servicos().
  EXPECT_EQ(url, stub_.baseUrl() +
                     "/maps/api/distancematrix/json?origins=%22-14.6%2C-57.5%22%7C&destinations=%22-15.6%2C-56.1%22%7C"
                     "&sensor=false%7C&key=chave-teste");
  // One request per leg; both parts of the answer must be filled in.
  const auto respostas = monitoring::ConsultaDistancias(c, {{-14.6, -57.5, -15.60, -56.1}});
  ASSERT_EQ(respostas.size(), 1u);
  EXPECT_FALSE(respostas[0].distancia.empty());
  EXPECT_FALSE(respostas[0].duracao.empty());
  EXPECT_EQ(stub_.baseUrl() + stub_.servico("distancia").UltimoAlvo(), url);
}

// A failing service leaves the distances empty and the rest of the route as it is.
TEST_F(RotaTest, FailingServiceStillCompletesTheRoute) {
  for (const Falha falha : {Falha::Erro500, Falha::JsonInvalido, Falha::Enorme, Falha::EnormeEmPartes}) {
    SCOPED_TRACE(static_cast<int>(falha));
    stub_.servico("distancia").SetFalha(falha);
    auto d = Rota();
    // Removes the two extra visits after the listing, so the next iteration's Rota() can insert
    // them again.
    Sql("DELETE FROM TMOBILEPEDIDO WHERE SEQUENCIALMOB IN (2011, 2012)");
    Sql("DELETE FROM TMOV WHERE IDMOV IN (2011, 2012)");
    EXPECT_EQ(Cartoes(*d).size(), 5u);
    // Connector 4's distance is left blank, in bold tags with a single space.
    EXPECT_NE(Html(*d, "lbl12_4").find("<b> </b>"), std::string::npos) << Html(*d, "lbl12_4");
    EXPECT_NE(Html(*d, "lbl13_1").find("5 minuto(s)"), std::string::npos);
    EXPECT_TRUE(d->Messages().empty());
  }
}

// Once a request gets no answer, the legs not yet asked are not asked: one wait per listing.
TEST_F(RotaTest, UnreachableServiceCostsOneTimeOut) {
  auto c = Servicos();
  // With one request at a time, a request that never gets an answer stops the remaining legs, so
  // exactly one request is counted.
  c.simultaneas = 1;
  monitoring::DefineServicosWeb(c);
  stub_.servico("distancia").SetFalha(Falha::SemResposta);
  auto d = Rota();
  EXPECT_EQ(Pedidos(), 1);
  EXPECT_EQ(Cartoes(*d).size(), 5u);
  EXPECT_NE(Html(*d, "lbl13_1").find("5 minuto(s)"), std::string::npos);
}

TEST_F(RotaTest, AtMostTheHundredLowestIds) {
  // Creates 101 movements for seller 2, ids 3000 to 3100, each logged at position 0,0.
  for (int id = 3000; id <= 3100; ++id) {
    Sql("INSERT INTO TMOV (CODEMPRESA, IDMOV, CODVEN1, CODFILIAL, CODTMV, NUMEROMOV, DATAEMISSAO, VALORLIQUIDO, "
        "IDMOVMOBILE) VALUES (1, :ID, '2', 1, '2.1.01', :ID, CURRENT_DATE, 1, :ID)",
        {{"ID", id}});
    Sql("INSERT INTO TMOBILEPEDIDO (CODEMPRESA, SEQUENCIALMOB, SEQUENCIALZYN, TABELADESTINO, DATAEMISSAO, "
        "DATAFINALIZACAO, LATITUDE, LONGITUDE) VALUES (1, :ID, :TEXTO, 'TMOV', CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, 0, 0)",
        {{"ID", id}, {"TEXTO", std::to_string(id)}});
  }
  auto d = Painel("2", "Ana");
  d->Click(kPainel, "UniButton3");
  d->Fire(kPainel, "edtPesqCheck", "trigger", {{"button", 0}});
  const auto ids = Cartoes(*d);
  // The listing keeps the 100 lowest ids, so 3100 is dropped.
  ASSERT_EQ(ids.size(), 100u);
  EXPECT_EQ(ids.front(), 3000);  // seller 2's movement of the fixture has no log row
  EXPECT_EQ(ids.back(), 3099);
  // Every position is 0, so no leg is measured and no request is made.
  EXPECT_EQ(Pedidos(), 0);
}

TEST_F(RotaTest, IconsShareMapAndPrint) {
  auto d = Rota();
  d->Ajax(kPainel, "lbl10_0", "compartilhar");
  ASSERT_EQ(d->Messages().size(), 1u);
  EXPECT_EQ(d->Messages()[0]["text"], "Recurso em análise.");
  // Card 2 is 2008, which is at latitude 0, so the map icon reports an invalid location.
  d->Ajax(kPainel, "lbl11_2", "mapa");  // 2008: latitude 0
  EXPECT_EQ(d->Messages().back()["text"], "Localização Inválida");
  d->ClearCommands();
  d->Ajax(kPainel, "lbl11_0", "mapa");
  const auto scripts = d->Commands("script");
  ASSERT_EQ(scripts.size(), 1u);
  const std::string codigo = scripts[0]["code"];
  // The script opens the map at card 0's coordinates with zoom 20 and checks whether the window it
  // opened has been closed.
  EXPECT_NE(codigo.find(stub_.baseUrl() + "/maps/@-15.6014,-56.0979,20.0z"), std::string::npos);
  EXPECT_NE(codigo.find("newWin.closed"), std::string::npos);
  d->Ajax(kPainel, "lbl9_0", "imprimir");  // the card's order, printed to a file named after it
  ASSERT_TRUE(d->OnPage("TfrmVisualizaReport")) << qv::ui::Json(d->Errors()).dump();
  EXPECT_EQ(d->Get<monitoring::TfrmVisualizaReport>().frxPDFExport1.FileName.filename(),
            "Movimento - " + std::to_string(P(*d).Rota()[0].idmov) + ".pdf");
  d->ClearCommands();
  // There is no card 9, so the event produces no command.
  d->Ajax(kPainel, "lbl11_9", "mapa");  // never handed out
  EXPECT_TRUE(d->Commands().empty());
}

}  // namespace
}  // namespace qv::testes
