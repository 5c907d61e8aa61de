/*
 * Implements TFuncoes's helpers on one database connection, the key counters and the per-run
 * record of taken keys. Scalar readers go through firstValue, which turns any failure into an
 * empty result, while counters run in transactions that are retried on update conflicts.
 * ChaveLivre draws values from a GAUTOINC row or a generator and asks ChavesTomadasDaCorrida
 * whether the key is taken. It draws again past each taken key and keeps the first and last
 * skipped for the log. ChavesTomadasDaCorrida keeps a thread-local pointer to the run's instance;
 * with none, each check is one look-up.
 */
#include "server/Funcoes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iostream>
#include <limits>

#include "platform/text/Dates.h"
#include "platform/text/TextHelpers.h"
#include "server/ServerModule.h"

namespace qv::server {

using qv::db::Error;
using qv::db::Rows;
using qv::db::Transaction;
using qv::db::Value;

namespace {

// Up to 50 attempts in all; the conflict of the 50th is rethrown.
constexpr int kConflictRetries = 50;

// Runs a counter update until it no longer collides with a concurrent one.
template <class F>
auto retryOnConflict(qv::db::Database& db, F&& work) {
  for (int attempt = 1;; ++attempt) {
    try {
      // Each attempt runs the whole work again in a new transaction, so the work must bear being
      // repeated.
      return db.transaction(work);
    } catch (const Error& e) {
      // Any error other than an update conflict is rethrown at once.
      if (!e.isUpdateConflict() || attempt >= kConflictRetries) throw;
    }
  }
}

// Where each counter's keys go. Table and column names come only from here.
struct DestinoDoContador {
  const char* nome;     // as the server log names it
  const char* tabela;   // the GAUTOINC row; none for a generator
  const char* campo;
  const char* gerador;  // the generator drawn instead of a GAUTOINC row
  const char* tabelaDaChave;
  const char* colunaDaChave;
  bool daEmpresa;       // the key is the company's (:EMP), not the whole table's
  const char* ocupada;  // a row when :CHAVE is taken
  // The reading of the taken values from :DESDE up, in order, after its "SELECT FIRST n" (a
  // window at a time); none where the key is not the drawn number itself (the customer code is
  // text under the ERP's mask, and the customer table's primary key in every ERP).
  const char* tomadasDesde;
};

// Any value other than the first two, IdMovimento included, gets the movement's destination.
const DestinoDoContador& destino(ContadorDeChave contador) {
  static const DestinoDoContador kCodigoCliente{
      "Contador FCFO.C", "FCFO", "C", nullptr, "FCFO", "CODCFO", true,
      "SELECT 1 FROM FCFO WHERE CODEMPRESA = :EMP AND CODCFO = :CHAVE", nullptr};
  static const DestinoDoContador kIdCliente{
      "Gerador GEN_FCFO_ID", nullptr, nullptr, "GEN_FCFO_ID", "FCFO", "ID", false,
      "SELECT FIRST 1 1 FROM FCFO WHERE ID = :CHAVE",
      "ID FROM FCFO WHERE ID >= :DESDE ORDER BY ID"};
  static const DestinoDoContador kMovimento{
      "Contador TMOV.IDMOV", "TMOV", "IDMOV", nullptr, "TMOV", "IDMOV", true,
      "SELECT 1 FROM TMOV WHERE CODEMPRESA = :EMP AND IDMOV = :CHAVE",
      "IDMOV FROM TMOV WHERE CODEMPRESA = :EMP AND IDMOV >= :DESDE ORDER BY IDMOV"};
  switch (contador) {
    case ContadorDeChave::CodigoCliente: return kCodigoCliente;
    case ContadorDeChave::IdCliente: return kIdCliente;
    case ContadorDeChave::IdMovimento: break;
  }
  return kMovimento;
}

// Whether an active index of the ERP serves the look-up of a key: its first column is the key's,
// or, for a company's key, the company's followed by the key's.
bool indiceServe(Transaction& tx, const DestinoDoContador& d) {
  // EMPRESA is bound as 1 or 0, so the second-position branch applies only to company keys.
  return !tx.query("SELECT FIRST 1 1 FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
                   "WHERE I.RDB$RELATION_NAME = :TABELA AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0 "
                   "AND TRIM(S.RDB$FIELD_NAME) = :COLUNA AND (S.RDB$FIELD_POSITION = 0 OR (:EMPRESA = 1 AND "
                   "S.RDB$FIELD_POSITION = 1 AND EXISTS (SELECT 1 FROM RDB$INDEX_SEGMENTS E WHERE "
                   "E.RDB$INDEX_NAME = I.RDB$INDEX_NAME AND E.RDB$FIELD_POSITION = 0 AND "
                   "TRIM(E.RDB$FIELD_NAME) = 'CODEMPRESA')))",
                   {{"TABELA", d.tabelaDaChave}, {"COLUNA", d.colunaDaChave}, {"EMPRESA", d.daEmpresa ? 1 : 0}})
              .empty();
}

// Set by the first ChavesTomadasDaCorrida made on this thread and cleared only by that same one's
// destructor.
thread_local ChavesTomadasDaCorrida* tCorridaAtual = nullptr;

// Whether a row the transaction sees holds `chave`.
bool Ocupada(Transaction& tx, ContadorDeChave contador, int codEmpresa, const Value& chave) {
  return !tx.query(destino(contador).ocupada, {{"EMP", codEmpresa}, {"CHAVE", chave}}).empty();
}

// Pads with zeros and never cuts: "57" at width 6 gives "000057", "1234567" at width 6 stays as it
// is, and a width of 0 or less changes nothing.
std::string leftPad(std::string number, int64_t width) {
  if (width > 0 && static_cast<int64_t>(number.size()) < width)
    number.insert(0, static_cast<size_t>(width) - number.size(), '0');
  return number;
}

}  // namespace

TFuncoes::TFuncoes() : db_(UniServerModule().Conexao()) {}

std::optional<Value> TFuncoes::firstValue(std::string_view sql, const Params& params) {
  try {
    Rows rows = db_.query(sql, params);
    // No row, no column, a NULL or a failing statement all become nullopt, which the three
    // ExecutaSQL forms turn into 0, empty text or a default Currency.
    if (rows.empty() || rows[0].size() == 0 || rows[0][0].isNull()) return std::nullopt;
    return rows[0][0];
  } catch (const Error&) {
    return std::nullopt;
  }
}

int64_t TFuncoes::ExecutaSQL(std::string_view sql, const Params& params) {
  auto v = firstValue(sql, params);
  // A value that does not convert to an integer also gives 0.
  return v ? v->asIntOr(0) : 0;
}

std::string TFuncoes::ExecutaSQL2(std::string_view sql, const Params& params) {
  auto v = firstValue(sql, params);
  return v ? v->asString() : std::string();
}

Currency TFuncoes::ExecutaSQL3(std::string_view sql, const Params& params) {
  auto v = firstValue(sql, params);
  return v ? v->asCurrencyOr(Currency()) : Currency();
}

ComandoResultado TFuncoes::UpdateSQL(std::string_view sql, const Params& params) {
  ComandoResultado r;
  try {
    db_.execute(sql, params);
  } catch (const Error& e) {
    // mensagem keeps its success text even on failure, so only erro, or the bool conversion, tells
    // that the statement failed.
    r.erro = qv::db::UserMessage(e, {}, qv::db::kFalhaGravacao);
  }
  return r;
}

Rows TFuncoes::ReturnQuery(std::string_view sql, const Params& params) { return db_.query(sql, params); }

int64_t TFuncoes::GetId(int xCodEmpresa, int xIDInc, std::string_view xTabela, std::string_view xCampo) {
  // The transaction form is retried on update conflicts; other errors, and the conflict of the
  // last attempt, propagate.
  return retryOnConflict(db_, [&](Transaction& tx) { return GetId(tx, xCodEmpresa, xIDInc, xTabela, xCampo); });
}

int64_t TFuncoes::GetId(Transaction& tx, int xCodEmpresa, int xIDInc, std::string_view xTabela,
                        std::string_view xCampo) {
  // One statement reads and writes the counter, so no two callers get the same key.
  const qv::db::Row r = tx.executeReturning(
      "UPDATE GAUTOINC SET VALOR = VALOR + :INC WHERE CODEMPRESA = :EMP AND TABELA = :TABELA AND CAMPO = :CAMPO "
      "RETURNING VALOR",
      {{"INC", xIDInc}, {"EMP", xCodEmpresa}, {"TABELA", xTabela}, {"CAMPO", xCampo}});
  // No counter row for this company, table and field leaves nothing returned, which is raised as
  // an error rather than handed out as key 0.
  if (r.size() == 0 || r[0].isNull())
    throw Error("Contador não encontrado em GAUTOINC: " + std::string(xTabela) + "." + std::string(xCampo));
  return r[0].asInt();
}

ChaveLivre::ChaveLivre(ContadorDeChave contador, int xCodEmpresa, std::function<Value(int64_t)> chave)
    : contador_(contador), codEmpresa_(xCodEmpresa), chave_(std::move(chave)) {}

// Without a mapping the key is the number itself; with one, for example the customer code under
// its mask.
Value ChaveLivre::Chave() const { return chave_ ? chave_(valor_) : Value(valor_); }

int64_t ChaveLivre::Sorteia(Transaction& tx) {
  const DestinoDoContador& d = destino(contador_);
  for (;;) {
    // Each draw advances the counter inside tx; .at(0) throws if the generator query returns no
    // row.
    valor_ = d.gerador ? tx.query("SELECT GEN_ID(" + std::string(d.gerador) + ", 1) FROM RDB$DATABASE").at(0)[0].asInt()
                       : TFuncoes::GetId(tx, codEmpresa_, 1, d.tabela, d.campo);
    const Value k = Chave();
    // A taken key is noted as skipped and the loop draws again, so it ends on the first free value
    // past a stretch of taken ones.
    if (!ChavesTomadasDaCorrida::Tomada(tx, contador_, codEmpresa_, valor_, k)) return valor_;
    anotaPulada(k.asString());
  }
}

// Only the first instance on the thread claims the pointer; a nested one leaves daThread_ false,
// so its destructor leaves the outer one in place.
ChavesTomadasDaCorrida::ChavesTomadasDaCorrida() : daThread_(tCorridaAtual == nullptr) {
  if (daThread_) tCorridaAtual = this;
}

ChavesTomadasDaCorrida::~ChavesTomadasDaCorrida() {
  if (daThread_) tCorridaAtual = nullptr;
}

bool ChavesTomadasDaCorrida::Tomada(Transaction& tx, ContadorDeChave contador, int codEmpresa, int64_t valor,
                                    const Value& chave) {
  if (tCorridaAtual) return tCorridaAtual->tomada(tx, contador, codEmpresa, valor, chave);
  return Ocupada(tx, contador, codEmpresa, chave);  // one key outside a run: one look-up
}

bool ChavesTomadasDaCorrida::tomada(Transaction& tx, ContadorDeChave contador, int codEmpresa, int64_t valor,
                                    const Value& chave) {
  const DestinoDoContador& d = destino(contador);
  // Readings are kept per counter and per company; a key that is not a company's uses company 0,
  // so every company shares one reading.
  Leitura& l = leituras_[{contador, d.daEmpresa ? codEmpresa : 0}];
  if (!l.indiceVerificado) {
    // Checked once per reading: a counter without tomadasDesde counts as indexed and is always
    // looked up directly.
    l.indexada = !d.tomadasDesde || indiceServe(tx, d);
    l.indiceVerificado = true;
  }
  if (l.indexada) return Ocupada(tx, contador, codEmpresa, chave);
  // Read again below the reading, past it, and where the counter went back: the rows this run
  // wrote since are not in the reading.
  if (!l.lida || valor < l.desde || valor > l.ate || valor < l.ultimo) {
    l.tomadas.clear();
    const std::string sql = "SELECT FIRST " + std::to_string(kJanela) + " " + d.tomadasDesde;
    for (const auto& r : tx.query(sql, {{"EMP", codEmpresa}, {"DESDE", valor}}))
      l.tomadas.push_back(r[0].asInt());
    l.desde = valor;
    // A window that is not full means no taken value lies beyond it, so the reading answers for
    // every higher value; a full window ends at its last value.
    l.ate = l.tomadas.size() < kJanela ? std::numeric_limits<int64_t>::max() : l.tomadas.back();
    l.lida = true;
  }
  l.ultimo = valor;
  // The query orders the values, which binary_search needs.
  return std::binary_search(l.tomadas.begin(), l.tomadas.end(), valor);
}

void ChaveLivre::anotaPulada(std::string chave) {
  // The post-increment makes only the first call keep the first skipped key.
  if (puladas_++ == 0) primeiraPulada_ = chave;
  ultimaPulada_ = std::move(chave);
}

bool ChaveLivre::RecusadaPor(Transaction& tx, const Error& e) const {
  // Only a duplicate error that names a constraint or index is considered.
  if (e.duplicateKey().empty()) return false;
  const DestinoDoContador& d = destino(contador_);
  // The columns of the key that refused the value, named by its constraint or by the index itself.
  const Rows colunas = tx.query(
      "SELECT TRIM(S.RDB$FIELD_NAME) FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
      "WHERE I.RDB$RELATION_NAME = :TABELA AND I.RDB$INDEX_NAME = COALESCE((SELECT RC.RDB$INDEX_NAME FROM "
      "RDB$RELATION_CONSTRAINTS RC WHERE RC.RDB$CONSTRAINT_NAME = :NOME), :NOME)",
      {{"TABELA", d.tabelaDaChave}, {"NOME", e.duplicateKey()}});
  bool daChave = false;
  for (const auto& c : colunas) {
    const std::string coluna = c[0].asString();
    // The index must hold the key's column and may add only CODEMPRESA, so a refusal by another
    // unique key is not this key's; a name that matches no index yields no columns and false.
    if (coluna == d.colunaDaChave) daChave = true;
    else if (coluna != "CODEMPRESA") return false;
  }
  return daChave;
}

// The negation of the same look-up Ocupada makes for the current key.
bool ChaveLivre::PresaPorOutro(Transaction& tx) const { return !Ocupada(tx, contador_, codEmpresa_, Chave()); }

void ChaveLivre::Pula(Transaction& tx) {
  // The refused key is noted before Sorteia replaces valor_, since Chave() reads valor_.
  anotaPulada(Chave().asString());
  Sorteia(tx);
}

void ChaveLivre::RegistraPuladas(std::string_view registro) const {
  if (puladas_ == 0) return;
  std::string faixa = primeiraPulada_;
  // One skip shows "A", two show "A, B", and three or more show "A ... B" with the first and the
  // last.
  if (puladas_ > 1) faixa += (puladas_ > 2 ? " ... " : ", ") + ultimaPulada_;
  const std::string deQuem = registro.empty() ? std::string() : std::string(registro) + ": ";
  std::cerr << "[importação] " + deQuem + std::string(destino(contador_).nome) + ": " + std::to_string(puladas_) +
                   (puladas_ == 1 ? " chave já usada no ERP pulada (" : " chaves já usadas no ERP puladas (") + faixa +
                   "); usada " + Chave().asString() + ".\n"
            << std::flush;
}

std::string TFuncoes::GetIdSerie(int xCodEmpresa, int xFilial, int xIDInc, std::string_view xModDoc,
                                 std::string_view xSerie, std::string_view xCodTmv) {
  try {
    // Any database error, the last retry's conflict included, ends as empty text instead of a
    // throw.
    return retryOnConflict(db_, [&](Transaction& tx) {
      return GetIdSerie(tx, xCodEmpresa, xFilial, xIDInc, xModDoc, xSerie, xCodTmv);
    });
  } catch (const Error&) {
    return {};
  }
}

std::string TFuncoes::GetIdSerie(Transaction& tx, int xCodEmpresa, int xFilial, int xIDInc,
                                 std::string_view xModDoc, std::string_view xSerie, std::string_view xCodTmv) {
  auto scalarInt = [&](std::string_view sql, const Params& p) -> int64_t {
    Rows rows = tx.query(sql, p);
    // An empty result or a NULL counts as 0.
    return rows.empty() || rows[0][0].isNull() ? 0 : rows[0][0].asIntOr(0);
  };
  // A NULL mask gives a NULL length, read as 0, which falls back to the parameter; with no such
  // parameter the width stays 0 and leftPad pads nothing.
  int64_t width = scalarInt("SELECT CHAR_LENGTH(TP.MASCARANUMEROMOV) FROM TTIPOMOV TP WHERE TP.CODTIPOMOV = :TMV",
                            {{"TMV", xCodTmv}});
  if (width == 0)
    width = scalarInt("SELECT FIRST 1 COALESCE(PARVALOR, '9') AS PARVALOR FROM GPARAMETROS "
                      "WHERE PARAMETRO = 'F_TAMNUMERODOC'", {});

  // An empty model leaves the model out of the WHERE, so rows of any model match.
  const bool withModel = !xModDoc.empty();
  const std::string where = std::string(" WHERE CODEMPRESA = :EMP AND CODFILIAL = :FIL AND SERIE = :SERIE") +
                            (withModel ? " AND MODELODOCUMENTO = :MODELO" : "");
  Params key{{"EMP", xCodEmpresa}, {"FIL", xFilial}, {"SERIE", xSerie}};
  if (withModel) key.push_back({"MODELO", xModDoc});

  // Taking the rows' locks first makes a concurrent caller wait (and retry) instead of
  // reading the same number.
  if (tx.execute("UPDATE TNUMSERIEFILIAL SET NUMERO = NUMERO" + where, key) == 0) {
    Params row = key;
    // Without a model the new row gets a NULL model.
    if (!withModel) row.push_back({"MODELO", nullptr});
    tx.execute("INSERT INTO TNUMSERIEFILIAL (CODEMPRESA, SERIE, CODFILIAL, NUMERO, MODELODOCUMENTO) "
               "VALUES (:EMP, :SERIE, :FIL, 0, :MODELO)", row);
  }
  // MAX covers the case where several rows match when no model is given; for example NUMERO 41
  // with increment 1 gives 42.
  const int64_t next = scalarInt("SELECT MAX(COALESCE(NUMERO, 0)) + CAST(:INC AS INTEGER) FROM TNUMSERIEFILIAL" + where,
                                 [&] { Params p = key; p.push_back({"INC", xIDInc}); return p; }());
  Params upd = key;
  upd.push_back({"NUMERO", next});
  // Every matching row is set to the new number, so they stay equal.
  tx.execute("UPDATE TNUMSERIEFILIAL SET NUMERO = :NUMERO" + where, upd);
  return leftPad(std::to_string(next), width);
}

bool TFuncoes::SuperUsuario(int64_t xIDUsuario) {
  // A missing user or a failing query reads as empty text, so it is not a superuser.
  return ExecutaSQL2("SELECT COALESCE(SUPERUSUARIO,'F') FROM GUSUARIOS WHERE IDUSU = :ID", {{"ID", xIDUsuario}}) == "T";
}

bool TFuncoes::ValidaAcesso(int64_t xIDUsuario, std::string_view xOpcaoAcesso) {
  if (SuperUsuario(xIDUsuario)) return true;
  try {
    const Rows profiles = db_.query("SELECT CODPERFIL FROM GUSUPERFIL WHERE IDUSU = :ID", {{"ID", xIDUsuario}});
    for (const auto& p : profiles) {
      // A failing count reads as 0; an error while listing the profiles ends in false.
      if (ExecutaSQL("SELECT COALESCE(COUNT(*),0) FROM GPERFILACESSO WHERE (CODPERFIL = :PERFIL) AND "
                     "(CODOPCAO = :OPCAO)",
                     {{"PERFIL", p[0].asString()}, {"OPCAO", xOpcaoAcesso}}) > 0)
        return true;
    }
  } catch (const Error&) {
  }
  return false;
}

std::string TFuncoes::ValidaParam(int xCodEmpresa, std::string_view xParametro) {
  return ExecutaSQL2("SELECT PARVALOR FROM GPARAMETROS WHERE CODEMPRESA = :EMP AND  PARAMETRO = :PAR",
                     {{"EMP", xCodEmpresa}, {"PAR", xParametro}});
}

bool ColunaEditavelFCFO(std::string_view coluna) {
  static const std::array<std::string_view, 52> kColunas = {
      "NOME", "NOMEFANTASIA", "CGCCFO", "INSCRESTADUAL", "CI_NUMERO", "TIPO", "PESSOAFISJUR", "INDICADORIE",
      "ATIVO", "TELEFONE", "TELEFONE2", "FAX", "EMAIL", "CONTATO", "RUA", "NUMERO", "COMPLEMENTO", "BAIRRO",
      "CIDADE", "CODETD", "CEP", "CAIXAPOSTAL", "CODPAIS", "IDCIDADE", "RUAPGTO", "NUMEROPGTO",
      "COMPLEMENTOPGTO", "BAIRROPGTO", "CIDADEPGTO", "CEPPGTO", "CAIXAPOSTALPGTO", "CODPAISPGTO", "CODETDPGTO",
      "RUAENTREGA", "NUMEROENTREGA", "COMPLEMENTREGA", "BAIRROENTREGA", "CIDADEENTREGA", "CEPENTREGA",
      "CAIXAPOSTALENTREGA", "CODPAISENTREGA", "CODETDENTREGA", "CODFILIAL", "LIMITECREDITO", "DESCONTOMAX",
      "CODTIPOCFO", "CODTABPRECO", "CODREGIAO", "CODCPG", "CODCONCEITO", "LATITUDE", "LONGITUDE"};
  // The match ignores case: the name is upper-cased before it is searched.
  std::string upper(coluna);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return std::find(kColunas.begin(), kColunas.end(), upper) != kColunas.end();
}

std::string TFuncoes::ValidaEdit(std::string_view coluna, std::string_view texto, int TipoValidacao,
                                 std::string_view Identificador, std::string* erro, std::string_view rotulo) {
  if (TipoValidacao != 1 && TipoValidacao != 2) return {};
  auto fail = [&](std::string msg) {
    if (erro) *erro = std::move(msg);
    return std::string("Erro");
  };
  // The column name is the only text that becomes SQL, so it must be a known one.
  if (!ColunaEditavelFCFO(coluna)) return fail("Campo inválido: " + std::string(coluna));
  Value valor{texto};
  // Type 1 binds the text as it is; type 2 must parse as Currency, or it is refused before the
  // database is touched.
  if (TipoValidacao == 2) {
    auto n = Currency::parse(texto);
    if (!n) return fail("Valor inválido.");
    valor = Value(*n);
  }
  std::string col(coluna);
  for (auto& c : col) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  try {
    // Only the upper-cased listed column name enters the SQL text; the value and the code are
    // bound. The update touches only rows of company 1.
    db_.execute("UPDATE FCFO F SET F." + col + " = :VALOR WHERE F.CODEMPRESA = 1 AND F.CODCFO = :CODCFO",
                {{"VALOR", valor}, {"CODCFO", Identificador}});
  } catch (const Error& e) {
    // The message names the field by rotulo, or by the upper-cased column when rotulo is empty.
    return fail(qv::db::UserMessage(e, rotulo.empty() ? std::string_view(col) : rotulo, qv::db::kFalhaGravacao));
  }
  return "OK";
}

std::string TFuncoes::GJson(qv::text::FieldKind kind, std::string_view xDescricao, bool xFinalJson,
                            std::string_view xValor) {
  return qv::text::GJson(kind, xDescricao, xFinalJson, xValor);
}

std::string TFuncoes::GJson(const qv::db::Column& coluna, std::string_view xDescricao, bool xFinalJson,
                            const Value& xValor) {
  using qv::db::SqlType;
  using qv::text::FieldKind;
  // Integers go out as whole numbers and decimals as Currency text when the value is scaled. Dates
  // go through FormatDateBR, and anything else goes out as a string. A NULL number goes through
  // GJsonNullNumber and a NULL date as empty text.
  switch (coluna.type) {
    case SqlType::SmallInt:
    case SqlType::Integer:
    case SqlType::BigInt:
      if (xValor.isNull()) return qv::text::GJsonNullNumber(xDescricao, xFinalJson);
      return qv::text::GJson(FieldKind::Integer, xDescricao, xFinalJson, std::to_string(xValor.asInt()));
    case SqlType::Numeric:
    case SqlType::Float:
    case SqlType::Double:
      if (xValor.isNull()) return qv::text::GJsonNullNumber(xDescricao, xFinalJson);
      return qv::text::GJson(FieldKind::Float, xDescricao, xFinalJson,
                             xValor.kind() == Value::Kind::Scaled ? xValor.asCurrency().toString()
                                                                  : xValor.asString());
    case SqlType::Date:
    case SqlType::Timestamp: {
      if (xValor.isNull()) return qv::text::GJson(FieldKind::Date, xDescricao, xFinalJson, "");
      const qv::db::Date d = xValor.asDate();
      return qv::text::GJson(FieldKind::Date, xDescricao, xFinalJson, qv::text::FormatDateBR({d.year, d.month, d.day}));
    }
    default:
      return qv::text::GJson(FieldKind::String, xDescricao, xFinalJson, xValor.asString());
  }
}

std::string TFuncoes::ExtrairRegistro(std::string_view pTexto, int pPosicao, std::string_view pCaracter) {
  return qv::text::ExtrairRegistro(pTexto, pPosicao, pCaracter);
}

std::string TFuncoes::LimpaCaracter(std::string_view Valor) { return qv::text::LimpaCaracter(Valor); }

std::string TFuncoes::TrocaCaracterEspecial(std::string_view aTexto, bool aLimExt) {
  return qv::text::TrocaCaracterEspecial(aTexto, aLimExt);
}

std::string TFuncoes::VerificaConexao() {
  // An open connection returns at once; otherwise one connect attempt is made, and its error is
  // replaced by a fixed message.
  if (db_.connected()) return {};
  try {
    db_.connect();
    return {};
  } catch (const Error&) {
    return "Erro ao se conectar no banco de dados, verifique o caminho/conexão com o servidor!";
  }
}

}  // namespace qv::server
