#include "sync/ImportaJson.h"

#include <charconv>
#include <climits>
#include <cmath>

#include "platform/text/Cp1252.h"
#include "platform/text/Dates.h"
#include "platform/text/TextHelpers.h"
#include "platform/text/Utf8.h"

namespace qv::sync {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool digito(char c) { return c >= '0' && c <= '9'; }

// "-12", "12.5" or "12,5": an optional sign, digits and at most one decimal separator
// followed by digits. Grouped forms ("1.234,5") are not what the app writes.
bool numeroSimples(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  const size_t inicio = i;
  while (i < s.size() && digito(s[i])) ++i;
  if (i == inicio) return false;
  if (i == s.size()) return true;
  if (s[i] != '.' && s[i] != ',') return false;
  const size_t decimais = ++i;
  while (i < s.size() && digito(s[i])) ++i;
  return i > decimais && i == s.size();
}

std::optional<double> textoComoNumero(std::string_view bruto) {
  std::string s = qv::text::Trim(bruto);
  if (!numeroSimples(s)) return std::nullopt;
  for (auto& c : s)
    if (c == ',') c = '.';
  double v = 0;
  const auto [fim, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || fim != s.data() + s.size()) return std::nullopt;
  return v;
}

// Two digits at the front of s, consumed.
std::optional<int> doisDigitos(std::string_view& s) {
  if (s.size() < 2 || !digito(s[0]) || !digito(s[1])) return std::nullopt;
  const int v = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);
  return v;
}

// "hh:mm", "hh:mm:ss" or "hh:mm:ss.fff" (the fraction is ignored).
std::optional<qv::db::Time> horaDe(std::string_view s) {
  qv::db::Time t;
  auto h = doisDigitos(s);
  if (!h || s.empty() || s[0] != ':') return std::nullopt;
  s.remove_prefix(1);
  auto m = doisDigitos(s);
  if (!m) return std::nullopt;
  t.hour = *h;
  t.minute = *m;
  if (!s.empty() && s[0] == ':') {
    s.remove_prefix(1);
    auto seg = doisDigitos(s);
    if (!seg) return std::nullopt;
    t.second = *seg;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      while (!s.empty() && digito(s[0])) s.remove_prefix(1);
    }
  }
  if (!s.empty() || t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
  return t;
}

}  // namespace

ChaveInvalida::ChaveInvalida(std::string_view chave, bool ausente)
    : RegistroInvalido(ausente ? "chave \"" + std::string(chave) + "\" ausente"
                                 : "valor inválido na chave \"" + std::string(chave) + "\"") {}

std::string TextoUtf8(std::string_view bytes) {
  if (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const auto cp = qv::text::DecodeAt(bytes, i);
    const bool invalido = cp.value == qv::text::kReplacementChar && cp.length == 1;
    if (invalido) out += qv::text::Cp1252ToUtf8(bytes.substr(i, 1));
    else out.append(bytes.substr(i, cp.length));
    i += cp.length;
  }
  return out;
}

std::optional<Json> LeListaJson(std::string_view bytes) {
  Json j = Json::parse(TextoUtf8(bytes), nullptr, false);
  if (j.is_discarded() || !j.is_array()) return std::nullopt;
  return j;
}

std::optional<int> ComoInteiro(const Json& v) {
  int64_t n = 0;
  if (v.is_number_integer()) {
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT_MAX)) return std::nullopt;
    n = v.get<int64_t>();
  } else if (v.is_string()) {
    const std::string s = qv::text::Trim(v.get_ref<const std::string&>());
    const char* inicio = s.data() + (s.starts_with('+') ? 1 : 0);
    const auto [fim, ec] = std::from_chars(inicio, s.data() + s.size(), n);
    if (s.empty() || ec != std::errc() || fim != s.data() + s.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (n < INT_MIN || n > INT_MAX) return std::nullopt;
  return static_cast<int>(n);
}

std::optional<double> ComoNumero(const Json& v) {
  if (v.is_number()) {
    const double d = v.get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
  }
  if (v.is_string()) return textoComoNumero(v.get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<Currency> ComoMoeda(const Json& v) {
  // NUMERIC(18,4) holds at most 14 integer digits.
  constexpr double kMaximo = 99999999999999.0;
  const auto d = ComoNumero(v);
  if (!d || std::fabs(*d) > kMaximo) return std::nullopt;
  if (v.is_number_integer()) return Currency::fromUnits(v.get<int64_t>());
  return Currency::fromDouble(*d);
}

std::optional<std::string> ComoTexto(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number() || v.is_boolean()) return v.dump();
  return std::nullopt;
}

std::optional<Timestamp> ComoDataHora(std::string_view texto) {
  const std::string s = qv::text::Trim(texto);
  const auto data = qv::text::TryParseDateBR(s);
  if (!data) return std::nullopt;
  Timestamp ts{{data->y, data->m, data->d}, {}};
  const size_t espaco = s.find_first_of(" T");
  if (espaco == std::string::npos) return ts;
  const auto hora = horaDe(qv::text::Trim(std::string_view(s).substr(espaco + 1)));
  if (!hora) return std::nullopt;
  ts.time = *hora;
  return ts;
}

bool Vazio(const Json& v) {
  return v.is_null() || (v.is_string() && qv::text::Trim(v.get_ref<const std::string&>()).empty());
}

const Json* LeitorRegistro::valor(std::string_view chave) const {
  const auto it = obj_.find(chave);
  return it == obj_.end() ? nullptr : &*it;
}

const Json& LeitorRegistro::exige(std::string_view chave) const {
  const Json* v = valor(chave);
  if (!v) throw ChaveInvalida(chave, true);
  return *v;
}

std::string LeitorRegistro::texto(std::string_view chave) const {
  const Json& v = exige(chave);
  if (v.is_null()) return {};
  return converte(chave, ComoTexto);
}

std::string LeitorRegistro::textoPreenchido(std::string_view chave) const {
  std::string s = texto(chave);
  if (qv::text::Trim(s).empty()) throw ChaveInvalida(chave, false);
  return s;
}

int LeitorRegistro::inteiro(std::string_view chave) const { return converte(chave, ComoInteiro); }
double LeitorRegistro::numero(std::string_view chave) const { return converte(chave, ComoNumero); }
Currency LeitorRegistro::moeda(std::string_view chave) const { return converte(chave, ComoMoeda); }

Timestamp LeitorRegistro::dataHora(std::string_view chave) const {
  return converte(chave, [](const Json& v) { return v.is_string() ? ComoDataHora(v.get<std::string>()) : std::nullopt; });
}

std::optional<Timestamp> LeitorRegistro::dataHoraOpcional(std::string_view chave) const {
  if (Vazio(exige(chave))) return std::nullopt;
  return dataHora(chave);
}

const Json& LeitorRegistro::lista(std::string_view chave) const {
  const Json& v = exige(chave);
  if (!v.is_array()) throw ChaveInvalida(chave, false);
  return v;
}

}  // namespace qv::sync
