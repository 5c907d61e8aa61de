/*
 * Writes one seller's TMOBILE row as an update-or-insert. kColunas lists the 34 columns once;
 * Insercao and Atualizacao build their statements from it, and Parametros binds a value to each
 * name. IncluirMobile runs the update first, which skips the key columns and the kept columns in
 * kMantidas, and runs the insert only when no row matched, both inside one transaction.
 * NovoVendedor supplies the defaults for a seller added from the picker.
 */
#include "sellers/Mobile.h"

#include <algorithm>
#include <array>

#include "sellers/RegistrosVinculo.h"
#include "server/ServerModule.h"

namespace qv::sellers {

namespace {

// The columns IncluirMobile writes, in the order of its statement.
constexpr std::array<std::string_view, 34> kColunas{
    "CODEMPRESA",     "CODVEN",          "ATIVO",         "DESCRICAO",     "QTDHISTVENDA",   "QTDHISTFINANC",
    "VERIFPARCVENC",  "VERIFLIMITECRED", "PRECO1",        "PRECO2",        "PRECO3",         "PRECO4",
    "PRECO5",         "SALDO",           "PRODSEMSALDO",  "EXPORTAIMAGEM", "HABTABELAPRECO", "HABFLEX",
    "HABALTPRECO",    "OBSERVACAO",      "PERCCOMISSAO",  "DATAULTEXPORT", "DATAULTIMPORT",  "SEQPEDIDO",
    "SEQARQUIVO",     "EMAIL",           "ZERASALDOFLEX", "PERIODOFLEX",   "VERSAOMOBILE",   "DESCONTOMAX",
    "EXPORTACLIENTE", "PRECOPADRAO",     "USER_UID",      "SALDOFLEX"};

// What a seller that is added again keeps: its counters and its cloud binding.
constexpr std::array<std::string_view, 4> kMantidas{"SEQPEDIDO", "SEQARQUIVO", "EMAIL", "USER_UID"};

bool Mantida(std::string_view coluna) {
  return std::find(kMantidas.begin(), kMantidas.end(), coluna) != kMantidas.end();
}

// The result starts "INSERT INTO TMOBILE (CODEMPRESA, CODVEN, ..." and "VALUES (:CODEMPRESA,
// :CODVEN, ...". A new column has to be added both to kColunas and to Parametros under the same
// name.
std::string Insercao() {
  std::string colunas, valores;
  for (auto c : kColunas) {
    colunas += (colunas.empty() ? "" : ", ") + std::string(c);
    valores += (valores.empty() ? ":" : ", :") + std::string(c);
  }
  return "INSERT INTO TMOBILE (" + colunas + ") VALUES (" + valores + ")";
}

std::string Atualizacao() {
  std::string sets;
  for (auto c : kColunas) {
    // The key columns go to the WHERE clause and the kept columns are left untouched, so 28 of the
    // 34 columns are set.
    if (c == "CODEMPRESA" || c == "CODVEN" || Mantida(c)) continue;
    sets += (sets.empty() ? "" : ", ") + std::string(c) + " = :" + std::string(c);
  }
  return "UPDATE TMOBILE SET " + sets + " WHERE CODEMPRESA = :CODEMPRESA AND CODVEN = :CODVEN";
}

db::Params Parametros(const TMobile& m) {
  // USER_UID is bound empty, so a newly inserted row starts with no cloud binding. The update
  // never writes USER_UID, so an existing binding stays.
  return {{"CODEMPRESA", m.CODEMPRESA},
          {"CODVEN", m.CODVEN},
          {"ATIVO", m.ATIVO},
          {"DESCRICAO", m.DESCRICAO},
          {"QTDHISTVENDA", m.QTDHISTVENDA},
          {"QTDHISTFINANC", m.QTDHISTFINANC},
          {"VERIFPARCVENC", m.VERIFPARCVENC},
          {"VERIFLIMITECRED", m.VERIFLIMITECRED},
          {"PRECO1", m.PRECO1},
          {"PRECO2", m.PRECO2},
          {"PRECO3", m.PRECO3},
          {"PRECO4", m.PRECO4},
          {"PRECO5", m.PRECO5},
          {"SALDO", m.SALDO},
          {"PRODSEMSALDO", m.PRODSEMSALDO},
          {"EXPORTAIMAGEM", m.EXPORTAIMAGEM},
          {"HABTABELAPRECO", m.HABTABELAPRECO()},
          {"HABFLEX", m.HABFLEX},
          {"HABALTPRECO", m.HABALTPRECO},
          {"OBSERVACAO", m.OBSERVACAO},
          {"PERCCOMISSAO", m.PERCCOMISSAO},
          {"DATAULTEXPORT", m.DATAULTEXPORT},
          {"DATAULTIMPORT", m.DATAULTIMPORT},
          {"SEQPEDIDO", m.SEQPEDIDO},
          {"SEQARQUIVO", m.seqarquivo},
          {"EMAIL", m.EMAIL},
          {"ZERASALDOFLEX", m.ZERASALDOFLEX},
          {"PERIODOFLEX", m.PERIODOFLEX},
          {"VERSAOMOBILE", m.VERSAOMOBILE},
          {"DESCONTOMAX", m.descontomax},
          {"EXPORTACLIENTE", m.exportacliente},
          {"PRECOPADRAO", m.precopadrao},
          {"USER_UID", std::string()},
          {"SALDOFLEX", m.SALDOFLEX}};
}

}  // namespace

TMobile TMobile::NovoVendedor(std::string_view codven) {
  TMobile m;
  // The company always comes from the server module's constant, never from the caller.
  m.CODEMPRESA = server::TuSM::kCodEmpresa;
  m.CODVEN = codven;
  m.ATIVO = "T";
  m.QTDHISTVENDA = 3;
  m.QTDHISTFINANC = 3;
  m.VERIFPARCVENC = "A";
  m.VERIFLIMITECRED = "A";
  m.PRECO1 = "T";
  m.PRECO2 = m.PRECO3 = m.PRECO4 = m.PRECO5 = "F";
  m.SALDO = "1";
  m.PRODSEMSALDO = "F";
  m.EXPORTAIMAGEM = "F";
  // Goes through the setter, which keeps "F" as given.
  m.SetHABTABELAPRECO("F");
  m.HABFLEX = "F";
  m.HABALTPRECO = "B";
  // Both synchronisation timestamps start at the creation time.
  m.DATAULTEXPORT = m.DATAULTIMPORT = AgoraLocal();
  m.ZERASALDOFLEX = "F";
  m.PERIODOFLEX = "N";
  m.exportacliente = "T";
  m.precopadrao = "1";
  m.descontomaxcliente = "F";
  return m;
}

// For example, "" becomes "T" and "F" stays "F".
void TMobile::SetHABTABELAPRECO(std::string valor) { habTabelaPreco_ = valor.empty() ? "T" : std::move(valor); }

std::string TMobile::IncluirMobile(const TMobile& aMobile) const {
  // Writes aMobile, not *this, on the server module's connection.
  return IncluirMobile(server::UniServerModule().Conexao(), aMobile);
}

std::string TMobile::IncluirMobile(db::Database& db, const TMobile& aMobile) {
  const db::Params params = Parametros(aMobile);
  db.transaction([&](db::Transaction& tx) {
    // When the update affects 0 rows, there is no row for this company and seller yet, so the
    // insert runs in the same transaction. An error thrown inside leaves the lambda and reaches
    // the caller.
    if (tx.execute(Atualizacao(), params) == 0) tx.execute(Insercao(), params);
  });
  // Reached only when neither statement threw.
  return "Vendedor Incluido com sucesso!";
}

}  // namespace qv::sellers
