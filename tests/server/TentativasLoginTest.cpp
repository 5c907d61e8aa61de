#include "server/TentativasLogin.h"

#include <gtest/gtest.h>

using qv::server::TentativasLogin;
using namespace std::chrono_literals;

namespace {

std::string Endereco(int n) { return "10." + std::to_string(n / 65536) + "." + std::to_string(n / 256 % 256) + "." + std::to_string(n % 256); }

}  // namespace

// A crowd of names, of addresses waiting on one account and of known browsers failing never grows
// the tables past their bounds, and does not wash out the pause of the account under attack.
TEST(TentativasLoginTest, CrowdsStayWithinTheBoundsAndKeepTheAccountsPause) {
  TentativasLogin t;
  auto agora = TentativasLogin::Clock::now();
  for (int i = 0; i < 10; ++i) t.Falhou({Endereco(i), "ADMIN", ""}, agora);
  const auto limite = 3 * TentativasLogin::kMaxRegistros + TentativasLogin::kMaxNaFila;
  const std::size_t multidao = 2 * limite;
  for (std::size_t i = 0; i < multidao; ++i) {
    const TentativasLogin::Tentativa nomeNovo{Endereco(static_cast<int>(i)), "NOME" + std::to_string(i), ""};
    if (!t.Espera(nomeNovo, agora)) t.Falhou(nomeNovo, agora);
    t.Espera({Endereco(static_cast<int>(i)), "ADMIN", ""}, agora);
    if (i % 8 == 0) t.Acertou({Endereco(static_cast<int>(i)), "USUARIO" + std::to_string(i / 8 % 300), ""}, agora);
    if (i % 2 == 0) t.Falhou({Endereco(static_cast<int>(i)), "ADMIN", "TOKEN" + std::to_string(i)}, agora);
  }
  EXPECT_LE(t.Guardados(), limite);
  EXPECT_EQ(t.Espera({"192.0.2.1", "ADMIN", ""}, agora + 500ms), 500ms);
}
