/*
 * Test fixture helpers for the inbound run. SetUp points the config at a fresh copy of the import
 * database, connects, registers the inbound form and resets its options with zero pauses. Each
 * test then seeds the cloud stub, opens a run with Abre, drives its timer with TicaAteOFim and
 * closes it with Processa. Every wait is capped by kLimite. ImportacaoRetida swaps in an orders
 * importer that blocks at one file name until Libera.
 */
#include "tests/sincrec/SincRecFixture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/inbound/BaseImportacao.h"

namespace fs = std::filesystem;

namespace qv::testes {

namespace {

// Cap shared by the download wait, the tick loop, the flag wait and EsperaChegar.
constexpr std::chrono::seconds kLimite{10};

}  // namespace

// Shared by the test and the run's importer: the run may outlive the test's scope.
struct ImportacaoRetida::Estado {
  // chegou is set by the importer on reaching the file and liberada by Libera; both are read and
  // written only under m and announced on mudou.
  std::mutex m;
  std::condition_variable mudou;
  bool chegou = false;
  bool liberada = false;
};

ImportacaoRetida::ImportacaoRetida(std::string arquivo) : estado_(std::make_shared<Estado>()) {
  auto& pedidos = sync::OpcoesSincronizacaoRec().importadores.pedidos;
  // The init-capture copies the current importer before the assignment replaces it, so the wrapper
  // calls that earlier importer instead of itself; holding estado keeps the shared state alive for
  // the run's thread.
  pedidos = [estado = estado_, arquivo = std::move(arquivo), importa = pedidos](
                db::Database& db, std::string_view conteudo, std::string_view nome, std::string_view codven) {
    if (nome == arquivo) {
      std::unique_lock lk(estado->m);
      estado->chegou = true;
      estado->mudou.notify_all();
      // If Libera already ran, the predicate is true and this returns at once.
      estado->mudou.wait(lk, [&] { return estado->liberada; });
    }
    return importa(db, conteudo, nome, codven);
  };
}

bool ImportacaoRetida::EsperaChegar() {
  std::unique_lock lk(estado_->m);
  // Returns false only if chegou is still unset after kLimite.
  return estado_->mudou.wait_for(lk, kLimite, [&] { return estado_->chegou; });
}

void ImportacaoRetida::Libera() {
  {
    std::lock_guard lk(estado_->m);
    // Set under the lock so a waiter cannot check the predicate, miss the change and then sleep.
    estado_->liberada = true;
  }
  estado_->mudou.notify_all();
}

void SincRecTest::SetUp() {
  DesktopTest::SetUp();
  const fs::path base = dir_ / "importacao.fdb";
  copiaBaseImportacao(base);
  // SalvaConfig answers "" on success, so any other text is the failure shown by the assertion.
  sm_->ComConfig([&](db::MemTable& t) { t.set(0, "CAMINHOBASE", base.string()); });
  ASSERT_EQ(sm_->SalvaConfig(), "");
  sm_->Conectar();
  sync::RegistraSincronizacaoRec(sm_->Aplicacao());
  auto& opcoes = sync::OpcoesSincronizacaoRec();
  // Clears importers and size limit left by a previous test before zeroing the three pauses.
  opcoes = {};
  opcoes.pausas = {std::chrono::milliseconds(0), std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
}

void SincRecTest::TearDown() {
  // Waits for the flag first, so a run still going finishes before its options and lock wait are
  // reset.
  EXPECT_TRUE(EsperaFimDaSincronizacao());
  sync::OpcoesSincronizacaoRec() = {};
  sync::EsperaBloqueioImportacao() = {};
  DesktopTest::TearDown();
}

std::string SincRecTest::ArquivoPedidos(int seqArquivo, const std::vector<int>& ids, const std::string& codven) {
  // Each order clones the first order of the app sample; ArquivoPedidos(11, {1, 2}) gives two
  // orders with idpedido "1" and "2", seqarquivo "11", codven "1".
  const auto modelo = nlohmann::json::parse(arquivoApp("pedidos-12.json")).at(0);
  auto arquivo = nlohmann::json::array();
  for (int id : ids) {
    auto pedido = modelo;
    pedido["idpedido"] = std::to_string(id);
    pedido["seqarquivo"] = std::to_string(seqArquivo);
    pedido["codven"] = codven;
    arquivo.push_back(pedido);
  }
  return arquivo.dump(2);
}

void SincRecTest::PoePedidos(const std::string& uid, int numero, const std::string& conteudo) {
  stub_.putObject(sync::ObjetoPedidos(kCNPJ, uid, numero), conteudo);
}

void SincRecTest::PoePreCadastros(const std::string& uid, int numero, const std::string& conteudo) {
  stub_.putObject(sync::ObjetoPreCadastro(kCNPJ, uid, numero), conteudo);
}

sync::TfrmSincRec& SincRecTest::Abre(qv::ui::TestDriver& d, const std::optional<std::string>& vendedor) {
  if (vendedor)
    d.Ajax("TPrincDesktop", "UniHTMLFrame5", "carga", {{"codven", *vendedor}});
  else
    d.Ajax("TPrincDesktop", "UniHTMLFrame1", "sincronizerec");
  auto& form = d.Get<sync::TfrmSincRec>();
  EXPECT_TRUE(form.EsperaDownload(kLimite));
  return form;
}

bool SincRecTest::TicaAteOFim(qv::ui::TestDriver& d) {
  const auto limite = std::chrono::steady_clock::now() + kLimite;
  // A tick that takes the form off the page, or leaves no form in the session, ends the loop with
  // true; a finished run with its timer stopped means the form stays open, so false.
  while (d.OnPage("TfrmSincRec")) {
    d.Tick("TfrmSincRec", "TimerPedidos");
    const auto* form = d.GetSession().Find<sync::TfrmSincRec>();
    if (!d.OnPage("TfrmSincRec") || !form) break;
    if (form->Concluida() && !form->TimerPedidos.Enabled()) return false;
    if (std::chrono::steady_clock::now() > limite) {
      ADD_FAILURE() << "the run did not end";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void SincRecTest::Processa(qv::ui::TestDriver& d) {
  // A form left open with errors is closed with its button before checking that the page is gone.
  if (!TicaAteOFim(d)) d.Click("TfrmSincRec", "btnFechar");
  EXPECT_FALSE(d.OnPage("TfrmSincRec"));
  EXPECT_TRUE(EsperaFimDaSincronizacao());
}

void SincRecTest::Corrida(qv::ui::TestDriver& d, const std::optional<std::string>& vendedor) {
  Abre(d, vendedor);
  Processa(d);
}

bool SincRecTest::EsperaFimDaSincronizacao() {
  const auto limite = std::chrono::steady_clock::now() + kLimite;
  while (sm_->Sincronizando()) {
    if (std::chrono::steady_clock::now() > limite) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

fs::path SincRecTest::Processamento(const std::string& codven, sync::TipoArquivoApp tipo) const {
  return sync::PastaProcessamento(sm_->PastaDados(), codven, tipo);
}

fs::path SincRecTest::Finalizados(const std::string& codven, sync::TipoArquivoApp tipo) const {
  return sync::PastaFinalizados(sm_->PastaDados(), codven, tipo, qv::text::LocalNow().date);
}

std::vector<std::string> SincRecTest::Nomes(const fs::path& pasta) {
  std::vector<std::string> nomes;
  std::error_code ec;
  // A missing folder sets ec and yields an empty list instead of throwing; the sort removes
  // directory order from comparisons.
  for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec))
    nomes.push_back(it->path().filename().string());
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

// The lines a run posted for the session reach the list with the session's next request.
std::vector<std::string> SincRecTest::Notificacoes(qv::ui::TestDriver& d) {
  // An empty request on the session is enough to deliver the lines the run posted.
  d.Run([](qv::ui::Session&) {});
  return D(d).listaLog.Items();
}

int64_t SincRecTest::Conta(const std::string& sql) { return sm_->Conexao().query(sql).at(0)[0].asInt(); }

}  // namespace qv::testes
