#include "sync/SincronizacaoRec.h"

#include <atomic>
#include <cmath>
#include <iostream>
#include <thread>

#include "platform/text/Dates.h"
#include "platform/text/TextHelpers.h"
#include "server/AberturasDesktop.h"
#include "server/ConfigNuvem.h"
#include "server/MainModule.h"
#include "server/PrincipalDesktop.h"
#include "server/ServerModule.h"
#include "platform/os/Files.h"
#include "sync/ImportaComum.h"

namespace fs = std::filesystem;

namespace qv::sync {

namespace ev = qv::ui::ev;
using qv::server::EntradaMapa;
using qv::server::TuSM;
using qv::server::UniServerModule;

namespace {

constexpr int kMaximoBarra = 100;
constexpr int kIntervaloTique = 100;
constexpr const char* kEmAndamento = "Já existe uma sincronização em andamento.";
constexpr const char* kAguardando = "Aguardando registro em uso por outro usuário...";
constexpr const char* kSemCNPJ = "Erro: CNPJ da empresa não encontrado, nenhum arquivo foi baixado.";

std::string Agora() { return qv::text::FormatDateTimeBR(qv::text::LocalNow()); }

void Pausa(std::chrono::milliseconds tempo) {
  if (tempo.count() > 0) std::this_thread::sleep_for(tempo);
}

std::string LinhaDeEntrada(const std::string& falha) { return "Erro: " + falha; }

}  // namespace

// The process's synchronisation flag as one inbound run holds it: taken when the run starts,
// released as soon as its work (download and import) is over, whether or not a page still follows
// it, and also when the run fails or its form goes away mid-run. A form left open on the run's
// result holds nothing.
class CorridaSincronizacao {
 public:
  // Null when another run holds the flag. `fim` says that the run ended, before the flag goes.
  static std::shared_ptr<CorridaSincronizacao> Inicia(TuSM& sm, std::function<void()> fim) {
    if (!sm.TentaIniciarSincronizacao()) return nullptr;
    return std::shared_ptr<CorridaSincronizacao>(new CorridaSincronizacao(sm, std::move(fim)));
  }
  ~CorridaSincronizacao() { Encerra(); }
  CorridaSincronizacao(const CorridaSincronizacao&) = delete;
  CorridaSincronizacao& operator=(const CorridaSincronizacao&) = delete;

  // Once: `fim`, then the flag is released (also when `fim` fails).
  void Encerra() {
    if (encerrada_.exchange(true)) return;
    try {
      if (fim_) fim_();
    } catch (const std::exception&) {
    }
    sm_.FimSincronizacao();
  }

 private:
  CorridaSincronizacao(TuSM& sm, std::function<void()> fim) : sm_(sm), fim_(std::move(fim)) {}
  TuSM& sm_;
  std::function<void()> fim_;
  std::atomic<bool> encerrada_{false};
};

std::uintmax_t LimiteArquivoApp(const qv::os::EnvLookup& ambiente) {
  constexpr std::uintmax_t kMega = 1024 * 1024;
  constexpr std::uintmax_t kPadrao = 64;
  return qv::os::PositiveEnvNumber(ambiente, "QV_LIMITE_ARQUIVO_APP_MB", UINTMAX_MAX / kMega).value_or(kPadrao) * kMega;
}

std::uintmax_t LimiteArquivoApp() { return LimiteArquivoApp(qv::os::ProcessEnv); }

OpcoesSincRec& OpcoesSincronizacaoRec() {
  static OpcoesSincRec opcoes;
  return opcoes;
}

// What one file brought: the lines for the notification list, the desktop's map entries and the
// records of each kind it wrote for the first time.
struct ArquivoImportado {
  ResultadoImportacao linhas;
  std::vector<EntradaMapa> entradas;
  int pedidos = 0;
  int preCadastros = 0;
};

namespace {

ArquivoImportado ImportaPedidos(qv::db::Database& db, int64_t, const std::string& conteudo, const std::string& nome,
                                const std::string& codven) {
  const ResultadoPedidos r = OpcoesSincronizacaoRec().importadores.pedidos(db, conteudo, nome, codven);
  ArquivoImportado a{r, {}, r.novos, 0};
  for (const auto& p : r.pedidos)
    a.entradas.push_back(
        server::EntradaPedidoImportado(std::to_string(p.IDMov), p.NumeroMov, p.ValorLiq, p.latitude, p.longitude));
  return a;
}

ArquivoImportado ImportaPreCadastros(qv::db::Database& db, int64_t idUsuario, const std::string& conteudo,
                                     const std::string& nome, const std::string& codven) {
  const ResultadoPreCadastros r =
      OpcoesSincronizacaoRec().importadores.preCadastros(db, conteudo, nome, codven, idUsuario);
  ArquivoImportado a{r, {}, 0, r.novos};
  for (const auto& c : r.clientes)
    a.entradas.push_back(
        server::EntradaPreCadastroImportado(c.codcfo, c.nomefantasia, c.contato, c.latitude, c.longitude));
  return a;
}

ArquivoImportado ImportaLocalizacoes(qv::db::Database& db, int64_t idUsuario, const std::string& conteudo,
                                     const std::string& nome, const std::string& codven) {
  return {OpcoesSincronizacaoRec().importadores.localizacoes(db, conteudo, nome, codven, idUsuario), {}, 0, 0};
}

}  // namespace

// What the processors of the three kinds differ in.
struct ProcessadorRecebimento {
  TipoArquivoApp tipo;
  const char* toast;
  ArquivoImportado (*importa)(qv::db::Database& db, int64_t idUsuario, const std::string& conteudo,
                              const std::string& nome, const std::string& codven);
};

namespace {

const ProcessadorRecebimento kProcessaPedidos{TipoArquivoApp::Pedidos, "Chegaram novos pedidos!", ImportaPedidos};
const ProcessadorRecebimento kProcessaPreCadastros{TipoArquivoApp::PreCadastro, "Chegaram novos cadastros!",
                                                   ImportaPreCadastros};
const ProcessadorRecebimento kProcessaLocalizacoes{TipoArquivoApp::Localizacao, "Chegaram novas localizações!",
                                                   ImportaLocalizacoes};

int64_t UsuarioDaSessao(qv::ui::Session& s) { return s.As<qv::server::TUniMainModule>().IDUsuarioLogado; }

// A line that tells of a failure: the form stays open at the end of such a run.
bool LinhaDeErro(std::string_view linha) { return linha.starts_with("[ERRO]") || linha.starts_with("Erro"); }

}  // namespace

// The import of every seller's processing folders, on a worker thread of its own: the session's
// thread (and with it the browser) stays free to show the progress. What the desktop must show
// (lines, toasts, map entries) is posted to the session, which runs it with its next request,
// in order.
class ImportacaoRecebimento {
 public:
  struct Parametros {
    qv::db::Database* db = nullptr;
    int codEmpresa = 0;
    fs::path pastaDados;
    int64_t idUsuario = 0;
    std::string vendedorFiltro;  // a single seller's run: the seller it counts
    std::weak_ptr<qv::ui::Session> sessao;
  };

  ImportacaoRecebimento(Parametros p, EstadoRecebimento& estado) : p_(std::move(p)), estado_(estado) {}

  // The whole import; a failure that ends it early becomes its line.
  void ExecutaAteOFim() {
    try {
      Executa();
    } catch (const std::exception& e) {
      Notifica("[ERRO] Importação interrompida (" + UmaLinha(qv::db::UserMessage(e)) +
               "). Os arquivos restantes ficam em Processamento para a próxima importação.");
    }
  }

  // Every seller of the app is processed, whoever's files this run downloaded; a single seller's
  // run counts that seller only. A stop request ends the run after the file at hand: the others
  // wait in their folders.
  void Executa() {
    const qv::server::ChavesTomadasDaCorrida chavesTomadas;  // read once for all the run's files
    const auto& pausas = OpcoesSincronizacaoRec().pausas;
    const auto vendedores = VendedoresApp(*p_.db, p_.codEmpresa);
    const auto contado = [&](const VendedorApp& v) { return Contado(v.codven); };
    estado_.IniciaImportacao(static_cast<int>(std::count_if(vendedores.begin(), vendedores.end(), contado)));
    for (const auto& v : vendedores) {
      if (estado_.Parado()) break;
      MostraArquivo(v.codven, {});
      pProcessaPedidos(v.codven);
      Pausa(pausas.entreProcessadores);
      pProcessaPreCadastros(v.codven);
      Pausa(pausas.entreProcessadores);
      pProcessaLocalizacoes(v.codven);
      if (contado(v)) estado_.VendedorConcluido();
    }
  }

  void pProcessaPedidos(const std::string& codven) { ProcessaPasta(codven, kProcessaPedidos); }
  void pProcessaPreCadastros(const std::string& codven) { ProcessaPasta(codven, kProcessaPreCadastros); }
  void pProcessaLocalizacoes(const std::string& codven) { ProcessaPasta(codven, kProcessaLocalizacoes); }

  void Notifica(const std::string& linha) {
    if (LinhaDeErro(linha)) estado_.ErroNaImportacao();
    server::PostaNotificacao(p_.sessao, linha);
  }

  // A line the server log keeps as well: the engine's own words went there without the file.
  void NotificaERegistra(const std::string& linha) {
    std::cerr << "[importação] " << linha << std::endl;
    Notifica(linha);
  }

 private:
  bool Contado(const std::string& codven) const { return p_.vendedorFiltro.empty() || codven == p_.vendedorFiltro; }

  // The seller and file at hand for the form. A single seller's run names its seller throughout:
  // the other sellers' folders it processes are not what the user asked for.
  void MostraArquivo(const std::string& codven, const std::string& nome) {
    if (Contado(codven)) return estado_.ArquivoAtual(codven, nome);
    estado_.ArquivoAtual(p_.vendedorFiltro, {});
  }

  // A folder whose dated folder cannot be made keeps its files for the next run: a file is
  // imported only where it can be filed afterwards.
  void ProcessaPasta(const std::string& codven, const ProcessadorRecebimento& k) {
    const auto dia = qv::text::LocalNow().date;
    const fs::path pastaDia = PastaFinalizados(p_.pastaDados, codven, k.tipo, dia);
    std::error_code ec;
    qv::os::CreatePrivateFolders(pastaDia, ec);
    if (ec) {
      Notifica("[ERRO] Pasta " + pastaDia.string() + " não pôde ser criada: " + ec.message() +
               ". Os arquivos ficam para a próxima importação.");
      return;
    }
    for (const auto& arquivo : ArquivosParaProcessar(PastaProcessamento(p_.pastaDados, codven, k.tipo))) {
      if (estado_.Parado()) return;
      if (!ProcessaArquivo(arquivo, codven, k, pastaDia, dia)) break;
    }
  }

  // A file whose import was interrupted by something that is not a record's fault (the
  // database went away, a lock) stays in its processing folder with the folder's later files,
  // and the seller's counters stay before it: the next run imports them again, and the orders
  // written before the stop are matched and rewritten in place (they are shown then). A file
  // interrupted only at its counters, its records all written, is shown as imported and stays
  // the same way, its line saying what the next run is left with. A file above the size limit
  // is not read at all: it goes to "Recusados", and the files after it go on. A file that cannot
  // be read or moved stays where it is, for the next run.
  bool ProcessaArquivo(const fs::path& arquivo, const std::string& codven, const ProcessadorRecebimento& k,
                       const fs::path& pastaDia, const qv::text::CivilDate& dia) {
    const std::string nome = arquivo.filename().string();
    MostraArquivo(codven, nome);
    if (!CabeNoLimite(arquivo, codven, k.tipo, nome)) return true;
    const auto conteudo = qv::os::ReadFile(arquivo);
    const std::string arquivoApp = NomeArquivoApp(codven, nome);
    if (!conteudo) {
      Notifica("[ERRO] " + arquivoApp + " não pôde ser lido.");
      return true;
    }
    ArquivoImportado importado;
    try {
      const EsperaDoArquivo espera([this](bool esperando) { estado_.AguardandoRegistro(esperando); });
      importado = k.importa(*p_.db, p_.idUsuario, *conteudo, nome, codven);
    } catch (const std::exception& e) {
      Interrompe(importado.linhas, e);
    }
    for (const auto& linha : importado.linhas.mensagens) Notifica(linha);
    estado_.ArquivoImportado(importado.pedidos, importado.preCadastros, importado.linhas.recusados);
    if (!importado.linhas.pendencia.empty()) {  // its records are in: they are shown; its counters wait
      MostraChegada(importado, k);
      Notifica(importado.linhas.pendencia);
      return false;
    }
    if (importado.linhas.interrompido()) {
      if (!importado.linhas.resultado.empty()) Notifica(importado.linhas.resultado);
      if (importado.linhas.emUso)
        Notifica("[ERRO] " + arquivoApp +
                 ": registro em uso por outro usuário. O arquivo fica em Processamento e será importado na próxima "
                 "importação.");
      else
        NotificaERegistra("[ERRO] " + arquivoApp + ": importação interrompida (" + importado.linhas.interrupcao +
                          "). O arquivo fica em Processamento para a próxima importação.");
      return false;
    }
    MostraChegada(importado, k);
    try {
      if (ArquivaProcessado(arquivo, pastaDia) != Arquivamento::Movido)
        Notifica(LinhaArquivoExistente(codven, k.tipo, dia, nome));
    } catch (const fs::filesystem_error& e) {
      Notifica("[ERRO] " + arquivoApp + " não pôde ser arquivado: " + e.what());
    }
    return true;
  }

  void MostraChegada(const ArquivoImportado& importado, const ProcessadorRecebimento& k) {
    if (!importado.linhas.resultado.empty()) {
      Notifica(importado.linhas.resultado);
      if (const auto sessao = p_.sessao.lock())
        sessao->Post([toast = k.toast](qv::ui::Session& s) { s.Toast(qv::ui::ToastType::Info, toast); });
    }
    if (!importado.entradas.empty())
      server::PostaDesktop(p_.sessao, [entradas = importado.entradas](server::TPrincDesktop& d) {
        d.pAdicionaEntradasMapa(entradas);
      });
  }

  // A file the app could not have meant (a 200 MB order file) would take many times its size
  // in memory once parsed: it is left unread and moved to "Recusados", once, with a line saying
  // why and where it went.
  bool CabeNoLimite(const fs::path& arquivo, const std::string& codven, TipoArquivoApp tipo, const std::string& nome) {
    std::error_code ec;
    const std::uintmax_t tamanho = fs::file_size(arquivo, ec);
    const std::uintmax_t limite = OpcoesSincronizacaoRec().limiteArquivo;
    if (ec || tamanho <= limite) return true;
    const std::string motivo = LinhaAcimaDoLimite(codven, nome, tamanho, limite);
    try {
      const fs::path pasta = PastaRecusados(p_.pastaDados, codven, tipo);
      qv::os::CreatePrivateFolders(pasta);
      const fs::path destino = ArquivaRecusado(arquivo, pasta);
      Notifica(motivo + " e foi movido para " + CaminhoExibido(p_.pastaDados, destino) + ".");
    } catch (const fs::filesystem_error& e) {
      Notifica(motivo + " e fica em Processamento: não pôde ser movido (" + std::string(e.what()) + ").");
    }
    return false;
  }

  Parametros p_;
  EstadoRecebimento& estado_;
};

// ------------------------------------------------------------------------------- design

TfrmSincRec::TfrmSincRec(qv::ui::Session& s) : Form(s, ClassName) {
  SetWidth(673);
  SetHeight(271);
  lblTitulo.SetCaption("Sincronização de Recebimento");
  btnFechar.SetIcon("fa fa-times");
  On(btnFechar, ev::Click, &TfrmSincRec::btnFecharClick);
  lblPedidos.SetCaption("Pedidos.:");
  lblPreCadastros.SetCaption("Pré-Cadastros.:");
  lblProgressoGeral.SetCaption("Progresso Geral");
  pgbVendedor.SetMax(kMaximoBarra);
  imgSincronizacao.SetSrc("img/icone.svg");
  On(TimerPedidos, ev::Timer, &TfrmSincRec::TimerPedidosTimer);
  MostraInicio();
}

// A form that goes away mid-run (its session ended) stops the download after its seller and
// the import after its file.
TfrmSincRec::~TfrmSincRec() { estado_->Para(); }

// What the form shows before its run has counted anything (as designed, and again for a run
// that takes the place of the last one's result).
void TfrmSincRec::MostraInicio() {
  btnFechar.SetVisible(false);
  lblBuscando.SetCaption("Buscando...");
  pnlAnimacao.SetVisible(true);
  UniLabel2.SetCaption("+0");
  UniLabel7.SetCaption("+0");
  lblVendedores.SetCaption("Vendedor 0 de 0");
  pgbVendedor.SetPosition(0);
  lblResultado.SetVisible(false);
  TimerPedidos.SetInterval(kIntervaloTique);
  fechando_ = false;
}

// ------------------------------------------------------------------------------- sign-in

void TfrmSincRec::pCriaAutenticacao() {
  if (FAutenticacao) return;
  nuvem_ = server::ConfiguracaoNuvem();
  FAutenticacao = std::make_shared<qv::cloud::Authentication>(nuvem_);
}

bool TfrmSincRec::fAutenticado() const { return FAutenticacao && FAutenticacao->authenticated(); }

// ------------------------------------------------------------------------------- show and close

void TfrmSincRec::OnShow() {
  if (emCorrida_) return;  // this run is already on
  if (auto corrida = TomaCorrida()) return IniciaCorrida(std::move(corrida));
  ShowMessage(kEmAndamento);
  Close();
}

// A timer's or a card's run while this form still shows the result of the last one: the new run
// takes its place. Another session may have taken the flag since the caller looked: the result
// then stays as it was, with its close button, and the refusal is said over it.
void TfrmSincRec::NovaCorrida(const server::Recebimento& r) {
  if (emCorrida_) return;  // this session's run is on
  auto corrida = TomaCorrida();
  if (!corrida) return ShowMessage(kEmAndamento);
  MostraInicio();
  FCNPJ = r.cnpj;
  FVendedorFiltro = r.vendedor.value_or("");
  IniciaCorrida(std::move(corrida));
}

// The flag, for a run of this form; null when another run holds it.
std::shared_ptr<CorridaSincronizacao> TfrmSincRec::TomaCorrida() {
  return CorridaSincronizacao::Inicia(UniServerModule(), FimDaCorrida());
}

// Starts the run's work under the flag taken.
void TfrmSincRec::IniciaCorrida(std::shared_ptr<CorridaSincronizacao> corrida) {
  emCorrida_ = true;
  // The map shows what this run brings, numbered from 1.
  if (auto* desktop = GetSession().Find<server::TPrincDesktop>()) desktop->pLimpaEntradasMapa();
  estado_ = std::make_shared<EstadoRecebimento>();
  pCriaAutenticacao();  // the run's worker signs in: a cloud out of reach holds no session
  Notifica("Importação Iniciada: " + Agora());
  // Busy before the browser timer's first tick: the form never sees the run idle before it began.
  estado_->Ocupa();
  TimerPedidos.SetEnabled(true);
  IniciaTrabalho(std::move(corrida));
}

// The end of the run is told, and the desktop's timers armed again, by the run itself: its page
// may be gone by then.
std::function<void()> TfrmSincRec::FimDaCorrida() {
  return [sessao = GetSession().weak_from_this()] {
    server::PostaDesktop(sessao, [fim = Agora()](server::TPrincDesktop& d) {
      d.pAdicionaNotificacao("Importação Finalizada: " + fim);
      d.ArmaTemporizadores();
    });
  };
}

// The run goes on without its form up to the file at hand.
void TfrmSincRec::OnClose() {
  estado_->Para();
  emCorrida_ = false;
  FVendedorFiltro.clear();
}

void TfrmSincRec::btnFecharClick() {
  estado_->Para();
  Pausa(OpcoesSincronizacaoRec().pausas.botaoFechar);
  btnFechar.SetVisible(false);
  Close();
}

// ------------------------------------------------------------------------------- workers

namespace {

ImportacaoRecebimento::Parametros ParametrosDaImportacao(const TfrmSincRec& form) {
  ImportacaoRecebimento::Parametros p;
  p.db = &UniServerModule().Conexao();
  p.codEmpresa = UniServerModule().CodEmpresa();
  p.pastaDados = UniServerModule().PastaDados();
  p.idUsuario = UsuarioDaSessao(form.GetSession());
  p.vendedorFiltro = form.FVendedorFiltro;
  p.sessao = form.GetSession().weak_from_this();
  return p;
}

// Runs `trabalho` on a thread of its own, then `fim`; an error it throws becomes `falha`'s.
// Without a thread, `falha` and `fim` run at once.
void EmSegundoPlano(std::function<void()> trabalho, std::function<void(const std::string&)> falha,
                    std::function<void()> fim) {
  const auto executa = [trabalho, falha, fim] {
    try {
      trabalho();
    } catch (const std::exception& e) {
      falha(e.what());
    }
    fim();
  };
  try {
    std::thread(executa).detach();
  } catch (const std::system_error& e) {
    falha(e.what());
    fim();
  }
}

}  // namespace

// The run's work, on a thread of its own: the download, then the import. It goes on whether or
// not the page still ticks, and the run ends (the flag goes) as soon as it is over; only then
// does the form see the import over. The thread holds its own share of the state, the run and
// the sign-in: the form may close meanwhile.
void TfrmSincRec::IniciaTrabalho(std::shared_ptr<CorridaSincronizacao> corrida) {
  std::optional<ParametrosDownload> download;
  if (FCNPJ.empty()) Notifica(kSemCNPJ);
  else download = ParametrosDoDownload();
  const auto estado = estado_;
  auto importacao = std::make_shared<ImportacaoRecebimento>(ParametrosDaImportacao(*this), *estado);
  EmSegundoPlano(
      [download, estado, autenticacao = FAutenticacao, sessao = GetSession().weak_from_this()] {
        if (!download) return;
        ParametrosDownload p = *download;
        p.falhaDaEntrada = qv::cloud::UserMessage(server::EntraNaNuvem(*autenticacao, p.nuvem));
        if (!p.falhaDaEntrada.empty()) server::PostaNotificacao(sessao, LinhaDeEntrada(p.falhaDaEntrada));
        BaixaArquivosApp(p, *estado);
      },
      [estado](const std::string& erro) { estado->Erro(erro, kErroPedido); },
      [estado, importacao, corrida] {
        estado->IniciaImportacao(0);  // importing before the download is seen over
        estado->Libera();
        importacao->ExecutaAteOFim();
        corrida->Encerra();
        estado->FimImportacao();
      });
}

ParametrosDownload TfrmSincRec::ParametrosDoDownload() const {
  ParametrosDownload p;
  p.db = &UniServerModule().Conexao();
  p.codEmpresa = UniServerModule().CodEmpresa();
  p.nuvem = nuvem_;
  p.credenciais = FAutenticacao;
  p.pastaDados = UniServerModule().PastaDados();
  p.cnpj = FCNPJ;
  p.vendedorFiltro = FVendedorFiltro;
  p.limiteArquivo = OpcoesSincronizacaoRec().limiteArquivo;
  p.notifica = [sessao = GetSession().weak_from_this()](const std::string& linha) {
    server::PostaNotificacao(sessao, linha);
  };
  return p;
}

// ------------------------------------------------------------------------------- browser timer

// The seller at hand and how many of the run's sellers are done (downloaded, then imported);
// the file being imported; the orders and customers imported so far.
void TfrmSincRec::MostraProgresso(const EstadoRecebimento::Leitura& p) {
  const int posicao =
      p.FTotalVendedores > 0
          ? static_cast<int>(std::lround(double(kMaximoBarra) * p.FVendedoresProcessados / p.FTotalVendedores))
          : 0;
  pgbVendedor.SetPosition(posicao);
  std::string vendedores = "Vendedor: " + p.FVendedorAtual + " / " + std::to_string(p.FVendedoresProcessados) +
                           " de " + std::to_string(p.FTotalVendedores);
  if (!p.FArquivoAtual.empty()) vendedores += " / " + p.FArquivoAtual;
  lblVendedores.SetCaption(vendedores);
  lblBuscando.SetCaption(p.FImportando ? "Importando..." : "Buscando...");
  UniLabel2.SetCaption("+" + std::to_string(p.FPedidosImportados));
  UniLabel7.SetCaption("+" + std::to_string(p.FPreCadastrosImportados));
  lblResultado.SetCaption(p.FAguardandoRegistro ? kAguardando : "");
  lblResultado.SetVisible(p.FAguardandoRegistro);
}

// Shows the progress of the download and then of the import, both on the run's thread; the tick
// that finds the import over ends the form's part. A run that gave an error line stays open,
// saying how many records were refused, until the user closes it (the run itself is over and
// holds nothing).
void TfrmSincRec::TimerPedidosTimer() {
  if (fechando_) return Close();
  const auto progresso = estado_->Le();
  MostraProgresso(progresso);
  if (!progresso.FImportacaoConcluida) return;
  TimerPedidos.SetEnabled(false);
  emCorrida_ = false;
  btnFechar.SetVisible(true);
  pnlAnimacao.SetVisible(false);
  if (progresso.FHouveErro) return MostraErros(progresso);
  AgendaFechamento();
}

void TfrmSincRec::MostraErros(const EstadoRecebimento::Leitura& p) {
  lblBuscando.SetCaption("Importação concluída com erros");
  const int n = p.FRegistrosRecusados;
  const std::string recusados = n == 1 ? "1 registro recusado" : std::to_string(n) + " registros recusados";
  lblResultado.SetCaption(n > 0 ? recusados + ". Veja os detalhes nas notificações."
                                : "Veja os detalhes nas notificações.");
  lblResultado.SetVisible(true);
}

// The finished form stays on screen for a moment; the timer's next tick closes it.
void TfrmSincRec::AgendaFechamento() {
  const auto pausa = OpcoesSincronizacaoRec().pausas.antesDeFechar;
  if (pausa.count() <= 0) return Close();
  fechando_ = true;
  TimerPedidos.SetInterval(static_cast<int>(pausa.count()));
  TimerPedidos.SetEnabled(true);
}

bool TfrmSincRec::Concluida() const { return estado_->Le().FImportacaoConcluida; }

// ------------------------------------------------------------------------------- desktop

qv::server::TPrincDesktop* TfrmSincRec::Desktop() const { return GetSession().Find<server::TPrincDesktop>(); }

void TfrmSincRec::Notifica(const std::string& linha) {
  if (auto* desktop = Desktop()) desktop->pAdicionaNotificacao(linha);
}

void RegistraSincronizacaoRec(qv::ui::Application& app) {
  app.RegisterForm<TfrmSincRec>();
  server::Aberturas().recebimento = [](qv::ui::Session& s, const server::Recebimento& r) {
    auto& form = s.Get<TfrmSincRec>();
    if (form.Showing()) return form.NovaCorrida(r);
    form.FCNPJ = r.cnpj;
    form.FVendedorFiltro = r.vendedor.value_or("");
    form.ShowModal();
  };
}

}  // namespace qv::sync
