/*
 * Implements the stage progress counter, the error line, the file-name filter, and the member
 * builders that append a value straight into a Windows-1252 buffer, plus EscritorJson, which
 * writes through them. The writer remembers whether a member is still open, so the ", " separator
 * goes in only when another member follows, and Linha, FechaMembros and Conclui end the open
 * member with a bare CRLF. Key openings are cached for each column set. The buffer is handed to
 * the file once it passes 64 KiB. Conclui must come last, after every member and line.
 */
#include "sync/ArquivoComum.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "platform/os/Files.h"
#include "platform/text/Cp1252.h"
#include "platform/text/JsonMember.h"
#include "platform/text/TextHelpers.h"
#include "platform/text/Utf8.h"
#include "server/Funcoes.h"

namespace qv::sync {

void Progresso::DefineTotal(int total) {
  std::lock_guard lk(m_);
  // The total is never set below the count already done: with 5 records done, DefineTotal(3)
  // leaves the total at 5.
  estado_.FTotal = std::max(total, estado_.FProcessados);
}

void Progresso::Avanca(std::string_view chave) {
  std::lock_guard lk(m_);
  ++estado_.FProcessados;
  // The total grows along with the count: with a total of 10, the 11th Avanca shows 11 of 11.
  estado_.FTotal = std::max(estado_.FTotal, estado_.FProcessados);
  // An empty key leaves the previous key showing.
  if (!chave.empty()) estado_.FChaveAtual.assign(chave);
}

void Progresso::Conclui() {
  std::lock_guard lk(m_);
  // Only the processed count moves; the total stays as it was.
  estado_.FProcessados = estado_.FTotal;
}

void Progresso::Zera() {
  std::lock_guard lk(m_);
  estado_ = {};
}

Progresso::Leitura Progresso::Le() const {
  std::lock_guard lk(m_);
  return estado_;
}

std::string LinhaDeErro(std::string_view oQue, std::string_view mensagem) {
  // A bare CR separates the two parts: ("arquivo x", "falhou") gives "Erro ao gerar arquivo x:" CR
  // "falhou".
  return "Erro ao gerar " + std::string(oQue) + ":\r" + std::string(mensagem);
}

std::string NomeArquivoSeguro(std::string_view nome) {
  std::string s(nome);
  for (char& c : s) {
    const auto u = static_cast<unsigned char>(c);
    // The test is per byte, and bytes of 0x80 and above are kept, so UTF-8 names pass through
    // unchanged.
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
  }
  // all_of is true on an empty text too, so "" becomes "_", "." becomes "._" and ".." becomes
  // ".._"; none of them then names the folder itself or its parent.
  if (std::all_of(s.begin(), s.end(), [](char c) { return c == '.'; })) s += '_';
  return s;
}

namespace {

// Characters no value keeps: controls, the double quote, apostrophe, backslash, backtick,
// braces and DEL (Û, the other one, is two bytes in UTF-8).
constexpr bool AsciiInseguro(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\'' || c == '\\' || c == '`' || c == '{' || c == '}' || c == 0x7F;
}

// The same as a table of the 128 ASCII bytes, looked up once per byte of a value.
constexpr std::array<bool, 128> kAsciiInseguro = [] {
  std::array<bool, 128> t{};
  // The table is filled at compile time from the same predicate, so the two never disagree.
  for (unsigned c = 0; c < t.size(); ++c) t[c] = AsciiInseguro(static_cast<unsigned char>(c));
  return t;
}();

// A text that is not well-formed UTF-8 keeps its odd bytes: the unsafe characters are taken
// out byte by byte first, as the member helper does, and what is left is then converted.
void AcrescentaTextoMalformado(std::string& out, std::string_view v) {
  std::string seguro;
  seguro.reserve(v.size());
  // Unsafe ASCII bytes and the C3 9B pair are dropped; every other byte, valid or not, is left for
  // AppendCp1252 to deal with.
  for (size_t i = 0; i < v.size(); ++i) {
    const auto c = static_cast<unsigned char>(v[i]);
    if (c < 0x80) {
      if (!AsciiInseguro(c)) seguro += static_cast<char>(c);
    } else if (c == 0xC3 && i + 1 < v.size() && static_cast<unsigned char>(v[i + 1]) == 0x9B) {
      ++i;  // U+00DB
    } else {
      seguro += static_cast<char>(c);
    }
  }
  text::AppendCp1252(out, seguro);
}

// The safe characters of a value, converted to the code page in the same walk.
void AcrescentaTextoSeguro(std::string& out, std::string_view v) {
  const size_t inicio = out.size();
  // Each ASCII byte yields at most one byte, and each multibyte sequence yields exactly one, so
  // the output never outgrows the input and the pointer can be written without checks.
  out.resize(inicio + v.size());  // never longer than its UTF-8
  char* o = out.data() + inicio;
  for (size_t i = 0; i < v.size();) {
    const auto c = static_cast<unsigned char>(v[i]);
    if (c < 0x80) {
      *o = static_cast<char>(c);
      // The byte is always stored, but the pointer only moves past a safe one, so the next byte
      // overwrites an unsafe one without a branch.
      o += !kAsciiInseguro[c];
      ++i;
      continue;
    }
    const text::CodePoint cp = text::DecodeAt(v, i);
    // A replacement character one byte long marks an invalid byte; a U+FFFD that is really in the
    // text takes three bytes and is converted normally.
    if (cp.value == text::kReplacementChar && cp.length == 1) {
      // Whatever was written for this value is discarded, and the whole value is done again on the
      // byte-by-byte path.
      out.resize(inicio);
      AcrescentaTextoMalformado(out, v);
      return;
    }
    // U+00DB is dropped in the same way as the unsafe ASCII characters.
    if (cp.value != 0xDB) *o++ = text::ByteOfChar(cp.value);
    i += cp.length;
  }
  // Trims the reserved space down to the bytes actually written.
  out.resize(static_cast<size_t>(o - out.data()));
}

void AcrescentaInteiro(std::string& out, int64_t valor) {
  char buf[24];
  // 24 bytes hold any int64, including INT64_MIN, which takes 20 characters.
  const auto fim = std::to_chars(buf, buf + sizeof buf, valor).ptr;
  out.append(buf, fim);
}

// The digits of 0 <= valor < 10^n, zeros to the left.
void AcrescentaDigitos(std::string& out, unsigned valor, int n) {
  char buf[8];
  // Digits are written from right to left, padded with zeros; n must be at most 8. For example,
  // (5, 4) gives "0005".
  for (int i = n - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + valor % 10);
    valor /= 10;
  }
  out.append(buf, static_cast<size_t>(n));
}

// As Currency::toString writes it: "-12.3400".
void AcrescentaMoeda(std::string& out, db::Currency valor) {
  const int64_t raw = valor.raw();
  // Negating INT64_MIN would overflow, so that one value goes through toString.
  if (raw == INT64_MIN) {  // no magnitude of its own as an int64
    out += valor.toString();
    return;
  }
  const int64_t magnitude = raw < 0 ? -raw : raw;
  if (raw < 0) out += '-';
  // With a kScale of 10000, a raw value of -123400 is written as "-", "12", "." and "3400".
  AcrescentaInteiro(out, magnitude / db::Currency::kScale);
  out += '.';
  AcrescentaDigitos(out, static_cast<unsigned>(magnitude % db::Currency::kScale), 4);
}

// "yyyy-mm-dd", quoted.
void AcrescentaData(std::string& out, const db::Date& d) {
  // Only in-range fields fit the fixed widths of AcrescentaDigitos; any other value, negative or
  // too wide, is printed by snprintf at its full width.
  if (d.year < 0 || d.year > 9999 || d.month < 0 || d.month > 99 || d.day < 0 || d.day > 99) {
    char buf[48];  // a date no column holds: printf's own widths
    out.append(buf, static_cast<size_t>(std::snprintf(buf, sizeof buf, "\"%04d-%02d-%02d\"", d.year, d.month, d.day)));
    return;
  }
  out += '"';
  AcrescentaDigitos(out, static_cast<unsigned>(d.year), 4);
  out += '-';
  AcrescentaDigitos(out, static_cast<unsigned>(d.month), 2);
  out += '-';
  AcrescentaDigitos(out, static_cast<unsigned>(d.day), 2);
  out += '"';
}

// A member made by the member helper, converted, without its opening (made with an empty key).
void AcrescentaSemAbertura(std::string& out, std::string_view membroSemChave) {
  constexpr std::string_view kAberturaVazia = "\"\":";
  // When the empty-key opening is not there, the member text is appended whole.
  if (membroSemChave.substr(0, kAberturaVazia.size()) == kAberturaVazia)
    membroSemChave.remove_prefix(kAberturaVazia.size());
  text::AppendCp1252(out, membroSemChave);
}

void AcrescentaValor(std::string& out, const db::Column& coluna, const db::Value& valor) {
  using db::SqlType;
  using K = db::Value::Kind;
  // Each branch takes the fast path only when the value's kind matches the column type; any
  // mismatch breaks out to the GJson fallback below.
  switch (coluna.type) {
    case SqlType::SmallInt:
    case SqlType::Integer:
    case SqlType::BigInt:
      if (valor.kind() != K::Int) break;
      AcrescentaInteiro(out, valor.rawInt());
      return;
    case SqlType::Numeric:
    case SqlType::Float:
    case SqlType::Double:
      if (valor.kind() != K::Scaled) break;
      AcrescentaMoeda(out, valor.asCurrency());
      return;
    case SqlType::Date:
    case SqlType::Timestamp:
      if (valor.kind() != K::Date && valor.kind() != K::Timestamp) break;
      AcrescentaData(out, valor.asDate());
      return;
    default:
      // A NULL in a text column is written as "".
      if (valor.kind() != K::Text && valor.kind() != K::Null) break;
      out += '"';
      if (!valor.isNull()) AcrescentaTextoSeguro(out, valor.text());  // a NULL keeps its old text
      out += '"';
      return;
  }
  // GJson is called with an empty key and with the last-position flag, and its opening is then
  // stripped off.
  AcrescentaSemAbertura(out, server::TFuncoes::GJson(coluna, "", true, valor));  // the less common values
}

}  // namespace

std::string ChaveDaColuna(std::string_view nomeColuna) {
  std::string s(nomeColuna);
  // The cast to unsigned char keeps tolower defined for bytes above 0x7F.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string AberturaDoMembro(std::string_view chave) {
  std::string s = "\"";
  text::AppendCp1252(s, chave);
  s += "\":";
  return s;
}

void AcrescentaMembro(std::string& out, std::string_view abertura, const db::Column& coluna, const db::Value& valor) {
  out += abertura;
  AcrescentaValor(out, coluna, valor);
}

void AcrescentaMembroInteiro(std::string& out, std::string_view abertura, int64_t valor) {
  out += abertura;
  AcrescentaInteiro(out, valor);
}

void AcrescentaMembroDecimal(std::string& out, std::string_view abertura, const db::Value& valor) {
  out += abertura;
  if (valor.isNull()) {
    // A NULL is written as the literal 0.0000, with no lookup of its type.
    out += "0.0000";
  } else if (valor.kind() == db::Value::Kind::Scaled) {
    AcrescentaMoeda(out, valor.asCurrency());  // four decimals already
  } else {
    // Any other kind goes through GJson as a Float, built from its text form.
    AcrescentaSemAbertura(out, text::GJson(text::FieldKind::Float, "", true, valor.asString()));
  }
}

void AcrescentaMembroTexto(std::string& out, std::string_view abertura, const db::Value& valor) {
  out += abertura;
  out += '"';
  // Text is written as it is, other non-NULL kinds go through asString, and NULL gives "".
  if (valor.kind() == db::Value::Kind::Text)
    AcrescentaTextoSeguro(out, valor.text());
  else if (!valor.isNull())
    AcrescentaTextoSeguro(out, valor.asString());
  out += '"';
}

namespace {

const std::filesystem::path& ComPasta(const std::filesystem::path& arquivo) {
  // Runs inside the initializer of saida_, so the folder exists before the file is opened;
  // arquivo_ is declared before saida_, and saida_ before buffer_, which is why the reference to
  // pending() binds to a constructed file.
  qv::os::CreatePrivateFolders(arquivo.parent_path());
  return arquivo;
}

constexpr size_t kDescarregaEm = 64 * 1024;
// Statements whose member openings are kept: every detail of a file, and a few records read
// by a query of their own.
constexpr size_t kAberturasGuardadas = 16;

}  // namespace

EscritorJson::EscritorJson(const std::filesystem::path& arquivo)
    : arquivo_(arquivo), saida_(ComPasta(arquivo)), buffer_(saida_.pending()) {
  // The extra 4096 bytes leave room for the piece that crosses the threshold before it is flushed.
  buffer_.reserve(kDescarregaEm + 4096);
}

void EscritorJson::Descarrega() {
  if (buffer_.size() >= kDescarregaEm) saida_.flush();
}

void EscritorJson::Linha(std::string_view texto) {
  // Any member still open is closed first, so its CRLF ends that member's line before the new line
  // starts.
  FechaMembros();
  text::AppendCp1252(buffer_, texto);
  buffer_ += "\r\n";
  Descarrega();
}

std::string& EscritorJson::NovoMembro() {
  if (membroAberto_) {
    // The comma belongs to the previous member and is written only now, so the last member of an
    // object never gets one.
    buffer_ += ", \r\n";
    Descarrega();
  }
  membroAberto_ = true;
  return buffer_;
}

void EscritorJson::Membro(std::string_view membro) { text::AppendCp1252(NovoMembro(), membro); }

void EscritorJson::Membro(std::string_view chave, const db::Column& coluna, const db::Value& valor) {
  std::string& out = NovoMembro();
  out += '"';
  text::AppendCp1252(out, chave);
  out += "\":";
  AcrescentaValor(out, coluna, valor);
}

void EscritorJson::Membro(const db::Row& linha, size_t i) {
  AcrescentaMembro(NovoMembro(), AberturasDe(linha)[i], linha.column(i), linha[i]);
}

void EscritorJson::MembrosDaLinha(const db::Row& linha, size_t primeira, size_t fim) {
  const std::vector<std::string>& aberturas = AberturasDe(linha);
  // When primeira is at or past fim, the loop writes nothing.
  fim = std::min(fim, linha.size());
  for (size_t i = primeira; i < fim; ++i) AcrescentaMembro(NovoMembro(), aberturas[i], linha.column(i), linha[i]);
}

void EscritorJson::MembroInteiro(std::string_view chave, int64_t valor) {
  AcrescentaMembroInteiro(NovoMembro(), AberturaDoMembro(chave), valor);
}

void EscritorJson::MembroDecimal(std::string_view chave, const db::Value& valor) {
  AcrescentaMembroDecimal(NovoMembro(), AberturaDoMembro(chave), valor);
}

void EscritorJson::MembroTexto(std::string_view chave, const db::Value& valor) {
  AcrescentaMembroTexto(NovoMembro(), AberturaDoMembro(chave), valor);
}

const std::vector<std::string>& EscritorJson::AberturasDe(const db::Row& linha) {
  const std::shared_ptr<const db::Columns>& colunas = linha.sharedColumns();
  // Column sets are matched by the pointer identity of their shared column list, searching at most
  // 16 entries.
  for (const Aberturas& a : aberturas_)
    if (a.colunas == colunas) return a.porColuna;
  // Once 16 sets are cached, the oldest one is dropped to make room.
  if (aberturas_.size() >= kAberturasGuardadas) aberturas_.erase(aberturas_.begin());
  Aberturas novas{colunas, {}};
  for (const db::Column& c : *colunas) novas.porColuna.push_back(AberturaDoMembro(ChaveDaColuna(c.name)));
  aberturas_.push_back(std::move(novas));
  return aberturas_.back().porColuna;
}

void EscritorJson::FechaMembros() {
  if (!membroAberto_) return;
  buffer_ += "\r\n";
  membroAberto_ = false;
  Descarrega();
}

void EscritorJson::AbreArray(std::string_view chave, bool vazio) {
  Linha(",");
  buffer_ += '"';
  text::AppendCp1252(buffer_, chave);
  // The leading "," line ends the parent object's last member. An empty array is closed on the
  // same line, while a non-empty one opens its first object there.
  buffer_ += vazio ? "\":[]\r\n" : "\":[{\r\n";
  Descarrega();
}

void EscritorJson::SeparaObjetos() {
  Linha("},");
  Linha("{");
}

void EscritorJson::FechaArray() { Linha("}]"); }

void EscritorJson::Conclui() {
  FechaMembros();
  // Closes the last member before the file is committed.
  saida_.commit();
}

int InteiroOuPadrao(std::string_view texto, int padrao) {
  const std::string t = text::Trim(texto);
  int valor = 0;
  const auto [fim, erro] = std::from_chars(t.data(), t.data() + t.size(), valor);
  // from_chars rejects a leading '+', trailing text and values out of range: " 7 " gives 7, while
  // "7x", "+7" and "-1" all give the default.
  if (t.empty() || erro != std::errc() || fim != t.data() + t.size() || valor < 0) return padrao;
  return valor;
}

}  // namespace qv::sync
