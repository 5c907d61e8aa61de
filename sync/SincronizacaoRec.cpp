#include "sync/SincronizacaoRec.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "platform/text/Dates.h"
#include "platform/text/TextHelpers.h"
#include "server/AberturasDesktop.h"
#include "server/ConfigNuvem.h"
#include "server/MainModule.h"
#include "server/PrincipalDesktop.h"
#include "server/ServerModule.h"
#include "platform/os/Files.h"

namespace fs = std::filesystem;

namespace qv::sync {

namespace ev = qv::ui::ev;
using qv::server::EntradaMapa;
using qv::server::TuSM;
using qv::server::UniServerModule;

namespace {

constexpr int kMaximoBarra = 100;
constexpr const char* kEmAndamento = "Já existe uma sincronização em andamento.";
constexpr const char* kSemCNPJ = "Erro: CNPJ da empresa não encontrado, nenhum arquivo foi baixado.";

std::string Agora() { return qv::text::FormatDateTimeBR(qv::text::LocalNow()); }

void Pausa(std::chrono::milliseconds tempo) {
  if (tempo.count() > 0) std::this_thread::sleep_for(tempo);
}

// The e-mail and password sign-in, awaited (at most the cloud time-out); the error line for the
// notification list, empty when signed in.
std::string Autentica(qv::cloud::Authentication& autenticacao, const qv::cloud::CloudConfig& nuvem) {
  if (autenticacao.authenticated()) return {};
  const auto resposta = autenticacao.signIn(nuvem.email, nuvem.password);
  return resposta ? std::string() : "Erro: " + resposta.status().message;
}

}  // namespace

// The process's synchronisation flag, shared by the form and its download worker: the run ends,
// and the flag is released, when both are done (also after an error or a close mid-download).
class CorridaSincronizacao {
 public:
  static std::shared_ptr<CorridaSincronizacao> Inicia(TuSM& sm) {
    if (!sm.TentaIniciarSincronizacao()) return nullptr;
    return std::shared_ptr<CorridaSincronizacao>(new CorridaSincronizacao(sm));
  }
  ~CorridaSincronizacao() { sm_.FimSincronizacao(); }
  CorridaSincronizacao(const CorridaSincronizacao&) = delete;
  CorridaSincronizacao& operator=(const CorridaSincronizacao&) = delete;

 private:
  explicit CorridaSincronizacao(TuSM& sm) : sm_(sm) {}
  TuSM& sm_;
};

std::string TextoTamanho(std::uintmax_t bytes) {
  constexpr std::uintmax_t kMega = 1024 * 1024;
  if (bytes < kMega) return std::to_string(bytes) + " bytes";
  return std::to_string((bytes + kMega - 1) / kMega) + " MB";
}

std::uintmax_t LimiteArquivoApp(const std::function<std::optional<std::string>(const char*)>& ambiente) {
  constexpr std::uintmax_t kMega = 1024 * 1024;
  constexpr std::uintmax_t kPadrao = 64;
  const auto valor = ambiente("QV_LIMITE_ARQUIVO_APP_MB");
  std::uintmax_t mb = 0;
  if (valor) {
    const std::string texto = qv::text::Trim(*valor);
    const auto [fim, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), mb);
    if (ec != std::errc() || fim != texto.data() + texto.size() || mb > (UINTMAX_MAX / kMega)) mb = 0;
  }
  return (mb > 0 ? mb : kPadrao) * kMega;
}

std::uintmax_t LimiteArquivoApp() {
  return LimiteArquivoApp([](const char* nome) -> std::optional<std::string> {
    const char* valor = std::getenv(nome);
    return valor ? std::optional<std::string>(valor) : std::nullopt;
  });
}

OpcoesSincRec& OpcoesSincronizacaoRec() {
  static OpcoesSincRec opcoes;
  return opcoes;
}

// What one file brought: the lines for the notification list and the desktop's map entries.
struct ArquivoImportado {
  ResultadoImportacao linhas;
  std::vector<EntradaMapa> entradas;
};

namespace {

int64_t UsuarioDaSessao(qv::ui::Session& s) { return s.As<qv::server::TUniMainModule>().IDUsuarioLogado; }

ArquivoImportado ImportaPedidos(qv::ui::Session&, const std::string& conteudo, const std::string& nome,
                                const std::string& codven) {
  const ResultadoPedidos r =
      OpcoesSincronizacaoRec().importadores.pedidos(UniServerModule().Conexao(), conteudo, nome, codven);
  ArquivoImportado a{r, {}};
  for (const auto& p : r.pedidos)
    a.entradas.push_back(
        server::EntradaPedidoImportado(std::to_string(p.IDMov), p.NumeroMov, p.ValorLiq, p.latitude, p.longitude));
  return a;
}

ArquivoImportado ImportaPreCadastros(qv::ui::Session& s, const std::string& conteudo, const std::string& nome,
                                     const std::string& codven) {
  const ResultadoPreCadastros r = OpcoesSincronizacaoRec().importadores.preCadastros(
      UniServerModule().Conexao(), conteudo, nome, codven, UsuarioDaSessao(s));
  ArquivoImportado a{r, {}};
  for (const auto& c : r.clientes)
    a.entradas.push_back(
        server::EntradaPreCadastroImportado(c.codcfo, c.nomefantasia, c.contato, c.latitude, c.longitude));
  return a;
}

ArquivoImportado ImportaLocalizacoes(qv::ui::Session& s, const std::string& conteudo, const std::string& nome,
                                     const std::string& codven) {
  return {OpcoesSincronizacaoRec().importadores.localizacoes(UniServerModule().Conexao(), conteudo, nome, codven,
                                                             UsuarioDaSessao(s)),
          {}};
}

}  // namespace

// What the processors of the three kinds differ in.
struct ProcessadorRecebimento {
  TipoArquivoApp tipo;
  const char* toast;
  ArquivoImportado (*importa)(qv::ui::Session&, const std::string& conteudo, const std::string& nome,
                              const std::string& codven);
};

namespace {

const ProcessadorRecebimento kProcessaPedidos{TipoArquivoApp::Pedidos, "Chegaram novos pedidos!", ImportaPedidos};
const ProcessadorRecebimento kProcessaPreCadastros{TipoArquivoApp::PreCadastro, "Chegaram novos cadastros!",
                                                   ImportaPreCadastros};
const ProcessadorRecebimento kProcessaLocalizacoes{TipoArquivoApp::Localizacao, "Chegaram novas localizações!",
                                                   ImportaLocalizacoes};

}  // namespace

// ------------------------------------------------------------------------------- design

TfrmSincRec::TfrmSincRec(qv::ui::Session& s) : Form(s, ClassName) {
  SetWidth(673);
  SetHeight(271);
  lblTitulo.SetCaption("Sincronização de Recebimento");
  btnFechar.SetIcon("fa fa-times");
  btnFechar.SetVisible(false);
  On(btnFechar, ev::Click, &TfrmSincRec::btnFecharClick);
  lblBuscando.SetCaption("Buscando...");
  lblPedidos.SetCaption("Pedidos.:");
  UniLabel2.SetCaption("+0");
  lblPreCadastros.SetCaption("Pré-Cadastros.:");
  UniLabel7.SetCaption("+0");
  lblProgressoGeral.SetCaption("Progresso Geral");
  lblVendedores.SetCaption("Vendedor 0 de 0");
  pgbVendedor.SetMax(kMaximoBarra);
  imgSincronizacao.SetSrc("img/icone.svg");
  TimerPedidos.SetInterval(100);
  On(TimerPedidos, ev::Timer, &TfrmSincRec::TimerPedidosTimer);
}

// A form that goes away mid-download (its session ended) stops the worker after its seller.
TfrmSincRec::~TfrmSincRec() { estado_->Para(); }

// ------------------------------------------------------------------------------- sign-in

void TfrmSincRec::pCriaAutenticacao() {
  if (FAutenticacao) return;
  nuvem_ = server::ConfiguracaoNuvem();
  FAutenticacao = std::make_shared<qv::cloud::Authentication>(nuvem_);
}

bool TfrmSincRec::fAutenticado() const { return FAutenticacao && FAutenticacao->authenticated(); }

std::string TfrmSincRec::pAutentica() {
  pCriaAutenticacao();
  return Autentica(*FAutenticacao, nuvem_);
}

// ------------------------------------------------------------------------------- show and close

void TfrmSincRec::OnShow() {
  if (corrida_) return;  // this run is already on
  corrida_ = CorridaSincronizacao::Inicia(UniServerModule());
  if (!corrida_) {
    ShowMessage(kEmAndamento);
    Close();
    return;
  }
  if (const std::string erro = pAutentica(); !erro.empty()) Notifica(erro);
  Notifica("Importação Iniciada: " + Agora());
  // Busy before the browser timer's first tick: processing never starts ahead of the download.
  estado_->Ocupa();
  TimerPedidos.SetEnabled(true);
  IniciaDownload();
}

void TfrmSincRec::OnClose() {
  if (!corrida_) return;  // another run held the flag: this form never ran
  estado_->Para();
  corrida_.reset();
  FVendedorFiltro.clear();
  Notifica("Importação Finalizada: " + Agora());
  if (auto* desktop = Desktop()) desktop->ArmaTemporizadores();
}

void TfrmSincRec::btnFecharClick() {
  estado_->Para();
  Pausa(OpcoesSincronizacaoRec().pausas.botaoFechar);
  btnFechar.SetVisible(false);
  Close();
}

// ------------------------------------------------------------------------------- download

// The worker holds its own share of the state, the run and the sign-in: the form may close
// while it finishes its current seller.
void TfrmSincRec::IniciaDownload() {
  if (FCNPJ.empty()) {
    Notifica(kSemCNPJ);
    estado_->Libera();
    return;
  }
  ParametrosDownload p;
  p.db = &UniServerModule().Conexao();
  p.codEmpresa = UniServerModule().CodEmpresa();
  p.nuvem = nuvem_;
  p.credenciais = FAutenticacao;
  p.pastaDados = UniServerModule().PastaDados();
  p.cnpj = FCNPJ;
  p.vendedorFiltro = FVendedorFiltro;
  const std::weak_ptr<qv::ui::Session> sessao = GetSession().weak_from_this();
  try {
    std::thread([p = std::move(p), estado = estado_, corrida = corrida_, autenticacao = FAutenticacao, sessao] {
      try {
        if (const std::string erro = Autentica(*autenticacao, p.nuvem); !erro.empty())
          server::PostaNotificacao(sessao, erro);
        BaixaArquivosApp(p, *estado);
      } catch (const std::exception& e) {
        estado->Erro(e.what(), kErroPedido);
      }
      estado->Libera();
    }).detach();
  } catch (const std::system_error& e) {  // no thread: nothing to wait for
    estado_->Erro(e.what(), kErroPedido);
    estado_->Libera();
  }
}

// ------------------------------------------------------------------------------- browser timer

void TfrmSincRec::MostraProgresso(const EstadoRecebimento::Leitura& p) {
  const int posicao =
      p.FTotalVendedores > 0
          ? static_cast<int>(std::lround(double(kMaximoBarra) * p.FVendedoresProcessados / p.FTotalVendedores))
          : 0;
  pgbVendedor.SetPosition(posicao);
  lblVendedores.SetCaption("Vendedor: " + p.FVendedorAtual + " / " + std::to_string(p.FVendedoresProcessados) + " de " +
                           std::to_string(p.FTotalVendedores));
  UniLabel2.SetCaption("+" + std::to_string(p.FPedidosBaixados));
  UniLabel7.SetCaption("+" + std::to_string(p.FPreCadastrosBaixados));
}

// Shows the progress while the worker downloads; the first tick that finds it idle processes
// every seller's folders and ends the run. A failing processing leaves the form open with its
// close button, which then ends the run.
void TfrmSincRec::TimerPedidosTimer() {
  if (fechando_) return Close();
  const auto progresso = estado_->Le();
  MostraProgresso(progresso);
  if (progresso.FOcupado) return;
  TimerPedidos.SetEnabled(false);
  estado_->VendedorAtual({});
  btnFechar.SetVisible(false);
  try {
    ProcessaVendedores();
  } catch (...) {
    btnFechar.SetVisible(true);
    throw;
  }
  btnFechar.SetVisible(true);
  estado_->Para();
  AgendaFechamento();
}

// Every seller of the app is processed, whoever's files this run downloaded.
void TfrmSincRec::ProcessaVendedores() {
  const auto& pausas = OpcoesSincronizacaoRec().pausas;
  for (const auto& v : VendedoresApp(UniServerModule().Conexao(), UniServerModule().CodEmpresa())) {
    pProcessaPedidos(v.codven);
    Pausa(pausas.entreProcessadores);
    pProcessaPreCadastros(v.codven);
    Pausa(pausas.entreProcessadores);
    pProcessaLocalizacoes(v.codven);
  }
}

// The finished form stays on screen for a moment; the timer's next tick closes it.
void TfrmSincRec::AgendaFechamento() {
  const auto pausa = OpcoesSincronizacaoRec().pausas.antesDeFechar;
  if (pausa.count() <= 0) return Close();
  fechando_ = true;
  TimerPedidos.SetInterval(static_cast<int>(pausa.count()));
  TimerPedidos.SetEnabled(true);
}

// ------------------------------------------------------------------------------- processing

void TfrmSincRec::pProcessaPedidos(const std::string& codven) { ProcessaPasta(codven, kProcessaPedidos); }
void TfrmSincRec::pProcessaPreCadastros(const std::string& codven) { ProcessaPasta(codven, kProcessaPreCadastros); }
void TfrmSincRec::pProcessaLocalizacoes(const std::string& codven) { ProcessaPasta(codven, kProcessaLocalizacoes); }

// A folder whose dated folder cannot be made keeps its files for the next run: a file is
// imported only where it can be filed afterwards. Each call rings the bell and counts one.
void TfrmSincRec::ProcessaPasta(const std::string& codven, const ProcessadorRecebimento& k) {
  const fs::path dados = UniServerModule().PastaDados();
  const auto dia = qv::text::LocalNow().date;
  const fs::path pastaDia = PastaFinalizados(dados, codven, k.tipo, dia);
  std::error_code ec;
  fs::create_directories(pastaDia, ec);
  if (ec) {
    Notifica("[ERRO] Pasta " + pastaDia.string() + " não pôde ser criada: " + ec.message() +
             ". Os arquivos ficam para a próxima importação.");
  } else {
    for (const auto& arquivo : ArquivosParaProcessar(PastaProcessamento(dados, codven, k.tipo)))
      if (!ProcessaArquivo(arquivo, codven, k, pastaDia, dia)) break;
  }
  if (auto* desktop = Desktop()) {
    desktop->pSinoChegada();
    desktop->pContaChegada();
  }
}

// A file whose import was interrupted by something that is not a record's fault (the database
// went away, a lock) stays in its processing folder with the folder's later files, and the
// seller's counters stay before it: the next run imports them again, and the orders written
// before the stop are matched and rewritten in place. A file above the size limit is not read
// at all; it stays too, but the files after it go on. A file that cannot be read or moved
// stays where it is, for the next run.
bool TfrmSincRec::ProcessaArquivo(const fs::path& arquivo, const std::string& codven, const ProcessadorRecebimento& k,
                                  const fs::path& pastaDia, const qv::text::CivilDate& dia) {
  const std::string nome = arquivo.filename().string();
  if (!CabeNoLimite(arquivo, nome)) return true;
  const auto conteudo = qv::os::ReadFile(arquivo);
  if (!conteudo) {
    Notifica("[ERRO] Arquivo " + nome + " não pôde ser lido.");
    return true;
  }
  ArquivoImportado importado;
  try {
    importado = k.importa(GetSession(), *conteudo, nome, codven);
  } catch (const std::exception& e) {
    Interrompe(importado.linhas, e);
  }
  for (const auto& linha : importado.linhas.mensagens) Notifica(linha);
  if (!importado.linhas.resultado.empty()) {
    Notifica(importado.linhas.resultado);
    GetSession().Toast(qv::ui::ToastType::Info, k.toast);
  }
  if (auto* desktop = Desktop(); desktop && !importado.entradas.empty())
    desktop->pAdicionaEntradasMapa(importado.entradas);
  if (importado.linhas.interrompido()) {
    Notifica("[ERRO] Arquivo " + nome + ": importação interrompida (" + importado.linhas.interrupcao +
             "). O arquivo fica em Processamento para a próxima importação.");
    return false;
  }
  try {
    if (ArquivaProcessado(arquivo, pastaDia) != Arquivamento::Movido)
      Notifica(LinhaArquivoExistente(codven, k.tipo, dia, nome));
  } catch (const fs::filesystem_error& e) {
    Notifica("[ERRO] Arquivo " + nome + " não pôde ser arquivado: " + e.what());
  }
  return true;
}

// A file the app could not have meant (a 200 MB order file) would take many times its size in
// memory once parsed: it is left unread, with a line saying why.
bool TfrmSincRec::CabeNoLimite(const fs::path& arquivo, const std::string& nome) {
  std::error_code ec;
  const std::uintmax_t tamanho = fs::file_size(arquivo, ec);
  const std::uintmax_t limite = OpcoesSincronizacaoRec().limiteArquivo;
  if (ec || tamanho <= limite) return true;
  Notifica("[ERRO] Arquivo " + nome + ": " + TextoTamanho(tamanho) + ", acima do limite de " + TextoTamanho(limite) +
           ". O arquivo fica em Processamento e não é importado.");
  return false;
}

// ------------------------------------------------------------------------------- desktop

qv::server::TPrincDesktop* TfrmSincRec::Desktop() const { return GetSession().Find<server::TPrincDesktop>(); }

void TfrmSincRec::Notifica(const std::string& linha) {
  if (auto* desktop = Desktop()) desktop->pAdicionaNotificacao(linha);
}

void RegistraSincronizacaoRec(qv::ui::Application& app) {
  app.RegisterForm<TfrmSincRec>();
  server::Aberturas().recebimento = [](qv::ui::Session& s, const server::Recebimento& r) {
    auto& form = s.Get<TfrmSincRec>();
    if (form.Showing()) return;  // this session's run is on
    form.FCNPJ = r.cnpj;
    form.FVendedorFiltro = r.vendedor.value_or("");
    form.ShowModal();
  };
}

}  // namespace qv::sync
