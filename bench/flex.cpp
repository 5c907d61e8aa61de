// A flex account with 10,000 entries and 2,000 sales: selecting its card and posting to it, against
// the bare calls of the document store that each makes (measured in the same run on the same
// in-process stand-in), a posting on an account of one entry, to show that a posting does not grow
// with the statement, and the bytes the seller panel sends to the browser for them.
//
//   build/bench/bench_flex [entries] [sales] [rounds]      (default 10000 2000 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/Medicao.h"
#include "cloud/Documents.h"
#include "cloud/Identity.h"
#include "cloudstub/CloudStub.h"
#include "monitoring/ContasFlex.h"
#include "monitoring/PainelVendedor.h"
#include "platform/ui/TestDriver.h"
#include "server/AberturasDesktop.h"
#include "server/ConfigNuvem.h"
#include "server/MainModule.h"
#include "server/PrincipalDesktop.h"
#include "server/ServerModule.h"
#include "tests/support/ErpFixture.h"
#include "tests/support/ScratchFolder.h"

using namespace qv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kCnpj = "12345678000190";
constexpr const char* kUid = "uid-flex";

std::string Campo(const char* tipo, const std::string& valor) { return "{\"" + std::string(tipo) + "\":" + valor + "}"; }

// The seller 'V001' on the ERP fixture, and the ERP movements of its sales.
void PreparaBase(server::TuSM& sm, const fs::path& fdb, int vendas) {
  testsupport::copiaBaseAtualizada(fdb);
  sm.ApontaBaseLocal(fdb.string());
  sm.Conectar();
  auto& db = sm.Conexao();
  db.execute("INSERT INTO TVENDEDOR (CODEMPRESA, CODVEN, NOME) VALUES (1, 'V001', 'VENDEDOR FLEX')");
  db.execute("INSERT INTO TMOBILE (CODEMPRESA, CODVEN, ATIVO, USER_UID, HABFLEX) VALUES (1, 'V001', 'T', :UID, 'T')",
             {{"UID", kUid}});
  db.execute("EXECUTE BLOCK (N INTEGER = :N) AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= N) DO BEGIN "
             "INSERT INTO TMOV (CODEMPRESA, IDMOV, CODVEN1, IDMOVMOBILE) VALUES (1, 200000 + :I, 'V001', 700000 + :I); "
             "I = I + 1; END END",
             {{"N", vendas}});
}

void PreparaNuvem(cloudstub::CloudStub& stub, int lancamentos, int vendas) {
  const std::string conta = std::string("flex/") + kCnpj + "/" + kUid + "/1";
  using J = nlohmann::ordered_json;
  stub.putDocument(conta, J::parse("{\"saldo\":" + Campo("doubleValue", "0") + ",\"saldoconsumo\":" +
                                   Campo("doubleValue", "-10") + "}"));
  for (int i = 1; i <= lancamentos; ++i) {
    stub.putDocument(conta + "/conta/" + std::to_string(i),
                     J::parse("{\"valor\":" + Campo("doubleValue", std::to_string(i % 7 - 3)) +
                              ",\"descricao\":" + Campo("stringValue", "\"Suprimento (+)\"") + "}"));
  }
  for (int i = 1; i <= vendas; ++i) {
    stub.putDocument(conta + "/vendas/" + std::to_string(700000 + i),
                     J::parse("{\"valorliquido\":" + Campo("doubleValue", "120.5") +
                              ",\"itens\":{\"arrayValue\":{\"values\":[{\"mapValue\":{\"fields\":{\"codprd\":" +
                              Campo("stringValue", "\"0001\"") + ",\"valorflex\":" + Campo("doubleValue", "-1.5") +
                              "}}}]}}}"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int lancamentos = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int vendas = argc > 2 ? std::atoi(argv[2]) : 2000;
  const int rodadas = argc > 3 ? std::atoi(argv[3]) : 5;
  ::setenv("TZ", "America/Sao_Paulo", 1);

  const qv::testsupport::ScratchFolder pastaDaExecucao("qv-bench-flex");
  const fs::path& dir = pastaDaExecucao.Path();
  auto& sm = server::TuSM::Create(dir.string(), 8080);
  PreparaBase(sm, dir / "ERP.FDB", vendas);

  cloudstub::CloudStub stub;
  stub.start();
  const auto nuvem = stub.configWithServiceAccount("flex@bench.local", "senha-bench");
  auto auth = std::make_shared<cloud::Authentication>(nuvem);
  if (!auth->signIn(nuvem.email, nuvem.password)) return 1;
  PreparaNuvem(stub, lancamentos, vendas);

  monitoring::AmbienteFlex ambiente;
  ambiente.codven = "V001";
  ambiente.cnpj = [] { return std::string(kCnpj); };
  ambiente.autenticado = [auth] { return auth->authenticated(); };
  ambiente.tokens = [auth]() -> std::shared_ptr<cloud::TokenSource> { return auth; };
  ambiente.nuvem = nuvem;
  monitoring::VisaoFlex visao(ambiente);
  if (!visao.Entra().feito) return 1;

  const cloud::DocumentStore store(nuvem, auth);
  const cloud::Path conta = {"flex", kCnpj, kUid, "1"};
  auto sub = [&](const char* colecao) {
    auto caminho = conta;
    caminho.push_back(colecao);
    return caminho;
  };

  std::vector<double> selecoes, listagens;
  for (int i = 0; i < rodadas; ++i) {  // alternated, so both see the same load
    selecoes.push_back(MedeMs(1, [&] {
      if (!visao.Seleciona(1).feito) std::exit(1);
    }));
    listagens.push_back(MedeMs(1, [&] {
      if (!store.get(conta) || !store.listAll(sub("vendas")) || !store.listAll(sub("conta"))) std::exit(1);
    }));
  }
  const double seleciona = Mediana(selecoes), listagem = Mediana(listagens);

  // Bare posting: the calls a posting makes, straight: the seller's row in the ERP, the account
  // list, then one commit of an entry and the account's totals, guarded by the update time the
  // previous commit gave.
  int proximo = lancamentos + 1;
  std::string atualizacao = store.get(conta)->updateTime;
  const auto posta = [&] {
    if (!visao.Lanca("1").feito) std::exit(1);
    atualizacao = visao.tbContaFlex.front().atualizacao;
  };
  const auto chama = [&] {
    auto entrada = sub("conta");
    entrada.push_back("b" + std::to_string(proximo++));  // ids of their own: the visao numbers on from its statement
    const auto vendedor = sm.Conexao().query(
        "SELECT COALESCE(HABFLEX,'F'), COALESCE(USER_UID,'') FROM TMOBILE WHERE CODEMPRESA = 1 AND CODVEN = 'V001'");
    auto feito = !vendedor.empty() && store.listAll({"flex", kCnpj, vendedor.front()[1].asString()})
                     ? store.commit({cloud::Write::set(entrada, {{"descricao", "Suprimento (+)"}, {"valor", 1.0}},
                                                       cloud::Precondition::Missing),
                                     cloud::Write::update(conta, {{"saldo", 1.0}}, {"saldo"}).ifUpdatedAt(atualizacao)})
                     : cloud::Result<cloud::CommitResult>(cloud::Status::failure(cloud::ErrorKind::Service, "list"));
    if (!feito) std::exit(1);
    atualizacao = feito->commitTime;
    // The visao's guard must see this update time too.
    visao.tbContaFlex.front().atualizacao = atualizacao;
  };
  std::vector<double> lancaTempos, chamadaTempos;
  for (int i = 0; i < rodadas * 10; ++i) {  // alternated, so both see the same load
    lancaTempos.push_back(MedeMs(1, posta));
    chamadaTempos.push_back(MedeMs(1, chama));
  }
  const double lanca = Mediana(lancaTempos), chamadas = Mediana(chamadaTempos);
  // What the browser receives: the seller panel of a session whose desktop is signed in.
  server::DefineConfiguracaoNuvem(nuvem);
  monitoring::RegistraMonitoramento(sm.Aplicacao());
  ui::TestDriver navegador(sm.Aplicacao());
  navegador.Run([](ui::Session& s) {
    s.As<server::TUniMainModule>().IDUsuarioLogado = 1;
    s.Get<server::TPrincDesktop>().Show();
  });
  navegador.Run([](ui::Session& s) { server::Aberturas().painelVendedor(s, {"V001", "[V001] VENDEDOR FLEX"}); });
  const char* painel = "TfrmPainelVendedor";
  const std::size_t bytesCartoes = navegador.Click(painel, "UniButton2").dump().size();
  const std::size_t bytesSelecao = navegador.Ajax(painel, "SBContasFlex", "conta", {{"conta", 1}}).dump().size();
  navegador.Type(painel, "edtValorFlex", "1");
  const std::size_t bytesLancamento = navegador.Click(painel, "UniButton9").dump().size();
  if (navegador.Get<monitoring::TfrmPainelVendedor>().UniDBGrid4.RowCount() <= lancamentos) return 1;
  visao.tbContaFlex.front().atualizacao = navegador.Get<monitoring::TfrmPainelVendedor>().Flex().tbContaFlex.front().atualizacao;

  // The same posting on an account whose statement holds one entry; the visao reads the account first.
  if (!visao.Adiciona().feito || !visao.ConfirmaNova("5").feito || !visao.Seleciona(2).feito) return 1;
  const double lancaPequena = MedeMs(rodadas * 10, [&] {
    if (!visao.Lanca("1").feito) std::exit(1);
  });

  std::printf("flex account with %d entries and %d sales, median of %d rounds\n", lancamentos, vendas, rodadas);
  std::printf("  select the card     %8.1f ms   bare listing %8.1f ms   ratio %.2f (at most 1.3)\n", seleciona, listagem,
              seleciona / listagem);
  std::printf("  one posting         %8.1f ms   bare calls   %8.1f ms   ratio %.2f (at most 1.5)\n", lanca, chamadas,
              lanca / chamadas);
  std::printf("                      (the calls: the seller's row, the account list, one commit)\n");
  std::printf("  posting, 1 entry    %8.1f ms   against %d entries: ratio %.2f\n", lancaPequena, lancamentos,
              lanca / lancaPequena);
  std::printf("  bytes of JSON to the browser: the cards %zu, selecting the card %zu (every sale, a page of\n"
              "  the statement), one posting %zu\n", bytesCartoes, bytesSelecao, bytesLancamento);
  server::DefineConfiguracaoNuvem(std::nullopt);
  stub.stop();
  return 0;
}
