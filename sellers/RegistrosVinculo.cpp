/*
 * Writes single link rows for a seller (price tables, delivery regions and representatives), each
 * as one INSERT with named parameters, and supplies the local timestamp those rows use. Each
 * record has a member overload that writes on the server module's connection and a static overload
 * that takes the database. Both return a fixed success text once the insert has returned.
 */
#include "sellers/RegistrosVinculo.h"

#include "platform/text/Dates.h"
#include "server/ServerModule.h"

namespace qv::sellers {

// Copies the local civil date and time, to the second, into a db::Timestamp whose last time field
// is 0.
db::Timestamp AgoraLocal() {
  const text::CivilDateTime t = text::LocalNow();
  return {{t.date.y, t.date.m, t.date.d}, {t.h, t.mi, t.s, 0}};
}

std::string TMobTabPreco::IncluirTabPreco(const TMobTabPreco& aTabPreco) const {
  // Writes the argument, not *this, on the server module's connection.
  return IncluirTabPreco(server::UniServerModule().Conexao(), aTabPreco);
}

std::string TMobTabPreco::IncluirTabPreco(db::Database& db, const TMobTabPreco& aTabPreco) {
  // The branch is always bound as null; the other five columns come from the record.
  db.execute(
      "INSERT INTO TMOBILETABPRECO (CODEMPRESA, CODFILIAL, CODVEN, DATACADASTRO, CODTABPRECO, ATIVO) "
      "VALUES (:CODEMPRESA, :CODFILIAL, :CODVEN, :DATACADASTRO, :CODTABPRECO, :ATIVO)",
      {{"CODEMPRESA", aTabPreco.codempresa},
       {"CODFILIAL", nullptr},
       {"CODVEN", aTabPreco.CodVen},
       {"DATACADASTRO", aTabPreco.DataCad},
       {"CODTABPRECO", aTabPreco.CodTabPreco},
       {"ATIVO", aTabPreco.Ativo}});
  return "Tabela incluída com sucesso!";
}

std::string TRegiao::IncluirRegiao(const TRegiao& aRegiao) const {
  return IncluirRegiao(server::UniServerModule().Conexao(), aRegiao);
}

std::string TRegiao::IncluirRegiao(db::Database& db, const TRegiao& aRegiao) {
  // The description is stored in the link row as given, next to the region code.
  db.execute(
      "INSERT INTO TMOBILEREGIAO (CODEMPRESA, CODVEN, CODREGIAO, DESCRICAO) "
      "VALUES (:CODEMPRESA, :CODVEN, :CODREGIAO, :DESCRICAO)",
      {{"CODEMPRESA", aRegiao.codempresa},
       {"CODVEN", aRegiao.codven},
       {"CODREGIAO", aRegiao.codregiao},
       {"DESCRICAO", aRegiao.descricao}});
  return "Região incluída com sucesso!";
}

std::string TMobRepresentantes::IncluirRepresentante(const TMobRepresentantes& aRepresentante) const {
  return IncluirRepresentante(server::UniServerModule().Conexao(), aRepresentante);
}

std::string TMobRepresentantes::IncluirRepresentante(db::Database& db, const TMobRepresentantes& aRepresentante) {
  // The kind is stored as the record carries it. The representative list passes "REPRESENTANTE",
  // which is also the kind its offering statement excludes by.
  db.execute(
      "INSERT INTO TMOBILEREL (CODEMPRESA, CODIGOREL, CODVEN, TABELARELACIONADA) "
      "VALUES (:CODEMPRESA, :CODIGOREL, :CODVEN, :TABELARELACIONADA)",
      {{"CODEMPRESA", aRepresentante.codempresa},
       {"CODIGOREL", aRepresentante.codigorel},
       {"CODVEN", aRepresentante.codven},
       {"TABELARELACIONADA", aRepresentante.tabelarelacionada}});
  return "Representante incluído com sucesso!";
}

}  // namespace qv::sellers
