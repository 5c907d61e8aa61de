/*
 * Turns rows of the route listing into Visita values and produces the texts and HTML fragments
 * that the route's cards and connectors show. LeVisitas maps each row with LeVisita. TrechosDaRota
 * then pairs consecutive visits that both have a position into legs and records which visit owns
 * each leg. The Html helpers wrap escaped texts in icon markup as TrustedHtml. Time differences go
 * through Segundos, which counts seconds from a fixed day with no time zone.
 */
#include "monitoring/RotaCheckIn.h"

#include <cstdio>
#include <cstdlib>

#include "platform/text/Dates.h"

namespace qv::monitoring {

using qv::ui::EscapeHtml;
using qv::ui::TrustedHtml;

namespace {

// A NULL column gives nullopt, so a missing position is told apart from a stored value.
std::optional<double> Numero(const db::Value& v) {
  if (v.isNull()) return std::nullopt;
  return v.asDouble();
}

// A NULL check-in or finish time gives nullopt, which TextoHora and HtmlDia print as empty.
std::optional<db::Timestamp> Momento(const db::Value& v) {
  if (v.isNull()) return std::nullopt;
  return v.asTimestamp();
}

// Seconds since an arbitrary day, for differences.
long long Segundos(const db::Timestamp& t) {
  const text::CivilDate d{t.date.year, t.date.month, t.date.day};
  // Days from civil (Howard Hinnant's algorithm).
  const int y = d.y - (d.m <= 2);
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (d.m + (d.m > 2 ? -3 : 9)) + 2) / 5 + d.d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // dias counts days from a fixed day; only differences of the results are used, so the choice of
  // that day does not matter.
  const long long dias = era * 146097 + static_cast<long long>(doe) - 719468;
  // The time of day adds hour×3600 + minute×60 + second; 01:02:03 adds 3723.
  return dias * 86400 + t.time.hour * 3600 + t.time.minute * 60 + t.time.second;
}

}  // namespace

Visita LeVisita(const db::Row& linha) {
  Visita v;
  v.idmov = linha["IDMOV"].asInt();
  v.codcfo = linha["CODCFO"].asString();
  v.nomeFantasia = linha["NOMEFANTASIA"].asString();
  v.telefone = linha["TELEFONE"].asString();
  v.telefone2 = linha["TELEFONE2"].asString();
  const std::string tipo = linha["TIPOMOV"].asString();
  // Only the first character of TIPOMOV is kept; an empty text gives 0, which NomeTipoMov and
  // IconeTipoMov map to empty strings.
  v.tipo = tipo.empty() ? 0 : tipo[0];
  v.cancelado = linha["STATUS"].asString() == "C";
  // A null net value becomes a default-constructed Currency.
  v.valorLiquido = linha["VALORLIQUIDO"].asCurrencyOr({});
  v.latitude = Numero(linha["LATITUDE"]);
  v.longitude = Numero(linha["LONGITUDE"]);
  v.checkIn = Momento(linha["CHECKIN"]);
  v.checkOut = Momento(linha["DATAFINALIZACAO"]);
  return v;
}

std::vector<Visita> LeVisitas(const db::Rows& linhas) {
  std::vector<Visita> visitas;
  visitas.reserve(linhas.size());
  for (const auto& l : linhas) visitas.push_back(LeVisita(l));
  return visitas;
}

std::string fMesAbreviado(int mes) {
  static const char* meses[] = {"JAN", "FEV", "MAR", "ABR", "MAI", "JUN", "JUL", "AGO", "SET", "OUT", "NOV", "DEZ"};
  return mes >= 1 && mes <= 12 ? meses[mes - 1] : "";
}

std::string TextoIntervalo(const db::Timestamp& checkOut, const db::Timestamp& checkIn) {
  // The absolute difference makes argument order irrelevant.
  const long long total = std::llabs(Segundos(checkIn) - Segundos(checkOut));
  const long long dias = total / 86400, horas = total % 86400 / 3600, minutos = total % 3600 / 60,
                  segundos = total % 60;
  std::string texto;
  // Days are printed whenever either days or hours is nonzero: 3725 seconds give "0 dias, 1
  // hora(s) 2 minuto(s) e 5 segundo(s)".
  if (dias != 0 || horas != 0) texto = std::to_string(dias) + " dias, " + std::to_string(horas) + " hora(s)";
  return texto + " " + std::to_string(minutos) + " minuto(s) e " + std::to_string(segundos) + " segundo(s)";
}

std::string TextoHora(const std::optional<db::Timestamp>& t) {
  if (!t) return {};
  char texto[16];
  // snprintf keeps the result within the 16-byte buffer, which holds "hh:mm:ss" and its
  // terminator.
  std::snprintf(texto, sizeof texto, "%02d:%02d:%02d", t->time.hour, t->time.minute, t->time.second);
  return texto;
}

std::string NomeTipoMov(char tipo) {
  switch (tipo) {
    case 'O': return "Orçamento";
    case 'B': return "Bonificação";
    case 'D': return " Devolução";
    case 'P': return "Pré-Venda";
  }
  return {};
}

std::string IconeTipoMov(char tipo) {
  switch (tipo) {
    case 'O': return "img/monitoramento/orcamento.svg";
    case 'B': return "img/monitoramento/bonificacao.svg";
    case 'D': return "img/monitoramento/devolucao.svg";
    case 'P': return "img/monitoramento/prevenda.svg";
  }
  return {};
}

bool TemPosicao(const Visita& v) { return v.latitude.value_or(0) != 0 && v.longitude.has_value(); }

std::vector<Trecho> TrechosDaRota(const std::vector<Visita>& visitas, std::vector<int>& indiceTrecho) {
  std::vector<Trecho> trechos;
  // Every entry starts at -1; visit 0 never gets a leg, since legs run back to the previous visit.
  indiceTrecho.assign(visitas.size(), -1);
  for (std::size_t i = 1; i < visitas.size(); ++i) {
    const Visita& anterior = visitas[i - 1];
    const Visita& visita = visitas[i];
    if (!TemPosicao(anterior) || !TemPosicao(visita)) continue;
    indiceTrecho[i] = static_cast<int>(trechos.size());
    // Each leg lists the current visit's coordinates first, then the previous visit's.
    trechos.push_back({*visita.latitude, *visita.longitude, *anterior.latitude, *anterior.longitude});
  }
  return trechos;
}

std::string DadosMapa(const Visita& v) {
  // A missing coordinate leaves its slot empty, e.g. "||" plus a longitude plus "|".
  const auto texto = [](const std::optional<double>& c) { return c ? TextoCoordenada(*c) : std::string(); };
  return "|" + texto(v.latitude) + "|" + texto(v.longitude) + "|";
}

TrustedHtml HtmlRota(const std::optional<DistanciaTempo>& trecho) {
  // With no distance result the connector shows a fixed warning text.
  if (!trecho) return TrustedHtml(R"(<i class="fas fa-road"> <b> Geolocalização inválida.</b></i>)");
  return TrustedHtml(R"(<i class="fas fa-road">  <b> )" + EscapeHtml(trecho->distancia) +
                     R"(     -     </b></i>  <i class="far fa-clock"> <b> )" + EscapeHtml(trecho->duracao) +
                     "</b></i>");
}

TrustedHtml HtmlIntervalo(const std::optional<std::string>& texto) {
  return TrustedHtml(R"(<i class="far fa-clock"> <b>)" + EscapeHtml(texto.value_or("00:00:00")) + "</b></i>");
}

TrustedHtml HtmlDia(const std::optional<db::Timestamp>& checkIn) {
  std::string dia;
  if (checkIn) {
    char texto[8];
    std::snprintf(texto, sizeof texto, "%02d", checkIn->date.day);
    // The day is zero-padded and followed by the month abbreviation: 5 March gives "05 MAR"; with
    // no check-in the bold text is empty.
    dia = std::string(texto) + " " + fMesAbreviado(checkIn->date.month);
  }
  return TrustedHtml(R"(<i class="far fa-calendar-alt"> <b>)" + EscapeHtml(dia) + "</b></i>");
}

TrustedHtml HtmlHora(const std::optional<db::Timestamp>& t) {
  return TrustedHtml(R"(<i class="far fa-clock"> <b>)" + EscapeHtml(TextoHora(t)) + "</b></i>");
}

TrustedHtml HtmlIcone(const char* classes, const char* evento) {
  // The icon classes are escaped; the event attributes from AjaxAttributes are appended as they
  // are.
  return TrustedHtml("<a href=\"#\" class=\"qv-rota-icone\"" + qv::ui::AjaxAttributes(evento) + "><i class=\"" +
                     EscapeHtml(classes) + "\"></i></a>");
}

}  // namespace qv::monitoring
