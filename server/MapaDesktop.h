#pragma once
// The desktop's map entries: one marker of the map, one line of the follow-up list and one row
// of tbMapa that share one number n (1, 2, ... in the order of adding). This file holds the
// entry formats of every writer, the table that ties the numbers to their records, the tile
// layers and the texts of values and coordinates.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Value.h"
#include "platform/os/Environment.h"
#include "platform/ui/Controls.h"

namespace qv::server {

inline constexpr const char* kTipoPedido = "TMOV";   // IDENTIFICADOR is an IDMOV
inline constexpr const char* kTipoCliente = "FCFO";  // IDENTIFICADOR is a CODCFO

// What a writer hands over for one entry; the desktop gives it its number.
struct EntradaMapa {
  std::string identificador;
  std::string tipo;
  double latitude = 0;
  double longitude = 0;
  qv::ui::TrustedHtml popup;
  std::string icone;   // empty: the map's default marker
  std::string titulo;  // the marker's alternative text
  std::string linha;   // the follow-up line
};

inline bool Localizada(const EntradaMapa& e) { return e.latitude != 0 || e.longitude != 0; }

// An order found by the day search; `semLocalizacao` ends its line with " | SEM LOCALIZAÇÃO".
EntradaMapa EntradaPedidoPesquisa(std::string_view idmov, std::string_view numeroMov, qv::db::Currency liquido,
                                  double latitude, double longitude, bool semLocalizacao);
// An order just imported from the app.
EntradaMapa EntradaPedidoImportado(std::string_view idmov, std::string_view numeroMov, qv::db::Currency liquido,
                                   double latitude, double longitude);
// A customer of the day search or of the customers button.
EntradaMapa EntradaClientePesquisa(std::string_view codcfo, std::string_view nomeFantasia, double latitude,
                                   double longitude);
// A pre-registration just imported from the app; without a contact name the popup shows the
// first 15 characters of the trade name.
EntradaMapa EntradaPreCadastroImportado(std::string_view codcfo, std::string_view nomeFantasia,
                                        std::string_view contato, double latitude, double longitude);

// One row of tbMapa.
struct LinhaMapa {
  std::string identificador;  // IDENTIFICADOR
  int indexFollowUp = 0;      // INDEXFOLLOWUP: 1-based line of listFollowUp
  std::string tipo;           // TIPO
  int idMapa = 0;             // IDMAPA: the marker's id
  bool operator==(const LinhaMapa&) const = default;
};

// tbMapa: lives with the desktop, never saved.
class TabelaMapa {
 public:
  void Limpa() { linhas_.clear(); }
  void Adiciona(LinhaMapa linha) { linhas_.push_back(std::move(linha)); }
  const std::vector<LinhaMapa>& Linhas() const { return linhas_; }
  std::optional<LinhaMapa> PorLinhaFollowUp(std::string_view tipo, int indexFollowUp) const;
  std::optional<LinhaMapa> PorMarcador(std::string_view tipo, int idMapa) const;

 private:
  std::optional<LinhaMapa> Procura(const std::function<bool(const LinhaMapa&)>& criterio) const;
  std::vector<LinhaMapa> linhas_;
};

// "1.234,50" and "R$ 1.234,50".
std::string TextoValor(qv::db::Currency valor);
std::string TextoTotal(qv::db::Currency valor);

// The shortest decimal text that reads back as the same double, with a decimal comma.
std::string TextoCoordenada(double valor);

// The two base layers "Sintético" (streets) and "Analítico" (hybrid), each from its own
// variables (QV_MAPA_SINTETICO_URL, _ATRIBUICAO, _SUBDOMINIOS, _ZOOM and the same for
// QV_MAPA_ANALITICO_*); without them both use the public street-map tile server.
using LeAmbiente = qv::os::EnvLookup;
std::vector<qv::ui::TileLayer> CamadasMapa(const LeAmbiente& ambiente);
std::vector<qv::ui::TileLayer> CamadasMapa();

}  // namespace qv::server
