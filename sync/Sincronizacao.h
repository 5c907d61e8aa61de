#pragma once
// TfrmSinc: the outbound load. The desktop chooses the load by Tag (0 full, 1 products,
// 2 customers, 3 the sellers' files), the form's height and its visible stage panels; the form
// then runs its stages one after the other without further input, each writing its file(s) on a
// worker thread while a browser timer shows the progress, and at the end uploads the queued
// files one at a time and closes itself. One outbound or inbound run at a time per process.
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/CloudConfig.h"
#include "cloud/Identity.h"
#include "cloud/Storage.h"
#include "platform/db/Database.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "server/AberturasDesktop.h"
#include "sync/ArquivoComum.h"
#include "sync/Upload.h"
#include "sync/VigiaPagina.h"

namespace qv::server {
class TPrincDesktop;
class TuSM;
}  // namespace qv::server

namespace qv::sync {

// The worker of one stage: writes on a thread of its own and publishes its progress. It counts
// as busy from the moment it is started, so a browser tick that comes before the thread has
// begun never ends the stage.
class TrabalhoEstagio {
 public:
  using Funcao = std::function<ResultadoEstagio(Progresso&)>;

  TrabalhoEstagio() = default;
  ~TrabalhoEstagio();
  TrabalhoEstagio(const TrabalhoEstagio&) = delete;
  TrabalhoEstagio& operator=(const TrabalhoEstagio&) = delete;

  void Inicia(Funcao funcao);
  bool Ocupado() const { return ocupado_.load(); }
  Progresso::Leitura Le() const { return progresso_.Le(); }
  // What the stage produced; only once Ocupado() is false.
  ResultadoEstagio Resultado();
  // Waits for the thread, whatever its state.
  void Aguarda();

 private:

  Progresso progresso_;
  std::atomic<bool> ocupado_{false};
  ResultadoEstagio resultado_;
  std::thread thread_;
};

// One row of the upload queue.
struct LinhaUpload {
  int ID = 0;
  std::string ARQUIVO;
  bool Status = false;  // handled by the upload stage
};

class TfrmSinc : public ui::Form {
 public:
  static constexpr const char* ClassName = "TfrmSinc";
  explicit TfrmSinc(ui::Session& s);
  ~TfrmSinc() override;

  // --- title bar ---
  ui::Panel UniContainerPanel1{*this, "UniContainerPanel1"};
  ui::Button btnFechar{*this, "btnFechar", &UniContainerPanel1};  // never offered: a run cannot be cancelled
  ui::Image UniImage1{*this, "UniImage1"};

  // --- stage panels ---
  ui::Panel UniContainerPanel2{*this, "UniContainerPanel2"};
  ui::Panel pnlProdutos{*this, "pnlProdutos", &UniContainerPanel2};
  ui::ProgressBar pgbExpProd{*this, "pgbExpProd", &pnlProdutos};
  ui::Label lblProdEnv{*this, "lblProdEnv", &pnlProdutos};
  ui::Image imgProd{*this, "imgProd", &pnlProdutos};
  ui::ProgressBar pgbExpProdImg{*this, "pgbExpProdImg", &pnlProdutos};
  ui::Label lblProdImgEnv{*this, "lblProdImgEnv", &pnlProdutos};
  ui::Image imgProdImg{*this, "imgProdImg", &pnlProdutos};
  ui::Panel pnlClientes{*this, "pnlClientes", &UniContainerPanel2};
  ui::ProgressBar pgbExpCli{*this, "pgbExpCli", &pnlClientes};
  ui::Label lblCliEnv{*this, "lblCliEnv", &pnlClientes};
  ui::Image imgCli{*this, "imgCli", &pnlClientes};
  ui::Panel pnlCondPgto{*this, "pnlCondPgto", &UniContainerPanel2};
  ui::ProgressBar pgbExpCondPgto{*this, "pgbExpCondPgto", &pnlCondPgto};
  ui::Label lblCondPgtoEnv{*this, "lblCondPgtoEnv", &pnlCondPgto};
  ui::Image imgCondPgto{*this, "imgCondPgto", &pnlCondPgto};
  ui::Panel pnlStatusMov{*this, "pnlStatusMov", &UniContainerPanel2};
  ui::ProgressBar pgbExpStatusMov{*this, "pgbExpStatusMov", &pnlStatusMov};
  ui::Label lblStatusMov{*this, "lblStatusMov", &pnlStatusMov};
  ui::Image imgStatusMov{*this, "imgStatusMov", &pnlStatusMov};
  ui::Panel pnlVendedores{*this, "pnlVendedores", &UniContainerPanel2};
  ui::ProgressBar pgbExpParam{*this, "pgbExpParam", &pnlVendedores};
  ui::Label lblParamEnv{*this, "lblParamEnv", &pnlVendedores};
  ui::Image imgParam{*this, "imgParam", &pnlVendedores};

  // --- the stages' browser timers and the upload's ---
  ui::Timer TimerProdutos{*this, "TimerProdutos"};
  ui::Timer TimerProdIMG{*this, "TimerProdIMG"};
  ui::Timer TimerClientes{*this, "TimerClientes"};
  ui::Timer TimerCondPgto{*this, "TimerCondPgto"};
  ui::Timer TimerStatusMov{*this, "TimerStatusMov"};
  ui::Timer TimerParam{*this, "TimerParam"};
  ui::Timer TimerUpload{*this, "TimerUpload"};

  // Makes the named stage panels visible (the desktop's choice for the load).
  void MostraPaineis(const std::vector<std::string>& paineis);

  // The browser timers of the stages: progress, and the next stage once the worker is done.
  void TimerProdutosTimer() { AcompanhaEstagio(Estagio::Produtos); }
  void TimerProdIMGTimer() { AcompanhaEstagio(Estagio::ProdIMG); }
  void TimerClientesTimer() { AcompanhaEstagio(Estagio::Clientes); }
  void TimerCondPgtoTimer() { AcompanhaEstagio(Estagio::CondPgto); }
  void TimerStatusMovTimer() { AcompanhaEstagio(Estagio::StatusMov); }
  void TimerParamTimer() { AcompanhaEstagio(Estagio::Param); }
  // The upload stage: shows each file's result as the queue's thread sends them one at a time;
  // closes the form once every row has been handled.
  void TimerUploadTimer();

  // The page stopped ticking (a closed tab, a lost network): the run ends here, after the work in
  // flight, and says so in the notifications.
  void PaginaAusente();

  const std::vector<LinhaUpload>& tbUpload() const { return tbUpload_; }

  // The pause between the last upload and the form closing, so the results can be read.
  static constexpr int kPausaFechamentoMs = 1500;

 protected:
  void OnShow() override;   // UniFormShow
  void OnClose() override;  // UniFormClose

 private:
  struct DefEstagio;
  static const DefEstagio& Def(Estagio estagio);
  std::array<ui::Panel*, 5> Paineis();

  // --- run ---
  void AbreTabelas();
  void EncerraExecucao();
  Estagio PrimeiroEstagio() const;
  Estagio Proximo(Estagio estagio) const;
  void IniciaEstagio(Estagio estagio);
  TrabalhoEstagio::Funcao TrabalhoDe(Estagio estagio) const;
  void AcompanhaEstagio(Estagio estagio);
  void ConcluiEstagio(Estagio estagio, const ResultadoEstagio& r);
  bool AvaliaCondicaoImagens();
  void MarcaStatusEnvio();
  void DesligaTemporizadores();

  // --- upload ---
  void pCriaAutenticacao();
  std::string MontaNomeObjeto(const ItemUpload& item, std::string& erro);
  LinhaUpload* PrimeiraPendente();
  void IniciaFila();
  void ReportaRespostas();
  void InterrompeEnvio();
  void ReportaEnvio(const ItemUpload& item, bool enviado);
  void FalhaEnvio(LinhaUpload& linha, const ItemUpload& item, const std::string& motivo);
  void MostraResultado(Estagio estagio, bool sucesso);
  void PendentesNaoEnviados();
  std::vector<std::string> EncerraEstagioEmCurso(std::vector<std::string>& linhas);
  void Enfileira(const ResultadoEstagio& r);

  // --- the desktop ---
  server::TPrincDesktop* Desktop() const;
  std::string CNPJ() const;
  void Notifica(const std::string& linha);

  std::filesystem::path PastaUpload() const;

  server::TuSM& sm_;
  bool emExecucao_ = false;  // this form holds the process's synchronisation flag
  std::optional<Estagio> estagio_;
  bool condicaoImagens_ = false;
  bool fechando_ = false;
  std::vector<LinhaUpload> tbUpload_;
  std::vector<std::string> naoEnviados_;  // the run's files that did not reach the store, in order
  bool estagioFalhou_ = false;             // a stage wrote no file
  db::Rows QryVen_;
  std::string FUID;
  cloud::CloudConfig nuvem_;
  std::shared_ptr<cloud::Authentication> FAutenticacao;
  std::shared_ptr<const cloud::StorageClient> FArmazenamento;
  std::unique_ptr<FilaEnvio> fila_;  // the queue's transfers, once the upload stage began
  std::vector<std::pair<size_t, ItemUpload>> itensFila_;  // row of tbUpload and item, per file of fila_
  TrabalhoEstagio trabalho_;
  std::shared_ptr<VigiaPagina> vigia_;  // while the run holds the flag
};

// Registers the form and makes it the desktop's outbound form.
void RegistraSincronizacao(ui::Application& app);
// Opens the outbound form for a load, or says that a synchronisation is already running.
void AbreSincronizacao(ui::Session& s, const server::CargaEnvio& carga);

// The line of a stopped run about the stages it never reached, by the titles of their panels on
// the form: "Etapas não executadas (2): Status Movimento, Vendedores. Seus arquivos não foram
// gerados nem enviados."
std::string LinhaEstagiosNaoExecutados(const std::vector<std::string>& titulos);

// The bar's position: maximo x feitos / total to the nearest (halves to even); 0 while the
// total is unknown.
int PosicaoBarra(int maximo, int feitos, int total);
// "(" key ")  n de N" for the stages that publish a key, else "n de N".
std::string TextoProgresso(const Progresso::Leitura& leitura, bool comChave);

}  // namespace qv::sync
