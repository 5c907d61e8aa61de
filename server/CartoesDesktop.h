#pragma once
// The HTML of the desktop's two card frames: the fixed menu cards of the top bar and the seller
// cards, rebuilt from the seller list. Every value from the database is escaped, and each link
// names its action by an event with parameters, never by text parsed out of an event name.
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Html.h"

namespace qv::server {

// The addresses of the desktop's pictures, below the web root.
namespace img {
inline constexpr const char* Logo = "img/desktop/logo.svg";
inline constexpr const char* Sino = "img/desktop/notif.svg";            // the bell, nothing new
inline constexpr const char* SinoChegada = "img/desktop/notif01.svg";   // something arrived
inline constexpr const char* Vendedor = "img/desktop/func.svg";
inline constexpr const char* Cliente = "img/desktop/iconelocalcliente3.svg";
}  // namespace img

// The eight menu events, as the menu cards raise them.
namespace menu {
inline constexpr const char* SincronizeEnviar = "sincronizeenv";
inline constexpr const char* SincronizeReceber = "sincronizerec";
inline constexpr const char* ClientesComp = "clientescomp";
inline constexpr const char* ClientesAlt = "clientesalt";
inline constexpr const char* ProdutosComp = "produtoscomp";
inline constexpr const char* ProdutosAlt = "produtosalt";
inline constexpr const char* VendedoresComp = "vendedorcomp";
inline constexpr const char* VendedoresCad = "vendedorcad";
}  // namespace menu

// The seller cards' events; both carry {"codven": the exact seller code}.
namespace cartao {
inline constexpr const char* Venda = "venda";  // "Movimentações": the seller panel
inline constexpr const char* Carga = "carga";  // "Sincronizar": the seller's inbound run
}  // namespace cartao

struct VendedorCartao {
  std::string codven;
  std::string nome;  // NOMEVEND
  bool operator==(const VendedorCartao&) const = default;
};

// The four menu cards (Sincronização, Clientes, Produtos, Vendedores).
qv::ui::TrustedHtml HtmlMenuCartoes();

// One card per seller inside the container "containervend"; an empty container for none.
qv::ui::TrustedHtml HtmlCartoesVendedores(const std::vector<VendedorCartao>& vendedores);

// The text trimmed, its letters A to Z lower-cased, and the first character and each one after
// a blank capitalised when it is a letter a to z: " ATACADO CENTRO SUL " -> "Atacado Centro Sul".
std::string fPrimeiraMaiuscula(std::string_view texto);

}  // namespace qv::server
