/*
 * Defines the three single-pick lists of the sellers form (ERP sellers, movement types and stock
 * locations) and the database writes their picks make. Each layout getter builds its MembroEscolha
 * once, in a function-local static. Each loader passes that layout and a parameterised statement
 * to CarregaLinhas. Seller searches filter rows that are already loaded; a movement search reloads
 * and then filters. The writers use UPDATE OR INSERT ... MATCHING, so a repeated pick updates the
 * existing row instead of adding a second one. The movement and location writers run their read
 * and their write inside one transaction.
 */
#include "sellers/EscolhasSimples.h"

#include "platform/text/TextHelpers.h"
#include "platform/text/Utf8.h"
#include "sellers/Mobile.h"
#include "server/ServerModule.h"

namespace qv::sellers {

namespace {

// This is the shared head of both movement loaders, which append their own WHERE; the trailing
// space keeps the two parts apart. With the outer join, a type that has no TTIPOMOV2 row is still
// listed, with CODOPEREST null.
constexpr const char* kSqlMovimentos =
    "SELECT TM.*, TP.CODOPEREST FROM TTIPOMOV TM LEFT OUTER JOIN TTIPOMOV2 TP ON TP.CODEMPRESA = TM.CODEMPRESA "
    "AND TP.CODTIPOMOV = TM.CODTIPOMOV ";

// The name is cut to 16 characters, e.g. "JOAO DA SILVA SANTOS" becomes "JOAO DA SILVA SA".
std::string NomeCurto(const db::Row& vendedorErp) { return text::FirstChars(vendedorErp["NOME"].asString(), 16); }

}  // namespace

const MembroEscolha& MembroVendedores() {
  // The lambda runs only on the first call. The returned reference lives as long as the program,
  // which the pick forms depend on because they keep it as their layout.
  static const MembroEscolha m = [] {
    MembroEscolha v;
    v.classe = "TfrmVendedorLista";
    v.janela = "Selecione um vendedor p/ Inclusão";
    v.icone = "fas fa-user";
    v.campoChave = "CODVEN";
    v.colunas = {{"CODVEN", "Código"}, {"NOME", "Nome"}, {"CARGO", "Cargo"}, {"TELEFONE1", "Telefone"}};
    v.filtros = {{"Código", "CODVEN"}, {"Nome", "NOME"}};
    // Item 1 ("Nome") is the one preselected.
    v.filtroPadrao = 1;
    return v;
  }();
  return m;
}

const MembroEscolha& MembroMovimentos() {
  static const MembroEscolha m = [] {
    MembroEscolha v;
    v.classe = "TfrmMovLista";
    v.janela = "Movimentos";
    v.icone = "fas fa-list";
    v.campoChave = "CODTIPOMOV";
    v.colunas = {{"CODTIPOMOV", "Cód. Mov"}, {"NOME", "Descrição"}, {"CODFILIAL", "Filial"},
                 {"CODFILIALDESTINO", "Filial Destino"}};
    v.filtros = {{"Código", "CODTIPOMOV"}, {"Descrição", "NOME"}};
    return v;
  }();
  return m;
}

const MembroEscolha& MembroFiliais() {
  static const MembroEscolha m = [] {
    MembroEscolha v;
    v.classe = "TfrmFilial";
    v.janela = "Filial";
    v.icone = "fas fa-building";
    // CHAVE is the "branch|location" column that CarregaLocais builds. With no filter items, the
    // form hides its search bar.
    v.campoChave = "CHAVE";
    v.colunas = {{"CODFILIAL", "Cód. Filial"},
                 {"NOMEFANTASIA", "Nome Fantasia"},
                 {"CODLOC", "Cód. Loc"},
                 {"LOCALESTOQUE", "Descrição Local de Estoque"},
                 {"CPFCNPJ", "CPF/CNPJ"},
                 {"RAZAOSOCIAL", "Razão Social"},
                 {"INSCRICAOESTADUAL", "Inscrição Estadual"}};
    return v;
  }();
  return m;
}

LinhasCarregadas CarregaVendedores(db::Database& db, std::optional<int> filialSupervisor) {
  // The company comes from the server module, not from a seller key.
  const int empresa = server::TuSM::kCodEmpresa;
  // Supervisor mode leaves out only the sellers that some supervisor already monitors in this
  // branch of this company. New-seller mode's TMOBILE subquery has no company condition.
  if (filialSupervisor) {
    return CarregaLinhas(db, MembroVendedores(),
                         "SELECT TV.* FROM TVENDEDOR TV WHERE TV.CODEMPRESA = :CODEMPRESA AND TV.CODVEN NOT IN "
                         "(SELECT TS.CODVEN FROM TMOBILESUPERVISOR TS WHERE TS.CODEMPRESA = :CODEMPRESA "
                         "AND TS.CODFILIAL = :CODFILIAL) AND TV.INATIVO = 'F'",
                         {{"CODEMPRESA", empresa}, {"CODFILIAL", *filialSupervisor}});
  }
  return CarregaLinhas(db, MembroVendedores(),
                       "SELECT TV.* FROM TVENDEDOR TV WHERE TV.CODEMPRESA = :CODEMPRESA AND TV.CODVEN NOT IN "
                       "(SELECT TM.CODVEN FROM TMOBILE TM) AND TV.INATIVO = 'F'",
                       {{"CODEMPRESA", empresa}});
}

void PesquisaVendedores(LinhasCarregadas& linhas, int itemFiltro, std::string_view texto) {
  // at() throws std::out_of_range for any item other than 0 or 1.
  const auto& filtro = MembroVendedores().filtros.at(itemFiltro);
  if (itemFiltro == 0) {
    linhas.PesquisaExata(filtro.campo, texto);
  } else {
    linhas.Pesquisa(filtro.campo, texto);
  }
}

std::string IncluiNovoVendedor(db::Database& db, const db::Row& vendedorErp) {
  const std::string codven = vendedorErp["CODVEN"].asString();
  // The list text is built only after the insert returns, so an insert that throws produces no row
  // text.
  const TMobile novo = TMobile::NovoVendedor(codven);
  TMobile::IncluirMobile(db, novo);
  return "|" + codven + "| - " + NomeCurto(vendedorErp);
}

std::string VinculaSupervisionado(db::Database& db, const ChaveVendedor& supervisor, int codfilial,
                                  const db::Row& vendedorErp) {
  const std::string codven = vendedorErp["CODVEN"].asString();
  // MATCHING covers all four columns, so linking the same seller again rewrites the same values
  // and still leaves one row.
  db.execute(
      "UPDATE OR INSERT INTO TMOBILESUPERVISOR (CODEMPRESA, CODFILIAL, CODVEN_SUPERVISOR, CODVEN) "
      "VALUES (:CODEMPRESA, :CODFILIAL, :SUPERVISOR, :CODVEN) MATCHING (CODEMPRESA, CODFILIAL, CODVEN_SUPERVISOR, CODVEN)",
      {{"CODEMPRESA", supervisor.codempresa},
       {"CODFILIAL", codfilial},
       {"SUPERVISOR", supervisor.codven},
       {"CODVEN", codven}});
  // For example, branch 3, code "0012" and name "MARIA" give "|3|0012| - MARIA".
  return "|" + std::to_string(codfilial) + "|" + codven + "| - " + NomeCurto(vendedorErp);
}

LinhasCarregadas CarregaMovimentos(db::Database& db, const ChaveVendedor& vendedor) {
  // STARTING WITH is a prefix test. CHAR_LENGTH > 4 drops codes of up to 4 characters, such as
  // "2.1" or "2.10", and keeps "2.1.1". NOT IN drops the types this seller already has.
  return CarregaLinhas(
      db, MembroMovimentos(),
      std::string(kSqlMovimentos) +
          "WHERE TM.CODEMPRESA = :CODEMPRESA AND (TM.CODTIPOMOV STARTING WITH '2.1' OR TM.CODTIPOMOV "
          "STARTING WITH '2.2' OR TM.CODTIPOMOV STARTING WITH '2.3') AND CHAR_LENGTH(TM.CODTIPOMOV) > 4 "
          "AND COALESCE(TM.INATIVO, 'F') = 'F' AND TM.CODTIPOMOV NOT IN (SELECT CODTMV FROM "
          "TMOBILETIPOMOV WHERE CODEMPRESA = :CODEMPRESA AND CODVEN = :CODVEN) ORDER BY TM.CODTIPOMOV",
      {{"CODEMPRESA", vendedor.codempresa}, {"CODVEN", vendedor.codven}});
}

// Unlike CarregaMovimentos, this keeps types that are already linked and requires TIPONATUREZANOTA
// = 'S'. The text filter runs in memory on the trimmed text after the load.
LinhasCarregadas PesquisaMovimentos(db::Database& db, int empresa, int itemFiltro, std::string_view texto) {
  LinhasCarregadas linhas = CarregaLinhas(
      db, MembroMovimentos(),
      std::string(kSqlMovimentos) +
          "WHERE TM.CODEMPRESA = :CODEMPRESA AND TM.TIPONATUREZANOTA = 'S' AND TM.CODTIPOMOV STARTING WITH "
          "'2.' AND CHAR_LENGTH(TM.CODTIPOMOV) > 4 AND COALESCE(TM.INATIVO, 'F') = 'F' ORDER BY TM.CODTIPOMOV",
      {{"CODEMPRESA", empresa}});
  linhas.Pesquisa(MembroMovimentos().filtros.at(itemFiltro).campo, text::Trim(texto));
  return linhas;
}

void VinculaMovimento(db::Database& db, const ChaveVendedor& vendedor, std::string_view codtmv) {
  db.transaction([&](db::Transaction& tx) {
    const db::Params chave{{"CODEMPRESA", vendedor.codempresa}, {"CODVEN", vendedor.codven}};
    // ORDEM is the seller's current link count plus 1, e.g. 3 links give 4. Reading it in the same
    // transaction as the write makes both use the same view. A type that is already linked is
    // counted too, so relinking it gives it the next number.
    const int64_t ordem =
        tx.query("SELECT COALESCE(COUNT(*), 0) + 1 FROM TMOBILETIPOMOV WHERE CODEMPRESA = :CODEMPRESA AND CODVEN = :CODVEN",
                 chave)
            .at(0)[0]
            .asInt();
    tx.execute(
        "UPDATE OR INSERT INTO TMOBILETIPOMOV (CODEMPRESA, CODVEN, CODTMV, ORDEM, TIPOMOV) "
        "VALUES (:CODEMPRESA, :CODVEN, :CODTMV, :ORDEM, 'P') MATCHING (CODEMPRESA, CODVEN, CODTMV)",
        {{"CODEMPRESA", vendedor.codempresa},
         {"CODVEN", vendedor.codven},
         {"CODTMV", std::string(codtmv)},
         {"ORDEM", ordem}});
  });
}

LinhasCarregadas CarregaLocais(db::Database& db, int empresa) {
  return CarregaLinhas(db, MembroFiliais(),
                       "SELECT F.CODFILIAL, F.NOMEFANTASIA, TE.CODLOC, TE.NOME AS LOCALESTOQUE, F.CGC AS CPFCNPJ, "
                       "F.NOME AS RAZAOSOCIAL, F.INSCRICAOESTADUAL, TE.CODFILIAL || '|' || TE.CODLOC AS CHAVE "
                       "FROM TLOCALEST TE LEFT OUTER JOIN GFILIAL F ON F.CODEMPRESA = TE.CODEMPRESA AND F.CODFILIAL = "
                       "TE.CODFILIAL WHERE TE.CODEMPRESA = :CODEMPRESA AND COALESCE(TE.INATIVO, 'F') = 'F'",
                       {{"CODEMPRESA", empresa}});
}

bool VinculaLocal(db::Database& db, const ChaveVendedor& vendedor, int codfilial, std::string_view codloc) {
  return db.transaction([&](db::Transaction& tx) {
    // These three key values are used by the lookup and by both inserts.
    const db::Params filial{{"CODEMPRESA", vendedor.codempresa}, {"CODFILIAL", codfilial}, {"CODVEN", vendedor.codven}};
    // The receipt settings belong to the seller and branch: a new location copies them.
    const db::Rows existentes = tx.query(
        "SELECT CODLOC, OPC_CABECALHO, PARAM_IMP_CNPJ, PARAM_IMP_RAZAO, TEXTO_PERSON FROM TMOBILEFILIAL "
        "WHERE CODEMPRESA = :CODEMPRESA AND CODFILIAL = :CODFILIAL AND CODVEN = :CODVEN",
        filial);
    // If the location is already linked, the function returns false before any write, and the row
    // keeps its settings.
    for (const auto& r : existentes) {
      if (r["CODLOC"].asString() == codloc) return false;
    }
    db::Params params = filial;
    params.push_back({"CODLOC", std::string(codloc)});
    // This is the seller's first location in this branch, so there is nothing to copy and only the
    // key columns are written.
    if (existentes.empty()) {
      tx.execute("UPDATE OR INSERT INTO TMOBILEFILIAL (CODEMPRESA, CODFILIAL, CODVEN, CODLOC) "
                 "VALUES (:CODEMPRESA, :CODFILIAL, :CODVEN, :CODLOC) MATCHING (CODEMPRESA, CODFILIAL, CODVEN, CODLOC)",
                 params);
      return true;
    }
    // The first row returned is used as the source. The query has no ORDER BY, so when rows differ
    // in their settings, the one copied depends on the database's order.
    const db::Row& modelo = existentes.front();
    for (const char* c : {"OPC_CABECALHO", "PARAM_IMP_CNPJ", "PARAM_IMP_RAZAO", "TEXTO_PERSON"}) {
      params.push_back({c, modelo[c]});
    }
    tx.execute(
        "UPDATE OR INSERT INTO TMOBILEFILIAL (CODEMPRESA, CODFILIAL, CODVEN, CODLOC, OPC_CABECALHO, PARAM_IMP_CNPJ, "
        "PARAM_IMP_RAZAO, TEXTO_PERSON) VALUES (:CODEMPRESA, :CODFILIAL, :CODVEN, :CODLOC, :OPC_CABECALHO, "
        ":PARAM_IMP_CNPJ, :PARAM_IMP_RAZAO, :TEXTO_PERSON) MATCHING (CODEMPRESA, CODFILIAL, CODVEN, CODLOC)",
        params);
    return true;
  });
}

}  // namespace qv::sellers
