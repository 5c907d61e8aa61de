#pragma once
// A server module on a fixture database with the panel's cases (tests/fixtures/erp/
// seed-monitoring.sql, dated from today), the monitoring forms registered, and the web services
// stand-in in-process as the distance service and the map page.
#include <memory>
#include <string>
#include <vector>

#include "monitoring/PainelVendedor.h"
#include "monitoring/VisualizaPedido.h"
#include "tests/forms/FormsFixture.h"
#include "webstub/WebStub.h"

namespace qv::testes {

class PainelTest : public FormsTest {
 protected:
  static constexpr const char* kPainel = "TfrmPainelVendedor";
  static constexpr const char* kChave = "chave-teste";

  void SetUp() override;
  void TearDown() override;

  // A session with the seller's panel open, as the seller card opens it.
  std::unique_ptr<qv::ui::TestDriver> Painel(const std::string& codven = "1", const std::string& nome = "João da Silva");
  static monitoring::TfrmPainelVendedor& P(qv::ui::TestDriver& d) { return d.Get<monitoring::TfrmPainelVendedor>(); }
  static monitoring::TfrmVisualizaPedido& V(qv::ui::TestDriver& d) { return d.Get<monitoring::TfrmVisualizaPedido>(); }
  void Sql(const std::string& sql, const db::Params& params = {});
  // The keys of every row of a grid, in order.
  static std::vector<std::string> Chaves(const qv::ui::Grid& grade);
  // A day relative to today, as the date pickers write it ("dd/mm/yyyy").
  static std::string Dia(int deslocamento = 0);
  // The distance client's settings pointed at the stand-in.
  monitoring::ConfigServicosWeb Servicos() const;

  webstub::WebStub stub_{webstub::WebStubOptions{"127.0.0.1", 0, kChave}};
};

}  // namespace qv::testes
