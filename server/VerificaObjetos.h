#pragma once
// Compares the program's objects that a database holds with what the catalogue expects, and
// names what is missing in readable lines:
//   "TMOBILE"                          a table
//   "TMOBILE.CODCONCEITO"              a column (not listed when its table is missing)
//   "FK_TMOBILE_1"                     a primary or foreign key (idem)
//   "TMOV_IDMOVMOBILE"                 the index
//   "VANTRI_ACESSO"                    an access option
//   "GAUTOINC TMOBILEFLEX.ID"          the counter row
//   "GDIVERSOS.VERSAO_MOBILE 230501"   the version stamp
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "server/Catalogo.h"

namespace qv::db {
class Database;
}

namespace qv::server {

// What the system tables and the ERP rows say, names trimmed.
struct ObjetosEncontrados {
  std::set<std::string> tabelas;
  std::set<std::pair<std::string, std::string>> colunas;         // (table, column)
  std::set<std::tuple<std::string, std::string, std::string>> restricoes;  // (name, table, type)
  std::set<std::pair<std::string, std::string>> indices;         // (name, table)
  std::set<std::string> opcoesAcesso;
  bool contador = false;
  std::optional<long long> versao;  // first row of GDIVERSOS; none without a row or a column
};

std::vector<std::string> objetosFaltando(const ObjetosEsperados& esperados, const ObjetosEncontrados& encontrados);

// Reads the tables, columns, keys and index of `esperados` from the system tables, and the
// access options, counter row and version from the ERP tables. A query that fails (a
// missing ERP table or column) simply finds nothing.
ObjetosEncontrados leObjetos(db::Database& db, const ObjetosEsperados& esperados);

// Both steps: the missing objects of the database, empty when it holds them all.
std::vector<std::string> verificaObjetos(db::Database& db, const ObjetosEsperados& esperados = objetosEsperados());

}  // namespace qv::server
