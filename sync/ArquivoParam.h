#pragma once
// "param" + CODVEN + ".json": per seller, the seller's device settings, the company's data and
// every list the administration screens link to the seller (branches with their receipt header
// and logo, supervisors, movement types, bearers, regions, price tables, product types, groups,
// manufacturers, customer types, representatives).
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/db/Database.h"
#include "sync/ArquivoComum.h"

namespace qv::sync {

// Writes one file per active seller bound to a cloud account, queueing "param" + CODVEN
// after each. Arrays that fail are written empty and reported.
ResultadoEstagio GeraArquivosParam(db::Database& db, int codEmpresa, const std::filesystem::path& pastaUpload,
                                   Progresso& progresso);

// The sign with which a value code ("MVVF", "MVE1", ...) enters a net-value formula: the
// character just before it, with "(", ",", "/", "." and "=" read as "+"; "+" when the code
// does not occur (or opens the formula).
std::string SinalNaFormula(std::string_view formula, std::string_view codigo);

}  // namespace qv::sync
