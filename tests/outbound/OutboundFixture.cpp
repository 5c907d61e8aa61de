/*
 * Gives each outbound test its own folder, named after its suite and test, holding a fresh
 * database copy seeded from seed-outbound.sql and an empty upload folder. The generators under
 * test write their files there. Helpers read a file back as raw bytes, as JSON decoded from
 * Windows-1252, or compared with a golden file. A failed golden comparison reports the first CR LF
 * line that differs.
 */
#include "tests/outbound/OutboundFixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/text/Cp1252.h"
#include "server/ExecutorPlano.h"
#include "tests/support/ErpFixture.h"

namespace fs = std::filesystem;

namespace qv::testes {

fs::path CopiaBaseSaida(const fs::path& destino) {
  // Returns the path of the copy made at destino, which the caller then opens.
  return testsupport::copiaBaseAtualizada(destino, testsupport::pastaFixturesErp() / "seed-outbound.sql");
}

void SaidaTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  dir_ = testsupport::pastaTemporaria(std::string("outbound/") + info->test_suite_name() + "." + info->name());
  // The folder is wiped before it is recreated, so files from an earlier run cannot reach checks
  // such as an empty upload folder.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  upload_ = dir_ / "upload";
  fs::create_directories(upload_);
  // The database is opened only on this test's own copy at erp.fdb, so what one test writes never
  // reaches another.
  db_ = std::make_unique<db::Database>(testsupport::parametros(CopiaBaseSaida(dir_ / "erp.fdb")));
  // The order log counts the last 60 days: one order is too old, the others recent.
  db_->execute("UPDATE TMOBILEPEDIDO SET DATAEMISSAO = CURRENT_TIMESTAMP - IIF(SEQUENCIALMOB = 1, 61, 5)");
}

std::string SaidaTest::Le(const std::string& nome) const { return testsupport::leArquivo(upload_ / nome); }

nlohmann::json SaidaTest::Json(const std::string& nome) const {
  // nlohmann parses UTF-8 only, and Windows-1252 accented bytes are not valid UTF-8, so the text
  // is converted first or parse would throw.
  return nlohmann::json::parse(text::Cp1252ToUtf8(Le(nome)));
}

void SaidaTest::ConfereGolden(const std::string& nome, const std::string& golden) const {
  const fs::path arquivo = fs::path(QV_FIXTURES_DIR) / "outbound" / golden;
  const std::string obtido = Le(nome);
  // Only a value starting with '1' rewrites the golden. In that mode the test writes and returns
  // without comparing, so it always passes.
  if (const char* atualiza = std::getenv("QV_ATUALIZA_GOLDEN"); atualiza && *atualiza == '1') {
    // Binary mode writes the CR LF endings exactly as produced.
    std::ofstream(arquivo, std::ios::binary) << obtido;
    return;
  }
  const std::string esperado = testsupport::leArquivo(arquivo);
  if (obtido == esperado) return;
  // Lines are compared from the start; when one file is a prefix of the other, i stops at the
  // shorter length and that side prints "<end>".
  const auto a = Linhas(obtido), b = Linhas(esperado);
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  ADD_FAILURE() << nome << " differs from " << golden << " at line " << i + 1
                << ":\n  got:      " << (i < a.size() ? text::Cp1252ToUtf8(a[i]) : "<end>")
                << "\n  expected: " << (i < b.size() ? text::Cp1252ToUtf8(b[i]) : "<end>");
}

// Splits only at the CR LF pair; a lone LF stays inside its line.
std::vector<std::string> Linhas(const std::string& texto) {
  std::vector<std::string> linhas;
  size_t inicio = 0;
  for (size_t fim; (fim = texto.find("\r\n", inicio)) != std::string::npos; inicio = fim + 2)
    linhas.push_back(texto.substr(inicio, fim - inicio));
  // Text after the last CR LF becomes a final line, but a text ending in CR LF gives no empty last
  // line: "a\r\n\r\n" gives {"a", ""}.
  if (inicio < texto.size()) linhas.push_back(texto.substr(inicio));
  return linhas;
}

}  // namespace qv::testes
