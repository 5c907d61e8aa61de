#pragma once
// A large demo ERP for the outbound benchmark: the fixture's schema (its code columns given
// `colacao` when not empty) and seed, the program's objects, then generated products and
// customers with their details.
#include <filesystem>
#include <string>

namespace qv::bench {

void CriaErpGrande(const std::filesystem::path& arquivo, const std::filesystem::path& pastaSql, int produtos,
                   int clientes, const std::string& colacao = {});

}  // namespace qv::bench
