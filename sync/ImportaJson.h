#pragma once
// Reading the files the mobile app sends back: their bytes as UTF-8 text, the top-level
// array, and the keys of each record by type, with a precise complaint when a key is missing
// or holds the wrong kind of value.
#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/db/Value.h"

namespace qv::sync {

using Json = nlohmann::json;
using qv::db::Currency;
using qv::db::Timestamp;

// A record of the file that cannot be imported as it stands; the text says why.
class RegistroInvalido : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A key of a record that is missing or whose value cannot be read as its type.
class ChaveInvalida : public RegistroInvalido {
 public:
  ChaveInvalida(std::string_view chave, bool ausente);
};

// The file's bytes as UTF-8: a byte-order mark is dropped, valid UTF-8 is kept, and every byte
// that is not part of a valid sequence is read as Windows-1252 (older app versions wrote it).
std::string TextoUtf8(std::string_view bytes);

// The file's top-level array; nullopt when the text is not JSON (or nests deeper than JSON from
// outside may) or not an array.
std::optional<Json> LeListaJson(std::string_view bytes);

// One value read as a type; nullopt when it is not of that kind. Numbers may also arrive
// as text ("12.5" or "12,5"); integers must be whole and fit 32 bits.
std::optional<int> ComoInteiro(const Json& v);
std::optional<double> ComoNumero(const Json& v);
std::optional<Currency> ComoMoeda(const Json& v);
// Text, or the digits of a number; nullopt for null, objects and arrays.
std::optional<std::string> ComoTexto(const Json& v);
// "dd/mm/yyyy" (day and month may have one digit), optionally followed by a time "h:mm" or
// "h:mm:ss" whose parts may have one or two digits.
std::optional<Timestamp> ComoDataHora(std::string_view texto);
// The date alone, whatever follows it.
std::optional<qv::db::Date> ComoData(std::string_view texto);
// Null, or a text of blanks.
bool Vazio(const Json& v);

// The keys of one object of the file. The plain readers are for required keys: an absent
// key or a value of the wrong kind throws ChaveInvalida.
class LeitorRegistro {
 public:
  explicit LeitorRegistro(const Json& objeto) : obj_(objeto) {}

  // The value of a key, nullptr when absent.
  const Json* valor(std::string_view chave) const;
  const Json& exige(std::string_view chave) const;  // throws when absent

  std::string texto(std::string_view chave) const;            // null reads as empty text
  std::string textoPreenchido(std::string_view chave) const;  // must hold more than blanks
  int inteiro(std::string_view chave) const;
  double numero(std::string_view chave) const;
  Currency moeda(std::string_view chave) const;
  Timestamp dataHora(std::string_view chave) const;
  qv::db::Date data(std::string_view chave) const;  // the date alone, whatever follows it
  std::optional<Timestamp> dataHoraOpcional(std::string_view chave) const;  // null or blank: none
  const Json& lista(std::string_view chave) const;

  // Applies a conversion to a present value; throws when absent or not convertible.
  template <class F>
  auto converte(std::string_view chave, F&& conversao) const {
    auto v = conversao(exige(chave));
    if (!v) throw ChaveInvalida(chave, false);
    return *v;
  }

 private:
  const Json& obj_;
};

}  // namespace qv::sync
