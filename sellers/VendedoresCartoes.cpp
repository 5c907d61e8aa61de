// The general tab's movement-type and branch cards with their pickers, and the receipt header of
// the branch chosen on the parameters tab, with its preview.
#include "sellers/Vendedores.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>

#include "platform/text/Utf8.h"
#include "sellers/EscolhasSimples.h"
#include "sellers/FormsEscolhaSimples.h"
#include "sellers/TiposMovimento.h"
#include "sellers/VendedoresComum.h"

namespace qv::sellers {

using namespace vendedores;

namespace {

constexpr const char* kMovimentosVendedor =
    "SELECT TMP.CODTMV, TMP.TIPOMOV, TM.NOME FROM TMOBILETIPOMOV TMP LEFT OUTER JOIN TTIPOMOV TM ON "
    "TM.CODEMPRESA = TMP.CODEMPRESA AND TM.CODTIPOMOV = TMP.CODTMV WHERE TMP.CODEMPRESA = :EMP AND TMP.CODVEN = :COD";

constexpr const char* kFiliaisVendedor =
    "SELECT TF.CODFILIAL, TF.CODLOC, F.NOME AS RAZAOSOCIAL, F.NOMEFANTASIA, F.CGC AS CPFCNPJ FROM TMOBILEFILIAL TF "
    "LEFT OUTER JOIN GFILIAL F ON F.CODEMPRESA = TF.CODEMPRESA AND F.CODFILIAL = TF.CODFILIAL "
    "WHERE TF.CODEMPRESA = :EMP AND TF.CODVEN = :COD";

constexpr const char* kLocaisFilial =
    "SELECT CODLOC, NOME AS DESCLOC FROM TLOCALEST WHERE CODEMPRESA = :EMP AND CODFILIAL = :FIL ORDER BY CODLOC";

constexpr const char* kSemFilial = "Configure as Filiais";

// A grey rounded panel with a centred warning, in place of an empty card list.
void Aviso(qv::ui::Form& f, const std::string& nome, qv::ui::Control* pai, int margem, const char* texto) {
  auto& painel = f.Create<qv::ui::Panel>(nome, pai);
  painel.AddClass("pnlArredondado");
  painel.AddClass("vend-aviso");
  auto& rotulo = f.Create<qv::ui::HTMLFrame>(nome + "Texto", &painel);
  rotulo.SetHtml(qv::ui::TrustedHtml("<div style=\"margin-top:" + std::to_string(margem) +
                             "px\"><i class=\"fas fa-exclamation-triangle\"></i> " + qv::ui::EscapeHtml(texto) + "</div>"));
}

}  // namespace

// Wires the two add buttons and sets up the alert that pInfoMovimento shows. The title set here is
// replaced for each movement before the alert opens.
void TfrmVendedores::DesenhaCartoes() {
  UniButton11.SetCaption("Adicionar Movimento");
  UniButton11.SetIcon("fas fa-plus");
  On(UniButton11, ev::Click, &TfrmVendedores::UniButton11Click);
  UniButton12.SetCaption("Filial / Local de Estoque");
  UniButton12.SetIcon("fas fa-plus");
  On(UniButton12, ev::Click, &TfrmVendedores::UniButton12Click);
  AlertOptions.Type = AlertType::Info;
  AlertOptions.Title = "Opções do Movimento";
  AlertOptions.ShowConfirmButton = false;
  AlertOptions.ShowCloseButton = true;
  AlertOptions.Padding = 20;
}

// Nothing opens until a seller is selected. Once the picker links something, the whole seller
// reloads, which rebuilds these cards.
void TfrmVendedores::UniButton11Click() {
  if (!atual_) return;
  auto& picker = GetSession().Get<TfrmMovLista>();
  // The callback is set again on every click, so the picker taken from the session always calls
  // back into this form.
  picker.AoVincular = [this] { ListVendedorChange(); };
  picker.Abre(*atual_);
}

void TfrmVendedores::UniButton12Click() {
  if (!atual_) return;
  auto& picker = GetSession().Get<TfrmFilial>();
  picker.AoVincular = [this] { ListVendedorChange(); };
  picker.Abre(*atual_);
}

// --------------------------------------------------------------------------------- movement types

void TfrmVendedores::pLimpaMov() { FreeChildren(ScrollMov); }

// If the query fails, the error goes to Falha and neither cards nor the warning are drawn. Cards
// are numbered from 1, and each control name carries that number, for example pnlMov1 and
// lblListMov1.
void TfrmVendedores::pListaMov(int codEmpresa, const std::string& codVen) {
  qv::db::Rows rows;
  try {
    rows = Banco().query(kMovimentosVendedor, {{"EMP", codEmpresa}, {"COD", codVen}});
  } catch (const std::exception& e) {
    Falha(e);
    return;
  }
  // An empty result gets the warning panel instead of cards, 80 px down here against 60 px for
  // branches.
  if (rows.empty()) Aviso(*this, "pnlConfigMov", &ScrollMov, 80, "Configure os Movimentos!");
  int n = 0;
  // Texto reads the column as text. With the left join, a kind missing from TTIPOMOV gives a card
  // whose NOME comes from a null column.
  for (const auto& r : rows) CartaoMovimento(++n, Texto(r, "CODTMV"), Texto(r, "NOME"), Texto(r, "TIPOMOV"));
}

// Builds one card with the kind's picture, a label, a kind combo, a delete button and an info
// button. Every handler captures codtmv by value, so each handler acts on its own movement row.
void TfrmVendedores::CartaoMovimento(int n, const std::string& codtmv, const std::string& nome, const std::string& tipo) {
  const std::string numero = std::to_string(n);
  auto& cartao = Create<qv::ui::Panel>("pnlMov" + numero, &ScrollMov);
  cartao.AddClass("vend-cartao");
  auto& imagem = Create<qv::ui::Image>("imgListMov" + numero, &cartao);
  imagem.SetSrc(ImagemTipo(tipo));
  auto& rotulo = Create<qv::ui::Label>("lblListMov" + numero, &cartao);
  rotulo.SetCaption(RotuloCartaoMovimento(codtmv, nome));
  rotulo.SetHint(codtmv);
  auto& combo = Create<qv::ui::ComboBox>("cbListMov" + numero, &cartao);
  std::vector<std::string> itens;
  // The items follow the order of TiposDocumento(), so pcbListMov can map an item index straight
  // back to TiposDocumento()[indice].
  for (const auto& t : TiposDocumento()) itens.push_back(t.item);
  combo.SetItems(itens);
  // IndiceTipo turns the stored letter into the item index that is selected first.
  combo.SetItemIndex(IndiceTipo(tipo));
  combo.SetHint(codtmv);
  combo.AddClass("comboBoxVend");
  // Tag holds the card's running number.
  combo.Tag = n;
  // The kind as stored, so a refused change puts combo and picture back.
  combo.On(ev::Change, [this, &combo, &imagem, codtmv, guardado = std::make_shared<std::string>(tipo)](const Event&) {
    pcbListMov(combo, imagem, codtmv, *guardado);
  });
  auto& lixo = Create<qv::ui::Button>("btnListMov" + numero, &cartao);
  lixo.SetIcon("fas fa-trash");
  lixo.AddClass("btn");
  lixo.AddClass("btn-danger");
  lixo.SetHint(codtmv);
  lixo.On(ev::Click, [this, codtmv](const Event&) { pRemoverMov(codtmv); });
  auto& info = Create<qv::ui::Button>("btnListOptions" + numero, &cartao);
  info.SetIcon("fas fa-info");
  info.AddClass("btn");
  info.AddClass("btn-info");
  info.On(ev::Click, [this, codtmv](const Event&) { pInfoMovimento(codtmv); });
}

// The new letter is kept only when Grava reports at least one updated row. The combo and picture
// are then reset from guardado in every case. For example, with "V" stored, a pick whose update
// changes 0 rows puts the combo and picture back on "V".
void TfrmVendedores::pcbListMov(qv::ui::ComboBox& combo, qv::ui::Image& imagem, const std::string& codtmv,
                                std::string& guardado) {
  const int indice = combo.ItemIndex();
  // Index -1 means no item is selected, so nothing is written.
  if (!atual_ || indice < 0) return;
  const std::string letra = TiposDocumento()[indice].letra;
  // The statement uses :EMP and :COD, which are missing from the list given here. They come
  // through the seller passed to Grava.
  const auto gravadas = Grava(*atual_,
                              "UPDATE TMOBILETIPOMOV SET TIPOMOV = :TIPO WHERE CODEMPRESA = :EMP AND CODVEN = :COD "
                              "AND CODTMV = :TMV",
                              {{"TIPO", letra}, {"TMV", codtmv}});
  if (gravadas && *gravadas > 0) guardado = letra;
  combo.SetItemIndex(IndiceTipo(guardado));
  imagem.SetSrc(ImagemTipo(guardado));
}

// The delete is keyed on company, seller and movement code. When Grava succeeds, the seller
// reloads and the card list is rebuilt without it.
void TfrmVendedores::pRemoverMov(const std::string& codtmv) {
  if (!atual_) return;
  if (Grava(*atual_, "DELETE FROM TMOBILETIPOMOV WHERE CODEMPRESA = :EMP AND CODVEN = :COD AND CODTMV = :TMV",
            {{"TMV", codtmv}}))
    ListVendedorChange();
}

// The popup shows nothing when its queries fail.
void TfrmVendedores::pInfoMovimento(const std::string& codtmv) {
  // No alert is shown without a seller or when there are no detail lines. The shared AlertOptions
  // is given this movement's title and HTML each time.
  if (!atual_) return;
  std::vector<LinhaInfoMovimento> linhas;
  try {
    linhas = LinhasInfoMovimento(Banco(), atual_->codempresa, codtmv);
  } catch (const std::exception&) {
    return;
  }
  if (linhas.empty()) return;
  AlertOptions.Title = "Movimento: " + codtmv;
  AlertOptions.Html = HtmlInfoMovimento(linhas);
  AlertOptions.Show();
}

// --------------------------------------------------------------------------------------- branches

void TfrmVendedores::pLimpaFilial() {
  // The branch combos and the vectors filiais_ and filiaisSupervisor_ are cleared together.
  // FilialEscolhida maps a combo index to the vector entry at the same position, so the two must
  // stay in step.
  FreeChildren(sbFilial);
  if (auto* aviso = FindControl("pnlConfigFilial")) Free(*aviso);
  cbFilialImpresso.ClearItems();
  cbFilialSupervisor.ClearItems();
  filiais_.clear();
  filiaisSupervisor_.clear();
  lblCNPJImpresso.SetCaption("");
  lblCNPJSupervisor.SetCaption("");
}

// All queries finish before anything is drawn, so a failure leaves the tab empty. Locations are
// fetched once per distinct branch and kept in the map, because a seller's rows may repeat a
// branch with different locations.
void TfrmVendedores::pListaFilial(int codEmpresa, const std::string& codVen) {
  qv::db::Rows rows;
  std::map<int, qv::db::Rows> locais;
  try {
    rows = Banco().query(kFiliaisVendedor, {{"EMP", codEmpresa}, {"COD", codVen}});
    for (const auto& r : rows) {
      const int filial = static_cast<int>(r["CODFILIAL"].asInt());
      // The count check skips a second location query for a repeated branch.
      if (!locais.count(filial)) locais[filial] = Banco().query(kLocaisFilial, {{"EMP", codEmpresa}, {"FIL", filial}});
    }
  } catch (const std::exception& e) {
    Falha(e);
    return;
  }
  // With no branches, the warning is drawn and tabs 1 to 6 are disabled until branches exist.
  if (rows.empty()) {
    Aviso(*this, "pnlConfigFilial", &sbFilial, 60, "Configure as Filiais!");
    AbasAguardamFilial(true);
    return;
  }
  // The receipt combo has an item per card; the supervisor's lists each branch once.
  std::vector<std::string> itens, itensSupervisor;
  int n = 0;
  for (const auto& r : rows) {
    const int filial = static_cast<int>(r["CODFILIAL"].asInt());
    std::string item = std::to_string(filial) + " - " + Texto(r, "RAZAOSOCIAL");
    // Only the first occurrence of each branch is kept for the supervisor. For example, rows for
    // branch 1 at A, branch 1 at B and branch 2 give the receipt combo [1,1,2] and the supervisor
    // combo [1,2].
    if (std::find(filiaisSupervisor_.begin(), filiaisSupervisor_.end(), filial) == filiaisSupervisor_.end()) {
      filiaisSupervisor_.push_back(filial);
      itensSupervisor.push_back(item);
    }
    filiais_.push_back(filial);
    itens.push_back(std::move(item));
    // locais always has this branch, because the loop above queried every branch in rows. So
    // operator[] only reads here.
    CartaoFilial(++n, filial, Texto(r, "NOMEFANTASIA"), Texto(r, "CODLOC"), locais[filial]);
  }
  cbFilialImpresso.SetItems(itens);
  cbFilialSupervisor.SetItems(itensSupervisor);
  // Index 0 in both combos is the first row's branch, which is why both CNPJ labels take rows[0].
  for (auto* combo : {&cbFilialImpresso, &cbFilialSupervisor}) combo->SetItemIndex(0);
  lblCNPJImpresso.SetCaption(Texto(rows[0], "CPFCNPJ"));
  lblCNPJSupervisor.SetCaption(Texto(rows[0], "CPFCNPJ"));
  AbasAguardamFilial(false);
}

// Tabs 1 to 6 of UniPageControl2 are switched, capped by the page count. Tab 0 is never touched.
// Enabling clears the hint.
void TfrmVendedores::AbasAguardamFilial(bool aguardam) {
  const auto abas = UniPageControl2.Pages();
  for (size_t i = 1; i <= 6 && i < abas.size(); ++i) {
    abas[i]->SetEnabled(!aguardam);
    abas[i]->SetHint(aguardam ? kSemFilial : "");
  }
}

// guardado is shared by the delete handler and the combo handler. After a location change, the
// delete removes the row under the new location.
void TfrmVendedores::CartaoFilial(int n, int codfilial, const std::string& nomeFantasia, const std::string& codloc,
                                  const qv::db::Rows& locais) {
  const std::string numero = std::to_string(n);
  auto& cartao = Create<qv::ui::Panel>("pnlFilial" + numero, &sbFilial);
  cartao.AddClass("vend-cartao");
  auto guardado = std::make_shared<std::string>(codloc);
  auto& lixo = Create<qv::ui::Button>("btnListFilial" + numero, &cartao);
  lixo.SetIcon("fas fa-trash");
  lixo.AddClass("btn");
  lixo.AddClass("btn-danger");
  lixo.SetHint(codloc);
  // Tag holds the branch code. The trash button's hint still shows the location as it was when the
  // card was drawn.
  lixo.Tag = codfilial;
  // The card's location as stored now, also after a change of its combo.
  lixo.On(ev::Click, [this, codfilial, guardado](const Event&) { pRemoverFilial(codfilial, *guardado); });
  auto& rotulo = Create<qv::ui::Label>("lblListFilial" + numero, &cartao);
  // The trade name is cut to 16 characters.
  rotulo.SetCaption("[" + std::to_string(codfilial) + "] " + qv::text::FirstChars(nomeFantasia, 16));
  rotulo.SetHint(std::to_string(codfilial));
  auto& combo = Create<qv::ui::ComboBox>("cbListFilial" + numero, &cartao);
  std::vector<std::string> itens, codigos;
  for (const auto& l : locais) {
    codigos.push_back(Texto(l, "CODLOC"));
    // Items look like "|code| description", with the description cut to 10 characters. codigos
    // runs parallel to the items by index.
    itens.push_back("|" + codigos.back() + "| " + qv::text::FirstChars(Texto(l, "DESCLOC"), 10));
  }
  const auto achado = std::find(codigos.begin(), codigos.end(), codloc);
  combo.SetItems(itens);
  // A stored location not among the branch's locations selects the last item, for example index 2
  // of 3. With no locations the index is -1.
  combo.SetItemIndex(achado != codigos.end() ? static_cast<int>(achado - codigos.begin()) : static_cast<int>(itens.size()) - 1);
  combo.SetHint(combo.Selected());
  combo.AddClass("comboBoxVend");
  combo.Tag = codfilial;
  // codigos is copied into the handler, keeping the item order it was built with.
  combo.On(ev::Change, [this, &combo, codfilial, codigos, guardado](const Event&) {
    pcbListFilial(combo, codfilial, codigos, *guardado);
  });
}

// The statement's own failure (a location the seller has already for the branch) is told here.
void TfrmVendedores::pcbListFilial(qv::ui::ComboBox& combo, int codfilial, const std::vector<std::string>& locais,
                                   std::string& guardado) {
  const int indice = combo.ItemIndex();
  // Re-picking the stored location, or an index outside the list, writes nothing.
  if (!atual_ || indice < 0 || indice >= static_cast<int>(locais.size()) || locais[indice] == guardado) return;
  int64_t gravadas = 0;
  try {
    // The WHERE includes the old location, so only this card's row moves. An exception counts as 0
    // rows changed.
    gravadas = Banco().execute(
        "UPDATE TMOBILEFILIAL SET CODLOC = :NOVO WHERE CODEMPRESA = :EMP AND CODFILIAL = :FIL AND CODVEN = :COD "
        "AND CODLOC = :VELHO",
        {{"NOVO", locais[indice]}, {"EMP", atual_->codempresa}, {"FIL", codfilial}, {"COD", atual_->codven},
         {"VELHO", guardado}});
  } catch (const std::exception&) {
    gravadas = 0;
  }
  if (gravadas > 0) {
    guardado = locais[indice];
  } else {
    const auto antes = std::find(locais.begin(), locais.end(), guardado);
    // On failure the combo goes back to the stored location, or to no item if that location is not
    // in the list.
    combo.SetItemIndex(antes != locais.end() ? static_cast<int>(antes - locais.begin()) : -1);
    ShowMessage(kLocalDuplicado);
  }
  combo.SetHint(combo.Selected());
}

// Deletes only the row for this branch and location, then reloads the seller.
void TfrmVendedores::pRemoverFilial(int codfilial, const std::string& codloc) {
  if (!atual_) return;
  if (Grava(*atual_,
            "DELETE FROM TMOBILEFILIAL WHERE CODEMPRESA = :EMP AND CODFILIAL = :FIL AND CODVEN = :COD AND CODLOC = :LOC",
            {{"FIL", codfilial}, {"LOC", codloc}}))
    ListVendedorChange();
}

// --------------------------------------------------------------------------------- receipt header

namespace {

// A branch can have several rows for one seller, one per location, and FIRST 1 reads one of them.
// NOMEFANTASIA gives the custom text when OPC_CABECALHO is 2 and the trimmed text is non-empty,
// and the trade name otherwise. CONTATO gives "phone - email" when both are set, or else whichever
// one is set.
constexpr const char* kImpresso =
    "SELECT FIRST 1 TF.OPC_CABECALHO, TF.PARAM_IMP_CNPJ, TF.PARAM_IMP_RAZAO, TF.TEXTO_PERSON, "
    "IIF(TF.OPC_CABECALHO = 2, IIF(CHAR_LENGTH(TRIM(TF.TEXTO_PERSON)) > 0, TF.TEXTO_PERSON, GF.NOMEFANTASIA), "
    "GF.NOMEFANTASIA) AS NOMEFANTASIA, GF.NOME, GF.RUA || ',' || GF.NUMERO AS ENDERECO, "
    "IIF(COALESCE(GF.EMAIL, '') <> '' AND COALESCE(GF.TELEFONE, '') <> '', GF.TELEFONE || ' - ' || GF.EMAIL, "
    "IIF(COALESCE(GF.TELEFONE, '') <> '', GF.TELEFONE, COALESCE(GF.EMAIL, ''))) AS CONTATO, "
    "GF.CIDADE || ' - ' || GF.ESTADO AS CIDADE, GF.CGC AS CPFCNPJ, "
    "IIF(COALESCE(TF.TEXTO_PERSON, '') <> '', TF.TEXTO_PERSON, GF.NOMEFANTASIA) AS CABECALHO "
    "FROM TMOBILEFILIAL TF LEFT OUTER JOIN GFILIAL GF ON GF.CODEMPRESA = TF.CODEMPRESA AND GF.CODFILIAL = TF.CODFILIAL "
    "WHERE TF.CODEMPRESA = :EMP AND TF.CODFILIAL = :FIL AND TF.CODVEN = :COD";

// The tops of the header lines by the two boxes: name, legal name, address, contact, city, CNPJ.
std::array<int, 6> TopsDoCabecalho(bool razao, bool cnpj) {
  // Tops are in the order name, legal name, address, contact, city, CNPJ, and hidden lines still
  // get one. For example, legal name only gives the name at 16 and the legal name at 40. With
  // neither box set, the name sits at 23 and the address at 51.
  if (razao && cnpj) return {7, 33, 51, 69, 87, 105};
  if (razao) return {16, 40, 58, 76, 94, 112};
  if (cnpj) return {16, 26, 44, 62, 80, 98};
  return {23, 33, 51, 69, 87, 105};
}

}  // namespace

void TfrmVendedores::DesenhaImpresso() {
  // The item order matches the stored OPC_CABECALHO values 0, 1 and 2, which pCarregaImpresso and
  // pGravaImpresso use directly as the index.
  cbCabecalhoImpresso.SetItems({"Razão Social", "Nome Fantasia", "Personalizado"});
  lblTextoCabImpresso.SetCaption("Texto Personalizado:");
  cbParamRazao.SetCaption("Habilitar Razão Social");
  cbParamCNPJ.SetCaption("Habilitar CNPJ");
  cbFilialImpresso.On(ev::Change, [this](const Event&) { pCarregaImpresso(); });
  // A header change is written first, then reloaded, so the preview shows what was stored.
  cbCabecalhoImpresso.On(ev::Change, [this](const Event&) {
    pGravaImpresso();
    pCarregaImpresso();
  });
  for (auto* caixa : {&cbParamRazao, &cbParamCNPJ}) {
    caixa->SetScreenMask("Atualizando...");
    // A box click moves the preview lines first, then writes.
    caixa->On(ev::Click, [this](const Event&) {
      pAtualizaImpresso();
      pGravaImpresso();
    });
  }
  // Text is kept upper case and at most 30 characters.
  edtTextoImpresso.SetUpperCase(true);
  edtTextoImpresso.SetMaxLength(30);
  edtTextoImpresso.On(ev::Exit, [this](const Event&) { pGravaImpresso(); });
  // The preview follows the typing.
  edtTextoImpresso.OnKeyUp([this] {
    // A blank edit leaves the preview caption as it was.
    if (!qv::text::Trim(edtTextoImpresso.Text()).empty()) lblImpFantasia.SetCaption(edtTextoImpresso.Text());
  });
}

std::optional<int> TfrmVendedores::FilialEscolhida(const qv::ui::ComboBox& combo) const {
  // The combo is chosen by address. Any combo other than the supervisor's is read against
  // filiais_.
  const auto& filiais = &combo == &cbFilialSupervisor ? filiaisSupervisor_ : filiais_;
  const int indice = combo.ItemIndex();
  // An index of -1, or one past the vector, gives no branch, and the callers then do nothing.
  if (indice < 0 || indice >= static_cast<int>(filiais.size())) return std::nullopt;
  return filiais[indice];
}

void TfrmVendedores::pCarregaImpresso() {
  const auto filial = FilialEscolhida(cbFilialImpresso);
  if (!atual_ || !filial) return;
  qv::db::Rows rows;
  try {
    rows = Banco().query(kImpresso, {{"EMP", atual_->codempresa}, {"FIL", *filial}, {"COD", atual_->codven}});
  } catch (const std::exception& e) {
    ShowMessage(qv::db::UserMessage(e));
    return;
  }
  if (rows.empty()) return;
  const auto& r = rows[0];
  using qv::text::FirstChars;
  lblCNPJImpresso.SetCaption(Texto(r, "CPFCNPJ"));
  lblImpRazaoSocial.SetCaption(FirstChars(Texto(r, "NOME"), 45));
  lblImpEndereco.SetCaption(FirstChars(Texto(r, "ENDERECO"), 45));
  lblImpContato.SetCaption(FirstChars(Texto(r, "CONTATO"), 45));
  lblImpCidade.SetCaption(FirstChars(Texto(r, "CIDADE"), 45));
  lblImpCNPJ.SetCaption(FirstChars(Texto(r, "CPFCNPJ"), 40));
  // A null OPC_CABECALHO is read as 1, the trade name.
  const int tipo = static_cast<int>(r["OPC_CABECALHO"].asIntOr(1));
  // A value outside 0 to 2 leaves no item selected.
  cbCabecalhoImpresso.SetItemIndex(tipo >= 0 && tipo <= 2 ? tipo : -1);
  // Kind 0 previews the legal name. Other kinds use NOMEFANTASIA, which for kind 2 already carries
  // the custom text. The preview is cut to 27 characters.
  lblImpFantasia.SetCaption(FirstChars(Texto(r, tipo == 0 ? "NOME" : "NOMEFANTASIA"), 27));
  // The branch's own text, whole: a later write of this branch must not cut or borrow it.
  edtTextoImpresso.SetText(Texto(r, tipo == 2 ? "CABECALHO" : "TEXTO_PERSON"));
  edtTextoImpresso.SetVisible(tipo == 2);
  lblTextoCabImpresso.SetVisible(tipo == 2);
  // A box is checked only when the stored flag is exactly "T".
  cbParamCNPJ.SetChecked(Texto(r, "PARAM_IMP_CNPJ") == "T");
  cbParamRazao.SetChecked(Texto(r, "PARAM_IMP_RAZAO") == "T");
  pAtualizaImpresso();
}

// A stored header kind outside 0..2 has no item: the boxes and the text are written without it.
void TfrmVendedores::pGravaImpresso() {
  const auto filial = FilialEscolhida(cbFilialImpresso);
  if (!atual_ || !filial) return;
  const int tipo = cbCabecalhoImpresso.ItemIndex();
  // A blank edit leaves TEXTO_PERSON out of the update, so the stored text is never cleared from
  // here.
  const bool comTexto = !qv::text::Trim(edtTextoImpresso.Text()).empty();
  Params params{{"CNPJ", FlagDe(cbParamCNPJ.Checked())}, {"RAZAO", FlagDe(cbParamRazao.Checked())}, {"FIL", *filial}};
  if (tipo >= 0) params.push_back({"OPC", tipo});
  if (comTexto) params.push_back({"TEXTO", edtTextoImpresso.Text()});
  // Each optional SET clause is added together with its parameter, so the statement and the
  // parameter list always match.
  const std::string sql = std::string("UPDATE TMOBILEFILIAL SET PARAM_IMP_CNPJ = :CNPJ, PARAM_IMP_RAZAO = :RAZAO") +
                          (tipo >= 0 ? ", OPC_CABECALHO = :OPC" : "") + (comTexto ? ", TEXTO_PERSON = :TEXTO" : "") +
                          " WHERE CODEMPRESA = :EMP AND CODFILIAL = :FIL AND CODVEN = :COD";
  // A refused write is shown and the controls show what is stored.
  if (!Grava(*atual_, sql, params)) pCarregaImpresso();
}

// Empties the preview lines and resets the header controls. Visibility and line positions are left
// as they are.
void TfrmVendedores::LimpaImpresso() {
  for (auto* linha : {&lblImpFantasia, &lblImpRazaoSocial, &lblImpEndereco, &lblImpContato, &lblImpCidade, &lblImpCNPJ})
    linha->SetCaption("");
  cbCabecalhoImpresso.SetItemIndex(-1);
  edtTextoImpresso.SetText("");
  cbParamCNPJ.SetChecked(false);
  cbParamRazao.SetChecked(false);
}

// Applies the boxes to the preview. The legal name and CNPJ lines are shown or hidden, and all six
// lines are placed at x 8 with width 284, height 16 and the tops chosen for that pair of boxes.
void TfrmVendedores::pAtualizaImpresso() {
  const bool razao = cbParamRazao.Checked();
  const bool cnpj = cbParamCNPJ.Checked();
  lblImpRazaoSocial.SetVisible(razao);
  lblImpCNPJ.SetVisible(cnpj);
  const auto tops = TopsDoCabecalho(razao, cnpj);
  qv::ui::Label* linhas[] = {&lblImpFantasia, &lblImpRazaoSocial, &lblImpEndereco,
                             &lblImpContato,  &lblImpCidade,      &lblImpCNPJ};
  for (size_t i = 0; i < tops.size(); ++i) linhas[i]->SetBounds(8, tops[i], 284, 16);
}

}  // namespace qv::sellers
