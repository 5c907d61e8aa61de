#pragma once
// TGraficos: the HTML and script of one chart comparing the app's active sellers over a period,
// by net sales of one movement kind or by gross profit. The browser draws it with the bundled
// chart library; the desktop puts the text into an HTML frame.
#include <map>
#include <string>
#include <vector>

#include "platform/db/Value.h"

namespace qv::monitoring {

// The sales of one seller in the period, as a chart point.
struct PontoVendedor {
  std::string codven;
  std::string nome;
  qv::db::Currency valor;
};

// One object serves a whole recalculation: the charts of one period and kind share their points,
// read once.
class TGraficos {
 public:
  // Models 1 to 5 (empty text for any other); the dates as the pickers show them ("dd/mm/yyyy");
  // xTipoMov "O", "B", "D" or "P" for net sales of that kind, anything else for gross profit.
  // Throws when the data cannot be read or a date is no date.
  std::string fGraficoEstatico1(int xModeloGrafico, const std::string& xDataIni, const std::string& xDataFim,
                                const std::string& xTipoMov);
  // The points of every active seller with data in the period, in CODVEN order.
  static std::vector<PontoVendedor> Pontos(const qv::db::Date& inicio, const qv::db::Date& fim,
                                           const std::string& tipoMov);

 private:
  std::map<std::string, std::vector<PontoVendedor>> lidos_;  // by period and kind
};

// One data point: "{", CR, " vendedor: ", the label as a JSON string, ",", CR, " value: ", the
// number, CR, "}".
std::string fPontoGrafico(const std::string& label, qv::db::Currency value);

// The label of a seller in each model.
std::string RotuloGrafico(int modelo, const PontoVendedor& ponto);

// The statements of the points, one per chart (parameters EMP, INI, FIM and, for net sales, TIPO).
extern const char* const kSqlVendasLiquidas;
extern const char* const kSqlLucroBruto;

}  // namespace qv::monitoring
