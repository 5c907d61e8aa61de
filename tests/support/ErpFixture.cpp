/*
 * Builds each kind of ERP test database once into a shared cache folder and hands every caller a
 * copy of that file. Template names carry a content hash, so changing the fixture SQL, the
 * program's plans or a test's extra seed yields a new file instead of reusing an old one.
 * copiaBasePreparada and copiaBaseAtualizada start from the template made by copiaBaseErp and
 * apply further changes. Every template is written through constroiSeAusente, so a half-written
 * file is never seen under its final name.
 */
#include "tests/support/ErpFixture.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include "platform/os/Files.h"
#include "server/ExecutorPlano.h"

namespace fs = std::filesystem;

namespace qv::testsupport {

namespace {

// Builds `alvo` once: into a name of this process, renamed when complete, so concurrent test
// processes never see (or copy) a half-built file.
void constroiSeAusente(const fs::path& alvo, const std::function<void(const fs::path&)>& constroi) {
  // The hash in the name stands for the content, so any file already under that name is taken as
  // complete.
  if (fs::exists(alvo)) return;
  fs::create_directories(alvo.parent_path());
  // The process id keeps two processes building the same template from writing into one file.
  const fs::path parcial = alvo.string() + "." + std::to_string(::getpid()) + ".partial";
  fs::remove(parcial);
  try {
    constroi(parcial);
  } catch (...) {
    // A failed build leaves no partial file behind and rethrows, so a later call starts over.
    fs::remove(parcial);
    throw;
  }
  fs::rename(parcial, alvo);
}

fs::path copia(const fs::path& origem, const fs::path& destino) {
  if (destino.has_parent_path()) fs::create_directories(destino.parent_path());
  fs::copy_file(origem, destino, fs::copy_options::overwrite_existing);
  return destino;
}

std::string chaveFixtureErp() {
  const fs::path pasta = pastaFixturesErp();
  // The '\0' separator keeps "ab"+"c" and "a"+"bc" from hashing alike.
  return "erp-" + hashTexto(leArquivo(pasta / "schema.sql") + '\0' + leArquivo(pasta / "seed.sql"));
}

// Shared by every test and run (never a test's own folder), so it is kept.
fs::path pastaCache() {
  const fs::path p = raizTemporaria() / "erp-cache";
  fs::create_directories(p);
  return p;
}

}  // namespace

std::string leArquivo(const fs::path& arquivo) {
  auto conteudo = os::ReadFile(arquivo);
  if (!conteudo) throw std::runtime_error("fixture ausente: " + arquivo.string());
  return std::move(*conteudo);
}

fs::path copiaBaseAtualizada(const fs::path& destino, const fs::path& seedExtra) {
  const std::string seed = seedExtra.empty() ? std::string() : leArquivo(seedExtra);
  const std::string chave = "atualizada-" + hashTexto(server::textoDosPlanos() + '\0' + seed);
  return copiaBasePreparada(destino, chave, [&](const db::ConnectParams& p) {
    db::Database db(p);
    server::criaObjetosDoPrograma(db);
    if (!seed.empty()) db.executeScript(seed);
  });
}

std::string hashTexto(std::string_view texto) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : texto) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char buf[17];
  // Zero-padded to 16 hex digits, so every key has the same width; the 17th byte holds the
  // terminator.
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

fs::path raizTemporaria() {
  const char* base = std::getenv("QV_TEST_TMP");
  // An empty variable counts as unset.
  return base && *base ? fs::path(base) : fs::temp_directory_path();
}

fs::path pastaFixturesErp() { return fs::path(QV_FIXTURES_DIR) / "erp"; }

std::string schemaErpComColacao(const std::string& colacao) {
  // Captures a definition up to the first comma or newline and puts COLLATE before that delimiter:
  // "CODCFO VARCHAR(25) NOT NULL," becomes "CODCFO VARCHAR(25) NOT NULL COLLATE WIN_PTBR,".
  static const std::regex coluna(R"(\b((CODPRD\w*|CODCFO) VARCHAR\(\d+\)[^,\n]*?)(,|\n))");
  return std::regex_replace(leArquivo(pastaFixturesErp() / "schema.sql"), coluna, "$1 COLLATE " + colacao + "$3");
}

db::ConnectParams parametros(const fs::path& arquivo) {
  db::ConnectParams p;
  p.database = arquivo.string();
  return p;
}

fs::path copiaBaseErp(const fs::path& destino) {
  const fs::path modelo = pastaCache() / (chaveFixtureErp() + ".fdb");
  constroiSeAusente(modelo, [](const fs::path& arquivo) {
    const auto p = parametros(arquivo);
    db::Database::create(p, "WIN1252");
    db::Database base(p);
    const fs::path pasta = pastaFixturesErp();
    base.executeScript(leArquivo(pasta / "schema.sql"));
    base.executeScript(leArquivo(pasta / "seed.sql"));
  });
  return copia(modelo, destino);
}

fs::path copiaBasePreparada(const fs::path& destino, const std::string& chave, const Preparo& prepara) {
  // The base fixture's key is part of the name, so editing schema.sql or seed.sql also rebuilds
  // every prepared template.
  const fs::path modelo = pastaCache() / (chaveFixtureErp() + "-" + chave + ".fdb");
  constroiSeAusente(modelo, [&](const fs::path& arquivo) {
    copiaBaseErp(arquivo);
    prepara(parametros(arquivo));
  });
  return copia(modelo, destino);
}

}  // namespace qv::testsupport
