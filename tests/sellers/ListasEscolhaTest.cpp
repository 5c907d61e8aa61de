// The multi-select pick lists: what each member offers, the links it writes, the local search.
#include "sellers/ListasEscolha.h"
#include "sellers/RegistrosVinculo.h"
#include "tests/sellers/VinculosFixture.h"

using qv::sellers::AdicionaMarcados;
using qv::sellers::CarregaEscolha;
using qv::sellers::Escolha;
using qv::sellers::Membro;
using Conjunto = std::set<std::string>;

namespace {

// Uses the VinculosTest fixture's db_, the seller keys joao_ and ana_, and the Chaves and Coluna
// helpers.
class ListasEscolhaTest : public qv::testes::VinculosTest {};

}  // namespace

// João (seller 1) has one link of each kind; Ana (seller 2) has others; company 2 has one record
// of every kind; inactive types and tables are left out as each statement says.
TEST_F(ListasEscolhaTest, EachMemberOffersItsCompanysUnlinkedRecords) {
  struct Caso {
    Escolha escolha;
    Conjunto oferecidas;
  };
  // Each case pairs a member with the exact key set offered to João: records of company 1 that he
  // has not linked and that pass the member's active filter.
  for (const auto& c : std::vector<Caso>{
           {Escolha::TipoProd, {"02", "03", "04", "05", "06", "07", "08"}},
           {Escolha::GrupoProduto, {"11"}},
           {Escolha::FabricanteProduto, {"F2", "F3"}},
           {Escolha::Regiao, {"2", "3"}},
           {Escolha::TipoCliente, {"ATACADO", "NULO"}},  // INATIVO 'T' left out, NULL offered
           {Escolha::TabPreco, {"2", "5"}},              // INATIVO 'T' and NULL left out
           {Escolha::Representante, {"R01", "R03"}}}) {
    // The member's form class name labels a failing case.
    SCOPED_TRACE(Membro(c.escolha).classe);
    EXPECT_EQ(Chaves(CarregaEscolha(*db_, Membro(c.escolha), joao_)), c.oferecidas);
  }
}

// For each member, one key is linked through AdicionaMarcados. The test checks the returned row
// text, then the stored row through a count query, then that a fresh load no longer offers the
// key.
TEST_F(ListasEscolhaTest, EachMemberWritesItsLinkAndListsItsRowText) {
  struct Caso {
    Escolha escolha;
    const char* chave;
    const char* texto;
    const char* conferencia;  // counts João's stored link
  };
  for (const auto& c : std::vector<Caso>{
           {Escolha::TipoProd, "05", "|05| Loja d'Amico",
            "SELECT COUNT(*) FROM TMOBILERELPRODUTO WHERE CODVEN = '1' AND CODIGOREL = '05' AND TABELARELACIONADA = 'TIPO'"},
           {Escolha::GrupoProduto, "11", "|11| Limpeza",
            "SELECT COUNT(*) FROM TMOBILERELPRODUTO WHERE CODVEN = '1' AND CODIGOREL = '11' AND TABELARELACIONADA = 'GRUPO'"},
           {Escolha::FabricanteProduto, "F3", "|F3| Fábrica Três",
            "SELECT COUNT(*) FROM TMOBILERELPRODUTO WHERE CODVEN = '1' AND CODIGOREL = 'F3' AND TABELARELACIONADA = 'FABRICANTE'"},
           {Escolha::Regiao, "3", "|3| - Zona Leste",
            "SELECT COUNT(*) FROM TMOBILEREGIAO WHERE CODVEN = '1' AND CODREGIAO = 3 AND DESCRICAO = 'Zona Leste'"},
           {Escolha::TipoCliente, "NULO", "|NULO| - Situação vazia",
            "SELECT COUNT(*) FROM TMOBILEFCFOTIPO WHERE CODEMPRESA = 1 AND CODVEN = '1' AND CODTIPOCFO = 'NULO'"},
           {Escolha::TabPreco, "5", "|5| - Promoção +2,5%",
            "SELECT COUNT(*) FROM TMOBILETABPRECO WHERE CODVEN = '1' AND CODTABPRECO = 5"},
           {Escolha::Representante, "R03", "|R03| - Rep Centro - % 0",
            "SELECT COUNT(*) FROM TMOBILEREL WHERE CODEMPRESA = 1 AND CODVEN = '1' AND CODIGOREL = 'R03' "
            "AND TABELARELACIONADA = 'REPRESENTANTE'"}}) {
    const auto& membro = Membro(c.escolha);
    SCOPED_TRACE(membro.classe);
    const auto linhas = CarregaEscolha(*db_, membro, joao_);
    // AdicionaMarcados writes the ticked keys found in the loaded rows. It returns the texts of
    // the links it wrote in linhas and one message per refused key in erros.
    const auto r = AdicionaMarcados(*db_, membro, joao_, linhas, {c.chave});
    EXPECT_EQ(r.linhas, std::vector<std::string>{c.texto});
    EXPECT_TRUE(r.erros.empty());
    EXPECT_EQ(db_->query(c.conferencia).at(0)[0].asInt(), 1);
    // Reloading from the database, rather than reusing linhas, shows that the offer query itself
    // leaves out linked keys.
    EXPECT_EQ(Chaves(CarregaEscolha(*db_, membro, joao_)).count(c.chave), 0u);
  }
}

// r.linhas follows the tick order 07, 02, 05, not code order. The stored set also holds 01, which
// João already had.
TEST_F(ListasEscolhaTest, TicksAreWrittenAndListedInTickOrder) {
  const auto& membro = Membro(Escolha::TipoProd);
  const auto linhas = CarregaEscolha(*db_, membro, joao_);
  const auto r = AdicionaMarcados(*db_, membro, joao_, linhas, {"07", "02", "05"});
  EXPECT_EQ(r.linhas, (std::vector<std::string>{"|07| 100% Natural", "|02| ABC Atacado", "|05| Loja d'Amico"}));
  EXPECT_EQ(Coluna("SELECT CODIGOREL FROM TMOBILERELPRODUTO WHERE CODVEN = '1' AND TABELARELACIONADA = 'TIPO'"),
            (std::multiset<std::string>{"01", "02", "05", "07"}));
  // Only the unticked records stay on offer.
  EXPECT_EQ(Chaves(CarregaEscolha(*db_, membro, joao_)), (Conjunto{"03", "04", "06", "08"}));
}

// Another session linked "02" after this list was loaded: that tick is refused and reported, the
// ticks before and after it are written and listed.
TEST_F(ListasEscolhaTest, RefusedTickIsReportedAndTheOthersGoOn) {
  for (Escolha escolha : {Escolha::TipoProd, Escolha::TabPreco}) {
    const auto& membro = Membro(escolha);
    SCOPED_TRACE(membro.classe);
    // The list is loaded for Ana before the competing insert, so it still offers 04 or 5 when the
    // ticks are written.
    const auto linhas = CarregaEscolha(*db_, membro, ana_);
    const bool tipo = escolha == Escolha::TipoProd;
    // The key is linked to seller '2' directly, as if by another session.
    db_->execute(tipo ? "INSERT INTO TMOBILERELPRODUTO VALUES (1, '04', '2', 'TIPO')"
                      : "INSERT INTO TMOBILETABPRECO (CODEMPRESA, CODVEN, CODTABPRECO, ATIVO) VALUES (1, '2', 5, 'T')");
    // For types the refused 04 sits between two good ticks. For price tables the refused 5 comes
    // first, which shows that a refusal does not stop the ticks after it.
    const std::vector<std::string> marcados = tipo ? std::vector<std::string>{"03", "04", "06"}
                                                   : std::vector<std::string>{"5", "1"};
    const auto r = AdicionaMarcados(*db_, membro, ana_, linhas, marcados);
    EXPECT_EQ(r.linhas, tipo ? (std::vector<std::string>{"|03| Abc Varejo", "|06| AÇÃO DIRETA"})
                             : (std::vector<std::string>{"|1| - Tabela Padrão"}));
    ASSERT_EQ(r.erros.size(), 1u);
    // rfind with position 0 checks only that the message starts with the row text and ": ". The
    // rest comes from the database and is not fixed.
    EXPECT_EQ(r.erros[0].rfind(tipo ? "|04| xabcx: " : "|5| - Promoção +2,5%: ", 0), 0u) << r.erros[0];
  }
}

// Pesquisa filters the loaded rows in place on one field, and each search starts from every loaded
// row, not the previous result. "%" and "_" are plain characters: "%" finds only "100% Natural",
// and "_" finds nothing.
TEST_F(ListasEscolhaTest, SearchIsLiteralAndIgnoresCase) {
  auto linhas = CarregaEscolha(*db_, Membro(Escolha::TipoProd), joao_);
  struct Caso {
    const char* campo;
    const char* texto;
    Conjunto achadas;
  };
  for (const auto& c : std::vector<Caso>{{"DESCRICAO", "abc", {"02", "03", "04"}},
                                         {"DESCRICAO", "", {"02", "03", "04", "05", "06", "07", "08"}},
                                         {"DESCRICAO", "d'a", {"05"}},
                                         {"DESCRICAO", "ação", {"06"}},
                                         {"DESCRICAO", "%", {"07"}},
                                         {"DESCRICAO", "_", {}},
                                         {"DESCRICAO", "zzz", {}},
                                         {"CODTIPO", "0", {"02", "03", "04", "05", "06", "07", "08"}},
                                         {"CODTIPO", "03", {"03"}}}) {
    SCOPED_TRACE(std::string(c.campo) + " " + c.texto);
    linhas.Pesquisa(c.campo, c.texto);
    EXPECT_EQ(Chaves(linhas), c.achadas);
  }
  // Total counts every loaded row whatever the current filter, here the 7 types loaded at the
  // start.
  EXPECT_EQ(linhas.Total(), 7);
}

TEST_F(ListasEscolhaTest, LinkRecordsWriteTheirColumns) {
  // antes and depois bracket the write, so the stored DATACADASTRO must fall between the two clock
  // reads.
  const auto antes = qv::sellers::AgoraLocal();
  const auto& tabelas = Membro(Escolha::TabPreco);
  AdicionaMarcados(*db_, tabelas, joao_, CarregaEscolha(*db_, tabelas, joao_), {"5"});
  const auto depois = qv::sellers::AgoraLocal();
  const auto t = db_->query("SELECT * FROM TMOBILETABPRECO WHERE CODVEN = '1' AND CODTABPRECO = 5").at(0);
  // No branch is given, so CODFILIAL is stored as NULL.
  EXPECT_TRUE(t["CODFILIAL"].isNull());
  EXPECT_EQ(t["ATIVO"].asString(), "T");
  EXPECT_EQ(t["CODEMPRESA"].asInt(), 1);
  EXPECT_GE(t["DATACADASTRO"].asTimestamp(), antes);
  EXPECT_LE(t["DATACADASTRO"].asTimestamp(), depois);

  // IncluirRegiao takes the record as its argument, and the stored DESCRICAO is the one passed in,
  // here a text that differs from the region's own.
  qv::sellers::TRegiao regiao;
  regiao.codempresa = 1;
  regiao.codven = "2";
  regiao.codregiao = 3;
  regiao.descricao = "Cópia da descrição";
  EXPECT_EQ(regiao.IncluirRegiao(*db_, regiao), "Região incluída com sucesso!");
  EXPECT_EQ(Coluna("SELECT DESCRICAO FROM TMOBILEREGIAO WHERE CODVEN = '2' AND CODREGIAO = 3"),
            (std::multiset<std::string>{"Cópia da descrição"}));
  // A second insert of the same link is refused and reaches the caller.
  EXPECT_THROW(regiao.IncluirRegiao(*db_, regiao), qv::db::Error);

  // The representative and price-table records each return their own success message on a first
  // insert.
  qv::sellers::TMobRepresentantes rep{1, "R03", "2", "REPRESENTANTE"};
  EXPECT_EQ(rep.IncluirRepresentante(*db_, rep), "Representante incluído com sucesso!");
  qv::sellers::TMobTabPreco tab;
  tab.codempresa = 1;
  tab.CodVen = "2";
  tab.CodTabPreco = 5;
  tab.DataCad = antes;
  tab.Ativo = "T";
  EXPECT_EQ(tab.IncluirTabPreco(*db_, tab), "Tabela incluída com sucesso!");
}

// The commission is shown with a comma as the decimal mark and no trailing zeros: 10 shows "10", 0
// shows "0" and 2.5 shows "2,5".
TEST_F(ListasEscolhaTest, RepresentativeCommissionShowsAtMostTwoDecimals) {
  const auto& reps = Membro(Escolha::Representante);
  const auto linhas = CarregaEscolha(*db_, reps, ana_);
  struct Caso {
    const char* chave;
    const char* texto;
  };
  for (const auto& c : std::vector<Caso>{{"R02", "|R02| - Rep Sul - % 10"}, {"R03", "|R03| - Rep Centro - % 0"}}) {
    EXPECT_EQ(reps.textoLinha(*linhas.PorChave(c.chave)), c.texto);
  }
  // R01 is read from João's list because Ana's list does not offer it.
  const auto joao = CarregaEscolha(*db_, reps, joao_);
  EXPECT_EQ(reps.textoLinha(*joao.PorChave("R01")), "|R01| - Rep Norte - % 2,5");
}

// With no seller, AdicionaMarcados writes nothing and reports neither rows nor errors, even for a
// key the list offers.
TEST_F(ListasEscolhaTest, WithoutSellerNothingIsWritten) {
  const auto& membro = Membro(Escolha::TipoProd);
  const auto antes = Coluna("SELECT CODIGOREL FROM TMOBILERELPRODUTO");
  const auto r = AdicionaMarcados(*db_, membro, std::nullopt, CarregaEscolha(*db_, membro, std::nullopt), {"05"});
  EXPECT_TRUE(r.linhas.empty());
  EXPECT_TRUE(r.erros.empty());
  EXPECT_EQ(Coluna("SELECT CODIGOREL FROM TMOBILERELPRODUTO"), antes);
}

// The customer-type pick mode of the pre-registration review has no seller: it offers every
// active type of company 1 and hands back "[code] description".
TEST_F(ListasEscolhaTest, PickModeWithoutSellerOffersEveryActiveType) {
  // With no seller nothing counts as linked, so VAREJO is offered too, although João has it
  // linked.
  const auto linhas = CarregaEscolha(*db_, Membro(Escolha::TipoCliente), std::nullopt);
  EXPECT_EQ(Chaves(linhas), (Conjunto{"ATACADO", "NULO", "VAREJO"}));
  // The pick text uses square brackets and no " - ", unlike the link text "|NULO| - Situação
  // vazia".
  EXPECT_EQ(qv::sellers::TextoEscolhaTipoCliente(*linhas.PorChave("NULO")), "[NULO] Situação vazia");
}
