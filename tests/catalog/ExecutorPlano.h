#pragma once
// A plain executor of the setup plans, enough to run them against fixture databases in tests.
#include <string>
#include <vector>

#include "platform/db/Database.h"
#include "server/Catalogo.h"

namespace qv::testes {

struct ResultadoPlano {
  bool encerrado = false;             // a group marked falhaEncerra failed
  std::string erro;                   // its error
  std::vector<std::string> falhas;    // every statement that failed, in order
};

ResultadoPlano executaPlano(db::Database& db, const server::Plano& plano);

}  // namespace qv::testes
