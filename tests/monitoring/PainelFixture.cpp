/*
 * Prepares each panel test's database and services. SetUp writes a dated copy of the monitoring
 * seed, builds a local database from it and points the session manager at that file. It then
 * registers the monitoring forms, starts the web stub and hands the stub's address to the
 * monitoring web services. TearDown clears the opening hooks and stops the stub. Painel opens the
 * seller panel in a fresh session, and Dia gives days relative to the local clock in the pickers'
 * format.
 */
#include "tests/monitoring/PainelFixture.h"

#include <chrono>
#include <ctime>
#include <fstream>

#include "platform/text/Dates.h"
#include "server/AberturasDesktop.h"
#include "tests/support/ErpFixture.h"

namespace fs = std::filesystem;

namespace qv::testes {

void PainelTest::SetUp() {
  FormsTest::SetUp();
  // The seed's dates count from the day the copy is prepared: the day's stamp renews the cache.
  const std::string seed = "-- " + Dia() + "\n" + testsupport::leArquivo(fs::path(QV_FIXTURES_DIR) / "erp" / "seed-monitoring.sql");
  const fs::path arquivoSeed = dir_ / "seed-monitoring.sql";
  {
    std::ofstream out(arquivoSeed, std::ios::binary);
    out << seed;
  }
  fdb_ = dir_ / "erp.fdb";
  testsupport::copiaBaseAtualizada(fdb_, arquivoSeed);
  // An empty return is taken as success; any other text stops the test here.
  ASSERT_EQ(sm_->ApontaBaseLocal(fdb_.string()), "");
  sm_->Conectar();
  sm_->SetPastaDados(dir_.string());
  monitoring::RegistraMonitoramento(sm_->Aplicacao());
  // The stub starts before Servicos reads its base URL.
  stub_.start();
  monitoring::DefineServicosWeb(Servicos());
}

void PainelTest::TearDown() {
  // Resets every opening hook, so that ones a test replaced, such as a lambda capturing a local,
  // do not reach later tests.
  server::Aberturas() = {};
  stub_.stop();
  FormsTest::TearDown();
}

monitoring::ConfigServicosWeb PainelTest::Servicos() const {
  monitoring::ConfigServicosWeb c;
  // The distance and map clients both go to the stub, with a 400 ms limit.
  c.distanciaUrl = c.mapaUrl = stub_.baseUrl();
  c.distanciaChave = kChave;
  c.tempoLimite = std::chrono::milliseconds(400);
  return c;
}

std::unique_ptr<qv::ui::TestDriver> PainelTest::Painel(const std::string& codven, const std::string& nome) {
  auto d = NovaSessao();
  // The panel gets the caption "[" + code + "] " + name, the same form as the seller card.
  d->Run([&](qv::ui::Session& s) { server::Aberturas().painelVendedor(s, {codven, "[" + codven + "] " + nome}); });
  EXPECT_TRUE(d->OnPage(kPainel));
  return d;
}

void PainelTest::Sql(const std::string& sql, const db::Params& params) { sm_->Conexao().execute(sql, params); }

std::vector<std::string> PainelTest::Chaves(const qv::ui::Grid& grade) {
  std::vector<std::string> chaves;
  for (int i = 0; i < grade.RowCount(); ++i) chaves.push_back(grade.Key(i));
  return chaves;
}

std::string PainelTest::Dia(int deslocamento) {
  // Whole days of 86400 seconds are added to now before converting to local time, so Dia(-1) gives
  // yesterday's date.
  const std::time_t quando = std::time(nullptr) + static_cast<std::time_t>(deslocamento) * 86400;
  std::tm local{};
  localtime_r(&quando, &local);
  return text::FormatDateBR({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday});
}

}  // namespace qv::testes
