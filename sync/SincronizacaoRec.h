#pragma once
// TfrmSincRec: the inbound run. It fetches what the app left in cloud storage for each seller
// (order files, pre-registration files and the customer-location file) on a worker thread, and
// once the download is over imports every file of the processing folders on another, puts the
// imported orders and customers on the desktop's map, files each processed file into its dated
// folder and reports to the desktop; its browser timer shows the progress of both and closes
// the form at the end (a run with errors stays open, saying how many records were refused).
//
// The desktop opens it (menu, seller card, automatic import) through Aberturas().recebimento,
// which RegistraSincronizacaoRec fills.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/CloudConfig.h"
#include "cloud/Identity.h"
#include "platform/os/Environment.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "server/AberturasDesktop.h"
#include "sync/ImportaLocalizacoes.h"
#include "sync/ImportaPedidos.h"
#include "sync/ImportaPreCadastros.h"
#include "sync/RecebimentoDownload.h"
#include "sync/RecebimentoPastas.h"

namespace qv::server {
class TPrincDesktop;
}

namespace qv::sync {

class CorridaSincronizacao;

// The pauses of a run; tests and benchmarks set them to zero.
struct PausasSincRec {
  std::chrono::milliseconds entreProcessadores{500};  // between a seller's kinds
  std::chrono::milliseconds antesDeFechar{3000};      // the finished form stays on screen
  std::chrono::milliseconds botaoFechar{100};
};

// The importers the run hands its files to (tests replace them to make one fail). Each gets
// the seller whose folder holds the file.
struct ImportadoresApp {
  std::function<ResultadoPedidos(qv::db::Database&, std::string_view conteudo, std::string_view arquivo,
                                 std::string_view codVenPasta)>
      pedidos = fImportaPedidos;
  std::function<ResultadoPreCadastros(qv::db::Database&, std::string_view conteudo, std::string_view arquivo,
                                      std::string_view codVenPasta, int64_t idUsuario)>
      preCadastros = fImportaPreCadastros;
  std::function<ResultadoLocalizacoes(qv::db::Database&, std::string_view conteudo, std::string_view arquivo,
                                      std::string_view codVenArquivo, int64_t idUsuario)>
      localizacoes = fImportaLocalizacoes;
};

// The largest app file the run reads: a larger one stays in its processing folder, unread.
// QV_LIMITE_ARQUIVO_APP_MB (whole megabytes above 0) sets it; 64 MB otherwise.
std::uintmax_t LimiteArquivoApp(const qv::os::EnvLookup& ambiente);
std::uintmax_t LimiteArquivoApp();

struct OpcoesSincRec {
  PausasSincRec pausas;
  ImportadoresApp importadores;
  std::uintmax_t limiteArquivo = LimiteArquivoApp();  // bytes
};

// The process's options; set before the first run.
OpcoesSincRec& OpcoesSincronizacaoRec();

class TfrmSincRec : public qv::ui::Form {
 public:
  static constexpr const char* ClassName = "TfrmSincRec";
  explicit TfrmSincRec(qv::ui::Session& s);
  ~TfrmSincRec() override;

  // --- top ---
  qv::ui::Panel pnlTopo{*this, "pnlTopo"};
  qv::ui::Label lblTitulo{*this, "lblTitulo", &pnlTopo};
  qv::ui::Button btnFechar{*this, "btnFechar", &pnlTopo};

  // --- left: what arrived and how far the run is ---
  qv::ui::Panel pnlProgresso{*this, "pnlProgresso"};
  qv::ui::Label lblBuscando{*this, "lblBuscando", &pnlProgresso};
  qv::ui::Panel pnlAnimacao{*this, "pnlAnimacao", &pnlProgresso};  // the spinner, while the run works
  qv::ui::Label lblPedidos{*this, "lblPedidos", &pnlProgresso};
  qv::ui::Label UniLabel2{*this, "UniLabel2", &pnlProgresso};  // orders imported so far
  qv::ui::Label lblPreCadastros{*this, "lblPreCadastros", &pnlProgresso};
  qv::ui::Label UniLabel7{*this, "UniLabel7", &pnlProgresso};  // pre-registrations imported so far
  qv::ui::Label lblProgressoGeral{*this, "lblProgressoGeral", &pnlProgresso};
  qv::ui::Label lblVendedores{*this, "lblVendedores", &pnlProgresso};  // seller, sellers done, file
  qv::ui::ProgressBar pgbVendedor{*this, "pgbVendedor", &pnlProgresso};
  qv::ui::Label lblResultado{*this, "lblResultado", &pnlProgresso};  // a wait on a row in use; a run with errors: records refused
  qv::ui::Image imgSincronizacao{*this, "imgSincronizacao"};

  // --- non-visual ---
  qv::ui::Timer TimerPedidos{*this, "TimerPedidos"};

  // Set by the opener before the show: the CNPJ digits that name the cloud objects, and the one
  // seller to download (empty: every seller).
  std::string FCNPJ;
  std::string FVendedorFiltro;

  // --- the form's cloud sign-in, lent to the storage client ---
  std::shared_ptr<qv::cloud::Authentication> FAutenticacao;
  void pCriaAutenticacao();
  bool fAutenticado() const;

  void TimerPedidosTimer();
  void btnFecharClick();

  // The worker's progress and its download errors (safe from any thread).
  EstadoRecebimento::Leitura Progresso() const { return estado_->Le(); }
  std::vector<MensagemDownload> tbMsg() const { return estado_->tbMsg(); }
  // Waits until the download worker is idle, at most `limite`.
  bool EsperaDownload(std::chrono::milliseconds limite) const { return estado_->EsperaLivre(limite); }
  // The import that follows the download is over (the form then closes, or stays open with its
  // errors).
  bool Concluida() const;

  // A new run in this form, which shows the result of its last one (its own run ended).
  void NovaCorrida(const qv::server::Recebimento& r);

 protected:
  void OnShow() override;   // UniFormShow
  void OnClose() override;  // UniFormClose

 private:
  void MostraInicio();
  std::shared_ptr<CorridaSincronizacao> TomaCorrida();
  void IniciaCorrida(std::shared_ptr<CorridaSincronizacao> corrida);
  std::function<void()> FimDaCorrida();
  void IniciaTrabalho(std::shared_ptr<CorridaSincronizacao> corrida);
  ParametrosDownload ParametrosDoDownload() const;
  void MostraProgresso(const EstadoRecebimento::Leitura& p);
  void MostraErros(const EstadoRecebimento::Leitura& p);
  void AgendaFechamento();
  void Notifica(const std::string& linha);
  qv::server::TPrincDesktop* Desktop() const;

  std::shared_ptr<EstadoRecebimento> estado_ = std::make_shared<EstadoRecebimento>();  // of the last run
  bool emCorrida_ = false;  // from the start of this form's run until its end is shown
  qv::cloud::CloudConfig nuvem_;
  bool fechando_ = false;  // the run is over; the next tick closes the form
};

// Registers the form with the application and lets the desktop open it.
void RegistraSincronizacaoRec(qv::ui::Application& app);

}  // namespace qv::sync
