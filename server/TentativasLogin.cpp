#include "server/TentativasLogin.h"

#include <algorithm>

namespace qv::server {

std::chrono::milliseconds TentativasLogin::Pausa(int falhas) {
  if (falhas < kLivres) return std::chrono::milliseconds(0);
  const int dobras = std::min(falhas - kLivres, 8);
  return std::min(kPausaMaxima, kPausaInicial * (1 << dobras));
}

void TentativasLogin::Esquece(Clock::time_point agora) {
  std::erase_if(registros_, [&](const auto& r) { return agora - r.second.ultimaFalha >= kJanela; });
}

std::optional<std::chrono::milliseconds> TentativasLogin::Espera(const std::string& endereco,
                                                                 Clock::time_point agora) {
  std::lock_guard lk(mutex_);
  Esquece(agora);
  auto it = registros_.find(endereco);
  if (it == registros_.end() || it->second.falhas < kLivres) return std::nullopt;
  Registro& r = it->second;
  if (agora < r.liberadoEm) return std::chrono::ceil<std::chrono::milliseconds>(r.liberadoEm - agora);
  r.liberadoEm = agora + Pausa(r.falhas);
  return std::nullopt;
}

void TentativasLogin::Falhou(const std::string& endereco, Clock::time_point agora) {
  std::lock_guard lk(mutex_);
  Registro& r = registros_[endereco];
  ++r.falhas;
  r.ultimaFalha = agora;
  r.liberadoEm = agora + Pausa(r.falhas);
}

void TentativasLogin::Acertou(const std::string& endereco) {
  std::lock_guard lk(mutex_);
  registros_.erase(endereco);
}

}  // namespace qv::server
