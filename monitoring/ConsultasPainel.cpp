/*
 * Builds the SQL of the panel's three lists from fixed text plus bound parameters, with the
 * company fixed at code 1, and turns their rows into grid text. ConsultaMovimentos and
 * ConsultaRota share the movement joins and go through ConsultaDoPeriodo, which binds the kind,
 * seller and period, adds the optional search and orders by IDMOV. ConsultaPreCadastros builds its
 * own filters. LinhasConsulta maps each grid column to a row field once, from the first row, and
 * formats values on demand with Dinheiro, DataBR, DataHoraBR or the value's own text.
 */
#include "monitoring/ConsultasPainel.h"

#include "platform/text/Dates.h"
#include "platform/text/Numbers.h"
#include "platform/text/TextHelpers.h"
#include "platform/text/Utf8.h"

namespace qv::monitoring {

namespace {

constexpr const char* kCodEmpresa = "1";
// The search text compared with short columns: a parameter takes the type of the column it meets,
// so a text longer than the column would not even bind.
constexpr const char* kPesquisa = "CAST(:PESQ AS VARCHAR(1000))";
// Two characters longer than the search text, for the '%' that AdicionaPesquisaMovimento puts on
// each side.
constexpr const char* kPadrao = "CAST(:PADRAO AS VARCHAR(1002))";

// Movements joined to their customer and seller, and to the seller's movement types of the
// chosen kind.
constexpr const char* kJuncoesMovimento =
    " FROM TMOV M"
    " LEFT OUTER JOIN FCFO F ON F.CODEMPRESA = M.CODEMPRESA AND F.CODCFO = M.CODCFO"
    " LEFT OUTER JOIN TVENDEDOR VE ON VE.CODEMPRESA = M.CODEMPRESA AND VE.CODVEN = M.CODVEN1";
// Appended only by the list and route statements; it needs :TIPO, which ConsultaDoPeriodo always
// binds.
constexpr const char* kJuncaoTipoMov =
    " LEFT OUTER JOIN TMOBILETIPOMOV TM ON TM.CODEMPRESA = M.CODEMPRESA AND TM.CODVEN = M.CODVEN1"
    " AND TM.TIPOMOV = :TIPO";

// The search of the movement lists: the number, the type code or the customer code exactly, the
// trade name as a substring, or the id. The text goes in upper case as typed (untrimmed).
void AdicionaPesquisaMovimento(std::string& sql, db::Params& params, const std::string& pesquisa) {
  // A search of blanks only adds nothing, so the statement then carries no PESQ or PADRAO
  // parameter.
  if (text::Trim(pesquisa).empty()) return;
  const std::string v = text::UpperCase(pesquisa);
  sql += std::string(" AND ((UPPER(M.NUMEROMOV) = ") + kPesquisa + ") OR (UPPER(M.CODTMV) = " + kPesquisa +
         ") OR (UPPER(M.CODCFO) = " + kPesquisa + ") OR (UPPER(F.NOMEFANTASIA) LIKE " + kPadrao +
         ") OR (CAST(M.IDMOV AS VARCHAR(30)) = " + kPesquisa + "))";
  // One PESQ serves every equality and one PADRAO every LIKE; for example "abc " searches = 'ABC '
  // and LIKE '%ABC %'.
  params.push_back({"PESQ", v});
  params.push_back({"PADRAO", "%" + v + "%"});
}

// Runs a movement statement of the seller, kind and period with the search, by IDMOV.
db::Rows ConsultaDoPeriodo(db::Database& db, std::string sql, const FiltroMovimentos& f) {
  // The kind letter is bound as one-character text. The statement passed in must use :TIPO,
  // :CODVEN, :INI and :FIM, as both callers' statements do.
  db::Params params{{"TIPO", std::string(1, f.tipo)}, {"CODVEN", f.codven}, {"INI", f.inicio}, {"FIM", f.fim}};
  AdicionaPesquisaMovimento(sql, params, f.pesquisa);
  sql += " ORDER BY M.IDMOV";
  return db.query(sql, params);
}

}  // namespace

const std::vector<std::string>& ItensTipoMov() {
  static const std::vector<std::string> itens{"Orçamento", "Bonificação", "Devolução", "Pré-Venda"};
  return itens;
}

char LetraTipoMov(int item) {
  static constexpr char letras[] = "OBDP";
  // Positions 0 to 3 follow ItensTipoMov's order; any other index falls back to Pré-Venda.
  return item >= 0 && item < 4 ? letras[item] : 'P';
}

const std::vector<std::string>& ItensStatusPreCad() {
  static const std::vector<std::string> itens{"Aprovados", "Reprovados", "Pendentes", "Todos"};
  return itens;
}

std::optional<char> LetraStatusPreCad(int item) {
  static constexpr char letras[] = "ARP";
  if (item >= 0 && item < 3) return letras[item];
  return std::nullopt;
}

db::Rows ConsultaMovimentos(db::Database& db, const FiltroMovimentos& f) {
  // Only rows the app created (IDMOVMOBILE above 0) are kept. The type join is outer, but
  // comparing M.CODTMV with TM.CODTMV drops movements whose type the seller does not link to the
  // kind.
  std::string sql =
      std::string("SELECT M.CODFILIAL, M.IDMOV, M.NUMEROMOV, M.CODCFO, F.NOMEFANTASIA, M.DATAEMISSAO, M.VALORBRUTO,"
                  " M.VALORDESC, M.VALORLIQUIDO, M.CODVEN1, VE.NOME AS NOMEVENDEDOR") +
      kJuncoesMovimento + kJuncaoTipoMov + " WHERE M.CODEMPRESA = " + kCodEmpresa +
      " AND COALESCE(M.IDMOVMOBILE, 0) > 0 AND M.CODVEN1 = :CODVEN AND M.CODTMV = TM.CODTMV"
      " AND M.DATAEMISSAO BETWEEN :INI AND :FIM";
  return ConsultaDoPeriodo(db, sql, f);
}

db::Rows ConsultaPreCadastros(db::Database& db, const FiltroPreCadastros& f) {
  std::string sql = std::string(
                        "SELECT F.CODCFO, F.NOMEFANTASIA, F.NOME, F.CGCCFO, F.INSCRESTADUAL, F.TIPO, F.RUA, F.NUMERO,"
                        " F.COMPLEMENTO, F.BAIRRO, F.CIDADE, F.CODETD, F.CEP, F.TELEFONE, F.IDPRECLI,"
                        " F.STATUSPRECADASTRO, F.DATACRIACAO, F.INDICADORIE FROM FCFO F WHERE F.CODEMPRESA = ") +
                    kCodEmpresa +
                    " AND COALESCE(F.IDPRECLI, 0) > 0 AND CAST(F.DATACRIACAO AS DATE) BETWEEN :INI AND :FIM";
  // No seller is bound here, so the pre-registrations of every seller come back.
  db::Params params{{"INI", f.inicio}, {"FIM", f.fim}};
  if (f.status) {
    sql += " AND F.STATUSPRECADASTRO = :STATUS";
    params.push_back({"STATUS", std::string(1, *f.status)});
  }
  if (!text::Trim(f.pesquisa).empty()) {
    const std::string v = text::UpperCase(f.pesquisa);
    // The id and the state code must equal the text; every other field matches it as a substring.
    sql += std::string(" AND ((UPPER(F.CODCFO) LIKE ") + kPadrao + ") OR (CAST(F.IDPRECLI AS VARCHAR(30)) = " +
           kPesquisa + ") OR (UPPER(F.CGCCFO) LIKE " + kPadrao + ") OR (UPPER(F.NOMEFANTASIA) LIKE " + kPadrao +
           ") OR (UPPER(F.CIDADE) LIKE " + kPadrao + ") OR (UPPER(F.CODETD) = " + kPesquisa +
           ") OR (UPPER(F.CEP) LIKE " + kPadrao + ") OR (UPPER(F.NOME) LIKE " + kPadrao + "))";
    params.push_back({"PESQ", v});
    params.push_back({"PADRAO", "%" + v + "%"});
  }
  return db.query(sql, params);
}

db::Rows ConsultaRota(db::Database& db, const FiltroMovimentos& f) {
  // The log is joined as text: it also holds pre-registration rows keyed by customer codes.
  std::string sql =
      std::string("SELECT FIRST 100 M.IDMOV, M.NUMEROMOV, M.CODCFO, F.NOMEFANTASIA, M.VALORBRUTO, M.VALORDESC,"
                  " M.VALORDESP, M.VALORFRETE, M.VALORLIQUIDO, M.CODVEN1, VE.NOME AS NOMEVENDEDOR, TM.TIPOMOV,"
                  " COALESCE(F.TELEFONE, '') AS TELEFONE, M.STATUS, COALESCE(F.TELEFONE2, '') AS TELEFONE2,"
                  " PE.LATITUDE, PE.LONGITUDE, PE.DATAFINALIZACAO, PE.DATAEMISSAO AS CHECKIN") +
      kJuncoesMovimento +
      " LEFT OUTER JOIN TMOBILEPEDIDO PE ON PE.CODEMPRESA = M.CODEMPRESA AND PE.TABELADESTINO = 'TMOV'"
      " AND PE.SEQUENCIALZYN = CAST(M.IDMOV AS VARCHAR(30))" +
      kJuncaoTipoMov + " WHERE M.CODEMPRESA = " + kCodEmpresa +
      " AND PE.SEQUENCIALZYN = CAST(M.IDMOV AS VARCHAR(30)) AND M.CODVEN1 = :CODVEN AND M.CODTMV = TM.CODTMV"
      " AND M.DATAEMISSAO BETWEEN :INI AND :FIM";
  // Because the WHERE repeats the log join's key, movements without a log row are left out. FIRST
  // 100 then keeps the first 100 by IDMOV after the ORDER BY that ConsultaDoPeriodo adds.
  return ConsultaDoPeriodo(db, sql, f);
}

std::string Dinheiro(const db::Value& v) {
  // A NULL becomes a zero amount. The raw value is read with four decimal places, so a raw
  // 12345000 formats as 1.234,50.
  const auto valor = v.isNull() ? db::Currency() : v.asCurrency();
  return text::FormatMoney(text::Decimal::FromScaled(valor.raw(), 4));
}

std::string DataBR(const db::Value& v) {
  if (v.isNull()) return {};
  // A timestamp keeps only its date; any other kind is read as a date.
  const db::Date d = v.kind() == db::Value::Kind::Timestamp ? v.asTimestamp().date : v.asDate();
  return text::FormatDateBR({d.year, d.month, d.day});
}

std::string DataHoraBR(const db::Value& v) {
  if (v.isNull()) return {};
  const db::Timestamp t = v.asTimestamp();
  return text::FormatDateTimeBR({{t.date.year, t.date.month, t.date.day}, t.time.hour, t.time.minute, t.time.second});
}

LinhasConsulta::LinhasConsulta(db::Rows linhas, std::vector<Coluna> colunas, const char* chave)
    : linhas_(std::move(linhas)), colunas_(std::move(colunas)) {
  // With no rows, no positions or key are looked up and the key stays -1. RowCount is then 0, so
  // Key and Text return empty.
  if (linhas_.empty()) return;
  // Positions are taken from the first row only, on the rule that every row of one result has the
  // same columns; a missing field gives -1.
  for (const auto& c : colunas_) indices_.push_back(linhas_[0].indexOf(c.campo));
  chave_ = linhas_[0].indexOf(chave);
}

std::string LinhasConsulta::Key(int row) const {
  if (chave_ < 0 || row < 0 || row >= RowCount()) return {};
  return linhas_[row][chave_].asString();
}

std::string LinhasConsulta::Text(int row, int column) const {
  if (row < 0 || row >= RowCount() || column < 0 || column >= static_cast<int>(colunas_.size())) return {};
  const int indice = indices_[column];
  // A column whose field the result lacks shows empty rather than failing.
  if (indice < 0) return {};
  const db::Value& v = linhas_[row][indice];
  // Without a formatter the value's own text is shown.
  return colunas_[column].formato ? colunas_[column].formato(v) : v.asString();
}

}  // namespace qv::monitoring
