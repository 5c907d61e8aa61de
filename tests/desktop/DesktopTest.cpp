// The desktop's show, menu, seller cards, notifications, cloud sign-in and footer.
#include <thread>

#include "platform/db/JsonStorage.h"
#include "platform/text/Dates.h"
#include "server/ConfigNuvem.h"
#include "server/Configuracao.h"
#include "server/MainModule.h"
#include "server/ServerModule.h"
#include "tests/desktop/DesktopFixture.h"

using namespace qv::server;
using qv::testes::Base;
using qv::ui::Json;
using qv::ui::TestDriver;

namespace {

constexpr const char* kForm = "TPrincDesktop";
constexpr const char* kSemPermissao = "Usuário sem permissão p/ este recurso.";

class DesktopFormTest : public qv::testes::DesktopTest {
 protected:
  // Writes both periods into row 0 of the configuration table, storing an empty optional as NULL,
  // and saves. SalvaConfig returns an empty string on success, so any other text stops the test
  // here.
  void Periodos(std::optional<int64_t> exportacao, std::optional<int64_t> importacao) {
    sm_->ComConfig([&](qv::db::MemTable& t) {
      if (exportacao) t.set(0, "TEMPOEXP", *exportacao);
      else t.setNull(0, "TEMPOEXP");
      if (importacao) t.set(0, "TEMPOIMP", *importacao);
      else t.setNull(0, "TEMPOIMP");
    });
    ASSERT_EQ(sm_->SalvaConfig(), "");
  }
  // Reads one PRECOn flag of a seller. It gives "?" when no row matches, so a missing seller fails
  // the comparison instead of indexing an empty result.
  std::string Preco(const std::string& codven, int n) {
    const auto rows = sm_->Conexao().query("SELECT PRECO" + std::to_string(n) + " FROM TMOBILE WHERE CODVEN = :C",
                                           {{"C", codven}});
    return rows.empty() ? "?" : rows[0][0].asString();
  }
  // Today's local date in the Brazilian format, which is the text the three date edits get on
  // show.
  static std::string Hoje() {
    const auto d = qv::text::LocalNow().date;
    return qv::text::FormatDateBR(d);
  }
  // Text of the last command, or an empty string when there is none, so comparing it with ""
  // checks that nothing was shown.
  static std::string UltimoTexto(const std::vector<Json>& comandos) {
    return comandos.empty() ? std::string() : comandos.back()["text"].get<std::string>();
  }
};

}  // namespace

TEST_F(DesktopFormTest, ShowFillsFooterCardsDatesAndMapAndSignsIn) {
  VendedoresApp();
  auto d = Desktop();
  auto& desk = D(*d);
  EXPECT_TRUE(d->Errors().empty());
  EXPECT_EQ(d->Shown(kForm, "lblCNPJ", "caption"), "CNPJ: 12345678000190");
  EXPECT_EQ(desk.CNPJ(), "12345678000190");
  EXPECT_EQ(d->Shown(kForm, "lblVersaoMob", "caption"), "Versão Mobile: 23.05.01");
  EXPECT_EQ(d->Shown(kForm, "lblVersao", "caption"), "Build: " + VersaoArquivo());
  EXPECT_FALSE(desk.frameSplash.Html().empty());
  for (const char* data : {"edtDataMov", "edtDataIni", "edtDataFim"}) EXPECT_EQ(d->Shown(kForm, data, "text"), Hoje());
  // Five TMOBILE rows go in but only '1', '2' and 'SUP01' get cards, because '9' lacks a cloud
  // user id and '10' is inactive.
  EXPECT_EQ(desk.Vendedores().size(), 3u);
  EXPECT_DOUBLE_EQ(desk.UniMap1.CenterLat(), -14.6279);
  EXPECT_DOUBLE_EQ(desk.UniMap1.CenterLng(), -57.507);
  EXPECT_EQ(desk.UniMap1.Zoom(), 12);
  EXPECT_EQ(desk.UniMap1.Prop("layers").size(), 2u);
  EXPECT_EQ(desk.UniMap1.Prop("layers")[0]["caption"], "Sintético");
  EXPECT_EQ(desk.UniMap1.Prop("layers")[1]["caption"], "Analítico");
  // The service account signed in during show, which is why its uid fills edtUser.
  EXPECT_TRUE(desk.fAutenticado());
  EXPECT_EQ(desk.edtUser.Text(), kUidServico);
  EXPECT_EQ(d->Shown(kForm, "listaLog", "items"), Json::array({"Nenhum registro encontrado..."}));
  EXPECT_EQ(d->Shown(kForm, "lblContaNotif", "visible"), false);
}

TEST_F(DesktopFormTest, FailedConnectEndsTheShowWithTheDesignState) {
  VendedoresApp();
  Periodos(30, 30);
  // Pointing the base at a file that does not exist makes the reconnect fail, so the module is
  // left unconnected for the show below.
  sm_->ComConfig([&](qv::db::MemTable& t) { t.set(0, "CAMINHOBASE", (dir_ / "sumiu.fdb").string()); });
  ASSERT_EQ(sm_->SalvaConfig(), "");
  EXPECT_ANY_THROW(sm_->Conectar());
  ASSERT_FALSE(sm_->Conexao().connected());
  auto d = NovaSessao();
  d->Run([](qv::ui::Session& s) {
    // The login form cannot check a user without the database, so the logged-in user is set
    // directly before the desktop is shown.
    s.As<TUniMainModule>().IDUsuarioLogado = 1;
    s.Get<TPrincDesktop>().Show();
  });
  auto& desk = D(*d);
  EXPECT_TRUE(d->OnPage(kForm));
  EXPECT_EQ(d->Errors().size(), 1u);  // the database's own error
  EXPECT_EQ(desk.lblVersao.Caption(), "Build: " + VersaoArquivo());
  EXPECT_EQ(desk.lblCNPJ.Caption(), "CNPJ:");
  EXPECT_EQ(desk.CNPJ(), "");
  EXPECT_TRUE(desk.Vendedores().empty());
  EXPECT_EQ(desk.cbVendMapa.Items(), std::vector<std::string>{"Vendedor"});
  // Both periods are 30 minutes, yet neither timer is armed: the show stops at the failure and
  // leaves the form as it was designed.
  EXPECT_FALSE(desk.TempoExp.Enabled());
  EXPECT_FALSE(desk.TempoImp.Enabled());
  EXPECT_DOUBLE_EQ(desk.UniMap1.CenterLat(), -14.6279);
  EXPECT_EQ(desk.FAutenticacao, nullptr);
  d->Click(kForm, "lblCNPJ");  // nothing to copy yet
  EXPECT_TRUE(d->Commands("clipboard").empty());
}

// A period in minutes becomes an interval in milliseconds, so 30 gives 30 × 60,000 = 1,800,000. An
// export period of 29 is not armed while 30 is, and a NULL or 0 period leaves its timer off.
// 1,000,000 minutes would be 60,000,000,000 ms, which is beyond int, so it is held at INT_MAX.
TEST_F(DesktopFormTest, TimersAreArmedFromTheConfiguredMinutes) {
  struct Caso {
    std::optional<int64_t> exp, imp;
    int intervaloExp, intervaloImp;  // 0: not armed
  };
  for (const auto& c : std::vector<Caso>{{30, 0, 1'800'000, 0},
                                         {29, std::nullopt, 0, 0},
                                         {std::nullopt, std::nullopt, 0, 0},
                                         {45, 60, 2'700'000, 3'600'000},
                                         {1'000'000, 30, INT_MAX, 1'800'000}}) {
    SCOPED_TRACE(c.intervaloExp);
    Periodos(c.exp, c.imp);
    auto d = Desktop();
    auto& desk = D(*d);
    EXPECT_EQ(desk.TempoExp.Enabled(), c.intervaloExp > 0);
    EXPECT_EQ(desk.TempoImp.Enabled(), c.intervaloImp > 0);
    if (c.intervaloExp) EXPECT_EQ(desk.TempoExp.Interval(), c.intervaloExp);
    if (c.intervaloImp) EXPECT_EQ(desk.TempoImp.Interval(), c.intervaloImp);
  }
  // A period set to 0 switches its armed timer off at the next arming; the other keeps running.
  Periodos(45, 60);
  auto d = Desktop();
  // Re-arming reads the saved periods again, so the change takes effect without a new session.
  Periodos(0, 60);
  d->Run([](qv::ui::Session& s) { s.Get<TPrincDesktop>().ArmaTemporizadores(); });
  EXPECT_FALSE(D(*d).TempoExp.Enabled());
  EXPECT_TRUE(D(*d).TempoImp.Enabled());
}

// Only a parameter equal to exactly "T" keeps its price column on for the sellers. Seller '1'
// starts with all five flags 'T', so 't' for the third column and a missing row for the fifth both
// turn into 'F'.
TEST_F(DesktopFormTest, AjustaPrecosSwitchesOffTheColumnsTheErpDoesNotUse) {
  VendedoresApp();
  Sql("UPDATE GPARAMETROS SET PARVALOR = 'T' WHERE PARAMETRO IN ('T_USAPRECOPROD1', 'T_USAPRECOPROD2', "
      "'T_USAPRECOPROD4')");
  Sql("UPDATE GPARAMETROS SET PARVALOR = 't' WHERE PARAMETRO = 'T_USAPRECOPROD3'");  // not exactly "T"
  Sql("DELETE FROM GPARAMETROS WHERE PARAMETRO = 'T_USAPRECOPROD5'");
  auto d = Desktop();
  EXPECT_EQ(Preco("1", 1), "T");
  EXPECT_EQ(Preco("1", 2), "T");
  EXPECT_EQ(Preco("1", 3), "F");
  EXPECT_EQ(Preco("1", 4), "T");
  EXPECT_EQ(Preco("1", 5), "F");

  // A parameter that cannot be read changes nothing.
  Sql("UPDATE TMOBILE SET PRECO3 = 'T', PRECO5 = 'T'");
  // With the value column dropped the parameter query fails, and the flags set back to 'T' above
  // must stay as they are.
  Sql("ALTER TABLE GPARAMETROS DROP PARVALOR");
  d->Run([](qv::ui::Session& s) { s.Get<TPrincDesktop>().pAjustaPrecos(); });
  EXPECT_EQ(Preco("1", 3), "T");
  EXPECT_EQ(Preco("1", 5), "T");
}

// The desktop's start never waits on a seller row another user holds: the adjustment is
// skipped with one line and made at the next start.
TEST_F(DesktopFormTest, AjustaPrecosDoesNotWaitOnASellerRowInUse) {
  VendedoresApp();
  // With no price parameters at all, every column would be switched off, so any change the
  // adjustment makes is easy to see.
  Sql("DELETE FROM GPARAMETROS WHERE PARAMETRO STARTING WITH 'T_USAPRECOPROD'");
  auto d = Desktop();
  Sql("UPDATE TMOBILE SET PRECO1 = 'T', PRECO2 = 'T', PRECO3 = 'T'");
  // The no-op update locks seller '1' in another transaction while the adjustment runs, and the
  // rollback frees it afterwards. Seller '2' also keeps 'T', so one locked row stops the change
  // for every seller.
  sm_->Conexao().transaction([&](qv::db::Transaction& outro) {
    outro.execute("UPDATE TMOBILE SET OBSERVACAO = OBSERVACAO WHERE CODVEN = '1'");
    d->Run([](qv::ui::Session& s) { s.Get<TPrincDesktop>().pAjustaPrecos(); });
    outro.rollback();
  });
  const std::vector<std::string> linha{
      "Colunas de preço dos vendedores não ajustadas: registro em uso por outro usuário. O ajuste será feito no "
      "próximo acesso."};
  EXPECT_EQ(D(*d).listaLog.Items(), linha);
  EXPECT_EQ(Preco("1", 1), "T");
  EXPECT_EQ(Preco("2", 1), "T");

  // Once the lock is gone the same call switches the columns off and adds no further line to the
  // log.
  d->Run([](qv::ui::Session& s) { s.Get<TPrincDesktop>().pAjustaPrecos(); });
  EXPECT_EQ(D(*d).listaLog.Items(), linha);
  EXPECT_EQ(Preco("1", 1), "F");
  EXPECT_EQ(Preco("2", 3), "F");
}

// Both periods are set so that both timers are armed before each event, which shows whether an
// opening stops them.
TEST_F(DesktopFormTest, MenuEventsOpenTheirFormsForAGrantedUser) {
  Periodos(30, 40);
  const CargaEnvio completa{0, 430, {"pnlProdutos", "pnlClientes", "pnlCondPgto", "pnlStatusMov", "pnlVendedores"}};
  struct Caso {
    const char* evento;
    std::optional<CargaEnvio> envio;
    bool timersParam;  // the partial loads stop both timers
  };
  // sincronizeenv opens the full load and leaves the timers running. Each partial load opens with
  // its own panels and stops both timers.
  for (const auto& c : std::vector<Caso>{{"sincronizeenv", completa, false},
                                         {"clientescomp", CargaEnvio{2, 110, {"pnlClientes"}}, true},
                                         {"produtoscomp", CargaEnvio{1, 196, {"pnlProdutos"}}, true},
                                         {"vendedorcomp", CargaEnvio{3, 240, {"pnlCondPgto", "pnlStatusMov", "pnlVendedores"}}, true}}) {
    SCOPED_TRACE(c.evento);
    aberto_ = {};
    auto d = Desktop();
    d->Ajax(kForm, "UniHTMLFrame1", c.evento);
    ASSERT_EQ(aberto_.envios.size(), 1u);
    EXPECT_EQ(aberto_.envios[0], *c.envio);
    EXPECT_EQ(D(*d).TempoExp.Enabled(), !c.timersParam);
    EXPECT_EQ(D(*d).TempoImp.Enabled(), !c.timersParam);
    EXPECT_TRUE(d->Dialogs().empty());
  }

  // A new session gets one imported order on the map, to show that opening the receive form leaves
  // that entry in the follow-up list, the markers and the map table.
  aberto_ = {};
  auto d = Desktop();
  d->Run([](qv::ui::Session& s) {
    s.Get<TPrincDesktop>().pAdicionaEntradaMapa(EntradaPedidoImportado("1", "1", {}, -15, -56));
  });
  d->Ajax(kForm, "UniHTMLFrame1", "sincronizerec");
  ASSERT_EQ(aberto_.recebimentos.size(), 1u);
  // The receive form gets the company's CNPJ with no seller, unlike the receive started from a
  // card further on.
  EXPECT_EQ(aberto_.recebimentos[0], (Recebimento{"12345678000190", std::nullopt}));
  // The map is the run's to clear once it has started: the opening alone leaves it as it was.
  EXPECT_EQ(D(*d).listFollowUp.Count(), 1);
  EXPECT_EQ(D(*d).UniMap1.MarkerCount(), 1);
  EXPECT_EQ(D(*d).tbMapa().Linhas().size(), 1u);
  d->Ajax(kForm, "UniHTMLFrame1", "vendedorcad");
  EXPECT_EQ(aberto_.vendedores, 1);
  // These two events open nothing and only warn with a toast.
  for (const char* alterados : {"clientesalt", "produtosalt"}) {
    d->ClearCommands();
    d->Ajax(kForm, "UniHTMLFrame1", alterados);
    ASSERT_EQ(d->Toasts().size(), 1u) << alterados;
    EXPECT_EQ(d->Toasts()[0]["text"], "Função indisponível!");
    EXPECT_EQ(d->Toasts()[0]["type"], "warning");
  }
}

// A user with VANTRI_ACESSO only is refused every menu event with the same info dialog and gets no
// toast. Its timers stay armed because nothing opened.
TEST_F(DesktopFormTest, MenuRefusesWithoutTheRightAndIgnoresUnknownNames) {
  Periodos(30, 40);
  auto d = Desktop("VENDAS", "senha");  // VANTRI_ACESSO only
  for (const char* evento : {"sincronizeenv", "sincronizerec", "clientescomp", "clientesalt", "produtoscomp",
                             "produtosalt", "vendedorcomp", "vendedorcad"}) {
    d->ClearCommands();
    d->Ajax(kForm, "UniHTMLFrame1", evento);
    SCOPED_TRACE(evento);
    ASSERT_EQ(d->Dialogs().size(), 1u);
    EXPECT_EQ(d->Dialogs()[0]["text"], kSemPermissao);
    EXPECT_EQ(d->Dialogs()[0]["type"], "info");
    EXPECT_TRUE(d->Toasts().empty());
  }
  EXPECT_TRUE(aberto_.nada());
  EXPECT_TRUE(D(*d).TempoExp.Enabled());
  EXPECT_TRUE(D(*d).TempoImp.Enabled());

  auto admin = Desktop();
  // Event names are matched exactly. A different letter case, a trailing space, a prefix or an
  // empty name sends no command at all.
  for (const char* evento : {"SincronizeEnv", "CLIENTESCOMP", "clientescomp ", "vendedor", "", "venda"}) {
    admin->ClearCommands();
    admin->Ajax(kForm, "UniHTMLFrame1", evento);
    EXPECT_TRUE(admin->Commands().empty()) << evento;
  }
  EXPECT_TRUE(aberto_.nada());
}

// With every payment term's EXPORTAPALM set to 'F', the full load refuses with a dialog and opens
// nothing.
TEST_F(DesktopFormTest, FullLoadNeedsAPaymentTermMarkedForExport) {
  Sql("UPDATE TCONDPGTO SET EXPORTAPALM = 'F'");
  auto d = Desktop();
  d->Ajax(kForm, "UniHTMLFrame1", "sincronizeenv");
  EXPECT_EQ(UltimoTexto(d->Dialogs()), "Nenhuma condição de pagamento selecionada p/ exportação, verifique.");
  EXPECT_TRUE(aberto_.envios.empty());
}

// A wrong service password makes the sign-in at show fail with its message. The later receive
// event then opens nothing, shows no dialog and keeps the map entry.
TEST_F(DesktopFormTest, ReceiveStopsSilentlyWhenTheCloudRefused) {
  auto nuvem = Nuvem();
  nuvem.password = "errada";
  DefineConfiguracaoNuvem(nuvem);
  auto d = Desktop();
  EXPECT_EQ(UltimoTexto(d->Messages()), "Senha inválida, verifique.");
  d->Run([](qv::ui::Session& s) {
    s.Get<TPrincDesktop>().pAdicionaEntradaMapa(EntradaPedidoImportado("1", "1", {}, -15, -56));
  });
  d->ClearCommands();
  d->Ajax(kForm, "UniHTMLFrame1", "sincronizerec");
  EXPECT_TRUE(d->Dialogs().empty());  // only the sign-in's own message
  EXPECT_EQ(d->Messages().size(), 1u);
  EXPECT_TRUE(aberto_.recebimentos.empty());
  EXPECT_EQ(D(*d).listFollowUp.Count(), 1);
}

// With the send opener set to null, the partial load only warns and the timers keep running, so
// they are stopped only when a form actually opens.
TEST_F(DesktopFormTest, AFormNotInThisBuildIsUnavailableAndTheTimersKeepRunning) {
  Periodos(30, 40);
  Aberturas().envio = nullptr;
  auto d = Desktop();
  d->Ajax(kForm, "UniHTMLFrame1", "clientescomp");
  EXPECT_EQ(UltimoTexto(d->Toasts()), "Função indisponível!");
  EXPECT_TRUE(D(*d).TempoExp.Enabled());
  EXPECT_TRUE(D(*d).TempoImp.Enabled());
}

// The cards list the sellers in the order shown, with their names as stored. The HTML escapes
// them, so no raw tag reaches the page.
TEST_F(DesktopFormTest, SellerCardsEscapeNamesAndCarryTheExactCode) {
  VendedoresApp();
  auto d = Desktop();
  auto& desk = D(*d);
  EXPECT_EQ(desk.Vendedores(), (std::vector<VendedorCartao>{{"1", "João da Silva"},
                                                             {"2", "Ana <b>Vendas</b> D'Ávila"},
                                                             {"SUP01", "Carlos Supervisor"}}));
  const std::string html = desk.UniHTMLFrame5.Html();
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_NE(html.find("<h3>Ana &lt;b&gt;Vendas&lt;/b&gt; D&#39;Ávila</h3>"), std::string::npos);
  // The cut is made on the raw name before escaping, and Á counts as one character in "Ana
  // <b>Vendas</b> D'Áv".
  EXPECT_NE(html.find(">2 - Ana &lt;b&gt;Vendas&lt;/b&gt; D&#39;Áv</p>"), std::string::npos);  // 22 characters
  EXPECT_NE(html.find("data-qv-event=\"carga\" data-qv-params=\"{&quot;codven&quot;:&quot;SUP01&quot;}\""),
            std::string::npos);
  // The combo holds plain, unescaped text with a capital at the start of each word, and its first
  // item is selected.
  EXPECT_EQ(d->Shown(kForm, "cbVendMapa", "items"),
            Json::array({"João Da Silva", "Ana <b>vendas</b>", "Carlos Supervisor"}));
  EXPECT_EQ(d->Shown(kForm, "cbVendMapa", "itemIndex"), 0);

  d->Ajax(kForm, "UniHTMLFrame5", "venda", {{"codven", "SUP01"}});
  d->Ajax(kForm, "UniHTMLFrame5", "venda", {{"codven", "2"}});
  // Each panel opening gets the code and a "[code] name" title, in the order the events arrived.
  EXPECT_EQ(aberto_.paineis, (std::vector<PainelVendedor>{{"SUP01", "[SUP01] Carlos Supervisor"},
                                                          {"2", "[2] Ana <b>Vendas</b> D'Ávila"}}));
  d->Ajax(kForm, "UniHTMLFrame5", "carga", {{"codven", "SUP01"}});
  EXPECT_EQ(aberto_.recebimentos, (std::vector<Recebimento>{{"12345678000190", "SUP01"}}));

  // Only a code of the cards built names a seller; nothing is parsed out of the event name.
  aberto_ = {};
  for (const auto& [evento, params] : std::vector<std::pair<std::string, Json>>{
           {"venda", {{"codven", "01"}}},
           {"venda", {{"codven", "sup01"}}},
           {"carga", {{"codven", "9"}}},  // no cloud user id: no card
           {"venda", Json::object()},
           {"vendaSUP01", Json::object()},
           {"cargaSUP01", {{"codven", "SUP01"}}}}) {
    d->ClearCommands();
    d->Ajax(kForm, "UniHTMLFrame5", evento, params);
    EXPECT_TRUE(d->Commands().empty()) << evento << params;
  }
  EXPECT_TRUE(aberto_.nada());
}

// Receiving from a card asks for the right, while opening the seller panel does not.
TEST_F(DesktopFormTest, SellerCardReceiveChecksTheRight) {
  VendedoresApp();
  auto d = Desktop("VENDAS", "senha");
  d->Ajax(kForm, "UniHTMLFrame5", "carga", {{"codven", "1"}});
  EXPECT_EQ(UltimoTexto(d->Dialogs()), kSemPermissao);
  d->Ajax(kForm, "UniHTMLFrame5", "venda", {{"codven", "1"}});  // the panel asks for no right
  EXPECT_EQ(aberto_.paineis.size(), 1u);
  EXPECT_TRUE(aberto_.recebimentos.empty());
}

// Before any seller exists, the combo keeps its single designed item and no card is drawn.
TEST_F(DesktopFormTest, WithoutQualifyingSellersTheComboKeepsItsItems) {
  auto d = Desktop();
  EXPECT_EQ(D(*d).cbVendMapa.Items(), std::vector<std::string>{"Vendedor"});
  EXPECT_EQ(D(*d).UniHTMLFrame5.Html().find("class=\"card\""), std::string::npos);
  VendedoresApp();
  auto lista = [&] { d->Run([](qv::ui::Session& s) { s.Get<TPrincDesktop>().pListaVendedores(); }); };
  lista();
  EXPECT_EQ(D(*d).cbVendMapa.Count(), 3);
  // With every seller inactive the cards are emptied, but the combo keeps the three items from the
  // previous listing. A card event for '1' then opens nothing.
  Sql("UPDATE TMOBILE SET ATIVO = 'F'");
  lista();
  EXPECT_EQ(D(*d).cbVendMapa.Count(), 3);
  EXPECT_TRUE(D(*d).Vendedores().empty());
  d->Ajax(kForm, "UniHTMLFrame5", "venda", {{"codven", "1"}});
  EXPECT_TRUE(aberto_.paineis.empty());
}

TEST_F(DesktopFormTest, SignInErrorsShowTheirTexts) {
  qv::cloudstub::StubAccount desativada;
  desativada.email = "desativada@teste.local";
  desativada.password = "x";
  desativada.disabled = true;
  stub_.addAccount(desativada);
  struct Caso {
    std::function<void(qv::cloud::CloudConfig&)> muda;
    std::string mensagem;  // how the message starts
  };
  // Each case changes one setting of the cloud configuration. The sign-in at show must then fail
  // with one message starting with the text given, leave the desktop unauthenticated and leave
  // edtUser empty. Port 1 on the loopback address gives a connection failure.
  for (const auto& c : std::vector<Caso>{
           {[](auto& n) { n.password = "errada"; }, "Senha inválida, verifique."},
           {[](auto& n) { n.email = "ninguem@teste.local"; },
            "E-mail não cadastrado, siga a documentação e cadastre-se pelo app!"},
           {[](auto& n) { n.email = "desativada@teste.local", n.password = "x"; },
            "Autenticação erro: USER_DISABLED : The user account has been disabled by an administrator."},
           {[](auto& n) { n.identityUrl = "http://127.0.0.1:1/identitytoolkit.googleapis.com"; },
            "Autenticação erro: Falha ao conectar à nuvem, verifique a conexão com a internet."}}) {
    auto nuvem = Nuvem();
    c.muda(nuvem);
    DefineConfiguracaoNuvem(nuvem);
    auto d = Desktop();
    SCOPED_TRACE(c.mensagem);
    ASSERT_EQ(d->Messages().size(), 1u);
    EXPECT_TRUE(d->Messages()[0]["text"].get<std::string>().starts_with(c.mensagem));
    EXPECT_FALSE(D(*d).fAutenticado());
    EXPECT_EQ(D(*d).edtUser.Text(), "");
  }
  // Signed in as another account: the client counts, the service account's id is not taken.
  auto outra = Nuvem();
  // The e-mail and password still sign in, but the signed-in uid differs from the configured
  // serviceAccountUid, so edtUser stays empty.
  outra.serviceAccountUid = "outra";
  DefineConfiguracaoNuvem(outra);
  auto d = Desktop();
  EXPECT_TRUE(d->Messages().empty());
  EXPECT_TRUE(D(*d).fAutenticado());
  EXPECT_EQ(D(*d).edtUser.Text(), "");
}

// The notifications are posted from another thread through a weak pointer to the session.
TEST_F(DesktopFormTest, NotificationsArriveFromAnyThreadAndTheBellCounts) {
  auto d = Desktop();
  std::weak_ptr<qv::ui::Session> sessao = d->GetSession().weak_from_this();
  std::thread([sessao] {
    PostaNotificacao(sessao, "Arquivo Enviado.");
    PostaNotificacao(sessao, "Erro: <b>falhou</b>");
    PostaNotificacao(sessao, "Arquivo Enviado.");
  }).join();
  // Posted notifications wait until the session handles a request, so an empty run is needed
  // before checking.
  d->Run([](qv::ui::Session&) {});  // the session's next request runs what was posted
  // The empty list's line gives way to the first line; the badge counts the new lines.
  EXPECT_EQ(d->Shown(kForm, "listaLog", "items"), Json::array({"Arquivo Enviado.", "Erro: <b>falhou</b>", "Arquivo Enviado."}));
  EXPECT_EQ(d->Shown(kForm, "lblContaNotif", "caption"), "3");
  EXPECT_EQ(d->Shown(kForm, "lblContaNotif", "visible"), true);
  EXPECT_EQ(d->Shown(kForm, "imgNotif", "src"), img::SinoChegada);

  // Opening the bell shows the panel and its backdrop, hides the badge with "+0" and restores the
  // plain bell icon.
  d->Click(kForm, "imgNotif");
  EXPECT_EQ(d->Shown(kForm, "pnlNotificacao", "visible"), true);
  EXPECT_EQ(d->Shown(kForm, "pnlGeral", "visible"), true);
  EXPECT_EQ(d->Shown(kForm, "lblContaNotif", "visible"), false);
  EXPECT_EQ(d->Shown(kForm, "lblContaNotif", "caption"), "+0");
  EXPECT_EQ(d->Shown(kForm, "imgNotif", "src"), img::Sino);
  d->Click(kForm, "pnlGeral");  // a click on the page closes the panel
  EXPECT_EQ(d->Shown(kForm, "pnlNotificacao", "visible"), false);
  EXPECT_EQ(d->Shown(kForm, "pnlGeral", "visible"), false);

  // The count starts again from zero after the panel was opened, so one new line shows "1".
  PostaNotificacao(sessao, "Pedido importado.");
  d->Run([](qv::ui::Session&) {});
  EXPECT_EQ(d->Shown(kForm, "lblContaNotif", "caption"), "1");

  // An ended session takes nothing more, and posting to it does not fail.
  const std::string id = d->GetSession().Id();
  // Dropping the driver and removing the session from the application release the last owner, so
  // the weak pointer expires.
  d.reset();
  sm_->Aplicacao().RemoveSession(id);
  EXPECT_TRUE(sessao.expired());
  PostaNotificacao(sessao, "tarde demais");
}

// The CNPJ goes out as a clipboard command. The confirmation message comes only after the browser
// reports success, and a failed copy shows nothing.
TEST_F(DesktopFormTest, CnpjIsCopiedAndSaidOnlyWhenTheBrowserCopied) {
  auto d = Desktop();
  d->Click(kForm, "lblCNPJ");
  ASSERT_EQ(d->Commands("clipboard").size(), 1u);
  EXPECT_EQ(d->Commands("clipboard")[0]["text"], "12345678000190");
  d->ClipboardResult(true);
  EXPECT_EQ(UltimoTexto(d->Messages()), "CNPJ Copiado.");
  d->ClearCommands();
  d->Click(kForm, "lblCNPJ");
  d->ClipboardResult(false);
  EXPECT_TRUE(d->Messages().empty());
}

// The cog opens the configuration form with Tag set to 1.
TEST_F(DesktopFormTest, CogOpensTheConfigurationWithItsDatabasePanelLocked) {
  auto d = Desktop();
  d->Click(kForm, "UniImage5");
  EXPECT_TRUE(d->OnPage("TfrmConfig"));
  EXPECT_EQ(d->Get<TfrmConfig>().Tag, 1);
}

// Each login makes two attempts: the cog, and setting the default location from the map's popup
// menu. The latitude in Config.json is read before and after, to see whether it was saved.
TEST_F(DesktopFormTest, OnlyASuperuserReconfiguresFromTheDesktop) {
  const auto config = dir_ / "Config.json";
  for (const auto& [login, senha, permitido] : std::vector<std::tuple<const char*, const char*, bool>>{
           {"VENDAS", "senha", false}, {"ADMIN", "123", true}}) {
    SCOPED_TRACE(login);
    auto d = Desktop(login, senha);
    d->ClearCommands();
    d->Click(kForm, "UniImage5");
    EXPECT_EQ(d->OnPage("TfrmConfig"), permitido);
    EXPECT_EQ(UltimoTexto(d->Dialogs()), permitido ? "" : kSemPermissao);
    // Only the admin reaches the configuration form, so it is closed before the map events are
    // fired.
    if (permitido) d->Click("TfrmConfig", "UniButton7");  // the map sits behind it

    // The saved latitude before the attempt, which a refused user must leave unchanged.
    const auto antes = qv::db::LoadJsonStorage(config.string()).asFloat(0, "LATITUDEPADRAO");
    d->ClearCommands();
    d->Fire(kForm, "UniMap1", "mapclick", {{"lat", -15.5}, {"lng", -56.25}});
    d->Fire(kForm, "UniPopupMenu1", "click", {{"item", "DefinirLocalPadro1"}});
    EXPECT_EQ(UltimoTexto(d->Dialogs()), permitido ? "" : kSemPermissao);
    EXPECT_DOUBLE_EQ(qv::db::LoadJsonStorage(config.string()).asFloat(0, "LATITUDEPADRAO"), permitido ? -15.5 : antes);
  }
}

