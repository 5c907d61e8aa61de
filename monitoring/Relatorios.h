#pragma once
// The report templates: the order print (RelVenda), the follow-up print (RelFollowUp) and the
// pre-registration print (RelPreCad), as bands of the report engine. Each reads the rows of its
// data sets and writes one PDF; values from the database always print as plain text.
#include <filesystem>
#include <functional>

#include "platform/db/Database.h"

namespace qv::monitoring {

// Hands every row of a data set to the callback in turn without keeping them, so an order of
// any size prints in the same memory.
using PercorreLinhas = std::function<void(const std::function<void(const qv::db::Row&)>&)>;

// The order print: `venda` is the row of qryRelVenda, `itens` walks qryRelVendaItens.
void ImprimeRelVenda(const std::filesystem::path& pdf, const qv::db::Row& venda, const PercorreLinhas& itens);
// The follow-up print: one movement per row of qryRelFollowUp (the company data rides on each).
void ImprimeRelFollowUp(const std::filesystem::path& pdf, const qv::db::Rows& movimentos);
// The pre-registration print: the FCFO row of qryRelPreCad with its company data.
void ImprimeRelPreCad(const std::filesystem::path& pdf, const qv::db::Row& cliente);

// "Preço Unitário" of an item: its unit price with its share of the flex folded in; the unit
// price alone when the quantity is 0.
qv::db::Currency PrecoUnitarioComFlex(double quantidade, qv::db::Currency precoUnitario, qv::db::Currency flex);

}  // namespace qv::monitoring
