// The supervisor flag and the supervisor tab: the sellers a supervisor monitors in each branch.
#include "sellers/Vendedores.h"

#include "platform/text/Utf8.h"
#include "sellers/FormsEscolhaSimples.h"
#include "sellers/VendedoresComum.h"

namespace qv::sellers {

using namespace vendedores;

void TfrmVendedores::DesenhaSupervisor() {
  // Shown: nothing else in the system makes a seller a supervisor.
  cbSupervisor.SetCaption("Supervisor");
  cbSupervisor.On(ev::Click, [this](const Event&) {
    GravaFlag("SUPERVISOR", cbSupervisor);
    tbSupervisor.SetVisible(cbSupervisor.Checked());
  });
  // Each branch change rebuilds the monitored list for that branch.
  cbFilialSupervisor.On(ev::Change, [this](const Event&) { pListaSupervisionados(); });
  edtVendedorSupervisor.AddTrigger({"x-form-search-trigger fas fa-search", "Buscar Vendedor"});
  edtVendedorSupervisor.OnTrigger([this](int botao) { edtVendedorSupervisorTrigger(botao); });
  On(lbVendedorMonitorado, ev::DblClick, &TfrmVendedores::lbVendedorMonitoradoDblClick);
}

void TfrmVendedores::pListaSupervisionados() {
  auto& chaves = chavesListas_[&lbVendedorMonitorado];
  // Everything is cleared first. With no seller, no branch or a failed query, the list and the
  // CNPJ label are left empty instead of showing the previous branch.
  chaves.clear();
  lbVendedorMonitorado.ClearItems();
  lblCNPJSupervisor.SetCaption("");
  const auto filial = FilialEscolhida(cbFilialSupervisor);
  if (!atual_ || !filial) return;
  qv::db::Rows rows;
  try {
    rows = Banco().query(
        "SELECT TS.CODVEN, TV.NOME, GF.CGC AS CPFCNPJ FROM TMOBILESUPERVISOR TS LEFT OUTER JOIN TVENDEDOR TV ON "
        "TV.CODEMPRESA = TS.CODEMPRESA AND TV.CODVEN = TS.CODVEN LEFT OUTER JOIN GFILIAL GF ON GF.CODEMPRESA = "
        "TS.CODEMPRESA AND GF.CODFILIAL = TS.CODFILIAL WHERE TS.CODEMPRESA = :EMP AND TS.CODVEN_SUPERVISOR = :COD "
        "AND TS.CODFILIAL = :FIL",
        {{"EMP", atual_->codempresa}, {"COD", atual_->codven}, {"FIL", *filial}});
  } catch (const std::exception& e) {
    Falha(e);
    return;
  }
  // Every row is filtered to the same branch, so the CNPJ of the first row stands for all of them.
  if (!rows.empty()) lblCNPJSupervisor.SetCaption(Texto(rows[0], "CPFCNPJ"));
  for (const auto& r : rows) {
    const std::string codven = Texto(r, "CODVEN");
    // For example, branch 1 and seller 7 give "|1|7| - " followed by at most 25 characters of the
    // name. The code is also stored as the row's key.
    AcrescentaItem(lbVendedorMonitorado, codven,
                   "|" + std::to_string(*filial) + "|" + codven + "| - " + qv::text::FirstChars(Texto(r, "NOME"), 25));
  }
}

void TfrmVendedores::lbVendedorMonitoradoDblClick(const Event& e) {
  // The event's index wins; without it the current selection is used.
  const int indice = static_cast<int>(e.Int("index").value_or(lbVendedorMonitorado.ItemIndex()));
  const std::string codven = CodigoDoItem(lbVendedorMonitorado, indice);
  const auto filial = FilialEscolhida(cbFilialSupervisor);
  if (!atual_ || codven.empty() || !filial) return;
  // The delete is keyed by company, branch, supervisor and monitored seller, so the same seller
  // stays monitored in other branches. The row is removed only when the delete succeeds.
  if (Grava(*atual_,
            "DELETE FROM TMOBILESUPERVISOR WHERE CODEMPRESA = :EMP AND CODFILIAL = :FIL AND "
            "CODVEN_SUPERVISOR = :COD AND CODVEN = :MONITORADO",
            {{"FIL", *filial}, {"MONITORADO", codven}}))
    RetiraItem(lbVendedorMonitorado, indice);
}

void TfrmVendedores::edtVendedorSupervisorTrigger(int botao) {
  const auto filial = FilialEscolhida(cbFilialSupervisor);
  // Only the first trigger button acts, and it needs both a current seller and a chosen branch.
  if (botao != 0 || !atual_ || !filial) return;
  auto& picker = GetSession().Get<TfrmVendedorLista>();
  // Rows the picker adds are appended and selected without reloading from the table.
  picker.AoIncluir = [this](const std::string& linha, const std::string& codven) {
    AcrescentaItem(lbVendedorMonitorado, codven, linha);
    lbVendedorMonitorado.SetItemIndex(lbVendedorMonitorado.Count() - 1);
  };
  // Supervisao gives the picker the supervisor and branch that new links are made for.
  picker.Abre(TfrmVendedorLista::Supervisao{*atual_, *filial});
}

}  // namespace qv::sellers
