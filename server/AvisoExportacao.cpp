/*
 * Keeps the last stopped export's lines under a counter: Registra logs and replaces them,
 * NaoVistas hands them once per reader's counter, and Esquece empties them.
 */
#include "server/AvisoExportacao.h"

#include <iostream>

namespace qv::server {

uint64_t AvisoExportacao::Registra(std::vector<std::string> linhas) {
  for (const auto& linha : linhas) std::cerr << "[exportação] " << linha << std::endl;
  std::lock_guard lk(m_);
  linhas_ = std::move(linhas);
  return ++numero_;
}

std::vector<std::string> AvisoExportacao::NaoVistas(uint64_t& visto) const {
  std::lock_guard lk(m_);
  if (visto >= numero_) return {};
  visto = numero_;
  return linhas_;
}

void AvisoExportacao::Esquece() {
  std::lock_guard lk(m_);
  linhas_.clear();
}

}  // namespace qv::server
