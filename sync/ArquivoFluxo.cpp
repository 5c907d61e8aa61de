/*
 * Compares ERP codes by their Windows-1252 bytes, streams a query's rows through a reading thread
 * in bounded blocks, and hands out the rows of ordered bulk detail queries per key as records are
 * walked. DetalhesPorChave merges its cursor with the requested keys and falls back to one query
 * per key for keys behind the stream or of another company. EscreveArquivoDeRegistros drives an
 * EscritorDeRegistros over a cursor to write a JSON array. FluxoLinhas's reader and consumer share
 * one mutex, one condition variable and the deque of ready blocks.
 */
#include "sync/ArquivoFluxo.h"

#include <algorithm>

#include "platform/text/Cp1252.h"
#include "platform/text/TextHelpers.h"

namespace qv::sync {

namespace {

// Raised inside the reading thread's row callback to stop the query early.
struct LeituraInterrompida {};

std::string_view SemBrancosAoFim(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool SoAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

int ComparaBytes(std::string_view a, std::string_view b) {
  const int c = a.compare(b);  // char_traits<char> compares as unsigned char
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

int ComparaChaves(std::string_view a, std::string_view b) {
  // Trailing blanks are dropped, so a padded "AB  " equals "AB".
  a = SemBrancosAoFim(a);
  b = SemBrancosAoFim(b);
  // ASCII bytes are the same in UTF-8 and Windows-1252, so only keys with other bytes are
  // converted. For example, "abc" against "ABD" gives positive, as 0x61 is above 0x41.
  if (SoAscii(a) && SoAscii(b)) return ComparaBytes(a, b);
  return ComparaBytes(text::Utf8ToCp1252(a), text::Utf8ToCp1252(b));
}

std::string OrdemBinaria(std::string_view coluna) {
  // 64 bytes hold a code of 30 characters in UTF-8 with any accented letter, and sort keys stay
  // short: the engine pads a key to its declared width.
  return "CAST(" + std::string(coluna) + " AS VARCHAR(64) CHARACTER SET OCTETS)";
}

// ---- FluxoLinhas -------------------------------------------------------------------------

FluxoLinhas::FluxoLinhas(db::Database& db, std::string sql, db::Params params, size_t porBloco, size_t blocos)
    : porBloco_(std::max<size_t>(porBloco, 1)), maxBlocos_(std::max<size_t>(blocos, 1)) {
  // The thread starts in the body, after every member is initialised; `db` is captured by
  // reference and must outlive this object.
  leitor_ = std::thread([this, &db, sql = std::move(sql), params = std::move(params)] { Le(db, sql, params); });
}

FluxoLinhas::~FluxoLinhas() {
  {
    std::lock_guard lk(m_);
    // A reader blocked in Entrega wakes, sees parar_ and throws LeituraInterrompida; join then
    // waits for Le to return.
    parar_ = true;
  }
  cv_.notify_all();
  leitor_.join();
}

void FluxoLinhas::Le(db::Database& db, const std::string& sql, const db::Params& params) {
  db::Rows bloco;
  try {
    db::Cursor cursor = db.cursor(sql, params);
    while (db::Row* r = cursor.next()) {
      bloco.push_back(std::move(*r));
      // std::exchange hands off the full block and leaves an empty one to refill.
      if (bloco.size() >= porBloco_) Entrega(std::exchange(bloco, db::Rows()));
    }
    Entrega(std::move(bloco));
  } catch (const LeituraInterrompida&) {
  } catch (...) {
    std::lock_guard lk(m_);
    // Kept so that Proxima rethrows it after the blocks already delivered.
    erro_ = std::current_exception();
  }
  {
    std::lock_guard lk(m_);
    // Set on every path, an early stop included, so that Proxima never waits forever.
    fim_ = true;
  }
  cv_.notify_all();
}

void FluxoLinhas::Entrega(db::Rows&& bloco) {
  std::unique_lock lk(m_);
  // Backpressure: with the defaults 128 and 3, at most 384 rows wait besides the block being read.
  cv_.wait(lk, [&] { return parar_ || prontos_.size() < maxBlocos_; });
  if (parar_) throw LeituraInterrompida{};
  if (!bloco.empty()) prontos_.push_back(std::move(bloco));
  lk.unlock();
  cv_.notify_all();
}

db::Row* FluxoLinhas::Proxima() {
  while (posicao_ >= atual_.size()) {
    std::unique_lock lk(m_);
    cv_.wait(lk, [&] { return !prontos_.empty() || fim_; });
    if (prontos_.empty()) {
      if (erro_) std::rethrow_exception(erro_);
      return nullptr;
    }
    atual_ = std::move(prontos_.front());
    prontos_.pop_front();
    posicao_ = 0;
    lk.unlock();
    cv_.notify_all();
  }
  // Points into atual_, which the next block replaces.
  return &atual_[posicao_++];
}

// ---- DetalhesPorChave --------------------------------------------------------------------

namespace {

std::string ComFiltro(const ConsultaDetalhe& c, bool porChave) {
  // A key column "FL.CODCFO" gives " AND FL.CODCFO = :CHAVE". The bulk form leaves nothing in
  // place of the mark.
  return text::ReplaceAll(c.sql, "{CHAVE}", porChave ? " AND " + c.colunaChave + " = :CHAVE" : std::string());
}

// Rows of earlier groups kept for their buffers: a few blocks' worth.
constexpr size_t kAnterioresGuardadas = 512;

}  // namespace

std::string SqlEmBloco(const ConsultaDetalhe& consulta) { return ComFiltro(consulta, false); }

DetalhesPorChave::DetalhesPorChave(db::Database& db, ConsultaDetalhe consulta, db::Params params, int empresa)
    : db_(db), consulta_(std::move(consulta)), params_(std::move(params)), empresa_(empresa) {
  // LinhasDaChave rewrites this value for other companies.
  params_.push_back({"EMP", empresa_});
  try {
    cursor_.emplace(db_.cursor(SqlEmBloco(consulta_), params_));
    Avanca();
  } catch (const OrdemInesperada&) {
    throw;
  } catch (const std::exception& e) {
    Falha(e);
  }
}

void DetalhesPorChave::Falha(const std::exception& e) {
  if (erro_.empty()) erro_ = qv::db::UserMessage(e);
  falhou_ = true;
  cabeca_ = nullptr;
}

void DetalhesPorChave::Avanca() {
  cabeca_ = cursor_->next();
  if (!cabeca_) return;
  const db::Value& valor = (*cabeca_)[0];
  std::string convertida;  // a key that is not text; text keys are compared where they stand
  if (valor.kind() != db::Value::Kind::Text) convertida = valor.asString();
  const std::string_view chave = valor.kind() == db::Value::Kind::Text ? valor.text() : convertida;
  // A key below the previous head means the engine sorts differently from ComparaChaves.
  if (leuAlguma_ && ComparaChaves(chave, chaveCabeca_) < 0)
    throw OrdemInesperada("a consulta " + consulta_.nome + " trouxe a chave " + std::string(chave) + " depois de " +
                          chaveCabeca_);
  chaveCabeca_.assign(chave);
  leuAlguma_ = true;
}

const db::Rows* DetalhesPorChave::Linhas(std::string_view chave, int empresa) {
  if (empresa != empresa_) return LinhasDaChave(chave, empresa);
  if (temUltima_) {
    const int c = ComparaChaves(chave, ultima_);
    // A repeated key gets the cached group. A smaller key is already behind the stream, so it gets
    // a query of its own.
    if (c == 0) return falhou_ ? nullptr : &grupo_;
    if (c < 0) return LinhasDaChave(chave, empresa);
  }
  temUltima_ = true;
  ultima_.assign(chave);
  // Rows of the last group are kept for reuse, up to kAnterioresGuardadas; the rest go with
  // clear().
  for (db::Row& r : grupo_)
    if (anteriores_.size() < kAnterioresGuardadas) anteriores_.push_back(std::move(r));
  grupo_.clear();
  if (falhou_) return nullptr;
  try {
    // Head keys 1, 1, 2, 4 and a request for "2": both 1s are skipped, 2 is taken, and 4 stops the
    // loop and stays as head. A later "3" then gets an empty group.
    while (cabeca_) {
      const int c = ComparaChaves(chaveCabeca_, chave);
      if (c > 0) break;
      if (c == 0) TomaCabeca();
      Avanca();
    }
  } catch (const OrdemInesperada&) {
    throw;
  } catch (const std::exception& e) {
    Falha(e);
    return nullptr;
  }
  return &grupo_;
}

void DetalhesPorChave::TomaCabeca() {
  if (anteriores_.empty()) {
    grupo_.push_back(std::move(*cabeca_));
    return;
  }
  grupo_.push_back(std::move(anteriores_.back()));
  anteriores_.pop_back();
  // The recycled row takes the head's place in the cursor's storage.
  std::swap(grupo_.back(), *cabeca_);
}

const db::Rows* DetalhesPorChave::LinhasDaChave(std::string_view chave, int empresa) {
  db::Params p = params_;
  for (auto& param : p)
    if (param.name == "EMP") param.value = empresa;
  p.push_back({"CHAVE", std::string(chave)});
  try {
    // Each call overwrites avulsas_, changing what an earlier returned pointer shows.
    avulsas_ = db_.query(ComFiltro(consulta_, true), p);
    return &avulsas_;
  } catch (const std::exception& e) {
    // falhou_ stays unset: a failed single-key query leaves the bulk stream running.
    if (erro_.empty()) erro_ = qv::db::UserMessage(e);
    return nullptr;
  }
}

void DetalhesPorChave::Conclui() {
  try {
    while (cabeca_) Avanca();
  } catch (const OrdemInesperada&) {
    throw;
  } catch (const std::exception& e) {
    Falha(e);
  }
}

// ---- company-wide record files -----------------------------------------------------------

void EscritorDeRegistros::ConcluiDetalhes(std::initializer_list<DetalhesPorChave*> detalhes,
                                          std::vector<std::string>& erros) {
  for (DetalhesPorChave* d : detalhes) {
    d->Conclui();
    // Only the first error of each detail is reported.
    if (!d->Erro().empty()) erros.push_back(LinhaDeErro("Array " + d->Nome(), d->Erro()));
  }
}

void EscreveArquivoDeRegistros(db::Database& db, int codEmpresa, const std::filesystem::path& pasta,
                               Progresso& progresso, const std::string& nome, const std::string& sqlTotal,
                               const std::string& sqlRegistros, const db::Params& params,
                               EscritorDeRegistros& escritor, ResultadoEstagio& r) {
  progresso.Zera();
  // The count binds only EMP, not `params`. An empty result counts as 0.
  const db::Rows total = db.query(sqlTotal, {{"EMP", codEmpresa}});
  progresso.DefineTotal(total.empty() ? 0 : static_cast<int>(total[0][0].asIntOr(0)));
  db::Cursor registros = db.cursor(sqlRegistros, params);
  EscritorJson saida(pasta / (nome + ".json"));
  saida.Linha("[");
  while (const db::Row* registro = registros.next()) {
    const std::optional<std::string> chave = escritor.Aceita(*registro);
    if (!chave) {
      progresso.Avanca();  // read, and left out
      continue;
    }
    // r.registros counts the records written. Each one but the first is preceded by a ",".
    if (++r.registros > 1) saida.Linha(",");
    escritor.Escreve(saida, *registro, r.registros, *chave);
    progresso.Avanca(*chave);
  }
  saida.Linha("]");
  // Runs before saida.Conclui, so an OrdemInesperada from the details' remaining rows arrives
  // before the file is concluded.
  escritor.Conclui(r.erros);
  saida.Conclui();
  progresso.Conclui();
  r.arquivos.push_back(saida.Arquivo());
  r.fila.push_back(nome);
}

}  // namespace qv::sync
