#include "sync/ArquivoComum.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "platform/os/Files.h"
#include "platform/text/JsonMember.h"
#include "platform/text/TextHelpers.h"
#include "server/Funcoes.h"

namespace qv::sync {

void Progresso::DefineTotal(int total) {
  std::lock_guard lk(m_);
  estado_.FTotal = total;
}

void Progresso::Avanca(std::string_view chave) {
  std::lock_guard lk(m_);
  ++estado_.FProcessados;
  if (!chave.empty()) estado_.FChaveAtual.assign(chave);
}

void Progresso::Conclui() {
  std::lock_guard lk(m_);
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
  return "Erro ao gerar " + std::string(oQue) + ":\r" + std::string(mensagem);
}

std::string NomeArquivoSeguro(std::string_view nome) {
  std::string s(nome);
  for (char& c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
  }
  if (std::all_of(s.begin(), s.end(), [](char c) { return c == '.'; })) s += '_';
  return s;
}

namespace {

// Characters no value keeps: controls, the double quote, apostrophe, backslash, backtick,
// braces and DEL (Û, the other one, is two bytes in UTF-8).
bool AsciiInseguro(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\'' || c == '\\' || c == '`' || c == '{' || c == '}' || c == 0x7F;
}

void AcrescentaTextoSeguro(std::string& out, std::string_view v) {
  for (size_t i = 0; i < v.size(); ++i) {
    const auto c = static_cast<unsigned char>(v[i]);
    if (c < 0x80) {
      if (!AsciiInseguro(c)) out += static_cast<char>(c);
    } else if (c == 0xC3 && i + 1 < v.size() && static_cast<unsigned char>(v[i + 1]) == 0x9B) {
      ++i;  // U+00DB
    } else {
      out += static_cast<char>(c);
    }
  }
}

void AbreMembro(std::string& out, std::string_view chave) {
  out += '"';
  out += chave;
  out += "\":";
}

}  // namespace

std::string MembroDaColuna(std::string_view chave, const db::Column& coluna, const db::Value& valor) {
  using db::SqlType;
  using K = db::Value::Kind;
  std::string out;
  out.reserve(chave.size() + 24);
  AbreMembro(out, chave);
  switch (coluna.type) {
    case SqlType::SmallInt:
    case SqlType::Integer:
    case SqlType::BigInt:
      if (valor.kind() != K::Int) break;
      out += std::to_string(valor.rawInt());
      return out;
    case SqlType::Numeric:
    case SqlType::Float:
    case SqlType::Double:
      if (valor.kind() != K::Scaled) break;
      out += valor.asCurrency().toString();
      return out;
    case SqlType::Date:
    case SqlType::Timestamp: {
      if (valor.kind() != K::Date && valor.kind() != K::Timestamp) break;
      const db::Date d = valor.asDate();
      char buf[24];
      std::snprintf(buf, sizeof buf, "\"%04d-%02d-%02d\"", d.year, d.month, d.day);
      out += buf;
      return out;
    }
    default:
      if (valor.kind() != K::Text && valor.kind() != K::Null) break;
      out += '"';
      if (!valor.isNull()) AcrescentaTextoSeguro(out, valor.text());  // a NULL keeps its old text
      out += '"';
      return out;
  }
  return server::TFuncoes::GJson(coluna, chave, true, valor);  // the less common values
}

std::string ChaveDaColuna(std::string_view nomeColuna) {
  std::string s(nomeColuna);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

namespace {

const std::filesystem::path& ComPasta(const std::filesystem::path& arquivo) {
  qv::os::CreatePrivateFolders(arquivo.parent_path());
  return arquivo;
}

}  // namespace

EscritorJson::EscritorJson(const std::filesystem::path& arquivo) : arquivo_(arquivo), saida_(ComPasta(arquivo)) {}

void EscritorJson::Linha(std::string_view texto) { saida_.writeLine(texto); }

void EscritorJson::Membro(std::string membro) {
  if (temPendente_) {
    pendente_ += ", ";
    saida_.writeLine(pendente_);
  }
  pendente_ = std::move(membro);
  temPendente_ = true;
}

void EscritorJson::Membro(std::string_view chave, const db::Column& coluna, const db::Value& valor) {
  Membro(MembroDaColuna(chave, coluna, valor));
}

void EscritorJson::FechaMembros() {
  if (!temPendente_) return;
  saida_.writeLine(pendente_);
  temPendente_ = false;
}

void EscritorJson::AbreArray(std::string_view chave, bool vazio) {
  Linha(",");
  Linha("\"" + std::string(chave) + (vazio ? "\":[]" : "\":[{"));
}

void EscritorJson::SeparaObjetos() {
  Linha("},");
  Linha("{");
}

void EscritorJson::FechaArray() { Linha("}]"); }

void EscritorJson::Conclui() {
  FechaMembros();
  saida_.commit();
}

std::string MembroInteiro(std::string_view chave, int64_t valor) {
  return text::GJson(text::FieldKind::Integer, chave, true, std::to_string(valor));
}

std::string MembroDecimal(std::string_view chave, const db::Value& valor) {
  if (valor.isNull()) return text::GJsonNullNumber(chave, true);
  const std::string texto = valor.kind() == db::Value::Kind::Scaled ? valor.asCurrency().toString() : valor.asString();
  return text::GJson(text::FieldKind::Float, chave, true, texto);
}

void MembrosDaLinha(EscritorJson& saida, const db::Row& linha, size_t primeira) {
  for (size_t i = primeira; i < linha.size(); ++i)
    saida.Membro(ChaveDaColuna(linha.column(i).name), linha.column(i), linha[i]);
}

int InteiroOuPadrao(std::string_view texto, int padrao) {
  const std::string t = text::Trim(texto);
  int valor = 0;
  const auto [fim, erro] = std::from_chars(t.data(), t.data() + t.size(), valor);
  if (t.empty() || erro != std::errc() || fim != t.data() + t.size() || valor < 0) return padrao;
  return valor;
}

}  // namespace qv::sync
