#pragma once
// Walks a setup or upgrade plan of the catalogue on a database, following the rules of Grupo.
#include <string>
#include <vector>

#include "platform/db/Database.h"
#include "server/Catalogo.h"

namespace qv::server {

struct ResultadoPlano {
  bool encerrado = false;             // a group marked falhaEncerra failed
  std::string erro;                   // its error
  std::vector<std::string> falhas;    // every statement that failed, in order
};

ResultadoPlano executaPlano(db::Database& db, const Plano& plano);

// The program's objects at the current version on an ERP database: the first setup, then the
// upgrade (which stamps the version). For the demo database and prepared test databases.
void criaObjetosDoPrograma(db::Database& db);

// Every statement of both plans, one after the other: changes whenever the objects do (cache keys
// of prepared databases).
std::string textoDosPlanos();

}  // namespace qv::server
