#pragma once
// Import of an order file of the mobile app ("pedidos-N.json"): a JSON array of orders, each
// with its items, written into the ERP's movements (TMOV, TMOVITENS) and logged in
// TMOBILEPEDIDO.
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Database.h"
#include "sync/ImportaComum.h"

namespace qv::sync {

// An order that reached the ERP: what the desktop shows of it (map marker, follow-up line).
struct PedidoImportado {
  int32_t IDMov = 0;
  std::string NumeroMov;
  int32_t IDMovMobile = 0;
  std::string CodVen;
  std::string CodCFO;
  Currency ValorLiq;
  double latitude = 0;
  double longitude = 0;
  bool novo = true;  // false: an earlier import wrote it, and this one wrote it over
};

struct ResultadoPedidos : ResultadoImportacao {
  std::vector<PedidoImportado> pedidos;  // in the file's order
};

// Imports every order of the file, each in one transaction with its items, its log row, its
// key and its document number: an order that fails leaves nothing behind and consumes no
// number. An order already imported (same app id and seller) is rewritten in place with its
// key and number, unless its movement no longer holds what this file sends (branch, customer,
// type, net value or status): the first import is then kept, with an "[AVISO]" line that says
// the app sent other values, or that the ERP changed the movement when that is known (its status
// is no longer the one an import writes). `arquivo` is
// the file's name without folder, kept in the log, whose number the seller's file counter
// follows; `codVenPasta` the seller whose cloud folder the file came from, the only seller its
// orders may name.
ResultadoPedidos fImportaPedidos(qv::db::Database& db, std::string_view conteudo, std::string_view arquivo,
                                 std::string_view codVenPasta);

}  // namespace qv::sync
