// The sellers form's list, selection load, current-seller key, per-column writer, removal and
// closing, through the test driver on a real database.
#include <algorithm>

#include "tests/sellers/VendedoresFixture.h"

namespace qv::testes {
namespace {

using Json = qv::ui::Json;

// Takes the vector by value, so the caller's list is untouched, and returns it sorted; comparing
// sorted copies makes the check independent of the order in which the database returns the
// sellers.
std::vector<std::string> Ordenados(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// fExtraiToken splits on the separator and returns the field at the index. "|SUP01| - ..." splits
// into "", "SUP01" and " - ...", so index 1 is the seller code. An index past the last field gives
// "".
TEST(VendedoresTexto, TokensNumerosEValoresDigitados) {
  EXPECT_EQ(sellers::fExtraiToken("|1| - João", 1, '|'), "1");
  EXPECT_EQ(sellers::fExtraiToken("|SUP01| - Carlos", 1, '|'), "SUP01");
  EXPECT_EQ(sellers::fExtraiToken("A|B", 0, '|'), "A");
  EXPECT_EQ(sellers::fExtraiToken("A", 2, '|'), "");
  struct Caso { int64_t raw; const char* texto; };
  // The raw values are scaled by 10000: 50000 shows as "5" and 25000 as "2,5". The text uses a
  // comma, at most two decimals and no trailing zeros, so 22549 (2.2549) shows as "2,25" and 0
  // shows as "0".
  for (const auto& c : std::vector<Caso>{{50000, "5"}, {100000, "10"}, {25000, "2,5"}, {22500, "2,25"}, {0, "0"},
                                         {22549, "2,25"}, {-15000, "-1,5"}}) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(sellers::TextoNumero(db::Currency::fromRaw(c.raw)), c.texto);
  }
  struct Digitado { const char* texto; std::optional<int64_t> raw; };
  // Blank or all-space input reads as 0. Either a comma or a dot is taken as the decimal mark
  // ("2,5" and "7.5"). Letters, other symbols, more than one mark ("1,2,3") and grouped thousands
  // ("1.234,5") give no value.
  for (const auto& c : std::vector<Digitado>{{"", 0}, {"  ", 0}, {"2,5", 25000}, {"7.5", 75000}, {"10", 100000},
                                             {"abc", std::nullopt}, {"1;x", std::nullopt}, {"1,2,3", std::nullopt},
                                             {"1.234,5", std::nullopt}}) {
    SCOPED_TRACE(c.texto);
    const auto valor = sellers::NumeroDigitado(c.texto);
    // Presence is asserted first, so that *c.raw is only read when a value is expected.
    ASSERT_EQ(valor.has_value(), c.raw.has_value());
    if (valor) EXPECT_EQ(valor->raw(), *c.raw);
  }
}

// Only 'T' counts as active, and seller 9 with 'F' is the only inactive one, so SUP01 with a NULL
// ATIVO appears in neither list. The 22-character name inserted for seller 11 comes back as its
// first 16 characters. That count is in characters, not UTF-8 bytes, because the accented letters
// would make a byte cut shorter.
TEST_F(VendedoresTest, ListaOsAtivosOuOsInativosComNomesCortados) {
  Sql("INSERT INTO TVENDEDOR (CODEMPRESA, CODVEN, NOME) VALUES (1, '11', 'José D''Ávila Conceição')");
  Vendedor("1", "ATIVO", "'T'");
  Vendedor("2", "ATIVO", "'T'");
  Vendedor("11", "ATIVO", "'T'");
  Vendedor("SUP01", "ATIVO", "NULL");
  Vendedor("9", "ATIVO", "'F'");
  auto d = Abre();
  auto& f = V(*d);
  EXPECT_EQ(Ordenados(f.ListVendedor.Items()),
            Ordenados({"|1| - João da Silva", "|2| - Ana <b>Vendas</b", "|11| - José D'Ávila Con"}));
  // The first row is selected on opening. Since the list order is not fixed, the current seller's
  // code is compared with whatever "|code|" prefix row 0 has.
  EXPECT_EQ(f.ListVendedor.ItemIndex(), 0);
  ASSERT_TRUE(f.Atual());
  EXPECT_EQ("|" + f.Atual()->codven + "|", f.ListVendedor.Item(0).substr(0, f.Atual()->codven.size() + 2));
  EXPECT_EQ(d->Shown(F, "lblNomeVend", "caption"), f.ListVendedor.Item(0));
  EXPECT_EQ(d->Shown(F, "tbGeral", "icon"), "fas fa-bars");
  EXPECT_EQ(d->Shown(F, "$form", "caption"), "Quorvo - Vendedores");

  // Check only sets the box's state and Click runs its handler. Unchecked, the list is reloaded
  // with the inactive sellers only, and the first of them becomes current.
  d->Check(F, "cbVendAtivo", false);
  d->Click(F, "cbVendAtivo");
  EXPECT_EQ(f.ListVendedor.Items(), std::vector<std::string>{"|9| - Pedro Inativo"});
  EXPECT_EQ(f.Atual()->codven, "9");

  // Seller 9 is activated behind the form's back. The box is still unchecked, so the click reloads
  // the inactive list, which is now empty.
  Sql("UPDATE TMOBILE SET ATIVO = 'T' WHERE CODVEN = '9'");
  d->Click(F, "cbVendAtivo");  // no inactive seller: empty list, tabs disabled
  EXPECT_TRUE(f.ListVendedor.Items().empty());
  EXPECT_FALSE(f.Atual());
  EXPECT_EQ(d->Shown(F, "tbGeral", "enabled"), false);
}

// One load case gives a column, the SQL literal to store in it, the control that shows it, the
// property read from that control and the value expected there.
struct CasoCarga {
  const char* coluna;
  const char* valor;
  const char* controle;
  const char* propriedade;
  Json esperado;
};

TEST_F(VendedoresTest, CargaMostraCadaColunaNoSeuControle) {
  Vendedor("1", "ATIVO", "'T'");
  auto d = Abre();
  // NULL falls back to a default item (HABALTPRECO NULL gives the same item as 'D', EXPORTACLIENTE
  // NULL the same as 'R'). QTDHISTFINANC 3 maps to item 2, not item 3. A PRECOPADRAO that is
  // unknown or NULL selects nothing (-1). Decimals are shown with a comma.
  const std::vector<CasoCarga> casos = {
      {"HABALTPRECO", "'D'", "cbEditaPreco", "itemIndex", 3},
      {"HABALTPRECO", "NULL", "cbEditaPreco", "itemIndex", 3},
      {"HABALTPRECO", "'C'", "cbEditaPreco", "itemIndex", 2},
      {"VERIFPARCVENC", "'N'", "cbVerifParc", "itemIndex", 2},
      {"VERIFPARCVENC", "NULL", "cbVerifParc", "itemIndex", 2},
      {"VERIFPARCVENC", "'B'", "cbVerifParc", "itemIndex", 1},
      {"QTDHISTFINANC", "0", "cbHabFinan", "itemIndex", 0},
      {"QTDHISTFINANC", "3", "cbHabFinan", "itemIndex", 2},
      {"QTDHISTFINANC", "5", "cbHabFinan", "itemIndex", 3},
      {"EXPORTACLIENTE", "'T'", "cbExpCli", "itemIndex", 0},
      {"EXPORTACLIENTE", "'R'", "cbExpCli", "itemIndex", 1},
      {"EXPORTACLIENTE", "NULL", "cbExpCli", "itemIndex", 1},
      {"PRECOPADRAO", "'3'", "cbPrecoPadrao", "itemIndex", 3},
      {"PRECOPADRAO", "NULL", "cbPrecoPadrao", "itemIndex", -1},
      {"PRECOPADRAO", "'7'", "cbPrecoPadrao", "itemIndex", -1},
      {"HABFLEX", "NULL", "cbFlex", "checked", false},
      {"HABFLEX", "'T'", "cbFlex", "checked", true},
      {"PRECO2", "'T'", "cbPreco2", "checked", true},
      {"DESCONTOMAX", "7.5", "edtDescMax", "text", "7,5"},
      {"PERCVARPRECOA", "10", "edtVarPrecoAcima", "text", "10"},
  };
  // All cases share seller 1's row, so earlier updates persist; each case sets only the column it
  // checks. Choosing row 0 again reloads the seller from the database, which shows the form keeps
  // no stale copy.
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.coluna) + " = " + c.valor);
    Sql(std::string("UPDATE TMOBILE SET ") + c.coluna + " = " + c.valor + " WHERE CODVEN = '1'");
    Escolhe(*d, 0);
    EXPECT_EQ(d->Shown(F, c.controle, c.propriedade), c.esperado);
  }
}

// Any write while sellers are loaded or tabs are switched would change either the snapshot or the
// update count.
TEST_F(VendedoresTest, CarregarVendedoresEAbasNaoGravaNada) {
  Vendedor("1", "ATIVO, EXPORTACLIENTE", "'T', 'R'");
  Vendedor("2", "ATIVO, HABTABELAPRECO, HABREPRESENTANTE", "'T', 'T', NULL");
  Vendedor("SUP01", "ATIVO", "'T'");
  Ligacoes("1");
  auto d = Abre();  // the desktop's start adjusts the price flags: counted from here
  ContaAtualizacoes();
  const std::string antes = Fotografia();
  // Two passes over all three sellers, visiting tabs 1, 2, 3 and 6 and then back to 0 each time,
  // so that every seller is also loaded right after a different seller was on screen.
  for (int vez = 0; vez < 2; ++vez)
    for (int i = 0; i < 3; ++i) {
      Escolhe(*d, i);
      for (int aba : {1, 2, 3, 6, 0}) Aba(*d, aba);
    }
  EXPECT_EQ(Fotografia(), antes);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM VQ_UPDATES"), 0);
  EXPECT_TRUE(d->Errors().empty());
}

// Writes must follow the current seller's key, not the list row or another seller's data.
TEST_F(VendedoresTest, EscritasVaoSempreAoVendedorSelecionado) {
  Vendedor("1", "ATIVO", "'T'");
  Vendedor("2", "ATIVO", "'T'");
  auto d = Abre();
  auto& f = V(*d);
  // The list order is not fixed, so the test takes whichever seller the form selected and uses the
  // other one as the control.
  const std::string escolhido = f.Atual()->codven;
  const std::string outro = escolhido == "1" ? "2" : "1";
  const std::string outroAntes = Fotografia();

  d->Check(F, "cbAtivo", false);
  d->Click(F, "cbAtivo");  // inactivated: the active list is not refreshed
  EXPECT_EQ(Coluna(escolhido, "ATIVO"), "F");
  // The active list was not refreshed, so row 0 is still the same seller. Reselecting it reloads
  // from the database, and the unchecked box proves the inactivation reached the row.
  Escolhe(*d, 0);
  ASSERT_TRUE(f.Atual());
  EXPECT_EQ(f.Atual()->codven, escolhido);
  EXPECT_EQ(d->Shown(F, "cbAtivo", "checked"), false);
  d->Check(F, "cbFlex", true);
  d->Click(F, "cbFlex");
  EXPECT_EQ(Coluna(escolhido, "HABFLEX"), "T");
  // The other seller keeps the values the fixture gave it, so neither write touched its row.
  EXPECT_EQ(Coluna(outro, "HABFLEX"), "F");
  EXPECT_EQ(Coluna(outro, "ATIVO"), "T");

  // Another session removes the seller: the next write changes nothing and the tabs go off.
  Sql("DELETE FROM TMOBILE WHERE CODVEN = '" + escolhido + "'");
  // The current row no longer exists, so this write finds nothing to update. The form then drops
  // the current seller and disables the tabs instead of writing elsewhere.
  d->Check(F, "cbFlex", false);
  d->Click(F, "cbFlex");
  EXPECT_FALSE(f.Atual());
  EXPECT_EQ(d->Shown(F, "tbGeral", "enabled"), false);
  EXPECT_EQ(Coluna(outro, "HABFLEX"), "F");
}

// One edit case gives the typed text, DESCONTOMAX as stored with two decimals, the new TMOBILE
// updates, the text left in the edit after leaving it, and whether the "Valor inválido." message
// appears.
struct CasoEdicao {
  const char* texto;
  const char* gravado;
  int novasAtualizacoes;
  const char* naEdicao;
  bool recusado;
};

TEST_F(VendedoresTest, AtualizaCampoGravaNumerosSoQuandoMudam) {
  Vendedor("1", "ATIVO", "'T'");
  ContaAtualizacoes();
  auto d = Abre();
  // The cases run in order on one row. "0" typed a second time writes nothing, and "" reads as 0,
  // so it also writes nothing and shows "0". "abc" and "1;x" are refused and the edit returns to
  // the stored value. "7,50" and "7.5" equal the stored 7.5, so nothing is written and the text is
  // normalized to "7,5".
  const std::vector<CasoEdicao> casos = {
      {"5", "5.00", 1, "5", false},   {"0", "0.00", 1, "0", false},      {"0", "0.00", 0, "0", false},
      {"", "0.00", 0, "0", false},    {"abc", "0.00", 0, "0", true},     {"7,5", "7.50", 1, "7,5", false},
      {"7,50", "7.50", 0, "7,5", false}, {"7.5", "7.50", 0, "7,5", false}, {"1;x", "7.50", 0, "7,5", true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    // Updates pile up over the cases, so each case measures only the difference from before its
    // own exit.
    const int64_t antes = Conta("SELECT COUNT(*) FROM VQ_UPDATES");
    d->ClearCommands();
    d->Type(F, "edtDescMax", c.texto);
    d->Fire(F, "edtDescMax", "exit");
    EXPECT_EQ(Coluna("1", "DESCONTOMAX"), c.gravado);
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM VQ_UPDATES") - antes, c.novasAtualizacoes);
    EXPECT_EQ(d->Shown(F, "edtDescMax", "text"), c.naEdicao);
    // Messages() has to start empty for each case, as ClearCommands leaves it. Otherwise the
    // refusal left by "abc" would still be the last message when "7,5" is checked and expected not
    // refused.
    EXPECT_EQ(!d->Messages().empty() && d->Messages().back()["text"] == "Valor inválido.", c.recusado);
  }
}

// Discount, commission and the price variations are percentages: outside 0 to 100 they are
// refused, told and put back.
TEST_F(VendedoresTest, PercentuaisSoDeZeroACem) {
  Vendedor("1", "ATIVO, DESCONTOMAX, PERCCOMISSAO, HABALTPRECO, PERCVARPRECOA, PERCVARPRECOB", "'T', 5, 5, 'A', 5, 5");
  auto d = Abre();
  V(*d).edtComissao.SetVisible(true);  // hidden on the form; its rule is the discount's
  struct Caso { const char* texto; bool recusado; const char* gravado; const char* naEdicao; };
  // Both bounds are accepted ("100" and "0"). A refusal keeps the last accepted value in the
  // column and in the edit, so "-5", "120" and "100,01" leave 5 and "-0,5" leaves 0. Each edit
  // starts from the 5 inserted above.
  const std::vector<Caso> casos = {{"-5", true, "5.00", "5"},        {"120", true, "5.00", "5"},
                                   {"100,01", true, "5.00", "5"},    {"100", false, "100.00", "100"},
                                   {"0", false, "0.00", "0"},        {"-0,5", true, "0.00", "0"},
                                   {"7,5", false, "7.50", "7,5"}};
  struct Edicao { const char* edit; const char* coluna; int aba; };
  // The price variations are on tab 1, so the right tab is selected before typing. The same case
  // list is run for each of the four columns.
  for (const auto& [edit, coluna, aba] : {Edicao{"edtDescMax", "DESCONTOMAX", 0}, Edicao{"edtComissao", "PERCCOMISSAO", 0},
                                          Edicao{"edtVarPrecoAcima", "PERCVARPRECOA", 1},
                                          Edicao{"edtVarPrecoAbaixo", "PERCVARPRECOB", 1}}) {
    Aba(*d, aba);
    for (const auto& c : casos) {
      SCOPED_TRACE(std::string(edit) + " " + c.texto);
      d->ClearCommands();
      d->Type(F, edit, c.texto);
      d->Fire(F, edit, "exit");
      EXPECT_EQ(Coluna("1", coluna), c.gravado);
      EXPECT_EQ(d->Shown(F, edit, "text"), c.naEdicao);
      EXPECT_EQ(!d->Messages().empty() &&
                    d->Messages().back()["text"] == "Valor inválido, informe um percentual entre 0 e 100.",
                c.recusado);
    }
  }
}

TEST_F(VendedoresTest, EscritaRecusadaEAvisadaEOControleVolta) {
  Vendedor("1", "ATIVO, HABFLEX, EXPORTACLIENTE", "'T', 'F', 'T'");
  // The trigger refuses exactly the two values this test tries to write, so both writes below fail
  // in the database.
  RecusaAtualizacao("NEW.HABFLEX = 'T' OR NEW.EXPORTACLIENTE = 'R'");
  auto d = Abre();
  d->Check(F, "cbFlex", true);
  d->Click(F, "cbFlex");
  // One refusal gives one error. The box goes back to unchecked and the column keeps 'F'.
  ASSERT_EQ(d->Errors().size(), 1u);
  EXPECT_NE(d->Errors()[0]["text"].get<std::string>().find("Alteração recusada pelo banco"), std::string::npos);
  EXPECT_EQ(d->Shown(F, "cbFlex", "checked"), false);
  EXPECT_EQ(Coluna("1", "HABFLEX"), "F");

  // Choose sets the combo's index and Fire runs its change handler with index 1, which the load
  // cases map to 'R'. After the refusal the combo is back on 0 and the panel stays hidden.
  Aba(*d, 2);
  d->Choose(F, "cbExpCli", 1);
  d->Fire(F, "cbExpCli", "change", {{"index", 1}});
  EXPECT_EQ(d->Errors().size(), 2u);
  EXPECT_EQ(d->Shown(F, "cbExpCli", "itemIndex"), 0);
  EXPECT_EQ(d->Shown(F, "pnlRegraRegiao", "visible"), false);
  EXPECT_EQ(Coluna("1", "EXPORTACLIENTE"), "T");
}

// ------------------------------------------------------------------------------- removal

int Indice(const sellers::TfrmVendedores& f, const std::string& codven) {
  const auto itens = f.ListVendedor.Items();
  for (int i = 0; i < static_cast<int>(itens.size()); ++i)
    if (itens[i].starts_with("|" + codven + "|")) return i;
  return -1;
}

TEST_F(VendedoresTest, VendedorComPedidosSoPodeSerInativado) {
  Vendedor("1", "ATIVO", "'T'");
  Vendedor("2", "ATIVO", "'T'");
  Ligacoes("1");
  Sql("INSERT INTO TMOBILEPEDIDO (CODEMPRESA, SEQUENCIALMOB, SEQUENCIALZYN, TABELADESTINO, CODVEN) "
      "VALUES (1, 1, '90001', 'TMOV', '1')");
  auto d = Abre();
  auto& f = V(*d);
  Escolhe(*d, Indice(f, "1"));
  const std::string antes = Fotografia();
  // The seller has an order in TMOBILEPEDIDO, so removal is replaced by a dialog whose confirm
  // button inactivates.
  d->Click(F, "UniButton4");
  const auto dialogo = d->Dialogs().back();
  EXPECT_EQ(dialogo["title"], "Desculpe :(");
  EXPECT_EQ(dialogo["confirmText"], "Inativar Vendedor");
  EXPECT_EQ(dialogo["confirmColor"], "#DFB300");
  EXPECT_EQ(dialogo["tag"], 1);
  EXPECT_EQ(dialogo["text"], "Existem pedidos relacionados à este vendedor, impossivel excluir!");
  // Confirming inactivates the seller. It leaves the active list, and seller 2, the only one left,
  // becomes current.
  d->AnswerDialog(true);
  // ATIVO is set back before the snapshot is compared, so equality proves that the links and the
  // order were kept and only ATIVO changed.
  Sql("UPDATE TMOBILE SET ATIVO = 'T' WHERE CODVEN = '1'");
  EXPECT_EQ(Fotografia(), antes);  // only ATIVO had changed
  EXPECT_EQ(f.ListVendedor.Items(), std::vector<std::string>{"|2| - Ana <b>Vendas</b"});
  EXPECT_EQ(f.Atual()->codven, "2");
}

TEST_F(VendedoresTest, ExclusaoLevaVendedorELigacoesNumaTransacao) {
  Vendedor("1", "ATIVO", "'T'");
  Vendedor("2", "ATIVO", "'T'");
  Ligacoes("1");
  Ligacoes("2");
  auto d = Abre();
  auto& f = V(*d);
  // Counts the seller's rows in each of the eight tables the removal clears, in a fixed order, so
  // the results can be compared as vectors.
  const auto contagens = [&](const std::string& c) {
    std::vector<int64_t> n;
    for (const char* t : {"TMOBILE", "TMOBILERELPRODUTO", "TMOBILEREL", "TMOBILETABPRECO", "TMOBILEREGIAO",
                          "TMOBILEFCFOTIPO", "TMOBILETIPOMOV", "TMOBILEFILIAL"})
      n.push_back(Conta(std::string("SELECT COUNT(*) FROM ") + t + " WHERE CODVEN = '" + c + "'"));
    return n;
  };
  const auto cheio = contagens("1");

  // Cancelled, then refused by the database: nothing goes, the list stays.
  Escolhe(*d, Indice(f, "1"));
  d->Click(F, "UniButton4");
  EXPECT_EQ(d->Dialogs().back()["title"], "Excluir Vendedor?");
  EXPECT_EQ(d->Dialogs().back()["text"], "Vendedor: João da Silva");
  EXPECT_EQ(d->Dialogs().back()["confirmText"], "Confirmar Exclusão");
  EXPECT_EQ(d->Dialogs().back()["confirmColor"], "#CC0000");
  EXPECT_EQ(d->Dialogs().back()["focusCancel"], true);
  d->AnswerDialog(false);
  EXPECT_EQ(contagens("1"), cheio);
  // A BEFORE DELETE trigger that raises a database exception makes the delete of the TMOBILE row
  // fail. The links are deleted in the same transaction, so they come back with it and every count
  // stays as it was.
  Sql("CREATE EXCEPTION VQ_NAO_APAGA 'Exclusão recusada'");
  Sql("CREATE TRIGGER VQ_NAO_APAGA_T FOR TMOBILE BEFORE DELETE AS BEGIN EXCEPTION VQ_NAO_APAGA; END");
  // The confirmation is asked again on each click. Confirming this time hits the trigger and gives
  // one error.
  d->Click(F, "UniButton4");
  d->AnswerDialog(true);
  EXPECT_EQ(d->Errors().size(), 1u);
  EXPECT_EQ(contagens("1"), cheio);  // the links were rolled back with the row
  EXPECT_EQ(f.ListVendedor.Count(), 2);
  Sql("DROP TRIGGER VQ_NAO_APAGA_T");

  d->Click(F, "UniButton4");
  d->AnswerDialog(true);
  // After a successful removal all eight counts are 0. A row that names seller 1 in
  // CODVEN_SUPERVISOR is still there, because removal goes by CODVEN. Seller 2's links keep the
  // same counts seller 1 had.
  EXPECT_EQ(contagens("1"), std::vector<int64_t>(8, 0));
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILESUPERVISOR WHERE CODVEN_SUPERVISOR = '1'"), 1);
  EXPECT_EQ(contagens("2"), cheio);
  EXPECT_EQ(f.ListVendedor.Items(), std::vector<std::string>{"|2| - Ana <b>Vendas</b"});
  EXPECT_EQ(f.Atual()->codven, "2");

  d->Click(F, "UniButton4");  // the only seller
  d->AnswerDialog(true);
  EXPECT_TRUE(f.ListVendedor.Items().empty());
  EXPECT_FALSE(f.Atual());
  EXPECT_EQ(d->Shown(F, "tbGeral", "enabled"), false);
}

// An order imported while "Excluir Vendedor?" is open keeps the seller: the removal checks again
// and offers the inactivation.
TEST_F(VendedoresTest, PedidoQueChegaComODialogoAbertoMantemOVendedor) {
  Vendedor("1", "ATIVO", "'T'");
  Vendedor("2", "ATIVO", "'T'");
  Ligacoes("1");
  auto d = Abre();
  auto& f = V(*d);
  Escolhe(*d, Indice(f, "1"));
  d->Click(F, "UniButton4");
  ASSERT_EQ(d->Dialogs().back()["title"], "Excluir Vendedor?");
  // The order arrives after the confirmation dialog was shown and before it is answered.
  Sql("INSERT INTO TMOBILEPEDIDO (CODEMPRESA, SEQUENCIALMOB, SEQUENCIALZYN, TABELADESTINO, CODVEN) "
      "VALUES (1, 1, '90001', 'TMOV', '1')");
  const std::string antes = Fotografia();
  const size_t dialogos = d->Dialogs().size();
  // The check is made again when the answer comes. The order is found, so nothing is deleted,
  // seller 1 stays current, and one new dialog offers the inactivation.
  d->AnswerDialog(true);
  EXPECT_EQ(Fotografia(), antes);
  EXPECT_EQ(f.ListVendedor.Count(), 2);
  EXPECT_EQ(f.Atual()->codven, "1");
  ASSERT_EQ(d->Dialogs().size(), dialogos + 1);
  EXPECT_EQ(d->Dialogs().back()["title"], "Desculpe :(");
  EXPECT_EQ(d->Dialogs().back()["tag"], 1);
  d->AnswerDialog(true);
  EXPECT_EQ(Coluna("1", "ATIVO"), "F");
}

// Each dialog acts on the seller it was shown for: the inactivation of "Carlos Supervisor" stays
// open while another seller is selected and his price rule asked; both answers then reach their own.
TEST_F(VendedoresTest, CadaDialogoAgeSobreOVendedorQueNomeia) {
  Vendedor("SUP01", "ATIVO", "'T'");
  Vendedor("1", "ATIVO, HABDESCCONDPGTO, HABTABELAPRECO", "'T', 'T', 'F'");
  Sql("INSERT INTO TMOBILEPEDIDO (CODEMPRESA, SEQUENCIALMOB, SEQUENCIALZYN, TABELADESTINO, CODVEN) "
      "VALUES (1, 1, '90001', 'TMOV', 'SUP01')");
  auto d = Abre();
  auto& f = V(*d);
  Escolhe(*d, Indice(f, "SUP01"));
  // SUP01 has an order, so this opens the inactivation dialog, which is left unanswered while
  // another seller is handled.
  d->Click(F, "UniButton4");
  ASSERT_EQ(d->Dialogs().back()["confirmText"], "Inativar Vendedor");
  Escolhe(*d, Indice(f, "1"));
  Aba(*d, 3);
  // Enabling the price table for seller 1 on tab 3 asks for a confirmation before anything is
  // written.
  d->Check(F, "cbHabTabPreco", true);
  d->Click(F, "cbHabTabPreco");
  ASSERT_EQ(d->Dialogs().back()["title"], "Leia com atenção!");

  d->AnswerDialog(true);  // the inactivation, answered last
  // Only SUP01 is inactivated and removed from the active list. Seller 1, now the current one, is
  // untouched.
  EXPECT_EQ(Coluna("SUP01", "ATIVO"), "F");
  EXPECT_EQ(Coluna("1", "ATIVO"), "T");
  EXPECT_EQ(Indice(f, "SUP01"), -1);
  ASSERT_NE(Indice(f, "1"), -1);
  d->AnswerDialog(true);  // the price rule
  // Confirming the price rule writes HABTABELAPRECO 'T' and turns HABDESCCONDPGTO from 'T' to 'F'
  // for seller 1 only.
  EXPECT_EQ(Coluna("1", "HABTABELAPRECO"), "T");
  EXPECT_EQ(Coluna("1", "HABDESCCONDPGTO"), "F");
  EXPECT_EQ(Coluna("SUP01", "HABTABELAPRECO"), "F");
}

// A count of orders that cannot be read is reported, and no removal is offered.
TEST_F(VendedoresTest, ContagemDePedidosQueFalhaNaoOfereceExclusao) {
  Vendedor("1", "ATIVO", "'T'");
  auto d = Abre();
  const size_t dialogos = d->Dialogs().size();
  // Any statement that names TMOBILEPEDIDO throws, which makes the order count fail. The hook is
  // removed right after the click, so the later reads run normally.
  sm_->Conexao().setStatementHook([](std::string_view sql) {
    if (sql.find("TMOBILEPEDIDO") != std::string_view::npos) throw db::Error("Tabela indisponível");
  });
  d->Click(F, "UniButton4");
  sm_->Conexao().setStatementHook({});
  // Without a count, no dialog is opened and the seller stays active.
  EXPECT_EQ(d->Dialogs().size(), dialogos);
  ASSERT_EQ(d->Errors().size(), 1u);
  // Told in the system's words; the database's own text stays in the server's log.
  EXPECT_EQ(d->Errors()[0]["text"], "Não foi possível concluir, tente novamente.");
  EXPECT_EQ(Coluna("1", "ATIVO"), "T");
}

// With no seller left, nothing of the last one stays on screen: name, cards, receipt, monitored.
TEST_F(VendedoresTest, ListaVaziaNaoDeixaNadaDoUltimoVendedor) {
  // The list is emptied once by removing the only seller and once by switching to the inactive
  // filter, where there is none. Each pass clears the tables first, so only seller 1 exists.
  for (const char* como : {"exclusão", "filtro"}) {
    SCOPED_TRACE(como);
    Sql("DELETE FROM TMOBILESUPERVISOR");
    Sql("DELETE FROM TMOBILEFILIAL");
    Sql("DELETE FROM TMOBILETIPOMOV");
    Sql("DELETE FROM TMOBILE");
    Vendedor("1", "ATIVO", "'T'");
    // The movement-type row makes tab 4 build a pnlMov1 panel, which has to disappear afterwards.
    Sql("INSERT INTO TMOBILETIPOMOV (CODEMPRESA, CODVEN, CODTMV, TIPOMOV) VALUES (1, '1', '2.1.01', 'P')");
    auto d = Abre();
    auto& f = V(*d);
    // The assertions confirm that the tab has content to clear, so the checks after emptying can
    // fail for a real reason.
    Aba(*d, 4);
    ASSERT_NE(d->Shown(F, "lblImpFantasia", "caption"), "");
    ASSERT_NE(f.FindControl("pnlMov1"), nullptr);
    if (std::string(como) == "exclusão") {
      d->Click(F, "UniButton4");
      d->AnswerDialog(true);
    } else {
      d->Check(F, "cbVendAtivo", false);
      d->Click(F, "cbVendAtivo");
    }
    ASSERT_TRUE(f.ListVendedor.Items().empty());
    // With no seller, the name label shows this fixed text instead of the last seller's name.
    EXPECT_EQ(d->Shown(F, "lblNomeVend", "caption"), "[000] - Vendedor");
    EXPECT_EQ(f.FindControl("pnlMov1"), nullptr);
    EXPECT_EQ(f.FindControl("pnlFilial1"), nullptr);
    EXPECT_EQ(d->Shown(F, "cbFilialImpresso", "items"), Json::array());
    EXPECT_EQ(d->Shown(F, "lblImpFantasia", "caption"), "");
    EXPECT_EQ(d->Shown(F, "lblCNPJImpresso", "caption"), "");
  }
}

// The form's own return to the general tab (a seller chosen, the filter) enables "Incluir
// Vendedor" again, which the supervisor tab disables.
TEST_F(VendedoresTest, IncluirVendedorVoltaComAAbaGeral) {
  Vendedor("SUP01", "ATIVO, SUPERVISOR", "'T', 'T'");
  for (const char* como : {"lista", "filtro"}) {
    SCOPED_TRACE(como);
    auto d = Abre();
    // Tab 5 is the supervisor tab, and it disables UniButton5.
    Aba(*d, 5);
    ASSERT_EQ(d->Shown(F, "UniButton5", "enabled"), false);
    if (std::string(como) == "lista") {
      Escolhe(*d, 0);
    } else {
      d->Check(F, "cbVendAtivo", false);
      d->Click(F, "cbVendAtivo");
    }
    // Both paths put the page control back on page 0 and enable the button again.
    EXPECT_EQ(d->Shown(F, "UniPageControl2", "activePage"), 0);
    EXPECT_EQ(d->Shown(F, "UniButton5", "enabled"), true);
  }
}

// ------------------------------------------------------------------------------- opening and closing

TEST_F(VendedoresTest, FecharRefazOsCartoesEscNao) {
  // With e-mail, password and uid set, the desktop shows a card for this seller.
  Vendedor("1", "ATIVO, EMAIL, EMAILSENHA, USER_UID", "'T', 'a@b.c', 'x', 'uid-1'");
  auto d = Abre();
  auto& desktop = D(*d);
  EXPECT_EQ(desktop.Vendedores().size(), 1u);
  d->Check(F, "cbAtivo", false);
  d->Click(F, "cbAtivo");
  // Key 27 is Esc. It closes the form but does not rebuild the cards, so the seller inactivated
  // just before still has one.
  d->PressKey(F, 27);
  EXPECT_FALSE(d->OnPage(F));
  EXPECT_EQ(desktop.Vendedores().size(), 1u);  // Esc leaves the cards as they were

  // This reopens the form through the desktop frame's "vendedorcad" event.
  d->Ajax("TPrincDesktop", "UniHTMLFrame1", "vendedorcad");
  EXPECT_TRUE(d->OnPage(F));
  // btnFechar2 closes the form and rebuilds the cards. The only seller is now inactive, so no card
  // is left.
  d->Click(F, "btnFechar2");
  EXPECT_FALSE(d->OnPage(F));
  EXPECT_TRUE(desktop.Vendedores().empty());
}

}  // namespace
}  // namespace qv::testes
