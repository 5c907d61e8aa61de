/*
 * Registers the report and pre-registration forms with the application, then fills three entries
 * of the shared desktop aberturas object: a chart factory, the follow-up print and the
 * pre-registration opener.
 */
#include "monitoring/RegistroRelatorios.h"

#include "monitoring/Graficos.h"
#include "monitoring/PreCadastroCliente.h"
#include "monitoring/VisualizaReport.h"
#include "server/AberturasDesktop.h"

namespace qv::monitoring {

void RegistraRelatorios(qv::ui::Application& app) {
  app.RegisterForm<TfrmVisualizaReport>();
  app.RegisterForm<TfrmPreCadastroCliente>();
  auto& aberturas = qv::server::Aberturas();
  // Each call of this factory makes its own TGraficos; the returned callable keeps it alive
  // through the shared_ptr it captures.
  aberturas.graficos = [] {
    auto graficos = std::make_shared<TGraficos>();
    return [graficos](int modelo, const std::string& inicio, const std::string& fim, const std::string& tipo) {
      return graficos->fGraficoEstatico1(modelo, inicio, fim, tipo);
    };
  };
  aberturas.imprimeFollowUp = ImprimeFollowUp;
  aberturas.preCadastro = pAbrePreCadastro;
}

}  // namespace qv::monitoring
