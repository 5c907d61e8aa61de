// The manufacturers' pick list over 100,000 ERP records (1,000 already linked to the seller): how
// long it takes to open and how many bytes it sends, against the bare fetch of its statement's
// rows through the database layer and the rows' own text; a search over the loaded rows; adding
// 1,000 ticked rows against the same inserts through the database layer; and the selection load
// of a seller with 50 movement types and 50 branch cards against the bare fetch of those rows.
//
//   build/bench/bench_listas_escolha [records] [rounds]      (default 100000 records, 5 rounds)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/Medicao.h"
#include "platform/ui/TestDriver.h"
#include "sellers/FormEscolha.h"
#include "sellers/ListasEscolha.h"
#include "sellers/Vendedores.h"
#include "server/ExecutorPlano.h"
#include "server/MainModule.h"
#include "server/ServerModule.h"
#include "tests/support/ErpFixture.h"
#include "tests/support/ScratchFolder.h"

using namespace qv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The first 1,000 manufacturers, B000001 to B001000, are linked to seller 1 when the database is
// prepared; the delete after the add uses this number to keep exactly those links.
constexpr int kVinculados = 1000;
// main raises the record count to at least kVinculados + kMarcados, so the codes B001001 to
// B002000 used by the bare inserts are among the manufacturers created.
constexpr int kMarcados = 1000;
constexpr int kCartoes = 50;

// 100,000 manufacturers, 1,000 linked to seller 1; seller 1 with 50 movement types and 50 stock
// locations of 50 branches.
void PreparaBase(server::TuSM& sm, const fs::path& fdb, int registros) {
  // A fresh copy of the ERP database each run; the program's objects are created over a connection
  // of its own that is destroyed at the end of the block, before the server connects.
  testsupport::copiaBaseErp(fdb);
  {
    db::Database db(testsupport::parametros(fdb));
    server::criaObjetosDoPrograma(db);
  }
  sm.ApontaBaseLocal(fdb.string());
  sm.Conectar();
  auto& db = sm.Conexao();
  // Seller 1 of company 1 is registered as active, so the lists and the seller form have a seller
  // to work on.
  db.execute("INSERT INTO TMOBILE (CODEMPRESA, CODVEN, ATIVO, USER_UID) VALUES (1, '1', 'T', '')");
  // One block inserts every row inside the database instead of one round trip per row; the code is
  // 'B' plus the number padded to six digits (I = 42 gives B000042), cities alternate by parity,
  // and rows with I <= L are also linked to seller 1.
  db.execute("EXECUTE BLOCK (N INTEGER = :N, L INTEGER = :L) AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= N) DO BEGIN "
             "INSERT INTO TFAB (CODEMPRESA, CODFAB, NOME, CIDADE) VALUES (1, 'B' || LPAD(:I, 6, '0'), "
             "'FABRICANTE DE PRODUTOS NÚMERO ' || :I, IIF(MOD(:I, 2) = 0, 'São Paulo', 'Campinas')); "
             "IF (I <= L) THEN INSERT INTO TMOBILERELPRODUTO (CODEMPRESA, CODIGOREL, CODVEN, TABELARELACIONADA) "
             "VALUES (1, 'B' || LPAD(:I, 6, '0'), '1', 'FABRICANTE'); I = I + 1; END END",
             {{"N", registros}, {"L", kVinculados}});
  // For each I, a movement type coded '2.1.' plus I + 10 padded to three digits (I = 1 gives
  // 2.1.011) listed for seller 1, and branch I + 10 with one stock location '001' assigned to
  // seller 1.
  db.execute("EXECUTE BLOCK (N INTEGER = :N) AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= N) DO BEGIN "
             "INSERT INTO TTIPOMOV (CODEMPRESA, CODTIPOMOV, NOME, TIPONATUREZANOTA, INATIVO) VALUES (1, "
             "'2.1.' || LPAD(:I + 10, 3, '0'), 'MOVIMENTO DE VENDA ' || :I, 'S', 'F'); "
             "INSERT INTO TMOBILETIPOMOV (CODEMPRESA, CODVEN, CODTMV, TIPOMOV, ORDEM) VALUES (1, '1', "
             "'2.1.' || LPAD(:I + 10, 3, '0'), 'P', :I); "
             "INSERT INTO GFILIAL (CODEMPRESA, CODFILIAL, NOME, NOMEFANTASIA, CGC) VALUES (1, :I + 10, "
             "'FILIAL ' || :I, 'LOJA ' || :I, '00.000.000/0001-' || LPAD(:I, 2, '0')); "
             "INSERT INTO TLOCALEST (CODEMPRESA, CODFILIAL, CODLOC, NOME, INATIVO) VALUES (1, :I + 10, '001', "
             "'DEPÓSITO', 'F'); "
             "INSERT INTO TMOBILEFILIAL (CODEMPRESA, CODFILIAL, CODVEN, CODLOC) VALUES (1, :I + 10, '1', '001'); "
             "I = I + 1; END END",
             {{"N", kCartoes}});
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument reads as 0 and is raised to the minimum of 2,000 records.
  const int registros = argc > 1 ? std::max(kVinculados + kMarcados, std::atoi(argv[1])) : 100000;
  const int rodadas = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const qv::testsupport::ScratchFolder pastaDaExecucao("qv-bench-listas");
  const fs::path& pasta = pastaDaExecucao.Path();
  auto& sm = server::TuSM::Create(pasta.string(), 8080);
  PreparaBase(sm, pasta / "erp.fdb", registros);
  sellers::RegistraVendedores(sm.Aplicacao());
  auto& db = sm.Conexao();
  const auto& membro = sellers::Membro(sellers::Escolha::FabricanteProduto);
  const sellers::ChaveVendedor joao{1, "1"};

  // Baseline: the statement's rows fetched bare, and their own text.
  size_t linhas = 0, texto = 0;
  // Only the list's own columns are counted as text, so the bytes sent on opening can be compared
  // with the data they carry.
  const double base = MedeMs(rodadas, [&] {
    const auto rows = db.query(membro.sql, {{"CODEMPRESA", 1}, {"CODVEN", "1"}});
    linhas = rows.size();
    texto = 0;
    for (const auto& r : rows)
      for (const auto& c : membro.colunas) texto += r[c.campo].asString().size();
  });

  ui::TestDriver d(sm.Aplicacao());
  d.Run([](ui::Session& s) { s.As<server::TUniMainModule>().IDUsuarioLogado = 1; });
  const char* F = "TfrmFabricanteProduto";
  size_t bytes = 0;
  const double abre = MedeMs(rodadas, [&] {
    // From the second round on, the form opened by the previous round is closed first, so each
    // round opens it anew; the bytes are the size of the run's dumped answer.
    if (d.OnPage(F)) d.Click(F, "btnFechar");
    bytes = d.Run([&](ui::Session& s) { s.Get<sellers::TfrmFabricanteProduto>().Abre(joao); }).dump().size();
  });

  // A search over the loaded rows that keeps a handful of rows.
  size_t achados = 0;
  d.Choose(F, "cbFiltro", 1);  // "Descrição"
  const double pesquisa = MedeMs(rodadas, [&] {
    // Each round types the same term and presses Enter; the count found is read from the grid
    // afterwards.
    d.Type(F, "edtPesq", "número 5000");
    d.PressEnter(F, "edtPesq");
    achados = d.Get<sellers::TfrmFabricanteProduto>().grdLista.RowCount();
  });
  // The search is emptied before the ticks.
  d.Type(F, "edtPesq", "");
  d.Trigger(F, "edtPesq", 1);

  // 1,000 ticks (not measured), then the add button against the same inserts bare.
  for (int i = 0; i < kMarcados; ++i) d.Fire(F, "grdLista", "check", {{"row", i}, {"checked", true}});
  // The 1,000 ticks on grid rows 0 to 999 are left out of the timing; only the click is timed,
  // once, not as a median.
  const auto t0 = Clock::now();
  d.Click(F, "btnAddSelec");
  const double adiciona = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  // The links of seller 1 after the add, printed with the result.
  const auto vinculados = db.query("SELECT COUNT(*) FROM TMOBILERELPRODUTO WHERE CODVEN = '1'")[0][0].asInt();
  // String comparison works because every code has the same length: kVinculados = 1000 gives
  // B001000, so the first 1,000 links stay and the added ones go, leaving the bare inserts the
  // same starting state.
  db.execute("DELETE FROM TMOBILERELPRODUTO WHERE CODVEN = '1' AND CODIGOREL > :C",
             {{"C", "B" + std::string(6 - std::to_string(kVinculados).size(), '0') + std::to_string(kVinculados)}});
  const auto t1 = Clock::now();
  // The bare counterpart: one execute per row, codes B001001 to B002000, timed as one span.
  for (int i = kVinculados + 1; i <= kVinculados + kMarcados; ++i) {
    std::string codigo = std::to_string(i);
    db.execute("INSERT INTO TMOBILERELPRODUTO (CODEMPRESA, CODIGOREL, CODVEN, TABELARELACIONADA) "
               "VALUES (:CODEMPRESA, :CODIGOREL, :CODVEN, :TABELARELACIONADA)",
               {{"CODEMPRESA", 1}, {"CODIGOREL", "B" + std::string(6 - codigo.size(), '0') + codigo},
                {"CODVEN", "1"}, {"TABELARELACIONADA", "FABRICANTE"}});
  }
  const double insercoes = std::chrono::duration<double, std::milli>(Clock::now() - t1).count();

  // The selection load of a seller with 50 movement types and 50 branch cards.
  const double baseCartoes = MedeMs(rodadas, [&] {
    // The bare selection load: the seller's movement types with their names, then one query for
    // the seller's branches and one for the stock locations of each, 52 queries with 50 branches.
    db.query("SELECT TMP.CODTMV, TMP.TIPOMOV, TM.NOME FROM TMOBILETIPOMOV TMP LEFT OUTER JOIN TTIPOMOV TM ON "
             "TM.CODEMPRESA = TMP.CODEMPRESA AND TM.CODTIPOMOV = TMP.CODTMV WHERE TMP.CODEMPRESA = 1 AND TMP.CODVEN = '1'");
    for (const auto& r : db.query("SELECT CODFILIAL FROM TMOBILEFILIAL WHERE CODEMPRESA = 1 AND CODVEN = '1'"))
      db.query("SELECT CODLOC, NOME FROM TLOCALEST WHERE CODEMPRESA = 1 AND CODFILIAL = :F", {{"F", r[0]}});
  });
  // A second driver with a session of its own; the seller form is opened once, and each round
  // reruns the seller change and keeps the size of its answer.
  ui::TestDriver v(sm.Aplicacao());
  v.Run([](ui::Session& s) { s.Get<sellers::TfrmVendedores>().ShowModal(); });
  size_t bytesCartoes = 0;
  const double carga = MedeMs(rodadas, [&] {
    bytesCartoes = v.Run([](ui::Session& s) { s.Get<sellers::TfrmVendedores>().ListVendedorChange(); }).dump().size();
  });

  std::printf("bench_listas_escolha: %d manufacturers (%d linked), %d rounds (median)\n", registros, kVinculados, rodadas);
  std::printf("  baseline: bare fetch of the list's rows      %8.2f ms (%zu rows, %zu KB of text)\n", base, linhas,
              texto / 1024);
  // Two ratios: the time to the bare fetch and the bytes sent to the text counted in the baseline.
  std::printf("  opening the pick list                        %8.2f ms  (%.2fx baseline; goal: at most 1.5x)  %zu KB sent (%.2fx the "
              "text; goal: under 1.5x)\n",
              abre, abre / base, bytes / 1024, static_cast<double>(bytes) / texto);
  std::printf("  search over the loaded rows (%zu found)        %8.2f ms  (goal: under 100 ms)\n", achados, pesquisa);
  std::printf("  adding %d ticked rows                       %8.2f ms  (%.2fx the bare inserts, %8.2f ms; goal: at most 2x); "
              "%lld linked\n",
              kMarcados, adiciona, adiciona / insercoes, insercoes, static_cast<long long>(vinculados));
  std::printf("  selection load, %d types and %d branch cards %8.2f ms  (%.2fx the bare fetch, %8.2f ms)  %zu KB sent\n",
              kCartoes, kCartoes, carga, carga / baseCartoes, baseCartoes, bytesCartoes / 1024);
  // Tears down the server created at the start, after every measure has been printed.
  server::TuSM::Destroy();
  return 0;
}
