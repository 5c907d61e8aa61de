/*
 * Shared machinery of the importers of the app's files. ImportaArquivo parses a file's JSON list,
 * passes each object to an importer callback, and sorts failures into refused records (counted,
 * one [ERRO] line each) or an interruption that stops the file. GravaLinha and GravaRegistroMobile
 * build INSERT or UPDATE OR INSERT statements from field lists and name an over-long field by its
 * caption. GravaComChavesLivres retries a write, skipping keys that are taken, until a per-thread
 * deadline that EsperaDoArquivo sets. VendedoresDoArquivo collects each seller's highest record id
 * while a file is read and raises that seller's counters in TMOBILE afterwards.
 */
#include "sync/ImportaComum.h"

#include <algorithm>
#include <thread>

#include "platform/text/JsonFromOutside.h"
#include "platform/text/TextHelpers.h"
#include "platform/text/Utf8.h"
#include "server/Funcoes.h"
#include "sync/CamposDoApp.h"
#include "sync/RecebimentoPastas.h"

namespace qv::sync {

using qv::db::Params;

// what() is the first line, or empty when there are no lines; ImportaArquivo reports all the lines
// through linhas().
FalhaRegistro::FalhaRegistro(std::vector<std::string> linhas)
    : std::runtime_error(linhas.empty() ? std::string() : linhas.front()), linhas_(std::move(linhas)) {}

// When the error is an ErroNoCampo, as GravaLinha throws for text too long for its column, the
// field's caption is passed so the message names it.
std::string MotivoDaFalha(const qv::db::Error& e) {
  const auto* noCampo = dynamic_cast<const ErroNoCampo*>(&e);
  return qv::db::UserMessage(e, noCampo ? std::string_view(noCampo->campo()) : std::string_view());
}

// The plural only appends "s": Quantidade(1, "pedido") gives "1 pedido", while 0 and 2 give "0
// pedidos" and "2 pedidos".
std::string Quantidade(int n, std::string_view registro) {
  return std::to_string(n) + " " + std::string(registro) + (n == 1 ? "" : "s");
}

// Drops CR, turns LF into a space and trims trailing spaces only. For example, "a\r\nb\n" becomes
// "a b ", then "a b". Leading spaces are kept.
std::string UmaLinha(std::string_view texto) {
  std::string s;
  s.reserve(texto.size());
  for (char c : texto) {
    if (c == '\r') continue;
    s += c == '\n' ? ' ' : c;
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A function-local static, so there is one instance for the whole process, built on first use.
EsperaBloqueio& EsperaBloqueioImportacao() {
  static EsperaBloqueio espera;
  return espera;
}

namespace {

// The innermost live EsperaDoArquivo on this thread. The constructor pushes and the destructor
// pops back to the previous one, so instances must be destroyed on their own thread in reverse
// order of construction.
thread_local EsperaDoArquivo* tEsperaAtual = nullptr;

}  // namespace

// The deadline is fixed here, at construction, so every wait during one file draws on the same
// time budget.
EsperaDoArquivo::EsperaDoArquivo(std::function<void(bool)> aviso)
    : prazo_(std::chrono::steady_clock::now() + EsperaBloqueioImportacao().limite),
      aviso_(std::move(aviso)),
      anterior_(tEsperaAtual) {
  tEsperaAtual = this;
}

EsperaDoArquivo::~EsperaDoArquivo() { tEsperaAtual = anterior_; }

// With no EsperaDoArquivo live on this thread, each call returns a fresh deadline counted from
// now.
std::chrono::steady_clock::time_point EsperaDoArquivo::Prazo() {
  return tEsperaAtual ? tEsperaAtual->prazo_ : std::chrono::steady_clock::now() + EsperaBloqueioImportacao().limite;
}

// Does nothing when no wait is active or the active one has no callback.
void EsperaDoArquivo::Avisa(bool esperando) {
  if (tEsperaAtual && tEsperaAtual->aviso_) tEsperaAtual->aviso_(esperando);
}

// Sleeps at most 200 ms and never past the deadline; if the deadline has already passed, it
// returns at once.
void PausaEntreTentativas(std::chrono::steady_clock::time_point prazo) {
  constexpr std::chrono::milliseconds kPausa{200};
  std::this_thread::sleep_until(std::min(prazo, std::chrono::steady_clock::now() + kPausa));
}

// Resets emUso on every call: it is true only for an update conflict. An empty message is replaced
// by a fixed text, so interrupcao is never empty afterwards.
void Interrompe(ResultadoImportacao& resultado, const std::exception& e) {
  const auto* erro = dynamic_cast<const qv::db::Error*>(&e);
  resultado.emUso = erro && erro->isUpdateConflict();
  resultado.interrupcao = UmaLinha(qv::db::UserMessage(e));
  if (resultado.interrupcao.empty()) resultado.interrupcao = "erro desconhecido";
}

namespace {

// Gives the label followed by the record's name field when that field is non-empty text, for
// example "pedido 123". Otherwise it gives "registro N", where N is the 1-based position in the
// list.
std::string nomeRegistro(const Json& registro, size_t posicao, std::string_view rotulo, std::string_view chaveNome) {
  if (registro.is_object()) {
    const auto it = registro.find(chaveNome);
    if (it != registro.end())
      if (auto texto = ComoTexto(*it); texto && !texto->empty()) return std::string(rotulo) + " " + *texto;
  }
  return "registro " + std::to_string(posicao);
}

// The reason as one sentence: a reason that ends its own sentence ("... (máximo 60 caracteres).")
// is not given a second full stop.
std::string linhaRegistroIgnorado(std::string_view arquivo, std::string_view registro, std::string_view motivo) {
  std::string frase = UmaLinha(motivo);
  if (!frase.ends_with('.')) frase += '.';
  return "[ERRO] " + std::string(arquivo) + ", " + std::string(registro) + ": " + frase + " Registro não importado.";
}

}  // namespace

// The seller code is trimmed first. A blank code gives "Arquivo X"; otherwise the result reads
// "Vendedor 12, arquivo X".
std::string NomeArquivoApp(std::string_view codVen, std::string_view arquivo) {
  const std::string vendedor = qv::text::Trim(codVen);
  if (vendedor.empty()) return "Arquivo " + std::string(arquivo);
  return "Vendedor " + vendedor + ", arquivo " + std::string(arquivo);
}

void ImportaArquivo(std::string_view conteudo, const DescricaoArquivo& d, ResultadoImportacao& resultado,
                    const std::function<Gravado(const LeitorRegistro&)>& importa) {
  const std::string arquivo = NomeArquivoApp(d.codVen, d.arquivo);
  const auto lista = LeListaJson(conteudo);
  // The whole file is rejected with one line, and no counter changes. Too-deep nesting gets its
  // own reason, so the line says why parsing failed.
  if (!lista) {
    const std::string motivo = qv::text::JsonNestsDeeper(conteudo) ? "é " + qv::text::JsonTooDeepText()
                                                                   : "não é uma lista JSON";
    resultado.mensagens.push_back("[ERRO] " + arquivo + ": o conteúdo " + motivo + ". Nada foi importado.");
    return;
  }
  const qv::server::ChavesTomadasDaCorrida chavesTomadas;  // the run's, when the file is read in one
  size_t posicao = 0;
  for (const Json& registro : *lista) {
    // Positions are counted before the object check, so they match the record's place in the file,
    // including items that are not objects.
    ++posicao;
    const auto ignora = [&](std::string_view motivo) {
      ++resultado.recusados;
      resultado.mensagens.push_back(
          linhaRegistroIgnorado(arquivo, nomeRegistro(registro, posicao, d.rotulo, d.chaveNome), motivo));
    };
    if (!registro.is_object()) {
      ignora("não é um objeto JSON");
      continue;
    }
    // The catch order matters. FalhaRegistro and RegistroInvalido refuse only this record. A
    // database data error also refuses only this record. Any other database error, or any other
    // exception, stops the file: the remaining records are neither read nor counted.
    try {
      const Gravado gravado = importa(LeitorRegistro(registro));
      // Nao means the importer wrote nothing. Every other result counts as imported, and only Novo
      // also counts as new, so importados minus novos is the number rewritten in place.
      if (gravado != Gravado::Nao) ++resultado.importados;
      if (gravado == Gravado::Novo) ++resultado.novos;
    } catch (const FalhaRegistro& f) {
      // The failure's own lines go out first, then the [ERRO] line that names the record.
      for (const auto& l : f.linhas()) resultado.mensagens.push_back(UmaLinha(l));
      ignora("falha ao gravar");
    } catch (const RegistroInvalido& e) {
      ignora(e.what());
    } catch (const qv::db::Error& e) {
      if (!e.isDataError()) {
        Interrompe(resultado, e);
        break;
      }
      ignora(MotivoDaFalha(e));
    } catch (const std::exception& e) {  // not the record's fault either
      Interrompe(resultado, e);
      break;
    }
  }
  // Also before an interruption: the records written so far are not new when the file comes again.
  if (resultado.novos > 0)
    resultado.resultado = std::string(d.chegada) + " (" + std::to_string(resultado.novos) + ")";
  // Example: 5 imported and 3 new leaves 2 rewritten, which gives "2 pedidos já importados antes
  // foram gravados de novo no mesmo lugar, sem duplicar."
  if (const int reescritos = resultado.importados - resultado.novos; reescritos > 0) {
    const char* foram = reescritos == 1 ? " já importado antes foi gravado" : " já importados antes foram gravados";
    resultado.mensagens.push_back("[AVISO] " + arquivo + ": " + Quantidade(reescritos, d.rotulo) + foram +
                                  " de novo no mesmo lugar, sem duplicar.");
  }
}

namespace {

// The field whose text does not fit its column, by its caption (else by its column); empty when
// none is found. Asked only after a refusal, so the writes themselves never read the catalogue.
std::string campoLongoDemais(Transaction& tx, std::string_view tabela, const Campos& campos) {
  // Column name to character length, read from the Firebird system tables for this table. Only
  // character columns are returned, because of the length > 0 filter.
  std::map<std::string, int64_t> larguras;
  try {
    for (const auto& r : tx.query("SELECT TRIM(RF.RDB$FIELD_NAME), F.RDB$CHARACTER_LENGTH FROM RDB$RELATION_FIELDS RF "
                                  "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                                  "WHERE RF.RDB$RELATION_NAME = :TABELA AND F.RDB$CHARACTER_LENGTH > 0",
                                  {{"TABELA", qv::text::UpperCase(tabela)}}))
      larguras[r[0].asString()] = r[1].asIntOr(0);
  } catch (const qv::db::Error&) {
    return {};  // the refusal is told as it came
  }
  // Fields are checked in list order and the first text value longer than its column wins. Length
  // is counted with CharCount, not in bytes. Columns missing from the catalogue are skipped.
  for (const auto& c : campos) {
    if (c.valor.kind() != Value::Kind::Text) continue;
    const std::string coluna = qv::text::UpperCase(c.coluna);
    const auto largura = larguras.find(coluna);
    if (largura == larguras.end() ||
        static_cast<int64_t>(qv::text::CharCount(c.valor.asString())) <= largura->second)
      continue;
    const std::string_view legenda = LegendaDaColuna(tabela, coluna);
    // The catalogue caption when one exists; otherwise the uppercase column name.
    return legenda.empty() ? coluna : std::string(legenda);
  }
  return {};
}

}  // namespace

// Runs grava until it succeeds. An error that none of the keys claims is rethrown. When a key
// refused the write, it is skipped with Pula and the write is retried. If another transaction
// holds that key, the retry waits as well, but only until the deadline, after which LockNotCleared
// is thrown.
void GravaComChavesLivres(Transaction& tx, const std::vector<qv::server::ChaveLivre*>& chaves,
                          const std::function<void()>& grava) {
  // Read once, before the loop, from the thread's EsperaDoArquivo, so time spent here counts
  // against the whole file's budget.
  const auto prazo = EsperaDoArquivo::Prazo();
  AvisoDeEspera espera;
  for (;;) {
    try {
      return grava();
    } catch (const qv::db::Error& e) {
      const auto recusada = std::find_if(chaves.begin(), chaves.end(),
                                         [&](qv::server::ChaveLivre* c) { return c->RecusadaPor(tx, e); });
      if (recusada == chaves.end()) throw;
      if ((*recusada)->PresaPorOutro(tx)) {
        if (std::chrono::steady_clock::now() >= prazo)
          throw qv::db::LockNotCleared("key " + (*recusada)->Chave().asString() + " held by another transaction");
        // Starts the notice that a wait is under way; AvisoDeEspera keeps its state across the
        // loop's iterations.
        espera.comeca();
      }
      (*recusada)->Pula(tx);
    }
  }
}

// Each field adds its column, plus either its expression or ":parametro" as its value. A parameter
// is bound whenever it is named, even next to an expression, so an expression may use it, as
// DATAENVIO does. Example: {A,:A} and {B, CURRENT_TIMESTAMP} give "INTO T (A, B) VALUES (:A,
// CURRENT_TIMESTAMP)". matching is used only when the mode is not Inclui.
void GravaLinha(Transaction& tx, std::string_view tabela, const Campos& campos, std::string_view matching,
                Gravacao modo) {
  std::string colunas, valores;
  Params params;
  params.reserve(campos.size());
  for (const auto& c : campos) {
    const char* sep = colunas.empty() ? "" : ", ";
    colunas.append(sep).append(c.coluna);
    valores.append(sep);
    if (c.expressao.empty()) valores.append(":").append(c.parametro);
    else valores.append(c.expressao);
    if (!c.parametro.empty()) params.push_back({std::string(c.parametro), c.valor});
  }
  const std::string comando = "INTO " + std::string(tabela) + " (" + colunas + ") VALUES (" + valores + ")";
  try {
    if (modo == Gravacao::Inclui) tx.execute("INSERT " + comando, params);
    else tx.execute("UPDATE OR INSERT " + comando + " MATCHING (" + std::string(matching) + ")", params);
  } catch (const qv::db::Error& e) {
    // Only errors that report a maximum length go on to the field lookup; every other error
    // propagates unchanged.
    if (e.maxLength() <= 0) throw;
    // The catalogue query runs in the same transaction as the statement that just failed.
    std::string campo = campoLongoDemais(tx, tabela, campos);
    if (campo.empty()) throw;
    // Wraps the original error with the field's name, so MotivoDaFalha can build a message that
    // names the field.
    throw ErroNoCampo(e, std::move(campo));
  }
}

// With a blank folder code, the record's code is returned as it came, untrimmed. Otherwise the
// trimmed codes must match, and the trimmed folder code is returned. A mismatch refuses only the
// record.
std::string VendedorDaPasta(const std::string& codVenRegistro, std::string_view codVenPasta) {
  const std::string pasta = qv::text::Trim(codVenPasta);
  if (pasta.empty()) return codVenRegistro;
  if (qv::text::Trim(codVenRegistro) != pasta)
    throw RegistroInvalido("vendedor " + codVenRegistro + " não é o vendedor da pasta (" + pasta + ")");
  return pasta;
}

VendedoresDoArquivo::VendedoresDoArquivo(qv::db::Database& db, const Sequencias& colunas, std::string_view arquivo,
                                         std::string_view codVenPasta)
    : db_(db),
      colunas_(colunas),
      arquivo_(NomeArquivoApp(codVenPasta, arquivo)),
      numeroArquivo_(NumeroDoArquivo(std::string(arquivo))) {
  const std::string pasta = qv::text::Trim(codVenPasta);
  // Seeds the folder's seller with record id 0, so the file counter is written for that seller
  // even when the file has no records.
  if (!pasta.empty()) ultimas_.emplace(pasta, SequenciaVendedor{pasta, 0, 0});
}

void VendedoresDoArquivo::anota(const SequenciaVendedor& seq) {
  // Keeps only the first sequence number that differs from the one in the file name, and only when
  // the name carries a number.
  if (numeroArquivo_ && seq.seqArquivo != *numeroArquivo_ && !numeroDivergente_) numeroDivergente_ = seq.seqArquivo;
  // The first record of a seller is stored whole. Later records only raise idRegistro; for
  // example, ids 5 then 3 leave 5.
  const auto [it, novo] = ultimas_.try_emplace(seq.codVen, seq);
  if (novo) return;
  it->second.idRegistro = std::max(it->second.idRegistro, seq.idRegistro);
}

// Each seller is queried at most once: an unknown seller caches an empty string, which is also
// what is returned for it.
const std::string& VendedoresDoArquivo::idUser(const std::string& codVen) {
  const auto it = idUsers_.find(codVen);
  if (it != idUsers_.end()) return it->second;
  const auto rows = ConsultaDaChave("codven", [&] {
    return db_.query("SELECT USER_UID FROM TMOBILE WHERE CODEMPRESA = :EMP AND CODVEN = :VEN",
                     {{"EMP", kCodEmpresa}, {"VEN", codVen}});
  });
  return idUsers_[codVen] = rows.empty() ? std::string() : rows[0][0].asString();
}

void VendedoresDoArquivo::gravaSequencias(ResultadoImportacao& resultado) {
  // Nothing is written after an interruption, so the counters cannot run ahead of records that
  // were not imported.
  if (resultado.interrompido()) return;
  if (numeroDivergente_)
    resultado.mensagens.push_back("[AVISO] " + arquivo_ + ": \"" + std::string(colunas_.chaveArquivo) + "\" " +
                                  std::to_string(*numeroDivergente_) + " não é o número do arquivo (" +
                                  std::to_string(*numeroArquivo_) + "); o contador segue o número do arquivo.");
  // A name without a number leaves the file counter where it is.
  const long long numero = numeroArquivo_.value_or(0);
  // Column names come from the caller's Sequencias and are concatenated into the SQL; the values
  // are bound as parameters.
  const std::string arquivo(colunas_.colunaArquivo), registro(colunas_.colunaRegistro);
  for (const auto& [codVen, seq] : ultimas_) {
    try {
      // One transaction per seller, so one seller's failure leaves the others' counters intact.
      EmTransacao(db_, [&](Transaction& tx) {
        ConsultaDaChave("codven", [&] {
          // MAXVALUE over COALESCE(x, 0) never lowers a counter: a stored 12 stays 12 when the
          // file is 10, and a NULL is treated as 0.
          tx.execute("UPDATE TMOBILE SET " + arquivo + " = MAXVALUE(COALESCE(" + arquivo +
                         ", 0), CAST(:ARQUIVO AS INTEGER)), " + registro + " = MAXVALUE(COALESCE(" + registro +
                         ", 0), CAST(:REGISTRO AS INTEGER)) WHERE CODEMPRESA = :EMP AND CODVEN = :VEN",
                     {{"ARQUIVO", numero}, {"REGISTRO", seq.idRegistro}, {"EMP", kCodEmpresa}, {"VEN", seq.codVen}});
        });
      });
    } catch (const qv::db::Error& e) {
      // A data error costs only this seller's counter, with one [ERRO] line. Any other error stops
      // the loop and records the pending counters.
      if (!e.isDataError()) return contadoresPendentes(resultado, e);
      resultado.mensagens.push_back("[ERRO] " + arquivo_ + ": sequência do vendedor " + codVen +
                                    " não atualizada: " + UmaLinha(MotivoDaFalha(e)));
    }
  }
}

// The records are written, each in its own transaction already committed: only the counters wait.
// The file stays for the next run, which writes its records again in place (nothing doubles) and
// then the counters; the line says so, not that the file was not imported.
void VendedoresDoArquivo::contadoresPendentes(ResultadoImportacao& resultado, const qv::db::Error& e) {
  // Interrompe fills emUso and interrupcao first; the lines below read them to choose the reason.
  Interrompe(resultado, e);
  const std::string motivo = resultado.emUso ? "registro do vendedor em uso por outro usuário" : resultado.interrupcao;
  // Example: 2 imported gives "2 pedidos importados"; with none imported, the line only says the
  // file was read.
  const std::string feito = resultado.importados > 0
                                ? Quantidade(resultado.importados, colunas_.registro) +
                                      (resultado.importados == 1 ? " importado" : " importados")
                                : "arquivo lido";
  resultado.pendencia = "[AVISO] " + arquivo_ + ": " + feito + "; falta gravar o contador de arquivos do vendedor (" +
                        motivo + "). O arquivo fica em Processamento e a próxima importação grava o contador" +
                        (resultado.importados > 0 ? ", sem duplicar o que já foi importado." : ".");
}

namespace {

// An absent timestamp becomes a null Value, so the column is stored as NULL.
Value dataOuNulo(const std::optional<Timestamp>& t) { return t ? Value(*t) : Value(); }

}  // namespace

// DATARECEBIMENTO has no parameter and always takes the time of the write. DATAENVIO falls back to
// that same time when the app sent none. The four MATCHING columns identify the row when the mode
// updates.
void GravaRegistroMobile(Transaction& tx, const RegistroMobile& r, Gravacao modo) {
  Campos campos{
      {"CODEMPRESA", "CODEMPRESA", kCodEmpresa},
      {"SEQUENCIALMOB", "SEQUENCIALMOB", r.sequencialMob},
      {"SEQUENCIALZYN", "SEQUENCIALZYN", r.sequencialZyn},
      {"TABELADESTINO", "TABELADESTINO", r.tabelaDestino},
      {"CODVEN", "CODVEN", r.codVen},
      {"DATAEMISSAO", "DATAEMISSAO", r.dataEmissao},
      {"DATARECEBIMENTO", {}, {}, "CURRENT_TIMESTAMP"},
      {"DATAENVIO", "DATAENVIO", dataOuNulo(r.dataEnvio), "COALESCE(CAST(:DATAENVIO AS TIMESTAMP), CURRENT_TIMESTAMP)"},
      {"LATITUDE", "LATITUDE", r.latitude},
      {"LONGITUDE", "LONGITUDE", r.longitude},
      {"IDUSER", "IDUSER", r.idUser},
      {"VERSAOMOBILE", "VERSAOMOBILE", r.versaoMobile},
      {"ARQUIVO", "ARQUIVO", r.arquivo}};
  // The branch and the alteration and finalization dates are written only for order records; other
  // records leave those columns out of the statement.
  if (r.pedido) {
    campos.push_back({"CODFILIAL", "CODFILIAL", r.pedido->codFilial});
    campos.push_back({"DATAALTERACAO", "DATAALTERACAO", dataOuNulo(r.pedido->dataAlteracao)});
    campos.push_back({"DATAFINALIZACAO", "DATAFINALIZACAO", dataOuNulo(r.pedido->dataFinalizacao)});
  }
  GravaLinha(tx, "TMOBILEPEDIDO", campos, "CODEMPRESA, SEQUENCIALMOB, SEQUENCIALZYN, TABELADESTINO", modo);
}

std::string NomeUsuario(qv::db::Database& db, int64_t idUsuario) {
  // COALESCE supplies a name only for a matching user whose NOME is NULL.
  return qv::server::TFuncoes(db).ExecutaSQL2("SELECT COALESCE(NOME, 'PELLIO') FROM GUSUARIOS WHERE IDUSU = :ID",
                                              {{"ID", idUsuario}});
}

}  // namespace qv::sync
