// The inbound run: download from the cloud stand-in, processing of every seller's folders, the
// desktop's notifications and map, the filing of the processed files and the run's flag.
#include <ibase.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <nlohmann/json.hpp>
#include <numeric>
#include <regex>
#include <set>

#include "cloudstub/CloudStub.h"
#include "server/MapaDesktop.h"
#include "tests/inbound/BaseImportacao.h"
#include "tests/sincrec/SincRecFixture.h"
#include "tests/support/ErpFixture.h"
#include "tests/support/Permissoes.h"
#include "platform/os/Files.h"

using namespace qv::sync;
using qv::testes::Contem;
using qv::testes::ImportacaoRetida;
using qv::testes::Quantas;
using qv::testes::SincRecTest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kForm = "TfrmSincRec";

void Escreve(const fs::path& arquivo, const std::string& conteudo) {
  fs::create_directories(arquivo.parent_path());
  std::ofstream(arquivo, std::ios::binary) << conteudo;
}

std::string Le(const fs::path& arquivo) { return qv::os::ReadFile(arquivo).value_or("<ausente>"); }

// The line of a seller's file whose import stopped for a cause that is not a record's.
std::string Interrompida(const std::string& codven, const std::string& arquivo, const std::string& motivo) {
  return "[ERRO] Vendedor " + codven + ", arquivo " + arquivo + ": importação interrompida (" + motivo +
         "). O arquivo fica em Processamento para a próxima importação.";
}

// The line of a seller's file left for the next run because another user holds a record.
std::string EmUso(const std::string& codven, const std::string& arquivo) {
  return "[ERRO] Vendedor " + codven + ", arquivo " + arquivo +
         ": registro em uso por outro usuário. O arquivo fica em Processamento e será importado na próxima "
         "importação.";
}

// Ticks the receive form until it says that it waits on a record in use (20 s at most).
void TicaAteAguardar(qv::ui::TestDriver& d) {
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (d.Shown(kForm, "lblResultado", "caption") != "Aguardando registro em uso por outro usuário..." &&
         std::chrono::steady_clock::now() < limite) {
    d.Tick(kForm, "TimerPedidos");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(d.Shown(kForm, "lblResultado", "visible"), true);
}

std::vector<std::string> TextosDe(const std::vector<qv::ui::Json>& comandos) {
  std::vector<std::string> textos;
  for (const auto& c : comandos) textos.push_back(c["text"]);
  return textos;
}

}  // namespace

TEST_F(SincRecTest, ProcessaNaOrdemDosNumerosArquivaEAvisaODesktop) {
  const qv::testes::UmaskComum umask;
  Sql("UPDATE TMOBILE SET SEQARQUIVO = 8 WHERE CODVEN = '1'");
  PoePedidos(kUid1, 9, ArquivoPedidos(9, {91}));
  PoePedidos(kUid1, 10, ArquivoPedidos(10, {101}));
  PoePreCadastros(kUid1, 0, qv::testes::arquivoApp("precliente-5.json"));
  const std::string localizacoes = qv::testes::arquivoApp("client-latlng.json");
  stub_.putObject(ObjetoLocalizacao(kCNPJ, kUid1), localizacoes);
  Escreve(Processamento("1", TipoArquivoApp::Localizacao) / "client-latlng.json", "[]");  // an older copy
  OpcoesSincronizacaoRec().pausas.antesDeFechar = std::chrono::milliseconds(50);
  // The import follows the download at once: it is held at its first file, so what the download
  // left in "Processamento" is looked at before anything is filed away.
  ImportacaoRetida retida("pedidos-9.json");

  auto d = Desktop();
  d->Run([](qv::ui::Session& s) {
    s.Get<qv::server::TPrincDesktop>().pAdicionaEntradaMapa(qv::server::EntradaPedidoImportado("1", "1", {}, -15, -56));
  });
  auto& form = Abre(*d);
  ASSERT_TRUE(retida.EsperaChegar());
  EXPECT_EQ(form.FCNPJ, kCNPJ);
  const auto p = form.Progresso();
  EXPECT_EQ(p.FPedidosBaixados, 2);
  EXPECT_EQ(p.FPreCadastrosBaixados, 1);
  for (const auto& objeto : {ObjetoPedidos(kCNPJ, kUid1, 9), ObjetoPedidos(kCNPJ, kUid1, 10),
                             ObjetoPreCadastro(kCNPJ, kUid1, 0), ObjetoLocalizacao(kCNPJ, kUid1)})
    EXPECT_FALSE(stub_.hasObject(objeto)) << objeto;
  EXPECT_EQ(Nomes(Processamento("1", TipoArquivoApp::Pedidos)),
            (std::vector<std::string>{"pedidos-10.json", "pedidos-9.json"}));
  EXPECT_EQ(Le(Processamento("1", TipoArquivoApp::Localizacao) / "client-latlng.json"), localizacoes);
  // The app's files are the company's data: only the server's user reads them, the older copy
  // that was 0644 included.
  EXPECT_EQ(qv::testes::Modo(Processamento("1", TipoArquivoApp::Pedidos) / "pedidos-9.json"), 0600u);
  EXPECT_EQ(qv::testes::Modo(Processamento("1", TipoArquivoApp::Localizacao) / "client-latlng.json"), 0600u);
  EXPECT_EQ(qv::testes::Modo(Processamento("1", TipoArquivoApp::Pedidos)), 0700u);
  EXPECT_EQ(qv::testes::Modo(Processamento("1", TipoArquivoApp::Localizacao)), 0700u);
  EXPECT_EQ(D(*d).listFollowUp.Count(), 0);  // the run cleared the map as it started
  retida.Libera();

  // The tick that finds the import over shows the final progress (orders and customers
  // imported) and leaves the form up for its last pause.
  while (!form.Concluida() || d->Shown(kForm, "TimerPedidos", "interval") != 50) {
    d->Tick(kForm, "TimerPedidos");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(d->OnPage(kForm));
  EXPECT_EQ(d->Shown(kForm, "UniLabel2", "caption"), "+2");
  EXPECT_EQ(d->Shown(kForm, "UniLabel7", "caption"), "+2");
  EXPECT_EQ(d->Shown(kForm, "lblVendedores", "caption"), "Vendedor: 2 / 2 de 2");  // seller 2 had no file
  EXPECT_EQ(d->Shown(kForm, "pgbVendedor", "position"), 100);
  EXPECT_EQ(d->Shown(kForm, "btnFechar", "visible"), true);
  Processa(*d);

  // File 9 before file 10: its order took the first entry of the map and the first number.
  const auto mov = sm_->Conexao().query("SELECT IDMOVMOBILE, IDMOV FROM TMOV WHERE CODVEN1 = '1' ORDER BY IDMOV");
  ASSERT_EQ(mov.size(), 2u);
  EXPECT_EQ(mov[0][0].asInt(), 91);
  const auto& mapa = D(*d).tbMapa().Linhas();
  ASSERT_EQ(mapa.size(), 4u);  // two orders, the two customers of the pre-registration file
  EXPECT_EQ(mapa[0].identificador, mov[0][1].asString());
  EXPECT_EQ(mapa[1].identificador, mov[1][1].asString());
  EXPECT_EQ(mapa[2].tipo, "FCFO");
  EXPECT_EQ(Conta("SELECT SEQARQUIVO FROM TMOBILE WHERE CODVEN = '1'"), 10);

  const auto linhas = Notificacoes(*d);
  ASSERT_GE(linhas.size(), 2u);
  EXPECT_TRUE(linhas[0].starts_with("Importação Iniciada: ")) << linhas[0];  // in place of the list's placeholder
  EXPECT_TRUE(
      std::regex_match(linhas.back(), std::regex("Importação Finalizada: \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d")))
      << linhas.back();
  EXPECT_EQ(Quantas(linhas, "Chegaram novos pedidos (1)"), 2u);
  EXPECT_EQ(Quantas(linhas, "Chegaram novos cadastros (2)"), 1u);
  EXPECT_EQ(Quantas(linhas, "Chegaram novas localizações (3)"), 1u);
  EXPECT_EQ(TextosDe(d->Toasts()),
            (std::vector<std::string>{"Chegaram novos pedidos!", "Chegaram novos pedidos!",
                                      "Chegaram novos cadastros!", "Chegaram novas localizações!"}));
  EXPECT_EQ(D(*d).lblContaNotif.Caption(), std::to_string(linhas.size()));  // the new lines
  EXPECT_TRUE(D(*d).lblContaNotif.Visible());

  EXPECT_EQ(Nomes(Processamento("1", TipoArquivoApp::Pedidos)), std::vector<std::string>{});
  EXPECT_EQ(Nomes(Finalizados("1", TipoArquivoApp::Pedidos)),
            (std::vector<std::string>{"pedidos-10.json", "pedidos-9.json"}));
  EXPECT_EQ(Nomes(Finalizados("1", TipoArquivoApp::Localizacao)), std::vector<std::string>{"client-latlng.json"});
  EXPECT_EQ(Nomes(Finalizados("1", TipoArquivoApp::PreCadastro)), std::vector<std::string>{"precliente-0.json"});
  EXPECT_EQ(Nomes(Finalizados("2", TipoArquivoApp::Pedidos)), std::vector<std::string>{});  // the day's folder exists
  EXPECT_TRUE(fs::is_directory(Finalizados("2", TipoArquivoApp::Pedidos)));
  EXPECT_EQ(qv::testes::Modo(Finalizados("1", TipoArquivoApp::Pedidos) / "pedidos-9.json"), 0600u);
  EXPECT_EQ(qv::testes::Modo(Finalizados("1", TipoArquivoApp::Pedidos)), 0700u);
  EXPECT_FALSE(sm_->Sincronizando());
}

// A download cut short leaves nothing to import and the object in the cloud; the next run
// fetches it whole.
TEST_F(SincRecTest, DownloadInterrompidoNaoImportaNemApagaEAProximaCorridaBusca) {
  const std::string objeto = ObjetoPedidos(kCNPJ, kUid1, 11);
  for (const auto falha : {qv::cloudstub::DownloadFault::CutConnection, qv::cloudstub::DownloadFault::ShortBody}) {
    SCOPED_TRACE(static_cast<int>(falha));
    Sql("UPDATE TMOBILE SET SEQARQUIVO = 10 WHERE CODVEN = '1'");
    PoePedidos(kUid1, 11, ArquivoPedidos(11, {1, 2}));
    stub_.setDownloadFault(objeto, falha, 40);
    auto d = Desktop();
    auto& form = Abre(*d);
    EXPECT_EQ(form.Progresso().FPedidosBaixados, 0);
    const auto msgs = form.tbMsg();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].errorcode, kErroPedido);
    EXPECT_EQ(msgs[0].errormsg, "[ERRO] Vendedor 1: o arquivo pedidos-11.json não pôde ser baixado (Transferência com "
                                "a nuvem interrompida antes do fim, tente novamente.). Ele fica na nuvem para a "
                                "próxima importação.");
    EXPECT_TRUE(stub_.hasObject(objeto));
    EXPECT_EQ(Nomes(Processamento("1", TipoArquivoApp::Pedidos)), std::vector<std::string>{});
    EXPECT_FALSE(TicaAteOFim(*d));  // a run with a failed download ends with its errors shown
    EXPECT_EQ(Quantas(Notificacoes(*d), msgs[0].errormsg), 1u);
    Processa(*d);
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV"), 0);
    EXPECT_EQ(Nomes(Finalizados("1", TipoArquivoApp::Pedidos)), std::vector<std::string>{});

    stub_.setDownloadFault(objeto, qv::cloudstub::DownloadFault::None, 0);
    Corrida(*d);
    EXPECT_FALSE(stub_.hasObject(objeto));
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV"), 2);
    EXPECT_EQ(Nomes(Finalizados("1", TipoArquivoApp::Pedidos)), std::vector<std::string>{"pedidos-11.json"});
    Sql("DELETE FROM TMOVITENS");
    Sql("DELETE FROM TMOBILEPEDIDO");
    Sql("DELETE FROM TMOV");
    fs::remove_all(Finalizados("1", TipoArquivoApp::Pedidos));
  }
}

// The cloud copy is deleted only once the local copy is whole on disk under its own name: at
// that moment the processing folder holds the file, with the object's bytes, and no temporary.
TEST_F(SincRecTest, CopiaNaNuvemSoEApagadaDepoisDaCopiaLocalNoLugar) {
  const std::string conteudo = ArquivoPedidos(11, {1, 2});
  PoePedidos(kUid1, 11, conteudo);
  std::vector<std::string> vistos;
  stub_.setRemoveHook([&](const std::string& objeto) {
    vistos.push_back(objeto + " -> " + Le(Processamento("1", TipoArquivoApp::Pedidos) / "pedidos-11.json").substr(0, 1) +
                     " " + std::to_string(Nomes(Processamento("1", TipoArquivoApp::Pedidos)).size()));
    EXPECT_EQ(Le(Processamento("1", TipoArquivoApp::Pedidos) / "pedidos-11.json"), conteudo);
  });
  auto d = Desktop();
  Abre(*d);
  stub_.setRemoveHook({});
  EXPECT_EQ(vistos, std::vector<std::string>{ObjetoPedidos(kCNPJ, kUid1, 11) + " -> [ 1"});
  EXPECT_FALSE(stub_.hasObject(ObjetoPedidos(kCNPJ, kUid1, 11)));
  Processa(*d);
}

// The app sends a file again: its orders are rewritten in place, never doubled. The day's
// folder keeps one copy of identical content and both copies of different content.
TEST_F(SincRecTest, MesmoPedidoDuasVezesEArquivoRepetidoNoDia) {
  // The folder as this system writes it (not with another system's separators).
  const std::string aviso = "[AVISO] Arquivo já existe no diretório : /Recebidos/Finalizados/1/Pedidos/" +
                            NomePastaDia(qv::text::LocalNow().date) + "/pedidos-11.json";
  const std::string primeiro = ArquivoPedidos(11, {1});
  auto d = Desktop();
  PoePedidos(kUid1, 11, primeiro);
  Corrida(*d);
  const auto antes = sm_->Conexao().query("SELECT IDMOV, NUMEROMOV FROM TMOV");
  ASSERT_EQ(antes.size(), 1u);
  EXPECT_FALSE(Contem(Notificacoes(*d), "[AVISO]"));

  // SEQARQUIVO is 11 now: the same file 11 in the cloud again is the one imported (its filed copy
  // is identical), so it is removed with a line. Once the office moves the counter back (the seller
  // panel's counters) it is fetched again.
  PoePedidos(kUid1, 11, primeiro);
  Corrida(*d);
  EXPECT_EQ(Quantas(Notificacoes(*d), "[AVISO] Vendedor 1: o arquivo pedidos-11.json, já importado, continuava na "
                                      "nuvem e foi apagado dela."),
            1u);
  EXPECT_FALSE(stub_.hasObject(ObjetoPedidos(kCNPJ, kUid1, 11)));
  PoePedidos(kUid1, 11, primeiro);
  Sql("UPDATE TMOBILE SET SEQARQUIVO = 10 WHERE CODVEN = '1'");
  Corrida(*d);
  auto depois = sm_->Conexao().query("SELECT IDMOV, NUMEROMOV FROM TMOV");
  ASSERT_EQ(depois.size(), 1u);
  EXPECT_EQ(depois[0][0].asInt(), antes[0][0].asInt());
  EXPECT_EQ(depois[0][1].asString(), antes[0][1].asString());
  EXPECT_EQ(Quantas(Notificacoes(*d), aviso), 1u);
  EXPECT_EQ(Nomes(Finalizados("1", TipoArquivoApp::Pedidos)), std::vector<std::string>{"pedidos-11.json"});

  auto alterado = nlohmann::json::parse(primeiro);
  alterado[0]["obs1"] = "Entregar pela manhã";
  PoePedidos(kUid1, 11, alterado.dump());
  Sql("UPDATE TMOBILE SET SEQARQUIVO = 10 WHERE CODVEN = '1'");
  Corrida(*d);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV"), 1);
  EXPECT_EQ(Quantas(Notificacoes(*d), aviso), 2u);
  const fs::path dia = Finalizados("1", TipoArquivoApp::Pedidos);
  EXPECT_EQ(Nomes(dia), (std::vector<std::string>{"pedidos-11 (2).json", "pedidos-11.json"}));
  EXPECT_EQ(Le(dia / "pedidos-11.json"), primeiro);
  EXPECT_EQ(Le(dia / "pedidos-11 (2).json"), alterado.dump());
  EXPECT_EQ(Nomes(Processamento("1", TipoArquivoApp::Pedidos)), std::vector<std::string>{});
}

TEST_F(SincRecTest, UmPedidoQuebradoNaoImpedeOsOutrosDoArquivo) {
  auto arquivo = nlohmann::json::parse(ArquivoPedidos(11, {1, 2, 3}));
  arquivo[1].erase("valorbruto");
  PoePedidos(kUid1, 11, arquivo.dump());
  auto d = Desktop();
  Corrida(*d);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV WHERE IDMOVMOBILE IN (1, 3)"), 2);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV WHERE IDMOVMOBILE = 2"), 0);
  const auto linhas = Notificacoes(*d);
  EXPECT_TRUE(Contem(linhas, "[ERRO] Vendedor 1, arquivo pedidos-11.json, pedido 2")) << ::testing::PrintToString(linhas);
  EXPECT_EQ(Quantas(linhas, "Chegaram novos pedidos (2)"), 1u);
  EXPECT_EQ(D(*d).tbMapa().Linhas().size(), 2u);
  EXPECT_EQ(Nomes(Finalizados("1", TipoArquivoApp::Pedidos)), std::vector<std::string>{"pedidos-11.json"});
}

// A seller card downloads that seller's files only, but processes every seller's folders; the
// form names the card's seller throughout, not the last folder the processing walked.
TEST_F(SincRecTest, CartaoDoVendedorBaixaSoOSeuEProcessaTodos) {
  PoePedidos(kUid1, 11, ArquivoPedidos(11, {1}));
  PoePedidos(kUid2, 0, ArquivoPedidos(0, {5}, "2"));
  Escreve(Processamento("2", TipoArquivoApp::Pedidos) / "pedidos-1.json", ArquivoPedidos(1, {7}, "2"));  // left by a run
  OpcoesSincronizacaoRec().pausas.antesDeFechar = std::chrono::milliseconds(50);
  auto d = Desktop();
  auto& form = Abre(*d, "1");
  EXPECT_EQ(form.FVendedorFiltro, "1");
  EXPECT_EQ(form.Progresso().FPedidosBaixados, 1);
  EXPECT_FALSE(stub_.hasObject(ObjetoPedidos(kCNPJ, kUid1, 11)));
  EXPECT_TRUE(stub_.hasObject(ObjetoPedidos(kCNPJ, kUid2, 0)));
  while (!form.Concluida() || d->Shown(kForm, "TimerPedidos", "interval") != 50) d->Tick(kForm, "TimerPedidos");
  EXPECT_EQ(d->Shown(kForm, "lblVendedores", "caption"), "Vendedor: 1 / 1 de 1");  // the card's seller only
  Processa(*d);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV WHERE CODVEN1 = '1' AND IDMOVMOBILE = 1"), 1);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV WHERE CODVEN1 = '2' AND IDMOVMOBILE = 7"), 1);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV WHERE IDMOVMOBILE = 5"), 0);
  EXPECT_EQ(D(*d).lblContaNotif.Caption(), std::to_string(Notificacoes(*d).size()));
}

// An importer that fails for a cause that is not a record's leaves its file, and the files of
// that folder after it, in "Processamento" with a line; the other sellers' files go on, and the
// next run imports what was left.
TEST_F(SincRecTest, ErroDeUmImportadorDeixaOArquivoParaAProximaCorrida) {
  bool falha = true;
  OpcoesSincronizacaoRec().importadores.pedidos = [&](qv::db::Database& db, std::string_view conteudo,
                                                      std::string_view arquivo,
                                                      std::string_view codven) -> ResultadoPedidos {
    if (falha && arquivo == "pedidos-11.json") throw std::runtime_error("conexão perdida");
    return fImportaPedidos(db, conteudo, arquivo, codven);
  };
  PoePedidos(kUid1, 11, ArquivoPedidos(11, {1}));
  PoePedidos(kUid1, 12, ArquivoPedidos(12, {2}));
  PoePedidos(kUid2, 0, ArquivoPedidos(0, {5}, "2"));
  auto d = Desktop();
  Corrida(*d);
  const auto linhas = Notificacoes(*d);
  EXPECT_EQ(Quantas(linhas, Interrompida("1", "pedidos-11.json", "conexão perdida")), 1u);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV WHERE CODVEN1 = '1'"), 0);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV WHERE CODVEN1 = '2'"), 1);
  EXPECT_EQ(Nomes(Processamento("1", TipoArquivoApp::Pedidos)),
            (std::vector<std::string>{"pedidos-11.json", "pedidos-12.json"}));
  EXPECT_EQ(Conta("SELECT SEQARQUIVO FROM TMOBILE WHERE CODVEN = '1'"), 10);
  EXPECT_TRUE(Contem({linhas.back()}, "Importação Finalizada: "));

  falha = false;
  Corrida(*d);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV WHERE CODVEN1 = '1'"), 2);
  EXPECT_EQ(Nomes(Finalizados("1", TipoArquivoApp::Pedidos)),
            (std::vector<std::string>{"pedidos-11.json", "pedidos-12.json"}));
  EXPECT_EQ(Conta("SELECT SEQARQUIVO FROM TMOBILE WHERE CODVEN = '1'"), 12);
}

// The connection to the database is cut in the middle of a file: the orders written before the
// cut stay, the file and the ones after it wait in "Processamento" and the counters stay before
// them. Once the database is back, the next run imports every order exactly once.
TEST_F(SincRecTest, ConexaoCortadaNoMeioDoArquivoEDepoisRestabelecida) {
  std::vector<int> ids(10);
  std::iota(ids.begin(), ids.end(), 1001);
  PoePedidos(kUid1, 11, ArquivoPedidos(11, ids));
  PoePedidos(kUid1, 12, ArquivoPedidos(12, {1011, 1012}));
  PoePedidos(kUid2, 0, ArquivoPedidos(0, {2001}, "2"));
  std::atomic<int> movimentos = 0;
  std::atomic<bool> cortada = false;
  sm_->Conexao().setStatementHook([&](std::string_view sql) {
    if (sql.find("INTO TMOV (") != std::string_view::npos && ++movimentos == 5) cortada = true;
    if (cortada) throw qv::db::Error("Error writing data to the connection.", -902, {isc_network_error});
  });
  auto d = Desktop();
  Corrida(*d);
  const auto linhas = Notificacoes(*d);
  // In Portuguese, as the forms say it: the engine's words go to the server log.
  const std::string motivo = "Falha ao conectar, verifique seus parâmetros de configuração do banco de dados.";
  EXPECT_EQ(Quantas(linhas, Interrompida("1", "pedidos-11.json", motivo)), 1u);
  EXPECT_EQ(Quantas(linhas, Interrompida("2", "pedidos-0.json", motivo)), 1u);
  EXPECT_EQ(Quantas(linhas, "Chegaram novos pedidos (10)"), 0u);
  sm_->Conexao().setStatementHook({});
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV"), 4);
  EXPECT_EQ(Nomes(Processamento("1", TipoArquivoApp::Pedidos)),
            (std::vector<std::string>{"pedidos-11.json", "pedidos-12.json"}));
  EXPECT_EQ(Nomes(Processamento("2", TipoArquivoApp::Pedidos)), std::vector<std::string>{"pedidos-0.json"});
  EXPECT_EQ(Nomes(Finalizados("1", TipoArquivoApp::Pedidos)), std::vector<std::string>{});
  EXPECT_EQ(Conta("SELECT SEQARQUIVO FROM TMOBILE WHERE CODVEN = '1'"), 10);

  Corrida(*d);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV"), 13);
  EXPECT_EQ(Conta("SELECT COUNT(DISTINCT IDMOVMOBILE) FROM TMOV"), 13);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILEPEDIDO"), 13);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOVITENS"), 13);
  EXPECT_EQ(Nomes(Processamento("1", TipoArquivoApp::Pedidos)), std::vector<std::string>{});
  EXPECT_EQ(Nomes(Finalizados("1", TipoArquivoApp::Pedidos)),
            (std::vector<std::string>{"pedidos-11.json", "pedidos-12.json"}));
  EXPECT_EQ(Conta("SELECT SEQARQUIVO FROM TMOBILE WHERE CODVEN = '1'"), 12);
  EXPECT_EQ(Conta("SELECT SEQPEDIDO FROM TMOBILE WHERE CODVEN = '1'"), 1012);
}

// Several sellers send files of the same name: every line about a file (a refused record, a file
// whose import stopped) names the seller whose file it is, in the notifications and in the server
// log, so the office can tell them apart.
TEST_F(SincRecTest, LinhasDeArquivosDeMesmoNomeNomeiamOVendedor) {
  OpcoesSincronizacaoRec().importadores.pedidos = [&](qv::db::Database& db, std::string_view conteudo,
                                                      std::string_view arquivo,
                                                      std::string_view codven) -> ResultadoPedidos {
    if (arquivo == "pedidos-12.json") throw qv::db::Error("Error writing data to the connection.", -902, {isc_network_error});
    return fImportaPedidos(db, conteudo, arquivo, codven);
  };
  for (const auto& [uid, codven] : {std::pair{kUid1, "1"}, std::pair{kUid2, "2"}}) {
    auto arquivo = nlohmann::json::parse(ArquivoPedidos(11, {1, 2}, codven));
    arquivo[1].erase("valorbruto");
    PoePedidos(uid, 11, arquivo.dump());
    PoePedidos(uid, 12, ArquivoPedidos(12, {3}, codven));
  }
  auto d = Desktop();
  ::testing::internal::CaptureStderr();
  Corrida(*d);
  const std::string log = ::testing::internal::GetCapturedStderr();
  const auto linhas = Notificacoes(*d);
  const std::string motivo = "Falha ao conectar, verifique seus parâmetros de configuração do banco de dados.";
  for (const std::string codven : {"1", "2"}) {
    SCOPED_TRACE(codven);
    EXPECT_EQ(Quantas(linhas, "[ERRO] Vendedor " + codven +
                                  ", arquivo pedidos-11.json, pedido 2: campo Valor Bruto ausente. Registro não "
                                  "importado."),
              1u)
        << ::testing::PrintToString(linhas);
    const std::string interrompida = Interrompida(codven, "pedidos-12.json", motivo);
    EXPECT_EQ(Quantas(linhas, interrompida), 1u);
    EXPECT_NE(log.find("[importação] " + interrompida), std::string::npos) << log;
  }
  for (const auto& linha : linhas) EXPECT_FALSE(linha.starts_with("[ERRO] Arquivo")) << linha;
}

// Another user holds the seller's row past the file's time for locks: the orders, each committed
// on its own, are in and shown; only the seller's counters could not be written. The lines say
// just that (never that the file was not imported), and the file stays in "Processamento" for
// its counters. The next run writes the orders again in place, says so, then the counters.
TEST_F(SincRecTest, RegistroDoVendedorEmUsoSoDeixaOContadorParaAProximaCorrida) {
  EsperaBloqueioImportacao() = {1, std::chrono::milliseconds(1500)};
  PoePedidos(kUid1, 11, ArquivoPedidos(11, {1, 2}));
  PoePedidos(kUid2, 0, ArquivoPedidos(0, {5}, "2"));
  auto d = Desktop();
  sm_->Conexao().transaction([&](qv::db::Transaction& outro) {
    outro.execute("UPDATE TMOBILE SET OBSERVACAO = OBSERVACAO WHERE CODVEN = '1'");
    Corrida(*d);
    outro.rollback();
  });
  const auto linhas = Notificacoes(*d);
  const std::string pendente =
      "[AVISO] Vendedor 1, arquivo pedidos-11.json: 2 pedidos importados; falta gravar o contador de arquivos do "
      "vendedor (registro do vendedor em uso por outro usuário). O arquivo fica em Processamento e a próxima "
      "importação grava o contador, sem duplicar o que já foi importado.";
  const auto chegada = std::find(linhas.begin(), linhas.end(), "Chegaram novos pedidos (2)");
  ASSERT_NE(chegada, linhas.end()) << ::testing::PrintToString(linhas);
  EXPECT_EQ(chegada + 1 != linhas.end() ? *(chegada + 1) : "", pendente) << ::testing::PrintToString(linhas);
  EXPECT_EQ(Quantas(linhas, pendente), 1u);
  EXPECT_FALSE(Contem(linhas, "será importado")) << ::testing::PrintToString(linhas);
  EXPECT_FALSE(Contem(linhas, "[ERRO]")) << ::testing::PrintToString(linhas);
  EXPECT_FALSE(Contem(linhas, "update conflicts"));
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV WHERE CODVEN1 = '1'"), 2);
  EXPECT_EQ(Nomes(Processamento("1", TipoArquivoApp::Pedidos)), std::vector<std::string>{"pedidos-11.json"});
  EXPECT_EQ(Conta("SELECT SEQARQUIVO FROM TMOBILE WHERE CODVEN = '1'"), 10);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV WHERE CODVEN1 = '2'"), 1);

  Corrida(*d);
  const auto todas = Notificacoes(*d);
  const std::vector<std::string> segunda(todas.begin() + static_cast<long>(linhas.size()), todas.end());
  EXPECT_EQ(Quantas(segunda, "[AVISO] Vendedor 1, arquivo pedidos-11.json: 2 pedidos já importados antes foram "
                             "gravados de novo no mesmo lugar, sem duplicar."),
            1u)
      << ::testing::PrintToString(segunda);
  EXPECT_FALSE(Contem(segunda, "Chegaram novos pedidos")) << ::testing::PrintToString(segunda);
  EXPECT_FALSE(Contem(segunda, "contador")) << ::testing::PrintToString(segunda);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV WHERE CODVEN1 = '1'"), 2);
  EXPECT_EQ(Conta("SELECT COUNT(DISTINCT IDMOVMOBILE) FROM TMOV WHERE CODVEN1 = '1'"), 2);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILEPEDIDO"), 3);
  EXPECT_EQ(Nomes(Finalizados("1", TipoArquivoApp::Pedidos)), std::vector<std::string>{"pedidos-11.json"});
  EXPECT_EQ(Conta("SELECT SEQARQUIVO FROM TMOBILE WHERE CODVEN = '1'"), 11);
}

// The office holds a movement the app sends again: the same short wait, the file stays with its
// line, and once the movement is free the next run imports the file.
TEST_F(SincRecTest, MovimentoEmUsoNoERPDeixaOArquivoParaAProximaCorrida) {
  EsperaBloqueioImportacao() = {1, std::chrono::milliseconds(1500)};
  auto d = Desktop();
  PoePedidos(kUid1, 11, ArquivoPedidos(11, {1}));
  Corrida(*d);
  PoePedidos(kUid1, 12, ArquivoPedidos(12, {1, 2}));
  sm_->Conexao().transaction([&](qv::db::Transaction& outro) {
    outro.execute("UPDATE TMOV SET OBSERVACAO = OBSERVACAO WHERE IDMOVMOBILE = 1");
    Corrida(*d);
    outro.rollback();
  });
  EXPECT_EQ(Quantas(Notificacoes(*d), EmUso("1", "pedidos-12.json")), 1u);
  EXPECT_EQ(Nomes(Processamento("1", TipoArquivoApp::Pedidos)), std::vector<std::string>{"pedidos-12.json"});
  Corrida(*d);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV"), 2);
  EXPECT_EQ(Conta("SELECT SEQARQUIVO FROM TMOBILE WHERE CODVEN = '1'"), 12);
}

// Another user of the ERP holds the next movement ids in his open transaction: while the order
// walks past them the form says it waits on a record in use; once the file's time for locks is
// over the file stays in "Processamento" with the line of a record in use, nothing refused, and
// the next run imports it.
TEST_F(SincRecTest, IdsPresosPorOutroUsuarioAguardamComoRegistroEmUso) {
  EsperaBloqueioImportacao() = {1, std::chrono::milliseconds(2500)};
  PoePedidos(kUid1, 11, ArquivoPedidos(11, {1, 2}));
  auto d = Desktop();
  sm_->Conexao().transaction([&](qv::db::Transaction& outro) {
    outro.execute("EXECUTE BLOCK AS DECLARE I INTEGER = 1001; BEGIN WHILE (I <= 1020) DO BEGIN INSERT INTO TMOV "
                  "(CODEMPRESA, IDMOV, CODFILIAL, CODTMV, NUMEROMOV) VALUES (1, :I, 1, '2.1.01', 'ERP'); I = I + 1; "
                  "END END");
    Abre(*d);
    TicaAteAguardar(*d);
    EXPECT_FALSE(TicaAteOFim(*d));  // left open: the run has an error line
    EXPECT_EQ(d->Shown(kForm, "lblBuscando", "caption"), "Importação concluída com erros");
    EXPECT_EQ(d->Shown(kForm, "lblResultado", "caption"), "Veja os detalhes nas notificações.");
    d->Click(kForm, "btnFechar");
    EXPECT_TRUE(EsperaFimDaSincronizacao());
    outro.rollback();
  });
  const auto linhas = Notificacoes(*d);
  EXPECT_EQ(Quantas(linhas, EmUso("1", "pedidos-11.json")), 1u) << ::testing::PrintToString(linhas);
  EXPECT_FALSE(Contem(linhas, "Registro não importado"));
  EXPECT_EQ(Nomes(Processamento("1", TipoArquivoApp::Pedidos)), std::vector<std::string>{"pedidos-11.json"});
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV"), 0);

  Corrida(*d);
  EXPECT_EQ(Conta("SELECT COUNT(DISTINCT IDMOVMOBILE) FROM TMOV WHERE CODVEN1 = '1'"), 2);
  EXPECT_EQ(Nomes(Finalizados("1", TipoArquivoApp::Pedidos)), std::vector<std::string>{"pedidos-11.json"});
}

// A file above the size limit in a processing folder (left by a run with a larger limit) is not
// read: it goes to "Recusados" beside "Finalizados" with one line saying where, nothing deleted,
// and the files after it are imported. The next run does not tell of it again.
TEST_F(SincRecTest, ArquivoAcimaDoLimiteVaiParaRecusados) {
  std::vector<std::string> lidos;
  OpcoesSincronizacaoRec().limiteArquivo = 4000;
  OpcoesSincronizacaoRec().importadores.pedidos = [&](qv::db::Database& db, std::string_view conteudo,
                                                      std::string_view arquivo, std::string_view codven) {
    lidos.emplace_back(arquivo);
    return fImportaPedidos(db, conteudo, arquivo, codven);
  };
  const std::string grande = ArquivoPedidos(11, {1, 2, 3, 4});
  ASSERT_GT(grande.size(), 4000u);
  Escreve(Processamento("1", TipoArquivoApp::Pedidos) / "pedidos-11.json", grande);  // from a run with a larger limit
  PoePedidos(kUid1, 12, ArquivoPedidos(12, {5}));
  auto d = Desktop();
  Corrida(*d);
  const std::string linha = "[ERRO] Vendedor 1, arquivo pedidos-11.json: " + std::to_string(grande.size()) +
                            " bytes, acima do limite de 4000 bytes. O arquivo não é importado e foi movido para "
                            "Arquivos/Recebidos/Recusados/1/Pedidos/pedidos-11.json.";
  EXPECT_EQ(lidos, std::vector<std::string>{"pedidos-12.json"});
  EXPECT_EQ(Quantas(Notificacoes(*d), linha), 1u) << ::testing::PrintToString(Notificacoes(*d));
  EXPECT_EQ(Nomes(Processamento("1", TipoArquivoApp::Pedidos)), std::vector<std::string>{});
  const fs::path recusados = PastaRecusados(sm_->PastaDados(), "1", TipoArquivoApp::Pedidos);
  EXPECT_EQ(Nomes(recusados), std::vector<std::string>{"pedidos-11.json"});
  EXPECT_EQ(Le(recusados / "pedidos-11.json"), grande);
  EXPECT_EQ(Nomes(Finalizados("1", TipoArquivoApp::Pedidos)), std::vector<std::string>{"pedidos-12.json"});
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV"), 1);

  Corrida(*d);
  EXPECT_EQ(Quantas(Notificacoes(*d), linha), 1u);
  EXPECT_EQ(lidos, std::vector<std::string>{"pedidos-12.json"});
}

TEST(LimiteArquivoApp, PadraoDe64MBOuOValorDoAmbiente) {
  const std::vector<std::pair<std::optional<std::string>, std::uintmax_t>> casos{
      {std::nullopt, 64}, {"", 64}, {"abc", 64}, {"0", 64}, {"-5", 64}, {"10", 10}, {" 200 ", 200}};
  for (const auto& [valor, mb] : casos)
    EXPECT_EQ(LimiteArquivoApp([&](const char*) { return valor; }), mb * 1024 * 1024) << valor.value_or("<sem>");
}

// A file under seller 1's folder that names seller 2 changes nothing of seller 2, whose own
// files are still fetched from its counter.
TEST_F(SincRecTest, ArquivoNaPastaDoVendedor1ComVendedor2NaoMexeNoVendedor2) {
  auto forjado = nlohmann::json::parse(ArquivoPedidos(500000, {7}, "2"));
  PoePedidos(kUid1, 11, forjado.dump());
  auto d = Desktop();
  Corrida(*d);
  EXPECT_TRUE(Contem(Notificacoes(*d), "[ERRO] Vendedor 1, arquivo pedidos-11.json, pedido 7: vendedor 2 não é o vendedor da "
                                       "pasta (1). Registro não importado."));
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV"), 0);
  EXPECT_EQ(Conta("SELECT SEQARQUIVO FROM TMOBILE WHERE CODVEN = '2'"), 0);
  EXPECT_EQ(Conta("SELECT SEQPEDIDO FROM TMOBILE WHERE CODVEN = '2'"), 0);

  PoePedidos(kUid2, 0, ArquivoPedidos(0, {8}, "2"));
  Corrida(*d);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV WHERE CODVEN1 = '2' AND IDMOVMOBILE = 8"), 1);
}

// The app sends an older content again under a new number: the file counter follows the file
// fetched, the order counter stays where it was.
TEST_F(SincRecTest, ArquivoAntigoReenviadoDeixaOsContadores) {
  PoePedidos(kUid1, 12, ArquivoPedidos(12, {1012}));
  auto d = Desktop();
  Corrida(*d);
  EXPECT_EQ(Conta("SELECT SEQPEDIDO FROM TMOBILE WHERE CODVEN = '1'"), 1012);
  PoePedidos(kUid1, 13, ArquivoPedidos(11, {1003}));  // the old content, sent again
  Corrida(*d);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV WHERE IDMOVMOBILE = 1003"), 1);
  EXPECT_EQ(Conta("SELECT SEQARQUIVO FROM TMOBILE WHERE CODVEN = '1'"), 13);
  EXPECT_EQ(Conta("SELECT SEQPEDIDO FROM TMOBILE WHERE CODVEN = '1'"), 1012);
}

// A file whose orders say "seqarquivo" 500000 does not move the scan there: the seller's next
// real file is fetched and imported by the next run.
TEST_F(SincRecTest, NumeroDeArquivoNoCorpoNaoParaAsImportacoes) {
  PoePedidos(kUid1, 11, ArquivoPedidos(500000, {1}));
  auto d = Desktop();
  Corrida(*d);
  EXPECT_EQ(Quantas(Notificacoes(*d), "[AVISO] Vendedor 1, arquivo pedidos-11.json: \"seqarquivo\" 500000 não é o número do "
                                      "arquivo (11); o contador segue o número do arquivo."),
            1u);
  PoePedidos(kUid1, 12, ArquivoPedidos(12, {2}));
  Corrida(*d);
  EXPECT_FALSE(stub_.hasObject(ObjetoPedidos(kCNPJ, kUid1, 12)));
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV WHERE CODVEN1 = '1' AND IDMOVMOBILE IN (1, 2)"), 2);
  EXPECT_EQ(Conta("SELECT SEQARQUIVO FROM TMOBILE WHERE CODVEN = '1'"), 12);
}

// An order sent again after the office changed its movement is left as the office left it.
TEST_F(SincRecTest, PedidoReenviadoAlteradoNoERPFicaComoEsta) {
  auto d = Desktop();
  PoePedidos(kUid1, 11, ArquivoPedidos(11, {1}));
  Corrida(*d);
  const auto mov = sm_->Conexao().query("SELECT IDMOV FROM TMOV WHERE IDMOVMOBILE = 1");
  ASSERT_EQ(mov.size(), 1u);
  Sql("UPDATE TMOV SET STATUS = 'F', OBSERVACAO = 'faturado'");
  PoePedidos(kUid1, 12, ArquivoPedidos(12, {1, 2}));
  Corrida(*d);
  const auto linhas = Notificacoes(*d);
  EXPECT_EQ(Quantas(linhas, "[AVISO] Vendedor 1, arquivo pedidos-12.json, pedido 1: já importado (movimento " +
                                mov[0][0].asString() + ") e alterado no ERP; mantido como está."),
            1u);
  EXPECT_FALSE(Contem(linhas, "PRIMARY")) << ::testing::PrintToString(linhas);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV WHERE IDMOVMOBILE = 1 AND STATUS = 'F' AND OBSERVACAO = 'faturado'"), 1);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV WHERE IDMOVMOBILE = 2"), 1);
  EXPECT_EQ(Nomes(Finalizados("1", TipoArquivoApp::Pedidos)),
            (std::vector<std::string>{"pedidos-11.json", "pedidos-12.json"}));
}

// The app's order with a missing "versaomobile" and an hour of one digit is imported (without
// its log row, as a line says).
TEST_F(SincRecTest, PedidoSemVersaoEComHoraDeUmDigitoEhImportado) {
  auto arquivo = nlohmann::json::parse(ArquivoPedidos(11, {1}));
  arquivo[0].erase("versaomobile");
  arquivo[0]["dataemissao"] = "05/03/2024 9:30:00";
  arquivo[0]["dataalteracao"] = "05/03/2024 9:35:00";
  PoePedidos(kUid1, 11, arquivo.dump());
  auto d = Desktop();
  Corrida(*d);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV WHERE IDMOVMOBILE = 1"), 1);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOVITENS"), 1);
  EXPECT_TRUE(Contem(Notificacoes(*d), "[AVISO] Vendedor 1, arquivo pedidos-11.json, pedido 1: campo Versão Mobile ausente."));
  EXPECT_EQ(Nomes(Finalizados("1", TipoArquivoApp::Pedidos)), std::vector<std::string>{"pedidos-11.json"});
}

// The database goes away during a run: the download worker records its failure, the import
// says it was interrupted, and the form stays open with its close button, which ends the run.
TEST_F(SincRecTest, FalhaDoBancoDeixaARodadaTerminarPeloBotao) {
  auto d = Desktop();
  PoePedidos(kUid1, 11, ArquivoPedidos(11, {1}));
  sm_->Conexao().reconnect(qv::testsupport::parametros(dir_ / "sumiu.fdb"));
  d->Run([](qv::ui::Session& s) { qv::server::Aberturas().recebimento(s, {kCNPJ, std::nullopt}); });
  auto& form = d->Get<TfrmSincRec>();
  ASSERT_TRUE(form.EsperaDownload(std::chrono::seconds(10)));
  EXPECT_EQ(form.tbMsg().size(), 1u);
  EXPECT_TRUE(stub_.hasObject(ObjetoPedidos(kCNPJ, kUid1, 11)));
  d->ClearCommands();
  EXPECT_FALSE(TicaAteOFim(*d));
  EXPECT_TRUE(d->Errors().empty());
  ASSERT_TRUE(d->OnPage(kForm));
  EXPECT_TRUE(Contem(Notificacoes(*d), "[ERRO] Importação interrompida ("));
  EXPECT_EQ(d->Shown(kForm, "btnFechar", "visible"), true);
  EXPECT_EQ(d->Shown(kForm, "TimerPedidos", "enabled"), false);
  EXPECT_EQ(d->Shown(kForm, "lblResultado", "caption"), "Veja os detalhes nas notificações.");
  EXPECT_FALSE(sm_->Sincronizando());  // the run is over; its form only shows the result
  EXPECT_TRUE(Notificacoes(*d).back().starts_with("Importação Finalizada: "));
  d->Click(kForm, "btnFechar");
  EXPECT_FALSE(d->OnPage(kForm));
}

// The import runs off the browser's tick: while a file is being imported a tick is answered and
// shows the seller and the file, with the orders imported so far and the lines of the files
// before it. A run with a refused record stays open and says how many records were refused.
TEST_F(SincRecTest, ImportacaoForaDoTiqueMostraOProgressoEOsRecusados) {
  ImportacaoRetida retida("pedidos-12.json");
  PoePedidos(kUid1, 11, ArquivoPedidos(11, {1, 2}));
  auto arquivo12 = nlohmann::json::parse(ArquivoPedidos(12, {3, 4}));
  arquivo12[1].erase("valorbruto");
  PoePedidos(kUid1, 12, arquivo12.dump());
  auto d = Desktop();
  Abre(*d);
  d->Tick(kForm, "TimerPedidos");  // the import starts
  ASSERT_TRUE(retida.EsperaChegar());
  d->Tick(kForm, "TimerPedidos");  // answered while the import works
  EXPECT_EQ(d->Shown(kForm, "lblVendedores", "caption"), "Vendedor: 1 / 0 de 2 / pedidos-12.json");
  EXPECT_EQ(d->Shown(kForm, "lblBuscando", "caption"), "Importando...");
  EXPECT_EQ(d->Shown(kForm, "UniLabel2", "caption"), "+2");
  EXPECT_EQ(d->Shown(kForm, "pnlAnimacao", "visible"), true);
  EXPECT_TRUE(Contem(Notificacoes(*d), "Chegaram novos pedidos (2)"));
  retida.Libera();

  EXPECT_FALSE(TicaAteOFim(*d));
  ASSERT_TRUE(d->OnPage(kForm));
  EXPECT_EQ(d->Shown(kForm, "UniLabel2", "caption"), "+3");
  EXPECT_EQ(d->Shown(kForm, "lblResultado", "caption"), "1 registro recusado. Veja os detalhes nas notificações.");
  EXPECT_EQ(d->Shown(kForm, "lblResultado", "visible"), true);
  EXPECT_EQ(d->Shown(kForm, "btnFechar", "visible"), true);
  EXPECT_EQ(d->Shown(kForm, "pnlAnimacao", "visible"), false);  // the run is over
  EXPECT_TRUE(Contem(Notificacoes(*d), "[ERRO] Vendedor 1, arquivo pedidos-12.json, pedido 4"));
  d->Click(kForm, "btnFechar");
  EXPECT_FALSE(d->OnPage(kForm));
  EXPECT_TRUE(EsperaFimDaSincronizacao());
}

// What the desktop counts: the orders imported (not the records read, not the files), and on
// the bell's badge the new lines; the empty list's line only stands in an empty list.
TEST_F(SincRecTest, ContagensSaoDePedidosImportadosEDeLinhasNovas) {
  auto d = Desktop();
  Corrida(*d);  // nothing in the cloud
  auto linhas = Notificacoes(*d);
  ASSERT_EQ(linhas.size(), 2u) << ::testing::PrintToString(linhas);
  EXPECT_TRUE(linhas[0].starts_with("Importação Iniciada: "));
  EXPECT_EQ(D(*d).lblContaNotif.Caption(), "2");

  auto recusados = nlohmann::json::parse(ArquivoPedidos(11, {1, 2}));
  for (auto& pedido : recusados) pedido.erase("valorbruto");
  PoePedidos(kUid1, 11, recusados.dump());
  PoePedidos(kUid1, 12, ArquivoPedidos(12, {3}));
  d->ClearCommands();
  Corrida(*d);
  linhas = Notificacoes(*d);
  EXPECT_FALSE(Contem(linhas, "Chegaram novos pedidos (2)"));
  EXPECT_EQ(Quantas(linhas, "Chegaram novos pedidos (1)"), 1u);
  EXPECT_EQ(TextosDe(d->Toasts()), std::vector<std::string>{"Chegaram novos pedidos!"});
  EXPECT_EQ(D(*d).lblContaNotif.Caption(), std::to_string(linhas.size()));
  EXPECT_FALSE(Contem(linhas, "Nenhum registro encontrado..."));
}

// One run at a time in the process: another session's open is refused and changes nothing, its
// desktop's map included; its own run, once it starts, shows what it brings on a cleared map.
TEST_F(SincRecTest, UmaCorridaPorVez) {
  auto d = Desktop();
  auto outra = Desktop();
  const auto entradasDoMapa = [&] {
    const auto& desktop = D(*outra);
    return std::vector<size_t>{static_cast<size_t>(desktop.UniMap1.MarkerCount()),
                               static_cast<size_t>(desktop.listFollowUp.Count()), desktop.tbMapa().Linhas().size()};
  };
  outra->Run([](qv::ui::Session& s) {
    for (const char* id : {"1", "2", "3"})
      s.Get<qv::server::TPrincDesktop>().pAdicionaEntradaMapa(qv::server::EntradaPedidoImportado(id, id, {}, -15, -56));
  });
  const std::vector<size_t> tres{3, 3, 3};
  ASSERT_EQ(entradasDoMapa(), tres);
  PoePedidos(kUid1, 11, ArquivoPedidos(11, {1}));
  ImportacaoRetida retida("pedidos-11.json");  // the first run holds the flag while the other asks
  Abre(*d);
  outra->Ajax("TPrincDesktop", "UniHTMLFrame1", "sincronizerec");
  EXPECT_FALSE(outra->OnPage(kForm));
  EXPECT_EQ(TextosDe(outra->Messages()), std::vector<std::string>{"Já existe uma sincronização em andamento."});
  EXPECT_FALSE(Contem(Notificacoes(*outra), "Importação"));
  EXPECT_EQ(entradasDoMapa(), tres);
  retida.Libera();
  Processa(*d);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV"), 1);
  Corrida(*outra);  // nothing new to bring
  EXPECT_EQ(entradasDoMapa(), (std::vector<size_t>{0, 0, 0}));
}

// Without the company's CNPJ no name is formed (they would point outside the company's folder);
// files already waiting in the processing folders are still imported.
TEST_F(SincRecTest, SemCNPJNadaEBaixado) {
  PoePedidos(kUid1, 11, ArquivoPedidos(11, {1}));
  stub_.putObject(ObjetoPedidos("", kUid1, 11), ArquivoPedidos(11, {2}));
  Escreve(Processamento("2", TipoArquivoApp::Pedidos) / "pedidos-3.json", ArquivoPedidos(3, {9}, "2"));
  auto d = Desktop();
  d->Run([](qv::ui::Session& s) { qv::server::Aberturas().recebimento(s, {"", std::nullopt}); });
  ASSERT_TRUE(d->Get<TfrmSincRec>().EsperaDownload(std::chrono::seconds(10)));
  Processa(*d);
  EXPECT_TRUE(stub_.hasObject(ObjetoPedidos(kCNPJ, kUid1, 11)));
  EXPECT_TRUE(stub_.hasObject(ObjetoPedidos("", kUid1, 11)));
  EXPECT_EQ(Quantas(Notificacoes(*d), "Erro: CNPJ da empresa não encontrado, nenhum arquivo foi baixado."), 1u);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV"), 1);
}

void SincRecTest::AbreComUmRecusado(qv::ui::TestDriver& d) {
  auto arquivo = nlohmann::json::parse(ArquivoPedidos(11, {1, 2}));
  arquivo[1].erase("valorbruto");
  PoePedidos(kUid1, 11, arquivo.dump());
  Abre(d);
  EXPECT_FALSE(TicaAteOFim(d));
  ASSERT_TRUE(d.OnPage(kForm));
  EXPECT_EQ(d.Shown(kForm, "lblResultado", "caption"), "1 registro recusado. Veja os detalhes nas notificações.");
  ASSERT_TRUE(EsperaFimDaSincronizacao());
}

// A run that refused a record stays open on its result but holds nothing: another session's
// "Receber" runs, and so does this session's automatic import, whose run takes the place of the
// result in the same form.
TEST_F(SincRecTest, CorridaComRecusadoAbertaNaoPrendeAsOutras) {
  sm_->ComConfig([](qv::db::MemTable& t) { t.set(0, "TEMPOIMP", int64_t{30}); });
  ASSERT_EQ(sm_->SalvaConfig(), "");
  auto a = Desktop();
  auto b = Desktop();
  ASSERT_NO_FATAL_FAILURE(AbreComUmRecusado(*a));
  EXPECT_TRUE(Notificacoes(*a).back().starts_with("Importação Finalizada: "));

  PoePedidos(kUid1, 12, ArquivoPedidos(12, {3}));
  Corrida(*b);
  EXPECT_TRUE(b->Messages().empty()) << ::testing::PrintToString(TextosDe(b->Messages()));
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV WHERE IDMOVMOBILE = 3"), 1);

  PoePedidos(kUid1, 13, ArquivoPedidos(13, {4}));
  a->ClearCommands();
  a->Tick("TPrincDesktop", "TempoImp");
  ASSERT_TRUE(a->OnPage(kForm));
  EXPECT_EQ(a->Shown(kForm, "lblResultado", "visible"), false);
  EXPECT_EQ(a->Shown(kForm, "pnlAnimacao", "visible"), true);
  ASSERT_TRUE(a->Get<TfrmSincRec>().EsperaDownload(std::chrono::seconds(10)));
  Processa(*a);
  EXPECT_TRUE(a->Messages().empty());
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV WHERE IDMOVMOBILE = 4"), 1);
}

// The automatic import comes to a form left open on its errors just as another session takes the
// flag (after the timer's look at it): the form keeps its result and its close button, and says why
// nothing started.
TEST_F(SincRecTest, CorridaRecusadaNoFormularioComErrosMantemOResultado) {
  auto d = Desktop();
  ASSERT_NO_FATAL_FAILURE(AbreComUmRecusado(*d));
  d->ClearCommands();
  ASSERT_TRUE(sm_->TentaIniciarSincronizacao());  // the other session's run
  const int marcadores = D(*d).UniMap1.MarkerCount();
  d->Run([](qv::ui::Session& s) { qv::server::Aberturas().recebimento(s, {kCNPJ, std::nullopt}); });
  EXPECT_EQ(TextosDe(d->Messages()), std::vector<std::string>{"Já existe uma sincronização em andamento."});
  EXPECT_EQ(D(*d).UniMap1.MarkerCount(), marcadores);  // the last run's orders stay on the map
  EXPECT_EQ(marcadores, 1);
  ASSERT_TRUE(d->OnPage(kForm));
  EXPECT_EQ(d->Shown(kForm, "lblBuscando", "caption"), "Importação concluída com erros");
  EXPECT_EQ(d->Shown(kForm, "lblResultado", "caption"), "1 registro recusado. Veja os detalhes nas notificações.");
  EXPECT_EQ(d->Shown(kForm, "lblResultado", "visible"), true);
  EXPECT_EQ(d->Shown(kForm, "pnlAnimacao", "visible"), false);
  EXPECT_EQ(d->Shown(kForm, "btnFechar", "visible"), true);
  d->Click(kForm, "btnFechar");
  EXPECT_FALSE(d->OnPage(kForm));
  sm_->FimSincronizacao();
}

// The page of a run goes away (a closed tab) before its first tick: the run downloads and imports
// all the same, lets the flag go, and its end reaches the notifications.
TEST_F(SincRecTest, CorridaSemPaginaTerminaSozinhaELiberaASincronizacao) {
  PoePedidos(kUid1, 11, ArquivoPedidos(11, {1, 2}));
  auto d = Desktop();
  Abre(*d);  // no tick from here on
  EXPECT_TRUE(EsperaFimDaSincronizacao());
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV"), 2);
  EXPECT_EQ(Nomes(Finalizados("1", TipoArquivoApp::Pedidos)), std::vector<std::string>{"pedidos-11.json"});
  const auto linhas = Notificacoes(*d);
  EXPECT_EQ(Quantas(linhas, "Chegaram novos pedidos (2)"), 1u);
  EXPECT_TRUE(linhas.back().starts_with("Importação Finalizada: ")) << linhas.back();
}

// "Chegaram novos pedidos (N)" and the form's "+N" count the orders this run inserted: a file
// that comes again, or the same orders sent again under a new number, add only what is new.
TEST_F(SincRecTest, ChegadasContamSoOsPedidosNovos) {
  OpcoesSincronizacaoRec().pausas.antesDeFechar = std::chrono::milliseconds(50);
  const std::string primeiro = ArquivoPedidos(11, {1, 2});
  PoePedidos(kUid1, 11, primeiro);
  auto d = Desktop();
  Corrida(*d);
  EXPECT_EQ(Quantas(Notificacoes(*d), "Chegaram novos pedidos (2)"), 1u);

  Escreve(Processamento("1", TipoArquivoApp::Pedidos) / "pedidos-11.json", primeiro);  // the same file again
  PoePedidos(kUid1, 12, ArquivoPedidos(12, {1, 2, 3}));                            // sent again, one new
  d->ClearCommands();
  auto& form = Abre(*d);
  while (!form.Concluida() || d->Shown(kForm, "TimerPedidos", "interval") != 50) d->Tick(kForm, "TimerPedidos");
  EXPECT_EQ(d->Shown(kForm, "UniLabel2", "caption"), "+1");
  Processa(*d);
  const auto linhas = Notificacoes(*d);
  EXPECT_EQ(Quantas(linhas, "Chegaram novos pedidos (2)"), 1u) << ::testing::PrintToString(linhas);
  EXPECT_EQ(Quantas(linhas, "Chegaram novos pedidos (1)"), 1u);
  EXPECT_FALSE(Contem(linhas, "Chegaram novos pedidos (3)"));
  EXPECT_EQ(TextosDe(d->Toasts()), std::vector<std::string>{"Chegaram novos pedidos!"});
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV"), 3);
}

// Another user holds the seller's row for a while (an ERP user saving): the import keeps trying
// the file, the form says that it waits on a record in use, and once the row is free the file is
// imported in the same run, with no error line.
TEST_F(SincRecTest, EsperaORegistroEmUsoEImportaNaMesmaCorrida) {
  EsperaBloqueioImportacao() = {1, std::chrono::milliseconds(30'000)};
  PoePedidos(kUid1, 11, ArquivoPedidos(11, {1, 2}));
  auto d = Desktop();
  sm_->Conexao().transaction([&](qv::db::Transaction& outro) {
    outro.execute("UPDATE TMOBILE SET OBSERVACAO = OBSERVACAO WHERE CODVEN = '1'");
    Abre(*d);
    TicaAteAguardar(*d);
    outro.rollback();
  });
  EXPECT_TRUE(TicaAteOFim(*d));  // closed by itself: no error
  const auto linhas = Notificacoes(*d);
  EXPECT_FALSE(Contem(linhas, "registro em uso")) << ::testing::PrintToString(linhas);
  EXPECT_EQ(Quantas(linhas, "Chegaram novos pedidos (2)"), 1u);
  EXPECT_EQ(Nomes(Finalizados("1", TipoArquivoApp::Pedidos)), std::vector<std::string>{"pedidos-11.json"});
  EXPECT_EQ(Conta("SELECT SEQARQUIVO FROM TMOBILE WHERE CODVEN = '1'"), 11);
}
