// The product, customer, price-table and representative tabs of the sellers form.
#include "tests/sellers/VendedoresFixture.h"

namespace qv::testes {
namespace {

using Json = qv::ui::Json;

// Each test here works on seller '1', and the helpers drive the form's controls the way a browser
// would.
class AbasVendedorTest : public VendedoresTest {
 protected:
  // Runs the base SetUp first and then adds seller '1' with ATIVO = 'T'. Every test in this class
  // relies on that row existing before the form opens.
  void SetUp() override {
    VendedoresTest::SetUp();
    Vendedor("1", "ATIVO", "'T'");
  }
  // Opens the form and switches it to tab aba in one step. The caller owns the returned driver.
  std::unique_ptr<qv::ui::TestDriver> AbreNaAba(int aba) {
    auto d = Abre();
    Aba(*d, aba);
    return d;
  }
  // Sets the box's checked state before the click, so the click event arrives with the box already
  // in the state under test, as after a real tick.
  void Marca(qv::ui::TestDriver& d, const char* caixa, bool marcada) {
    d.Check(F, caixa, marcada);
    d.Click(F, caixa);
  }
  // Picks the item and then fires change with the same index in the payload, so the selection and
  // the event agree.
  void Seleciona(qv::ui::TestDriver& d, const char* combo, int indice) {
    d.Choose(F, combo, indice);
    d.Fire(F, combo, "change", {{"index", indice}});
  }
  // Scans the items shown in order and returns the first one whose text begins with inicio, or -1
  // when none does. For example, "|10|" in ["|01| Mercadoria", "|10| ..."] gives 1. Callers assert
  // the result is not negative before using it.
  int IndiceDe(qv::ui::TestDriver& d, const char* lista, const std::string& inicio) {
    const auto itens = d.Shown(F, lista, "items");
    for (int i = 0; i < static_cast<int>(itens.size()); ++i)
      if (itens[i].get<std::string>().starts_with(inicio)) return i;
    return -1;
  }
  // Checks that seller '1' never has both flags stored as "T". Every other combination, including
  // both "F", passes.
  void FlagsExclusivas() {
    EXPECT_FALSE(Coluna("1", "HABTABELAPRECO") == "T" && Coluna("1", "HABDESCCONDPGTO") == "T");
  }
};

// ------------------------------------------------------------------------------- tab 1

struct CasoPreco {
  const char* nome;
  const char* padrao;   // PRECOPADRAO stored
  const char* precos;   // PRECO1..5 stored, e.g. "TTFFF"
  // The last character is read as a one-digit number: "desmarca 2" unticks cbPreco2, and "padrao
  // 2" picks index 2 of cbPrecoPadrao.
  const char* acao;     // "desmarca N" or "padrao N"
  const char* esperado; // PRECO1..5 stored after
  // Expected PRECOPADRAO after the action.
  const char* padraoDepois;
};

TEST_F(AbasVendedorTest, PrecoPadraoFicaSempreLiberado) {
  // Cases run in order on one form. In "outra caixa se desmarca", default 2 with TTFFF lets box 1
  // clear, giving FTFFF. In the first case, the default's own box 2 stays ticked.
  const std::vector<CasoPreco> casos = {
      {"a caixa do padrão não se desmarca", "2", "TTFFF", "desmarca 2", "TTFFF", "2"},
      {"livre sem nenhuma volta ao preço 1", "0", "TFFFF", "desmarca 1", "TFFFF", "0"},
      {"outra caixa se desmarca", "2", "TTFFF", "desmarca 1", "FTFFF", "2"},
      {"escolher o padrão marca a caixa", "1", "TFFFF", "padrao 2", "TTFFF", "2"},
  };
  // One form serves all cases. Each case rewrites the row directly and then calls Escolhe and Aba
  // again, so the form shows the rewritten values rather than the previous case's values.
  auto d = AbreNaAba(1);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    std::string sets = "PRECOPADRAO = '" + std::string(c.padrao) + "'";
    // Builds "PRECO1 = 'T', PRECO2 = 'T', PRECO3 = 'F', ..." from precos, one character per
    // column. precos must hold at least five characters.
    for (int n = 0; n < 5; ++n) sets += ", PRECO" + std::to_string(n + 1) + " = '" + c.precos[n] + "'";
    Sql("UPDATE TMOBILE SET " + sets + " WHERE CODVEN = '1'");
    Escolhe(*d, 0);
    Aba(*d, 1);
    const std::string acao = c.acao;
    // Only a single trailing digit is read. An action ending in "10" would yield 0.
    const int n = acao.back() - '0';
    if (acao.starts_with("desmarca")) Marca(*d, ("cbPreco" + std::to_string(n)).c_str(), false);
    else Seleciona(*d, "cbPrecoPadrao", n);
    std::string gravado;
    // Concatenates the five stored columns into one string, such as "FTFFF", so a case is compared
    // in a single expectation.
    for (int p = 1; p <= 5; ++p) gravado += Coluna("1", "PRECO" + std::to_string(p));
    EXPECT_EQ(gravado, c.esperado);
    EXPECT_EQ(Coluna("1", "PRECOPADRAO"), c.padraoDepois);
    // The boxes on screen must match what was stored, box by box. The streamed p names the box
    // that differs.
    for (int p = 1; p <= 5; ++p)
      EXPECT_EQ(d->Shown(F, "cbPreco" + std::to_string(p), "checked"), c.esperado[p - 1] == 'T') << p;
  }
}

// A stored default without an item (NULL, or outside '0'-'5') is left alone; the boxes are
// stored all the same, so a reload shows what the user ticked.
TEST_F(AbasVendedorTest, CaixasDePrecoGravamMesmoSemPrecoPadraoConhecido) {
  // NULL is inserted unquoted and '7' quoted, so both reach the column as written.
  auto d = AbreNaAba(1);
  for (const char* padrao : {"NULL", "'7'"}) {
    SCOPED_TRACE(padrao);
    Sql(std::string("UPDATE TMOBILE SET PRECOPADRAO = ") + padrao +
        ", PRECO1 = 'T', PRECO2 = 'F', PRECO3 = 'F', PRECO4 = 'F', PRECO5 = 'F' WHERE CODVEN = '1'");
    // The stored default is read before the change. Comparing against this value avoids depending
    // on how Coluna renders NULL.
    const std::string padraoAntes = Coluna("1", "PRECOPADRAO");
    Escolhe(*d, 0);
    Aba(*d, 1);
    // Neither NULL nor '7' matches an item, so no default is selected. The assertion stops the
    // case if one were.
    ASSERT_EQ(d->Shown(F, "cbPrecoPadrao", "itemIndex"), -1);
    // Ticking box 2 while no default is known must still store all five boxes.
    Marca(*d, "cbPreco2", true);
    std::string gravado;
    for (int p = 1; p <= 5; ++p) gravado += Coluna("1", "PRECO" + std::to_string(p));
    EXPECT_EQ(gravado, "TTFFF");
    EXPECT_EQ(Coluna("1", "PRECOPADRAO"), padraoAntes);
    // Reloading shows the ticked box from the stored row.
    Escolhe(*d, 0);
    Aba(*d, 1);
    EXPECT_EQ(d->Shown(F, "cbPreco2", "checked"), true);
  }
}

TEST_F(AbasVendedorTest, PrecosESaldosVemDosParametrosDoErp) {
  // Only balances 2 and 4 get a name in GPARAMETROS. Balance 3 has no row, so the combo lists
  // codes 1, 2 and 4 only.
  Sql("INSERT INTO GPARAMETROS (CODEMPRESA, PARAMETRO, PARVALOR) VALUES (1, 'T_NOMESALDO2PROD', 'Saldo Loja')");
  Sql("INSERT INTO GPARAMETROS (CODEMPRESA, PARAMETRO, PARVALOR) VALUES (1, 'T_NOMESALDO4PROD', 'Saldo Reserva')");
  Sql("UPDATE TMOBILE SET SALDO = '4' WHERE CODVEN = '1'");
  auto d = AbreNaAba(1);
  // Price 1 has its own caption and is enabled. Price 3 shows a generic caption, is disabled and
  // carries the inactive hint.
  EXPECT_EQ(d->Shown(F, "cbPreco1", "caption"), "Preço Varejo");
  EXPECT_EQ(d->Shown(F, "cbPreco1", "enabled"), true);
  EXPECT_EQ(d->Shown(F, "cbPreco3", "caption"), "Preço 3");
  EXPECT_EQ(d->Shown(F, "cbPreco3", "enabled"), false);
  EXPECT_EQ(d->Shown(F, "cbPreco3", "hint"), "Inativo na base de dados");
  EXPECT_EQ(d->Shown(F, "cbSaldo", "items"), Json::array({"|1| Saldo Físico", "|2| Saldo Loja", "|4| Saldo Reserva"}));
  EXPECT_EQ(d->Shown(F, "cbSaldo", "itemIndex"), 2);  // by code, not by position
  // Position 1 is "|2| Saldo Loja", so the stored code is "2", not the position.
  Seleciona(*d, "cbSaldo", 1);
  EXPECT_EQ(Coluna("1", "SALDO"), "2");
  Sql("UPDATE TMOBILE SET SALDO = '3' WHERE CODVEN = '1'");
  Escolhe(*d, 0);
  Aba(*d, 1);
  EXPECT_EQ(d->Shown(F, "cbSaldo", "itemIndex"), -1);  // no balance 3: nothing chosen, nothing written
  // The unlisted code stays stored as it was.
  EXPECT_EQ(Coluna("1", "SALDO"), "3");
}

struct CasoVariacao {
  // Text typed into edtVarPrecoAcima.
  const char* texto;
  // Expected PERCVARPRECOA after exit.
  const char* gravado;
  // Text the edit shows after exit.
  const char* naEdicao;
};

TEST_F(AbasVendedorTest, VariacoesSaoNumerosEOsModosBeDNaoAsApagam) {
  auto d = AbreNaAba(1);
  // Mode 0 stores letter 'A'.
  Seleciona(*d, "cbEditaPreco", 0);
  EXPECT_EQ(Coluna("1", "HABALTPRECO"), "A");
  // Cases run in order. "2,5" and "2.50" both store 2.50 and show "2,5". Empty text stores 0.00.
  // Invalid text such as "abc" keeps the 10.00 stored by the case before it, so reordering would
  // change the expectations.
  for (const auto& c : std::vector<CasoVariacao>{{"2,5", "2.50", "2,5"},
                                                 {"2.50", "2.50", "2,5"},
                                                 {"", "0.00", "0"},
                                                 {"10", "10.00", "10"},
                                                 {"abc", "10.00", "10"},
                                                 {"1;x", "10.00", "10"}}) {
    SCOPED_TRACE(c.texto);
    d->Type(F, "edtVarPrecoAcima", c.texto);
    // The value is stored on exit, not while typing.
    d->Fire(F, "edtVarPrecoAcima", "exit");
    EXPECT_EQ(Coluna("1", "PERCVARPRECOA"), c.gravado);
    EXPECT_EQ(d->Shown(F, "edtVarPrecoAcima", "text"), c.naEdicao);
  }
  // Modes 1 and 3 map to 'B' and 'D' through "ABCD"[modo]. For example, modo 3 gives "D". Both
  // modes disable the variation controls but keep the stored 10.00.
  for (int modo : {1, 3}) {
    SCOPED_TRACE(modo);
    Seleciona(*d, "cbEditaPreco", modo);
    EXPECT_EQ(Coluna("1", "HABALTPRECO"), std::string(1, "ABCD"[modo]));
    EXPECT_EQ(d->Shown(F, "edtVarPrecoAcima", "enabled"), false);
    EXPECT_EQ(d->Shown(F, "lblVarPrecoAbaixo", "enabled"), false);
    EXPECT_EQ(Coluna("1", "PERCVARPRECOA"), "10.00");
  }
}

struct CasoExclusivo {
  const char* nome;
  const char* tabela;    // HABTABELAPRECO before
  const char* condicao;  // HABDESCCONDPGTO before
  int aba;
  const char* caixa;     // the box the user checks
  int resposta;          // -1 no dialog expected, 0 cancel, 1 confirm
  // Expected dialog tag: 0 for the condition box on tab 1, 1 for the table box on tab 3.
  int tag;
  const char* tabelaDepois;
  const char* condicaoDepois;
};

TEST_F(AbasVendedorTest, CondicaoDePagamentoETabelaDePrecoNuncaJuntas) {
  const std::vector<CasoExclusivo> casos = {
      {"condição sem tabela", "F", "F", 1, "cbHabDescCondPgto", -1, 0, "F", "T"},
      {"condição com tabela, cancelada", "T", "F", 1, "cbHabDescCondPgto", 0, 0, "T", "F"},
      {"condição com tabela, confirmada", "T", "F", 1, "cbHabDescCondPgto", 1, 0, "F", "T"},
      {"tabela sem condição", "F", "F", 3, "cbHabTabPreco", -1, 1, "T", "F"},
      {"tabela com condição, confirmada", "F", "T", 3, "cbHabTabPreco", 1, 1, "T", "F"},
      {"tabela com condição, cancelada", "F", "T", 3, "cbHabTabPreco", 0, 1, "F", "T"},
  };
  // The form is opened without a fixed tab because each case picks its own.
  auto d = Abre();
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Sql(std::string("UPDATE TMOBILE SET HABTABELAPRECO = '") + c.tabela + "', HABDESCCONDPGTO = '" + c.condicao +
        "' WHERE CODVEN = '1'");
    Escolhe(*d, 0);
    Aba(*d, c.aba);
    // Dialogs accumulate across cases, so the count before the click is the baseline for this
    // case.
    const size_t dialogos = d->Dialogs().size();
    Marca(*d, c.caixa, true);
    if (c.resposta < 0) {
      EXPECT_EQ(d->Dialogs().size(), dialogos);
    } else {
      // Asserted rather than expected, because AnswerDialog needs an open dialog.
      ASSERT_EQ(d->Dialogs().size(), dialogos + 1);
      EXPECT_EQ(d->Dialogs().back()["title"], "Leia com atenção!");
      EXPECT_EQ(d->Dialogs().back()["tag"], c.tag);
      EXPECT_EQ(Coluna("1", "HABTABELAPRECO"), c.tabela);  // nothing before the answer
      // resposta 1 confirms and 0 cancels. A cancel must leave both flags as they were.
      d->AnswerDialog(c.resposta == 1);
    }
    EXPECT_EQ(Coluna("1", "HABTABELAPRECO"), c.tabelaDepois);
    EXPECT_EQ(Coluna("1", "HABDESCCONDPGTO"), c.condicaoDepois);
    // The boxes on screen must match the stored flags after the answer.
    EXPECT_EQ(d->Shown(F, "cbHabTabPreco", "checked"), std::string(c.tabelaDepois) == "T");
    EXPECT_EQ(d->Shown(F, "cbHabDescCondPgto", "checked"), std::string(c.condicaoDepois) == "T");
    FlagsExclusivas();
  }
  // A switch the database refuses is reported and shows the stored state.
  RecusaAtualizacao("NEW.HABTABELAPRECO = 'T'");
  // With both flags off, no dialog appears, so the refusal comes only from the database.
  Sql("UPDATE TMOBILE SET HABTABELAPRECO = 'F', HABDESCCONDPGTO = 'F' WHERE CODVEN = '1'");
  Escolhe(*d, 0);
  Aba(*d, 3);
  Marca(*d, "cbHabTabPreco", true);
  // The refused update is reported. The box, the list's visibility and the stored flag all show
  // 'F'.
  EXPECT_FALSE(d->Errors().empty());
  EXPECT_EQ(d->Shown(F, "cbHabTabPreco", "checked"), false);
  EXPECT_EQ(d->Shown(F, "listTabPreco", "visible"), false);
  EXPECT_EQ(Coluna("1", "HABTABELAPRECO"), "F");
  FlagsExclusivas();
}

TEST_F(AbasVendedorTest, ListasDeProdutoRemovemSoALigacaoDaLista) {
  Ligacoes("1");
  // Adds a TIPO link with code 10, the same code as the GRUPO link checked below. Removal must
  // match both code and table.
  Sql("INSERT INTO TMOBILERELPRODUTO (CODEMPRESA, CODVEN, CODIGOREL, TABELARELACIONADA) VALUES (1, '1', '10', 'TIPO')");
  auto d = AbreNaAba(1);
  EXPECT_EQ(d->Shown(F, "listGrupoProd", "items"), Json::array({"|10| Bebidas"}));
  EXPECT_EQ(d->Shown(F, "listFabProd", "items"), Json::array({"|F1| Fábrica Exemplo"}));
  // The item's position is not fixed, so it is looked up by its code prefix.
  const int i = IndiceDe(*d, "listTipoProd", "|10|");
  ASSERT_GE(i, 0);
  d->Fire(F, "listTipoProd", "dblclick", {{"index", i}});
  EXPECT_EQ(d->Shown(F, "listTipoProd", "items"), Json::array({"|01| Mercadoria"}));
  // The GRUPO link with code 10 survives; only the TIPO row with that code is deleted.
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILERELPRODUTO WHERE CODIGOREL = '10' AND TABELARELACIONADA = 'GRUPO'"), 1);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILERELPRODUTO WHERE CODIGOREL = '10' AND TABELARELACIONADA = 'TIPO'"), 0);
}

// ------------------------------------------------------------------------------- tab 2

struct CasoCombo {
  const char* combo;
  int indice;
  const char* coluna;
  const char* gravado;
};

TEST_F(AbasVendedorTest, ClientesGravamALetraDeCadaCombo) {
  // The 25-character description is shown cut to its first 20 characters, "Cliente com crédito ".
  Sql("INSERT INTO FCONCEITOS (CODEMPRESA, CODCONCEITO, DESCRICAO) VALUES (1, 'C', 'Cliente com crédito espec')");
  Sql("UPDATE TMOBILE SET CODCONCEITO = 'C' WHERE CODVEN = '1'");
  auto d = AbreNaAba(2);
  EXPECT_EQ(d->Shown(F, "cbConceitoPreCad", "items"),
            Json::array({"Nenhum", "|A| - Ótimo pagador", "|B| - Bom pagador", "|C| - Cliente com crédito "}));
  // Index 3 because "Nenhum" takes position 0 ahead of A, B and C.
  EXPECT_EQ(d->Shown(F, "cbConceitoPreCad", "itemIndex"), 3);
  // Cases run in order on one form. cbExpCli index 1 stores 'R', which keeps pnlRegraRegiao
  // visible until index 0 stores 'T'. "Nenhum" stores NULL, expected here as "<null>". cbHabFinan
  // indexes 2 and 0 store "3" and "0".
  for (const auto& c : std::vector<CasoCombo>{{"cbVerifParc", 2, "VERIFPARCVENC", "N"},
                                              {"cbVerifParc", 1, "VERIFPARCVENC", "B"},
                                              {"cbHabFinan", 2, "QTDHISTFINANC", "3"},
                                              {"cbHabFinan", 0, "QTDHISTFINANC", "0"},
                                              {"cbExpCli", 1, "EXPORTACLIENTE", "R"},
                                              {"cbConceitoPreCad", 0, "CODCONCEITO", "<null>"},
                                              {"cbConceitoPreCad", 2, "CODCONCEITO", "B"},
                                              {"cbExpCli", 0, "EXPORTACLIENTE", "T"}}) {
    SCOPED_TRACE(std::string(c.combo) + " " + std::to_string(c.indice));
    Seleciona(*d, c.combo, c.indice);
    EXPECT_EQ(Coluna("1", c.coluna), c.gravado);
    // The region panel is visible exactly when EXPORTACLIENTE is not 'T'.
    EXPECT_EQ(d->Shown(F, "pnlRegraRegiao", "visible"), Coluna("1", "EXPORTACLIENTE") != "T");
  }
  Marca(*d, "cbDescMaxCliente", true);
  EXPECT_EQ(Coluna("1", "DESCONTOMAXCLIENTE"), "T");
}

TEST_F(AbasVendedorTest, RegraMostraRegioesETiposERemoveComDuploClique) {
  Ligacoes("1");
  // The doubled quote stores the code D'OR. This checks that an apostrophe survives display and
  // deletion.
  Sql("INSERT INTO FTIPOCFO (CODEMPRESA, CODTIPOCFO, DESCRICAO, INATIVO) VALUES (1, 'D''OR', 'Dourado', 'F')");
  Sql("INSERT INTO TMOBILEFCFOTIPO (CODEMPRESA, CODVEN, CODTIPOCFO) VALUES (1, '1', 'D''OR')");
  // 'R' makes the region panel visible on load.
  Sql("UPDATE TMOBILE SET EXPORTACLIENTE = 'R' WHERE CODVEN = '1'");
  auto d = AbreNaAba(2);
  EXPECT_EQ(d->Shown(F, "pnlRegraRegiao", "visible"), true);
  EXPECT_EQ(d->Shown(F, "listRegiao", "items"), Json::array({"|1| - Zona Norte"}));
  const int i = IndiceDe(*d, "listTipoCliente", "|D'OR|");
  ASSERT_GE(i, 0);
  EXPECT_EQ(d->Shown(F, "listTipoCliente", "items")[i], "|D'OR| - Dourado");
  d->Fire(F, "listTipoCliente", "dblclick", {{"index", i}});
  d->Fire(F, "listRegiao", "dblclick", {{"index", 0}});
  // The D'OR link is deleted, and one other type link for seller '1' remains.
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILEFCFOTIPO WHERE CODTIPOCFO = 'D''OR'"), 0);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILEFCFOTIPO WHERE CODVEN = '1'"), 1);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILEREGIAO WHERE CODVEN = '1'"), 0);
  // Removing the only region empties both the table rows for seller '1' and the list.
  EXPECT_EQ(d->Shown(F, "listRegiao", "items"), Json::array());
}

// ------------------------------------------------------------------------------- tabs 3 and 6

TEST_F(AbasVendedorTest, TabelasDePrecoAtivasEDesligarGuardaAsLigacoes) {
  Ligacoes("1");
  Sql("UPDATE TMOBILE SET HABTABELAPRECO = 'T' WHERE CODVEN = '1'");
  auto d = AbreNaAba(3);
  EXPECT_EQ(d->Shown(F, "listTabPreco", "items"), Json::array({"|1| - Tabela Padrão"}));  // table 2 is inactive
  EXPECT_EQ(d->Shown(F, "listTabPreco", "visible"), true);
  // Turning the table flag off hides the list and search but keeps both links, including inactive
  // table 2, which the list does not show.
  Marca(*d, "cbHabTabPreco", false);
  EXPECT_EQ(Coluna("1", "HABTABELAPRECO"), "F");
  EXPECT_EQ(d->Shown(F, "listTabPreco", "visible"), false);
  EXPECT_EQ(d->Shown(F, "edtPesqTabPreco", "visible"), false);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILETABPRECO WHERE CODVEN = '1'"), 2);
  Marca(*d, "cbHabTabPreco", true);
  // After re-enabling, double-clicking the one visible table deletes its link and leaves one row.
  d->Fire(F, "listTabPreco", "dblclick", {{"index", 0}});
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILETABPRECO WHERE CODVEN = '1'"), 1);
}

TEST_F(AbasVendedorTest, RepresentantesComComissaoSemZerosEDesligarGuardaAsLigacoes) {
  // fim is the expected item suffix for that commission.
  struct Rep { const char* codigo; const char* comissao; const char* fim; };
  // Commissions appear with a comma and no trailing zeros: 5 gives "5", 2.25 gives "2,25", 0 gives
  // "0".
  const std::vector<Rep> reps = {{"R5", "5", " - % 5"}, {"R10", "10", " - % 10"}, {"R25", "2.25", " - % 2,25"},
                                 {"R0", "0", " - % 0"}};
  // Each representative gets a TREP row and a REPRESENTANTE link to seller '1'.
  for (const auto& r : reps) {
    Sql(std::string("INSERT INTO TREP (CODEMPRESA, CODREP, NOMEFANTASIA, PERCENTCOMISSAO) VALUES (1, '") + r.codigo +
        "', 'Rep " + r.codigo + "', " + r.comissao + ")");
    Sql(std::string("INSERT INTO TMOBILEREL (CODEMPRESA, CODIGOREL, CODVEN, TABELARELACIONADA) VALUES (1, '") +
        r.codigo + "', '1', 'REPRESENTANTE')");
  }
  Ligacoes("1");  // R01, commission 2.5
  Sql("UPDATE TMOBILE SET HABREPRESENTANTE = 'T' WHERE CODVEN = '1'");
  auto d = AbreNaAba(6);
  const int r01 = IndiceDe(*d, "listRepresentante", "|R01|");
  ASSERT_GE(r01, 0);
  // 2.5 is shown as "2,5".
  EXPECT_EQ(d->Shown(F, "listRepresentante", "items")[r01], "|R01| - Rep Norte - % 2,5");
  for (const auto& r : reps) {
    SCOPED_TRACE(r.codigo);
    const int i = IndiceDe(*d, "listRepresentante", std::string("|") + r.codigo + "|");
    ASSERT_GE(i, 0);
    EXPECT_EQ(d->Shown(F, "listRepresentante", "items")[i], std::string("|") + r.codigo + "| - Rep " + r.codigo + r.fim);
  }
  Marca(*d, "cbHabRepresentante", false);
  EXPECT_EQ(Coluna("1", "HABREPRESENTANTE"), "F");
  EXPECT_EQ(d->Shown(F, "listRepresentante", "visible"), false);
  // The four links inserted here plus R01 give 5. All are kept while the flag is off.
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILEREL WHERE CODVEN = '1'"), 5);
  Marca(*d, "cbHabRepresentante", true);
  // The index is looked up again after re-enabling rather than reusing r01.
  d->Fire(F, "listRepresentante", "dblclick", {{"index", IndiceDe(*d, "listRepresentante", "|R01|")}});
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILEREL WHERE CODIGOREL = 'R01'"), 0);
  // Only R01's link is gone, leaving the four inserted here.
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILEREL WHERE CODVEN = '1'"), 4);
}

// The search triggers open their pick lists for the selected seller; what a list links joins the
// tab's list box, whose double-click then removes it.
TEST_F(AbasVendedorTest, PesquisasAbremAsListasDeEscolha) {
  auto d = AbreNaAba(1);
  // Triggering UniEdit13 opens the product-type pick list.
  d->Trigger(F, "UniEdit13", 0);
  ASSERT_TRUE(d->OnPage("TfrmTipoProd"));
  d->Fire("TfrmTipoProd", "grdLista", "check", {{"row", 0}, {"checked", true}});
  // Adding the checked row closes the list, links type '01' and shows it in the tab's list box.
  d->Click("TfrmTipoProd", "btnAddSelec");
  EXPECT_FALSE(d->OnPage("TfrmTipoProd"));
  EXPECT_EQ(d->Shown(F, "listTipoProd", "items"), Json::array({"|01| Mercadoria"}));
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILERELPRODUTO WHERE CODVEN = '1' AND CODIGOREL = '01'"), 1);
  // Double-clicking the only item deletes the link.
  d->Fire(F, "listTipoProd", "dblclick", {{"index", 0}});
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILERELPRODUTO WHERE CODVEN = '1'"), 0);

  Aba(*d, 3);
  // The table box is ticked first, because edtPesqTabPreco is hidden while it is off.
  Marca(*d, "cbHabTabPreco", true);
  d->Trigger(F, "edtPesqTabPreco", 0);
  EXPECT_TRUE(d->OnPage("TfrmTabPreco"));
  d->Click("TfrmTabPreco", "btnFechar");
  // UniButton5 leads to TfrmVendedorLista without any toast.
  d->Click(F, "UniButton5");
  EXPECT_TRUE(d->OnPage("TfrmVendedorLista"));
  EXPECT_TRUE(d->Toasts().empty());
}

// An open pick list holds the input: the sellers form behind it can be neither closed nor
// escaped. Closed by the server, the form takes its list with it, and what the list's page still
// sends afterwards is refused: nothing is linked.
TEST_F(AbasVendedorTest, PickListOverTheFormHoldsTheInputAndGoesWithIt) {
  auto d = AbreNaAba(1);
  d->Trigger(F, "UniEdit13", 0);
  ASSERT_TRUE(d->OnPage("TfrmTipoProd"));
  // Both the close button and Escape, key 27, are ignored while the pick list is open, so both
  // pages stay.
  d->Click(F, "btnFechar");
  d->PressKey(F, 27);
  EXPECT_TRUE(d->OnPage(F));
  EXPECT_TRUE(d->OnPage("TfrmTipoProd"));

  // The form is closed from the session side, and its pick list goes with it.
  d->Run([](qv::ui::Session& s) { s.Find<sellers::TfrmVendedores>()->Close(); });
  EXPECT_FALSE(d->OnPage("TfrmTipoProd"));
  // Events still sent to the gone page must be refused without an error and without linking
  // anything.
  d->Fire("TfrmTipoProd", "grdLista", "check", {{"row", 0}, {"checked", true}});
  d->Click("TfrmTipoProd", "btnAddSelec");
  EXPECT_TRUE(d->Errors().empty());
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILERELPRODUTO WHERE CODVEN = '1'"), 0);
}

}  // namespace
}  // namespace qv::testes
