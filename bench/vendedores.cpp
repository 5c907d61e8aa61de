// The sellers form on an ERP of 2,000 app sellers, each with 5 movement types, 2 stock locations,
// 60 product links, 20 regions, 10 price tables and 5 representatives, generated in this run:
// how long opening the form (the list and the first seller's load) and a seller change followed
// by the tabs 1, 2, 3 and 6 take, and how many bytes of JSON they send to the browser. The
// baselines are the bare fetches of the same rows through the database layer, in the same run.
// Each reply is compressed as the server compresses it for chromium, and that time counts.
//
//   build/bench/bench_vendedores [sellers] [rounds]      (default 2000 sellers, 10 rounds)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/BaseBench.h"
#include "bench/ComoNavegador.h"
#include "bench/Medicao.h"
#include "platform/ui/ReplyEncoding.h"
#include "platform/ui/TestDriver.h"
#include "sellers/Vendedores.h"
#include "server/ExecutorPlano.h"
#include "server/ServerModule.h"
#include "tests/support/ErpFixture.h"
#include "tests/support/ScratchFolder.h"

using namespace qv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* F = "TfrmVendedores";

// ERP records the links point at, then the sellers and their links, in a few blocks.
void PreparaBase(server::TuSM& sm, const fs::path& fdb, int vendedores) {
  auto& db = BaseComObjetos(sm, fdb);
  db.execute(
      "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 20) DO BEGIN "
      "INSERT INTO TTIPOPROD (CODEMPRESA, CODTIPO, DESCRICAO) VALUES (1, 'T' || :I, 'Tipo de produto ' || :I); "
      "INSERT INTO TGRUPO (CODEMPRESA, CODGRUPO, DESCRICAO) VALUES (1, 'G' || :I, 'Grupo de produtos ' || :I); "
      "INSERT INTO TFAB (CODEMPRESA, CODFAB, NOME) VALUES (1, 'F' || (:I + 100), 'Fabricante ' || :I); "
      "INSERT INTO FREGIAOENTREGA (CODEMPRESA, CODREGIAO, DESCRICAO) VALUES (1, 100 + :I, 'Região de entrega ' || :I); "
      "IF (I <= 10) THEN INSERT INTO TTABPRECO (CODEMPRESA, CODTABPRECO, DESCRICAO, INATIVO) "
      "VALUES (1, 100 + :I, 'Tabela de preço ' || :I, 'F'); "
      "IF (I <= 5) THEN BEGIN "
      "INSERT INTO TREP (CODEMPRESA, CODREP, NOMEFANTASIA, PERCENTCOMISSAO) VALUES (1, 'RB' || :I, 'Representante ' || :I, :I / 2.0); "
      "INSERT INTO TTIPOMOV (CODEMPRESA, CODTIPOMOV, NOME, TIPONATUREZANOTA, INATIVO, CODFILIAL) "
      "VALUES (1, '9.9.0' || :I, 'Movimento ' || :I, 'S', 'F', 1); END "
      "I = I + 1; END END");
  db.execute(
      "EXECUTE BLOCK (N INTEGER = :N) AS DECLARE I INTEGER = 1; DECLARE J INTEGER; DECLARE C VARCHAR(16); BEGIN "
      "WHILE (I <= N) DO BEGIN C = 'B' || LPAD(:I, 5, '0'); "
      "INSERT INTO TVENDEDOR (CODEMPRESA, CODVEN, NOME) VALUES (1, :C, 'VENDEDOR NÚMERO ' || :I || ' DA EQUIPE'); "
      "INSERT INTO TMOBILE (CODEMPRESA, CODVEN, ATIVO, USER_UID, EMAIL, EMAILSENHA, PRECO1, SALDO, HABALTPRECO, "
      "EXPORTACLIENTE, PRECOPADRAO, QTDHISTFINANC, VERIFPARCVENC, HABTABELAPRECO, HABREPRESENTANTE) VALUES (1, :C, 'T', "
      "'uid-' || :I, 'v' || :I || '@exemplo.com.br', 'senha', 'T', '1', 'B', 'R', '1', 3, 'A', 'T', 'T'); "
      "INSERT INTO TMOBILEFILIAL (CODEMPRESA, CODFILIAL, CODVEN, CODLOC) VALUES (1, 1, :C, '001'); "
      "INSERT INTO TMOBILEFILIAL (CODEMPRESA, CODFILIAL, CODVEN, CODLOC) VALUES (1, 1, :C, '002'); "
      "J = 1; WHILE (J <= 20) DO BEGIN "
      "INSERT INTO TMOBILERELPRODUTO (CODEMPRESA, CODIGOREL, CODVEN, TABELARELACIONADA) VALUES (1, 'T' || :J, :C, 'TIPO'); "
      "INSERT INTO TMOBILERELPRODUTO (CODEMPRESA, CODIGOREL, CODVEN, TABELARELACIONADA) VALUES (1, 'G' || :J, :C, 'GRUPO'); "
      "INSERT INTO TMOBILERELPRODUTO (CODEMPRESA, CODIGOREL, CODVEN, TABELARELACIONADA) "
      "VALUES (1, 'F' || (:J + 100), :C, 'FABRICANTE'); "
      "INSERT INTO TMOBILEREGIAO (CODEMPRESA, CODVEN, CODREGIAO, DESCRICAO) VALUES (1, :C, 100 + :J, 'Região de entrega ' || :J); "
      "IF (J <= 10) THEN INSERT INTO TMOBILETABPRECO (CODEMPRESA, CODVEN, DATACADASTRO, CODTABPRECO, ATIVO) "
      "VALUES (1, :C, CURRENT_TIMESTAMP, 100 + :J, 'T'); "
      "IF (J <= 5) THEN BEGIN "
      "INSERT INTO TMOBILEREL (CODEMPRESA, CODIGOREL, CODVEN, TABELARELACIONADA) VALUES (1, 'RB' || :J, :C, 'REPRESENTANTE'); "
      "INSERT INTO TMOBILETIPOMOV (CODEMPRESA, CODVEN, CODTMV, TIPOMOV, ORDEM) VALUES (1, :C, '9.9.0' || :J, 'P', :J); END "
      "J = J + 1; END I = I + 1; END END",
      {{"N", vendedores}});
}

// The rows the form shows, fetched bare: the list and one seller's row.
size_t BaseAbertura(db::Database& db, const std::string& codven) {
  size_t n = db.query("SELECT TM.CODVEN, TV.NOME FROM TMOBILE TM LEFT JOIN TVENDEDOR TV ON TV.CODEMPRESA = "
                      "TM.CODEMPRESA AND TV.CODVEN = TM.CODVEN WHERE TM.CODEMPRESA = 1 AND TM.ATIVO = 'T'")
                 .size();
  return n + db.query("SELECT * FROM TMOBILE WHERE CODEMPRESA = 1 AND CODVEN = :C", {{"C", codven}}).size();
}

// One seller's row and the rows of the tabs 1, 2, 3 and 6, fetched bare.
size_t BaseTroca(db::Database& db, const std::string& codven) {
  size_t n = 0;
  for (const char* sql : {"SELECT * FROM TMOBILE WHERE CODEMPRESA = 1 AND CODVEN = :C",
                          "SELECT * FROM TMOBILERELPRODUTO WHERE CODEMPRESA = 1 AND CODVEN = :C",
                          "SELECT * FROM TMOBILEREGIAO WHERE CODEMPRESA = 1 AND CODVEN = :C",
                          "SELECT * FROM TMOBILEFCFOTIPO WHERE CODEMPRESA = 1 AND CODVEN = :C",
                          "SELECT * FROM TMOBILETABPRECO WHERE CODEMPRESA = 1 AND CODVEN = :C",
                          "SELECT * FROM TMOBILEREL WHERE CODEMPRESA = 1 AND CODVEN = :C"})
    n += db.query(sql, {{"C", codven}}).size();
  n += db.query("SELECT * FROM GPARAMETROS WHERE CODEMPRESA = 1").size();
  n += db.query("SELECT * FROM FCONCEITOS WHERE CODEMPRESA = 1").size();
  return n;
}

// A reply's JSON, compressed as the server sends it to chromium (the time counts in the step's);
// the JSON's size.
size_t Tamanho(const ui::Json& resposta) {
  const std::string json = resposta.dump();
  std::string noFio = json;
  ui::EncodeReply(noFio, "application/json", kAcceptEncodingDoNavegador);
  return json.size();
}

}  // namespace

int main(int argc, char** argv) {
  const int vendedores = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
  const int rodadas = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const qv::testsupport::ScratchFolder pastaDaExecucao("qv-bench-vendedores");
  const fs::path& pasta = pastaDaExecucao.Path();

  auto& sm = server::TuSM::Create(pasta.string(), 8080);
  const auto t0 = Clock::now();
  PreparaBase(sm, pasta / "erp.fdb", vendedores);
  const double preparo = std::chrono::duration<double>(Clock::now() - t0).count();
  sellers::RegistraVendedores(sm.Aplicacao());
  auto& db = sm.Conexao();

  std::vector<std::unique_ptr<ui::TestDriver>> sessoes;
  const Medida abertura = Mede(rodadas, [&](int) {
    auto d = std::make_unique<ui::TestDriver>(sm.Aplicacao());
    const size_t bytes = Tamanho(d->Run([](ui::Session& s) { s.Get<sellers::TfrmVendedores>().ShowModal(); }));
    sessoes.push_back(std::move(d));
    return bytes;
  });
  auto& d = *sessoes.back();
  auto& form = d.Get<sellers::TfrmVendedores>();
  const std::string primeiro = form.Atual()->codven;
  const Medida baseAbertura = Mede(rodadas, [&](int) { return BaseAbertura(db, primeiro); });

  // Different sellers each round, spread over the list; the baseline and the form take turns on
  // the same seller, so both see the same load of the machine.
  auto linha = [&](int rodada) { return (rodada * 7919 + 13) % form.ListVendedor.Count(); };
  size_t bytesTroca = 0;
  size_t bytesComAbas = 0;
  std::vector<double> temposBase, temposTroca;
  auto desde = [](Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); };
  for (int rodada = 0; rodada < rodadas; ++rodada) {
    const int i = linha(rodada);
    auto t = Clock::now();
    BaseTroca(db, form.CodigoDoItem(form.ListVendedor, i));
    temposBase.push_back(desde(t));
    t = Clock::now();
    d.Choose(F, "ListVendedor", i);
    bytesTroca = Tamanho(d.Fire(F, "ListVendedor", "click", {{"index", i}}));
    bytesComAbas = bytesTroca;
    for (int aba : {1, 2, 3, 6}) {
      d.SetValue(F, "UniPageControl2", aba);
      bytesComAbas += Tamanho(d.Fire(F, "UniPageControl2", "change", {{"index", aba}}));
    }
    temposTroca.push_back(desde(t));
  }
  const Medida troca{Mediana(temposTroca), bytesComAbas};
  const Medida baseTroca{Mediana(temposBase), 0};

  std::printf("bench_vendedores: %d app sellers (5 movement types, 2 locations, 60 product links, 20 regions, "
              "10 price tables, 5 representatives each), generated in %.1f s; %d rounds (median)\n",
              vendedores, preparo, rodadas);
  std::printf("  baseline: bare fetch of the list and one seller      %8.2f ms\n", baseAbertura.ms);
  std::printf("  opening the form (list, first seller's load)         %8.2f ms  %8.1f KB of JSON  (%.1fx baseline; "
              "goal: at most 3x)\n",
              abertura.ms, abertura.bytes / 1024.0, abertura.ms / baseAbertura.ms);
  std::printf("  baseline: bare fetch of a seller and its tabs' rows  %8.2f ms\n", baseTroca.ms);
  std::printf("  seller change, then tabs 1, 2, 3 and 6               %8.2f ms  %8.1f KB of JSON  (%.1fx baseline; "
              "goal: at most 3x)\n",
              troca.ms, troca.bytes / 1024.0, troca.ms / baseTroca.ms);
  std::printf("  of which the seller change itself                                %8.1f KB of JSON  "
              "(goal: under 20 KB)\n",
              bytesTroca / 1024.0);

  sessoes.clear();
  server::TuSM::Destroy();
  return 0;
}
