#include "tests/inbound/BaseImportacao.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/db/Database.h"
#include "server/Catalogo.h"
#include "server/ExecutorPlano.h"
#include "tests/support/ErpFixture.h"

namespace fs = std::filesystem;

namespace qv::testes {

namespace {

std::string leArquivo(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("arquivo de teste ausente: " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string textoDosPlanos() {
  std::string s;
  for (const auto& plano : {server::planoPrimeiraConfig(), server::planoAtualizacao()})
    for (const auto& g : plano)
      for (const auto& c : g.comandos) s += c;
  return s;
}

}  // namespace

fs::path copiaBaseImportacao(const fs::path& destino) {
  const std::string seed = leArquivo(fs::path(QV_FIXTURES_DIR) / "erp" / "seed-inbound.sql");
  const std::string chave = "importacao-" + testsupport::hashTexto(textoDosPlanos() + '\0' + seed);
  return testsupport::copiaBasePreparada(destino, chave, [&](const db::ConnectParams& p) {
    db::Database db(p);
    server::executaPlano(db, server::planoPrimeiraConfig());
    server::executaPlano(db, server::planoAtualizacao());
    db.executeScript(seed);
  });
}

std::string arquivoApp(std::string_view nome) {
  return leArquivo(fs::path(QV_FIXTURES_DIR) / "inbound" / std::string(nome));
}

}  // namespace qv::testes
