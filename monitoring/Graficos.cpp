/*
 * Produces the HTML of one seller-comparison chart, drawn by the browser. TGraficos::Pontos runs
 * one grouped statement (net sales of a movement kind, or gross profit) that yields one point per
 * active seller with movements. fGraficoEstatico1 caches those points per period and kind in
 * lidos_, labels each point for the chosen model, and leaves non-positive values out of pies.
 * PaginaDoModelo then fills the model's script placeholders and wraps it in style, script and
 * container markup. Each model is a fixed script template whose %P% receives the comma-joined
 * fPontoGrafico objects.
 */
#include "monitoring/Graficos.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "platform/text/Dates.h"
#include "platform/text/Numbers.h"
#include "platform/text/Utf8.h"
#include "platform/ui/Html.h"
#include "server/ServerModule.h"

namespace qv::monitoring {

// Both give, for each active app seller of the company, the first row of the per-seller
// statement of the chart: one grouped statement instead of one per seller. A seller without
// movements in the period has no row, so no point. The movements are summed per seller before the
// seller's name is joined, so the name is looked up once per seller, not once per movement.
const char* const kSqlVendasLiquidas =
    "SELECT T.CODVEN, V.NOME AS NOMEVEND, T.VALOR FROM ("
    "SELECT M.CODVEN1 AS CODVEN, SUM(COALESCE(M.VALORLIQUIDO, 0)) AS VALOR "
    "FROM TMOBILETIPOMOV TM "
    "JOIN TMOV M ON M.CODEMPRESA = TM.CODEMPRESA AND M.CODVEN1 = TM.CODVEN AND M.CODTMV = TM.CODTMV "
    "WHERE TM.CODEMPRESA = :EMP AND TM.TIPOMOV = :TIPO AND M.STATUS <> 'C' AND COALESCE(M.IDMOVMOBILE, 0) > 0 "
    "AND M.DATAEMISSAO BETWEEN :INI AND :FIM "
    "GROUP BY M.CODVEN1) T "
    "JOIN TMOBILE MB ON MB.CODEMPRESA = :EMP AND MB.CODVEN = T.CODVEN AND MB.ATIVO = 'T' "
    "LEFT OUTER JOIN TVENDEDOR V ON V.CODEMPRESA = :EMP AND V.CODVEN = T.CODVEN "
    "ORDER BY T.CODVEN";

// Gross profit per seller is the sum of item totals minus the sum of quantity times unit value,
// over the 'P' kinds only, so this statement takes no :TIPO. A movement without items joins as
// NULLs and adds 0 through COALESCE.
const char* const kSqlLucroBruto =
    "SELECT T.CODVEN, VE.NOME AS NOMEVEND, T.VALOR FROM ("
    "SELECT M.CODVEN1 AS CODVEN, "
    "SUM(COALESCE(MI.VALORTOTALITEM, 0)) - SUM(COALESCE(MI.QUANTIDADE, 0) * COALESCE(MI.VALORUNITARIO, 0)) AS VALOR "
    "FROM TMOBILETIPOMOV TM "
    "JOIN TMOV M ON M.CODEMPRESA = TM.CODEMPRESA AND M.CODVEN1 = TM.CODVEN AND M.CODTMV = TM.CODTMV "
    "LEFT OUTER JOIN TMOVITENS MI ON MI.CODEMPRESA = M.CODEMPRESA AND MI.IDMOV = M.IDMOV "
    "WHERE TM.CODEMPRESA = :EMP AND TM.TIPOMOV = 'P' AND M.STATUS <> 'C' AND COALESCE(M.IDMOVMOBILE, 0) > 0 "
    "AND M.DATAEMISSAO BETWEEN :INI AND :FIM "
    "GROUP BY M.CODVEN1) T "
    "JOIN TMOBILE MB ON MB.CODEMPRESA = :EMP AND MB.CODVEN = T.CODVEN AND MB.ATIVO = 'T' "
    "LEFT OUTER JOIN TVENDEDOR VE ON VE.CODEMPRESA = :EMP AND VE.CODVEN = T.CODVEN "
    "ORDER BY T.CODVEN";

namespace {

// The four letters that select net sales; any other kind is charted as gross profit.
bool VendaLiquida(const std::string& tipo) { return tipo == "O" || tipo == "B" || tipo == "D" || tipo == "P"; }

// Throws on text that is not a date, so fGraficoEstatico1 fails before anything is cached.
qv::db::Date DataDoSeletor(const std::string& texto) {
  const auto d = qv::text::TryParseDateBR(texto);
  if (!d) throw std::runtime_error("Data inválida: " + texto);
  return {d->y, d->m, d->d};
}

// The shortest decimal form of a value with four decimals: 1234.5, 0, -12.3456.
std::string Numero(qv::db::Currency value) {
  // The stored raw value is read with four implied decimals and printed with a point and no
  // trailing zeros, the form the chart script needs for numbers.
  return qv::text::FormatUpTo(qv::text::Decimal::FromScaled(value.raw(), 4), 4, '.');
}

// One chart layout: id is both the container division's id and its CSS selector, altura is its
// height in pixels, and pizza makes fGraficoEstatico1 drop non-positive values.
struct Modelo {
  const char* id;
  int altura;
  bool pizza;  // a pie or donut: it cannot draw a value of 0 or below
  // The chart's script: the data list stands at "%P%", the value axis's start at "%MIN%", the fonts
  // at "%VERDANA%" and "%TAILE%".
  const char* script;
};

// The named fonts are not on every system: they fall back to the page's own sans-serif ones.
constexpr const char* kFonteVerdana = "\"Verdana, Arial, sans-serif\"";
// Like kFonteVerdana, this is already a quoted JS string, pasted as is where the script says
// %TAILE%.
constexpr const char* kFonteTaiLe = "\"'Microsoft Tai Le', Arial, sans-serif\"";
// The text before the names of the sellers a pie leaves out.
constexpr const char* kNotaPizza = "Fora do gráfico (valor zero ou negativo): ";

// Every model: the container's width at 100%, the theme "animated" inside am4core.ready, and the
// container division at the end.
const Modelo kModelos[] = {
    {"chartdiv1", 400, false, R"JS(
var chart = am4core.create("chartdiv1", am4charts.XYChart);
chart.language.locale = am4lang_pt_BR;
chart.padding(40, 40, 40, 40);
chart.fontSize = 10;
chart.fontFamily = %VERDANA%;
var categoryAxis = chart.yAxes.push(new am4charts.CategoryAxis());
categoryAxis.renderer.grid.template.location = 0;
categoryAxis.dataFields.category = "vendedor";
categoryAxis.renderer.minGridDistance = 1;
categoryAxis.renderer.inversed = true;
categoryAxis.renderer.grid.template.disabled = true;
var valueAxis = chart.xAxes.push(new am4charts.ValueAxis());
valueAxis.min = %MIN%;
var series = chart.series.push(new am4charts.ColumnSeries());
series.dataFields.categoryY = "vendedor";
series.dataFields.valueX = "value";
// On the bars: without a cursor the series' own tooltip has no bar's values and read "R$" alone.
series.columns.template.tooltipText = "[bold]R$ {valueX.value.formatNumber('#,##0.00')}[/]";
series.columns.template.strokeOpacity = 0;
series.columns.template.column.cornerRadiusBottomRight = 3;
series.columns.template.column.cornerRadiusTopRight = 3;
var labelBullet = series.bullets.push(new am4charts.LabelBullet());
labelBullet.label.horizontalCenter = "left";
labelBullet.label.dx = 8;
labelBullet.label.fontFamily = %TAILE%;
labelBullet.label.fontSize = 11;
labelBullet.label.fill = am4core.color("#30302f");
labelBullet.label.text = "[bold]R$ {valueX.value.formatNumber('#,##0.00')}[/]";
// At the bar's end (on a value axis the library counts 0 from the value, 1 from the start), in full:
// the library would cut a label to its bar's width, and a short bar's value read "R...".
labelBullet.locationX = 0;
labelBullet.label.truncate = false;
series.columns.template.adapter.add("fill", function (fill, target) {
  return chart.colors.getIndex(target.dataItem.index);
});
categoryAxis.sortBySeries = series;
chart.data = [%P%];
// The longest bar may end at the plot's edge, where its value would be cut: the values are drawn
// unclipped, and the right padding holds the widest of them.
chart.maskBullets = false;
var medida = document.createElement("canvas").getContext("2d");
medida.font = "bold 11px " + %TAILE%;
var maisLargo = 0;
chart.data.forEach(function (p) {
  var texto = "R$ " + chart.numberFormatter.format(p.value, "#,##0.00");
  maisLargo = Math.max(maisLargo, medida.measureText(texto).width);
});
chart.paddingRight = Math.max(40, Math.ceil(maisLargo) + labelBullet.label.dx + 8);
)JS"},
    {"chartdiv2", 450, false, R"JS(
var chart = am4core.create("chartdiv2", am4charts.XYChart);
chart.language.locale = am4lang_pt_BR;
chart.scrollbarX = new am4core.Scrollbar();
chart.data = [%P%];
var categoryAxis = chart.xAxes.push(new am4charts.CategoryAxis());
categoryAxis.dataFields.category = "vendedor";
categoryAxis.renderer.grid.template.location = 0;
categoryAxis.renderer.minGridDistance = 30;
categoryAxis.renderer.labels.template.horizontalCenter = "right";
categoryAxis.renderer.labels.template.verticalCenter = "middle";
categoryAxis.renderer.labels.template.rotation = 270;
categoryAxis.tooltip.disabled = true;
categoryAxis.renderer.minHeight = 110;
var valueAxis = chart.yAxes.push(new am4charts.ValueAxis());
valueAxis.renderer.minWidth = 50;
valueAxis.min = %MIN%;
var series = chart.series.push(new am4charts.ColumnSeries());
series.sequencedInterpolation = true;
series.dataFields.valueY = "value";
series.dataFields.categoryX = "vendedor";
series.tooltipText = "[{categoryX}: bold]{valueY}[/]";
series.columns.template.strokeWidth = 0;
series.tooltip.pointerOrientation = "vertical";
series.columns.template.column.cornerRadiusTopLeft = 10;
series.columns.template.column.cornerRadiusTopRight = 10;
series.columns.template.column.fillOpacity = 0.8;
var hoverState = series.columns.template.column.states.create("hover");
hoverState.properties.cornerRadiusTopLeft = 0;
hoverState.properties.cornerRadiusTopRight = 0;
hoverState.properties.fillOpacity = 1;
series.columns.template.adapter.add("fill", function (fill, target) {
  return chart.colors.getIndex(target.dataItem.index);
});
chart.cursor = new am4charts.XYCursor();
)JS"},
    {"chartdivdin", 450, true, R"JS(
var vendedores = [%P%];
var reserva = { vendedor: "", disabled: true, value: 1000, color: am4core.color("#dadada"), opacity: 0.3,
  strokeDasharray: "4,4", rotulo: "Sem dados" };
// The placeholder first, then the sellers: all sellers in the left pie, the placeholder alone in
// the right one (or in a pie without sellers).
function dados(comVendedores) {
  return [Object.assign({}, reserva, { hidden: comVendedores && vendedores.length > 0 })].concat(
    vendedores.map(function (v) { return Object.assign({}, v, { hidden: !comVendedores }); }));
}
function rotuloProprio(texto, alvo) {
  var item = alvo.dataItem && alvo.dataItem.dataContext;
  return item && item.rotulo ? item.rotulo : texto;
}
var container = am4core.create("chartdivdin", am4core.Container);
container.width = am4core.percent(100);
container.height = am4core.percent(100);
container.layout = "horizontal";
function novaPizza(comVendedores) {
  var chart = container.createChild(am4charts.PieChart);
  chart.language.locale = am4lang_pt_BR;
  chart.fontSize = 10;
  chart.hiddenState.properties.opacity = 0;
  chart.data = dados(comVendedores);
  chart.radius = am4core.percent(70);
  chart.innerRadius = am4core.percent(40);
  chart.zIndex = 1;
  var series = chart.series.push(new am4charts.PieSeries());
  series.dataFields.value = "value";
  series.dataFields.category = "vendedor";
  series.dataFields.hidden = "hidden";
  series.colors.step = 2;
  series.alignLabels = false;
  // Upright labels: labels bent along the ring read upside down under its middle.
  series.labels.template.radius = 3;
  series.labels.template.padding(0, 0, 0, 0);
  series.ticks.template.disabled = true;
  var slice = series.slices.template;
  slice.cornerRadius = 5;
  slice.draggable = true;
  slice.inert = true;
  slice.propertyFields.fill = "color";
  slice.propertyFields.fillOpacity = "opacity";
  slice.propertyFields.stroke = "color";
  slice.propertyFields.strokeDasharray = "strokeDasharray";
  slice.propertyFields.strokeOpacity = "opacity";
  slice.states.getKey("hover").properties.scale = 1;
  // The placeholder says that the pie has no data, in place of an empty name and its 100%.
  series.labels.template.adapter.add("text", rotuloProprio);
  slice.adapter.add("tooltipText", rotuloProprio);
  series.hiddenState.properties.endAngle = -90;
  return chart;
}
var chart1 = novaPizza(true);
// The line between the pies: the middle child of the horizontal container.
var separador = container.createChild(am4core.Container);
separador.width = 15;
separador.height = am4core.percent(100);
var linha = separador.createChild(am4core.Line);
linha.x1 = 7; linha.x2 = 7; linha.y1 = 0; linha.y2 = 300;
linha.height = am4core.percent(100);
linha.stroke = am4core.color("#dadada");
linha.strokeDasharray = "2,3";
linha.strokeOpacity = 0.6;
var texto = separador.createChild(am4core.Label);
texto.text = "Arraste sobre a linha";
texto.rotation = 90;
texto.horizontalCenter = "middle";
texto.valign = "middle";
texto.x = 7;
texto.fill = am4core.color("#999");
var chart2 = novaPizza(false);
chart1.seriesContainer.zIndex = -1;
chart2.seriesContainer.zIndex = -1;
var serie1 = chart1.series.getIndex(0);
var serie2 = chart2.series.getIndex(0);
// Items hidden from the start keep their flag until it is cleared.
function mostra(item, duracao) {
  item.hidden = false;
  item.show(duracao);
}
function mostraReserva(serie) {
  var reserva = serie.dataItems.getIndex(0);
  var outros = 0;
  serie.dataItems.each(function (item, i) { if (i > 0 && item.visible && !item.isHiding) outros++; });
  if (outros === 0) mostra(reserva); else reserva.hide();
}
function soltar(event) {
  var alvo = event.target;
  var origem = alvo.dataItem.component;
  var destino = origem === serie1 ? serie2 : serie1;
  // The middle of the slice (where its tooltip points) against the line in the middle.
  var ponto = am4core.utils.spritePointToSvg({ x: alvo.tooltipX, y: alvo.tooltipY }, alvo);
  var meio = container.pixelWidth / 2;
  var cruzou = origem === serie1 ? ponto.x > meio : ponto.x < meio;
  var indice = origem.dataItems.indexOf(alvo.dataItem);
  if (cruzou && indice > 0) {
    mostra(destino.dataItems.getIndex(indice), 400);
    alvo.dataItem.hide(400);
    mostraReserva(origem);
    mostraReserva(destino);
  }
  alvo.animate([{ property: "x", to: 0 }, { property: "y", to: 0 }], 400);
}
serie1.slices.template.events.on("dragstop", soltar);
serie2.slices.template.events.on("dragstop", soltar);
)JS"},
    {"chartdivdin2", 400, true, R"JS(
var chart = am4core.create("chartdivdin2", am4charts.PieChart);
chart.language.locale = am4lang_pt_BR;
chart.data = [%P%];
chart.innerRadius = am4core.percent(30);
chart.legend = new am4charts.Legend();
var series = chart.series.push(new am4charts.PieSeries());
series.dataFields.value = "value";
series.dataFields.category = "vendedor";
series.slices.template.stroke = am4core.color("#fff");
series.slices.template.strokeWidth = 2;
series.slices.template.strokeOpacity = 1;
series.slices.template.cursorOverStyle = [{ property: "cursor", value: "pointer" }];
series.labels.template.disabled = true;
series.ticks.template.disabled = true;
var sombra = series.slices.template.filters.push(new am4core.DropShadowFilter());
sombra.opacity = 0;
var hover = series.slices.template.states.getKey("hover");
var sombraHover = hover.filters.push(new am4core.DropShadowFilter());
sombraHover.opacity = 0.7;
sombraHover.blur = 5;
)JS"},
    {"chartpizza2", 450, true, R"JS(
var chart = am4core.create("chartpizza2", am4charts.PieChart3D);
chart.language.locale = am4lang_pt_BR;
chart.hiddenState.properties.opacity = 0;
chart.legend = new am4charts.Legend();
chart.innerRadius = am4core.percent(40);
chart.depth = 45;
chart.fontSize = 10;
chart.data = [%P%];
var series = chart.series.push(new am4charts.PieSeries3D());
series.dataFields.value = "value";
series.dataFields.depthValue = "value";
series.dataFields.category = "vendedor";
series.slices.template.cornerRadius = 3;
series.colors.step = 3;
)JS"},
};

// The search resumes after the inserted value, so a value that contains the mark is not replaced
// again and the loop always ends.
void Substitui(std::string& texto, const std::string& marca, const std::string& valor) {
  for (auto at = texto.find(marca); at != std::string::npos; at = texto.find(marca, at + valor.size()))
    texto.replace(at, marca.size(), valor);
}

// The value axis starts at 0, or at the lowest value when a seller sold at a loss.
qv::db::Currency InicioDoEixo(const std::vector<PontoVendedor>& pontos) {
  // Includes the sellers a pie leaves out, but the pie scripts have no %MIN%, so for them the
  // value is not used.
  qv::db::Currency menor;
  for (const auto& p : pontos) menor = std::min(menor, p.valor);
  return menor;
}

// A pie leaves out the sellers it cannot draw, and says so under the chart.
std::string NotaDaPizza(const std::vector<std::string>& fora) {
  // Two left-out sellers "A" and "B" give one division with the note followed by "A, B",
  // HTML-escaped as a whole.
  if (fora.empty()) return {};
  std::string nomes;
  for (const auto& rotulo : fora) nomes += (nomes.empty() ? "" : ", ") + rotulo;
  return "<div class=\"qv-grafico-nota\">" + qv::ui::EscapeHtml(kNotaPizza + nomes) + "</div>\n";
}

// Builds the style rule for the container, the script run inside the chart library's ready
// callback with the animated theme, the container division, and the pie note last.
std::string PaginaDoModelo(const Modelo& m, const std::string& pontos, qv::db::Currency inicio,
                           const std::string& nota) {
  std::string script = m.script;
  Substitui(script, "%MIN%", Numero(inicio));
  Substitui(script, "%VERDANA%", kFonteVerdana);
  Substitui(script, "%TAILE%", kFonteTaiLe);
  // Every model's script holds %P% exactly once, so only the first occurrence is replaced. Doing
  // it last keeps any "%MIN%" or font mark typed in a seller's name from being substituted.
  script.replace(script.find("%P%"), 3, pontos);  // last: the labels are the users' texts
  return std::string("<style>\n#") + m.id + " {\n  width: 100%;\n  height: " + std::to_string(m.altura) +
         "px;\n}\n</style>\n<script>\nam4core.ready(function () {\nam4core.useTheme(am4themes_animated);" + script +
         "});\n</script>\n<div id=\"" + m.id + "\"></div>\n" + nota;
}

}  // namespace

std::string fPontoGrafico(const std::string& label, qv::db::Currency value) {
  // The label passes through JsString, so quotes in a seller's name cannot end the string.
  return "{\r vendedor: " + qv::ui::JsString(label) + ",\r value: " + Numero(value) + "\r}";
}

// Model 1 shows the first 15 characters of the name, models 2 and 3 the code, and every other
// model "(code) " plus 11 characters. Code "007" with name "MARIA SILVA SANTOS" gives "(007) MARIA
// SILVA".
std::string RotuloGrafico(int modelo, const PontoVendedor& p) {
  if (modelo == 1) return qv::text::FirstChars(p.nome, 15);
  if (modelo == 2 || modelo == 3) return p.codven;
  return "(" + p.codven + ") " + qv::text::FirstChars(p.nome, 11);
}

std::vector<PontoVendedor> TGraficos::Pontos(const qv::db::Date& inicio, const qv::db::Date& fim,
                                             const std::string& tipoMov) {
  // EMP comes from the server module's current company, and the same value binds all three :EMP
  // uses of the statement.
  qv::db::Params params{{"EMP", qv::server::UniServerModule().CodEmpresa()}, {"INI", inicio}, {"FIM", fim}};
  const bool liquidas = VendaLiquida(tipoMov);
  // TIPO is bound only for net sales, because the gross-profit statement has no :TIPO.
  if (liquidas) params.push_back({"TIPO", tipoMov});
  std::vector<PontoVendedor> pontos;
  qv::server::UniServerModule().Conexao().forEach(
      liquidas ? kSqlVendasLiquidas : kSqlLucroBruto, params, [&pontos](const qv::db::Row& r) {
        // A NULL total becomes a default Currency, so the seller still gets a point.
        pontos.push_back({r["CODVEN"].asString(), r["NOMEVEND"].asString(),
                          r["VALOR"].isNull() ? qv::db::Currency{} : r["VALOR"].asCurrency()});
      });
  return pontos;
}

// One TGraficos answers several models of the same period and kind from a single read, so a
// recalculation should reuse the object.
std::string TGraficos::fGraficoEstatico1(int xModeloGrafico, const std::string& xDataIni, const std::string& xDataFim,
                                         const std::string& xTipoMov) {
  // Any model outside 1..5 gets the empty text before any date is parsed or anything is read.
  if (xModeloGrafico < 1 || xModeloGrafico > 5) return {};
  // Every gross-profit request shares the kind "L", so any non-net-sales letter maps to the same
  // cache entry.
  const std::string tipo = VendaLiquida(xTipoMov) ? xTipoMov : "L";
  // The key is the picker texts as typed plus the kind, for example "dd/mm/yyyy|dd/mm/yyyy|O".
  // Differently typed forms of the same day are read separately.
  const std::string chave = xDataIni + "|" + xDataFim + "|" + tipo;
  auto lidos = lidos_.find(chave);
  // Both dates are parsed and the statement runs only on a miss. A throw there adds no entry, so a
  // later call retries.
  if (lidos == lidos_.end())
    lidos = lidos_.emplace(chave, Pontos(DataDoSeletor(xDataIni), DataDoSeletor(xDataFim), tipo)).first;
  // The models are indexed from 0, so model 1 is kModelos[0].
  const Modelo& modelo = kModelos[xModeloGrafico - 1];
  std::string pontos;
  std::vector<std::string> fora;
  for (const auto& p : lidos->second) {
    const std::string rotulo = RotuloGrafico(xModeloGrafico, p);
    // A pie cannot draw 0 or less, so those sellers move into the note under the chart instead of
    // the data.
    if (modelo.pizza && p.valor <= qv::db::Currency()) {
      fora.push_back(rotulo);
      continue;
    }
    // Points are comma-joined to fill the array literal "[%P%]".
    if (!pontos.empty()) pontos += ",";
    pontos += fPontoGrafico(rotulo, p.valor);
  }
  return PaginaDoModelo(modelo, pontos, InicioDoEixo(lidos->second), NotaDaPizza(fora));
}

}  // namespace qv::monitoring
