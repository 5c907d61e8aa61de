#pragma once
// The fields of the app's files as the office knows them: the key a file carries, the ERP column
// the import writes it to and the caption the system's screens give it. Lines about a record
// name a field by its caption, so the office can tell what the seller has to correct.
#include <string>
#include <string_view>

namespace qv::sync {

// The caption of a key of the app's files; empty for a key no screen shows.
std::string_view LegendaDaChave(std::string_view chave);
// The caption of a column the import writes (`tabela` and `coluna` in any case); empty for one
// no screen shows.
std::string_view LegendaDaColuna(std::string_view tabela, std::string_view coluna);

}  // namespace qv::sync
