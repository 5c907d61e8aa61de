#pragma once
// The check-in/check-out route of the seller panel: the visits read from the route listing, the
// texts of their cards and connectors, and the HTML of the card parts that carry icons.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "monitoring/Distancia.h"
#include "platform/db/Database.h"
#include "platform/ui/Html.h"

namespace qv::monitoring {

// One card of the route, from one row of ConsultaRota.
struct Visita {
  int64_t idmov = 0;
  std::string codcfo, nomeFantasia, telefone, telefone2;
  char tipo = 0;          // O, B, D or P (0 when the type link is missing)
  bool cancelado = false;  // STATUS 'C'
  db::Currency valorLiquido;
  std::optional<double> latitude, longitude;  // the log's position (none when NULL)
  std::optional<db::Timestamp> checkIn, checkOut;
};

Visita LeVisita(const db::Row& linha);
std::vector<Visita> LeVisitas(const db::Rows& linhas);

// "JAN" ... "DEZ" for 1 to 12; empty otherwise.
std::string fMesAbreviado(int mes);

// The time between a check-out and the next check-in (absolute): "1 dias, 2 hora(s) 0 minuto(s) e
// 7 segundo(s)", or " 5 minuto(s) e 3 segundo(s)" when days and hours are both 0.
std::string TextoIntervalo(const db::Timestamp& checkOut, const db::Timestamp& checkIn);

// "hh:nn:ss" of a time; empty when there is none.
std::string TextoHora(const std::optional<db::Timestamp>& t);

// The kind's name on the card: "Orçamento", "Bonificação", " Devolução", "Pré-Venda".
std::string NomeTipoMov(char tipo);
// The kind's icon, below the web root.
std::string IconeTipoMov(char tipo);

// Whether the app recorded where the visit was: a latitude other than 0 (the app's "no fix") and a
// longitude.
bool TemPosicao(const Visita& v);

// The legs to ask the distance service for: visit i (from 1) to visit i-1, when both have a
// position; a leg to a missing position would measure the way to latitude 0, longitude 0.
// `indiceTrecho[i]` is the leg of visit i, or -1.
std::vector<Trecho> TrechosDaRota(const std::vector<Visita>& visitas, std::vector<int>& indiceTrecho);

// The map icon's data: "|", latitude, "|", longitude, "|" (empty texts for a missing position);
// fewer than 6 characters mean no usable position.
std::string DadosMapa(const Visita& v);

// --- the HTML of the connector and the card's icon labels (every value escaped) ---
qv::ui::TrustedHtml HtmlRota(const std::optional<DistanciaTempo>& trecho);  // none: "Geolocalização inválida."
qv::ui::TrustedHtml HtmlIntervalo(const std::optional<std::string>& texto);  // none: 00:00:00
qv::ui::TrustedHtml HtmlDia(const std::optional<db::Timestamp>& checkIn);
qv::ui::TrustedHtml HtmlHora(const std::optional<db::Timestamp>& t);
qv::ui::TrustedHtml HtmlIcone(const char* classes, const char* evento);

}  // namespace qv::monitoring
