/*
 * Turns the app's file bytes into typed values: TextoUtf8 repairs the encoding, LeListaJson parses
 * the top-level array, and the Como* functions each convert one JSON value, returning nullopt
 * instead of throwing. LeitorRegistro wraps one object: exige finds a key and converte applies a
 * Como* function. Either failure becomes a ChaveInvalida, whose text motivoDaChave builds, so an
 * importer's walk can report the record and go on. Local helpers split and check dates and times
 * before they become database values.
 */
#include "sync/ImportaJson.h"

#include <charconv>
#include <climits>
#include <cmath>

#include "platform/text/Cp1252.h"
#include "platform/text/Dates.h"
#include "platform/text/JsonFromOutside.h"
#include "platform/text/TextHelpers.h"
#include "platform/text/Utf8.h"
#include "sync/CamposDoApp.h"

namespace qv::sync {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool digito(char c) { return c >= '0' && c <= '9'; }

// "-12", "12.5" or "12,5": an optional sign, digits and at most one decimal separator
// followed by digits. Grouped forms ("1.234,5") are not what the app writes.
bool numeroSimples(std::string_view s) {
  // Trace: "-12,5" passes the sign, two digits, the comma and one digit. "12.", ".5", "-" and "+5"
  // are refused, and so is "1.2.3", which stops at the second dot.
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
  // The comma becomes a dot only after the shape check, because from_chars reads only a dot as the
  // decimal separator; "12,5" then parses as 12.5.
  for (auto& c : s)
    if (c == ',') c = '.';
  double v = 0;
  const auto [fim, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // A value outside double's range makes from_chars report an error, so the text is refused.
  if (ec != std::errc() || fim != s.data() + s.size()) return std::nullopt;
  return v;
}

// One or two digits at the front of s, consumed.
std::optional<int> umOuDoisDigitos(std::string_view& s) {
  if (s.empty() || !digito(s[0])) return std::nullopt;
  int v = s[0] - '0';
  size_t n = 1;
  // At most two digits are taken: "930" gives 93 and leaves "0", which then fails the caller's ':'
  // check.
  if (s.size() > 1 && digito(s[1])) v = v * 10 + (s[n++] - '0');
  s.remove_prefix(n);
  return v;
}

// "h:mm", "hh:mm", "hh:mm:ss" or "hh:mm:ss.fff" (the fraction is ignored); each part may have
// one or two digits, as some app versions write "9:30:00".
std::optional<qv::db::Time> horaDe(std::string_view s) {
  // Trace "9:30:00.250": hour 9, minute 30, second 0, the fraction is skipped and nothing is left,
  // giving 09:30:00. "24:00" and "9:30 x" are refused by the final check.
  qv::db::Time t;
  auto h = umOuDoisDigitos(s);
  if (!h || s.empty() || s[0] != ':') return std::nullopt;
  s.remove_prefix(1);
  auto m = umOuDoisDigitos(s);
  if (!m) return std::nullopt;
  t.hour = *h;
  t.minute = *m;
  if (!s.empty() && s[0] == ':') {
    s.remove_prefix(1);
    auto seg = umOuDoisDigitos(s);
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

// The date and what follows it: "05/03/2024 14:30" gives the date and "14:30".
std::optional<std::pair<qv::db::Date, std::string>> separaData(std::string_view texto) {
  const std::string s = qv::text::Trim(texto);
  // A space or a 'T' ends the date, so "05/03/2024T14:30" splits like "05/03/2024 14:30". With
  // neither, substr takes the whole text as the date and the rest is empty.
  const size_t espaco = s.find_first_of(" T");
  const auto data = qv::text::TryParseDateBR(std::string_view(s).substr(0, espaco));
  if (!data) return std::nullopt;
  std::string resto = espaco == std::string::npos ? std::string() : qv::text::Trim(std::string_view(s).substr(espaco + 1));
  return std::pair(qv::db::Date{data->y, data->m, data->d}, std::move(resto));
}

// A field the screens show is named by its caption, any other by its key.
std::string motivoDaChave(std::string_view chave, bool ausente) {
  // A key with a caption gives "campo <caption> ausente". Without a caption, an absent "codven"
  // gives: chave "codven" ausente.
  if (const std::string_view legenda = LegendaDaChave(chave); !legenda.empty())
    return ausente ? "campo " + std::string(legenda) + " ausente" : "valor inválido no campo " + std::string(legenda);
  const std::string nome = "chave \"" + std::string(chave) + "\"";
  return ausente ? nome + " ausente" : "valor inválido na " + nome;
}

}  // namespace

ChaveInvalida::ChaveInvalida(std::string_view chave, bool ausente)
    : RegistroInvalido(motivoDaChave(chave, ausente)) {}

std::string TextoUtf8(std::string_view bytes) {
  if (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const auto cp = qv::text::DecodeAt(bytes, i);
    // The replacement character with a length of one marks a byte the decoder could not read. A
    // real U+FFFD in the text takes three bytes and is copied as it stands.
    const bool invalido = cp.value == qv::text::kReplacementChar && cp.length == 1;
    // Each unreadable byte is converted on its own, so a text mixing UTF-8 and Windows-1252 keeps
    // both.
    if (invalido) out += qv::text::Cp1252ToUtf8(bytes.substr(i, 1));
    else out.append(bytes.substr(i, cp.length));
    i += cp.length;
  }
  return out;
}

std::optional<Json> LeListaJson(std::string_view bytes) {
  Json j = qv::text::ParseJsonFromOutside<Json>(TextoUtf8(bytes));
  // A discarded value is the library's mark of text it could not parse. A valid object or number
  // is refused here just as broken text is.
  if (j.is_discarded() || !j.is_array()) return std::nullopt;
  return j;
}

std::optional<int> ComoInteiro(const Json& v) {
  int64_t n = 0;
  if (v.is_number_integer()) {
    // An unsigned value above INT_MAX is refused before get<int64_t> is called, because that type
    // cannot hold values past INT64_MAX.
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT_MAX)) return std::nullopt;
    n = v.get<int64_t>();
  } else if (v.is_string()) {
    const std::string s = qv::text::Trim(v.get_ref<const std::string&>());
    // A leading '+' is skipped because from_chars accepts only '-'. " 7 " gives 7 after trimming,
    // and "12.5" stops at the dot and is refused.
    const char* inicio = s.data() + (s.starts_with('+') ? 1 : 0);
    const auto [fim, ec] = std::from_chars(inicio, s.data() + s.size(), n);
    if (s.empty() || ec != std::errc() || fim != s.data() + s.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // Integers and texts meet the same 32-bit bound: "3000000000" fits the 64-bit n but is refused
  // here.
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
  // The bound is checked first, so an integer too big for int64 never reaches get<int64_t>.
  if (!d || std::fabs(*d) > kMaximo) return std::nullopt;
  // A whole number is built from the integer itself rather than from its double, so its value
  // stays exact.
  if (v.is_number_integer()) return Currency::fromUnits(v.get<int64_t>());
  return Currency::fromDouble(*d);
}

std::optional<std::string> ComoTexto(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  // Numbers and booleans come back as dump() writes them: 12.5 gives "12.5" and true gives "true".
  if (v.is_number() || v.is_boolean()) return v.dump();
  return std::nullopt;
}

std::optional<qv::db::Date> ComoData(std::string_view texto) {
  const auto partes = separaData(texto);
  if (!partes) return std::nullopt;
  return partes->first;
}

std::optional<Timestamp> ComoDataHora(std::string_view texto) {
  const auto partes = separaData(texto);
  if (!partes) return std::nullopt;
  Timestamp ts{partes->first, {}};
  // A date with nothing after it keeps the time value-initialized in the Timestamp.
  if (partes->second.empty()) return ts;
  const auto hora = horaDe(partes->second);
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
  // Null is checked before converte because ComoTexto returns nullopt for null, which converte
  // would turn into a ChaveInvalida.
  if (v.is_null()) return {};
  return converte(chave, ComoTexto);
}

std::string LeitorRegistro::textoPreenchido(std::string_view chave) const {
  std::string s = texto(chave);
  // A blank text is reported as an invalid value, not as absent, because the key is there.
  if (qv::text::Trim(s).empty()) throw ChaveInvalida(chave, false);
  return s;
}

int LeitorRegistro::inteiro(std::string_view chave) const { return converte(chave, ComoInteiro); }
double LeitorRegistro::numero(std::string_view chave) const { return converte(chave, ComoNumero); }
Currency LeitorRegistro::moeda(std::string_view chave) const { return converte(chave, ComoMoeda); }

Timestamp LeitorRegistro::dataHora(std::string_view chave) const {
  return converte(chave, [](const Json& v) { return v.is_string() ? ComoDataHora(v.get<std::string>()) : std::nullopt; });
}

qv::db::Date LeitorRegistro::data(std::string_view chave) const {
  return converte(chave, [](const Json& v) { return v.is_string() ? ComoData(v.get<std::string>()) : std::nullopt; });
}

std::optional<Timestamp> LeitorRegistro::dataHoraOpcional(std::string_view chave) const {
  // exige still throws on an absent key: only a present null or blank value gives none.
  if (Vazio(exige(chave))) return std::nullopt;
  return dataHora(chave);
}

const Json& LeitorRegistro::lista(std::string_view chave) const {
  const Json& v = exige(chave);
  if (!v.is_array()) throw ChaveInvalida(chave, false);
  return v;
}

}  // namespace qv::sync
