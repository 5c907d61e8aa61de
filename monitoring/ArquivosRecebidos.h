#pragma once
// The seller panel's received files: the listing of a day's filed order files, the orders read
// from one of them, and the two download counters of the seller.
#include <cstdint>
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

// How much of a received file the panel shows, whatever its size: the first megabyte of its text
// and its first 100 orders, each with a line saying what was left out.
constexpr std::size_t kTextoMaximoArquivo = 1024 * 1024;
constexpr std::size_t kPedidosMostrados = 100;

// The memo's text: the whole text up to kTextoMaximoArquivo bytes; else its start, cut at a
// character, and a line saying it was cut and the file's size.
std::string TextoParaVisualizar(std::string_view texto, std::uintmax_t tamanhoArquivo);

// The orders of a file: the first ones, in their order, and how many the file holds.
struct PedidosArquivo {
  std::vector<PedidoArquivo> lidos;
  std::size_t total = 0;
};
// Reads the file's text (UTF-8) one order at a time, keeping the first `limite`. Throws
// std::runtime_error with the reason when the text is not a list of order objects or an order
// (kept or not) lacks one of the keys read; `pedidos` then holds the orders before the faulty one
// (none when the text is not JSON).
void LePedidosArquivo(std::string_view texto, PedidosArquivo& pedidos, std::size_t limite = kPedidosMostrados);

// "Exibidos 100 de 50.000 pedidos; mais 49.900 no arquivo." when some were left out, else empty.
std::string TextoPedidosOcultos(const PedidosArquivo& pedidos);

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
