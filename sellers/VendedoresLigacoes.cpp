// The link lists of the products, customers, price-table and representative tabs: how each is
// read, shown and removed, and the search triggers that open their pick lists.
#include "sellers/Vendedores.h"

#include "sellers/FormEscolha.h"
#include "sellers/VendedoresComum.h"

namespace qv::sellers {

using namespace vendedores;

namespace vendedores {

// The table is built once as a function-local static. Its lista fields are pointers to members, so
// one table serves any form and is resolved against this at each use.
const std::array<TfrmVendedores::Ligacao, 7>& Ligacoes() {
  using F = TfrmVendedores;
  // Order is fixed: 0 product type, 1 group, 2 maker, 3 region, 4 customer type, 5 price table, 6
  // representative. CarregaTabelaPreco and CarregaRepresentantes index 5 and 6 directly. Only
  // region and price table bind :CODIGO as a number. Only the representative query selects
  // PERCENTCOMISSAO, and only its comissao flag is set.
  static const std::array<F::Ligacao, 7> ligacoes = {{
      {&F::listTipoProd,
       "SELECT TM.CODIGOREL AS CODIGO, TP.DESCRICAO FROM TMOBILERELPRODUTO TM LEFT OUTER JOIN TTIPOPROD TP ON "
       "TP.CODEMPRESA = TM.CODEMPRESA AND TP.CODTIPO = TM.CODIGOREL WHERE TM.CODEMPRESA = :EMP AND TM.CODVEN = :COD "
       "AND TM.TABELARELACIONADA = 'TIPO'",
       "| ",
       "DELETE FROM TMOBILERELPRODUTO WHERE CODEMPRESA = :EMP AND CODVEN = :COD AND TABELARELACIONADA = 'TIPO' AND "
       "CODIGOREL = :CODIGO",
       false, false},
      {&F::listGrupoProd,
       "SELECT TM.CODIGOREL AS CODIGO, GP.DESCRICAO FROM TMOBILERELPRODUTO TM LEFT OUTER JOIN TGRUPO GP ON "
       "GP.CODEMPRESA = TM.CODEMPRESA AND GP.CODGRUPO = TM.CODIGOREL WHERE TM.CODEMPRESA = :EMP AND TM.CODVEN = :COD "
       "AND TM.TABELARELACIONADA = 'GRUPO'",
       "| ",
       "DELETE FROM TMOBILERELPRODUTO WHERE CODEMPRESA = :EMP AND CODVEN = :COD AND TABELARELACIONADA = 'GRUPO' AND "
       "CODIGOREL = :CODIGO",
       false, false},
      {&F::listFabProd,
       "SELECT TM.CODIGOREL AS CODIGO, FB.NOME AS DESCRICAO FROM TMOBILERELPRODUTO TM LEFT OUTER JOIN TFAB FB ON "
       "FB.CODEMPRESA = TM.CODEMPRESA AND FB.CODFAB = TM.CODIGOREL WHERE TM.CODEMPRESA = :EMP AND TM.CODVEN = :COD "
       "AND TM.TABELARELACIONADA = 'FABRICANTE'",
       "| ",
       "DELETE FROM TMOBILERELPRODUTO WHERE CODEMPRESA = :EMP AND CODVEN = :COD AND TABELARELACIONADA = 'FABRICANTE' "
       "AND CODIGOREL = :CODIGO",
       false, false},
      {&F::listRegiao,
       "SELECT CODREGIAO AS CODIGO, DESCRICAO FROM TMOBILEREGIAO WHERE CODEMPRESA = :EMP AND CODVEN = :COD", "| - ",
       "DELETE FROM TMOBILEREGIAO WHERE CODEMPRESA = :EMP AND CODVEN = :COD AND CODREGIAO = :CODIGO", true, false},
      {&F::listTipoCliente,
       "SELECT TF.CODTIPOCFO AS CODIGO, TC.DESCRICAO FROM TMOBILEFCFOTIPO TF LEFT OUTER JOIN FTIPOCFO TC ON "
       "TC.CODEMPRESA = TF.CODEMPRESA AND TC.CODTIPOCFO = TF.CODTIPOCFO WHERE TF.CODEMPRESA = :EMP AND TF.CODVEN = :COD",
       "| - ", "DELETE FROM TMOBILEFCFOTIPO WHERE CODEMPRESA = :EMP AND CODVEN = :COD AND CODTIPOCFO = :CODIGO", false,
       false},
      {&F::listTabPreco,
       "SELECT TMP.CODTABPRECO AS CODIGO, TB.DESCRICAO FROM TMOBILETABPRECO TMP LEFT OUTER JOIN TTABPRECO TB ON "
       "TB.CODEMPRESA = TMP.CODEMPRESA AND TB.CODTABPRECO = TMP.CODTABPRECO WHERE TMP.CODEMPRESA = :EMP "
       "AND TMP.ATIVO = 'T' AND TMP.CODVEN = :COD",
       "| - ", "DELETE FROM TMOBILETABPRECO WHERE CODEMPRESA = :EMP AND CODVEN = :COD AND CODTABPRECO = :CODIGO", true,
       false},
      {&F::listRepresentante,
       "SELECT RL.CODIGOREL AS CODIGO, COALESCE(RP.NOMEFANTASIA, '') AS DESCRICAO, "
       "COALESCE(RP.PERCENTCOMISSAO, 0) AS PERCENTCOMISSAO FROM TMOBILEREL RL LEFT OUTER JOIN TREP RP ON "
       "RP.CODEMPRESA = RL.CODEMPRESA AND RP.CODREP = RL.CODIGOREL WHERE RL.CODEMPRESA = :EMP "
       "AND RL.TABELARELACIONADA = 'REPRESENTANTE' AND RL.CODVEN = :COD",
       "| - ",
       "DELETE FROM TMOBILEREL WHERE CODEMPRESA = :EMP AND CODVEN = :COD AND TABELARELACIONADA = 'REPRESENTANTE' AND "
       "CODIGOREL = :CODIGO",
       false, true},
  }};
  return ligacoes;
}

}  // namespace vendedores

// A search trigger opens the pick list of its kind for the current seller; the rows it linked
// join `lista`, without a selection load.
void TfrmVendedores::Pesquisa(qv::ui::Edit& edit, bool soBotao0, Escolha escolha, qv::ui::ListBox& lista) {
  edit.AddTrigger({"fas fa-search", "Pesquisar"});
  edit.OnTrigger([this, soBotao0, escolha, &lista](int botao) {
    // soBotao0 limits the pick list to button 0. Nothing opens while no seller is current.
    if ((soBotao0 && botao != 0) || !atual_) return;
    auto& picker = ListaDe(GetSession(), escolha);
    // The picker is shared per session, and each trigger reassigns its callback. Linked rows
    // therefore go to the list of the trigger used last.
    picker.AoVincular = [this, &lista](const std::vector<std::string>& linhas) {
      // The key stored beside each row is cut from the row text by fExtraiToken, so a linked row
      // must carry its code between bars, like the rows CarregaLista builds.
      for (const auto& linha : linhas) AcrescentaItem(lista, fExtraiToken(linha, 1, '|'), linha);
    };
    picker.Abre(*atual_);
  });
}

void TfrmVendedores::CarregaLista(const Ligacao& ligacao) {
  auto& lista = this->*ligacao.lista;
  // chavesListas_ holds, per list address, one code per visible item in the same order.
  // CodigoDoItem and RetiraItem rely on that pairing.
  auto& chaves = chavesListas_[&lista];
  chaves.clear();
  std::vector<std::string> itens;
  try {
    // atual_ is dereferenced without a check, so callers must have a current seller.
    for (const auto& r : Banco().query(ligacao.consulta, {{"EMP", atual_->codempresa}, {"COD", atual_->codven}})) {
      chaves.push_back(Texto(r, "CODIGO"));
      // For example, code 12 with separator "| - " and description Sul gives "|12| - Sul". The
      // product lists use "| " and give "|12| Sul".
      std::string texto = "|" + chaves.back() + ligacao.separador + r["DESCRICAO"].asString();
      // A missing percentage reads as a zero Currency.
      if (ligacao.comissao) texto += " - % " + TextoNumero(r["PERCENTCOMISSAO"].asCurrencyOr(Currency()));
      itens.push_back(std::move(texto));
    }
  } catch (const std::exception& e) {
    // Both are emptied on failure, so the list shows nothing rather than a partial set, and codes
    // and items stay paired.
    chaves.clear();
    itens.clear();
    Falha(e);
  }
  lista.SetItems(itens);
}

// A double click removes the link of that row; the row leaves the list once it is gone.
void TfrmVendedores::RemoveLigacao(const Ligacao& ligacao, const Event& e) {
  auto& lista = this->*ligacao.lista;
  // The clicked row comes from the event's index when present, otherwise from the current
  // selection.
  const int indice = static_cast<int>(e.Int("index").value_or(lista.ItemIndex()));
  const std::string codigo = CodigoDoItem(lista, indice);
  // An empty code means no row at that index or no stored code, so nothing is deleted.
  if (!atual_ || codigo.empty()) return;
  Value valor(codigo);
  if (ligacao.codigoNumerico) {
    try {
      // For example, "12" binds as the integer 12. Text that stoll cannot parse deletes nothing.
      valor = Value(static_cast<long long>(std::stoll(codigo)));
    } catch (const std::exception&) {
      return;
    }
  }
  // The row leaves the list only when the delete is reported as done, which keeps the list in step
  // with the table.
  if (Grava(*atual_, ligacao.exclusao, {{"CODIGO", valor}})) RetiraItem(lista, indice);
}

}  // namespace qv::sellers
