#pragma once
// "produtos.json": every sellable product of the company that has a price, with its promotion,
// price-table prices, quantity price rules, stock balances, branch prices and similar and
// related products; one file for every seller's app.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/Database.h"
#include "sync/ArquivoComum.h"

namespace qv::sync {

// Writes "produtos.json" into `pastaUpload`; on success the queue row is "produtos".
ResultadoEstagio GeraArquivoProdutos(db::Database& db, int codEmpresa, const std::filesystem::path& pastaUpload,
                                     Progresso& progresso);

// The statements the file reads, in their bulk form (for measurements).
std::vector<std::pair<std::string, db::Params>> ConsultasProdutos(int codEmpresa);

}  // namespace qv::sync
