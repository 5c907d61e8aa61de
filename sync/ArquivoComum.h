#pragma once
// What every writer of the app's outbound files shares: the progress a worker publishes for
// the browser timer, the result it hands back, and the line layout of the JSON files (one
// member per line, "," and "[{" / "}," / "{" / "}]" lines around nested arrays).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Database.h"
#include "platform/text/OutboundTextFile.h"

namespace qv::sync {

// Records to do, records done and the key just written by a worker; read by the browser
// timer of its stage while the worker runs on its own thread.
class Progresso {
 public:
  struct Leitura {
    int FTotal = 0;
    int FProcessados = 0;
    std::string FChaveAtual;
  };

  // The total never stays below the records done: one counted before more records came grows
  // with them, so the label never shows more done than its total.
  void DefineTotal(int total);
  // One more record done; the key, when given, becomes the current key.
  void Avanca(std::string_view chave = {});
  // Every record counts as done (the bar shows the total at the end).
  void Conclui();
  void Zera();
  Leitura Le() const;

 private:
  mutable std::mutex m_;
  Leitura estado_;
};

// What a stage produced. A stage that failed (`concluido` false) queues nothing; its
// error lines say why. Arrays that failed inside a written file are reported in `erros`
// too, while the file itself is complete.
struct ResultadoEstagio {
  bool concluido = false;
  std::vector<std::filesystem::path> arquivos;  // files written, in order
  std::vector<std::string> fila;                // upload queue rows, in order
  std::vector<std::string> erros;               // lines for the notification list
  int registros = 0;                            // records written (pictures: pictures read)
};

// The error line of a stage or of one array: "Erro ao gerar ..." + CR + the message.
std::string LinhaDeErro(std::string_view oQue, std::string_view mensagem);

// Runs a stage: its exception becomes the stage's error line (the stage then queues nothing).
template <class F>
ResultadoEstagio ExecutaEstagio(std::string_view nomeArquivo, F&& estagio) {
  ResultadoEstagio r;
  try {
    estagio(r);
    r.concluido = true;
  } catch (const std::exception& e) {
    r.concluido = false;
    r.fila.clear();
    r.erros.push_back(LinhaDeErro(std::string("arquivo ") + std::string(nomeArquivo), qv::db::UserMessage(e)));
  }
  return r;
}

// A file name that stays inside its folder: path separators and control characters
// become "_", and a name made only of dots gets one.
std::string NomeArquivoSeguro(std::string_view nome);

// The member key of a column: its name in lower case.
std::string ChaveDaColuna(std::string_view nomeColuna);

// Members as the file holds them: Windows-1252 bytes, each the member TFuncoes::GJson makes for
// the last position (no ", "), built straight into `out` without intermediate texts (the files
// hold millions of members). `abertura` is the member's opening, '"key":', as AberturaDoMembro
// gives it.
std::string AberturaDoMembro(std::string_view chave);
// A column's value.
void AcrescentaMembro(std::string& out, std::string_view abertura, const db::Column& coluna, const db::Value& valor);
// A whole number.
void AcrescentaMembroInteiro(std::string& out, std::string_view abertura, int64_t valor);
// A number with four decimals whatever the value's type (NULL is 0).
void AcrescentaMembroDecimal(std::string& out, std::string_view abertura, const db::Value& valor);
// Quoted text whatever the value's type.
void AcrescentaMembroTexto(std::string& out, std::string_view abertura, const db::Value& valor);

// Writer of one outbound JSON file in its line layout. Members are written one per line;
// the last member of an object is the one before FechaMembros() (no ", " after it). Lines are
// built in the file's code page in a buffer of the writer's own.
class EscritorJson {
 public:
  explicit EscritorJson(const std::filesystem::path& arquivo);
  EscritorJson(const EscritorJson&) = delete;  // its lines are built in its own file's buffer
  EscritorJson& operator=(const EscritorJson&) = delete;

  // A line (UTF-8); a member still open ends before it.
  void Linha(std::string_view texto = {});
  // A member as GJson makes it for the last position (UTF-8, no ", ").
  void Membro(std::string_view membro);
  // A column of a row as its member, keyed by `chave`.
  void Membro(std::string_view chave, const db::Column& coluna, const db::Value& valor);
  // Column `i` of a row as its member, keyed by the column's lower-case name.
  void Membro(const db::Row& linha, size_t i);
  // Every column of a row from `primeira` on up to `fim` (the end when past it).
  void MembrosDaLinha(const db::Row& linha, size_t primeira = 0, size_t fim = SIZE_MAX);
  // Members made by the writer itself, as the AcrescentaMembro* functions make them.
  void MembroInteiro(std::string_view chave, int64_t valor);
  void MembroDecimal(std::string_view chave, const db::Value& valor);
  void MembroTexto(std::string_view chave, const db::Value& valor);
  // The member before this call was the last one of its object.
  void FechaMembros();

  // ",", then "key":[{ (or "key":[] when there is no object).
  void AbreArray(std::string_view chave, bool vazio);
  void SeparaObjetos();  // "}," and "{"
  void FechaArray();     // "}]"
  // A whole nested array of rows (or of pointers to rows): each row's members written by
  // `membros`.
  template <class Lista, class F>
  void Array(std::string_view chave, const Lista* linhas, F&& membros) {
    const bool vazio = !linhas || linhas->empty();
    AbreArray(chave, vazio);
    if (vazio) return;
    for (size_t i = 0; i < linhas->size(); ++i) {
      if (i > 0) SeparaObjetos();
      membros(LinhaDe((*linhas)[i]));
      FechaMembros();
    }
    FechaArray();
  }

  // Gives the file its name (until then it is a temporary file, removed on failure).
  void Conclui();
  const std::filesystem::path& Arquivo() const { return arquivo_; }

 private:
  static const db::Row& LinhaDe(const db::Row& linha) { return linha; }
  static const db::Row& LinhaDe(const db::Row* linha) { return *linha; }

  // Ends the member before (", " and its line) and gives the buffer the next one goes into.
  std::string& NovoMembro();
  // The openings of a row's members, worked out once for all the rows of a statement's run.
  const std::vector<std::string>& AberturasDe(const db::Row& linha);
  // Hands what the buffer holds to the file once it is large.
  void Descarrega();

  struct Aberturas {
    std::shared_ptr<const db::Columns> colunas;  // held, so that no other run's columns take their address
    std::vector<std::string> porColuna;
  };

  std::filesystem::path arquivo_;
  text::OutboundTextFile saida_;
  std::string& buffer_;  // the file's bytes not yet written (Windows-1252), where the lines are built
  bool membroAberto_ = false;
  std::vector<Aberturas> aberturas_;  // of the statements met lately
};

// Text settings read as whole numbers: blanks around are ignored; empty, negative or
// non-numeric text gives the default.
int InteiroOuPadrao(std::string_view texto, int padrao);

}  // namespace qv::sync
