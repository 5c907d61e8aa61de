// The download half of the inbound run against the cloud stand-in: one listing of each seller's
// folder, every file above the counters in number order, failures told and left for the next run,
// a store that stops answering, files too large to fetch.
#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "server/ConfigNuvem.h"
#include "sync/RecebimentoDownload.h"
#include "tests/sincrec/SincRecFixture.h"
#include "tests/support/ProxyTcp.h"

using namespace qv::sync;
using qv::testes::Contem;
using qv::testes::Quantas;
using qv::testes::SincRecTest;

namespace {

constexpr const char* kForm = "TfrmSincRec";

std::string AvisoNaNuvem(const std::string& codven, const std::string& arquivo, int contador) {
  return "[AVISO] Vendedor " + codven + ": o arquivo " + arquivo + " continua na nuvem, mas o contador de arquivos " +
         "já está em " + std::to_string(contador) + "; não é baixado.";
}

// The store reached through a relay the test can cut: the sign-in still answers.
class DownloadTest : public SincRecTest {
 protected:
  void SetUp() override {
    SincRecTest::SetUp();
    rede_ = std::make_unique<qv::testsupport::ProxyTcp>("127.0.0.1", stub_.port());
    auto nuvem = Nuvem();
    nuvem.storageUrl = "http://127.0.0.1:" + std::to_string(rede_->porta());
    qv::server::DefineConfiguracaoNuvem(nuvem);
  }

  // The lines of the run that tell of a failure, none in English.
  std::vector<std::string> Erros(qv::ui::TestDriver& d) {
    std::vector<std::string> erros;
    for (const auto& l : Notificacoes(d)) {
      EXPECT_EQ(l.find("connect"), std::string::npos) << l;
      if (l.starts_with("[ERRO]") || l.starts_with("Erro")) erros.push_back(l);
    }
    return erros;
  }

  std::unique_ptr<qv::testsupport::ProxyTcp> rede_;
};

}  // namespace

// Past gaps and far ahead, every file above the counter is fetched, in number order (the store
// lists by name, "pedidos-10" before "pedidos-9": fetched in that order, a stop after 10 would
// leave 9 below the counter for good), across listing pages; what is at or below the counter and
// still in the cloud is told once and left there. A counter of 0 takes file 0.
TEST_F(DownloadTest, ListagemBuscaTudoAcimaDoContadorEmOrdem) {
  stub_.setStoragePageSize(2);
  Sql("UPDATE TMOBILE SET SEQARQUIVO = 8, SEQARQPRECLI = 3 WHERE CODVEN = '1'");
  for (int n : {7, 8, 9, 10, 16, 250}) PoePedidos(kUid1, n, ArquivoPedidos(n, {1000 + n}));
  for (int n : {2, 4, 10}) PoePreCadastros(kUid1, n, "[]");
  stub_.putObject(ObjetoLocalizacao(kCNPJ, kUid1), "[]");
  stub_.putObject(std::string(kCNPJ) + "/" + kUid1 + "/param.json", "{}");           // sent to the app
  stub_.putObject(std::string(kCNPJ) + "/" + kUid1 + "/pedidos/pedidos-x.json", "[]");  // not one of its files
  for (int n : {0, 1}) PoePedidos(kUid2, n, ArquivoPedidos(n, {2000 + n}, "2"));
  std::vector<std::string> buscados;  // in the order the run took them out of the store
  stub_.setRemoveHook([&](const std::string& objeto) { buscados.push_back(objeto); });

  auto d = Desktop();
  auto& form = Abre(*d);
  EXPECT_EQ(form.Progresso().FPedidosBaixados, 6);
  EXPECT_EQ(form.Progresso().FPreCadastrosBaixados, 2);
  EXPECT_TRUE(TicaAteOFim(*d));
  EXPECT_TRUE(EsperaFimDaSincronizacao());
  stub_.setRemoveHook({});

  std::vector<std::string> emOrdem;
  for (int n : {9, 10, 16, 250}) emOrdem.push_back(ObjetoPedidos(kCNPJ, kUid1, n));
  for (int n : {4, 10}) emOrdem.push_back(ObjetoPreCadastro(kCNPJ, kUid1, n));
  emOrdem.push_back(ObjetoLocalizacao(kCNPJ, kUid1));
  for (int n : {0, 1}) emOrdem.push_back(ObjetoPedidos(kCNPJ, kUid2, n));
  EXPECT_EQ(buscados, emOrdem);

  const auto mov = sm_->Conexao().query("SELECT IDMOVMOBILE FROM TMOV WHERE CODVEN1 = '1' ORDER BY IDMOV");
  std::vector<int64_t> ids;
  for (const auto& r : mov) ids.push_back(r[0].asInt());
  EXPECT_EQ(ids, (std::vector<int64_t>{1009, 1010, 1016, 1250}));
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV WHERE CODVEN1 = '2'"), 2);
  EXPECT_EQ(Conta("SELECT SEQARQUIVO FROM TMOBILE WHERE CODVEN = '1'"), 250);
  EXPECT_EQ(Conta("SELECT SEQARQPRECLI FROM TMOBILE WHERE CODVEN = '1'"), 10);
  EXPECT_EQ(Conta("SELECT SEQARQUIVO FROM TMOBILE WHERE CODVEN = '2'"), 1);
  for (int n : {7, 8}) EXPECT_TRUE(stub_.hasObject(ObjetoPedidos(kCNPJ, kUid1, n))) << n;
  EXPECT_TRUE(stub_.hasObject(ObjetoPreCadastro(kCNPJ, kUid1, 2)));

  const auto linhas = Notificacoes(*d);
  EXPECT_EQ(Quantas(linhas, AvisoNaNuvem("1", "pedidos-7.json", 8)), 1u);
  EXPECT_EQ(Quantas(linhas, AvisoNaNuvem("1", "pedidos-8.json", 8)), 1u);
  EXPECT_EQ(Quantas(linhas, AvisoNaNuvem("1", "precliente-2.json", 3)), 1u);
  EXPECT_FALSE(Contem(linhas, "pedidos-x")) << ::testing::PrintToString(linhas);
  EXPECT_EQ(Erros(*d), std::vector<std::string>{});
}

// The cloud goes away after the desktop signed in: the run's own sign-in fails too, and the pass
// gives that as its reason, not an account that is merely signed out.
TEST_F(DownloadTest, NuvemForaDoArEhOMotivoDaBusca) {
  auto nuvem = Nuvem();
  nuvem.identityUrl = nuvem.storageUrl = "http://127.0.0.1:" + std::to_string(rede_->porta());
  qv::server::DefineConfiguracaoNuvem(nuvem);
  PoePedidos(kUid1, 11, ArquivoPedidos(11, {1}));
  auto d = Desktop();
  ASSERT_TRUE(D(*d).fAutenticado());
  rede_->corta();
  Abre(*d);
  EXPECT_FALSE(TicaAteOFim(*d));
  const std::string falhaRede = "Falha ao conectar à nuvem, verifique a conexão com a internet.";
  const auto erros = Erros(*d);
  ASSERT_FALSE(erros.empty());
  EXPECT_EQ(erros.back(), "[ERRO] A busca dos arquivos parou no vendedor 1: sem acesso à nuvem (" + falhaRede +
                              "). 1 vendedor não foi consultado. Os arquivos ainda não buscados ficam na nuvem para a "
                              "próxima importação.");
  EXPECT_FALSE(Contem(Notificacoes(*d), "autenticada")) << ::testing::PrintToString(erros);
  // The run signs in once, on its worker: the failure is told once and the page was not held.
  const auto linhas = Notificacoes(*d);
  EXPECT_EQ(std::count(linhas.begin(), linhas.end(), "Erro: " + falhaRede), 1) << ::testing::PrintToString(linhas);
  Processa(*d);
  EXPECT_TRUE(stub_.hasObject(ObjetoPedidos(kCNPJ, kUid1, 11)));
}

// The store goes away after the fourth of ten files: what arrived is imported, the first file
// not fetched gets a line counting the ones after it, the run ends with its errors shown, and the
// next run fetches the rest.
TEST_F(DownloadTest, NuvemCaiNoMeioDoRecebimento) {
  for (int n = 11; n <= 20; ++n) PoePedidos(kUid1, n, ArquivoPedidos(n, {n}));
  int apagados = 0;
  stub_.setRemoveHook([&](const std::string&) {
    if (++apagados == 4) rede_->corta();  // the fourth deletion is done, its answer lost
  });
  auto d = Desktop();
  auto& form = Abre(*d);
  stub_.setRemoveHook({});
  EXPECT_EQ(form.Progresso().FPedidosBaixados, 4);
  EXPECT_FALSE(TicaAteOFim(*d));
  EXPECT_EQ(d->Shown(kForm, "lblBuscando", "caption"), "Importação concluída com erros");
  EXPECT_EQ(d->Shown(kForm, "lblResultado", "caption"), "Veja os detalhes nas notificações.");
  const std::string falhaRede = "Falha ao conectar à nuvem, verifique a conexão com a internet.";
  EXPECT_EQ(Erros(*d), (std::vector<std::string>{
                           "[ERRO] Vendedor 1: o arquivo pedidos-15.json não pôde ser baixado (" + falhaRede +
                               "). Ele e 5 arquivos seguintes ficam na nuvem para a próxima importação.",
                           "[ERRO] Vendedor 2: a pasta da nuvem não pôde ser lida (" + falhaRede +
                               "). Os arquivos do vendedor ficam na nuvem para a próxima importação."}));
  EXPECT_TRUE(Contem(Notificacoes(*d), "[AVISO] Vendedor 1: o arquivo pedidos-14.json foi baixado, mas não pôde ser "
                                       "apagado da nuvem (" + falhaRede + ")."));
  Processa(*d);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV"), 4);
  EXPECT_EQ(Conta("SELECT SEQARQUIVO FROM TMOBILE WHERE CODVEN = '1'"), 14);
  for (int n = 15; n <= 20; ++n) EXPECT_TRUE(stub_.hasObject(ObjetoPedidos(kCNPJ, kUid1, n))) << n;

  rede_->restabelece();
  auto d2 = Desktop();
  Abre(*d2);
  EXPECT_TRUE(TicaAteOFim(*d2));
  EXPECT_TRUE(EsperaFimDaSincronizacao());
  EXPECT_EQ(Erros(*d2), std::vector<std::string>{});
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV"), 10);
  EXPECT_EQ(Conta("SELECT SEQARQUIVO FROM TMOBILE WHERE CODVEN = '1'"), 20);
}

// A store that answers nothing: three sellers' folders are tried, then the pass stops and says how
// many sellers were not asked; the run still imports what the processing folders hold.
TEST_F(DownloadTest, NuvemInacessivelParaABuscaDepoisDeTresTentativas) {
  for (const char* v : {"3", "4", "5"}) {
    sm_->Conexao().execute("INSERT INTO TVENDEDOR (CODEMPRESA, CODVEN, NOME) VALUES (1, :V, 'Vendedor ' || :V)",
                           {{"V", std::string(v)}});
    sm_->Conexao().execute("INSERT INTO TMOBILE (CODEMPRESA, CODVEN, ATIVO, EMAIL, USER_UID) VALUES (1, :V, 'T', "
                           "'v' || :V || '@exemplo.com.br', 'uid-vendedor-' || :V)",
                           {{"V", std::string(v)}});
  }
  PoePedidos(kUid1, 11, ArquivoPedidos(11, {1}));
  rede_->corta();
  auto d = Desktop();
  Abre(*d);
  EXPECT_FALSE(TicaAteOFim(*d));
  const std::string falhaRede = "Falha ao conectar à nuvem, verifique a conexão com a internet.";
  const auto erros = Erros(*d);
  ASSERT_EQ(erros.size(), 4u) << ::testing::PrintToString(erros);
  EXPECT_TRUE(erros[2].starts_with("[ERRO] Vendedor 3: a pasta da nuvem não pôde ser lida")) << erros[2];
  EXPECT_EQ(erros[3], "[ERRO] A busca dos arquivos parou no vendedor 3: a nuvem não respondeu a 3 tentativas "
                      "seguidas (" + falhaRede + "). 2 vendedores não foram consultados. Os arquivos ainda não "
                      "buscados ficam na nuvem para a próxima importação.");
  Processa(*d);
  EXPECT_TRUE(stub_.hasObject(ObjetoPedidos(kCNPJ, kUid1, 11)));
}

// A file larger than the import reads is refused from its metadata, never fetched (a download of
// it would fail here): one line, it stays in the cloud, and the counter passes it so the files
// after it go on. The next run only warns that it is still there.
TEST_F(DownloadTest, ArquivoGrandeRecusadoAntesDeBaixar) {
  OpcoesSincronizacaoRec().limiteArquivo = 4000;
  const std::string grande = ArquivoPedidos(12, {2, 3, 4, 5});
  ASSERT_GT(grande.size(), 4000u);
  PoePedidos(kUid1, 11, ArquivoPedidos(11, {1}));
  PoePedidos(kUid1, 12, grande);
  PoePedidos(kUid1, 13, ArquivoPedidos(13, {6}));
  PoePedidos(kUid2, 1, ArquivoPedidos(1, {7}, "2"));
  PoePedidos(kUid2, 2, ArquivoPedidos(2, {8, 9, 10, 11}, "2"));  // the seller's last file
  for (const auto& objeto : {ObjetoPedidos(kCNPJ, kUid1, 12), ObjetoPedidos(kCNPJ, kUid2, 2)})
    stub_.setDownloadFault(objeto, qv::cloudstub::DownloadFault::CutConnection, 10);

  auto d = Desktop();
  Abre(*d);
  EXPECT_FALSE(TicaAteOFim(*d));
  const auto linhaDe = [](const std::string& codven, const std::string& nome, size_t bytes) {
    return "[ERRO] Vendedor " + codven + ", arquivo " + nome + ": " + std::to_string(bytes) +
           " bytes, acima do limite de 4000 bytes. O arquivo não é importado e fica na nuvem.";
  };
  EXPECT_EQ(Erros(*d),
            (std::vector<std::string>{linhaDe("1", "pedidos-12.json", grande.size()),
                                      linhaDe("2", "pedidos-2.json", stub_.object(ObjetoPedidos(kCNPJ, kUid2, 2))->size())}));
  Processa(*d);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV"), 3);
  EXPECT_EQ(Conta("SELECT SEQARQUIVO FROM TMOBILE WHERE CODVEN = '1'"), 13);
  EXPECT_EQ(Conta("SELECT SEQARQUIVO FROM TMOBILE WHERE CODVEN = '2'"), 2);
  EXPECT_TRUE(stub_.hasObject(ObjetoPedidos(kCNPJ, kUid1, 12)));
  EXPECT_TRUE(stub_.hasObject(ObjetoPedidos(kCNPJ, kUid2, 2)));
  EXPECT_EQ(Nomes(PastaRecusados(sm_->PastaDados(), "1", TipoArquivoApp::Pedidos)), std::vector<std::string>{});
  EXPECT_EQ(Nomes(Processamento("1", TipoArquivoApp::Pedidos)), std::vector<std::string>{});

  auto d2 = Desktop();
  Abre(*d2);
  EXPECT_TRUE(TicaAteOFim(*d2));
  EXPECT_TRUE(EsperaFimDaSincronizacao());
  EXPECT_EQ(Erros(*d2), std::vector<std::string>{});
  EXPECT_TRUE(Contem(Notificacoes(*d2), AvisoNaNuvem("1", "pedidos-12.json", 13)));
  EXPECT_TRUE(Contem(Notificacoes(*d2), AvisoNaNuvem("2", "pedidos-2.json", 2)));
}

// The cloud goes away just as a fetched file is removed from it: the file is imported and filed,
// but stays in the cloud below the counter. The next run finds its filed copy (same size and MD5),
// removes it and says so once; a file below the counter that was never imported (none filed, or
// one filed under its name with another content) is left, with its line.
TEST_F(DownloadTest, ArquivoImportadoQueFicouNaNuvemEhApagadoNaCorridaSeguinte) {
  const std::string objeto = ObjetoPedidos(kCNPJ, kUid1, 11);
  PoePedidos(kUid1, 11, ArquivoPedidos(11, {1, 2}));
  bool cortou = false;
  stub_.setRemoveHook([&](const std::string& nome) {
    if (nome != objeto || std::exchange(cortou, true)) return;
    rede_->corta();  // the answer is lost and the removal never happens
    rede_->restabelece();
    throw std::runtime_error("conexão cortada");
  });
  auto d = Desktop();
  Corrida(*d);
  stub_.setRemoveHook({});
  const std::string falhaRede = "Falha ao conectar à nuvem, verifique a conexão com a internet.";
  ASSERT_TRUE(Contem(Notificacoes(*d), "[AVISO] Vendedor 1: o arquivo pedidos-11.json foi baixado, mas não pôde ser "
                                       "apagado da nuvem (" + falhaRede + ")."))
      << ::testing::PrintToString(Notificacoes(*d));
  ASSERT_TRUE(stub_.hasObject(objeto));
  EXPECT_EQ(Conta("SELECT SEQARQUIVO FROM TMOBILE WHERE CODVEN = '1'"), 11);
  EXPECT_EQ(Nomes(Finalizados("1", TipoArquivoApp::Pedidos)), std::vector<std::string>{"pedidos-11.json"});

  PoePedidos(kUid1, 9, ArquivoPedidos(9, {9}));   // never imported here
  PoePedidos(kUid1, 10, ArquivoPedidos(10, {10}));  // filed with another content
  std::ofstream(Finalizados("1", TipoArquivoApp::Pedidos) / "pedidos-10.json") << "[]";
  const std::string apagado =
      "[AVISO] Vendedor 1: o arquivo pedidos-11.json, já importado, continuava na nuvem e foi apagado dela.";
  auto d2 = Desktop();
  Corrida(*d2);
  const auto linhas = Notificacoes(*d2);
  EXPECT_EQ(Quantas(linhas, apagado), 1u) << ::testing::PrintToString(linhas);
  EXPECT_FALSE(Contem(linhas, "pedidos-11.json continua")) << ::testing::PrintToString(linhas);
  EXPECT_EQ(Quantas(linhas, AvisoNaNuvem("1", "pedidos-9.json", 11)), 1u);
  EXPECT_EQ(Quantas(linhas, AvisoNaNuvem("1", "pedidos-10.json", 11)), 1u);
  EXPECT_FALSE(stub_.hasObject(objeto));
  EXPECT_TRUE(stub_.hasObject(ObjetoPedidos(kCNPJ, kUid1, 9)));
  EXPECT_TRUE(stub_.hasObject(ObjetoPedidos(kCNPJ, kUid1, 10)));
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOV"), 2);

  auto d3 = Desktop();
  Corrida(*d3);
  EXPECT_FALSE(Contem(Notificacoes(*d3), "pedidos-11.json")) << ::testing::PrintToString(Notificacoes(*d3));
}
