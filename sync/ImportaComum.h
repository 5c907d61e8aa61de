#pragma once
// What the importers of the app's files share: the result handed to the inbound driver, the
// walk over a file's records with their error lines, the transaction of one record, the
// writers' statements, the sellers' sequence counters and the log of imported records
// (TMOBILEPEDIDO).
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Database.h"
#include "server/Funcoes.h"
#include "server/ServerModule.h"
#include "sync/CamposDoApp.h"
#include "sync/ImportaJson.h"

namespace qv::sync {

using qv::db::Transaction;
using qv::db::Value;

// The importers work on the server module's company.
inline constexpr int kCodEmpresa = qv::server::TuSM::kCodEmpresa;

// What an importer hands back to the inbound driver: its result line ("Chegaram novos
// pedidos (3)", counting the records this import wrote for the first time, also when it was
// interrupted; empty when none was, or the file could not be read) and the lines for the notification list, in
// the order they arose.
struct ResultadoImportacao {
  std::string resultado;
  std::vector<std::string> mensagens;
  int importados = 0;  // records that reached the ERP
  int novos = 0;       // of those, the ones no import had written before
  int recusados = 0;   // records refused, each with its "[ERRO]" line
  // Why the import stopped before the end of the file for a cause that is not a record's own
  // (the database went away, a lock that did not clear); empty when the whole file was read.
  // The seller's counters were then left as they were: the file is to be imported again, and
  // the records written before the stop are matched and rewritten in place.
  std::string interrupcao;
  bool emUso = false;  // the interruption was a row another user holds
  // The interruption came once every record was read and written: only the sellers' counters were
  // not stored. This is its line ("[AVISO] Vendedor 1, arquivo pedidos-11.json: 2 pedidos
  // importados; falta gravar o contador de arquivos do vendedor (...)"), said after the result
  // line; empty otherwise.
  std::string pendencia;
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

// A write the database refused, with the field the refused value was meant for (by its caption).
class ErroNoCampo : public qv::db::Error {
 public:
  ErroNoCampo(const qv::db::Error& e, std::string campo) : qv::db::Error(e), campo_(std::move(campo)) {}
  const std::string& campo() const { return campo_; }

 private:
  std::string campo_;
};

// What the office is told of a refused write: the database's refusal in the system's words,
// naming the field when it is known.
std::string MotivoDaFalha(const qv::db::Error& e);

// Runs `consulta`, a look-up of the code the app sent under `chave` ("codtmv", "codcfo"...). The
// engine refuses a code longer than the column before it compares anything; the refusal then names
// the field as the screens do, as a refused write does.
template <class Consulta>
auto ConsultaDaChave(std::string_view chave, Consulta&& consulta) -> decltype(consulta()) {
  try {
    return consulta();
  } catch (const qv::db::Error& e) {
    if (e.maxLength() <= 0) throw;
    throw ErroNoCampo(e, std::string(LegendaDaChave(chave)));
  }
}

// "1 pedido", "2 pedidos": a count of records as the lines give it.
std::string Quantidade(int n, std::string_view registro);

// A database message on one line, for the notification list.
std::string UmaLinha(std::string_view texto);

// Marks the import as stopped by `e` (never with an empty reason): a database failure as users
// read it, the engine's text going to the server log.
void Interrompe(ResultadoImportacao& resultado, const std::exception& e);

// An app file as every line about it names it: by the seller whose cloud folder it came from and
// its name ("Vendedor 3, arquivo pedidos-22.json"), as several sellers send files of the same
// name; a file of no folder (empty `codVen`) by its name alone ("Arquivo pedidos-22.json").
std::string NomeArquivoApp(std::string_view codVen, std::string_view arquivo);

// An app file as an importer names it: the file, the word and key that name a record
// ("pedido" and "idpedido" give "pedido 57"), the start of the result line and the seller of
// the folder it came from (empty: none).
struct DescricaoArquivo {
  std::string_view arquivo;
  std::string_view rotulo;
  std::string_view chaveNome;
  std::string_view chegada;  // "Chegaram novos pedidos"
  std::string_view codVen;
};

// What became of a record the walk handed to its importer.
enum class Gravado {
  Nao,        // left out, with its line
  Reescrito,  // written over what an earlier import of the same record wrote
  Novo,       // written for the first time
};

// Reads the file's array and hands every object to `importa`, which says what became of the
// record and may throw RegistroInvalido, FalhaRegistro or a database error of the
// record's own values: the record is then reported as "[ERRO] Vendedor <seller>, arquivo <file>,
// <record>: <why>. Registro não importado." and the next one follows. Any other error (a lost connection, a lock
// time-out) is not the record's fault: the walk stops there and the result carries it as its
// interruption. The result line counts the new records; records written over an earlier import
// get one "[AVISO]" line saying so ("2 pedidos já importados antes foram gravados de novo no mesmo
// lugar, sem duplicar."); a file that is not a JSON array gives one error line and no result line.
void ImportaArquivo(std::string_view conteudo, const DescricaoArquivo& descricao, ResultadoImportacao& resultado,
                    const std::function<Gravado(const LeitorRegistro&)>& importa);

// How long an import waits for a row another user holds (the office saving movements, editing
// the seller): each statement waits a few seconds, and a file keeps trying for about a minute (the
// import runs off the browser's tick, so nobody's screen waits); the file then stays in
// "Processamento" for the next run. Process-wide; tests shorten it.
struct EsperaBloqueio {
  int segundos = 2;                           // a statement's wait for a lock
  std::chrono::milliseconds limite{60'000};  // a file's time for locks to clear
};
EsperaBloqueio& EsperaBloqueioImportacao();

// The wait for locks of the file being imported on this thread (while it exists): one time limit
// for all its records, and who is told when the import starts and stops waiting on a row in use.
class EsperaDoArquivo {
 public:
  explicit EsperaDoArquivo(std::function<void(bool esperando)> aviso);
  ~EsperaDoArquivo();
  EsperaDoArquivo(const EsperaDoArquivo&) = delete;
  EsperaDoArquivo& operator=(const EsperaDoArquivo&) = delete;

  // The end of this thread's file's time (without a file: `limite` from now).
  static std::chrono::steady_clock::time_point Prazo();
  // Tells the file's import that it waits on a row in use (true) or no longer does (false).
  static void Avisa(bool esperando);

 private:
  std::chrono::steady_clock::time_point prazo_;
  std::function<void(bool)> aviso_;
  EsperaDoArquivo* anterior_;
};

// Tells the file's import that it waits on a row in use from `comeca` on, and that it no longer
// does once it goes.
class AvisoDeEspera {
 public:
  AvisoDeEspera() = default;
  ~AvisoDeEspera() {
    if (esperando_) EsperaDoArquivo::Avisa(false);
  }
  AvisoDeEspera(const AvisoDeEspera&) = delete;
  AvisoDeEspera& operator=(const AvisoDeEspera&) = delete;
  void comeca() {
    if (!esperando_) EsperaDoArquivo::Avisa(esperando_ = true);
  }

 private:
  bool esperando_ = false;
};

// A short pause before another try (a conflict with a row already committed comes at once).
void PausaEntreTentativas(std::chrono::steady_clock::time_point prazo);

// Runs one record's writes in one transaction, again from the start while it collides with a
// concurrent update of the same rows (a counter, a movement, the seller's row), until the file's
// time for locks has run out.
template <class F>
auto EmTransacao(qv::db::Database& db, F&& trabalho) {
  const qv::db::TransactionOptions opcoes{EsperaBloqueioImportacao().segundos};
  const auto prazo = EsperaDoArquivo::Prazo();
  AvisoDeEspera espera;
  for (;;) {
    try {
      return db.transaction(opcoes, trabalho);
    } catch (const qv::db::Error& e) {
      if (!e.isUpdateConflict() || std::chrono::steady_clock::now() >= prazo) throw;
      espera.comeca();
      PausaEntreTentativas(prazo);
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

// Runs `grava`, the write of the row that holds the keys a record drew (see ChaveLivre). While
// the write is refused as a duplicate of one of them, that value is passed over, a new one drawn
// and the row written again: the refused statement left nothing behind. A value another user
// holds uncommitted costs the statement its wait on the lock: that walk waits like any other lock
// (the file's import is told) and within the file's time for locks; past it the lock's refusal
// goes to the caller, which leaves the file for the next run.
void GravaComChavesLivres(Transaction& tx, const std::vector<qv::server::ChaveLivre*>& chaves,
                          const std::function<void()>& grava);

// The writer's statement with every value bound. A value too long for its column is refused
// with an ErroNoCampo that names it.
void GravaLinha(Transaction& tx, std::string_view tabela, const Campos& campos, std::string_view matching,
                Gravacao modo = Gravacao::AtualizaOuInclui);

// The columns of TMOBILE that follow a seller's files of one kind, and the record's key that
// repeats the file's number.
struct Sequencias {
  std::string_view colunaArquivo;   // number of the last file imported or filed
  std::string_view colunaRegistro;  // the app's id of the last record imported
  std::string_view chaveArquivo;    // "seqarquivo"
  std::string_view registro;        // "pedido": a record of the file as the lines name it
};
inline constexpr Sequencias kSequenciasPedido{"SEQARQUIVO", "SEQPEDIDO", "seqarquivo", "pedido"};
inline constexpr Sequencias kSequenciasPreCadastro{"SEQARQPRECLI", "SEQPRECLI", "seqarqprecli", "pré-cadastro"};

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
  // failure (the seller's row held past the file's time, the connection lost) interrupts the
  // file with its `pendencia`: the records are in, and only the counters wait for the next run.
  void gravaSequencias(ResultadoImportacao& resultado);

 private:
  void contadoresPendentes(ResultadoImportacao& resultado, const qv::db::Error& e);

  qv::db::Database& db_;
  Sequencias colunas_;
  std::string arquivo_;  // as the lines name it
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
