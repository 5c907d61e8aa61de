// The outbound load: its chains of stages, the upload queue with its object names, failures that
// end a stage or a file, and one run at a time, against the cloud stand-in.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/text/Cp1252.h"
#include "server/ConfigNuvem.h"
#include "sync/Sincronizacao.h"
#include "tests/desktop/DesktopFixture.h"
#include "tests/support/ErpFixture.h"
#include "tests/support/JoinedThread.h"
#include "tests/support/RawClients.h"

using namespace std::chrono_literals;
using qv::sync::TfrmSinc;
using qv::ui::TestDriver;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDesk = "TPrincDesktop";
constexpr const char* kEmAndamento = "Já existe uma sincronização em andamento.";
constexpr const char* kInterrompida =
    "[ERRO] Exportação interrompida: a página que acompanhava o envio deixou de responder (aba fechada ou conexão "
    "perdida). Faça a exportação novamente.";
const std::string kCnpj = "12345678000190";
const std::vector<std::string> kTimers = {"TimerProdutos", "TimerProdIMG",   "TimerClientes", "TimerCondPgto",
                                          "TimerStatusMov", "TimerParam", "TimerUpload"};
// A 2x2 PNG.
constexpr const char* kPng =
    "x'89504E470D0A1A0A0000000D4948445200000002000000020802000000FDD49A730000001149444154789C63F8CFC0C0F01F8C8018"
    "001DF003FDD3D07D260000000049454E44AE426082'";

bool Contem(const std::vector<std::string>& linhas, const std::string& linha) {
  return std::find(linhas.begin(), linhas.end(), linha) != linhas.end();
}

// A server that takes every connection and closes it without a word, as a store behind a broken
// line does; it keeps the request line of each connection that sent one.
class MudoTcp {
 public:
  MudoTcp() {
    escuta_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(escuta_, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(escuta_, 16) != 0 ||
        ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      throw std::runtime_error("no listener");
    porta_ = ntohs(a.sin_port);
    fio_ = std::thread([this] { Aceita(); });
  }
  ~MudoTcp() {
    parar_ = true;
    fio_.join();
    ::close(escuta_);
  }
  int porta() const { return porta_; }
  std::vector<std::string> Pedidos() {
    std::lock_guard lk(m_);
    return pedidos_;
  }

 private:
  void Aceita() {
    while (!parar_) {
      pollfd p{escuta_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept4(escuta_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string cabeca;
      qv::testsupport::ReadBefore(c, std::chrono::steady_clock::now() + 1s, cabeca);
      if (!cabeca.empty()) {
        std::lock_guard lk(m_);
        pedidos_.push_back(cabeca.substr(0, cabeca.find("\r\n")));
      }
      ::close(c);
    }
  }

  int escuta_ = -1;
  int porta_ = 0;
  std::atomic<bool> parar_{false};
  std::mutex m_;
  std::vector<std::string> pedidos_;
  std::thread fio_;
};

class SincTest : public qv::testes::DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    sm_->Conexao().executeScript(qv::testsupport::leArquivo(qv::testsupport::pastaFixturesErp() / "seed-outbound.sql"));
    qv::sync::RegistraSincronizacao(sm_->Aplicacao());
    semPagina_ = qv::sync::TempoSemPaginaSincronizacao();
  }
  void TearDown() override {
    qv::sync::TempoSemPaginaSincronizacao() = semPagina_;
    DesktopTest::TearDown();
  }
  std::chrono::milliseconds semPagina_{};

  void Periodos(int exportacao, int importacao) {
    sm_->ComConfig([&](qv::db::MemTable& t) {
      t.set(0, "TEMPOEXP", int64_t{exportacao});
      t.set(0, "TEMPOIMP", int64_t{importacao});
    });
    ASSERT_EQ(sm_->SalvaConfig(), "");
  }

  static void Menu(TestDriver& d, const char* evento) { d.Ajax(kDesk, "UniHTMLFrame1", evento); }

  // Ticks the form's running timer until the form has closed (the run ends by itself; at most
  // 60 s) and returns the timers in the order they ran. `antesDoEnvio` runs before the first
  // upload tick.
  static std::vector<std::string> Conduz(TestDriver& d, const std::function<void(TfrmSinc&)>& antesDoEnvio = {}) {
    std::vector<std::string> cadeia;
    const auto limite = std::chrono::steady_clock::now() + 60s;
    while (auto* form = d.GetSession().Find<TfrmSinc>()) {
      if (std::chrono::steady_clock::now() > limite) {
        ADD_FAILURE() << "the run did not end";
        break;
      }
      const auto timer = std::find_if(kTimers.begin(), kTimers.end(),
                                      [&](const std::string& n) { return form->FindControl(n)->Enabled(); });
      if (timer == kTimers.end()) {
        ADD_FAILURE() << "no timer runs while the form is open";
        break;
      }
      if (cadeia.empty() || cadeia.back() != *timer) {
        cadeia.push_back(*timer);
        if (*timer == "TimerUpload" && antesDoEnvio) antesDoEnvio(*form);
      }
      d.Tick("TfrmSinc", *timer);
      std::this_thread::sleep_for(1ms);
    }
    return cadeia;
  }

  // The desktop's lines about files.
  static std::vector<std::string> LinhasArquivo(TestDriver& d) {
    std::vector<std::string> r;
    for (const auto& l : D(d).listaLog.Items())
      if (l.starts_with("Arquivo ")) r.push_back(l);
    return r;
  }

  qv::cloud::StorageClient Armazenamento() {
    auto conta = std::make_shared<qv::cloud::Authentication>(Nuvem());
    EXPECT_TRUE(conta->signIn(kEmailServico, kSenhaServico).ok());
    return qv::cloud::StorageClient(Nuvem(), conta);
  }
  std::vector<std::string> Objetos() {
    const auto lista = Armazenamento().listAll("", "");
    EXPECT_TRUE(lista.ok()) << lista.status().message;
    auto itens = lista ? lista->items : std::vector<std::string>{};
    std::sort(itens.begin(), itens.end());
    return itens;
  }
  fs::path Upload(const std::string& nome) const { return fs::path(sm_->PastaDados()) / "upload" / nome; }

  // A customers' load of `a` whose page goes silent as its upload begins (a closed tab): waits until
  // the page watch has ended the run and let the flag go.
  void SilenciaNoEnvio(TestDriver& a) { Silencia(a, "clientescomp", "TimerUpload"); }

  // The load of `menu` whose page goes silent once the timer `ate` runs.
  void Silencia(TestDriver& a, const char* menu, const std::string& ate) {
    qv::sync::TempoSemPaginaSincronizacao() = 2s;
    Menu(a, menu);
    // The watch may end the form at any moment once the page is silent, so the page reads the form
    // as a browser does: from the server's answers.
    const auto ligado = [&](const std::string& timer) { return a.Shown("TfrmSinc", timer, "enabled") == true; };
    const auto limite = std::chrono::steady_clock::now() + 30s;
    while (a.OnPage("TfrmSinc") && !ligado(ate) && std::chrono::steady_clock::now() < limite) {
      const auto timer = std::find_if(kTimers.begin(), kTimers.end(), ligado);
      if (timer != kTimers.end()) a.Tick("TfrmSinc", *timer);
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(ligado(ate));
    const auto prazo = std::chrono::steady_clock::now() + 30s;
    while (sm_->Sincronizando() && std::chrono::steady_clock::now() < prazo) std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(sm_->Sincronizando());
    a.Run([](qv::ui::Session&) {});  // what a's browser would get if it came back
  }
};

}  // namespace

TEST(ProgressoTest, BarPositionRoundsHalvesToEvenAndTextShowsTheKey) {
  struct Caso {
    int feitos, total, posicao;
  };
  for (const auto& c : std::vector<Caso>{{0, 0, 0}, {5, 0, 0}, {1, 3, 33}, {2, 3, 67}, {1, 8, 12}, {3, 8, 38},
                                         {1, 200, 0}, {3, 200, 2}, {4, 4, 100}, {6, 4, 100}})
    EXPECT_EQ(qv::sync::PosicaoBarra(100, c.feitos, c.total), c.posicao) << c.feitos << "/" << c.total;
  const qv::sync::Progresso::Leitura l{120, 7, "0007"};
  EXPECT_EQ(qv::sync::TextoProgresso(l, true), "(0007)  7 de 120");
  EXPECT_EQ(qv::sync::TextoProgresso(l, false), "7 de 120");
}

TEST(UploadTest, QueueRowsNameTheirFilesAndObjectsNeverLandOutsideTheCompany) {
  struct Caso {
    const char* linha;
    const char* local;
    const char* objeto;  // with CNPJ "C" and UID "U"
    const char* enviado;
  };
  for (const auto& c : std::vector<Caso>{
           {"produtos", "produtos.json", "C/produtos.json", "Arquivo produtos.json enviado."},
           {"clientes", "clientes.json", "C/clientes.json", "Arquivo clientes.json enviado."},
           {"produtosimg", "imagens.zip", "C/imagens.zip", "Arquivo produtosimg.zip enviado."},
           {"condpgto7", "condpgto.json", "C/U/condpgto.json", "Arquivo condpgto.json (vendedor 7) enviado."},
           {"statusmov7", "statusmov7.json", "C/U/statusmov.json", "Arquivo statusmov7.json enviado."},
           {"paramA/B", "paramA_B.json", "C/U/param.json", "Arquivo paramA/B.json enviado."}}) {
    SCOPED_TRACE(c.linha);
    const auto item = qv::sync::ClassificaLinha(c.linha);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->arquivoLocal, c.local);
    EXPECT_EQ(qv::sync::NomeObjeto(item->tipo, "C", "U"), c.objeto);
    EXPECT_EQ(item->LinhaEnviado(), c.enviado);
    EXPECT_EQ(qv::sync::NomeObjeto(item->tipo, "", "U"), "");
    if (item->DoVendedor()) EXPECT_EQ(qv::sync::NomeObjeto(item->tipo, "C", ""), "");
  }
  EXPECT_EQ(qv::sync::TipoConteudo(qv::sync::TipoUpload::ImagensZip), "application/zip");
  EXPECT_EQ(qv::sync::TipoConteudo(qv::sync::TipoUpload::Param), "application/json");
  EXPECT_FALSE(qv::sync::ClassificaLinha("outro"));
}

TEST_F(SincTest, FullLoadSendsEveryFileUnderTheCnpjAndTheSellersFolders) {
  Periodos(45, 60);
  Sql(std::string("INSERT INTO TPRODIMAGEM (CODEMPRESA, CODPRD, CODIMAGEM, ORDEMPESQUISA, IMAGEM) VALUES "
                  "(1, '0001', 'A', 1, ") + kPng + ")");
  auto d = Desktop();
  Menu(*d, "sincronizeenv");
  ASSERT_NE(d->GetSession().Find<TfrmSinc>(), nullptr);
  EXPECT_TRUE(sm_->Sincronizando());
  EXPECT_EQ(d->GetSession().Find<TfrmSinc>()->Height(), 430);

  std::vector<qv::sync::LinhaUpload> fila;
  EXPECT_EQ(Conduz(*d, [&](TfrmSinc& f) { fila = f.tbUpload(); }), kTimers);
  std::vector<std::string> arquivos;
  for (const auto& l : fila) arquivos.push_back(std::to_string(l.ID) + ":" + l.ARQUIVO);
  EXPECT_EQ(arquivos, (std::vector<std::string>{"1:produtos", "2:produtosimg", "3:clientes", "4:condpgto1",
                                                "5:condpgto2", "6:statusmov1", "7:statusmov2", "8:param1",
                                                "9:param2"}));

  // Every file arrived whole under its name; the JSON files parse once read as the app reads them.
  const std::vector<std::pair<std::string, std::string>> esperados = {
      {"produtos.json", kCnpj + "/produtos.json"},
      {"clientes.json", kCnpj + "/clientes.json"},
      {"condpgto.json", kCnpj + "/uid-joao/condpgto.json"},
      {"condpgto.json", kCnpj + "/uid-ana/condpgto.json"},
      {"statusmov1.json", kCnpj + "/uid-joao/statusmov.json"},
      {"statusmov2.json", kCnpj + "/uid-ana/statusmov.json"},
      {"param1.json", kCnpj + "/uid-joao/param.json"},
      {"param2.json", kCnpj + "/uid-ana/param.json"}};
  std::vector<std::string> nomes = {kCnpj + "/imagens.zip"};
  for (const auto& [local, objeto] : esperados) {
    SCOPED_TRACE(objeto);
    nomes.push_back(objeto);
    const auto dados = stub_.object(objeto);
    ASSERT_TRUE(dados);
    EXPECT_EQ(*dados, qv::testsupport::leArquivo(Upload(local)));
    EXPECT_NO_THROW((void)nlohmann::json::parse(qv::text::Cp1252ToUtf8(*dados)));
    EXPECT_EQ(Armazenamento().metadata(objeto)->contentType, "application/json");
  }
  std::sort(nomes.begin(), nomes.end());
  EXPECT_EQ(Objetos(), nomes);
  EXPECT_EQ(*stub_.object(kCnpj + "/imagens.zip"), qv::testsupport::leArquivo(Upload("imagens.zip")));
  EXPECT_EQ(Armazenamento().metadata(kCnpj + "/imagens.zip")->contentType, "application/zip");

  const auto linhas = D(*d).listaLog.Items();
  ASSERT_GE(linhas.size(), 3u);
  EXPECT_TRUE(linhas[0].starts_with("Exportação Iniciada: ")) << linhas[0];  // in place of the empty list's line
  EXPECT_EQ(linhas[0].size(), std::string("Exportação Iniciada: ").size() + 19);  // dd/mm/yyyy hh:MM:ss
  EXPECT_TRUE(linhas.back().starts_with("Exportação Finalizada: ")) << linhas.back();
  EXPECT_EQ(LinhasArquivo(*d),
            (std::vector<std::string>{"Arquivo produtos.json enviado.", "Arquivo produtosimg.zip enviado.",
                                      "Arquivo clientes.json enviado.", "Arquivo condpgto.json (vendedor 1) enviado.",
                                      "Arquivo condpgto.json (vendedor 2) enviado.", "Arquivo statusmov1.json enviado.",
                                      "Arquivo statusmov2.json enviado.", "Arquivo param1.json enviado.",
                                      "Arquivo param2.json enviado."}));
  // A product packed by 0 leaves its balances out of the file; the writer's line reaches the desktop.
  EXPECT_EQ(linhas[1], "Erro ao gerar Array Saldos:\rproduto 0009: quantidade por embalagem igual a zero");
  EXPECT_EQ(linhas.size(), 2 + 1 + 9u) << testing::PrintToString(linhas);
  EXPECT_EQ(D(*d).lblContaNotif.Caption(), "12");  // every line since the start

  EXPECT_FALSE(sm_->Sincronizando());
  EXPECT_FALSE(d->OnPage("TfrmSinc"));
  // Automatic export on: the configuration says a full load was sent.
  ASSERT_EQ(sm_->CarregaConfig(), "");
  EXPECT_EQ(sm_->ComConfig([](qv::db::MemTable& t) { return t.asString(0, "STATUSENVIO"); }), "T");
}

TEST_F(SincTest, EachLoadRunsItsChainAndTheCloseRearmsTheTimers) {
  struct Caso {
    const char* evento;
    const char* preparo;  // SQL run before the load, or null
    std::vector<std::string> cadeia;
    std::vector<std::string> enviados;
  };
  const std::vector<std::string> sellers = {"Arquivo condpgto.json (vendedor 1) enviado.", "Arquivo condpgto.json (vendedor 2) enviado.",
                                            "Arquivo statusmov1.json enviado.", "Arquivo statusmov2.json enviado.",
                                            "Arquivo param1.json enviado.", "Arquivo param2.json enviado."};
  std::vector<std::string> completa = {"Arquivo produtos.json enviado.", "Arquivo clientes.json enviado."};
  completa.insert(completa.end(), sellers.begin(), sellers.end());
  // No picture in the database: the images stage runs (a seller has them enabled) and queues nothing.
  for (const auto& c : std::vector<Caso>{
           {"produtoscomp", nullptr, {"TimerProdutos", "TimerProdIMG", "TimerUpload"}, {"Arquivo produtos.json enviado."}},
           {"clientescomp", nullptr, {"TimerClientes", "TimerUpload"}, {"Arquivo clientes.json enviado."}},
           {"vendedorcomp", nullptr, {"TimerCondPgto", "TimerStatusMov", "TimerParam", "TimerUpload"}, sellers},
           {"sincronizeenv", "UPDATE TMOBILE SET HABILITAIMAGEM = 'F'",
            {"TimerProdutos", "TimerClientes", "TimerCondPgto", "TimerStatusMov", "TimerParam", "TimerUpload"},
            completa}}) {
    SCOPED_TRACE(c.evento);
    if (c.preparo) Sql(c.preparo);
    Periodos(c.preparo ? 0 : 45, 29);
    auto d = Desktop();
    Menu(*d, c.evento);
    std::string semImagens;
    EXPECT_EQ(Conduz(*d, [&](TfrmSinc& f) { semImagens = f.lblProdImgEnv.Caption(); }), c.cadeia);
    EXPECT_EQ(LinhasArquivo(*d), c.enviados);
    if (c.cadeia[1] == "TimerProdIMG") EXPECT_EQ(semImagens, "Não existe arquivo de imagens.");
    EXPECT_FALSE(sm_->Sincronizando());
    // A partial load stopped both timers; the close armed the one of 30 minutes or more again.
    EXPECT_EQ(D(*d).TempoExp.Enabled(), !c.preparo);
    if (!c.preparo) EXPECT_EQ(D(*d).TempoExp.Interval(), 2'700'000);
    EXPECT_FALSE(D(*d).TempoImp.Enabled());
    // Only a full load with automatic export on marks the configuration.
    EXPECT_EQ(sm_->ComConfig([](qv::db::MemTable& t) { return t.asString(0, "STATUSENVIO"); }), "");
  }
}

TEST_F(SincTest, FilesThatCouldNotBeSentAreReportedAndTheRunStillEnds) {
  // A storage service that refuses every upload.
  httplib::Server recusa;
  recusa.Post(".*", [](const httplib::Request&, httplib::Response& res) {
    res.status = 403;
    res.set_content(R"({"error":{"code":403,"message":"Permission denied."}})", "application/json");
  });
  const int porta = recusa.bind_to_any_port("127.0.0.1");
  qv::testsupport::JoinedThread servidor([&] { recusa.listen_after_bind(); }, [&] { recusa.stop(); });

  struct Caso {
    const char* nome;
    std::function<void()> antesDoLogin;
    std::function<void(TfrmSinc&)> antesDoEnvio;
    std::string motivo;  // the line after the failure, or empty
  };
  auto naoArmazena = Nuvem();
  naoArmazena.storageUrl = "http://127.0.0.1:" + std::to_string(porta);
  auto semConta = Nuvem();
  semConta.password = "errada";
  const std::vector<Caso> casos = {
      {"the service refuses", [&] { qv::server::DefineConfiguracaoNuvem(naoArmazena); }, {},
       "Erro: Acesso negado pela nuvem, verifique a conta de sincronização."},
      {"the sign-in is refused", [&] { qv::server::DefineConfiguracaoNuvem(semConta); }, {},
       "Erro: Senha inválida, verifique. Sem acesso à nuvem, o arquivo não foi enviado."},
      {"the local file is missing", {}, [&](TfrmSinc&) { fs::remove(Upload("clientes.json")); }, ""},
      {"no company CNPJ", [&] { Sql("UPDATE GEMPRESA SET CGC = NULL"); }, {},
       "Erro: CNPJ da empresa não encontrado, os arquivos não foram enviados."}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    if (c.antesDoLogin) c.antesDoLogin();
    auto d = Desktop();
    Menu(*d, "clientescomp");
    Conduz(*d, c.antesDoEnvio);
    const auto linhas = D(*d).listaLog.Items();
    EXPECT_EQ(LinhasArquivo(*d), std::vector<std::string>{"Arquivo clientes.json não foi enviado."});
    const auto falha = std::find(linhas.begin(), linhas.end(), "Arquivo clientes.json não foi enviado.");
    if (!c.motivo.empty()) EXPECT_TRUE(Contem(linhas, c.motivo));
    if (c.motivo.empty()) EXPECT_TRUE(falha + 1 != linhas.end() && (falha + 1)->starts_with("Erro: "));
    EXPECT_TRUE(Contem(linhas, "Arquivos não enviados (1): clientes.json."));
    EXPECT_EQ(D(*d).lblContaNotif.Caption(), std::to_string(linhas.size()));
    EXPECT_TRUE(linhas.back().starts_with("Exportação Finalizada: "));
    EXPECT_FALSE(sm_->Sincronizando());
    EXPECT_TRUE(Objetos().empty());
    qv::server::DefineConfiguracaoNuvem(Nuvem());
    Sql("UPDATE GEMPRESA SET CGC = '12.345.678/0001-90'");
  }
}

TEST_F(SincTest, OneRunAtATimeAndTheOtherSessionIsTold) {
  auto a = Desktop();
  auto b = Desktop();
  std::thread ta([&] { Menu(*a, "clientescomp"); });
  std::thread tb([&] { Menu(*b, "produtoscomp"); });
  ta.join();
  tb.join();
  const bool aRoda = a->GetSession().Find<TfrmSinc>() != nullptr;
  ASSERT_NE(aRoda, b->GetSession().Find<TfrmSinc>() != nullptr) << "exactly one session runs";
  TestDriver& roda = aRoda ? *a : *b;
  TestDriver& espera = aRoda ? *b : *a;
  ASSERT_EQ(espera.Messages().size(), 1u);
  EXPECT_EQ(espera.Messages()[0]["text"], kEmAndamento);
  EXPECT_FALSE(espera.OnPage("TfrmSinc"));

  // The same session's menu lies behind its run's form: asking again reaches nothing, and the
  // run goes on.
  roda.ClearCommands();
  Menu(roda, "vendedorcomp");
  EXPECT_TRUE(roda.Messages().empty());
  EXPECT_EQ(roda.GetSession().Find<TfrmSinc>()->Tag, aRoda ? 2 : 1);

  EXPECT_EQ(Conduz(roda).back(), "TimerUpload");
  EXPECT_FALSE(sm_->Sincronizando());
  Menu(espera, "clientescomp");
  EXPECT_NE(espera.GetSession().Find<TfrmSinc>(), nullptr);
  Conduz(espera);

  // An inbound run holds the same flag.
  ASSERT_TRUE(sm_->TentaIniciarSincronizacao());
  espera.ClearCommands();
  Menu(espera, "clientescomp");
  EXPECT_EQ(espera.GetSession().Find<TfrmSinc>(), nullptr);
  ASSERT_EQ(espera.Messages().size(), 1u);
  sm_->FimSincronizacao();
}

TEST_F(SincTest, AWorkerErrorEndsItsStageWithAnErrorAndTheFlagIsCleared) {
  auto d = Desktop();
  sm_->ComSQLs([](qv::db::MemTable& t) {
    if (t.rowCount() == 0) t.appendRow();
    t.set(0, "sqlclientes", std::string("SELECT * FROM TABELA_INEXISTENTE"));
  });
  Menu(*d, "sincronizeenv");
  bool iconeDeErro = false;
  const auto cadeia = Conduz(*d, [&](TfrmSinc& f) {
    iconeDeErro = f.imgCli.Visible() && f.imgCli.Src() == "img/sinc/error.svg";
    for (const auto& l : f.tbUpload()) EXPECT_NE(l.ARQUIVO, "clientes");
  });
  EXPECT_EQ(cadeia.back(), "TimerUpload");  // the run went on after the failed stage
  EXPECT_TRUE(iconeDeErro);
  const auto linhas = D(*d).listaLog.Items();
  EXPECT_TRUE(std::any_of(linhas.begin(), linhas.end(),
                          [](const std::string& l) { return l.starts_with("Erro ao gerar arquivo clientes.json"); }));
  EXPECT_FALSE(Contem(LinhasArquivo(*d), "Arquivo clientes.json enviado."));
  EXPECT_TRUE(Contem(LinhasArquivo(*d), "Arquivo produtos.json enviado."));
  EXPECT_TRUE(linhas.back().starts_with("Exportação Finalizada: "));
  EXPECT_FALSE(sm_->Sincronizando());
  EXPECT_FALSE(stub_.hasObject(kCnpj + "/clientes.json"));
}

// The upload is not paced by its tick: once the stage began, each file is sent as soon as the one
// before it answered, and the tick only shows the results, in the order of the queue.
TEST_F(SincTest, QueuedFilesGoOneAfterTheOtherWithoutWaitingForTicks) {
  auto d = Desktop();
  Menu(*d, "vendedorcomp");
  auto* form = d->GetSession().Find<TfrmSinc>();
  ASSERT_NE(form, nullptr);
  for (int tique = 0; !form->TimerUpload.Enabled(); ++tique) {
    ASSERT_LT(tique, 60'000) << "the stages did not end";
    for (const auto& nome : kTimers)
      if (form->FindControl(nome)->Enabled()) d->Tick("TfrmSinc", nome);
    std::this_thread::sleep_for(1ms);
  }
  d->Tick("TfrmSinc", "TimerUpload");  // the stage's first tick

  const std::vector<std::string> objetos = {kCnpj + "/uid-joao/condpgto.json", kCnpj + "/uid-ana/condpgto.json",
                                            kCnpj + "/uid-joao/statusmov.json", kCnpj + "/uid-ana/statusmov.json",
                                            kCnpj + "/uid-joao/param.json", kCnpj + "/uid-ana/param.json"};
  const auto todos = [&] {
    return std::all_of(objetos.begin(), objetos.end(), [&](const std::string& o) { return stub_.hasObject(o); });
  };
  const auto limite = std::chrono::steady_clock::now() + 10s;
  while (!todos() && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(todos()) << "files waited for the next tick";

  Conduz(*d);
  EXPECT_EQ(LinhasArquivo(*d), (std::vector<std::string>{
                                   "Arquivo condpgto.json (vendedor 1) enviado.", "Arquivo condpgto.json (vendedor 2) enviado.",
                                   "Arquivo statusmov1.json enviado.", "Arquivo statusmov2.json enviado.",
                                   "Arquivo param1.json enviado.", "Arquivo param2.json enviado."}));
  EXPECT_FALSE(sm_->Sincronizando());
}

// A file whose answer was lost is found stored (same size and MD5) and reported sent; a refused
// one is tried again after a pause; one that never gets through is reported, and the closing line
// names exactly the files that did not reach the store.
TEST_F(SincTest, UploadsAreRetriedAndTheReportNamesExactlyTheFilesNotSent) {
  using qv::cloudstub::UploadFault;
  qv::sync::TentativasEnvioNuvem() = {3, 10ms};
  stub_.setUploadFault(kCnpj + "/uid-joao/condpgto.json", UploadFault::LoseAnswer, 1);
  stub_.setUploadFault(kCnpj + "/uid-ana/statusmov.json", UploadFault::Refuse, 2);
  stub_.setUploadFault(kCnpj + "/uid-joao/param.json", UploadFault::Refuse, 3);
  auto d = Desktop();
  Menu(*d, "vendedorcomp");
  Conduz(*d);
  qv::sync::TentativasEnvioNuvem() = {};
  EXPECT_EQ(LinhasArquivo(*d), (std::vector<std::string>{
                                   "Arquivo condpgto.json (vendedor 1) enviado.", "Arquivo condpgto.json (vendedor 2) enviado.",
                                   "Arquivo statusmov1.json enviado.", "Arquivo statusmov2.json enviado.",
                                   "Arquivo param1.json não foi enviado.", "Arquivo param2.json enviado."}));
  const auto linhas = D(*d).listaLog.Items();
  EXPECT_EQ(std::count_if(linhas.begin(), linhas.end(), [](const std::string& l) { return l.starts_with("Arquivos não enviados"); }), 1);
  EXPECT_TRUE(Contem(linhas, "Arquivos não enviados (1): param1.json.")) << testing::PrintToString(linhas);
  EXPECT_EQ(Objetos(), (std::vector<std::string>{kCnpj + "/uid-ana/condpgto.json", kCnpj + "/uid-ana/param.json",
                                                 kCnpj + "/uid-ana/statusmov.json", kCnpj + "/uid-joao/condpgto.json",
                                                 kCnpj + "/uid-joao/statusmov.json"}));
}

// A store that never answers (every connection dropped): the first file spends its tries, the next
// ones one try each, and after three files in a row the rest is reported not sent at once, without
// a try. The report stays exact and in Portuguese.
TEST_F(SincTest, AnUnreachableStoreEndsTheUploadAfterAFewFiles) {
  MudoTcp mudo;
  auto semResposta = Nuvem();
  semResposta.storageUrl = "http://127.0.0.1:" + std::to_string(mudo.porta());
  qv::server::DefineConfiguracaoNuvem(semResposta);
  qv::sync::TentativasEnvioNuvem() = {4, 1ms, 3};

  auto d = Desktop();
  Menu(*d, "vendedorcomp");
  Conduz(*d);
  qv::sync::TentativasEnvioNuvem() = {};
  qv::server::DefineConfiguracaoNuvem(Nuvem());

  std::vector<std::string> tentados;  // the uploads, by object
  for (const auto& linha : mudo.Pedidos()) {
    std::smatch nome;
    if (std::regex_search(linha, nome, std::regex("^POST .*[?&]name=([^ &]+)"))) tentados.push_back(nome[1]);
  }
  const std::string joao = "12345678000190%2Fuid-joao%2F", ana = "12345678000190%2Fuid-ana%2F";
  EXPECT_EQ(tentados, (std::vector<std::string>{joao + "condpgto.json", joao + "condpgto.json", joao + "condpgto.json",
                                                joao + "condpgto.json", ana + "condpgto.json", joao + "statusmov.json"}));
  EXPECT_EQ(LinhasArquivo(*d), (std::vector<std::string>{
                                   "Arquivo condpgto.json (vendedor 1) não foi enviado.",
                                   "Arquivo condpgto.json (vendedor 2) não foi enviado.",
                                   "Arquivo statusmov1.json não foi enviado.", "Arquivo statusmov2.json não foi enviado.",
                                   "Arquivo param1.json não foi enviado.", "Arquivo param2.json não foi enviado."}));
  const auto linhas = D(*d).listaLog.Items();
  const std::string falha = "Erro: Falha ao conectar à nuvem, verifique a conexão com a internet.";
  EXPECT_EQ(std::count(linhas.begin(), linhas.end(), falha), 3) << testing::PrintToString(linhas);
  EXPECT_TRUE(Contem(linhas, falha + " Após 3 arquivos seguidos sem resposta da nuvem, os 3 arquivos restantes não "
                                     "foram enviados."));
  EXPECT_TRUE(Contem(linhas, "Arquivos não enviados (6): condpgto.json (vendedor 1), condpgto.json (vendedor 2), "
                             "statusmov1.json, statusmov2.json, param1.json, param2.json."));
  for (const auto& l : linhas) EXPECT_EQ(l.find("server"), std::string::npos) << l;  // none of libcurl's words
  EXPECT_FALSE(sm_->Sincronizando());
}

// The cloud stand-in goes down as the upload starts and comes back a moment later: every file of
// the run reaches the store and is reported sent.
TEST_F(SincTest, TheStoreDownAndBackDuringTheUploadLosesNoFile) {
  qv::sync::TentativasEnvioNuvem() = {6, 100ms};
  auto d = Desktop();
  Menu(*d, "vendedorcomp");
  qv::testsupport::JoinedThread volta;
  Conduz(*d, [&](TfrmSinc&) {
    stub_.stop();
    volta = qv::testsupport::JoinedThread([&] {
      std::this_thread::sleep_for(300ms);
      stub_.start();
    });
  });
  volta.Join();
  qv::sync::TentativasEnvioNuvem() = {};
  EXPECT_EQ(LinhasArquivo(*d), (std::vector<std::string>{
                                   "Arquivo condpgto.json (vendedor 1) enviado.", "Arquivo condpgto.json (vendedor 2) enviado.",
                                   "Arquivo statusmov1.json enviado.", "Arquivo statusmov2.json enviado.",
                                   "Arquivo param1.json enviado.", "Arquivo param2.json enviado."}));
  EXPECT_EQ(Objetos().size(), 6u);
}

// The page that follows a load goes away (a closed tab) once the files are written: without its
// ticks the run ends on the server after the time-out, names the files not sent, and another
// session's load runs.
TEST_F(SincTest, APageThatStopsTickingEndsItsRunAndFreesTheFlag) {
  auto a = Desktop();
  auto b = Desktop();
  ASSERT_NO_FATAL_FAILURE(SilenciaNoEnvio(*a));
  EXPECT_FALSE(a->OnPage("TfrmSinc"));
  const auto linhas = D(*a).listaLog.Items();
  EXPECT_TRUE(Contem(linhas, kInterrompida));
  EXPECT_TRUE(Contem(linhas, "Arquivos não enviados (1): clientes.json."));
  EXPECT_TRUE(linhas.back().starts_with("Exportação Finalizada: ")) << linhas.back();
  EXPECT_FALSE(stub_.hasObject(kCnpj + "/clientes.json"));

  Menu(*b, "clientescomp");
  ASSERT_NE(b->GetSession().Find<TfrmSinc>(), nullptr);
  Conduz(*b);
  EXPECT_TRUE(stub_.hasObject(kCnpj + "/clientes.json"));
}

// The page goes away while a full load writes its customers: the files written so far, the
// customers' included, are named as not sent, and so are the stages the run never reached.
TEST_F(SincTest, AFullLoadStoppedInAStageNamesWhatItNeverSent) {
  auto a = Desktop();
  ASSERT_NO_FATAL_FAILURE(Silencia(*a, "sincronizeenv", "TimerClientes"));
  const auto linhas = D(*a).listaLog.Items();
  EXPECT_TRUE(Contem(linhas, kInterrompida));
  const auto naoEnviados = std::find_if(linhas.begin(), linhas.end(),
                                        [](const std::string& l) { return l.starts_with("Arquivos não enviados"); });
  ASSERT_NE(naoEnviados, linhas.end()) << testing::PrintToString(linhas);
  EXPECT_NE(naoEnviados->find("produtos.json"), std::string::npos) << *naoEnviados;
  EXPECT_NE(naoEnviados->find("clientes.json"), std::string::npos) << *naoEnviados;
  // The stages by the titles of their panels, as the form shows them.
  EXPECT_TRUE(Contem(linhas, "Etapas não executadas (3): Condições de Pagamento, Status Movimento, Vendedores. Seus "
                             "arquivos não foram gerados nem enviados."))
      << testing::PrintToString(linhas);
  EXPECT_TRUE(Objetos().empty());
  EXPECT_FALSE(sm_->Sincronizando());
}

// The cloud is out of reach when "Enviar" starts: the run says so once, after it began, with the
// sign-in's own reason, tries no file and names every file it could not send. It never blames the
// account.
TEST_F(SincTest, TheCloudOutOfReachIsToldOnceWithTheFilesNotSent) {
  qv::sync::TentativasEnvioNuvem() = {2, 10ms};
  auto d = Desktop();
  stub_.stop();
  Menu(*d, "sincronizeenv");
  Conduz(*d);
  stub_.start();
  qv::sync::TentativasEnvioNuvem() = {};
  const auto linhas = D(*d).listaLog.Items();
  const std::string falha = "Falha ao conectar à nuvem, verifique a conexão com a internet.";
  const auto comFalha = [&](const std::string& l) { return l.find(falha) != std::string::npos; };
  ASSERT_EQ(std::count_if(linhas.begin(), linhas.end(), comFalha), 1) << testing::PrintToString(linhas);
  const auto inicio = std::find_if(linhas.begin(), linhas.end(),
                                   [](const std::string& l) { return l.starts_with("Exportação Iniciada: "); });
  EXPECT_LT(inicio - linhas.begin(), std::find_if(linhas.begin(), linhas.end(), comFalha) - linhas.begin());
  EXPECT_TRUE(Contem(linhas, "Erro: " + falha + " Sem acesso à nuvem, os 8 arquivos não foram enviados."))
      << testing::PrintToString(linhas);
  for (const auto& l : linhas) EXPECT_EQ(l.find("autenticada"), std::string::npos) << l;
  EXPECT_EQ(LinhasArquivo(*d).size(), 8u);
  EXPECT_TRUE(Contem(linhas, "Arquivos não enviados (8): produtos.json, clientes.json, condpgto.json (vendedor 1), "
                             "condpgto.json (vendedor 2), statusmov1.json, statusmov2.json, param1.json, param2.json."))
      << testing::PrintToString(linhas);
  EXPECT_TRUE(linhas.back().starts_with("Exportação Finalizada: "));
  EXPECT_FALSE(sm_->Sincronizando());
}

// Nobody reads the lines of a run stopped that way where they were posted: they go to the server
// log, and once to each session that opens the desktop or a synchronisation afterwards, until a
// full load has sent every file again.
TEST_F(SincTest, AnExportStoppedWithoutItsPageIsToldToTheSessionsThatComeNext) {
  const std::vector<std::string> aviso{kInterrompida, "Arquivos não enviados (1): clientes.json."};
  const auto vezes = [&](TestDriver& d) {
    std::vector<long> n;
    const auto linhas = D(d).listaLog.Items();
    for (const auto& linha : aviso) n.push_back(std::count(linhas.begin(), linhas.end(), linha));
    return n;
  };
  const std::vector<long> umaVez{1, 1}, nenhuma{0, 0};
  auto a = Desktop();
  auto b = Desktop();  // desktops open before the stop
  auto r = Desktop();
  ::testing::internal::CaptureStderr();
  SilenciaNoEnvio(*a);
  const std::string log = ::testing::internal::GetCapturedStderr();
  if (HasFatalFailure()) return;
  for (const auto& linha : aviso) EXPECT_NE(log.find("[exportação] " + linha), std::string::npos) << linha;

  EXPECT_EQ(vezes(*b), nenhuma);
  Menu(*b, "produtoscomp");
  EXPECT_EQ(vezes(*b), umaVez);
  Conduz(*b);
  Menu(*r, "sincronizerec");
  ASSERT_EQ(aberto_.recebimentos.size(), 1u);
  EXPECT_EQ(vezes(*r), umaVez);
  Menu(*a, "produtoscomp");  // the stopped session has them already
  EXPECT_EQ(vezes(*a), umaVez);
  Conduz(*a);
  auto c = Desktop();  // a login after the stop
  EXPECT_EQ(vezes(*c), umaVez);
  Menu(*c, "produtoscomp");
  Conduz(*c);
  EXPECT_EQ(vezes(*c), umaVez);

  Menu(*c, "sincronizeenv");  // the full load sends every file again: nothing is left to tell
  Conduz(*c);
  EXPECT_TRUE(stub_.hasObject(kCnpj + "/clientes.json"));
  EXPECT_EQ(vezes(*Desktop()), nenhuma);
}

// The watch acts once, after a silence of its time-out; ticks put it off, and an ended run is
// never acted on.
TEST(VigiaPaginaTest, ActsOnceAfterTheSilenceAndNeverOnceTheRunEnded) {
  std::promise<void> agiu;
  std::atomic<int> vezes = 0;
  auto vigia = qv::sync::VigiaPagina::Inicia(2s, [&] {
    ++vezes;
    agiu.set_value();
  });
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(50ms);
    vigia->Tique();
  }
  EXPECT_EQ(vezes, 0);
  EXPECT_EQ(agiu.get_future().wait_for(20s), std::future_status::ready);
  EXPECT_EQ(vezes, 1);

  std::atomic<int> encerradas = 0;
  auto encerrada = qv::sync::VigiaPagina::Inicia(50ms, [&] { ++encerradas; });
  encerrada->Encerra();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(encerradas, 0);
}

TEST(VigiaPaginaTest, TimeOutFromTheEnvironment) {
  const std::vector<std::pair<std::optional<std::string>, long long>> casos{
      {std::nullopt, 90}, {"", 90}, {"x", 90}, {"0", 90}, {"-3", 90}, {"2", 2}, {" 600 ", 600}};
  for (const auto& [valor, segundos] : casos)
    EXPECT_EQ(qv::sync::TempoSemPagina([&](const char*) { return valor; }), std::chrono::seconds(segundos))
        << valor.value_or("<sem>");
}
