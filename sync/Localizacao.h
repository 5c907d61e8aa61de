#pragma once
// A customer's position captured in the mobile app, and its writer into the ERP's customer
// table with a row of the ERP's audit log.
#include <string>

#include "platform/db/Database.h"

namespace qv::sync {

struct TLocalizacao {
  int32_t codempresa = 0;
  int32_t cnpjempresa = 0;
  std::string codcfo;
  std::string codven;
  double latitude = 0;
  double longitude = 0;
};

enum class ResultadoLocalizacao { Alterada, SemAlteracao, ClienteInexistente };

// Stores the position in FCFO when it differs from the stored one, and then audits the change
// in GAUDITORIA under the seller of the position (`codven`) and the user running the import
// (`usuario`). An unchanged position writes nothing. Throws the database's error.
ResultadoLocalizacao IncluirLocalizacoes(qv::db::Transaction& tx, const TLocalizacao& aLoc, const std::string& usuario);

// A number as the server writes it for people: up to 15 significant digits, decimal comma
// ("-11,8642").
std::string NumeroRegional(double valor);

}  // namespace qv::sync
