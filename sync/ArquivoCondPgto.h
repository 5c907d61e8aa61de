#pragma once
// The sellers' small files: "condpgto.json" (payment terms, one file uploaded into every
// seller's folder) and "statusmov" + CODVEN + ".json" (what became of the orders each seller's
// app sent in the last 60 days); and the seller list of an outbound run.
#include <filesystem>

#include "platform/db/Database.h"
#include "sync/ArquivoComum.h"

namespace qv::sync {

// The sellers of a run: every TMOBILE column and the seller's, company's and parameters'
// columns, for active sellers bound to a cloud account (an e-mail and a user id), in the
// database's order.
db::Rows QryVen(db::Database& db, int codEmpresa);

// Writes "condpgto.json"; when at least one term was written, queues "condpgto" + CODVEN
// for every seller of `vendedores` (rows of QryVen).
ResultadoEstagio GeraArquivoCondPgto(db::Database& db, int codEmpresa, const std::filesystem::path& pastaUpload,
                                     Progresso& progresso, const db::Rows& vendedores);

// Writes "statusmov" + CODVEN + ".json" for every seller of `vendedores`, queueing
// "statusmov" + CODVEN after each.
ResultadoEstagio GeraArquivosStatusMov(db::Database& db, int codEmpresa, const std::filesystem::path& pastaUpload,
                                       Progresso& progresso, const db::Rows& vendedores);

}  // namespace qv::sync
