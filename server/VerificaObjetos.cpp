/*
 * Lists the program's database objects that are missing, as readable lines. leObjetos reads the
 * system tables into sets of trimmed names, with no guard, so a failing query there reaches the
 * caller. It reads the ERP tables through seExistir, where a failure just leaves the field empty.
 * objetosFaltando then compares the expected catalogue with those sets, using the database only
 * through them.
 */
#include "server/VerificaObjetos.h"

#include <functional>

#include "platform/db/Database.h"

namespace qv::server {

namespace {

std::string s(std::string_view v) { return std::string(v); }

std::string linhaContador(const ContadorAutoinc& c) {
  return "GAUTOINC " + s(c.tabela) + "." + s(c.campo);
}

std::string linhaVersao(int versao) { return "GDIVERSOS.VERSAO_MOBILE " + std::to_string(versao); }

// Reads of ERP tables the program does not own: a missing table or column finds nothing.
void seExistir(const std::function<void()>& leitura) {
  // Only db::Error is swallowed; any other exception still reaches the caller.
  try {
    leitura();
  } catch (const db::Error&) {
  }
}

}  // namespace

std::vector<std::string> objetosFaltando(const ObjetosEsperados& e, const ObjetosEncontrados& f) {
  std::vector<std::string> faltando;
  auto tabelaExiste = [&](std::string_view t) { return f.tabelas.count(s(t)) > 0; };
  // Lookups are exact std::set matches, so names must have the same case and spelling as the
  // engine stores them.
  for (auto t : e.tabelas)
    if (!tabelaExiste(t)) faltando.push_back(s(t));
  // Columns and keys of a missing table are implied by its own line.
  for (const auto& [t, c] : e.colunas)
    if (tabelaExiste(t) && !f.colunas.count({s(t), s(c)})) faltando.push_back(s(t) + "." + s(c));
  for (const auto& r : e.restricoes)
    if (tabelaExiste(r.tabela) && !f.restricoes.count({s(r.nome), s(r.tabela), s(r.tipo)})) faltando.push_back(s(r.nome));
  // Unlike columns and keys, an index is listed even when its table is missing.
  for (const auto& i : e.indices)
    if (!f.indices.count({s(i.nome), s(i.tabela)})) faltando.push_back(s(i.nome));
  for (auto o : e.opcoesAcesso)
    if (!f.opcoesAcesso.count(s(o))) faltando.push_back(s(o));
  // Also listed when the GAUTOINC query failed, since contador then stays false.
  if (e.contador && !f.contador) faltando.push_back(linhaContador(*e.contador));
  // An absent version differs from any expected one. Example: expected 230501, found 230400 gives
  // "GDIVERSOS.VERSAO_MOBILE 230501".
  if (e.versao && f.versao != *e.versao) faltando.push_back(linhaVersao(*e.versao));
  return faltando;
}

ObjetosEncontrados leObjetos(db::Database& db, const ObjetosEsperados& e) {
  ObjetosEncontrados f;
  // TRIM lets the system tables' names compare with the catalogue's names, which have no trailing
  // blanks.
  for (const auto& r : db.query("SELECT TRIM(RDB$RELATION_NAME) AS NOME FROM RDB$RELATIONS "
                                "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"))
    f.tabelas.insert(r["NOME"].asString());
  for (const auto& r : db.query("SELECT TRIM(RDB$RELATION_NAME) AS TABELA, TRIM(RDB$FIELD_NAME) AS COLUNA "
                                "FROM RDB$RELATION_FIELDS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"))
    f.colunas.emplace(r["TABELA"].asString(), r["COLUNA"].asString());
  for (const auto& r : db.query("SELECT TRIM(RDB$CONSTRAINT_NAME) AS NOME, TRIM(RDB$RELATION_NAME) AS TABELA, "
                                "TRIM(RDB$CONSTRAINT_TYPE) AS TIPO FROM RDB$RELATION_CONSTRAINTS"))
    f.restricoes.emplace(r["NOME"].asString(), r["TABELA"].asString(), r["TIPO"].asString());
  for (const auto& r : db.query("SELECT TRIM(RDB$INDEX_NAME) AS NOME, TRIM(RDB$RELATION_NAME) AS TABELA "
                                "FROM RDB$INDICES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"))
    f.indices.emplace(r["NOME"].asString(), r["TABELA"].asString());

  seExistir([&] {
    for (const auto& r : db.query("SELECT TRIM(CODOPCAO) AS CODOPCAO FROM GOPCOESACESSO WHERE SISTEMA = :SISTEMA",
                                  {{"SISTEMA", kSistemaOpcoes}}))
      f.opcoesAcesso.insert(r["CODOPCAO"].asString());
  });
  if (e.contador) {
    seExistir([&] {
      const auto rows = db.query(
          "SELECT COUNT(*) AS N FROM GAUTOINC WHERE TABELA = :TABELA AND CAMPO = :CAMPO AND CODEMPRESA = :CODEMPRESA",
          {{"TABELA", e.contador->tabela}, {"CAMPO", e.contador->campo}, {"CODEMPRESA", e.contador->codEmpresa}});
      // COUNT(*) always yields one row, so at(0) is there whenever the query ran.
      f.contador = rows.at(0)["N"].asInt() > 0;
    });
  }
  seExistir([&] {
    const auto rows = db.query("SELECT FIRST 1 VERSAO_MOBILE FROM GDIVERSOS");
    // A null first value counts as no version, just like no row.
    if (!rows.empty() && !rows[0][0].isNull()) f.versao = rows[0][0].asInt();
  });
  return f;
}

std::vector<std::string> verificaObjetos(db::Database& db, const ObjetosEsperados& esperados) {
  return objetosFaltando(esperados, leObjetos(db, esperados));
}

}  // namespace qv::server
