// The price-table and representative tabs: the rule that switches each on and the lists of the
// linked price tables and representatives.
#include "sellers/Vendedores.h"

#include "sellers/VendedoresComum.h"

namespace qv::sellers {

using namespace vendedores;

void TfrmVendedores::DesenhaTabelasERepresentantes() {
  cbHabTabPreco.SetCaption("Habilita Tabela de Preço");
  On(cbHabTabPreco, ev::Click, &TfrmVendedores::cbHabTabPrecoClick);
  lblTabPreco.SetCaption("Tabela de Preço:");
  lblTabPreco2.SetCaption("Dois cliques p/ excluir a tabela de preço!");
  // true limits the trigger to its first button.
  Pesquisa(edtPesqTabPreco, true, Escolha::TabPreco, listTabPreco);
  // The price-table controls start hidden; the checkbox handler shows them.
  MostraControlesTabPreco(false);
  cbHabRepresentante.SetCaption("Habilita Representante");
  On(cbHabRepresentante, ev::Click, &TfrmVendedores::cbHabRepresentanteClick);
  lblRepresentante.SetCaption("Representante:");
  lblRepresentante2.SetCaption("Dois cliques p/ excluir representantes!");
  listRepresentante.SetHint("Código - Descrição - % Comissão");
  Pesquisa(edtPesqRepresentante, true, Escolha::Representante, listRepresentante);
  MostraControlesRepresentante(false);
}

void TfrmVendedores::CarregaTabelaPreco() {
  // Entry 5 of Ligacoes is the price-table link list, so this relies on that table's order.
  CarregaLista(Ligacoes()[5]);
  MostraVendedor();
}

void TfrmVendedores::CarregaRepresentantes() {
  // Entry 6 is the representative list, whose rows also carry the commission percentage.
  CarregaLista(Ligacoes()[6]);
  MostraVendedor();
}

void TfrmVendedores::MostraControlesTabPreco(bool visiveis) {
  for (qv::ui::Control* c :
       std::initializer_list<qv::ui::Control*>{&lblTabPreco, &edtPesqTabPreco, &listTabPreco, &lblTabPreco2})
    c->SetVisible(visiveis);
}

void TfrmVendedores::MostraControlesRepresentante(bool visiveis) {
  for (qv::ui::Control* c : std::initializer_list<qv::ui::Control*>{&lblRepresentante, &edtPesqRepresentante,
                                                                    &listRepresentante, &lblRepresentante2})
    c->SetVisible(visiveis);
}

void TfrmVendedores::cbHabTabPrecoClick() {
  if (!atual_) return;
  // The controls follow the box at once, even when MudaRegraExclusiva then only asks. Tag 1 makes
  // the confirmation turn the price-table rule on and the condition surcharges off.
  MostraControlesTabPreco(cbHabTabPreco.Checked());
  MudaRegraExclusiva(cbHabTabPreco, "HABTABELAPRECO", "HABDESCCONDPGTO", 1,
                     "Ao confirmar você habilita a regra tabela de preço e desabilita acréscimo e desconto nas "
                     "condições de pagamento do vendedor.");
}

void TfrmVendedores::cbHabRepresentanteClick() {
  // The representative controls change only when the flag is actually written.
  if (AtualizaCampo("HABREPRESENTANTE", Value(FlagDe(cbHabRepresentante.Checked()))))
    MostraControlesRepresentante(cbHabRepresentante.Checked());
}

}  // namespace qv::sellers
