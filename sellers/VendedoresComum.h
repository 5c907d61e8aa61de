#pragma once
// What the files of the sellers form share: the row readers, the flag and combo helpers, the
// connection, and the table of the tabs' link lists. Included only by sellers/Vendedores*.cpp.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text/TextHelpers.h"
#include "platform/text/Utf8.h"
#include "sellers/Vendedores.h"
#include "server/ServerModule.h"

namespace qv::sellers {

namespace vendedores {

using qv::db::Currency;
using qv::db::Params;
using qv::db::Row;
using qv::db::Value;
using qv::ui::AlertType;
using qv::ui::Event;
namespace ev = qv::ui::ev;

inline std::string Texto(const Row& r, std::string_view coluna) { return qv::text::Trim(r[coluna].asString()); }
inline const char* FlagDe(bool marcado) { return marcado ? "T" : "F"; }

// The first letter of a combo's item, upper-cased ("A - Edita Preço" gives "A").
inline std::string LetraDe(const qv::ui::ComboBox& combo) {
  const std::string item = combo.Selected();
  return item.empty() ? std::string() : qv::text::UpperCase(qv::text::FirstChars(item, 1));
}

inline qv::db::Database& Banco() { return server::UniServerModule().Conexao(); }
inline int CodEmpresa() { return server::UniServerModule().CodEmpresa(); }

// A dialog's subject is the seller it was shown for; its answer acts on that seller only.
inline qv::ui::Json Assunto(const ChaveVendedor& chave) { return {{"emp", chave.codempresa}, {"cod", chave.codven}}; }
inline std::optional<ChaveVendedor> VendedorDoDialogo(const Event& resposta) {
  const auto it = resposta.params.find("subject");
  if (it == resposta.params.end() || !it->is_object()) return std::nullopt;
  return ChaveVendedor{it->value("emp", 0), it->value("cod", std::string())};
}

// The seven link lists of the tabs, in the order of the form's lists.
const std::array<TfrmVendedores::Ligacao, 7>& Ligacoes();

}  // namespace vendedores

// One list of linked records of a tab: how it is read, shown and removed.
struct TfrmVendedores::Ligacao {
  qv::ui::ListBox TfrmVendedores::*lista;
  const char* consulta;   // CODIGO and DESCRICAO (and PERCENTCOMISSAO) of the seller :EMP, :COD
  const char* separador;  // between the code and the description
  const char* exclusao;   // one link of :EMP, :COD by :CODIGO
  bool codigoNumerico;
  bool comissao;
};

}  // namespace qv::sellers
