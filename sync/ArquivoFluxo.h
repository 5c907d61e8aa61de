#pragma once
// Bulk reading for the outbound files. A file of customers or products carries, for every
// record, rows of several detail tables. Instead of one query per record and detail, each
// detail is read by one query ordered by the record's key, and the writer walks the records
// and the details side by side, fetching every query's rows on the writer's thread as it goes:
// the engine's work and the writer's then share one core's caches, and no rows change threads.
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/db/Database.h"
#include "sync/ArquivoComum.h"

namespace qv::sync {

// Keys in the byte order of the ERP's codes (Windows-1252 bytes; trailing blanks do not
// count): negative, zero or positive.
int ComparaChaves(std::string_view a, std::string_view b);

// An ORDER BY term that sorts a code column by its bytes, as ComparaChaves does, whatever the
// column's collation: an ERP whose codes sort case- and accent-insensitively (WIN_PTBR,
// PXW_INTL) puts "abc" before "ABD", which a byte comparison puts after it.
std::string OrdemBinaria(std::string_view coluna);

// The rows of one query, read ahead on a thread of its own and handed over in order.
class FluxoLinhas {
 public:
  // `porBloco` rows travel together; at most `blocos` blocks wait to be taken.
  FluxoLinhas(db::Database& db, std::string sql, db::Params params, size_t porBloco = 128, size_t blocos = 3);
  ~FluxoLinhas();  // stops the reading
  FluxoLinhas(const FluxoLinhas&) = delete;
  FluxoLinhas& operator=(const FluxoLinhas&) = delete;

  // The next row (valid until the next call, and the caller's to move from), or nullptr
  // after the last; rethrows the query's error.
  db::Row* Proxima();

 private:
  void Le(db::Database& db, const std::string& sql, const db::Params& params);
  void Entrega(db::Rows&& bloco);

  const size_t porBloco_, maxBlocos_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<db::Rows> prontos_;
  bool fim_ = false, parar_ = false;
  std::exception_ptr erro_;
  db::Rows atual_;
  size_t posicao_ = 0;
  std::thread leitor_;
};

// A detail query. `sql` holds "{CHAVE}" where a condition on one key can go; its first
// column, `CHAVE`, is the key (`colunaChave`), and its rows come ordered by it.
struct ConsultaDetalhe {
  std::string nome;  // for error lines ("Array " + nome)
  std::string sql;
  std::string colunaChave;  // e.g. "FL.CODCFO"
};

// The statement of a detail for every key at once.
std::string SqlEmBloco(const ConsultaDetalhe& consulta);

// A detail table's rows, run as one bulk query for the company (opened at once) and handed
// out per key as the writer walks its records in ascending key order. A record out of that
// order (or of another company) has its rows read by a query of its own, so any order of
// records gives the right rows.
class DetalhesPorChave {
 public:
  DetalhesPorChave(db::Database& db, ConsultaDetalhe consulta, db::Params params, int empresa);

  // The rows of the key; nullptr when they could not be read (see Erro()).
  const db::Rows* Linhas(std::string_view chave, int empresa);
  // The first error met, empty when none.
  const std::string& Erro() const { return erro_; }
  const std::string& Nome() const { return consulta_.nome; }
  // Reads the rest of the bulk query to prove its order held throughout.
  void Conclui();

 private:
  const db::Rows* LinhasDaChave(std::string_view chave, int empresa);
  // The head row joins the key's group; the stream gets back a row of an earlier group, whose
  // buffers its next rows reuse.
  void TomaCabeca();
  void Avanca();
  void Falha(const std::exception& e);

  db::Database& db_;
  ConsultaDetalhe consulta_;
  db::Params params_;
  int empresa_;
  std::optional<db::Cursor> cursor_;  // the bulk query
  db::Row* cabeca_ = nullptr;
  std::string chaveCabeca_;
  bool leuAlguma_ = false;
  bool falhou_ = false;
  std::string erro_;
  bool temUltima_ = false;
  std::string ultima_;
  db::Rows grupo_, avulsas_;
  db::Rows anteriores_;  // rows of earlier groups, handed to the stream for the rows taken
};

// A writer of a company-wide file of records (customers, products), each with its details.
class EscritorDeRegistros {
 public:
  virtual ~EscritorDeRegistros() = default;
  // The key of a record that goes into the file; nothing for one left out.
  virtual std::optional<std::string> Aceita(const db::Row& registro) = 0;
  // One record as its object, numbered from 1 among those written.
  virtual void Escreve(EscritorJson& saida, const db::Row& registro, int numero, const std::string& chave) = 0;
  // After the last record: every detail read to its end, the failed ones reported.
  virtual void Conclui(std::vector<std::string>& erros) = 0;

 protected:
  static void ConcluiDetalhes(std::initializer_list<DetalhesPorChave*> detalhes, std::vector<std::string>& erros);
};

// Writes "<nome>.json" into `pasta` (inside a stage, see ExecutaEstagio): "[", the records the
// query `sqlRegistros` reads, separated by lines ",", "]". The progress counts the records read,
// written or left out, against the total `sqlTotal` counts first; its key is the last record
// written. The queue row is `nome`.
void EscreveArquivoDeRegistros(db::Database& db, int codEmpresa, const std::filesystem::path& pasta,
                               Progresso& progresso, const std::string& nome, const std::string& sqlTotal,
                               const std::string& sqlRegistros, const db::Params& params,
                               EscritorDeRegistros& escritor, ResultadoEstagio& r);

// The bulk query read rows out of the key order this program expects (a database whose
// collation sorts codes differently): the file cannot be trusted and is not written.
class OrdemInesperada : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace qv::sync
