#pragma once
// The single-pick lists of the sellers form: ERP sellers (new app sellers, or sellers a supervisor
// monitors), movement types and stock locations. Each offers its company's records only, and
// each writer works for the seller key it is given, taken when the picker was shown.
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/Database.h"
#include "sellers/ChaveVendedor.h"
#include "sellers/ListasEscolha.h"

namespace qv::sellers {

// Layouts (title, columns, filter items) of the three pickers; their statements are below.
const MembroEscolha& MembroVendedores();
const MembroEscolha& MembroMovimentos();
const MembroEscolha& MembroFiliais();

// --- ERP sellers ---
// New-seller mode (no supervisor branch): active ERP sellers of the company without an app row in
// any company. Supervisor mode: active ERP sellers not monitored in `filialSupervisor` by anyone.
LinhasCarregadas CarregaVendedores(db::Database& db, std::optional<int> filialSupervisor);
// Filter item 0 ("Código") matches the whole code, item 1 ("Nome") any part of the name.
void PesquisaVendedores(LinhasCarregadas& linhas, int itemFiltro, std::string_view texto);
// Gives the ERP seller an app row with the new-seller values; returns its list row
// "|" + CODVEN + "| - " + the first 16 characters of the name. A refused write throws.
std::string IncluiNovoVendedor(db::Database& db, const db::Row& vendedorErp);
// Makes `supervisor` monitor the ERP seller in `codfilial` (linked twice stays one row); returns
// "|" + branch + "|" + CODVEN + "| - " + the first 16 characters of the name. Throws when refused.
std::string VinculaSupervisionado(db::Database& db, const ChaveVendedor& supervisor, int codfilial,
                                  const db::Row& vendedorErp);

// --- movement types ---
// On show: active types under 2.1, 2.2 or 2.3 (codes longer than 4 characters) not linked yet.
LinhasCarregadas CarregaMovimentos(db::Database& db, const ChaveVendedor& vendedor);
// The search lists: sale-nature types under "2." (linked or not), kept when the chosen field
// (item 0 code, item 1 name) contains the text; an empty text lists them all.
LinhasCarregadas PesquisaMovimentos(db::Database& db, int empresa, int itemFiltro, std::string_view texto);
// Links a type as a pre-sale ('P'), numbered after the seller's links so far; a type linked
// again gets the kind and a number anew. Throws when refused.
void VinculaMovimento(db::Database& db, const ChaveVendedor& vendedor, std::string_view codtmv);

// --- branches and stock locations ---
// Every active stock location of the company with its branch; rows are named "branch|location".
LinhasCarregadas CarregaLocais(db::Database& db, int empresa);
// What the form says when a stock location the seller has already is chosen again.
inline constexpr const char* kLocalDuplicado = "Registro duplicado, alteração não será aplicada.";
// Links a stock location; a location of a branch the seller already has takes that branch's
// receipt settings. False when the location was linked already (it stays as it is). Throws when
// refused.
bool VinculaLocal(db::Database& db, const ChaveVendedor& vendedor, int codfilial, std::string_view codloc);

}  // namespace qv::sellers
