#pragma once
// The seller panel's received files: the listing of a day's filed order files, the orders read
// from one of them, and the two download counters of the seller.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/Database.h"
#include "platform/text/Dates.h"

namespace qv::monitoring {

// The names in a filed folder that contain "pedidos", in the order of their numbers ("pedidos-9"
// before "pedidos-10"); none when the folder is missing.
std::vector<std::string> ListaArquivosPedidos(const std::filesystem::path& pasta);

// The folder of the kind text of the combo ("Pedidos", "Localizacao", "Pre-Cadastro") filed on a day.
std::filesystem::path PastaRecebidos(const std::filesystem::path& pastaDados, const std::string& codven,
                                     int itemTipo, const text::CivilDate& dia);

// One order of a file, as the panel shows it.
struct PedidoArquivo {
  std::string idpedido, codven, codcfo, valor, data;  // texts as shown
  std::optional<int> id;                               // idpedido when it is an integer
  int64_t idmov = 0;                                   // the movement it became, 0 when none
  std::string numeroMov;
};

// The file's orders in their order. Throws std::runtime_error with the reason when the text is
// not a list of order objects or an order lacks one of the keys read; `lidos` then holds the
// orders read before the faulty one.
void LePedidosArquivo(std::string_view bytes, std::vector<PedidoArquivo>& lidos);

// Looks each order up in the movements of the company (by seller and the app's id).
void ProcuraMovimentos(db::Database& db, std::vector<PedidoArquivo>& pedidos);

// "R$ 150,5": the value as a plain number with a decimal comma, no fixed decimals.
std::string TextoValorSimples(const db::Currency& valor);

// The counters SEQARQUIVO and SEQARQPRECLI of the seller's TMOBILE row.
enum class Contador { Pedidos, PreCadastros };
// The stored value; 0 for NULL or a missing row.
int64_t LeContador(db::Database& db, const std::string& codven, Contador contador);
enum class Mudanca { Feita, AbaixoDeZero, SemLinha };
// Moves the counter by one in one statement (down only while above 0). Throws qv::db::Error when
// the database refuses.
Mudanca MudaContador(db::Database& db, const std::string& codven, Contador contador, int passo);

}  // namespace qv::monitoring
