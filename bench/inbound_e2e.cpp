// The inbound run end to end: the app's order files uploaded to the in-process cloud stand-in,
// then downloaded, imported, put on the desktop's map and filed by the inbound form, driven as a
// browser would. The baseline is the order importer alone on the same file contents, read from
// memory, on a copy of the same database in the same run.
//
//   build-*/bench/bench_inbound_e2e [orders] [items per order] [orders per file]   (default 1000, 20, 10)
//
// The files are shared between the two app sellers of the import database; the run's designed
// pauses (between a seller's folders, before closing) are set to zero: they are not work.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "appstub/AppStub.h"
#include "cloud/Storage.h"
#include "cloudstub/CloudStub.h"
#include "platform/ui/TestDriver.h"
#include "server/ConfigNuvem.h"
#include "server/MainModule.h"
#include "server/PrincipalDesktop.h"
#include "server/ServerModule.h"
#include "sync/SincronizacaoRec.h"
#include "tests/inbound/BaseImportacao.h"
#include "tests/support/ErpFixture.h"
#include "tests/support/ScratchFolder.h"

using namespace qv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

namespace {

constexpr const char* kProdutos[] = {"0001", "0002", "0003"};

struct Vendedor {
  const char* codven;
  const char* uid;
  int primeiroArquivo;  // the one after its SEQARQUIVO in the import database (10 and 0)
};
const Vendedor kVendedores[] = {{"1", "uid-vendedor-1", 11}, {"2", "uid-vendedor-2", 1}};

struct ArquivoApp {
  const Vendedor* vendedor;
  int numero;
  std::string conteudo;
};

double Segundos(Clock::time_point desde) { return std::chrono::duration<double>(Clock::now() - desde).count(); }

// The fixture's first order with `itens` items over the fixture's products.
Json Pedido(const Json& modelo, int id, int itens, const Vendedor& v, int numero) {
  Json p = modelo;
  p["idpedido"] = std::to_string(id);
  p["codven"] = v.codven;
  p["seqarquivo"] = std::to_string(numero);
  p["valorbruto"] = p["valorliquido"] = p["valorsempromocao"] = 10.0 * itens;
  Json lista = Json::array();
  for (int n = 1; n <= itens; ++n) {
    Json item = modelo["itens"][0];
    item["nseq"] = std::to_string(n);
    item["codprd"] = kProdutos[n % std::size(kProdutos)];
    item["quantidade"] = 1;
    item["precounitario"] = item["valortotal"] = 10.0;
    lista.push_back(item);
  }
  p["itens"] = lista;
  return p;
}

// Files alternate between the sellers, each numbered on from the seller's recorded number.
std::vector<ArquivoApp> Arquivos(int pedidos, int itens, int porArquivo) {
  const Json modelo = Json::parse(testes::arquivoApp("pedidos-12.json")).at(0);
  std::vector<ArquivoApp> arquivos;
  int proximo[std::size(kVendedores)] = {};
  for (int inicio = 1; inicio <= pedidos; inicio += porArquivo) {
    const size_t k = arquivos.size() % std::size(kVendedores);
    const Vendedor& v = kVendedores[k];
    const int numero = v.primeiroArquivo + proximo[k]++;
    Json arquivo = Json::array();
    for (int id = inicio; id < inicio + porArquivo && id <= pedidos; ++id)
      arquivo.push_back(Pedido(modelo, id, itens, v, numero));
    arquivos.push_back({&v, numero, arquivo.dump()});
  }
  return arquivos;
}

void ApontaBase(server::TuSM& sm, const fs::path& fdb) {
  sm.ApontaBaseLocal(fdb.string());
  sm.Conectar();
}

double ImportaDireto(const fs::path& fdb, const std::vector<ArquivoApp>& arquivos, size_t& importados) {
  db::Database db(testsupport::parametros(fdb));
  importados = 0;
  const auto t0 = Clock::now();
  for (const auto& a : arquivos)
    importados += sync::fImportaPedidos(db, a.conteudo, "pedidos-" + std::to_string(a.numero) + ".json", a.vendedor->codven)
                      .pedidos.size();
  return Segundos(t0);
}

double Envia(const cloud::CloudConfig& nuvem, const std::string& cnpj, const std::vector<ArquivoApp>& arquivos) {
  auto conta = std::make_shared<cloud::Authentication>(nuvem);
  if (!conta->signIn(nuvem.email, nuvem.password)) throw std::runtime_error("sign-in failed");
  cloud::StorageClient storage(nuvem, conta);
  const auto t0 = Clock::now();
  for (const auto& a : arquivos)
    if (!storage.uploadData(appstub::orderObject(cnpj, a.vendedor->uid, a.numero), a.conteudo, "application/json"))
      throw std::runtime_error("upload failed");
  return Segundos(t0);
}

}  // namespace

int main(int argc, char** argv) {
  const int pedidos = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int itens = argc > 2 ? std::atoi(argv[2]) : 20;
  const int porArquivo = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
  const qv::testsupport::ScratchFolder pastaDaExecucao("qv-bench-inbound-e2e");
  const fs::path& pasta = pastaDaExecucao.Path();
  const auto arquivos = Arquivos(pedidos, itens, porArquivo);

  // Baseline: the importer alone, on its own copy; measured before and after the run, the
  // better time counting, so a busy disk in one of them does not decide the ratio.
  size_t diretos = 0;
  const auto direto = [&] {
    testes::copiaBaseImportacao(pasta / "direto.fdb");
    return ImportaDireto(pasta / "direto.fdb", arquivos, diretos);
  };
  double tDireto = direto();

  auto& sm = server::TuSM::Create(pasta.string(), 8080);
  testes::copiaBaseImportacao(pasta / "erp.fdb");
  ApontaBase(sm, pasta / "erp.fdb");
  sync::RegistraSincronizacaoRec(sm.Aplicacao());
  sync::OpcoesSincronizacaoRec().pausas = {std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                                           std::chrono::milliseconds(0)};

  cloudstub::CloudStub stub;
  stub.start();
  const cloud::CloudConfig nuvem = stub.configWithServiceAccount("sincronizacao@bench.local", "bench");
  server::DefineConfiguracaoNuvem(nuvem);

  int importados = 0;
  double tEnvio = 0, tDownload = 0, tTotal = 0;
  {
    ui::TestDriver d(sm.Aplicacao());
    d.Run([](ui::Session& s) {
      s.As<server::TUniMainModule>().IDUsuarioLogado = 1;
      s.Get<server::TPrincDesktop>().Show();
    });
    const std::string cnpj = d.Get<server::TPrincDesktop>().CNPJ();
    tEnvio = Envia(nuvem, cnpj, arquivos);

    const auto t0 = Clock::now();
    d.Run([&](ui::Session& s) { server::Aberturas().recebimento(s, {cnpj, std::nullopt}); });
    if (!d.Get<sync::TfrmSincRec>().EsperaDownload(std::chrono::minutes(10))) return 1;
    tDownload = Segundos(t0);
    // The import runs off the tick: the browser's timer ticks at its interval until the form closes.
    while (d.OnPage("TfrmSincRec")) {
      const auto* form = d.GetSession().Find<sync::TfrmSincRec>();
      if (form && form->Concluida() && !form->TimerPedidos.Enabled()) return 1;  // stayed open: an error
      d.Tick("TfrmSincRec", "TimerPedidos");
      if (d.OnPage("TfrmSincRec")) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    tTotal = Segundos(t0);
    importados = static_cast<int>(d.Get<server::TPrincDesktop>().tbMapa().Linhas().size());
  }

  tDireto = std::min(tDireto, direto());

  std::printf("bench_inbound_e2e: %d orders x %d items in %zu files (%d orders each), 2 sellers\n", pedidos, itens,
              arquivos.size(), porArquivo);
  std::printf("  app upload to the cloud stand-in   %8.3f s\n", tEnvio);
  std::printf("  inbound run: download             %8.3f s\n", tDownload);
  std::printf("  inbound run: download + import    %8.3f s  (%.0f orders/s end to end, %d on the map)\n", tTotal,
              importados / tTotal, importados);
  std::printf("  baseline: importer alone          %8.3f s  (%.0f orders/s)\n", tDireto, diretos / tDireto);
  std::printf("  ratio end to end / importer alone: %.2f (goal: at most 1.3)\n", tTotal / tDireto);

  server::DefineConfiguracaoNuvem(std::nullopt);
  stub.stop();
  server::TuSM::Destroy();
  return importados == pedidos ? 0 : 1;
}
