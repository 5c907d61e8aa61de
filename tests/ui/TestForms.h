/*
 * Declares small forms that the UI tests drive through Session and Application. TfrmTeste binds
 * one handler to each control event and records in public fields the counts, arguments and events
 * it sees, which the tests read afterwards. TfrmOutro opens modally over another form and shows
 * that form's Tag. TfrmAbre binds TfrmEscolha's callback before showing it, so the choice comes
 * back into a label. TModulo gives each session data of its own, and RegisterTestForms registers
 * them all with TfrmTeste as the main form.
 */
#pragma once
// Small forms that exercise the layer; they count what their handlers saw.
#include <string>
#include <vector>

#include "Application.h"
#include "Callback.h"
#include "Controls.h"

namespace qv::ui::test {

class TfrmTeste : public Form {
 public:
  static constexpr const char* ClassName = "TfrmTeste";
  // The member controls are built in declaration order before this body runs, so every binding
  // here refers to a live control.
  explicit TfrmTeste(Session& s) : Form(s, ClassName) {
    SetCaption("Teste");
    On(btnOk, ev::Click, &TfrmTeste::btnOkClick);
    On(btnFalha, ev::Click, &TfrmTeste::btnFalhaClick);
    On(edtNome, ev::KeyPress, &TfrmTeste::edtNomeKeyPress);
    // edtNome has both a member-function handler and a lambda bound, so both ways of binding are
    // exercised.
    edtNome.On(ev::Exit, [this](const Event&) { exits.push_back(edtNome.Text()); });
    On(UniAlert, ev::Confirm, &TfrmTeste::UniAlertConfirm);
    On(UniAlert, ev::Cancel, &TfrmTeste::UniAlertCancel);
    On(Timer1, ev::Timer, &TfrmTeste::Timer1Timer);
    On(gridItens, ev::DblClick, &TfrmTeste::gridItensDblClick);
    On(UniMap1, ev::MarkerDblClick, &TfrmTeste::UniMap1MarkerDblClick);
    On(UniMap1, ev::MapClick, &TfrmTeste::UniMap1MapClick);
    On(listaLog, ev::Click, &TfrmTeste::listaLogClick);
    On(menuMapa, ev::Click, &TfrmTeste::menuMapaClick);
    // Ajax events from the frame are kept whole for the tests to inspect.
    frameMenu.OnAjax([this](const Event& e) { ajax.push_back(e); });
    edtPesq.AddTrigger({"fas fa-search", "Pesquisar"});
    edtPesq.AddTrigger({"fas fa-times", "Limpar", false});
    // Records which trigger button was pressed.
    edtPesq.OnTrigger([this](int button) { triggers.push_back(button); });
    // 27 is the Escape key, and each press is counted.
    OnKey(27, [this] { ++escapes; });
    menuMapa.AddItem("adicionar", "Adicionar Ponto", false);
    menuMapa.AddItem("padrao", "Definir Local Padrão");
    rgTipo.SetItems({"NetBeui", "TCP / IP"});
    cbVend.SetItems({"Ana", "Bruno"});
    gridItens.SetColumns({{"Código", 60}, {"Nome", 0}});
    gridItens.SetRows({{"1", "Arroz"}, {"2", "Feijão"}});
    gridPaginas.SetColumns({{"Código", 0, false}, {"Nome", 0, true, true}, {"", 0, true, false, Align::Center, true, "fa fa-eye"}});
    // With a page size of 5 and the 12 rows below, there are three pages, the last holding two
    // rows.
    gridPaginas.SetPageSize(5);
    gridPaginas.SetRowNumbers(true);
    TextRows linhas;
    // Each row carries a key, K0 to K11, apart from its visible text, and Key(row) returns it.
    for (int i = 0; i < 12; ++i) linhas.Add({"C" + std::to_string(i), "Nome " + std::to_string(i), "Ver"}, "K" + std::to_string(i));
    gridPaginas.SetModel(std::make_shared<TextRows>(std::move(linhas)));
    gridPaginas.OnRowDblClick([this](int row) { pageKeys.push_back(gridPaginas.Key(row)); });
    // The "acao " prefix tells action clicks from double-clicks in the same list.
    gridPaginas.OnAction([this](int row, int column) { pageKeys.push_back("acao " + gridPaginas.Key(row)); });
    edtCodigo.SetUpperCase(true);
    edtCodigo.OnOtherKey([this](int key) { otherKeys.push_back(key); });
    edtCodigo.OnKeyUp([this] { keyUps.push_back(edtCodigo.Text()); });
    gridMarcar.SetColumns({{"Nome", 0}});
    TextRows marcaveis;
    for (int i = 0; i < 5; ++i) marcaveis.Add({"Item " + std::to_string(i)}, "K" + std::to_string(i));
    gridMarcar.SetModel(std::make_shared<TextRows>(std::move(marcaveis)));
    gridMarcar.SetCheckable(true);
    // Each change records the full list of checked keys at that moment.
    gridMarcar.OnSelectionChange([this] { selections.push_back(gridMarcar.CheckedKeys()); });
    UniAlert.Title = "Quorvo";
    UniAlert.ShowCancelButton = true;
    UniAlert.CancelButtonText = "Cancelar";
  }

  Label lblMensagem{*this, "lblMensagem"};
  Edit edtNome{*this, "edtNome"};
  Edit edtData{*this, "edtData", EditKind::Date};
  Edit edtPesq{*this, "edtPesq"};
  Button btnOk{*this, "btnOk"};
  Button btnFalha{*this, "btnFalha"};
  Panel pnlDados{*this, "pnlDados"};
  // The extra argument places the edit inside pnlDados.
  Edit edtCidade{*this, "edtCidade", &pnlDados};
  CheckBox chkAtivo{*this, "chkAtivo", &pnlDados};
  RadioGroup rgTipo{*this, "rgTipo"};
  ComboBox cbVend{*this, "cbVend"};
  ListBox listaLog{*this, "listaLog"};
  Grid gridItens{*this, "gridItens"};
  Grid gridPaginas{*this, "gridPaginas"};
  Grid gridMarcar{*this, "gridMarcar"};
  Edit edtCodigo{*this, "edtCodigo"};
  Edit edtValor{*this, "edtValor", EditKind::Number};
  Map UniMap1{*this, "UniMap1"};
  HTMLFrame frameMenu{*this, "frameMenu"};
  Timer Timer1{*this, "Timer1"};
  PopupMenu menuMapa{*this, "menuMapa"};
  PageControl pgDados{*this, "pgDados"};
  // Both tab sheets belong to pgDados, each with its own caption.
  TabSheet tabGeral{*this, "tabGeral", pgDados, "Geral"};
  TabSheet tabOculta{*this, "tabOculta", pgDados, "Oculta"};
  Panel sbItens{*this, "sbItens"};
  SweetAlert UniAlert{*this, "UniAlert"};

  int clicks = 0, creates = 0, shows = 0, closes = 0, ticks = 0, enters = 0, escapes = 0;
  bool opensOnTick = false;  // a tick opens TfrmOutro modally, as an automatic run opens its form
  std::vector<std::string> exits;  // edtNome's text each time the user left it
  std::vector<int> triggers;
  // Confirmed tags come from the event's "tag" argument, cancelled tags from UniAlert.Tag at
  // cancel time, so the two sources can be compared.
  std::vector<int> confirmedTags, cancelledTags;
  std::vector<std::string> pageKeys;
  std::vector<int> otherKeys;
  std::vector<std::string> keyUps;
  std::vector<std::vector<std::string>> selections;
  // These events are stored whole so tests can read their arguments.
  std::vector<Event> ajax, rowEvents, markerEvents, mapClicks, listClicks, menuClicks;

 protected:
  void OnCreate() override { ++creates; }
  void OnShow() override { ++shows; }
  void OnClose() override { ++closes; }

 private:
  void btnOkClick() {
    ++clicks;
    // The greeting uses the text the edit holds at click time.
    lblMensagem.SetCaption("Olá, " + edtNome.Text());
  }
  void btnFalhaClick() {
    lblMensagem.SetCaption("antes da falha");
    // The caption is set before the throw, so tests can see what a failing handler left behind.
    throw std::runtime_error("Falha simulada");
  }
  void edtNomeKeyPress(const Event& e) {
    // 13 is the Enter key, and other keys are ignored.
    if (e.Int("key") == 13) ++enters;
  }
  void UniAlertConfirm(const Event& e) { confirmedTags.push_back(static_cast<int>(*e.Int("tag"))); }
  void UniAlertCancel() { cancelledTags.push_back(UniAlert.Tag); }
  // Defined after TfrmOutro, because it needs that class complete.
  void Timer1Timer();
  void gridItensDblClick(const Event& e) { rowEvents.push_back(e); }
  void UniMap1MarkerDblClick(const Event& e) { markerEvents.push_back(e); }
  void UniMap1MapClick(const Event& e) { mapClicks.push_back(e); }
  void listaLogClick(const Event& e) { listClicks.push_back(e); }
  void menuMapaClick(const Event& e) { menuClicks.push_back(e); }
};

// A second form, opened modally over the first.
class TfrmOutro : public Form {
 public:
  static constexpr const char* ClassName = "TfrmOutro";
  explicit TfrmOutro(Session& s) : Form(s, ClassName) {
    On(btnFechar, ev::Click, &TfrmOutro::btnFecharClick);
  }
  Label lblTag{*this, "lblTag"};
  Button btnFechar{*this, "btnFechar"};

 protected:
  // Tag is read at each show, so the caption follows whatever Tag the opener set.
  void OnShow() override { lblTag.SetCaption("Tag " + std::to_string(Tag)); }

 private:
  void btnFecharClick() { Close(); }
};

inline void TfrmTeste::Timer1Timer() {
  ++ticks;
  // The form comes from the current session, and with opensOnTick false a tick only counts.
  if (opensOnTick) GetSession().Get<TfrmOutro>().ShowModal();
}

// A picker: hands its choice back to whoever opened it, and may open a form of its own.
class TfrmEscolha : public Form {
 public:
  static constexpr const char* ClassName = "TfrmEscolha";
  explicit TfrmEscolha(Session& s) : Form(s, ClassName) {
    On(btnEscolher, ev::Click, &TfrmEscolha::btnEscolherClick);
    // Opens a further modal form over the picker itself.
    btnOutro.On(ev::Click, [this](const Event&) { GetSession().Get<TfrmOutro>().ShowModal(); });
  }
  Button btnEscolher{*this, "btnEscolher"};
  Button btnOutro{*this, "btnOutro"};
  // Set by the opener. It is called with the choice before the picker closes.
  Callback<void(const std::string& escolha)> AoEscolher;

 private:
  void btnEscolherClick() {
    // The callback runs before Close, while the picker is still open.
    AoEscolher("B");
    Close();
  }
};

// A page that opens the picker and takes its choice into a label.
class TfrmAbre : public Form {
 public:
  static constexpr const char* ClassName = "TfrmAbre";
  explicit TfrmAbre(Session& s) : Form(s, ClassName) {
    btnPrepara.On(ev::Click, [this](const Event&) {
      ++preparations;
      Prepara();
    });
    btnAbrir.On(ev::Click, [this](const Event&) {
      // The picker's callback is rebound before each showing.
      Prepara();
      GetSession().Get<TfrmEscolha>().ShowModal();
    });
  }
  Button btnPrepara{*this, "btnPrepara"};  // binds the picker's callback without showing it
  Button btnAbrir{*this, "btnAbrir"};
  Label lblEscolha{*this, "lblEscolha"};
  bool abreOutroAoEscolher = false;
  int preparations = 0;

 private:
  void Prepara() {
    // Assigning replaces any earlier binding. The lambda captures this page, so the choice lands
    // in this page's label.
    GetSession().Get<TfrmEscolha>().AoEscolher = [this](const std::string& escolha) {
      lblEscolha.SetCaption(escolha);
      // A form can be opened from inside the callback while the picker is still closing its click.
      if (abreOutroAoEscolher) GetSession().Get<TfrmOutro>().ShowModal();
    };
  }
};

// A per-session main module with data of its own.
class TModulo : public Session {
 public:
  using Session::Session;
  // Each session gets its own copy of this field.
  int IDUsuarioLogado = 0;
};

inline void RegisterTestForms(Application& app) {
  app.RegisterForm<TfrmTeste>();
  app.RegisterForm<TfrmOutro>();
  app.RegisterForm<TfrmEscolha>();
  app.RegisterForm<TfrmAbre>();
  // Sessions are created as TModulo, so tests can reach its own fields.
  app.SetMainModule<TModulo>();
  // The main form is named by its ClassName string.
  app.SetMainForm(TfrmTeste::ClassName);
}

}  // namespace qv::ui::test
