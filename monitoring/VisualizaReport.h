#pragma once
// TfrmVisualizaReport: the print viewer. Every print of the system is written as a PDF file into
// the session's folder by one of the templates below and shown in the browser's own PDF viewer
// through the URL frame, in a modal form filling the window.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "monitoring/Relatorios.h"
#include "platform/db/Database.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

namespace qv::monitoring {

// A data set of a template: its statement with named parameters. Open() reads and keeps the rows
// (one header, a day's movements); Percorre() reads them again one by one without keeping them
// (an order's items). Both throw qv::db::Error when the data cannot be read.
class TConsulta {
 public:
  std::string SQL;
  qv::db::Params Params;
  void Close() { linhas_.reset(); }
  void Open();
  bool Active() const { return linhas_.has_value(); }
  bool IsEmpty() const { return !linhas_ || linhas_->empty(); }
  const qv::db::Rows& Linhas() const;
  void SetParam(const std::string& nome, qv::db::Value valor);
  void Percorre(const std::function<void(const qv::db::Row&)>& linha) const;

 private:
  std::optional<qv::db::Rows> linhas_;
};

// The PDF export filter: the file the last export wrote and its address for the browser.
struct TfrxPDFExport {
  std::filesystem::path FileName;
  std::string Url;
};

// A template: writes its PDF from the data sets opened just before. It throws when they hold
// nothing to print, so no PDF is made from data that could not be read.
struct TfrxReport {
  std::string Nome;
  std::function<void(const std::filesystem::path&)> Prepara;
};

class TfrmVisualizaReport : public qv::ui::Form {
 public:
  static constexpr const char* ClassName = "TfrmVisualizaReport";
  explicit TfrmVisualizaReport(qv::ui::Session& s);

  qv::ui::URLFrame UniURLFrame1{*this, "UniURLFrame1"};
  qv::ui::Button btnFechar{*this, "btnFechar"};  // the dialog border's close

  TfrxPDFExport frxPDFExport1;
  TConsulta qryRelVenda, qryRelVendaItens, qryRelFollowUp, qryRelPreCad;
  TfrxReport RelVenda, RelFollowUp, RelPreCad;

  // Sets the order queries to one movement of company 1 (not yet opened).
  void DefineVenda(int64_t idmov);

 protected:
  void OnCreate() override;
};

// The session's report form.
TfrmVisualizaReport& frmVisualizaReport(qv::ui::Session& s);

// Writes the template through the filter to a new file of the session's folder (or to
// `nomeArquivo` there, written again when it exists), removes the session's earlier print of the
// same kind, and points the URL frame at it. It does not show the form: the caller shows it
// modally right after.
void pExportaRelatorioPDF(TfrmVisualizaReport& form, TfrxReport& relatorio, TfrxPDFExport& filtro,
                          std::optional<std::string> nomeArquivo = std::nullopt);

// Prints the order of one movement and shows the viewer: "Imprimir Venda" (a new file) and the
// route card's print (`pImprimeMovimento`: "Movimento - " + IDMOV + ".pdf"). A movement that
// cannot be read or is missing reaches the error display and opens nothing.
void pImprimeVenda(qv::ui::Session& s, int64_t idmov);
std::string pImprimeMovimento(qv::ui::Session& s, int64_t idmov);

// The follow-up print of the desktop: the located orders of one day and seller. False, with the
// report form closed, when there are none.
bool ImprimeFollowUp(qv::ui::Session& s, const qv::db::Date& dia, const std::string& codven);

// The statements of the templates' data sets.
extern const char* const kSqlRelVenda;
extern const char* const kSqlRelVendaItens;
extern const char* const kSqlRelFollowUp;

}  // namespace qv::monitoring
