#pragma once
// What the seller panel's Flex tab puts on the page from VisaoFlex: the account cards as HTML
// (each text escaped, each card and label raising "conta" with the account number) and the rows
// of its two grids, read in place a page at a time.
#include <memory>
#include <string>
#include <vector>

#include "monitoring/ContasFlex.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Html.h"
#include "platform/ui/RowModel.h"

namespace qv::monitoring {

namespace flex {
inline constexpr const char* Conta = "conta";  // a card or one of its labels: {"conta": number}
}  // namespace flex

qv::ui::TrustedHtml HtmlCartoesFlex(const std::vector<CartaoContaFlex>& cartoes);

// gridPedidosFlex: the eye, "ID Mov.", "ID Mobile", "Flex Utilizado", "Valor Líquido" and the two
// hidden totals; a row's key is its IDMov.
std::vector<qv::ui::GridColumn> ColunasPedidosFlex();
// The rows are read from `pedidos` as it is then: it must outlive the grid (both belong to the panel).
std::shared_ptr<const qv::ui::RowModel> LinhasPedidosFlex(const std::vector<PedidoFlex>& pedidos);

// UniDBGrid4: "Descrição" and "Valor R$".
std::vector<qv::ui::GridColumn> ColunasExtratoFlex();
std::shared_ptr<const qv::ui::RowModel> LinhasExtratoFlex(const std::vector<ExtratoContaFlex>& extrato);

}  // namespace qv::monitoring
