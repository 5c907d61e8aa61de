#include "server/TentativasLogin.h"

#include <algorithm>

namespace qv::server {

std::chrono::milliseconds TentativasLogin::Contagem::Pausa(int falhas) const {
  if (falhas < regras.livres) return std::chrono::milliseconds(0);
  const int dobras = std::min(falhas - regras.livres, 16);
  return std::min<std::chrono::milliseconds>(regras.maxima, regras.inicial * (1LL << dobras));
}

void TentativasLogin::Contagem::Esquece(Clock::time_point agora) {
  std::erase_if(registros, [&](const auto& r) { return agora - r.second.ultimaFalha >= regras.janela; });
}

std::chrono::milliseconds TentativasLogin::Contagem::Falta(const std::string& chave, Clock::time_point agora) const {
  auto it = registros.find(chave);
  if (it == registros.end() || it->second.falhas < regras.livres || agora >= it->second.liberadoEm)
    return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(it->second.liberadoEm - agora);
}

void TentativasLogin::Contagem::Reserva(const std::string& chave, Clock::time_point agora) {
  auto it = registros.find(chave);
  if (it != registros.end() && it->second.falhas >= regras.livres) it->second.liberadoEm = agora + Pausa(it->second.falhas);
}

void TentativasLogin::Contagem::Falhou(const std::string& chave, Clock::time_point agora) {
  Registro& r = registros[chave];
  ++r.falhas;
  r.ultimaFalha = agora;
  r.liberadoEm = agora + Pausa(r.falhas);
}

std::optional<std::chrono::milliseconds> TentativasLogin::Espera(const std::string& endereco, const std::string& conta,
                                                                 Clock::time_point agora) {
  std::lock_guard lk(mutex_);
  enderecos_.Esquece(agora);
  contas_.Esquece(agora);
  const auto falta = std::max(enderecos_.Falta(endereco, agora), contas_.Falta(conta, agora));
  if (falta.count() > 0) return falta;
  enderecos_.Reserva(endereco, agora);
  contas_.Reserva(conta, agora);
  return std::nullopt;
}

void TentativasLogin::Falhou(const std::string& endereco, const std::string& conta, Clock::time_point agora) {
  std::lock_guard lk(mutex_);
  enderecos_.Falhou(endereco, agora);
  contas_.Falhou(conta, agora);
}

void TentativasLogin::Acertou(const std::string& endereco, const std::string& conta) {
  std::lock_guard lk(mutex_);
  enderecos_.registros.erase(endereco);
  contas_.registros.erase(conta);
}

}  // namespace qv::server
