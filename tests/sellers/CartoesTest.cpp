// The sellers form's movement-type and branch cards, the receipt header with its preview and the
// supervisor tab, driven as a browser would.
#include "sellers/FormsEscolhaSimples.h"
#include "tests/sellers/VendedoresFixture.h"

namespace qv::testes {
namespace {

using Json = qv::ui::Json;

// Tests for the movement-type and branch cards, the receipt header and the supervisor tab.
class CartoesTest : public VendedoresTest {
 protected:
  // Returns the first column of the first row as text. It is used for one-value queries, such as
  // two columns concatenated with ||.
  std::string Um(const std::string& sql) { return sm_->Conexao().query(sql).at(0)[0].asString(); }
  // Returns the grid row whose key equals chave, or -1 if none does. Keys look like "2.1.01", or
  // branch and location as "1|001".
  static int LinhaDe(const qv::ui::Grid& g, const std::string& chave) {
    for (int i = 0; i < g.RowCount(); ++i)
      if (g.Key(i) == chave) return i;
    return -1;
  }
  // Unlike Seleciona in the tabs tests, change is fired here without an index payload.
  void Muda(qv::ui::TestDriver& d, const char* combo, int indice) {
    d.Choose(F, combo, indice);
    d.Fire(F, combo, "change");
  }
};

TEST_F(CartoesTest, MovimentoVinculadoMudaDeTipoMostraInformacoesESai) {
  Vendedor("1", "ATIVO", "'T'");
  auto d = Abre();
  auto& f = V(*d);
  // Before any movement is linked, the configuration panel is present.
  EXPECT_NE(f.FindControl("pnlConfigMov"), nullptr);
  d->Click(F, "UniButton11");
  auto& lista = d->Get<sellers::TfrmMovLista>();
  // Double-clicking the row keyed "2.1.01" links that movement and closes the list.
  d->Fire("TfrmMovLista", "grdLista", "dblclick", {{"row", LinhaDe(lista.grdLista, "2.1.01")}});
  EXPECT_FALSE(d->OnPage("TfrmMovLista"));
  EXPECT_EQ(f.FindControl("pnlConfigMov"), nullptr);
  EXPECT_EQ(d->Shown(F, "lblListMov1", "caption"), "[2.1.01]  Pedido de Venda");
  // Combo index 3 matches the stored "1P", that is ORDEM 1 and TIPOMOV P.
  EXPECT_EQ(d->Shown(F, "cbListMov1", "itemIndex"), 3);
  EXPECT_EQ(d->Shown(F, "imgListMov1", "src"), "files/images/prevenda.png");  // relative, as under a path prefix
  EXPECT_EQ(Um("SELECT ORDEM || TIPOMOV FROM TMOBILETIPOMOV WHERE CODVEN = '1'"), "1P");

  Muda(*d, "cbListMov1", 0);
  EXPECT_EQ(Um("SELECT TIPOMOV FROM TMOBILETIPOMOV WHERE CODVEN = '1'"), "O");
  EXPECT_EQ(d->Shown(F, "imgListMov1", "src"), "files/images/orcamento.png");
  // A refused change puts combo and picture back.
  Sql("CREATE EXCEPTION VQ_RECUSA_MOV 'Tipo recusado'");
  // The trigger raises on every update of TMOBILETIPOMOV, so the next type change fails in the
  // database.
  Sql("CREATE TRIGGER VQ_RECUSA_MOV_T FOR TMOBILETIPOMOV BEFORE UPDATE AS BEGIN EXCEPTION VQ_RECUSA_MOV; END");
  Muda(*d, "cbListMov1", 1);
  EXPECT_EQ(Um("SELECT TIPOMOV FROM TMOBILETIPOMOV WHERE CODVEN = '1'"), "O");
  // After the refusal, the stored type stays 'O' and the combo returns to index 0 with its
  // picture.
  EXPECT_EQ(d->Shown(F, "cbListMov1", "itemIndex"), 0);
  EXPECT_EQ(d->Shown(F, "imgListMov1", "src"), "files/images/orcamento.png");

  // Clears earlier commands so Dialogs holds only the dialog from this click.
  d->ClearCommands();
  d->Click(F, "btnListOptions1");
  ASSERT_EQ(d->Dialogs().size(), 1u);
  const Json dialogo = d->Dialogs()[0];
  EXPECT_EQ(dialogo["title"], "Movimento: 2.1.01");
  EXPECT_EQ(dialogo["showConfirm"], false);
  EXPECT_EQ(dialogo["showClose"], true);
  const std::string html = dialogo["html"];
  EXPECT_NE(html.find("Taxa de entrega"), std::string::npos);  // the extra value's own name
  EXPECT_NE(html.find("Valor Extra 2"), std::string::npos);
  EXPECT_NE(html.find("Efeito sobre valor líquido: Diminuir"), std::string::npos);  // MVVD in MVVG-MVVD+...

  // Removing the card deletes the link and brings the configuration panel back.
  d->Click(F, "btnListMov1");
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILETIPOMOV WHERE CODVEN = '1'"), 0);
  EXPECT_NE(f.FindControl("pnlConfigMov"), nullptr);
}

TEST_F(CartoesTest, FiliaisLiberamAsAbasERecusamLocalDuplicado) {
  // The seller row is inserted without any branch, so only tbGeral is enabled and the other tabs
  // carry the hint.
  Sql("INSERT INTO TMOBILE (CODEMPRESA, CODVEN, ATIVO) VALUES (1, '1', 'T')");
  auto d = Abre();
  auto& f = V(*d);
  EXPECT_NE(f.FindControl("pnlConfigFilial"), nullptr);
  EXPECT_EQ(d->Shown(F, "tbProdutos", "enabled"), false);
  EXPECT_EQ(d->Shown(F, "tbRepresentante", "hint"), "Configure as Filiais");
  EXPECT_EQ(d->Shown(F, "tbGeral", "enabled"), true);
  // Two locations of branch 1 are linked, one per pass, through UniButton12 and a double-click on
  // the TfrmFilial row keyed "branch|location".
  for (const char* local : {"1|001", "1|002"}) {
    d->Click(F, "UniButton12");
    auto& lista = d->Get<sellers::TfrmFilial>();
    d->Fire("TfrmFilial", "grdLista", "dblclick", {{"row", LinhaDe(lista.grdLista, local)}});
  }
  EXPECT_EQ(d->Shown(F, "tbProdutos", "enabled"), true);
  EXPECT_EQ(d->Shown(F, "tbProdutos", "hint"), "");
  EXPECT_EQ(d->Shown(F, "lblListFilial1", "caption"), "[1] Exemplo Matriz");
  EXPECT_EQ(d->Shown(F, "cbListFilial1", "items"), Json::array({"|001| Depósito C", "|002| Loja", "|099| Avarias"}));
  // cbFilialImpresso lists one entry per linked row, so two locations of branch 1 give two
  // identical entries. The supervisor combo lists the branch once.
  EXPECT_EQ(d->Shown(F, "cbFilialImpresso", "items"),
            Json::array({"1 - Distribuidora Exemplo Ltda - Matriz", "1 - Distribuidora Exemplo Ltda - Matriz"}));
  EXPECT_EQ(d->Shown(F, "cbFilialSupervisor", "items"), Json::array({"1 - Distribuidora Exemplo Ltda - Matriz"}));

  // A location the seller has already is refused with the cards' own message.
  d->ClearCommands();
  d->Click(F, "UniButton12");
  d->Fire("TfrmFilial", "grdLista", "dblclick", {{"row", LinhaDe(d->Get<sellers::TfrmFilial>().grdLista, "1|001")}});
  // The list closes even though the pick is refused, and the row count stays 2.
  EXPECT_FALSE(d->OnPage("TfrmFilial"));
  ASSERT_EQ(d->Messages().size(), 1u);
  EXPECT_EQ(d->Messages()[0]["text"], "Registro duplicado, alteração não será aplicada.");
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILEFILIAL WHERE CODVEN = '1'"), 2);
  // The card shows one of the two stored locations. outro is the other one. For example, if the
  // card shows index 0, then outro is 1 and antes is 0.
  const int outro = d->Shown(F, "cbListFilial1", "itemIndex") == 0 ? 1 : 0;
  const int antes = 1 - outro;

  d->ClearCommands();
  Muda(*d, "cbListFilial1", outro);  // the other card's location
  ASSERT_EQ(d->Messages().size(), 1u);
  EXPECT_EQ(d->Messages()[0]["text"], "Registro duplicado, alteração não será aplicada.");
  // The refused change puts the combo back on its previous location.
  EXPECT_EQ(d->Shown(F, "cbListFilial1", "itemIndex"), antes);
  Muda(*d, "cbListFilial1", 2);  // a free one is stored
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILEFILIAL WHERE CODVEN = '1' AND CODLOC = '099'"), 1);

  // Clicking the first card's button twice removes both cards, emptying the links and disabling
  // the tabs again.
  d->Click(F, "btnListFilial1");
  d->Click(F, "btnListFilial1");
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILEFILIAL WHERE CODVEN = '1'"), 0);
  EXPECT_EQ(d->Shown(F, "tbProdutos", "enabled"), false);
}

TEST_F(CartoesTest, CabecalhoDoImpressoGravaNasDuasLinhasEAPreviaAcompanha) {
  Vendedor("1", "ATIVO", "'T'");
  // This adds a second link row for seller '1', so header changes are expected on two rows.
  Sql("INSERT INTO TMOBILEFILIAL (CODEMPRESA, CODFILIAL, CODVEN, CODLOC) VALUES (1, 1, '1', '001')");
  auto d = Abre();
  Aba(*d, 4);
  EXPECT_EQ(d->Shown(F, "cbCabecalhoImpresso", "itemIndex"), 1);
  EXPECT_EQ(d->Shown(F, "lblImpFantasia", "caption"), "Exemplo Matriz");
  EXPECT_EQ(d->Shown(F, "lblImpContato", "caption"), "(11) 3333-4444 - matriz@exemplo.com.br");
  // With neither legal name nor CNPJ shown, the trade name sits at top 23, the first layout
  // checked in the branch-12 test.
  EXPECT_EQ(d->Shown(F, "lblImpFantasia", "top"), 23);
  EXPECT_EQ(d->Shown(F, "edtTextoImpresso", "visible"), false);

  Muda(*d, "cbCabecalhoImpresso", 2);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILEFILIAL WHERE CODVEN = '1' AND OPC_CABECALHO = 2"), 2);
  EXPECT_EQ(d->Shown(F, "edtTextoImpresso", "visible"), true);
  d->Type(F, "edtTextoImpresso", "loja centro");
  // keyup updates the preview, upper-cased, without storing. The text is stored on exit.
  d->Fire(F, "edtTextoImpresso", "keyup");
  EXPECT_EQ(d->Shown(F, "lblImpFantasia", "caption"), "LOJA CENTRO");
  d->Fire(F, "edtTextoImpresso", "exit");
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILEFILIAL WHERE CODVEN = '1' AND TEXTO_PERSON = 'LOJA CENTRO'"), 2);

  d->Check(F, "cbParamCNPJ", true);
  d->Click(F, "cbParamCNPJ");
  EXPECT_EQ(d->Shown(F, "lblImpCNPJ", "visible"), true);
  // With the CNPJ on and the legal name off, lines move to 16 and 44, as in the branch-12 layout
  // table.
  EXPECT_EQ(d->Shown(F, "lblImpFantasia", "top"), 16);
  EXPECT_EQ(d->Shown(F, "lblImpEndereco", "top"), 44);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILEFILIAL WHERE CODVEN = '1' AND PARAM_IMP_CNPJ = 'T'"), 2);

  // A 30-character text comes back whole and survives a check-box change.
  Sql("UPDATE TMOBILEFILIAL SET TEXTO_PERSON = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ1234' WHERE CODVEN = '1'");
  // Leaving tab 4 and coming back reloads it from the rewritten rows.
  Aba(*d, 0);
  Aba(*d, 4);
  EXPECT_EQ(d->Shown(F, "edtTextoImpresso", "text"), "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");
  d->Check(F, "cbParamRazao", true);
  d->Click(F, "cbParamRazao");
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILEFILIAL WHERE TEXTO_PERSON = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ1234'"), 2);
  // With both the legal name and CNPJ on, the trade name moves to 7, while the 30-character text
  // stays intact in both rows.
  EXPECT_EQ(d->Shown(F, "lblImpFantasia", "top"), 7);
}

// A stored header kind outside 0..2 shows no kind; the boxes and the text are stored all the
// same, and the kind is left as it is.
TEST_F(CartoesTest, CabecalhoDeTipoDesconhecidoGravaAsCaixas) {
  Vendedor("1", "ATIVO", "'T'");
  // 5 is outside the combo's kinds, so no kind is shown.
  Sql("UPDATE TMOBILEFILIAL SET OPC_CABECALHO = 5 WHERE CODVEN = '1'");
  auto d = Abre();
  Aba(*d, 4);
  ASSERT_EQ(d->Shown(F, "cbCabecalhoImpresso", "itemIndex"), -1);
  d->Check(F, "cbParamCNPJ", true);
  d->Click(F, "cbParamCNPJ");
  // A single query checks both that the box was stored ('T') and that the kind was kept (5).
  EXPECT_EQ(Um("SELECT PARAM_IMP_CNPJ || OPC_CABECALHO FROM TMOBILEFILIAL WHERE CODVEN = '1'"), "T5");
  Aba(*d, 0);
  Aba(*d, 4);
  EXPECT_EQ(d->Shown(F, "cbParamCNPJ", "checked"), true);
  EXPECT_EQ(d->Shown(F, "lblImpCNPJ", "visible"), true);
}

TEST_F(CartoesTest, SupervisorVeAbaIncluiERemoveMonitorados) {
  Vendedor("SUP01", "ATIVO", "'T'");
  // SUP01 already supervises seller '2' of branch 1.
  Sql("INSERT INTO TMOBILESUPERVISOR (CODEMPRESA, CODFILIAL, CODVEN_SUPERVISOR, CODVEN) VALUES (1, 1, 'SUP01', '2')");
  auto d = Abre();
  // The tab stays hidden until the supervisor box is ticked and stored.
  EXPECT_EQ(d->Shown(F, "tbSupervisor", "visible"), false);
  d->Check(F, "cbSupervisor", true);
  d->Click(F, "cbSupervisor");
  EXPECT_EQ(Coluna("SUP01", "SUPERVISOR"), "T");
  EXPECT_EQ(d->Shown(F, "tbSupervisor", "visible"), true);
  Aba(*d, 5);
  EXPECT_EQ(d->Shown(F, "lbVendedorMonitorado", "items"), Json::array({"|1|2| - Ana <b>Vendas</b> D'Ávila"}));
  EXPECT_EQ(d->Shown(F, "lblCNPJSupervisor", "caption"), "12.345.678/0001-90");
  // UniButton5 is disabled on this tab.
  EXPECT_EQ(d->Shown(F, "UniButton5", "enabled"), false);

  d->Trigger(F, "edtVendedorSupervisor", 0);
  auto& lista = d->Get<sellers::TfrmVendedorLista>();
  EXPECT_EQ(lista.grdLista.RowCount(), 2);  // João and the supervisor itself
  // Picking seller '1' appends "|1|1| - João da Silva", written as branch, then seller.
  d->Fire("TfrmVendedorLista", "grdLista", "dblclick", {{"row", LinhaDe(lista.grdLista, "1")}});
  EXPECT_EQ(d->Shown(F, "lbVendedorMonitorado", "items"),
            Json::array({"|1|2| - Ana <b>Vendas</b> D'Ávila", "|1|1| - João da Silva"}));
  // Double-clicking index 0 removes seller '2', leaving one supervised row.
  d->Fire(F, "lbVendedorMonitorado", "dblclick", {{"index", 0}});
  EXPECT_EQ(d->Shown(F, "lbVendedorMonitorado", "items"), Json::array({"|1|1| - João da Silva"}));
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILESUPERVISOR WHERE CODVEN_SUPERVISOR = 'SUP01'"), 1);
}

// Branch 12's receipt settings: the contact line by what the branch has, and the four layouts.
TEST_F(CartoesTest, ContatoEDisposicaoDoCabecalhoDaFilial12) {
  Sql("INSERT INTO GFILIAL (CODEMPRESA, CODFILIAL, NOME, NOMEFANTASIA, CGC, RUA, NUMERO, CIDADE, ESTADO) "
      "VALUES (1, 12, 'Filial Doze Ltda', 'Loja Doze', '12.345.678/0012-00', 'Rua Doze', '12', 'Santos', 'SP')");
  Sql("INSERT INTO TLOCALEST (CODEMPRESA, CODFILIAL, CODLOC, NOME, INATIVO) VALUES (1, 12, '01A', 'Depósito', 'F')");
  Vendedor("1", "ATIVO", "'T'");
  Sql("INSERT INTO TMOBILEFILIAL (CODEMPRESA, CODFILIAL, CODVEN, CODLOC) VALUES (1, 12, '1', '01A')");
  auto d = Abre();
  Aba(*d, 4);
  const Json itens = d->Shown(F, "cbFilialImpresso", "items");
  // rfind at position 0 works as a starts-with test. Branch 12 may appear first or second, so its
  // index is found rather than assumed.
  const int doze = itens[0].get<std::string>().rfind("12 - ", 0) == 0 ? 0 : 1;
  ASSERT_EQ(itens[doze], "12 - Filial Doze Ltda");
  struct Contato {
    const char* telefone;
    const char* email;
    const char* linha;
  };
  // The phone and email are joined by " - " only when both are present. With either one empty, the
  // other stands alone, and with both empty the line is blank.
  for (const auto& c : std::vector<Contato>{{"(13) 3000-1200", "doze@exemplo.com.br", "(13) 3000-1200 - doze@exemplo.com.br"},
                                            {"(13) 3000-1200", "", "(13) 3000-1200"},
                                            {"", "doze@exemplo.com.br", "doze@exemplo.com.br"},
                                            {"", "", ""}}) {
    SCOPED_TRACE(c.linha);
    // Each case rewrites branch 12 directly and then re-selects it so the labels reload.
    Sql(std::string("UPDATE GFILIAL SET TELEFONE = '") + c.telefone + "', EMAIL = '" + c.email + "' WHERE CODFILIAL = 12");
    Muda(*d, "cbFilialImpresso", doze);
    EXPECT_EQ(d->Shown(F, "lblImpContato", "caption"), c.linha);
    EXPECT_EQ(d->Shown(F, "lblCNPJImpresso", "caption"), "12.345.678/0012-00");
  }
  struct Disposicao {
    const char* razao;
    const char* cnpj;
    std::vector<int> tops;  // name, legal name, address, contact, city, CNPJ
  };
  const char* linhas[] = {"lblImpFantasia", "lblImpRazaoSocial", "lblImpEndereco", "lblImpContato", "lblImpCidade", "lblImpCNPJ"};
  // With both off, the lines run 23, 33, then 51 to 105 in steps of 18. Turning on only the legal
  // name or only the CNPJ moves the trade name to 16. Turning on both moves it to 7.
  for (const auto& c : std::vector<Disposicao>{{"F", "F", {23, 33, 51, 69, 87, 105}},
                                               {"T", "T", {7, 33, 51, 69, 87, 105}},
                                               {"T", "F", {16, 40, 58, 76, 94, 112}},
                                               {"F", "T", {16, 26, 44, 62, 80, 98}}}) {
    SCOPED_TRACE(std::string(c.razao) + c.cnpj);
    Sql(std::string("UPDATE TMOBILEFILIAL SET PARAM_IMP_RAZAO = '") + c.razao + "', PARAM_IMP_CNPJ = '" + c.cnpj +
        "' WHERE CODFILIAL = 12");
    Muda(*d, "cbFilialImpresso", doze);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(d->Shown(F, linhas[i], "top"), c.tops[i]) << linhas[i];
    // Each optional line is visible exactly when its stored flag is 'T'.
    EXPECT_EQ(d->Shown(F, "lblImpRazaoSocial", "visible"), std::string(c.razao) == "T");
    EXPECT_EQ(d->Shown(F, "lblImpCNPJ", "visible"), std::string(c.cnpj) == "T");
  }
  // Only branch 12's rows were written by the loads: none.
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILEFILIAL WHERE CODFILIAL = 1 AND PARAM_IMP_RAZAO = 'T'"), 0);
}

TEST_F(CartoesTest, AbaDoSupervisorSoParaSupervisores) {
  // 'F', NULL and 'T' are tried. Only 'T' shows the tab, so NULL behaves like 'F'.
  for (const char* valor : {"'F'", "NULL", "'T'"}) {
    SCOPED_TRACE(valor);
    // Each pass clears the link rows and sellers, then creates SUP01 afresh with the value under
    // test.
    Sql("DELETE FROM TMOBILEFILIAL");
    Sql("DELETE FROM TMOBILE");
    Vendedor("SUP01", "ATIVO, SUPERVISOR", std::string("'T', ") + valor);
    auto d = Abre();
    EXPECT_EQ(d->Shown(F, "tbSupervisor", "visible"), std::string(valor) == "'T'");
    // The box itself is shown for every value.
    EXPECT_EQ(d->Shown(F, "cbSupervisor", "visible") != false, true);  // the box is shown
  }
}

}  // namespace
}  // namespace qv::testes
