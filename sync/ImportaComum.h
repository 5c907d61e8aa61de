#pragma once
// What the importers of the app's files share: the result handed to the inbound driver, the
// walk over a file's records with their error lines, the transaction of one record, the
// writers' statements, the sellers' sequence counters and the log of imported records
// (TMOBILEPEDIDO).
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Database.h"
#include "server/ServerModule.h"
#include "sync/ImportaJson.h"

namespace qv::sync {

using qv::db::Transaction;
using qv::db::Value;

// The importers work on the server module's company.
inline constexpr int kCodEmpresa = qv::server::TuSM::kCodEmpresa;

// What an importer hands back to the inbound driver: its result line ("Chegaram novos
// pedidos (3)", counting the records imported; empty when none was, or the file could not be
// read or was interrupted) and the lines for the notification list, in the order they arose.
struct ResultadoImportacao {
  std::string resultado;
  std::vector<std::string> mensagens;
  int importados = 0;  // records that reached the ERP
  int recusados = 0;   // records refused, each with its "[ERRO]" line
  // Why the import stopped before the end of the file for a cause that is not a record's own
  // (the database went away, a lock that did not clear); empty when the whole file was read.
  // The seller's counters were then left as they were: the file is to be imported again, and
  // the records written before the stop are matched and rewritten in place.
  std::string interrupcao;
  bool emUso = false;  // the interruption was a row another user holds
  bool interrompido() const { return !interrupcao.empty(); }
};

// A record that could not be imported, with the lines that say why (besides the line that
// names the file and the record, which the walk adds).
class FalhaRegistro : public std::runtime_error {
 public:
  explicit FalhaRegistro(std::vector<std::string> linhas);
  const std::vector<std::string>& linhas() const { return linhas_; }

 private:
  std::vector<std::string> linhas_;
};

// A database message on one line, for the notification list.
std::string UmaLinha(std::string_view texto);

// Marks the import as stopped by `e` (never with an empty reason) and drops its result line.
void Interrompe(ResultadoImportacao& resultado, const std::exception& e);

// An app file as an importer names it: the file, the word and key that name a record
// ("pedido" and "idpedido" give "pedido 57") and the start of the result line.
struct DescricaoArquivo {
  std::string_view arquivo;
  std::string_view rotulo;
  std::string_view chaveNome;
  std::string_view chegada;  // "Chegaram novos pedidos"
};

// Reads the file's array and hands every object to `importa`, which says whether the record
// reached the ERP and may throw RegistroInvalido, FalhaRegistro or a database error of the
// record's own values: the record is then reported as "[ERRO] Arquivo <file>, <record>: <why>.
// Registro não importado." and the next one follows. Any other error (a lost connection, a lock
// time-out) is not the record's fault: the walk stops there and the result carries it as its
// interruption. The result line counts the records imported; a file that is not a JSON array
// gives one error line and no result line.
void ImportaArquivo(std::string_view conteudo, const DescricaoArquivo& descricao, ResultadoImportacao& resultado,
                    const std::function<bool(const LeitorRegistro&)>& importa);

// How long an import waits for a row another user holds (the office editing the seller or a
// movement): a few seconds per attempt and few attempts, so that a run never freezes on a lock;
// the file then waits in "Processamento" for the next run. Process-wide; tests shorten it.
struct EsperaBloqueio {
  int segundos = 2;
  int tentativas = 3;
};
EsperaBloqueio& EsperaBloqueioImportacao();

// Runs one record's writes in one transaction, again from the start when it collided with a
// concurrent update of the same rows (a counter, the seller's row).
template <class F>
auto EmTransacao(qv::db::Database& db, F&& trabalho) {
  const EsperaBloqueio espera = EsperaBloqueioImportacao();
  const qv::db::TransactionOptions opcoes{espera.segundos};
  for (int tentativa = 1;; ++tentativa) {
    try {
      return db.transaction(opcoes, trabalho);
    } catch (const qv::db::Error& e) {
      if (!e.isUpdateConflict() || tentativa >= espera.tentativas) throw;
    }
  }
}

// A column of a writer's statement: its parameter and value, or a fixed SQL expression
// (which may use the parameter, or none).
struct Campo {
  std::string_view coluna;
  std::string_view parametro;
  Value valor;
  std::string_view expressao = {};
};
using Campos = std::vector<Campo>;

// A column whose parameter carries its own name.
inline Campo CampoNomeado(std::string_view coluna, Value valor) { return {coluna, coluna, std::move(valor)}; }
// Optional references are written as NULL rather than as empty text.
inline Value TextoOuNulo(const std::string& s) { return s.empty() ? Value() : Value(s); }

// How a writer stores its row: "UPDATE OR INSERT ... MATCHING", so that a record imported
// before is rewritten in place; or a plain INSERT, for a row whose key was drawn in this
// transaction (nothing can match it, and the insert is cheaper).
enum class Gravacao { AtualizaOuInclui, Inclui };

// The writer's statement with every value bound.
void GravaLinha(Transaction& tx, std::string_view tabela, const Campos& campos, std::string_view matching,
                Gravacao modo = Gravacao::AtualizaOuInclui);

// The columns of TMOBILE that follow a seller's files of one kind, and the record's key that
// repeats the file's number.
struct Sequencias {
  std::string_view colunaArquivo;   // number of the last file imported or filed
  std::string_view colunaRegistro;  // the app's id of the last record imported
  std::string_view chaveArquivo;    // "seqarquivo"
};
inline constexpr Sequencias kSequenciasPedido{"SEQARQUIVO", "SEQPEDIDO", "seqarquivo"};
inline constexpr Sequencias kSequenciasPreCadastro{"SEQARQPRECLI", "SEQPRECLI", "seqarqprecli"};

// The sequence numbers of the seller's app files of one record, from which the inbound run
// goes on downloading.
struct SequenciaVendedor {
  std::string codVen;
  int seqArquivo = 0;  // as the record says; only checked against the file's number
  int idRegistro = 0;
};

// The seller of a record: the seller whose cloud folder the file came from (`codVenPasta`). A
// record that names another seller is refused: one seller's app must never write another's
// orders or counters. Without a folder (empty) the record's own seller stands.
std::string VendedorDaPasta(const std::string& codVenRegistro, std::string_view codVenPasta);

// The sellers of one file: their cloud user ids, read once, and their counters. The file
// counter follows the number in the file's name ("pedidos-12.json"), the number the run fetched
// it under, never a value inside the file: a record's own value could send the next run's scan
// far past the seller's real files. The record counter takes the highest id of each seller's
// records of the file (imported or not: the file was read, and the next run must go on after it).
class VendedoresDoArquivo {
 public:
  // `arquivo`: the file's name; `codVenPasta`: the seller of the folder it came from (empty: none),
  // whose file counter moves even when no record of the file could be read.
  VendedoresDoArquivo(qv::db::Database& db, const Sequencias& colunas, std::string_view arquivo,
                      std::string_view codVenPasta);

  void anota(const SequenciaVendedor& seq);
  // USER_UID of the seller's TMOBILE row; empty without a row.
  const std::string& idUser(const std::string& codVen);
  // Stores every seller's counters, each in its own transaction. A counter only moves forward:
  // an older file sent again leaves it where it is (the app numbers its new orders from it).
  // Nothing is stored for an interrupted file. A record whose file number disagrees with the
  // file's name gets one warning line for the file; a refused value becomes a line; any other
  // failure interrupts the file.
  void gravaSequencias(ResultadoImportacao& resultado);

 private:
  qv::db::Database& db_;
  Sequencias colunas_;
  std::string arquivo_;
  std::optional<long long> numeroArquivo_;
  std::optional<int> numeroDivergente_;  // the first record value that is not the file's number
  std::map<std::string, SequenciaVendedor> ultimas_;  // by seller
  std::map<std::string, std::string> idUsers_;
};

// One row of TMOBILEPEDIDO, the log that ties a record of the app to the ERP row made of it.
struct DatasPedido {
  int codFilial = 0;
  std::optional<Timestamp> dataAlteracao;
  std::optional<Timestamp> dataFinalizacao;
};
struct RegistroMobile {
  int sequencialMob = 0;            // the app's id
  std::string sequencialZyn;        // the ERP key: IDMOV or CODCFO
  std::string tabelaDestino;        // "TMOV" or "FCFO"
  std::string codVen;
  Timestamp dataEmissao;
  std::optional<Timestamp> dataEnvio;  // none: the time of import
  double latitude = 0, longitude = 0;
  std::string idUser;
  std::string versaoMobile;
  std::string arquivo;
  std::optional<DatasPedido> pedido;  // only orders carry branch and their own dates
};

// Writes the log row, matched on its key (company, app id, ERP key, table).
void GravaRegistroMobile(Transaction& tx, const RegistroMobile& r, Gravacao modo = Gravacao::AtualizaOuInclui);

// The name of the user who runs the import (GUSUARIOS.NOME, 'PELLIO' when it has none);
// empty when the user is not found.
std::string NomeUsuario(qv::db::Database& db, int64_t idUsuario);

}  // namespace qv::sync
