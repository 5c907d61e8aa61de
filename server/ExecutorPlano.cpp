/*
 * Runs the catalogue's plans group by group. Each group's conditions are checked against the
 * catalogue tables and the stored version, and a group runs its statements only when every
 * condition holds, either in one transaction or one by one, stopping at the first failure. A
 * failure in a group marked falhaEncerra ends the walk and keeps its error. Otherwise the group's
 * cleanup statements run whatever happened, and its seTudoCerto statements run only when both the
 * main statements and the cleanup succeeded. Every failed statement is recorded in the result, in
 * order.
 */
#include "server/ExecutorPlano.h"

#include "server/VerificaObjetos.h"

namespace qv::server {

namespace {

// A database whose version query returns no row reads as version 0.
long long versaoGravada(db::Database& db) {
  const auto rows = db.query(kConsultaVersao);
  return rows.empty() ? 0 : rows[0][0].asInt();
}

bool tabelaExiste(db::Database& db, const std::string& tabela) {
  return !db.query("SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :T", {{"T", tabela}}).empty();
}

bool tabelaTemLinhas(db::Database& db, const std::string& tabela) {
  return !db.query("SELECT FIRST 1 1 FROM " + tabela).empty();
}

bool vale(db::Database& db, const Condicao& c) {
  switch (c.tipo) {
    case Condicao::Tipo::VersaoNaFaixa: {
      const long long v = versaoGravada(db);
      // The range is open below and closed above: with acimaDe 3 and ate 5, versions 4 and 5 apply
      // but 3 does not.
      return c.acimaDe < v && v <= c.ate;
    }
    case Condicao::Tipo::TabelaAusente: return !tabelaExiste(db, c.tabela);
    // Existence is checked first, so the SELECT FIRST is never issued on a missing table; a
    // missing table is neither empty nor with rows.
    case Condicao::Tipo::TabelaVazia: return tabelaExiste(db, c.tabela) && !tabelaTemLinhas(db, c.tabela);
    case Condicao::Tipo::TabelaComLinhas: return tabelaExiste(db, c.tabela) && tabelaTemLinhas(db, c.tabela);
    case Condicao::Tipo::ObjetosCompletos: {
      auto esperados = objetosSemChaves();
      // The version is left out of the expected objects, so only the objects are compared;
      // complete means verificaObjetos reports nothing.
      esperados.versao.reset();
      return verificaObjetos(db, esperados).empty();
    }
    case Condicao::Tipo::RestricaoAusente:
      return db.query("SELECT 1 FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_NAME = :N", {{"N", c.tabela}})
          .empty();
  }
  // Reached only for a value outside the enum's cases.
  return false;
}

// Runs statements each on its own; true when all succeeded. Stops at the first failure when asked.
bool executa(db::Database& db, const std::vector<std::string>& comandos, bool paraNaFalha, ResultadoPlano& r,
             std::string* erro = nullptr) {
  bool tudoCerto = true;
  for (const auto& c : comandos) {
    try {
      db.execute(c);
    } catch (const db::Error& e) {
      r.falhas.push_back(c);
      if (erro) *erro = e.what();
      tudoCerto = false;
      // Without paraNaFalha the loop goes on past a failure, so every statement is tried and every
      // failure recorded, but the result is still false.
      if (paraNaFalha) break;
    }
  }
  return tudoCerto;
}

// Every column the table holds now (an older table may keep columns the catalogue dropped).
std::vector<std::string> colunasDaTabela(db::Transaction& tx, const std::string& tabela) {
  std::vector<std::string> colunas;
  for (const auto& r : tx.query("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :T "
                                "ORDER BY RDB$FIELD_POSITION",
                                {{"T", tabela}}))
    colunas.push_back(r[0].asString());
  return colunas;
}

bool executaEmTransacao(db::Database& db, const Grupo& g, ResultadoPlano& r, std::string& erro) {
  const auto& comandos = g.comandos;
  try {
    db.transaction([&](db::Transaction& tx) {
      if (!g.semDuplicatas.empty()) {
        // The table's current columns feed the duplicate removal, and an empty list means the
        // table is absent, which fails the whole group.
        const auto colunas = colunasDaTabela(tx, g.semDuplicatas);
        if (colunas.empty()) throw db::Error("Tabela " + g.semDuplicatas + " não encontrada.");
        tx.execute(removeDuplicatas(g.semDuplicatas, colunas));
      }
      for (const auto& c : comandos) tx.execute(c);
    });
    return true;
  } catch (const db::Error& e) {
    // Only the group's first statement is recorded, whichever statement threw inside the
    // transaction.
    r.falhas.push_back(comandos.front());
    erro = e.what();
    return false;
  }
}

}  // namespace

ResultadoPlano executaPlano(db::Database& db, const Plano& plano) {
  ResultadoPlano r;
  for (const auto& g : plano) {
    bool aplica = true;
    // The && skips the remaining conditions once one fails, so they are not queried.
    for (const auto& c : g.condicoes) aplica = aplica && vale(db, c);
    if (!aplica) continue;
    std::string erro;
    bool ok = g.umaTransacao ? executaEmTransacao(db, g, r, erro) : executa(db, g.comandos, true, r, &erro);
    if (!ok && g.falhaEncerra) {
      r.encerrado = true;
      r.erro = erro;
      return r;
    }
    // The cleanup call stands before && ok, so it runs even when ok is already false; a failing
    // cleanup also withholds seTudoCerto.
    ok = executa(db, g.limpeza, false, r) && ok;
    if (ok) executa(db, g.seTudoCerto, false, r);
  }
  return r;
}

void criaObjetosDoPrograma(db::Database& db) {
  // The results are dropped, so failures here surface nowhere; the upgrade runs after the setup
  // even if setup statements failed.
  executaPlano(db, planoPrimeiraConfig());
  executaPlano(db, planoAtualizacao());
}

// The statements are joined with no separator, in plan, group and statement order.
std::string textoDosPlanos() {
  std::string texto;
  for (const auto& plano : {planoPrimeiraConfig(), planoAtualizacao()})
    for (const auto& grupo : plano)
      for (const auto& comando : grupo.comandos) texto += comando;
  return texto;
}

}  // namespace qv::server
