// The pick-list forms driven as a browser would: search, ticks in tick order, the add button's
// captions, the customer-type pick mode with a small caller, the seller picker.
#include "sellers/FormEscolha.h"
#include "sellers/FormsEscolhaSimples.h"
#include "tests/sellers/VendedoresFixture.h"
#include "tests/support/ErpFixture.h"

namespace s = qv::sellers;

namespace {

// Fixture for the pick-list forms: the sellers fixture plus the ERP records from the vinculos seed
// script.
class FormEscolhaTest : public qv::testes::VendedoresTest {
 protected:
  void SetUp() override {
    VendedoresTest::SetUp();
    // The base SetUp runs first because it prepares the desktop and registers the sellers forms;
    // the seed then adds the records the lists offer.
    sm_->Conexao().executeScript(qv::testsupport::leArquivo(qv::testsupport::pastaFixturesErp() / "seed-vinculos.sql"));
  }
  // The grid's visible texts of column `coluna`, in order.
  static std::vector<std::string> Textos(const qv::ui::Grid& g, int coluna) {
    std::vector<std::string> textos;
    for (int i = 0; i < g.RowCount(); ++i) textos.push_back(g.Cell(i, coluna));
    return textos;
  }
  // Finds the row whose key equals chave by a linear scan, or returns -1 when no row has it. Tests
  // pass the result straight in as the "row" of a fired event, because row positions depend on the
  // current filter and order.
  static int Linha(const qv::ui::Grid& g, const std::string& chave) {
    for (int i = 0; i < g.RowCount(); ++i)
      if (g.Key(i) == chave) return i;
    return -1;
  }
};

}  // namespace

// Ticking 04 and then 02 must reach AoVincular in that order, not in grid order. The count of 3 is
// the link seller 1 already has plus the two new ones.
TEST_F(FormEscolhaTest, TicksAreAddedInTickOrderAndTheListCloses) {
  auto d = Desktop();
  std::vector<std::string> vinculadas;
  // AoVincular is set before Abre so the callback is in place when the add button writes.
  d->Run([&](qv::ui::Session& sessao) {
    auto& f = sessao.Get<s::TfrmTipoProd>();
    f.AoVincular = [&](const std::vector<std::string>& l) { vinculadas = l; };
    f.Abre(s::ChaveVendedor{1, "1"});
  });
  const char* F = "TfrmTipoProd";
  auto& f = d->Get<s::TfrmTipoProd>();
  EXPECT_EQ(d->Shown(F, "$form", "caption"), "Quorvo - Tipo de Produto");
  EXPECT_EQ(f.grdLista.RowCount(), 7);
  // Filter 1 searches the description shown in grid column 1. "abc" matches whatever the case and
  // wherever it appears, which is why "xabcx" is kept.
  d->Choose(F, "cbFiltro", 1);
  d->Type(F, "edtPesq", "abc");
  d->PressEnter(F, "edtPesq");
  EXPECT_EQ(Textos(f.grdLista, 1), (std::vector<std::string>{"ABC Atacado", "Abc Varejo", "xabcx"}));
  // Each tick is looked up by key, so this holds whatever order the filtered grid shows.
  for (const char* chave : {"04", "02"}) d->Fire(F, "grdLista", "check", {{"row", Linha(f.grdLista, chave)}, {"checked", true}});
  EXPECT_EQ(f.btnAddSelec.Caption(), "Adicionar (2) Selecionados");
  d->Click(F, "btnAddSelec");
  EXPECT_EQ(vinculadas, (std::vector<std::string>{"|04| xabcx", "|02| ABC Atacado"}));
  // After a successful add the form leaves the page.
  EXPECT_FALSE(d->OnPage(F));
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TMOBILERELPRODUTO WHERE CODVEN = '1' AND TABELARELACIONADA = 'TIPO'"), 3);
}

// The add button's caption follows the list state. An empty list reads "Nenhum registro
// encontrado.". A list with nothing ticked reads "Nenhum registro selecionado", and clicking it
// then gives a warning and keeps the form open.
TEST_F(FormEscolhaTest, AddButtonTellsWhatThereIsToAdd) {
  // After this link the group list has nothing left to offer seller 1, so it opens empty.
  Sql("INSERT INTO TMOBILERELPRODUTO VALUES (1, '11', '1', 'GRUPO')");
  auto d = Desktop();
  d->Run([&](qv::ui::Session& sessao) { sessao.Get<s::TfrmGrupoProduto>().Abre(s::ChaveVendedor{1, "1"}); });
  EXPECT_EQ(d->Get<s::TfrmGrupoProduto>().btnAddSelec.Caption(), "Nenhum registro encontrado.");
  d->Run([&](qv::ui::Session& sessao) { sessao.Get<s::TfrmTipoProd>().Abre(s::ChaveVendedor{1, "1"}); });
  // Drops the commands queued by the openings, so Messages() holds only what the click produces.
  d->ClearCommands();
  d->Click("TfrmTipoProd", "btnAddSelec");
  ASSERT_EQ(d->Messages().size(), 1u);
  EXPECT_EQ(d->Messages()[0]["text"], "Selecione algum tipo de produto p/ adicionar!");
  EXPECT_TRUE(d->OnPage("TfrmTipoProd"));
  auto& f = d->Get<s::TfrmTipoProd>();
  d->Fire("TfrmTipoProd", "grdLista", "check", {{"row", 0}, {"checked", true}});
  d->Fire("TfrmTipoProd", "grdLista", "check", {{"row", 0}, {"checked", false}});
  EXPECT_EQ(f.btnAddSelec.Caption(), "Nenhum registro selecionado");
}

// Every member's add button counts the ticked rows, from the opening on.
TEST_F(FormEscolhaTest, AddButtonCountsTheTickedRowsFromTheOpening) {
  // Each member gets a fresh desktop, so no tick state carries over from the previous form.
  for (const s::Escolha escolha : {s::Escolha::TipoProd, s::Escolha::Regiao, s::Escolha::Representante}) {
    const std::string F = s::Membro(escolha).classe;
    SCOPED_TRACE(F);
    auto d = Desktop();
    // The caption is checked right after Abre, before any tick, so the count must already be set
    // by the opening.
    d->Run([&](qv::ui::Session& sessao) { s::ListaDe(sessao, escolha).Abre(s::ChaveVendedor{1, "1"}); });
    EXPECT_EQ(d->Shown(F, "btnAddSelec", "caption"), "Nenhum registro selecionado");
    d->Fire(F, "grdLista", "check", {{"row", 0}, {"checked", true}});
    EXPECT_EQ(d->Shown(F, "btnAddSelec", "caption"), "Adicionar (1) Selecionados");
    d->Fire(F, "grdLista", "check", {{"row", 1}, {"checked", true}});
    EXPECT_EQ(d->Shown(F, "btnAddSelec", "caption"), "Adicionar (2) Selecionados");
  }
}

// The pre-registration review opens the customer types in pick mode and takes the chosen text;
// the next opening from the sellers form links again.
TEST_F(FormEscolhaTest, CustomerTypePickModeHandsTheTextToItsCaller) {
  // Pick mode: Tag 1 is set before Abre with no seller. The grid then takes no ticks and the add
  // button is hidden. A double-click hands "[code] description" to AoEscolher and closes the form.
  auto d = Desktop();
  std::string edtTipoCli;
  d->Run([&](qv::ui::Session& sessao) {
    auto& f = sessao.Get<s::TfrmTipoCliente>();
    f.Tag = 1;
    f.AoEscolher = [&](const std::string& texto) { edtTipoCli = texto; };
    f.Abre(std::nullopt);
  });
  const char* F = "TfrmTipoCliente";
  auto& f = d->Get<s::TfrmTipoCliente>();
  EXPECT_FALSE(f.btnAddSelec.Visible());
  EXPECT_FALSE(f.grdLista.Checkable());
  EXPECT_EQ(f.grdLista.RowCount(), 3);  // every active type of company 1
  d->Fire(F, "grdLista", "check", {{"row", 0}, {"checked", true}});
  EXPECT_TRUE(f.grdLista.CheckedKeys().empty());
  // The row is found by key because "NULO" is not fixed to any position.
  d->Fire(F, "grdLista", "dblclick", {{"row", Linha(f.grdLista, "NULO")}});
  EXPECT_EQ(edtTipoCli, "[NULO] Situação vazia");
  EXPECT_FALSE(d->OnPage(F));

  // Opening again with a seller puts Tag back to 0 and restores link mode, so pick mode does not
  // carry into the next opening.
  d->Run([&](qv::ui::Session& sessao) { sessao.Get<s::TfrmTipoCliente>().Abre(s::ChaveVendedor{1, "1"}); });
  auto& outra = d->Get<s::TfrmTipoCliente>();
  EXPECT_EQ(outra.Tag, 0);
  EXPECT_TRUE(outra.btnAddSelec.Visible());
  EXPECT_TRUE(outra.grdLista.Checkable());
  d->Fire(F, "grdLista", "dblclick", {{"row", 0}});
  EXPECT_TRUE(d->OnPage(F));  // a double-click does nothing in link mode
}

// Filter 0 searches the seller code as a whole value, so "12" finds only 12 and not 123. A
// double-click calls AoIncluir with the list text and the code, and creates the app row.
TEST_F(FormEscolhaTest, SellerPickerSearchesAndAdds) {
  auto d = Desktop();
  std::vector<std::string> incluidos;
  d->Run([&](qv::ui::Session& sessao) {
    auto& f = sessao.Get<s::TfrmVendedorLista>();
    f.AoIncluir = [&](const std::string& linha, const std::string& codven) { incluidos = {linha, codven}; };
    f.Abre(std::nullopt);
  });
  const char* F = "TfrmVendedorLista";
  auto& f = d->Get<s::TfrmVendedorLista>();
  d->Choose(F, "cbFiltro", 0);
  d->Type(F, "edtPesq", "12");
  d->PressEnter(F, "edtPesq");
  EXPECT_EQ(Textos(f.grdLista, 0), std::vector<std::string>{"12"});
  d->Fire(F, "edtPesq", "otherkey", {{"key", 65}});  // any other key shows every seller again
  EXPECT_EQ(f.grdLista.RowCount(), 3);
  d->Fire(F, "grdLista", "dblclick", {{"row", Linha(f.grdLista, "123")}});
  EXPECT_EQ(incluidos, (std::vector<std::string>{"|123| - LUCIANA PRADO DE", "123"}));
  // Coluna returns "<sem linha>" for no row and "<null>" for NULL, so "" shows the row exists with
  // an empty, non-null USER_UID.
  EXPECT_EQ(Coluna("123", "USER_UID"), "");
}
