// The customers tab: which customers go to the app (all, or a rule of regions and customer
// types), the checks, the receivables exported and the pre-registration concept.
#include "sellers/Vendedores.h"

#include "platform/text/Utf8.h"
#include "sellers/VendedoresComum.h"

namespace qv::sellers {

using namespace vendedores;

namespace {

// The cut applies only to the description; the code between the bars is kept whole, so an item
// reads "|code| - " followed by at most 20 characters of the description.
constexpr int kNomeConceito = 20;  // characters of a concept's description in its combo

}  // namespace

void TfrmVendedores::DesenhaClientes() {
  // The item order is what gets stored: cbExpCliSelect writes "T" for index 0 and "R" for index 1.
  cbExpCli.SetItems({"Todos", "Regra"});
  On(cbExpCli, ev::Change, &TfrmVendedores::cbExpCliSelect);
  cbVerifParc.SetItems({"Avisa", "Barra", "Não Confere"});
  cbVerifParc.On(ev::Change, [this](const Event&) { GravaCombo(cbVerifParc, "VERIFPARCVENC"); });
  cbLimiteCred.SetItems({"Avisa", "Barra", "Não Confere"});
  cbLimiteCred.SetVisible(false);
  lblLimiteCred.SetVisible(false);
  cbLimiteCred.On(ev::Change, [this](const Event&) { GravaCombo(cbLimiteCred, "VERIFLIMITECRED"); });
  cbHabFinan.SetItems({"0 - Nenhum", "1 - Título", "3 - Títulos", "5 - Títulos"});
  cbHabFinan.On(ev::Change, [this](const Event&) {
    const std::string letra = LetraDe(cbHabFinan);
    // The leading digit is stored, not the item index. For example, "3 - Títulos" is index 2 and
    // writes 3.
    if (!letra.empty()) AtualizaCampo("QTDHISTFINANC", Value(static_cast<long long>(letra[0] - '0')));
  });
  cbDescMaxCliente.SetCaption("Valida Desconto Máximo");
  cbDescMaxCliente.On(ev::Click, [this](const Event&) { GravaFlag("DESCONTOMAXCLIENTE", cbDescMaxCliente); });
  On(cbConceitoPreCad, ev::Change, &TfrmVendedores::cbConceitoPreCadSelect);
  pnlRegraRegiao.SetVisible(false);
  tbRegiao.SetIcon("fas fa-flag");
  tbTipoCliente.SetIcon("fas fa-user-tag");
  // Passing false lets any trigger button of the edit open the region pick list, not only the
  // first.
  Pesquisa(edtRegiao, false, Escolha::Regiao, listRegiao);
  Pesquisa(edtTipoCliente, false, Escolha::TipoCliente, listTipoCliente);
}

void TfrmVendedores::CarregaClientes() {
  // Only the region and customer-type entries of the shared table are loaded here; the other lists
  // belong to other tabs.
  for (const auto& ligacao : Ligacoes())
    if (ligacao.lista == &TfrmVendedores::listRegiao || ligacao.lista == &TfrmVendedores::listTipoCliente)
      CarregaLista(ligacao);
  std::vector<std::string> itens{"Nenhum"};
  // Slot 0 pairs "Nenhum" with an empty code. Every read row then pushes one code and one item, so
  // conceitos_ and the combo items share indices even if the query stops partway.
  conceitos_.assign(1, "");
  try {
    for (const auto& r : Banco().query("SELECT CODCONCEITO, DESCRICAO FROM FCONCEITOS WHERE CODEMPRESA = :EMP",
                                       {{"EMP", CodEmpresa()}})) {
      conceitos_.push_back(Texto(r, "CODCONCEITO"));
      // For example, concept code 4 gives "|4| - " followed by the cut description.
      itens.push_back("|" + conceitos_.back() + "| - " +
                      qv::text::FirstChars(r["DESCRICAO"].asString(), kNomeConceito));
    }
  } catch (const std::exception& e) {
    // Rows read before the failure stay in both conceitos_ and the combo, still aligned.
    Falha(e);
  }
  cbConceitoPreCad.SetItems(itens);
  // This runs after the combo is refilled, so whatever it selects is picked from the new items.
  MostraVendedor();
}

void TfrmVendedores::cbExpCliSelect() {
  const int i = cbExpCli.ItemIndex();
  // With no item chosen (-1), nothing is written.
  if (i < 0) return;
  AtualizaCampo("EXPORTACLIENTE", Value(i == 0 ? "T" : "R"));
  pnlRegraRegiao.SetVisible(cbExpCli.ItemIndex() == 1);
}

void TfrmVendedores::cbConceitoPreCadSelect() {
  const int i = cbConceitoPreCad.ItemIndex();
  // The bound on conceitos_ keeps an index with no loaded code from reaching the vector.
  if (i < 0 || i >= static_cast<int>(conceitos_.size())) return;
  // "Nenhum" writes a null value to CODCONCEITO, not the empty string kept in slot 0.
  AtualizaCampo("CODCONCEITO", i == 0 ? Value() : Value(conceitos_[i]));
}

}  // namespace qv::sellers
