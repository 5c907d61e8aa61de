// A server with one throwaway form for the browser tests of the runtime. Prints "PORT <n>" once
// it listens and stops when its standard input closes.
#include <httplib.h>

#include <iostream>
#include <thread>

#include "Application.h"
#include "Controls.h"
#include "HttpServer.h"
#include "HttpTransport.h"

namespace {

using namespace qv::ui;

// Opened modally over the main test form; it names a control like the main form does.
class TestE2EModal : public Form {
 public:
  // The name under which the application registers and opens this form.
  static constexpr const char* ClassName = "_testE2EModal";
  explicit TestE2EModal(Session& s) : Form(s, ClassName) {
    SetCaption("Itens");
    On(gridItens, ev::DblClick, &TestE2EModal::gridItensDblClick);
    On(btnFechar, ev::Click, &TestE2EModal::btnFecharClick);
    gridItens.SetColumns({{"Código", 60}, {"Nome", 0}});
    gridItens.SetRows({{"1", "Arroz"}, {"2", "Feijão"}});
    // Seven rows, five a page, numbered, with a hidden key column and an action column.
    gridPaginas.SetColumns({{"Código", 0, false}, {"Nome", 0, true, true}, {"", 40, true, false, Align::Center, true, "fa fa-eye"}});
    gridPaginas.SetPageSize(5);
    gridPaginas.SetRowNumbers(true);
    auto linhas = std::make_shared<TextRows>();
    // Each row's key is its first cell, K0 to K6; with five rows a page, the second page holds
    // only K5 and K6.
    for (int i = 0; i < 7; ++i) linhas->Add({"K" + std::to_string(i), "Nome " + std::to_string(i), "ver"}, "K" + std::to_string(i));
    gridPaginas.SetModel(linhas);
    // Both the double-click and the action button report the row's key, so a test can check that a
    // row on the second page still maps to its own key.
    gridPaginas.OnRowDblClick([this](int row) { lblMensagem.SetCaption("linha " + gridPaginas.Key(row)); });
    gridPaginas.OnAction([this](int row, int) { lblMensagem.SetCaption("acao " + gridPaginas.Key(row)); });
    // Key code 27, Escape, closes the modal.
    OnKey(27, [this] { Close(); });
  }
  Label lblMensagem{*this, "lblMensagem"};
  Grid gridItens{*this, "gridItens"};
  Grid gridPaginas{*this, "gridPaginas"};
  Button btnFechar{*this, "btnFechar"};

 private:
  // Shows the second cell, the name, of the row the event reports.
  void gridItensDblClick(const Event& e) { lblMensagem.SetCaption(gridItens.Cell(static_cast<int>(*e.Int("row")), 1)); }
  void btnFecharClick() { Close(); }
};

class TestE2E : public Form {
 public:
  static constexpr const char* ClassName = "_testE2E";
  explicit TestE2E(Session& s) : Form(s, ClassName) {
    SetCaption("Teste do runtime");
    On(btnOk, ev::Click, &TestE2E::btnOkClick);
    On(btnPerguntar, ev::Click, &TestE2E::btnPerguntarClick);
    On(btnAviso, ev::Click, &TestE2E::btnAvisoClick);
    On(btnRelogio, ev::Click, &TestE2E::btnRelogioClick);
    On(btnAbrir, ev::Click, &TestE2E::btnAbrirClick);
    On(btnEsperar, ev::Click, &TestE2E::btnEsperarClick);
    On(UniAlert, ev::Confirm, &TestE2E::UniAlertConfirm);
    // Called when the dialog is dismissed without its confirm button, as happens when it is shown
    // with no buttons.
    UniAlert.OnCancel([this](const Event&) { lblMensagem.SetCaption("Fechado sem botões"); });
    edtNome.AddTrigger({"fas fa-search", "Pesquisar"});
    edtNome.AddTrigger({"fas fa-times", "Limpar", false});
    edtNome.OnTrigger([this](int botao) {
      lblMensagem.SetIcon("fas fa-check-circle");
      lblMensagem.SetCaption("pesquisa " + std::to_string(botao) + " " + edtNome.Text());
      if (botao == 0) {  // the second asks nothing: a dialog without buttons
        UniAlert.Tag = 9;
        UniAlert.ShowConfirmButton = false;
        UniAlert.ShowCancelButton = false;
        UniAlert.Show();
      }
    });
    On(Relogio, ev::Timer, &TestE2E::RelogioTimer);
    // Enter arms a timer that opens the modal form over the edit, as an automatic run does; leaving
    // the edit stores its value.
    edtValor.On(ev::KeyPress, [this](const Event&) {
      // Every key press rearms a 300 ms timer; its handler disables it before opening the modal,
      // so each arming opens the modal once.
      Abertura.SetInterval(300);
      Abertura.SetEnabled(true);
    });
    edtValor.On(ev::Exit, [this](const Event&) { lblGravado.SetCaption("gravado " + edtValor.Text()); });
    Abertura.On(ev::Timer, [this](const Event&) {
      Abertura.SetEnabled(false);
      GetSession().Get<TestE2EModal>().ShowModal();
    });
    frameMenu.OnAjax([this](const Event& e) { lblMensagem.SetCaption(e.name + " " + e.Str("codven")); });
    // Sets the mask text for the OK button, which the browser tests can look for.
    btnOk.SetScreenMask("Carregando Informações....");
    UniAlert.Title = "Confirma?";
    UniAlert.Text = "Deseja continuar?";
    UniAlert.Type = AlertType::Question;
    UniAlert.ShowCancelButton = true;
    UniAlert.CancelButtonText = "Cancelar";
  }

  Label lblMensagem{*this, "lblMensagem"};
  Label lblPerigo{*this, "lblPerigo"};
  Edit edtNome{*this, "edtNome"};
  Edit edtValor{*this, "edtValor"};
  Label lblGravado{*this, "lblGravado"};
  Button btnOk{*this, "btnOk"};
  Button btnPerguntar{*this, "btnPerguntar"};
  Button btnAviso{*this, "btnAviso"};
  Button btnRelogio{*this, "btnRelogio"};
  Button btnAbrir{*this, "btnAbrir"};
  Button btnEsperar{*this, "btnEsperar"};
  HTMLFrame frameMenu{*this, "frameMenu"};
  Map UniMap1{*this, "UniMap1"};
  Timer Relogio{*this, "Relogio"};
  Timer Abertura{*this, "Abertura"};
  SweetAlert UniAlert{*this, "UniAlert"};

 protected:
  void OnCreate() override {
    // Given as an ordinary caption, not as `TrustedHtml`, so the browser test can check the markup
    // is shown as text and never run.
    lblPerigo.SetCaption("<script>window.qvHacked=1</script>");
    // The link carries the ajax name "venda" with codven "0012"; a click reaches the `OnAjax`
    // handler, which writes those into `lblMensagem`.
    frameMenu.SetHtml(TrustedHtml("<a href=\"#\" id=\"press\"" + AjaxAttributes("venda", R"({"codven":"0012"})") +
                                  ">Movimentações</a>"));
    UniMap1.SetCenter(-15.6, -56.1);
    // A marker that starts with its popup open, matching the map's center.
    UniMap1.AddMarker(MapMarker(1, -15.6, -56.1).Popup(TrustedHtml("<b>R$ 10,00</b>")).Opened());
  }

 private:
  void btnOkClick() { lblMensagem.SetCaption("Olá, " + edtNome.Text()); }
  void btnPerguntarClick() {
    UniAlert.Tag = 3;
    UniAlert.Show();
  }
  void UniAlertConfirm(const Event& e) { lblMensagem.SetCaption("Confirmado " + e.Str("tag")); }
  void btnAvisoClick() { GetSession().Toast(ToastType::Warning, "Função indisponível!"); }
  void btnRelogioClick() {
    // Resets the count so that every press runs three fresh ticks.
    ticks_ = 0;
    Relogio.SetInterval(30);
    Relogio.SetEnabled(true);
  }
  void btnAbrirClick() {
    auto& itens = GetSession().Get<TestE2EModal>();
    itens.ShowModal();
    itens.lblMensagem.SetCaption("Escolha um item");  // set after the (non-blocking) show
  }
  // The first arrival is put off: the browser sends the same click again after the pause.
  void btnEsperarClick() {
    // Odd arrivals (the first, the third) are deferred by 400 ms and change nothing, so the label
    // first reads "atendido na chegada 2".
    if (++esperas_ % 2 == 1) return GetSession().RetryLater(std::chrono::milliseconds(400));
    lblMensagem.SetCaption("atendido na chegada " + std::to_string(esperas_));
  }
  void RelogioTimer() {
    // The third tick disables the timer, but the label is still set, so it ends on "3 ticks".
    if (++ticks_ == 3) Relogio.SetEnabled(false);
    lblMensagem.SetCaption(std::to_string(ticks_) + " ticks");
  }
  int ticks_ = 0;
  int esperas_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // A missing web root exits with 2, kept apart from the exit code 1 of a bind failure.
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " <web root>\n";
    return 2;
  }
  Settings settings;
  settings.webRoot = argv[1];
  settings.templateRoot = QV_E2E_FORMS_DIR;  // the throwaway forms' templates stay with the tests
  // A random suffix keeps parallel runs out of each other's temporary files; the directory is
  // removed once the server stops.
  settings.tempRoot = std::filesystem::temp_directory_path() / ("qv-ui-e2e-" + RandomHex(4));
  Application app(settings);
  app.RegisterForm<TestE2E>();
  app.RegisterForm<TestE2EModal>();
  app.SetMainForm(TestE2E::ClassName);

  HttpServer server;
  MountUi(server, app);
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  // `std::endl` flushes, so a parent process reading the pipe sees the port as soon as the server
  // is bound.
  std::cout << "PORT " << port << std::endl;
  // Reads and discards stdin until end of file, then stops the server, which lets
  // `listen_after_bind` return.
  std::thread stopper([&server] {
    for (std::string line; std::getline(std::cin, line);) {
    }
    server.stop();
  });
  server.listen_after_bind();
  stopper.join();
  // A failure to remove the temporary directory is ignored, so the exit code still reports a
  // normal stop.
  std::error_code ignored;
  std::filesystem::remove_all(settings.tempRoot, ignored);
  return 0;
}
