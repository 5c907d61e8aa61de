/*
 * Writes condpgto.json, a single array of the company's exported payment conditions that gets one
 * queue row per seller, and statusmov<CODVEN>.json for each seller, holding the orders that seller
 * sent from the app. QryVen reads the company's active TMOBILE rows. Both stages run inside
 * ExecutaEstagio, so an exception leaves their queue empty and becomes the stage's error line.
 */
#include "sync/ArquivoCondPgto.h"

namespace qv::sync {

namespace {

using db::Row;
using db::Rows;

// Active TMOBILE rows that have both an email and a user id, with the seller's name and phone, the
// company's address and two GPARAMETROS values as extra columns.
constexpr const char* kQryVen =
    "SELECT TM.*, TV.NOME AS NOMEVEND, TV.TELEFONE1 AS TELVEND, GE.RUA AS RUAEMPRESA,"
    " GE.COMPLEMENTO AS COMPLEMENTOEMPRESA, GE.BAIRRO AS BAIRROEMPRESA, GE.CEP AS CEPEMPRESA,"
    " GE.EMAIL AS EMAILEMPRESA, GE.FAX AS FAXEMPRESA, GE.NUMERO AS NUMEROEMPRESA, GE.NOMEFANTASIA AS NOMEEMPRESA,"
    " GE.TELEFONE AS TELEMPRESA, GE.CIDADE AS CIDADEEMPRESA, GP1.PARVALOR AS CODCFOCONS, GP2.PARVALOR AS CODPRDGERAL"
    " FROM TMOBILE TM"
    " LEFT OUTER JOIN TVENDEDOR TV ON TV.CODEMPRESA = TM.CODEMPRESA AND TV.CODVEN = TM.CODVEN"
    " LEFT OUTER JOIN GEMPRESA GE ON GE.CODEMPRESA = TM.CODEMPRESA"
    " LEFT OUTER JOIN GPARAMETROS GP1 ON GP1.CODEMPRESA = TM.CODEMPRESA AND GP1.PARAMETRO = 'T_CODCFOCONSUMIDOR'"
    " LEFT OUTER JOIN GPARAMETROS GP2 ON GP2.CODEMPRESA = TM.CODEMPRESA AND GP2.PARAMETRO = 'T_CODPRODGERAL'"
    " WHERE TM.CODEMPRESA = :EMP AND COALESCE(TM.ATIVO,'F') = 'T' AND COALESCE(TM.EMAIL,'') <> ''"
    " AND COALESCE(TM.USER_UID,'') <> ''";

// The TCONDPGTOFILIAL join selects none of its columns; grouping by all six columns folds the
// duplicate rows it produces back into one row per condition.
constexpr const char* kCondicoes =
    "SELECT PG.CODCONDPGTO, PG.NOME,  COALESCE(PG.ACRESC_DESC,0) AS ACRESC_DESC, PG.AVISTA,"
    " COALESCE(PG.ACESSOFILIAL, '') ACESSOFILIAL,  COALESCE(PG.CODPORT, '') AS CODPORTADOR  FROM TCONDPGTO PG "
    " LEFT OUTER JOIN TCONDPGTOFILIAL PGF ON PGF.CODEMPRESA = PG.CODEMPRESA AND  PGF.CODCONDPGTO = PG.CODCONDPGTO "
    " WHERE  PG.CODEMPRESA = :EMP AND  COALESCE(PG.INATIVO,'F') = 'F' AND COALESCE(PG.EXPORTAPALM, 'F') = 'T'"
    " GROUP BY 1,2,3,4,5,6";

// M.IDMOV IS NOT NULL turns the TMOV outer join into an inner one. Only orders with TMOV as their
// destination and an emission between CURRENT_TIMESTAMP-60 and now are read, in app sequence
// order.
constexpr const char* kStatusMov =
    "SELECT PD.CODFILIAL, PD.CODVEN, PD.SEQUENCIALMOB, M.IDMOV, M.NUMEROMOV,"
    " COALESCE(MR.IDMOVDESTINO, '0') AS IDMOVDESTINO,"
    " CASE WHEN COALESCE(M.STATUSPEDIDO, '') = '' THEN 'D' ELSE M.STATUSPEDIDO END AS STATUSPEDIDO,"
    " COALESCE(M.STATUS, 'C') AS STATUSMOV, M.DATAEMISSAO, M.DATAENTREGA AS DATAPREVENTREGA, PD.VERSAOMOBILE,"
    " M.ULTIMAALTERACAO AS DATAALTERACAO"
    " FROM TMOBILEPEDIDO PD"
    " LEFT OUTER JOIN TMOV M ON M.CODEMPRESA = :EMP AND M.IDMOV = PD.SEQUENCIALZYN"
    " LEFT OUTER JOIN TMOVREL MR ON MR.CODEMPRESA = :EMP AND MR.IDMOVORIGEM = PD.SEQUENCIALZYN"
    " WHERE COALESCE(PD.CODEMPRESA, 1) = :EMP AND PD.CODVEN = :CODVEN AND PD.TABELADESTINO = 'TMOV' AND"
    " M.IDMOV IS NOT NULL AND PD.DATAEMISSAO BETWEEN CURRENT_TIMESTAMP-60 AND CURRENT_TIMESTAMP"
    " ORDER BY PD.SEQUENCIALMOB";

// Objects of an array written after an opening line of its own: members one per line,
// "}," and "{" between objects, "}]" after the last.
void ObjetosSeguidos(EscritorJson& saida, const Rows& linhas, Progresso* progresso = nullptr) {
  // The caller has already written the line holding the first "{". With no rows, only "}]" would
  // be written, so both callers handle the empty case themselves.
  for (size_t i = 0; i < linhas.size(); ++i) {
    if (i > 0) saida.SeparaObjetos();
    saida.MembrosDaLinha(linhas[i]);
    saida.FechaMembros();
    if (progresso) progresso->Avanca();
  }
  saida.FechaArray();
}

void EscreveCondicoes(const std::filesystem::path& arquivo, const Rows& condicoes, Progresso& progresso) {
  EscritorJson saida(arquivo);
  if (condicoes.empty()) {
    // An empty list still gives a valid JSON file.
    saida.Linha("[]");  // an empty list that still reads as JSON
  } else {
    // A CR, not a CRLF, sits between "[" and "{" inside this line.
    saida.Linha("[\r{");
    ObjetosSeguidos(saida, condicoes, &progresso);
  }
  // FechaArray already ended its line, so this adds a blank line at the end of the file.
  saida.Linha();  // the file ends with an empty line
  saida.Conclui();
}

void EscreveStatus(const std::filesystem::path& arquivo, const Rows& pedidos) {
  EscritorJson saida(arquivo);
  // The opening brace is followed by a CR and then the line's own CRLF.
  saida.Linha("{\r");
  if (pedidos.empty()) {
    // A blank line is written before the empty array.
    saida.Linha();
    saida.Linha("\"movimentos\":[]");
  } else {
    saida.Linha("\"movimentos\":[{");
    ObjetosSeguidos(saida, pedidos);
  }
  saida.Linha("\r}");
  saida.Conclui();
}

}  // namespace

db::Rows QryVen(db::Database& db, int codEmpresa) { return db.query(kQryVen, {{"EMP", codEmpresa}}); }

ResultadoEstagio GeraArquivoCondPgto(db::Database& db, int codEmpresa, const std::filesystem::path& pastaUpload,
                                     Progresso& progresso, const db::Rows& vendedores) {
  return ExecutaEstagio("condpgto.json", [&](ResultadoEstagio& r) {
    // Zeroed before the query, so the timer shows nothing done while the query runs.
    progresso.Zera();
    const Rows condicoes = db.query(kCondicoes, {{"EMP", codEmpresa}});
    progresso.DefineTotal(static_cast<int>(condicoes.size()));
    const auto arquivo = pastaUpload / "condpgto.json";
    EscreveCondicoes(arquivo, condicoes, progresso);
    r.arquivos.push_back(arquivo);
    r.registros = static_cast<int>(condicoes.size());
    // With no conditions, the file is still written and listed and the stage still succeeds, but
    // nothing is queued.
    if (condicoes.empty()) return;
    // Every seller's queue row points to the same shared file.
    for (const Row& v : vendedores) r.fila.push_back("condpgto" + v["CODVEN"].asString());
  });
}

ResultadoEstagio GeraArquivosStatusMov(db::Database& db, int codEmpresa, const std::filesystem::path& pastaUpload,
                                       Progresso& progresso, const db::Rows& vendedores) {
  return ExecutaEstagio("statusmov", [&](ResultadoEstagio& r) {
    progresso.Zera();
    progresso.DefineTotal(static_cast<int>(vendedores.size()));
    for (const Row& v : vendedores) {
      const std::string codven = v["CODVEN"].asString();
      // CODVEN comes from the database, so it is filtered before going into the file name; the
      // queue row keeps it unfiltered.
      const auto arquivo = pastaUpload / NomeArquivoSeguro("statusmov" + codven + ".json");
      // One query runs per seller, and a seller with no orders still gets a file, holding an empty
      // array.
      EscreveStatus(arquivo, db.query(kStatusMov, {{"EMP", codEmpresa}, {"CODVEN", codven}}));
      progresso.Avanca();
      r.arquivos.push_back(arquivo);
      r.fila.push_back("statusmov" + codven);
      // Counts files written, one for each seller, not orders.
      ++r.registros;
    }
  });
}

}  // namespace qv::sync
