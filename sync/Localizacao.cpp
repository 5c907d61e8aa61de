/*
 * Moves a customer position reported by a seller into FCFO. IncluirLocalizacoes reads the stored
 * coordinates and trade name, and returns early when the customer is missing or the position is
 * unchanged. Otherwise it updates both coordinates and then appends a GAUDITORIA row through the
 * same transaction. The audit row formats its numbers with NumeroRegional and names the seller by
 * the TVENDEDOR name, which is looked up on each call.
 */
#include "sync/Localizacao.h"

#include <cstdio>

#include "sync/ImportaComum.h"

namespace qv::sync {

namespace {

using qv::db::Transaction;

std::string nomeDoVendedor(Transaction& tx, const TLocalizacao& l) {
  const auto rows = tx.query("SELECT NOME FROM TVENDEDOR WHERE CODEMPRESA = :EMP AND CODVEN = :VEN",
                             {{"EMP", l.codempresa}, {"VEN", l.codven}});
  // A seller absent from TVENDEDOR is audited under an empty user name, and the insert still goes
  // ahead.
  return rows.empty() ? std::string() : rows[0][0].asString();
}

void registraAuditoria(Transaction& tx, const TLocalizacao& l, const std::string& nomeFantasia,
                       const std::string& usuario) {
  const std::string texto = "EMPRESA= " + std::to_string(l.codempresa) + ",VENDEDOR=" + l.codven +
                            ", CODIGO=" + l.codcfo + ", NOMEFANTASIA=" + nomeFantasia;
  const std::string campos =
      "LATITUDE= " + NumeroRegional(l.latitude) + ", LONGITUDE=" + NumeroRegional(l.longitude);
  tx.execute(
      "INSERT INTO GAUDITORIA (USUARIO, COMPUTADOR, DATAHORA, OPERACAO, TABELA, USUARIOWINDOWS, CAMPOCHAVE, "
      "CODEMPRESA, TEXTO, CAMPOSALTERADOS) VALUES (:USUARIO, 'PELLIO', CURRENT_TIMESTAMP, 'ALTERACAO', 'FCFO', "
      ":USUARIOWINDOWS, -1, :EMP, :TEXTO, :CAMPOS)",
      {{"USUARIO", nomeDoVendedor(tx, l)},
       {"USUARIOWINDOWS", usuario},
       {"EMP", l.codempresa},
       {"TEXTO", texto},
       {"CAMPOS", campos}});
}

}  // namespace

std::string NumeroRegional(double valor) {
  char buf[64];
  // %.15g switches to exponent form for very small or very large values, so 0.00001 becomes
  // "1e-05" before the comma swap.
  std::snprintf(buf, sizeof buf, "%.15g", valor);
  std::string s = buf;
  for (auto& c : s)
    if (c == '.') c = ',';
  return s;
}

ResultadoLocalizacao IncluirLocalizacoes(Transaction& tx, const TLocalizacao& l, const std::string& usuario) {
  const auto rows = ConsultaDaChave("codcfo", [&] {
    return tx.query(
        "SELECT F.LATITUDE, F.LONGITUDE, F.NOMEFANTASIA FROM FCFO F WHERE F.CODEMPRESA = :EMP AND F.CODCFO = :COD",
        {{"EMP", l.codempresa}, {"COD", l.codcfo}});
  });
  if (rows.empty()) return ResultadoLocalizacao::ClienteInexistente;
  const auto& atual = rows[0];
  // A NULL stored coordinate never counts as equal, so a customer without a position is always
  // written. The test is exact, so 1.0000001 against a stored 1.0 counts as a change.
  const auto igual = [](const qv::db::Value& v, double novo) { return !v.isNull() && v.asDouble() == novo; };
  if (igual(atual[0], l.latitude) && igual(atual[1], l.longitude)) return ResultadoLocalizacao::SemAlteracao;
  tx.execute(
      "UPDATE FCFO F SET F.LATITUDE = :LATITUDE, F.LONGITUDE = :LONGITUDE WHERE F.CODEMPRESA = :CODEMPRESA "
      "AND F.CODCFO = :CODCFO",
      {{"LATITUDE", l.latitude}, {"LONGITUDE", l.longitude}, {"CODEMPRESA", l.codempresa}, {"CODCFO", l.codcfo}});
  // The trade name comes from the row read before the update, which leaves that column as it was.
  registraAuditoria(tx, l, atual[2].asString(), usuario);
  return ResultadoLocalizacao::Alterada;
}

}  // namespace qv::sync
