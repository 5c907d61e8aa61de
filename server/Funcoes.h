#pragma once
// TFuncoes: the shared helpers of every subsystem: scalar queries and statements on the
// server module's connection, key and document-number counters, access checks, ERP
// parameters, JSON members of the app files and text helpers.
//
// Values always travel as bound parameters. The scalar helpers keep their forgiving
// result for readers (0 or empty on any failure); writers learn of failures.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/db/Database.h"
#include "platform/text/JsonMember.h"

namespace qv::server {

using qv::db::Currency;
using qv::db::Params;

// The counters whose keys go into an ERP table: a customer's code (GAUTOINC FCFO.C into
// FCFO.CODCFO), a customer's internal id (the generator GEN_FCFO_ID into FCFO.ID) and a
// movement's id (GAUTOINC TMOV.IDMOV into TMOV.IDMOV).
enum class ContadorDeChave { CodigoCliente, IdCliente, IdMovimento };

// What an import run learns once about the keys it draws: for each counter, whether an index of
// the ERP serves the look-up of a taken value, and where none does, the taken values read from
// the run's first draw up (sorted, at most `kJanela` at a time; a draw past them reads the next
// ones). The check of a draw then never reads a whole table per record, only once per run. A
// row written by hand meanwhile is still caught by the unique key, where the ERP has one
// (ChaveLivre::RecusadaPor).
//
// Scoped to the thread: the first one made on a thread serves until it goes, so one made per
// file inside a run's defers to the run's own.
class ChavesTomadasDaCorrida {
 public:
  static constexpr size_t kJanela = 8192;

  ChavesTomadasDaCorrida();
  ~ChavesTomadasDaCorrida();
  ChavesTomadasDaCorrida(const ChavesTomadasDaCorrida&) = delete;
  ChavesTomadasDaCorrida& operator=(const ChavesTomadasDaCorrida&) = delete;

  // Whether a committed row holds `chave`, the key of the drawn `valor`: asked of the database
  // where an index serves the look-up or no run is on this thread, else answered from the run's
  // reading.
  static bool Tomada(qv::db::Transaction& tx, ContadorDeChave contador, int codEmpresa, int64_t valor,
                     const qv::db::Value& chave);

 private:
  struct Leitura {
    bool indiceVerificado = false;
    bool indexada = false;
    bool lida = false;
    int64_t desde = 0, ate = 0;  // the values the reading answers for
    int64_t ultimo = 0;          // the last value drawn: a lower one means the counter was set back
    std::vector<int64_t> tomadas;
  };
  bool tomada(qv::db::Transaction& tx, ContadorDeChave contador, int codEmpresa, int64_t valor,
              const qv::db::Value& chave);

  std::map<std::pair<ContadorDeChave, int>, Leitura> leituras_;
  bool daThread_ = false;
};

// A key an import draws for a new row. A value whose key is taken is passed over like any
// other: the counter is drawn again, so it ends past the stray rows. Taken at the draw means a
// row the ERP holds (keyed by hand, a counter set back); taken at the write means a row another
// user wrote after the look-up, committed or still in his hands, which the look-up cannot see.
// The values passed over go to the server log only once the record keeping the last draw is
// committed: a draw undone with its record is never named as used.
class ChaveLivre {
 public:
  // `chave` gives the key a drawn value stands for (the customer code is the number under the
  // ERP's mask); without it the key is the value itself.
  explicit ChaveLivre(ContadorDeChave contador, int xCodEmpresa,
                      std::function<qv::db::Value(int64_t)> chave = {});

  // Draws, in the record's transaction, the next value whose key no committed row holds.
  int64_t Sorteia(qv::db::Transaction& tx);
  int64_t Valor() const { return valor_; }
  qv::db::Value Chave() const;

  // After a failed write of the row: whether `e` is this key refused as a duplicate (the unique
  // key or index it violated is made of this key's column, and the company at most).
  bool RecusadaPor(qv::db::Transaction& tx, const qv::db::Error& e) const;
  // After such a refusal: whether no committed row holds the value, so another user holds it in
  // his open transaction (the write waited on his lock before it was refused).
  bool PresaPorOutro(qv::db::Transaction& tx) const;
  // Passes the refused value over and draws a new one; the row is to be written again.
  void Pula(qv::db::Transaction& tx);

  // The server log line of the values passed over, if any, naming the record that kept the key
  // (`registro`: "Vendedor 1, arquivo pedidos-5.json, pedido 57"); once the record is committed.
  void RegistraPuladas(std::string_view registro = {}) const;

 private:
  void anotaPulada(std::string chave);

  ContadorDeChave contador_;
  int codEmpresa_;
  std::function<qv::db::Value(int64_t)> chave_;
  int64_t valor_ = 0;
  std::string primeiraPulada_, ultimaPulada_;
  size_t puladas_ = 0;
};

// The outcome of a statement: the program's usual text, and the failure if there was one.
struct ComandoResultado {
  std::string mensagem = "Comando executado!";
  std::optional<std::string> erro;
  explicit operator bool() const { return !erro; }
};

class TFuncoes {
 public:
  TFuncoes();  // on the server module's connection
  explicit TFuncoes(qv::db::Database& db) : db_(db) {}

  // First column of the first row; 0 / empty when there is no row, a NULL, a value
  // that does not convert or a failing statement.
  int64_t ExecutaSQL(std::string_view sql, const Params& params = {});
  std::string ExecutaSQL2(std::string_view sql, const Params& params = {});
  Currency ExecutaSQL3(std::string_view sql, const Params& params = {});
  ComandoResultado UpdateSQL(std::string_view sql, const Params& params = {});
  // The rows of a query; a failing statement throws to the caller.
  qv::db::Rows ReturnQuery(std::string_view sql, const Params& params = {});

  // Next key of a GAUTOINC counter, drawn atomically. Throws when the counter row is
  // missing or the database fails. The transaction form lets a writer draw its keys in
  // the same transaction as the rows that use them.
  int64_t GetId(int xCodEmpresa, int xIDInc, std::string_view xTabela, std::string_view xCampo);
  static int64_t GetId(qv::db::Transaction& tx, int xCodEmpresa, int xIDInc, std::string_view xTabela,
                       std::string_view xCampo);

  // Next document number of a series, left-padded with zeros to the movement type's mask
  // width (never cut). Empty when it could not be drawn; the transaction form throws.
  std::string GetIdSerie(int xCodEmpresa, int xFilial, int xIDInc, std::string_view xModDoc,
                         std::string_view xSerie, std::string_view xCodTmv);
  static std::string GetIdSerie(qv::db::Transaction& tx, int xCodEmpresa, int xFilial, int xIDInc,
                                std::string_view xModDoc, std::string_view xSerie, std::string_view xCodTmv);

  bool ValidaAcesso(int64_t xIDUsuario, std::string_view xOpcaoAcesso);
  // Whether the user is a superuser (`SUPERUSUARIO` 'T'), who passes every access check.
  bool SuperUsuario(int64_t xIDUsuario);
  std::string ValidaParam(int xCodEmpresa, std::string_view xParametro);

  // Writes an edit's text into the customer column named by the edit's hint. Type 1
  // stores text, type 2 a number. "OK" when written, "Erro" when refused or failed,
  // empty for any other type. A refusal names the field by `rotulo`, the caption the user
  // sees, when one is given (else by the column).
  std::string ValidaEdit(std::string_view coluna, std::string_view texto, int TipoValidacao,
                         std::string_view Identificador, std::string* erro = nullptr, std::string_view rotulo = {});

  // One JSON member of the app files, typed by the column it comes from.
  static std::string GJson(const qv::db::Column& coluna, std::string_view xDescricao, bool xFinalJson,
                           const qv::db::Value& xValor);
  static std::string GJson(qv::text::FieldKind kind, std::string_view xDescricao, bool xFinalJson,
                           std::string_view xValor);

  static std::string ExtrairRegistro(std::string_view pTexto, int pPosicao, std::string_view pCaracter);
  static std::string LimpaCaracter(std::string_view Valor);
  static std::string TrocaCaracterEspecial(std::string_view aTexto, bool aLimExt);

  // Connects when not connected: empty text when connected, else the error text.
  std::string VerificaConexao();

 private:
  std::optional<qv::db::Value> firstValue(std::string_view sql, const Params& params);
  qv::db::Database& db_;
};

// Columns of FCFO that the customer forms write through ValidaEdit.
bool ColunaEditavelFCFO(std::string_view coluna);

}  // namespace qv::server
