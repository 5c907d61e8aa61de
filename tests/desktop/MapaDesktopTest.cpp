// The map entries and their shared numbers, the day search with its totals, the customers with
// a position, the map click and the default map point.
#include <filesystem>

#include "platform/db/JsonStorage.h"
#include "server/CartoesDesktop.h"
#include "server/MapaDesktop.h"
#include "tests/desktop/DesktopFixture.h"

using namespace qv::server;
using qv::db::Currency;
using qv::ui::Json;

namespace fs = std::filesystem;

namespace {

constexpr const char* kForm = "TPrincDesktop";

Currency Reais(const char* texto) { return *Currency::parse(texto); }

TEST(MapaDesktopTextos, ValuesCoordinatesNamesAndLayers) {
  for (const auto& [valor, texto] : std::vector<std::pair<const char*, const char*>>{
           {"0", "R$ 0,00"}, {"1234.5", "R$ 1.234,50"}, {"-0.5", "R$ -0,50"}, {"1234567.8951", "R$ 1.234.567,90"}})
    EXPECT_EQ(TextoTotal(Reais(valor)), texto) << valor;
  for (const auto& [valor, texto] : std::vector<std::pair<double, const char*>>{
           {-15.5, "-15,5"}, {-56.123456789, "-56,123456789"}, {0.1, "0,1"}, {12, "12"}})
    EXPECT_EQ(TextoCoordenada(valor), texto);
  for (const auto& [nome, esperado] : std::vector<std::pair<const char*, const char*>>{
           {"  ATACADO CENTRO SUL ", "Atacado Centro Sul"},
           {"JOÃO DA SILVA", "JoÃo Da Silva"},  // only A to Z are lower-cased
           {"ana  maria", "Ana  Maria"},
           {"élcio ávila", "élcio ávila"},  // accented letters stay as they are
           {"Ana <b>Vendas</b>", "Ana <b>vendas</b>"},
           {"", ""}})
    EXPECT_EQ(fPrimeiraMaiuscula(nome), esperado) << nome;

  const auto padrao = CamadasMapa([](const char*) { return std::optional<std::string>(); });
  ASSERT_EQ(padrao.size(), 2u);
  EXPECT_EQ(padrao[0].caption, "Sintético");
  EXPECT_EQ(padrao[1].caption, "Analítico");
  EXPECT_EQ(padrao[1].url, padrao[0].url);  // the street tiles until a hybrid server is configured
  const auto hibrido = CamadasMapa([](const char* n) -> std::optional<std::string> {
    const std::string nome = n;
    if (nome == "QV_MAPA_ANALITICO_URL") return "https://tiles.exemplo/{z}/{x}/{y}.jpg";
    if (nome == "QV_MAPA_ANALITICO_SUBDOMINIOS") return "0123";
    if (nome == "QV_MAPA_ANALITICO_ZOOM") return "99";  // out of range: the maps' deepest, 22
    return std::nullopt;
  });
  EXPECT_EQ(hibrido[1].url, "https://tiles.exemplo/{z}/{x}/{y}.jpg");
  EXPECT_EQ(hibrido[1].subdomains, "0123");
  EXPECT_EQ(hibrido[1].maxZoom, 22);
  EXPECT_EQ(hibrido[0].url, padrao[0].url);
}

class MapaTest : public qv::testes::DesktopTest {
 protected:
  // The day of the worked example, 05/03/2024: two app orders of João ('1'), one of them
  // without a location; orders that must not appear (another seller, not from the app with
  // IDMOVMOBILE NULL or 0, not a sale, another day); a pre-registration of that day by another
  // seller and an older one.
  void DiaDeExemplo() {
    VendedoresApp();
    const char* pedidos[] = {
        "(5001, '1', '4567', '2024-03-05', '1', 1200, 50, 4.5, 20, 1234.5, 11, -15.6, -56.1)",
        "(5002, '1', '4568', '2024-03-05', '1', 100, 0, 0, 0, 100, 12, 0, 0)",
        "(5003, '2', '4569', '2024-03-05', '1', 999, 0, 0, 0, 999, 13, -15.7, -56.2)",
        "(5004, '1', '4570', '2024-03-05', '1', 77, 0, 0, 0, 77, NULL, -15.8, -56.3)",
        "(5005, '1', '4571', '2024-03-05', '2', 88, 0, 0, 0, 88, 14, -15.8, -56.3)",
        "(5006, '1', '4572', '2024-03-06', '1', 66, 0, 0, 0, 66, 15, -15.8, -56.3)",
        "(5007, 'SUP01', '4573', '2024-03-05', '1', 55, 0, 0, 0, 55, 16, -15.9, -56.4)",
        "(5008, '1', '4574', '2024-03-05', '1', 33, 0, 0, 0, 33, 0, -15.8, -56.3)"};
    for (const char* p : pedidos)
      Sql(std::string("INSERT INTO TMOV (CODEMPRESA, IDMOV, CODVEN1, NUMEROMOV, DATAEMISSAO, TIPO, VALORBRUTO, "
                      "VALORFRETE, VALORDESP, VALORDESC, VALORLIQUIDO, IDMOVMOBILE, LATITUDE, LONGITUDE) VALUES (1, ") +
          (p + 1));
    Sql("INSERT INTO FCFO (CODEMPRESA, CODCFO, ID, NOME, NOMEFANTASIA, IDPRECLI, STATUSPRECADASTRO, DATACRIACAO, "
        "LATITUDE, LONGITUDE) VALUES (1, 'C00045', 45, 'Padaria', 'Pão & \"Mel\" <Centro> Ltda', 7, 'P', "
        "'2024-03-05 14:30:00', -15.61, -56.12)");
    Sql("INSERT INTO FCFO (CODEMPRESA, CODCFO, ID, NOME, NOMEFANTASIA, IDPRECLI, DATACRIACAO, LATITUDE, LONGITUDE) "
        "VALUES (1, 'C00046', 46, 'Antiga', 'Antiga', 8, '2024-03-04 09:00:00', -15.62, -56.13)");
  }

  void Pesquisa(qv::ui::TestDriver& d, const std::string& dia, int vendedor) {
    d.Click(kForm, "btnFollowUp");  // the follow-up panel, to see and click its lines
    d.Type(kForm, "edtDataMov", dia);
    d.Choose(kForm, "cbVendMapa", vendedor);
    d.Click(kForm, "btnPesqPedidos");
  }

  std::vector<std::string> Linhas(qv::ui::TestDriver& d) { return D(d).listFollowUp.Items(); }

  int LinhaQueComeca(qv::ui::TestDriver& d, const std::string& inicio) {
    const auto linhas = Linhas(d);
    for (size_t i = 0; i < linhas.size(); ++i)
      if (linhas[i].starts_with(inicio)) return static_cast<int>(i);
    return -1;
  }

  // Every marker n, line n and tbMapa row n describe one record.
  void ConfereNumeros(qv::ui::TestDriver& d) {
    auto& desk = D(d);
    const Json& marcadores = desk.UniMap1.Prop("markers");
    const auto& linhas = desk.tbMapa().Linhas();
    ASSERT_EQ(static_cast<int>(marcadores.size()), desk.listFollowUp.Count());
    ASSERT_EQ(static_cast<int>(linhas.size()), desk.listFollowUp.Count());
    for (size_t i = 0; i < linhas.size(); ++i) {
      const int n = static_cast<int>(i) + 1;
      EXPECT_EQ(marcadores[i]["id"], n);
      EXPECT_EQ(linhas[i].idMapa, n);
      EXPECT_EQ(linhas[i].indexFollowUp, n);
      EXPECT_EQ(marcadores[i]["openPopup"], marcadores[i]["lat"] != 0.0 || marcadores[i]["lng"] != 0.0);
    }
  }

  const Json& Marcador(qv::ui::TestDriver& d, int n) { return D(d).UniMap1.Prop("markers")[n - 1]; }
};

}  // namespace

TEST_F(MapaTest, DaySearchOfTheWorkedExample) {
  DiaDeExemplo();
  auto d = Desktop();
  Pesquisa(*d, "05/03/2024", 0);  // João
  auto linhas = Linhas(*d);
  ASSERT_EQ(linhas.size(), 3u);
  std::vector<std::string> pedidos(linhas.begin(), linhas.begin() + 2);
  std::sort(pedidos.begin(), pedidos.end());
  EXPECT_EQ(pedidos, (std::vector<std::string>{"|4567|  R$1.234,50", "|4568|  R$100,00 | SEM LOCALIZAÇÃO"}));
  EXPECT_EQ(linhas[2], "|C00045| Pão & \"Mel\" <Centro>");
  ConfereNumeros(*d);

  const int localizado = LinhaQueComeca(*d, "|4567|") + 1;
  EXPECT_EQ(Marcador(*d, localizado)["popup"], "<b> R$1.234,50</b>");
  EXPECT_DOUBLE_EQ(Marcador(*d, localizado)["lat"].get<double>(), -15.6);
  EXPECT_EQ(Marcador(*d, localizado)["icon"], "");
  EXPECT_EQ(Marcador(*d, 3)["popup"], "<b> Pão &amp; &quot;Mel&quot; &lt;Centro&gt; </b>");
  EXPECT_EQ(Marcador(*d, 3)["icon"], img::Cliente);
  // The map moves to the middle of the located entries (the order without a location left out).
  EXPECT_NEAR(D(*d).UniMap1.CenterLat(), (-15.6 - 15.61) / 2, 1e-9);
  EXPECT_NEAR(D(*d).UniMap1.CenterLng(), (-56.1 - 56.12) / 2, 1e-9);
  EXPECT_EQ(D(*d).tbMapa().Linhas()[localizado - 1].identificador, "5001");
  EXPECT_EQ(D(*d).tbMapa().Linhas()[localizado - 1].tipo, "TMOV");
  EXPECT_EQ(D(*d).tbMapa().Linhas()[2], (LinhaMapa{"C00045", 3, "FCFO", 3}));

  EXPECT_EQ(d->Shown(kForm, "lblTotalBruto", "caption"), "R$ 1.300,00");
  EXPECT_EQ(d->Shown(kForm, "lblTotalFrete", "caption"), "R$ 50,00");
  EXPECT_EQ(d->Shown(kForm, "lblTotalDespesa", "caption"), "R$ 4,50");
  EXPECT_EQ(d->Shown(kForm, "lblTotalDesconto", "caption"), "R$ 20,00");
  EXPECT_EQ(d->Shown(kForm, "lblTotalLiquido", "caption"), "R$ 1.334,50");

  // A day without orders of the seller: totals back to zero, the day's pre-registrations stay.
  Pesquisa(*d, "04/03/2024", 0);
  EXPECT_EQ(Linhas(*d), std::vector<std::string>{"|C00046| Antiga"});
  EXPECT_EQ(d->Shown(kForm, "lblTotalLiquido", "caption"), "R$ 0,00");
  EXPECT_EQ(d->Shown(kForm, "lblTotalBruto", "caption"), "R$ 0,00");
  ConfereNumeros(*d);
}

TEST_F(MapaTest, SearchFiltersByTheSellersCodeAndAcceptsNoInvalidDay) {
  DiaDeExemplo();
  auto d = Desktop();
  Pesquisa(*d, "05/03/2024", 2);  // the code with letters
  EXPECT_EQ(Linhas(*d), (std::vector<std::string>{"|4573|  R$55,00", "|C00045| Pão & \"Mel\" <Centro>"}));
  EXPECT_EQ(d->Shown(kForm, "lblTotalLiquido", "caption"), "R$ 55,00");
  Pesquisa(*d, "31/02/2024", 0);  // no such day: an empty map, no error
  EXPECT_TRUE(Linhas(*d).empty());
  EXPECT_TRUE(d->Errors().empty());
}

TEST_F(MapaTest, EntriesOfEveryWriterShareOneNumberAndOpenTheirRecords) {
  DiaDeExemplo();
  auto d = Desktop();
  Pesquisa(*d, "05/03/2024", 0);
  // The importers number on after the lines already there.
  d->Run([](qv::ui::Session& s) {
    auto& desk = s.Get<TPrincDesktop>();
    EXPECT_EQ(desk.pAdicionaEntradaMapa(EntradaPedidoImportado("5003", "4569", Currency::fromUnits(999), -15.7, -56.2)), 4);
    EXPECT_EQ(desk.pAdicionaEntradaMapa(EntradaPreCadastroImportado("C00046", "Antiga Mercearia do Bairro", "", -15.62, -56.13)),
              5);
    EXPECT_EQ(desk.pAdicionaEntradaMapa(EntradaPreCadastroImportado("12345", "Sem Letra", "Zé <Contato>", -15.63, -56.14)),
              6);
  });
  ConfereNumeros(*d);
  EXPECT_EQ(Linhas(*d)[3], "|4569|  R$999,00");
  EXPECT_EQ(Linhas(*d)[4], "|C00046| Antiga Mercearia do ");
  EXPECT_EQ(Marcador(*d, 5)["popup"], "<b>Antiga Merceari</b>");  // 15 characters without a contact
  EXPECT_EQ(Marcador(*d, 5)["title"], "|C00046|Antiga Mercearia do Bairro|");
  EXPECT_EQ(Marcador(*d, 6)["popup"], "<b>Zé &lt;Contato&gt;</b>");

  // A click on a line opens the popup of the marker with the same number.
  d->ClearCommands();
  d->Fire(kForm, "listFollowUp", "click", {{"index", 3}});
  ASSERT_EQ(d->Commands("mapOpenPopup").size(), 1u);
  EXPECT_EQ(d->Commands("mapOpenPopup")[0]["id"], 4);

  // A double-click finds an order by its line's position, a customer by its code.
  d->Fire(kForm, "listFollowUp", "dblclick", {{"index", LinhaQueComeca(*d, "|4567|")}});
  d->Fire(kForm, "listFollowUp", "dblclick", {{"index", 2}});
  d->Fire(kForm, "UniMap1", "markerdblclick", {{"id", 4}});
  d->Fire(kForm, "UniMap1", "markerdblclick", {{"id", 6}});
  EXPECT_EQ(aberto_.pedidos, (std::vector<int64_t>{5001, 5003}));
  EXPECT_EQ(aberto_.clientes, (std::vector<std::string>{"C00045"}));  // 12345 is not in FCFO

  // A customer code beginning with a digit is taken for an order on its line; an order that has
  // gone is reported from its line and opens nothing from its marker.
  Sql("INSERT INTO FCFO (CODEMPRESA, CODCFO, NOMEFANTASIA) VALUES (1, '12345', 'Sem Letra')");
  Sql("DELETE FROM TMOV WHERE IDMOV = 5003");
  aberto_ = {};
  for (const auto& [controle, evento, params, alerta] : std::vector<std::tuple<const char*, const char*, Json, bool>>{
           {"listFollowUp", "dblclick", {{"index", 5}}, true},
           {"UniMap1", "markerdblclick", {{"id", 6}}, false},
           {"listFollowUp", "dblclick", {{"index", 3}}, true},
           {"UniMap1", "markerdblclick", {{"id", 4}}, false}}) {
    d->ClearCommands();
    d->Fire(kForm, controle, evento, params);
    ASSERT_EQ(d->Dialogs().size(), alerta ? 1u : 0u) << controle << params;
    if (alerta) {
      EXPECT_EQ(d->Dialogs()[0]["text"], "Registro não encontrado.");
      EXPECT_EQ(d->Dialogs()[0]["title"], "Erro");
      EXPECT_EQ(d->Dialogs()[0]["type"], "error");
    }
  }
  EXPECT_EQ(aberto_.clientes, (std::vector<std::string>{"12345"}));
  EXPECT_TRUE(aberto_.pedidos.empty());
}

TEST_F(MapaTest, CustomersWithAPosition) {
  Sql("UPDATE FCFO SET LATITUDE = -15.5, LONGITUDE = -56.5 WHERE CODCFO = 'C00001'");
  Sql("UPDATE FCFO SET LATITUDE = 0, LONGITUDE = 0 WHERE CODCFO = 'C00002'");  // no position
  auto d = Desktop();
  d->Click(kForm, "btnFollowUp");
  d->Click(kForm, "UniButton4");
  EXPECT_EQ(Linhas(*d), std::vector<std::string>{"|C00001| Bom Preço"});
  EXPECT_EQ(Marcador(*d, 1)["popup"], "<b> Bom Preço </b>");
  EXPECT_EQ(D(*d).tbMapa().Linhas(), (std::vector<LinhaMapa>{{"C00001", 1, "FCFO", 1}}));
  d->Fire(kForm, "listFollowUp", "dblclick", {{"index", 0}});
  EXPECT_EQ(aberto_.clientes, std::vector<std::string>{"C00001"});

  Sql("UPDATE FCFO SET LATITUDE = NULL");
  d->ClearCommands();
  d->Click(kForm, "UniButton4");
  EXPECT_EQ(d->Messages().at(0)["text"], "Ops, nenhum cliente foi encontrado :(");
  EXPECT_TRUE(Linhas(*d).empty());
}

TEST_F(MapaTest, MapClickAndTheDefaultPointWrittenWhole) {
  auto d = Desktop();
  const fs::path config = dir_ / "Config.json";
  const auto antes = fs::last_write_time(config);

  // Before any click nothing is saved.
  d->Fire(kForm, "UniPopupMenu1", "click", {{"item", "DefinirLocalPadro1"}});
  EXPECT_EQ(d->Shown(kForm, "lblLatLong", "caption"), "Clique com o botão esquerdo p/ validar a localização no mapa!");
  EXPECT_EQ(fs::last_write_time(config), antes);
  d->Fire(kForm, "UniPopupMenu1", "click", {{"item", "AdicionarPonto1"}});  // disabled: refused

  d->Fire(kForm, "UniMap1", "mapclick", {{"lat", -15.5}, {"lng", -56.25}});
  EXPECT_EQ(d->Shown(kForm, "lblLatLong", "caption"), "Latitude: -15,5 / Longitude: -56,25");
  d->Fire(kForm, "UniMap1", "maprightclick", {{"lat", -15.5}, {"lng", -56.25}, {"x", 300}, {"y", 200}});
  ASSERT_EQ(d->Commands("popupMenu").size(), 1u);
  EXPECT_EQ(d->Commands("popupMenu")[0]["x"], 300);
  d->Fire(kForm, "UniPopupMenu1", "click", {{"item", "DefinirLocalPadro1"}});
  EXPECT_DOUBLE_EQ(D(*d).UniMap1.CenterLat(), -14.6279);  // the map on screen stays

  const auto salvo = qv::db::LoadJsonStorage(config.string());
  EXPECT_DOUBLE_EQ(salvo.asFloat(0, "LATITUDEPADRAO"), -15.5);
  EXPECT_DOUBLE_EQ(salvo.asFloat(0, "LONGITUDEPADRAO"), -56.25);
  EXPECT_EQ(salvo.asString(0, "CAMINHOBASE"), fdb_.string());
  for (const auto& f : fs::directory_iterator(dir_))  // no half-written file left beside it
    EXPECT_TRUE(f.path().extension() != ".tmp" && f.path().filename().string().find("Config.json.") == std::string::npos)
        << f.path();
  auto outra = Desktop();
  EXPECT_DOUBLE_EQ(D(*outra).UniMap1.CenterLat(), -15.5);
  EXPECT_DOUBLE_EQ(D(*outra).UniMap1.CenterLng(), -56.25);

  // A file that cannot be replaced is said, and the old one stays whole.
  fs::remove(config);
  fs::create_directory(config);
  d->ClearCommands();
  d->Fire(kForm, "UniMap1", "mapclick", {{"lat", -16.0}, {"lng", -57.0}});
  d->Fire(kForm, "UniPopupMenu1", "click", {{"item", "DefinirLocalPadro1"}});
  ASSERT_EQ(d->Messages().size(), 1u);
  EXPECT_NE(d->Messages()[0]["text"].get<std::string>().find("Config.json"), std::string::npos);
}
