#pragma once
// The link records that write one link row of a seller each: price tables, delivery regions and
// representatives. The caller fills one, asks it to write itself and drops it; a database error
// reaches the caller (no result text then).
#include <cstdint>
#include <string>

#include "platform/db/Database.h"

namespace qv::sellers {

class TMobTabPreco {
 public:
  int32_t codempresa = 0;
  std::string CodVen;
  std::string descricao;  // carried, never written
  int32_t CodTabPreco = 0;
  db::Timestamp DataCad;
  std::string Ativo;

  // A row of TMOBILETABPRECO without a branch; "Tabela incluída com sucesso!".
  std::string IncluirTabPreco(const TMobTabPreco& aTabPreco) const;
  static std::string IncluirTabPreco(db::Database& db, const TMobTabPreco& aTabPreco);
};

class TRegiao {
 public:
  int32_t codempresa = 0;
  std::string codven;
  int32_t codregiao = 0;
  std::string descricao;

  // A row of TMOBILEREGIAO carrying a copy of the region's description; "Região incluída com sucesso!".
  std::string IncluirRegiao(const TRegiao& aRegiao) const;
  static std::string IncluirRegiao(db::Database& db, const TRegiao& aRegiao);
};

class TMobRepresentantes {
 public:
  int32_t codempresa = 0;
  std::string codigorel;
  std::string codven;
  std::string tabelarelacionada;

  // A row of TMOBILEREL; "Representante incluído com sucesso!".
  std::string IncluirRepresentante(const TMobRepresentantes& aRepresentante) const;
  static std::string IncluirRepresentante(db::Database& db, const TMobRepresentantes& aRepresentante);
};

// The local date and time, as link rows and new sellers record it.
db::Timestamp AgoraLocal();

}  // namespace qv::sellers
