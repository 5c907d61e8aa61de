#include "sync/Sincronizacao.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "platform/text/Dates.h"
#include "server/ConfigNuvem.h"
#include "server/MainModule.h"
#include "server/PrincipalDesktop.h"
#include "server/ServerModule.h"
#include "sync/ArquivoClientes.h"
#include "sync/ArquivoCondPgto.h"
#include "sync/ArquivoImagens.h"
#include "sync/ArquivoParam.h"
#include "sync/ArquivoProdutos.h"

namespace qv::sync {

namespace ev = ui::ev;

namespace {

constexpr const char* kEmAndamento = "Já existe uma sincronização em andamento.";
constexpr const char* kPendente = "Arquivo Pendente..";
constexpr const char* kIniciando = "Iniciando Envio de Arquivo...";
constexpr const char* kNaoEnviado = "Arquivo Não Enviado.";
constexpr const char* kSemImagens = "Não existe arquivo de imagens.";
constexpr const char* kVerde = "#008000";
constexpr const char* kMarrom = "#800000";
constexpr const char* kImagemForm = "img/icone.svg";
constexpr const char* kImagemSucesso = "img/sinc/success.svg";
constexpr const char* kImagemErro = "img/sinc/error.svg";
constexpr int kIntervaloEstagio = 100;
constexpr int kMaximoBarra = 100;
// The stages that write files, each with its panel row.
constexpr std::array kEstagiosDeArquivo{Estagio::Produtos, Estagio::ProdIMG,   Estagio::Clientes,
                                        Estagio::CondPgto, Estagio::StatusMov, Estagio::Param};

std::string Agora() { return text::FormatDateTimeBR(text::LocalNow()); }

// A refused load: the partial loads stopped the desktop's automatic timers before asking.
void RecusaCarga(ui::Session& s) {
  s.ShowMessage(kEmAndamento);
  if (auto* desktop = s.Find<server::TPrincDesktop>()) desktop->ArmaTemporizadores();
}

}  // namespace

// ------------------------------------------------------------------------------- worker

TrabalhoEstagio::~TrabalhoEstagio() { Aguarda(); }

void TrabalhoEstagio::Aguarda() {
  if (thread_.joinable()) thread_.join();
}

void TrabalhoEstagio::Inicia(Funcao funcao) {
  Aguarda();
  progresso_.Zera();
  resultado_ = {};
  ocupado_ = true;
  auto executa = [this, funcao = std::move(funcao)] {
    ResultadoEstagio r;
    try {
      r = funcao(progresso_);
    } catch (const std::exception& e) {
      r.erros.push_back(LinhaDeErro("arquivo", db::UserMessage(e)));
    } catch (...) {
      r.erros.push_back(LinhaDeErro("arquivo", "erro desconhecido"));
    }
    resultado_ = std::move(r);
    ocupado_ = false;
  };
  try {
    thread_ = std::thread(std::move(executa));
  } catch (const std::exception& e) {
    resultado_.erros.push_back(LinhaDeErro("arquivo", db::UserMessage(e)));
    ocupado_ = false;
  }
}

ResultadoEstagio TrabalhoEstagio::Resultado() {
  Aguarda();
  return std::move(resultado_);
}

// ------------------------------------------------------------------------------- design

struct TfrmSinc::DefEstagio {
  Estagio estagio;
  ui::Timer TfrmSinc::*timer;
  ui::ProgressBar TfrmSinc::*barra;
  ui::Label TfrmSinc::*rotulo;
  ui::Image TfrmSinc::*icone;
  bool comChave;        // the worker publishes the key it has just written
  const char* legenda;  // the status label's design caption
  const char* titulo;   // the stage as the form names it, in its panel's title
};

const TfrmSinc::DefEstagio& TfrmSinc::Def(Estagio estagio) {
  static const std::array<DefEstagio, 6> defs{{
      {Estagio::Produtos, &TfrmSinc::TimerProdutos, &TfrmSinc::pgbExpProd, &TfrmSinc::lblProdEnv, &TfrmSinc::imgProd,
       true, "Arquivo Produtos", "Produtos"},
      {Estagio::ProdIMG, &TfrmSinc::TimerProdIMG, &TfrmSinc::pgbExpProdImg, &TfrmSinc::lblProdImgEnv,
       &TfrmSinc::imgProdImg, false, "Arquivo Produtos Imagem", "Produtos Imagem"},
      {Estagio::Clientes, &TfrmSinc::TimerClientes, &TfrmSinc::pgbExpCli, &TfrmSinc::lblCliEnv, &TfrmSinc::imgCli,
       true, "Arquivo Clientes", "Clientes"},
      {Estagio::CondPgto, &TfrmSinc::TimerCondPgto, &TfrmSinc::pgbExpCondPgto, &TfrmSinc::lblCondPgtoEnv,
       &TfrmSinc::imgCondPgto, false, "Arquivo Condição de Pgto.", "Condições de Pagamento"},
      {Estagio::StatusMov, &TfrmSinc::TimerStatusMov, &TfrmSinc::pgbExpStatusMov, &TfrmSinc::lblStatusMov,
       &TfrmSinc::imgStatusMov, false, "Arquivo Status Movimento", "Status Movimento"},
      {Estagio::Param, &TfrmSinc::TimerParam, &TfrmSinc::pgbExpParam, &TfrmSinc::lblParamEnv, &TfrmSinc::imgParam,
       false, "Arquivo Parâmetros", "Vendedores"},
  }};
  assert(estagio != Estagio::Upload);
  return defs[static_cast<size_t>(estagio)];
}

TfrmSinc::TfrmSinc(ui::Session& s) : Form(s, ClassName), sm_(server::UniServerModule()) {
  SetWidth(700);
  SetHeight(462);
  AddClass("frameSinc");
  UniContainerPanel1.AddClass("pnlTopoForm");
  btnFechar.AddClass("btn-fechar");
  btnFechar.SetVisible(false);
  UniImage1.SetSrc(kImagemForm);
  for (ui::Panel* painel : Paineis())
    painel->SetVisible(false);
  for (Estagio e : kEstagiosDeArquivo) {
    const DefEstagio& d = Def(e);
    (this->*d.rotulo).SetCaption(d.legenda);
    (this->*d.icone).SetVisible(false);
    (this->*d.timer).SetInterval(kIntervaloEstagio);
  }
  On(TimerProdutos, ev::Timer, &TfrmSinc::TimerProdutosTimer);
  On(TimerProdIMG, ev::Timer, &TfrmSinc::TimerProdIMGTimer);
  On(TimerClientes, ev::Timer, &TfrmSinc::TimerClientesTimer);
  On(TimerCondPgto, ev::Timer, &TfrmSinc::TimerCondPgtoTimer);
  On(TimerStatusMov, ev::Timer, &TfrmSinc::TimerStatusMovTimer);
  On(TimerParam, ev::Timer, &TfrmSinc::TimerParamTimer);
  // The upload's tick only shows the results: it runs as often as the stages' progress.
  TimerUpload.SetInterval(kIntervaloEstagio);
  On(TimerUpload, ev::Timer, &TfrmSinc::TimerUploadTimer);
}

TfrmSinc::~TfrmSinc() { EncerraExecucao(); }

std::array<ui::Panel*, 5> TfrmSinc::Paineis() {
  return {&pnlProdutos, &pnlClientes, &pnlCondPgto, &pnlStatusMov, &pnlVendedores};
}

void TfrmSinc::MostraPaineis(const std::vector<std::string>& paineis) {
  for (ui::Panel* painel : Paineis())
    if (std::find(paineis.begin(), paineis.end(), painel->Name()) != paineis.end()) painel->SetVisible(true);
}

// ------------------------------------------------------------------------------- start and end

void TfrmSinc::OnShow() {
  if (emExecucao_) return;  // shown again while its run goes on: nothing starts twice
  if (!sm_.TentaIniciarSincronizacao()) {
    RecusaCarga(GetSession());
    Close();
    return;
  }
  emExecucao_ = true;
  vigia_ = VigiaPagina::DoFormulario(*this, TempoSemPaginaSincronizacao(), &TfrmSinc::PaginaAusente);
  pCriaAutenticacao();  // the upload's thread signs in: a cloud out of reach holds no page request
  pgbExpProd.SetPosition(0);
  Notifica("Exportação Iniciada: " + Agora());
  AbreTabelas();
  for (Estagio e : kEstagiosDeArquivo)
    (this->*Def(e).rotulo).SetCaption(kPendente);
  IniciaEstagio(PrimeiroEstagio());
}

void TfrmSinc::AbreTabelas() {
  tbUpload_.clear();
  try {
    QryVen_ = QryVen(sm_.Conexao(), sm_.CodEmpresa());
  } catch (const std::exception& e) {
    QryVen_.clear();
    Notifica("Erro ao consultar os vendedores: " + db::UserMessage(e));
  }
}

void TfrmSinc::OnClose() {
  if (!emExecucao_) return;  // a refused start
  DesligaTemporizadores();
  tbUpload_.clear();
  Notifica("Exportação Finalizada: " + Agora());
  EncerraExecucao();
  if (auto* desktop = Desktop()) desktop->ArmaTemporizadores();
}

// The flag is released only after the worker and the upload in flight have ended, so the next
// run never writes or sends the same files at the same time.
void TfrmSinc::EncerraExecucao() {
  trabalho_.Aguarda();
  fila_.reset();
  if (vigia_) vigia_->Encerra();
  vigia_.reset();
  if (!emExecucao_) return;
  emExecucao_ = false;
  sm_.FimSincronizacao();
}

// Nothing paces the stages without the page's ticks: the stage at hand ends and the transfer in
// flight answers, the files written so far count as not sent, the stages never reached are named,
// and the run ends as a closing form does, so another session's or a timer's run may start.
void TfrmSinc::PaginaAusente() {
  if (!emExecucao_) return;
  DesligaTemporizadores();
  trabalho_.Aguarda();
  if (fila_) fila_->Para();
  ReportaRespostas();
  std::vector<std::string> linhas{
      "[ERRO] Exportação interrompida: a página que acompanhava o envio deixou de responder (aba fechada ou "
      "conexão perdida). Faça a exportação novamente."};
  const std::vector<std::string> naoExecutados = EncerraEstagioEmCurso(linhas);
  PendentesNaoEnviados();
  if (!naoEnviados_.empty()) linhas.push_back(LinhaNaoEnviados(naoEnviados_));
  if (!naoExecutados.empty()) linhas.push_back(LinhaEstagiosNaoExecutados(naoExecutados));
  for (const std::string& linha : linhas) Notifica(linha);
  // Nobody reads this session's lines now: the server log and the sessions that come next do.
  GetSession().As<server::TUniMainModule>().ExportacaoInterrompidaVista =
      sm_.ExportacaoInterrompida().Registra(std::move(linhas));
  Close();
}

// The stage the run stopped in finished its files without anyone to queue them: they join the
// queue (to be told not sent) and its error lines join `linhas`. The stages after it in this
// load's chain never ran: their titles are handed back.
std::vector<std::string> TfrmSinc::EncerraEstagioEmCurso(std::vector<std::string>& linhas) {
  if (!estagio_ || *estagio_ == Estagio::Upload) return {};
  const Estagio atual = *estagio_;
  const ResultadoEstagio r = trabalho_.Resultado();
  linhas.insert(linhas.end(), r.erros.begin(), r.erros.end());
  if (r.concluido) Enfileira(r);
  if (atual == Estagio::Produtos) condicaoImagens_ = AvaliaCondicaoImagens();
  std::vector<std::string> seguintes;
  for (Estagio e = Proximo(atual); e != Estagio::Upload; e = Proximo(e)) seguintes.push_back(Def(e).titulo);
  estagio_ = Estagio::Upload;
  return seguintes;
}

void TfrmSinc::Enfileira(const ResultadoEstagio& r) {
  for (const std::string& arquivo : r.fila)
    tbUpload_.push_back({static_cast<int>(tbUpload_.size()) + 1, arquivo, false});
}

void TfrmSinc::PendentesNaoEnviados() {
  for (LinhaUpload& linha : tbUpload_) {
    if (linha.Status) continue;
    if (const auto item = ClassificaLinha(linha.ARQUIVO)) naoEnviados_.push_back(item->nomeNoLog);
    linha.Status = true;
  }
}

void TfrmSinc::DesligaTemporizadores() {
  for (ui::Timer* t : {&TimerProdutos, &TimerProdIMG, &TimerClientes, &TimerCondPgto, &TimerStatusMov, &TimerParam,
                       &TimerUpload})
    t->SetEnabled(false);
}

// ------------------------------------------------------------------------------- stages

Estagio TfrmSinc::PrimeiroEstagio() const {
  switch (Tag) {
    case 0:
    case 1: return Estagio::Produtos;
    case 2: return Estagio::Clientes;
    case 3: return Estagio::CondPgto;
    default: return Estagio::Upload;  // nothing to write: the run ends at once
  }
}

Estagio TfrmSinc::Proximo(Estagio estagio) const {
  switch (estagio) {
    case Estagio::Produtos:
      if (condicaoImagens_) return Estagio::ProdIMG;
      [[fallthrough]];
    case Estagio::ProdIMG: return Tag == 0 ? Estagio::Clientes : Estagio::Upload;
    case Estagio::Clientes: return Tag == 0 ? Estagio::CondPgto : Estagio::Upload;
    case Estagio::CondPgto: return Estagio::StatusMov;
    case Estagio::StatusMov: return Estagio::Param;
    default: return Estagio::Upload;
  }
}

void TfrmSinc::IniciaEstagio(Estagio estagio) {
  estagio_ = estagio;
  if (estagio == Estagio::Upload) {
    TimerUpload.SetEnabled(true);
    return;
  }
  trabalho_.Inicia(TrabalhoDe(estagio));
  (this->*Def(estagio).timer).SetEnabled(true);
}

// What a stage's worker runs. It gets copies of what it reads from the form, so nothing of
// the form is touched from its thread.
TrabalhoEstagio::Funcao TfrmSinc::TrabalhoDe(Estagio estagio) const {
  db::Database& db = sm_.Conexao();
  server::TuSM& sm = sm_;
  const int emp = sm_.CodEmpresa();
  const std::filesystem::path pasta = PastaUpload();
  switch (estagio) {
    case Estagio::Produtos:
      return [&db, emp, pasta](Progresso& p) { return GeraArquivoProdutos(db, emp, pasta, p); };
    case Estagio::ProdIMG:
      return [&db, emp, pasta](Progresso& p) { return GeraArquivoImagens(db, emp, pasta, p); };
    case Estagio::Clientes:
      return [&db, &sm, emp, pasta](Progresso& p) {
        return GeraArquivoClientes(db, emp, pasta, p, OpcoesClientesDoServidor(sm));
      };
    case Estagio::CondPgto:
      return [&db, emp, pasta, vendedores = QryVen_](Progresso& p) {
        return GeraArquivoCondPgto(db, emp, pasta, p, vendedores);
      };
    case Estagio::StatusMov:
      return [&db, emp, pasta, vendedores = QryVen_](Progresso& p) {
        return GeraArquivosStatusMov(db, emp, pasta, p, vendedores);
      };
    case Estagio::Param:
      return [&db, emp, pasta](Progresso& p) { return GeraArquivosParam(db, emp, pasta, p); };
    case Estagio::Upload: break;
  }
  return {};
}

void TfrmSinc::AcompanhaEstagio(Estagio estagio) {
  if (estagio_ != estagio) return;
  if (vigia_) vigia_->Tique();
  const DefEstagio& d = Def(estagio);
  // Read the flag before the counters: a worker seen finished has published its last count.
  const bool ocupado = trabalho_.Ocupado();
  const Progresso::Leitura leitura = trabalho_.Le();
  (this->*d.barra).SetPosition(PosicaoBarra(kMaximoBarra, leitura.FProcessados, leitura.FTotal));
  (this->*d.rotulo).SetCaption(TextoProgresso(leitura, d.comChave));
  if (ocupado) return;
  (this->*d.timer).SetEnabled(false);
  ConcluiEstagio(estagio, trabalho_.Resultado());
  IniciaEstagio(Proximo(estagio));
}

// A stage that failed queues nothing and shows its error; the run goes on with the next one.
void TfrmSinc::ConcluiEstagio(Estagio estagio, const ResultadoEstagio& r) {
  for (const std::string& erro : r.erros) Notifica(erro);
  if (estagio == Estagio::Produtos) condicaoImagens_ = AvaliaCondicaoImagens();
  if (estagio == Estagio::Param && Tag == 0) MarcaStatusEnvio();
  if (!r.concluido) {
    estagioFalhou_ = true;
    return MostraResultado(estagio, false);
  }
  if (estagio == Estagio::ProdIMG && r.registros < 1) lblProdImgEnv.SetCaption(kSemImagens);
  Enfileira(r);
}

bool TfrmSinc::AvaliaCondicaoImagens() {
  try {
    return CondicaoImagens(sm_.Conexao());
  } catch (const std::exception& e) {
    Notifica("Erro ao verificar os vendedores com imagens: " + db::UserMessage(e));
    return false;
  }
}

// Automatic export on: the configuration records that a full load was sent.
void TfrmSinc::MarcaStatusEnvio() {
  const bool automatica = sm_.ComConfig([](db::MemTable& t) {
    if (t.rowCount() == 0 || t.asInteger(0, "TEMPOEXP") <= 0) return false;
    t.set(0, "STATUSENVIO", std::string("T"));
    return true;
  });
  if (!automatica) return;
  if (const std::string erro = sm_.SalvaConfig(); !erro.empty()) Notifica(erro);
}

// ------------------------------------------------------------------------------- upload

void TfrmSinc::pCriaAutenticacao() {
  if (FAutenticacao) return;
  nuvem_ = server::ConfiguracaoNuvem();
  FAutenticacao = std::make_shared<cloud::Authentication>(nuvem_);
}

// The tick only reports what the queue's thread has sent and closes the form at the end: the
// next file starts as soon as the one before it has answered, not at a tick.
void TfrmSinc::TimerUploadTimer() {
  if (vigia_) vigia_->Tique();
  if (fechando_) {
    TimerUpload.SetEnabled(false);
    Close();
    return;
  }
  if (!fila_) IniciaFila();
  ReportaRespostas();
  if (const LinhaUpload* linha = PrimeiraPendente()) {
    if (const auto item = ClassificaLinha(linha->ARQUIVO)) (this->*Def(item->estagio).rotulo).SetCaption(kIniciando);
    return;
  }
  // Every row handled: the next tick closes, once the results have been seen.
  if (!naoEnviados_.empty()) Notifica(LinhaNaoEnviados(naoEnviados_));
  else if (Tag == 0 && !estagioFalhou_) sm_.ExportacaoInterrompida().Esquece();  // every file is in the store again
  fechando_ = true;
  TimerUpload.SetInterval(kPausaFechamentoMs);
}

LinhaUpload* TfrmSinc::PrimeiraPendente() {
  const auto it = std::find_if(tbUpload_.begin(), tbUpload_.end(), [](const LinhaUpload& l) { return !l.Status; });
  return it == tbUpload_.end() ? nullptr : &*it;
}

// The object of a row; empty, with the reason in `erro`, when the row's seller is not one of
// the run's sellers bound to a cloud account.
std::string TfrmSinc::MontaNomeObjeto(const ItemUpload& item, std::string& erro) {
  FUID.clear();
  if (item.DoVendedor()) {
    const auto vendedor = std::find_if(QryVen_.begin(), QryVen_.end(),
                                       [&](const db::Row& r) { return r["CODVEN"].asString() == item.codven; });
    if (vendedor != QryVen_.end()) FUID = (*vendedor)["USER_UID"].asString();
    if (FUID.empty()) {
      erro = "vendedor " + item.codven + " sem conta na nuvem nesta carga.";
      return {};
    }
  }
  return NomeObjeto(item.tipo, CNPJ(), FUID);
}

// Every pending row goes to the queue's thread at once, with its object or the reason it has
// none, so a refused row still takes its turn in the order of the queue. The thread signs in
// first (once, awaited there): a sign-in that fails is told once, with its own reason, and no
// file is tried.
void TfrmSinc::IniciaFila() {
  if (CNPJ().empty()) return InterrompeEnvio();
  pCriaAutenticacao();
  if (!FArmazenamento) FArmazenamento = std::make_shared<const cloud::StorageClient>(nuvem_, FAutenticacao);
  std::vector<PedidoEnvio> pedidos;
  for (size_t i = 0; i < tbUpload_.size(); ++i) {
    LinhaUpload& linha = tbUpload_[i];
    if (linha.Status) continue;
    const auto item = ClassificaLinha(linha.ARQUIVO);
    if (!item) {
      linha.Status = true;  // not a file of this program: nothing to send
      continue;
    }
    PedidoEnvio p{{}, PastaUpload() / item->arquivoLocal, TipoConteudo(item->tipo), {}};
    std::string erro;
    p.objeto = MontaNomeObjeto(*item, erro);
    if (p.objeto.empty()) p.recusa = erro;
    itensFila_.emplace_back(i, *item);
    pedidos.push_back(std::move(p));
  }
  auto entrada = [conta = FAutenticacao, nuvem = nuvem_] { return server::EntraNaNuvem(*conta, nuvem); };
  fila_ = std::make_unique<FilaEnvio>(FArmazenamento, std::move(pedidos), std::move(entrada));
}

void TfrmSinc::ReportaRespostas() {
  if (!fila_) return;
  for (const auto& resposta : fila_->Respostas()) {
    const auto& [indice, item] = itensFila_[resposta.posicao];
    LinhaUpload& linha = tbUpload_[indice];
    if (!resposta.status.ok()) {
      FalhaEnvio(linha, item, resposta.motivo);
      continue;
    }
    ReportaEnvio(item, true);
    linha.Status = true;
  }
}

void TfrmSinc::FalhaEnvio(LinhaUpload& linha, const ItemUpload& item, const std::string& motivo) {
  ReportaEnvio(item, false);
  if (!motivo.empty()) Notifica("Erro: " + motivo);
  linha.Status = true;  // each row is attempted once
}

// Without the company's CNPJ no object has a name: nothing is sent.
void TfrmSinc::InterrompeEnvio() {
  Notifica("Erro: CNPJ da empresa não encontrado, os arquivos não foram enviados.");
  for (LinhaUpload& linha : tbUpload_) {
    if (linha.Status) continue;
    if (const auto item = ClassificaLinha(linha.ARQUIVO)) ReportaEnvio(*item, false);
    linha.Status = true;
  }
}

void TfrmSinc::ReportaEnvio(const ItemUpload& item, bool enviado) {
  ui::Label& rotulo = this->*Def(item.estagio).rotulo;
  rotulo.SetCaption(enviado ? item.legendaEnviado : kNaoEnviado);
  rotulo.SetFontColor(enviado ? kVerde : kMarrom);
  Notifica(enviado ? item.LinhaEnviado() : item.LinhaNaoEnviado());
  MostraResultado(item.estagio, enviado);
  if (!enviado) naoEnviados_.push_back(item.nomeNoLog);
}

void TfrmSinc::MostraResultado(Estagio estagio, bool sucesso) {
  ui::Image& icone = this->*Def(estagio).icone;
  icone.SetSrc(sucesso ? kImagemSucesso : kImagemErro);
  icone.SetVisible(true);
}

// ------------------------------------------------------------------------------- desktop

server::TPrincDesktop* TfrmSinc::Desktop() const { return GetSession().Find<server::TPrincDesktop>(); }

std::string TfrmSinc::CNPJ() const {
  const auto* desktop = Desktop();
  return desktop ? desktop->CNPJ() : std::string();
}

void TfrmSinc::Notifica(const std::string& linha) {
  if (auto* desktop = Desktop()) desktop->pAdicionaNotificacao(linha);
}

std::filesystem::path TfrmSinc::PastaUpload() const { return std::filesystem::path(sm_.PastaDados()) / "upload"; }

// ------------------------------------------------------------------------------- helpers

std::string LinhaEstagiosNaoExecutados(const std::vector<std::string>& titulos) {
  std::string lista;
  for (const auto& t : titulos) lista += (lista.empty() ? "" : ", ") + t;
  return "Etapas não executadas (" + std::to_string(titulos.size()) + "): " + lista +
         ". Seus arquivos não foram gerados nem enviados.";
}

int PosicaoBarra(int maximo, int feitos, int total) {
  if (total <= 0 || feitos <= 0) return 0;
  const int64_t numerador = int64_t{maximo} * std::min(feitos, total);
  int64_t q = numerador / total;
  const int64_t dobroResto = 2 * (numerador % total);
  if (dobroResto > total || (dobroResto == total && q % 2 == 1)) ++q;
  return static_cast<int>(q);
}

std::string TextoProgresso(const Progresso::Leitura& leitura, bool comChave) {
  std::string texto = std::to_string(leitura.FProcessados) + " de " + std::to_string(leitura.FTotal);
  return comChave ? "(" + leitura.FChaveAtual + ")  " + texto : texto;
}

// ------------------------------------------------------------------------------- opening

void RegistraSincronizacao(ui::Application& app) {
  app.RegisterForm<TfrmSinc>();
  server::Aberturas().envio = AbreSincronizacao;
}

void AbreSincronizacao(ui::Session& s, const server::CargaEnvio& carga) {
  // This session's form is open: a second click on its way (a double click) asks for the run already
  // on screen, so nothing is said and the timers stay as the first click left them.
  if (s.Find<TfrmSinc>()) return;
  // Another session's run: its owner finishes first.
  if (server::UniServerModule().Sincronizando()) return RecusaCarga(s);
  auto& form = s.Get<TfrmSinc>();
  form.Tag = carga.tag;
  form.SetHeight(carga.altura);
  form.MostraPaineis(carga.paineis);
  form.ShowModal();
}

}  // namespace qv::sync
