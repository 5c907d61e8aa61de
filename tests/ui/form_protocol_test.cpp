// The event protocol through the test driver: state and dirty tracking, user values, events and
// their checks, commands, dialogs, form life cycle and run-time controls.
#include <gtest/gtest.h>

#include <functional>

#include "TestDriver.h"
#include "TestForms.h"
#include "tests/support/ScratchFolder.h"

namespace qv::ui::test {
namespace {

// Every Application in these tests is built from these settings, so any temporary files the
// framework writes go under the program's scratch folder.
Settings TestSettings() {
  Settings s;
  s.tempRoot = qv::testsupport::ProgramScratchFolder();
  return s;
}

// Each test gets a fresh Application with the test forms registered and a driver bound to it, so
// no form state or counters carry over between tests.
class FormProtocolTest : public ::testing::Test {
 protected:
  FormProtocolTest() { RegisterTestForms(app); }

  // Changes made by `work` in one request, as the browser receives them.
  const Json& Change(const std::function<void(TfrmTeste&)>& work) {
    // Runs `work` against the session's TfrmTeste inside one driver request and returns the answer
    // the driver got back.
    return d.Run([&](Session& s) { work(s.Get<TfrmTeste>()); });
  }

  // Every property the browser shows equals the server's.
  void ExpectPageMatchesServer(const Form& form) {
    // Controls that are never sent to the browser are skipped. Every property of the others must
    // equal the value the driver recorded as shown for that form, control and property.
    for (const Control* c : form.Controls()) {
      if (!c->SentToBrowser()) continue;
      for (const auto& [prop, value] : c->Props().items())
        EXPECT_EQ(d.Shown(form.ClassName(), c->Name(), prop), value) << c->Name() << "." << prop;
    }
  }

  // Members are built in declaration order, so `app` exists before `d` takes it. RegisterTestForms
  // in the constructor body runs only after both are built.
  Application app{TestSettings()};
  TestDriver d{app};
};

// The first show puts the whole form state in the showForm command, so its updates list is empty.
// Later requests carry only the properties that changed.
TEST_F(FormProtocolTest, ShowSendsWholeStateThenOnlyWhatChanged) {
  auto& f = d.Show<TfrmTeste>();
  auto shown = d.Commands("showForm");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["form"], "TfrmTeste");
  EXPECT_EQ(shown[0]["modal"], false);
  EXPECT_TRUE(d.LastResponse()["updates"].empty());
  EXPECT_EQ(d.Shown("TfrmTeste", "$form", "caption"), "Teste");
  EXPECT_EQ(d.Shown("TfrmTeste", "btnOk", "visible"), true);

  // Setting the same caption twice gives a single update entry. Setting the empty edit to "" adds
  // no update at all.
  const Json& response = Change([](TfrmTeste& f) {
    f.lblMensagem.SetCaption("Um");
    f.lblMensagem.SetCaption("Um");
    f.edtNome.SetText("");  // unchanged
  });
  EXPECT_EQ(response["updates"],
            Json::parse(R"([{"form":"TfrmTeste","control":"lblMensagem","props":{"caption":"Um"}}])"));
  EXPECT_TRUE(response["commands"].empty());

  // After an answer has gone out, nothing is dirty any more, so an empty request produces no
  // updates.
  EXPECT_TRUE(Change([](TfrmTeste&) {})["updates"].empty());
  EXPECT_EQ(f.lblMensagem.Caption(), "Um");
}

// A list grown item by item (a run's lines and markers, file after file) sends only the items
// added since the last answer; a list set whole goes whole, with what was added after it.
TEST_F(FormProtocolTest, GrowingListsSendOnlyTheirNewItems) {
  // Adding "Um" in its own request means the next answer's append holds only the two items added
  // after it.
  auto& f = d.Show<TfrmTeste>();
  Change([](TfrmTeste& f) { f.listaLog.AddItem("Um"); });
  const Json& response = Change([](TfrmTeste& f) {
    f.listaLog.AddItem("Dois");
    f.listaLog.AddItem("Três");
    f.UniMap1.AddMarker(MapMarker(7, -15.6, -56.1));
  });
  // One update for listaLog and one for UniMap1, in the order they were changed.
  ASSERT_EQ(response["updates"].size(), 2u);
  EXPECT_EQ(response["updates"][0]["append"], Json({{"items", {"Dois", "Três"}}}));
  // Items that were only appended go under "append" and leave "props" empty.
  EXPECT_TRUE(response["updates"][0]["props"].empty());
  EXPECT_EQ(response["updates"][1]["append"]["markers"].size(), 1u);
  EXPECT_EQ(response["updates"][1]["append"]["markers"][0]["id"], 7);
  EXPECT_EQ(d.Shown("TfrmTeste", "listaLog", "items"), Json({"Um", "Dois", "Três"}));

  // Within one request, SetItems replaces the list, so "antes" is dropped. "depois", added after
  // it, goes inside the whole list rather than as an append.
  const Json& inteira = Change([](TfrmTeste& f) {
    f.listaLog.AddItem("antes");
    f.listaLog.SetItems({"Nova"});
    f.listaLog.AddItem("depois");
  });
  ASSERT_EQ(inteira["updates"].size(), 1u);
  EXPECT_EQ(inteira["updates"][0]["props"]["items"], Json({"Nova", "depois"}));
  EXPECT_FALSE(inteira["updates"][0].contains("append"));
  // After both appends and a whole-list replacement, the driver's copy of the page must still
  // equal the server's.
  ExpectPageMatchesServer(f);
}

// Work posted by a worker may ask for the same toast once per file: one answer shows it once.
TEST_F(FormProtocolTest, OneAnswerCarriesEachToastOnce) {
  d.Show<TfrmTeste>();
  d.Run([](Session& s) {
    // The three identical toasts in this answer collapse into one; the toast with different text
    // is kept, giving two.
    for (int i = 0; i < 3; ++i) s.Toast(ToastType::Info, "Chegaram novos pedidos!");
    s.Toast(ToastType::Info, "Chegaram novos cadastros!");
  });
  // Toasts() gathers toasts across answers, so the later total of three shows the repeated text
  // went out once more.
  ASSERT_EQ(d.Toasts().size(), 2u);
  EXPECT_EQ(d.Toasts()[1]["text"], "Chegaram novos cadastros!");
  d.Run([](Session& s) { s.Toast(ToastType::Info, "Chegaram novos pedidos!"); });
  EXPECT_EQ(d.Toasts().size(), 3u);  // the next answer shows it again
}

// Many kinds of change across two requests (markers added and removed, classes, visibility, grid
// rows, tabs, label styling, triggers, form height) must leave the driver's page equal to the
// server.
TEST_F(FormProtocolTest, PageFollowsServerThroughMixedChanges) {
  auto& f = d.Show<TfrmTeste>();
  Change([](TfrmTeste& f) {
    f.listaLog.AddItem("Nenhum registro encontrado...");
    f.listaLog.AddItem("Início");
    f.UniMap1.SetCenter(-14.6279, -57.507);
    f.UniMap1.AddMarker(MapMarker(1, -15.6, -56.1).Popup(TrustedHtml("<b> R$10,00</b>")));
    f.UniMap1.AddMarker(MapMarker(2, -15.7, -56.2));
    f.pnlDados.AddClass("clsRoundPanel");
    f.btnOk.SetVisible(false);
    f.Timer1.SetInterval(100);
    f.Timer1.SetEnabled(true);
  });
  Change([](TfrmTeste& f) {
    // Only marker 2 remains, which gives the single marker checked below.
    f.UniMap1.RemoveMarker(1);
    // Removing one class and adding another in the same request must leave exactly "effectPanel"
    // on the panel.
    f.pnlDados.RemoveClass("clsRoundPanel");
    f.pnlDados.AddClass("effectPanel");
    f.btnOk.SetVisible(true);
    f.gridItens.AddRow({"3", "Café"});
    f.gridItens.SetSelectedRow(2);
    f.pgDados.SetActivePage(f.tabOculta);
    f.tabGeral.SetIcon("fas fa-bars");
    f.lblMensagem.SetCaption("Usuário autenticado com sucesso!");
    f.lblMensagem.SetIcon("fas fa-check-circle");
    f.lblMensagem.SetBold(true);
    f.lblMensagem.SetFontColor("#008000");
    f.edtPesq.SetTriggerVisible(1, true);
    f.SetHeight(430);
  });
  ExpectPageMatchesServer(f);
  EXPECT_EQ(d.Shown("TfrmTeste", "UniMap1", "markers").size(), 1u);
  EXPECT_EQ(d.Shown("TfrmTeste", "pnlDados", "cls"), Json::array({"effectPanel"}));
}

// One row of the user-value table. `name` labels the trace, `control` and `prop` name what the
// browser writes, `value` is what it sends, `before` prepares the form in an earlier request, and
// `taken` says whether the server must keep the value.
struct ValueCase {
  const char* name;
  const char* control;
  Json value;
  std::function<void(TfrmTeste&)> before;
  const char* prop;
  bool taken;
};

TEST_F(FormProtocolTest, UserValuesAreTakenOnlyWhereTheUserCanChangeThem) {
  auto nothing = [](TfrmTeste&) {};
  // The refused cases cover a wrong JSON type, a disabled, hidden or read-only control, a disabled
  // or hidden parent panel, indices outside the list, a hidden page, and properties the user
  // cannot edit such as a label caption or the form caption.
  const std::vector<ValueCase> cases = {
      {"text edit", "edtNome", "Ana", nothing, "text", true},
      {"number for text", "edtNome", 5, nothing, "text", false},
      {"disabled edit", "edtNome", "Ana", [](TfrmTeste& f) { f.edtNome.SetEnabled(false); }, "text", false},
      {"hidden edit", "edtNome", "Ana", [](TfrmTeste& f) { f.edtNome.SetVisible(false); }, "text", false},
      {"read-only edit", "edtNome", "Ana", [](TfrmTeste& f) { f.edtNome.SetReadOnly(true); }, "text", false},
      {"edit in a disabled panel", "edtCidade", "Cuiabá", [](TfrmTeste& f) { f.pnlDados.SetEnabled(false); },
       "text", false},
      {"edit in a hidden panel", "edtCidade", "Cuiabá", [](TfrmTeste& f) { f.pnlDados.SetVisible(false); }, "text",
       false},
      {"check box", "chkAtivo", true, nothing, "checked", true},
      {"check box text", "chkAtivo", "true", nothing, "checked", false},
      {"radio item", "rgTipo", 1, nothing, "itemIndex", true},
      {"radio past the end", "rgTipo", 2, nothing, "itemIndex", false},
      {"radio below none", "rgTipo", -2, nothing, "itemIndex", false},
      {"combo item", "cbVend", 1, nothing, "itemIndex", true},
      {"free text in a list combo", "cbVend", "Carlos", nothing, "text", false},
      {"free text in an editable combo", "cbVend", "Carlos", [](TfrmTeste& f) { f.cbVend.SetEditable(true); },
       "text", true},
      {"grid row", "gridItens", 1, nothing, "selected", true},
      {"upper-case edit typed in upper case", "edtCodigo", "AÇÃO", nothing, "text", true},
      {"grid row past the end", "gridItens", 5, nothing, "selected", false},
      {"visible page", "pgDados", 1, nothing, "activePage", true},
      {"hidden page", "pgDados", 1, [](TfrmTeste& f) { f.tabOculta.SetVisible(false); }, "activePage", false},
      {"label", "lblMensagem", "texto", nothing, "caption", false},
      {"the form itself", "$form", "texto", nothing, "caption", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own driver and its own shown form, so the `before` step of one case never
    // affects another.
    TestDriver driver(app);
    auto& f = driver.Show<TfrmTeste>();
    // The setup runs in its own request, so its changes have reached the page before the value is
    // sent.
    driver.Run([&](Session&) { c.before(f); });
    // The property is read before sending so a refused value can be checked as leaving it
    // unchanged.
    const Json before = f.FindControl(c.control)->Prop(c.prop);
    // SetValue only stages the value on the driver's page. The following Send carries it to the
    // server.
    driver.SetValue("TfrmTeste", c.control, c.value);
    const Json& response = driver.Send(Json::object());  // values travel with any request
    const Json now = f.FindControl(c.control)->Prop(c.prop);
    EXPECT_EQ(now, c.taken ? c.value : before);
    for (const auto& update : response["updates"]) {  // a taken value is not echoed back
      if (update["control"] == c.control) {
        EXPECT_FALSE(update["props"].contains(c.prop));
      }
    }
  }
}

// Requests naming an unknown form, control or event, using the wrong case, giving params of the
// wrong type or missing them, pointing outside a list, or targeting a form that is not open must
// leave every handler counter untouched.
TEST_F(FormProtocolTest, UnknownOrUncheckedEventsChangeNothing) {
  auto& f = d.Show<TfrmTeste>();
  // Marker 1 exists, so the markerdblclick for id 3 names a marker that is not on the map.
  Change([](TfrmTeste& f) { f.UniMap1.AddMarker(MapMarker(1, -15, -56)); });
  const std::vector<Json> requests = {
      {{"form", "TfrmNada"}, {"control", "btnOk"}, {"event", "click"}, {"values", {{"TfrmNada", {{"x", "y"}}}}}},
      {{"form", "TfrmTeste"}, {"control", "btnNada"}, {"event", "click"}},
      {{"form", "TfrmTeste"}, {"control", "btnOk"}, {"event", "CLICK"}},
      {{"form", "TfrmTeste"}, {"control", "btnOk"}, {"event", "dblclick"}},
      {{"form", "TfrmTeste"}, {"control", "$form"}, {"event", "click"}},
      {{"form", "TfrmTeste"}, {"control", "$form"}, {"event", "keydown"}, {"params", {{"key", 13}}}},
      {{"form", "TfrmTeste"}, {"control", "$form"}, {"event", "keydown"}, {"params", {{"key", "27"}}}},
      {{"form", "TfrmTeste"}, {"control", "edtNome"}, {"event", "keydown"}, {"params", {{"key", 27}}}},
      {{"form", "TfrmTeste"}, {"control", "edtPesq"}, {"event", "trigger"}, {"params", {{"button", 1}}}},
      {{"form", "TfrmTeste"}, {"control", "edtPesq"}, {"event", "trigger"}, {"params", {{"button", 2}}}},
      {{"form", "TfrmTeste"}, {"control", "edtPesq"}, {"event", "trigger"}},
      {{"form", "TfrmTeste"}, {"control", "edtNome"}, {"event", "trigger"}, {"params", {{"button", 0}}}},
      {{"form", "TfrmOutro"}, {"control", "btnFechar"}, {"event", "click"}},
      {{"form", "TfrmTeste"}, {"control", "Timer1"}, {"event", "timer"}},
      {{"form", "TfrmTeste"}, {"control", "UniAlert"}, {"event", "answer"}, {"params", {{"id", 99}}}},
      {{"form", "TfrmTeste"}, {"control", "gridItens"}, {"event", "dblclick"}, {"params", {{"row", 7}}}},
      {{"form", "TfrmTeste"}, {"control", "gridItens"}, {"event", "dblclick"}, {"params", {{"row", "1"}}}},
      {{"form", "TfrmTeste"}, {"control", "gridItens"}, {"event", "dblclick"}},
      {{"form", "TfrmTeste"}, {"control", "UniMap1"}, {"event", "markerdblclick"}, {"params", {{"id", 3}}}},
      {{"form", "TfrmTeste"}, {"control", "UniMap1"}, {"event", "mapclick"}, {"params", {{"lat", 91}, {"lng", 0}}}},
      {{"form", "TfrmTeste"}, {"control", "menuMapa"}, {"event", "click"}, {"params", {{"item", "adicionar"}}}},
      {{"form", "TfrmTeste"}, {"control", "menuMapa"}, {"event", "click"}, {"params", {{"item", "nada"}}}},
      {{"form", "TfrmTeste"}, {"control", "listaLog"}, {"event", "click"}, {"params", {{"index", 0}}}},
      {{"form", "TfrmTeste"}, {"control", "gridItens"}, {"event", "check"}, {"params", {{"row", 0}, {"checked", true}}}},
      {{"form", "TfrmTeste"}, {"control", "gridMarcar"}, {"event", "check"}, {"params", {{"row", 5}, {"checked", true}}}},
      {{"form", "TfrmTeste"}, {"control", "gridMarcar"}, {"event", "check"}, {"params", {{"row", 1}, {"checked", "true"}}}},
      {{"form", "TfrmTeste"}, {"control", "gridMarcar"}, {"event", "check"}, {"params", {{"row", 1}}}},
      {{"form", "TfrmTeste"}, {"control", "edtCodigo"}, {"event", "otherkey"}, {"params", {{"key", 13}}}},
      {{"form", "TfrmTeste"}, {"control", "edtCodigo"}, {"event", "otherkey"}},
      {{"form", "TfrmTeste"}, {"control", "edtNome"}, {"event", "otherkey"}, {"params", {{"key", 65}}}},
      {{"form", "TfrmTeste"}, {"control", "edtNome"}, {"event", "keyup"}},
      {{"event", "$nada"}},
      {{"event", "$clipboard"}, {"params", {{"id", 1}, {"ok", true}}}},
      {{"form", 5}, {"control", Json::array()}, {"event", Json::object()}},
      {{"form", "TfrmTeste"}, {"control", "btnOk"}, {"event", "click"}, {"params", "texto"}, {"values", "x"}},
  };
  const int clicksBefore = f.clicks;  // the last request is a valid click with bad extras
  // `i + 1 < size` stops before the final request, which is sent separately below to show that a
  // valid click still counts.
  for (std::size_t i = 0; i + 1 < requests.size(); ++i) {
    SCOPED_TRACE(requests[i].dump());
    const Json& response = d.Send(requests[i]);
    // Each refused request must answer with no updates and no commands.
    EXPECT_TRUE(response["updates"].empty());
    EXPECT_TRUE(response["commands"].empty());
  }
  EXPECT_EQ(f.clicks, clicksBefore);
  EXPECT_EQ(f.ticks, 0);
  EXPECT_TRUE(f.rowEvents.empty() && f.markerEvents.empty() && f.mapClicks.empty());
  EXPECT_TRUE(f.menuClicks.empty() && f.listClicks.empty() && f.confirmedTags.empty());
  EXPECT_TRUE(f.triggers.empty());  // the clear button is hidden
  EXPECT_TRUE(f.selections.empty() && f.otherKeys.empty() && f.keyUps.empty());
  EXPECT_EQ(f.escapes, 0);
  d.Send(requests.back());  // malformed params and values are dropped, the click itself counts
  EXPECT_EQ(f.clicks, clicksBefore + 1);
}

// Each event here passes its checks and must reach its handler, with its params readable in the
// expected types.
TEST_F(FormProtocolTest, CheckedEventsReachTheirHandlers) {
  auto& f = d.Show<TfrmTeste>();
  // Marker 4 and a two-item list are created first, so the marker id 4 and list index 1 used below
  // are valid.
  Change([](TfrmTeste& f) {
    f.UniMap1.AddMarker(MapMarker(4, -15, -56));
    f.listaLog.SetItems({"a", "b"});
  });
  d.Fire("TfrmTeste", "gridItens", "dblclick", {{"row", 1}});
  d.Fire("TfrmTeste", "UniMap1", "markerdblclick", {{"id", 4}});
  d.Fire("TfrmTeste", "UniMap1", "mapclick", {{"lat", -15.5}, {"lng", -56.25}});
  d.Fire("TfrmTeste", "listaLog", "click", {{"index", 1}});
  d.Fire("TfrmTeste", "menuMapa", "click", {{"item", "padrao"}});
  // A custom ajax event reaches the form under its name, with its params kept as strings.
  d.Ajax("TfrmTeste", "frameMenu", "venda", {{"codven", "0012"}});
  d.Type("TfrmTeste", "edtNome", "Ana");
  d.PressEnter("TfrmTeste", "edtNome");
  d.Type("TfrmTeste", "edtPesq", "arroz");
  // Trigger 0 is accepted straight away. Trigger 1 is accepted only after SetTriggerVisible(1,
  // true) on the next line, which gives triggers {0, 1}.
  d.Trigger("TfrmTeste", "edtPesq", 0);
  d.Run([&](Session&) { f.edtPesq.SetTriggerVisible(1, true); });
  d.Trigger("TfrmTeste", "edtPesq", 1);
  // 27 is the only key the form reports to the browser, so this press counts as one escape.
  d.PressKey("TfrmTeste", 27);

  EXPECT_EQ(f.triggers, (std::vector<int>{0, 1}));
  EXPECT_EQ(f.edtPesq.Text(), "arroz");  // typed text travels with the trigger
  EXPECT_EQ(f.escapes, 1);
  EXPECT_EQ(d.Shown("TfrmTeste", "$form", "keys"), Json::array({27}));  // the browser sends only these
  ASSERT_EQ(f.rowEvents.size(), 1u);
  // The recorded row is 1, and column 1 of that row holds "Feijão".
  EXPECT_EQ(f.gridItens.Cell(*f.rowEvents[0].Int("row"), 1), "Feijão");
  ASSERT_EQ(f.markerEvents.size(), 1u);
  EXPECT_EQ(f.markerEvents[0].Int("id"), 4);
  ASSERT_EQ(f.mapClicks.size(), 1u);
  EXPECT_DOUBLE_EQ(*f.mapClicks[0].Number("lng"), -56.25);
  ASSERT_EQ(f.listClicks.size(), 1u);
  ASSERT_EQ(f.menuClicks.size(), 1u);
  EXPECT_EQ(f.menuClicks[0].Str("item"), "padrao");
  ASSERT_EQ(f.ajax.size(), 1u);
  EXPECT_EQ(f.ajax[0].name, "venda");
  EXPECT_EQ(f.ajax[0].Str("codven"), "0012");  // a code with leading zeros stays as sent
  EXPECT_EQ(f.enters, 1);
  EXPECT_EQ(f.edtNome.Text(), "Ana");
}

// Ticks are reported in the order they were made and survive a new model; switched off, the grid
// is single select again, without boxes or ticks.
TEST_F(FormProtocolTest, CheckableGridReportsTicksInTickOrder) {
  // Ticks on rows 3, 0 and 4, then unticking 0 and ticking 1, leave K3, K4, K1. Unticking removes
  // a key without reordering the others, and a new tick goes at the end.
  auto& f = d.Show<TfrmTeste>();
  EXPECT_EQ(d.Shown("TfrmTeste", "gridMarcar", "checkable"), true);
  for (int row : {3, 0, 4}) d.Fire("TfrmTeste", "gridMarcar", "check", {{"row", row}, {"checked", true}});
  d.Fire("TfrmTeste", "gridMarcar", "check", {{"row", 0}, {"checked", false}});
  d.Fire("TfrmTeste", "gridMarcar", "check", {{"row", 1}, {"checked", true}});
  EXPECT_EQ(f.gridMarcar.CheckedKeys(), (std::vector<std::string>{"K3", "K4", "K1"}));
  // Every accepted check event adds one selection snapshot, five in all. The third snapshot is
  // taken after the first three ticks.
  ASSERT_EQ(f.selections.size(), 5u);
  EXPECT_EQ(f.selections[2], (std::vector<std::string>{"K3", "K0", "K4"}));
  EXPECT_EQ(d.Shown("TfrmTeste", "gridMarcar", "checkedRows"), Json::array({3, 4, 1}));

  // A search shows other rows: the ticks stay, and the browser ticks the rows it shows.
  Change([](TfrmTeste& f) { f.gridMarcar.SetModel(std::make_shared<TextRows>(TextRows({{"Item 4"}, {"Item 2"}}, {"K4", "K2"}))); });
  EXPECT_EQ(d.Shown("TfrmTeste", "gridMarcar", "checkedRows"), Json::array({0}));
  // Ticking row 1 of the new model adds K2 after the earlier ticks.
  d.Fire("TfrmTeste", "gridMarcar", "check", {{"row", 1}, {"checked", true}});
  EXPECT_EQ(f.gridMarcar.CheckedKeys(), (std::vector<std::string>{"K3", "K4", "K1", "K2"}));

  // Switching checkable off clears every tick, and a later check event is refused.
  Change([](TfrmTeste& f) { f.gridMarcar.SetCheckable(false); });
  EXPECT_TRUE(f.gridMarcar.CheckedKeys().empty());
  EXPECT_EQ(d.Shown("TfrmTeste", "gridMarcar", "checkedRows"), Json::array());
  d.Fire("TfrmTeste", "gridMarcar", "check", {{"row", 0}, {"checked", true}});
  EXPECT_TRUE(f.gridMarcar.CheckedKeys().empty());
}

// The upper-case edit stores the typed text in upper case. The keyup handler sees the stored text,
// and otherkey reports the key code it was sent.
TEST_F(FormProtocolTest, EditKeysAndUpperCase) {
  auto& f = d.Show<TfrmTeste>();
  d.Type("TfrmTeste", "edtCodigo", "loja ação");
  d.Fire("TfrmTeste", "edtCodigo", "keyup");
  d.Fire("TfrmTeste", "edtCodigo", "otherkey", {{"key", 65}});
  EXPECT_EQ(f.edtCodigo.Text(), "LOJA AÇÃO");
  EXPECT_EQ(d.Shown("TfrmTeste", "edtCodigo", "text"), "LOJA AÇÃO");  // sent back as kept
  EXPECT_EQ(f.keyUps, std::vector<std::string>{"LOJA AÇÃO"});
  EXPECT_EQ(f.otherKeys, std::vector<int>{65});
}

// An edit keeps no more characters than its maximum, whatever a browser sends, and shows what it kept.
TEST_F(FormProtocolTest, EditKeepsAtMostItsMaxLength) {
  // `maximo` is the maximum length, where 0 means no limit (see "no maximum"). `maiusculas`
  // switches upper case on, `digitado` is what the browser sends, and `mantido` is what must be
  // kept and shown.
  struct Caso {
    const char* nome;
    int maximo;
    bool maiusculas;
    std::string digitado, mantido;
  };
  // A one-mebibyte input checks both that a large input is cut and that it passes whole when there
  // is no maximum.
  const std::string mega(1024 * 1024, 'a');
  // "ação!" cut at 3 keeps "açã", which is 5 bytes in UTF-8 (ç and ã take two bytes each). A cut
  // by bytes would give a different result.
  for (const auto& c : std::vector<Caso>{{"within", 5, false, "abc", "abc"},
                                         {"exactly", 5, false, "abcde", "abcde"},
                                         {"over", 5, false, "abcdef", "abcde"},
                                         {"characters, not bytes", 3, false, "ação!", "açã"},
                                         {"cut and upper case", 3, true, "ação!", "AÇÃ"},
                                         {"a megabyte", 40, false, mega, mega.substr(0, 40)},
                                         {"no maximum", 0, false, mega, mega}}) {
    SCOPED_TRACE(c.nome);
    TestDriver driver(app);
    auto& f = driver.Show<TfrmTeste>();
    driver.Run([&](Session&) {
      f.edtNome.SetMaxLength(c.maximo);
      f.edtNome.SetUpperCase(c.maiusculas);
    });
    driver.Type("TfrmTeste", "edtNome", c.digitado);
    driver.Send(Json::object());
    // `==` inside EXPECT_TRUE avoids printing a megabyte on failure. The message shows only the
    // size and the first 50 bytes.
    for (const std::string& visto : {f.edtNome.Text(), driver.Shown("TfrmTeste", "edtNome", "text").get<std::string>()})
      EXPECT_TRUE(visto == c.mantido) << visto.size() << " bytes: " << visto.substr(0, 50);  // kept, then shown
  }
}

// The inner markup is escaped before being wrapped in TrustedHtml, so the dialog keeps the outer
// <b> and shows the <i> tags as text.
TEST_F(FormProtocolTest, AlertBodyAndTabHintReachTheBrowser) {
  auto& f = d.Show<TfrmTeste>();
  // Earlier commands are cleared so that Dialogs() holds only the dialog shown in the next
  // request.
  d.ClearCommands();
  Change([](TfrmTeste& f) {
    f.UniAlert.Html = TrustedHtml("<b>" + EscapeHtml("<i>x</i>") + "</b>");
    f.UniAlert.ShowConfirmButton = false;
    f.UniAlert.ShowCloseButton = true;
    f.UniAlert.Show();
    f.tabOculta.SetEnabled(false);
    f.tabOculta.SetHint("Configure as Filiais");
  });
  ASSERT_EQ(d.Dialogs().size(), 1u);
  const Json dialog = d.Dialogs()[0];
  EXPECT_EQ(dialog["html"], "<b>&lt;i&gt;x&lt;/i&gt;</b>");
  EXPECT_EQ(dialog["showConfirm"], false);
  EXPECT_EQ(dialog["showClose"], true);
  EXPECT_EQ(d.Shown("TfrmTeste", "tabOculta", "hint"), "Configure as Filiais");
  (void)f;
}

// A paged grid sends one page without its hidden column; rows off that page, past the last page
// or in a column that is no action are refused; handlers name the record by its key.
TEST_F(FormProtocolTest, PagedGridHandsOutOnePageAndChecksEventsAgainstIt) {
  // gridPaginas shows 5 rows per page out of 12, so the valid pages are 0, 1 and 2. Page 2 holds
  // only rows 10 and 11.
  auto& f = d.Show<TfrmTeste>();
  // Reads the rows the browser currently shows for the paged grid.
  const auto rows = [&] { return d.Shown("TfrmTeste", "gridPaginas", "rows"); };
  EXPECT_EQ(rows().size(), 5u);
  EXPECT_EQ(rows()[0], Json::array({"Nome 0", "Ver"}));
  EXPECT_EQ(d.Shown("TfrmTeste", "gridPaginas", "rowCount"), 12);
  // The second shown column has action 2, so action events name column 2. Columns 0 and 1 are
  // refused below.
  EXPECT_EQ(d.Shown("TfrmTeste", "gridPaginas", "columns")[1]["action"], 2);
  // Row 7 is off page 0, which shows rows 0–4. Page 3 is past the last page, and -1 is negative.
  for (const Json& refused : std::vector<Json>{
           {{"event", "dblclick"}, {"params", {{"row", 7}}}},
           {{"event", "action"}, {"params", {{"row", 1}, {"column", 1}}}},
           {{"event", "action"}, {"params", {{"row", 1}, {"column", 0}}}},
           {{"event", "page"}, {"params", {{"page", 3}}}},
           {{"event", "page"}, {"params", {{"page", -1}}}}}) {
    SCOPED_TRACE(refused.dump());
    Json request = refused;
    request["form"] = "TfrmTeste";
    request["control"] = "gridPaginas";
    EXPECT_TRUE(d.Send(request)["updates"].empty());
  }
  // While page 0 is shown, row 7 is not accepted as a user value either.
  EXPECT_FALSE(f.gridPaginas.AcceptUserValue(7));
  // Page 1 starts at row 5, so its third shown row is row 7.
  d.Fire("TfrmTeste", "gridPaginas", "page", {{"page", 1}});
  EXPECT_EQ(d.Shown("TfrmTeste", "gridPaginas", "firstRow"), 5);
  EXPECT_EQ(rows()[2][0], "Nome 7");
  d.Fire("TfrmTeste", "gridPaginas", "dblclick", {{"row", 7}});
  d.Fire("TfrmTeste", "gridPaginas", "action", {{"row", 6}, {"column", 2}});
  d.Fire("TfrmTeste", "gridPaginas", "dblclick", {{"row", 1}});  // page 0 is no longer shown
  // The dblclick on row 7 records K7 and the action on row 6 records "acao K6". The dblclick on
  // row 1 was refused.
  EXPECT_EQ(f.pageKeys, (std::vector<std::string>{"K7", "acao K6"}));
  d.Fire("TfrmTeste", "gridPaginas", "page", {{"page", 2}});
  EXPECT_EQ(rows().size(), 2u);
}

// Empty text gives no number and is not unreadable. Comma decimals and dot thousands are read.
// Text with letters, or with two commas, is unreadable. The click carries the typed value to the
// server.
TEST_F(FormProtocolTest, NumberEditTellsUnreadableTextFromNoText) {
  auto& f = d.Show<TfrmTeste>();
  struct Caso { const char* texto; std::optional<double> numero; bool ilegivel; };
  for (const auto& c : std::vector<Caso>{{"", std::nullopt, false}, {"1,5", 1.5, false}, {"1.234,56", 1234.56, false},
                                         {"abc", std::nullopt, true}, {"1,2,3", std::nullopt, true}}) {
    SCOPED_TRACE(c.texto);
    d.Type("TfrmTeste", "edtValor", c.texto);
    d.Click("TfrmTeste", "btnOk");
    EXPECT_EQ(f.edtValor.Number(), c.numero);
    EXPECT_EQ(f.edtValor.NumberUnreadable(), c.ilegivel);
  }
}

TEST_F(FormProtocolTest, DialogAnswerCarriesTheTagItWasShownWith) {
  auto& f = d.Show<TfrmTeste>();
  Change([](TfrmTeste& f) {
    f.UniAlert.Title = "Conexão";
    f.UniAlert.Text = "Banco de dados não conectado/configurado, verifique.";
    f.UniAlert.Type = AlertType::Warning;
    f.UniAlert.Tag = 1;
    f.UniAlert.Show();
  });
  auto dialogs = d.Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]["title"], "Conexão");
  EXPECT_EQ(dialogs[0]["type"], "warning");
  EXPECT_EQ(dialogs[0]["tag"], 1);
  // Without explicit settings, the dialog shows cancel with the text "Cancelar", shows confirm,
  // and does not focus cancel.
  EXPECT_EQ(dialogs[0]["showCancel"], true);
  EXPECT_EQ(dialogs[0]["cancelText"], "Cancelar");
  EXPECT_EQ(dialogs[0]["showConfirm"], true);
  EXPECT_EQ(dialogs[0]["focusCancel"], false);

  // The tag is changed after the dialog was shown, yet the answer must carry tag 1, the tag at
  // show time.
  Change([](TfrmTeste& f) { f.UniAlert.Tag = 0; });  // another handler reuses the dialog
  // AnswerDialog answers the open dialog.
  d.AnswerDialog(true);
  EXPECT_EQ(f.confirmedTags, std::vector<int>{1});
  EXPECT_EQ(f.UniAlert.Tag, 0);  // the control keeps what the form last set

  // The same answer again, or an answer to a dialog never shown, is ignored.
  d.Fire("TfrmTeste", "UniAlert", "answer", {{"id", dialogs[0]["id"]}, {"button", "confirm"}});
  // The first answer closed that dialog, so the repeated answer with its id records nothing more.
  EXPECT_EQ(f.confirmedTags.size(), 1u);

  // A second show with new styling and no buttons. Its cancel answer must carry tag 2.
  Change([](TfrmTeste& f) {
    f.UniAlert.Tag = 2;
    f.UniAlert.ConfirmButtonColor = "#DFB300";
    f.UniAlert.FocusCancel = true;
    f.UniAlert.ShowConfirmButton = false;
    f.UniAlert.ShowCancelButton = false;
    f.UniAlert.Show();
  });
  EXPECT_EQ(d.Dialogs().back()["confirmColor"], "#DFB300");
  EXPECT_EQ(d.Dialogs().back()["focusCancel"], true);
  EXPECT_EQ(d.Dialogs().back()["showConfirm"], false);
  d.AnswerDialog(false);  // a dialog without buttons is closed by Esc or a click outside
  EXPECT_EQ(f.cancelledTags, std::vector<int>{2});
}

// Commands keep the order of the calls that made them, and the two property changes travel
// separately as updates.
TEST_F(FormProtocolTest, CommandsFollowUpdatesInTheOrderGiven) {
  d.Show<TfrmTeste>();
  d.ClearCommands();
  const Json& response = d.Run([](Session& s) {
    auto& f = s.Get<TfrmTeste>();
    // ShowMask and HideMask both produce a "mask" command, which is why "mask" opens and closes
    // the expected list.
    s.ShowMask("Aguarde...");
    f.lblMensagem.SetCaption("feito");
    s.Toast(ToastType::Warning, "Função indisponível!");
    f.ShowMessage("Configurações Salvas!");
    s.RunScript("console.log(1)");
    s.OpenUrl("https://example.com/mapa");
    f.edtNome.SetFocus();
    f.UniMap1.AddMarker(MapMarker(1, -15, -56));
    f.UniMap1.OpenPopup(1);
    f.menuMapa.Popup(10, 20);
    s.HideMask();
  });
  std::vector<std::string> ops;
  for (const auto& c : response["commands"]) ops.push_back(c["op"]);
  EXPECT_EQ(ops, (std::vector<std::string>{"mask", "toast", "message", "script", "openUrl", "focus", "mapOpenPopup",
                                           "popupMenu", "mask"}));
  EXPECT_EQ(response["updates"].size(), 2u);  // caption and markers
  // A toast command carries its type, its text and a slide transition.
  EXPECT_EQ(d.Toasts()[0], Json::parse(R"({"op":"toast","type":"warning","text":"Função indisponível!",
                                          "transition":"slideLeftRightFade"})"));
  EXPECT_EQ(d.Messages()[0]["text"], "Configurações Salvas!");
}

// The clipboard callback runs for the first reported outcome only.
TEST_F(FormProtocolTest, ClipboardOutcomeComesBackOnce) {
  d.Show<TfrmTeste>();
  std::vector<bool> outcomes;
  d.Run([&](Session& s) {
    s.CopyToClipboard("12345678000199", [&](bool copied) {
      outcomes.push_back(copied);
      if (copied) s.ShowMessage("CNPJ Copiado.");
    });
  });
  ASSERT_EQ(d.Commands("clipboard").size(), 1u);
  EXPECT_EQ(d.Commands("clipboard")[0]["text"], "12345678000199");
  // The first outcome is a failure, so the callback records false and shows no message. The second
  // report is ignored.
  d.ClipboardResult(false);
  d.ClipboardResult(true);  // the same copy reported twice
  EXPECT_EQ(outcomes, std::vector<bool>{false});
  EXPECT_TRUE(d.Messages().empty());
}

// ShowModal does not wait for the form to close. Changes made after it in the same request are
// folded into the showForm state instead of being sent as updates.
TEST_F(FormProtocolTest, ModalShowReturnsAtOnceAndCarriesWhatTheCallerSetAfterIt) {
  d.Show<TfrmTeste>();
  const Json& response = d.Run([](Session& s) {
    auto& outro = s.Get<TfrmOutro>();
    outro.ShowModal();
    outro.Tag = 7;
    outro.lblTag.SetCaption("definido depois");
  });
  auto shown = d.Commands("showForm");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1]["form"], "TfrmOutro");
  EXPECT_EQ(shown[1]["modal"], true);
  EXPECT_TRUE(response["updates"].empty());  // inside the form's state already
  EXPECT_EQ(d.Shown("TfrmOutro", "lblTag", "caption"), "definido depois");
  EXPECT_EQ(d.Get<TfrmOutro>().Tag, 7);
}

TEST_F(FormProtocolTest, ClosedFormIsFreedAndTheNextOpeningStartsFromDesign) {
  d.Show<TfrmTeste>();
  d.Run([](Session& s) {
    auto& outro = s.Get<TfrmOutro>();
    outro.Tag = 3;
    outro.ShowModal();
  });
  // The caption comes from the Tag value set before ShowModal, so the form builds it when shown.
  EXPECT_EQ(d.Shown("TfrmOutro", "lblTag", "caption"), "Tag 3");
  // Closing frees TfrmOutro and sends one closeForm command.
  d.Click("TfrmOutro", "btnFechar");
  EXPECT_EQ(d.Commands("closeForm").size(), 1u);
  EXPECT_FALSE(d.OnPage("TfrmOutro"));
  EXPECT_EQ(d.GetSession().Find<TfrmOutro>(), nullptr);

  // A click on a form that is already closed answers with no commands.
  d.Click("TfrmOutro", "btnFechar");  // a late click on the closed form
  EXPECT_TRUE(d.LastResponse()["commands"].empty());
  // Get creates a new TfrmOutro from design, so its Tag is 0 again.
  d.Run([](Session& s) { EXPECT_EQ(s.Get<TfrmOutro>().Tag, 0); });

  auto& f = d.Get<TfrmTeste>();
  // Showing an open form again runs OnShow again but does not create it again.
  d.Run([&](Session&) { f.Show(); });  // showing again runs OnShow again
  EXPECT_EQ(f.creates, 1);
  EXPECT_EQ(f.shows, 2);
}

// While a modal form shows, only it takes clicks, keys and typed values; the forms behind it keep
// their timers and the answers of their open dialogs.
TEST_F(FormProtocolTest, ModalFormInFrontHoldsTheInput) {
  // The timer and the dialog belong to TfrmTeste and stay live while TfrmOutro is modal in front.
  auto& f = d.Show<TfrmTeste>();
  d.Run([&](Session& s) {
    f.Timer1.SetEnabled(true);
    f.UniAlert.Show();
    s.Get<TfrmOutro>().ShowModal();
  });
  // The typed value, the click, the key and the trigger on the form behind are all refused, so its
  // text stays empty.
  d.Type("TfrmTeste", "edtNome", "por trás");
  d.Click("TfrmTeste", "btnOk");
  d.PressKey("TfrmTeste", 27);
  d.Trigger("TfrmTeste", "edtPesq");
  EXPECT_EQ(f.clicks, 0);
  EXPECT_EQ(f.escapes, 0);
  EXPECT_TRUE(f.triggers.empty());
  EXPECT_EQ(f.edtNome.Text(), "");
  // A timer tick and a dialog answer still reach the form behind the modal.
  d.Tick("TfrmTeste", "Timer1");
  EXPECT_EQ(f.ticks, 1);
  d.AnswerDialog(true);
  EXPECT_EQ(f.confirmedTags.size(), 1u);

  // Once the modal closes, TfrmTeste takes input again, and the btnOk handler builds the caption
  // from edtNome.
  d.Click("TfrmOutro", "btnFechar");
  d.Type("TfrmTeste", "edtNome", "Ana");
  d.Click("TfrmTeste", "btnOk");
  EXPECT_EQ(f.clicks, 1);
  EXPECT_EQ(f.lblMensagem.Caption(), "Olá, Ana");
}

// A request of page "p", numbered `seq`, made when the page had applied the answers up to `seen`.
Json InOrder(Json request, long long seq, long long seen, const char* page = "p") {
  // `page` identifies the page, `seq` numbers its requests, and `seen` is the last answer the page
  // had applied when it sent this request.
  request["page"] = page;
  request["seq"] = seq;
  request["seen"] = seen;
  return request;
}

// An exit event from edtNome that carries the edit's value with it.
Json LeaveEdit(const std::string& text) {
  return {{"form", "TfrmTeste"}, {"control", "edtNome"}, {"event", "exit"},
          {"values", {{"TfrmTeste", {{"edtNome", text}}}}}};
}

// A timer opens a modal form while the user types in the form behind it: the value typed and the
// edit left before the page showed the modal form are stored; what comes after is refused.
TEST_F(FormProtocolTest, WhatTheUserDidBeforeAModalCameReachesTheFormBehindIt) {
  // With opensOnTick set, the tick handler opens TfrmOutro modal. Its answer is seq 1.
  auto& f = d.Show<TfrmTeste>();
  d.Run([&](Session&) {
    f.Timer1.SetEnabled(true);
    f.opensOnTick = true;
  });
  d.Send(InOrder({{"form", "TfrmTeste"}, {"control", "Timer1"}, {"event", "timer"}}, 1, 0));
  ASSERT_TRUE(d.OnPage("TfrmOutro"));
  // Request 2 was sent with seen 0, before the page applied answer 1, so it was made before the
  // modal showed and its value and exit are accepted.
  d.Send(InOrder(LeaveEdit("7,5"), 2, 0));
  EXPECT_EQ(f.exits, std::vector<std::string>{"7,5"});
  EXPECT_EQ(f.edtNome.Text(), "7,5");

  struct Case {
    const char* name;
    Json request;
  };
  // The refusals cover: seen 1 means the page already showed the modal; seen 0 after a seen 1 goes
  // backwards; page "q" has no such history; seen equal to seq is not below it; and a request with
  // no marks is refused.
  const Case refused[] = {
      {"made after the page showed it", InOrder(LeaveEdit("depois"), 3, 1)},
      {"an earlier mark after a later one", InOrder(LeaveEdit("depois"), 4, 0)},
      {"another page", InOrder(LeaveEdit("depois"), 5, 0, "q")},
      {"a mark not below its own number", InOrder(LeaveEdit("depois"), 1, 1, "r")},
      {"no mark", LeaveEdit("depois")},
      {"a click made after", InOrder({{"form", "TfrmTeste"}, {"control", "btnOk"}, {"event", "click"}}, 6, 5)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    d.Send(c.request);
  }
  EXPECT_EQ(f.exits, std::vector<std::string>{"7,5"});
  EXPECT_EQ(f.edtNome.Text(), "7,5");
  EXPECT_EQ(f.clicks, 0);
}

// Behind two modal forms, an event made between their arrivals reaches only the nearer one.
TEST_F(FormProtocolTest, AnEventMadeBetweenTwoModalFormsReachesOnlyTheFirst) {
  // btnAbrir opens TfrmEscolha, answered as seq 1. btnOutro on TfrmEscolha then opens TfrmOutro,
  // answered as seq 2.
  d.Show<TfrmAbre>();
  d.Send(InOrder({{"form", "TfrmAbre"}, {"control", "btnAbrir"}, {"event", "click"}}, 1, 0));
  d.Send(InOrder({{"form", "TfrmEscolha"}, {"control", "btnOutro"}, {"event", "click"}}, 2, 1));
  ASSERT_TRUE(d.OnPage("TfrmOutro"));
  // This request was made after answer 1 (seen 1), when TfrmEscolha already covered TfrmAbre, so
  // it does not reach TfrmAbre.
  d.Send(InOrder({{"form", "TfrmAbre"}, {"control", "btnPrepara"}, {"event", "click"}}, 3, 1));
  EXPECT_EQ(d.Get<TfrmAbre>().preparations, 0);
  // Also made before answer 2, so it reaches TfrmEscolha. The choice sets TfrmAbre's caption and
  // closes TfrmEscolha together with the TfrmOutro it showed.
  d.Send(InOrder({{"form", "TfrmEscolha"}, {"control", "btnEscolher"}, {"event", "click"}}, 4, 1));
  EXPECT_EQ(d.Shown("TfrmAbre", "lblEscolha", "caption"), "B");
  EXPECT_FALSE(d.OnPage("TfrmOutro"));  // closed with the form that showed it
}

// Closing a form first closes what it showed, front-most first; their late events change nothing.
TEST_F(FormProtocolTest, ClosingAFormClosesTheFormsItShowed) {
  // TfrmAbre shows TfrmEscolha, which shows TfrmOutro, giving three open forms in a chain.
  d.Show<TfrmAbre>();
  d.Click("TfrmAbre", "btnAbrir");
  d.Click("TfrmEscolha", "btnOutro");
  ASSERT_TRUE(d.OnPage("TfrmOutro"));
  d.ClearCommands();
  d.Run([](Session& s) { s.Get<TfrmAbre>().Close(); });
  std::vector<std::string> closed;
  for (const auto& c : d.Commands("closeForm")) closed.push_back(c["form"]);
  // closeForm commands go front-most first: TfrmOutro, then TfrmEscolha, then TfrmAbre itself.
  EXPECT_EQ(closed, (std::vector<std::string>{"TfrmOutro", "TfrmEscolha", "TfrmAbre"}));
  EXPECT_EQ(d.GetSession().Find<TfrmEscolha>(), nullptr);
  // A click on the freed TfrmEscolha answers with nothing.
  d.Click("TfrmEscolha", "btnEscolher");
  EXPECT_TRUE(d.LastResponse()["commands"].empty());
  EXPECT_TRUE(d.LastResponse()["updates"].empty());
}

// A callback handed to another form runs as its opener while the opener is open, and never after.
TEST_F(FormProtocolTest, CallbackIntoAnOpenerRunsOnlyWhileTheOpenerIsOpen) {
  d.Show<TfrmAbre>();
  d.Click("TfrmAbre", "btnAbrir");
  // With this flag set, the opener's choice callback also shows TfrmOutro.
  d.Get<TfrmAbre>().abreOutroAoEscolher = true;
  d.Click("TfrmEscolha", "btnEscolher");
  EXPECT_EQ(d.Shown("TfrmAbre", "lblEscolha", "caption"), "B");
  EXPECT_FALSE(d.OnPage("TfrmEscolha"));
  // Shown by the opener's callback, so it belongs to the opener, not to the picker that closed.
  ASSERT_TRUE(d.OnPage("TfrmOutro"));
  // TfrmOutro was shown from the opener's callback, so its Opener is TfrmAbre.
  EXPECT_EQ(d.Get<TfrmOutro>().Opener(), &d.Get<TfrmAbre>());
  d.Click("TfrmOutro", "btnFechar");

  // A picker that outlives the form that bound its callback (shown from elsewhere).
  d.Click("TfrmAbre", "btnPrepara");
  d.Run([](Session& s) {
    s.Get<TfrmAbre>().Close();
    s.Get<TfrmEscolha>().ShowModal();
  });
  // Closing the opener left the picker's callback empty, so the choice below calls nothing and
  // raises no error.
  EXPECT_FALSE(static_cast<bool>(d.Get<TfrmEscolha>().AoEscolher));
  d.Click("TfrmEscolha", "btnEscolher");  // no call into the freed opener
  EXPECT_FALSE(d.OnPage("TfrmEscolha"));
  EXPECT_TRUE(d.Errors().empty());
}

// The btnFalha handler changes a caption and then fails. The answer still carries that caption,
// together with one error command holding the failure text.
TEST_F(FormProtocolTest, HandlerFailureIsShownAndEarlierChangesStillGoOut) {
  d.Show<TfrmTeste>();
  const Json& response = d.Click("TfrmTeste", "btnFalha");
  ASSERT_EQ(d.Errors().size(), 1u);
  EXPECT_EQ(d.Errors()[0]["text"], "Falha simulada");
  EXPECT_EQ(response["updates"][0]["props"]["caption"], "antes da falha");
}

// Two run-time panels, each with a label, give four createControl commands in creation order. The
// second command is lbl_1, parented to pnl_1 and marked as made at run time.
TEST_F(FormProtocolTest, RunTimeControlsComeAndGoWithTheirChildren) {
  auto& f = d.Show<TfrmTeste>();
  d.Run([&](Session&) {
    for (int n = 1; n <= 2; ++n) {
      auto& row = f.Create<Panel>("pnl_" + std::to_string(n), &f.sbItens);
      row.SetHoverClass("effectPanel");
      f.Create<Label>("lbl_" + std::to_string(n), &row).SetCaption("(1) - Arroz");
    }
  });
  auto created = d.Commands("createControl");
  ASSERT_EQ(created.size(), 4u);
  EXPECT_EQ(created[1]["control"]["parent"], "pnl_1");
  EXPECT_EQ(created[1]["control"]["runTime"], true);
  EXPECT_EQ(d.Shown("TfrmTeste", "lbl_2", "caption"), "(1) - Arroz");

  // Freeing the scroll box's children sends one removeControl per panel. Each label goes with its
  // panel, and the name pnl_1 can then be used again.
  d.Run([&](Session&) {
    f.FreeChildren(f.sbItens);
    f.Create<Panel>("pnl_1", &f.sbItens);  // a fresh list reuses the names
  });
  EXPECT_EQ(d.Commands("removeControl").size(), 2u);
  EXPECT_TRUE(d.Shown("TfrmTeste", "lbl_1", "caption").is_null());
  EXPECT_TRUE(d.Shown("TfrmTeste", "pnl_1", "visible") == true);
  EXPECT_NE(f.FindControl("pnl_1"), nullptr);
  EXPECT_EQ(f.FindControl("lbl_1"), nullptr);
  // Free refuses a control placed at design time and throws logic_error.
  EXPECT_THROW(f.Free(f.sbItens), std::logic_error);  // design controls stay
}

// A tick while the timer is disabled is ignored. Each SetEnabled(true) gives a new "run" value so
// the browser restarts the period, while the interval stays as set.
TEST_F(FormProtocolTest, TimerTicksOnlyWhileEnabledAndEachArmingRestartsIt) {
  auto& f = d.Show<TfrmTeste>();
  d.Tick("TfrmTeste", "Timer1");
  EXPECT_EQ(f.ticks, 0);

  Change([](TfrmTeste& f) {
    f.Timer1.SetInterval(1800000);
    f.Timer1.SetEnabled(true);
  });
  const Json firstRun = d.Shown("TfrmTeste", "Timer1", "run");
  d.Tick("TfrmTeste", "Timer1");
  EXPECT_EQ(f.ticks, 1);

  Change([](TfrmTeste& f) { f.Timer1.SetEnabled(true); });  // armed again: a new period
  EXPECT_NE(d.Shown("TfrmTeste", "Timer1", "run"), firstRun);
  EXPECT_EQ(d.Shown("TfrmTeste", "Timer1", "interval"), 1800000);

  Change([](TfrmTeste& f) { f.Timer1.SetEnabled(false); });
  // After the timer is disabled, the tick is ignored and the count stays at 1.
  d.Tick("TfrmTeste", "Timer1");
  EXPECT_EQ(f.ticks, 1);
}

// Start on a new page shows the main form. A reload shows every open form again in order, modal
// flag included, with its current state, and does not run OnShow.
TEST_F(FormProtocolTest, NewPageGetsTheMainFormOrEveryShownFormAgain) {
  d.Start();
  auto shown = d.Commands("showForm");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["form"], "TfrmTeste");
  auto& f = d.Get<TfrmTeste>();
  d.Run([](Session& s) { s.Get<TfrmOutro>().ShowModal(); });
  Change([](TfrmTeste& f) { f.lblMensagem.SetCaption("antes do recarregar"); });

  d.ClearCommands();
  d.Start();  // the user reloads the page
  shown = d.Commands("showForm");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0]["form"], "TfrmTeste");
  EXPECT_EQ(shown[1]["form"], "TfrmOutro");
  EXPECT_EQ(shown[1]["modal"], true);
  EXPECT_EQ(d.Shown("TfrmTeste", "lblMensagem", "caption"), "antes do recarregar");
  EXPECT_EQ(f.shows, 1);  // a reload shows, it does not run OnShow again
}

// A request repeating a page and seq already answered gets the stored answer back without the
// handler running. The next seq runs normally.
TEST_F(FormProtocolTest, RepeatedRequestGetsTheSameAnswerWithoutRunningAgain) {
  auto& f = d.Show<TfrmTeste>();
  const Json click = {{"form", "TfrmTeste"}, {"control", "btnOk"}, {"event", "click"}, {"page", "p1"}, {"seq", 1}};
  const Json first = d.Send(click);
  const Json again = d.Send(click);
  EXPECT_EQ(f.clicks, 1);
  EXPECT_EQ(again, first);
  Json next = click;
  next["seq"] = 2;
  d.Send(next);
  EXPECT_EQ(f.clicks, 2);
}

// The typed script tag reaches the label caption unchanged as text, and the label is sent with the
// "label" kind.
TEST_F(FormProtocolTest, ControlTextTravelsAsTextNeverAsMarkup) {
  auto& f = d.Show<TfrmTeste>();
  d.Type("TfrmTeste", "edtNome", "<script>alert(1)</script>");
  const Json& response = d.Click("TfrmTeste", "btnOk");
  ASSERT_EQ(response["updates"].size(), 1u);
  EXPECT_EQ(response["updates"][0]["props"], Json({{"caption", "Olá, <script>alert(1)</script>"}}));
  EXPECT_EQ(f.lblMensagem.Kind(), "label");  // the runtime puts a label's caption in as text
}

// This test builds its own Application and driver outside the fixture.
TEST(EditValues, NumbersAndDatesAsTheUserTypesThem) {
  Application app(TestSettings());
  RegisterTestForms(app);
  TestDriver d(app);
  auto& f = d.Show<TfrmTeste>();
  // Both comma and dot decimals are read. Empty text, letters and trailing letters give no number.
  const std::vector<std::pair<std::string, std::optional<double>>> numbers = {
      {"30", 30}, {"1.234,56", 1234.56}, {"12,5", 12.5}, {"12.5", 12.5}, {"", std::nullopt}, {"abc", std::nullopt},
      {"12a", std::nullopt}};
  for (const auto& [text, expected] : numbers) {
    d.Run([&](Session&) { f.edtNome.SetText(text); });
    EXPECT_EQ(f.edtNome.Number(), expected) << text;
  }
  d.Run([&](Session&) { f.edtData.SetDate(2024, 3, 5); });
  // SetDate writes day/month/year text with two-digit day and month.
  EXPECT_EQ(f.edtData.Text(), "05/03/2024");
  auto date = f.edtData.DateValue();
  ASSERT_TRUE(date);
  // Packing year, month and day into one number compares all three in a single check.
  EXPECT_EQ(date->year * 10000 + date->month * 100 + date->day, 20240305);
  // Year-first text, month 13, trailing characters and empty text all give no date.
  for (const char* bad : {"2024-03-05", "31/13/2024", "05/03/2024x", ""}) {
    d.Run([&](Session&) { f.edtData.SetText(bad); });
    EXPECT_FALSE(f.edtData.DateValue()) << bad;
  }
}

}  // namespace
}  // namespace qv::ui::test
