// The sellers form's shell: design of the top bar, the list and the bottom bar, the current
// seller and its selection load, the tab change, the per-column writer and the other writes'
// helpers, and closing. Each tab or concern has its own file (sellers/Vendedores*.cpp).
#include "sellers/Vendedores.h"

#include <algorithm>
#include <array>
#include <regex>

#include "platform/text/Numbers.h"
#include "platform/text/TextHelpers.h"
#include "platform/text/Utf8.h"
#include "sellers/FormEscolha.h"
#include "sellers/TutorialPlayer.h"
#include "sellers/VendedoresComum.h"
#include "server/AberturasDesktop.h"
#include "server/PrincipalDesktop.h"

namespace qv::sellers {

using namespace vendedores;

namespace {

// Names in the seller list are cut to this many characters; pCarregaVendedores applies the cut
// with FirstChars before building each item.
constexpr int kNomeLista = 16;     // characters of a seller's name in the list

// Character code of the Escape key; the constructor binds it to Fecha.
constexpr int kEsc = 27;

// Also restored by LimpaControles, so the top bar shows this whenever no seller is loaded.
constexpr const char* kNomeVendVazio = "[000] - Vendedor";  // the top bar without a seller

// GravaPercentual shows this when the typed text does not parse as a number at all.
constexpr const char* kValorInvalido = "Valor inválido.";
// GravaPercentual shows this when the text parses but lies below 0 or above 100.
constexpr const char* kForaDoPercentual = "Valor inválido, informe um percentual entre 0 e 100.";

// Only sellers that have a TMOBILE row are listed, filtered by ATIVO. The outer join keeps such a
// row even without a TVENDEDOR match.
constexpr const char* kListaVendedores =
    "SELECT TM.CODVEN, TV.NOME AS NOMEVEND FROM TMOBILE TM "
    "LEFT OUTER JOIN TVENDEDOR TV ON TV.CODEMPRESA = TM.CODEMPRESA AND TV.CODVEN = TM.CODVEN "
    "WHERE TM.CODEMPRESA = :EMP AND TM.ATIVO = :ATIVO";

// The seller's row with the company and parameter columns the receipt preview shows.
constexpr const char* kVendedor =
    "SELECT TM.*, TV.NOME AS NOMEVEND, TV.TELEFONE1 AS TELVEND, GE.RUA AS RUAEMPRESA, "
    "GE.COMPLEMENTO AS COMPLEMENTOEMPRESA, GE.BAIRRO AS BAIRROEMPRESA, GE.CEP AS CEPEMPRESA, "
    "GE.EMAIL AS EMAILEMPRESA, GE.FAX AS FAXEMPRESA, GE.NUMERO AS NUMEROEMPRESA, GE.NOMEFANTASIA AS NOMEEMPRESA, "
    "GE.TELEFONE AS TELEMPRESA, P1.PARVALOR AS CODCFOCONS, P2.PARVALOR AS CODPRDGERAL FROM TMOBILE TM "
    "LEFT OUTER JOIN TVENDEDOR TV ON TV.CODEMPRESA = TM.CODEMPRESA AND TV.CODVEN = TM.CODVEN "
    "LEFT OUTER JOIN GEMPRESA GE ON GE.CODEMPRESA = TM.CODEMPRESA "
    "LEFT OUTER JOIN GPARAMETROS P1 ON P1.CODEMPRESA = TM.CODEMPRESA AND P1.PARAMETRO = 'T_CODCFOCONSUMIDOR' "
    "LEFT OUTER JOIN GPARAMETROS P2 ON P2.CODEMPRESA = TM.CODEMPRESA AND P2.PARAMETRO = 'T_CODPRODGERAL' "
    "WHERE TM.CODEMPRESA = :EMP AND TM.CODVEN = :COD";

// The TMOBILE columns the form writes one at a time.
bool ColunaDoFormulario(std::string_view coluna) {
  // AtualizaCampo pastes the column name into the UPDATE text, so this list bounds the columns it
  // can ever name. Any name not here makes it return false with no write.
  static constexpr std::array<std::string_view, 23> kColunas = {
      "ATIVO", "HABFLEX", "DESCONTOMAX", "PERCCOMISSAO", "PRECOPADRAO", "SALDO", "PRODSEMSALDO", "HABILITAIMAGEM",
      "HABREGRAPRECO", "HABDESCCONDPGTO", "HABALTPRECO", "PERCVARPRECOA", "PERCVARPRECOB", "EXPORTACLIENTE",
      "VERIFPARCVENC", "VERIFLIMITECRED", "QTDHISTFINANC", "DESCONTOMAXCLIENTE", "CODCONCEITO", "HABTABELAPRECO",
      "HABREPRESENTANTE", "SUPERVISOR", "EMAIL"};
  // A linear search over 23 names, run once per write.
  return std::find(kColunas.begin(), kColunas.end(), coluna) != kColunas.end();
}

// These three value kinds are the ones compared as numbers; every other kind is compared as text.
bool EhNumero(const Value& v) {
  return v.kind() == Value::Kind::Int || v.kind() == Value::Kind::Scaled || v.kind() == Value::Kind::Double;
}

// Whether the form's copy already holds `novo`; numbers compare as numbers ("7,5" = 7.50).
bool MesmoValor(const Value& guardado, const Value& novo) {
  // Two nulls are equal. A null on only one side always counts as a change, so the write goes
  // ahead.
  if (guardado.isNull() || novo.isNull()) return guardado.isNull() && novo.isNull();
  // The new value's kind decides between a numeric and a text comparison.
  if (EhNumero(novo)) {
    // A stored value that cannot become a Currency falls back to the lowest raw value, so it
    // compares unequal to ordinary numbers.
    const auto antes = guardado.asCurrencyOr(Currency::fromRaw(INT64_MIN));
    return antes == novo.asCurrency();
  }
  return guardado.asString() == novo.asString();
}

// Only the exact text "T" is true; any other text is false.
bool Flag(const Row& r, std::string_view coluna) { return Texto(r, coluna) == "T"; }
std::string TextoDaColuna(const Row& r, std::string_view coluna) {
  // A null column shows as an empty edit. A non-null value that cannot convert shows as 0.
  return r[coluna].isNull() ? std::string() : TextoNumero(r[coluna].asCurrencyOr(Currency()));
}

// Position of a one-character value within `letras`, for example "B" in "ABC" gives 1. An empty
// value, a longer value or an absent letter gives `outro`.
int IndicePorLetra(const std::string& valor, std::string_view letras, int outro) {
  const auto pos = valor.size() == 1 ? letras.find(valor[0]) : std::string_view::npos;
  return pos == std::string_view::npos ? outro : static_cast<int>(pos);
}

// "|1| - João da Silva" shows the name from after "| - ".
std::string NomeDoItem(const std::string& item) {
  // The inverse of the item format built in pCarregaVendedores. Text without the marker is
  // returned whole.
  const auto pos = item.find("| - ");
  return pos == std::string::npos ? item : item.substr(pos + 4);
}

}  // namespace

// ---------------------------------------------------------------------------------------- helpers

std::string fExtraiToken(std::string_view texto, int indice, char separador) {
  // Skips `indice` separators, moving `inicio` just past each one.
  std::size_t inicio = 0;
  for (int i = 0; i < indice; ++i) {
    const auto pos = texto.find(separador, inicio);
    // Too few separators: the requested piece does not exist.
    if (pos == std::string_view::npos) return {};
    inicio = pos + 1;
  }
  // For "a;b;c": index 1 gives "b", index 2 gives "c" (no later separator, so the rest is taken),
  // and index 3 gives "".
  const auto fim = texto.find(separador, inicio);
  if (fim == std::string_view::npos) return indice == 0 ? std::string(texto) : std::string(texto.substr(inicio));
  return std::string(texto.substr(inicio, fim - inicio));
}

std::string TextoNumero(const Currency& valor) {
  // The raw value is read as having four decimal places and printed with at most two and a comma.
  // For example, raw 75000 is 7.5000 and prints as "7,5".
  return qv::text::FormatUpTo(qv::text::Decimal::FromScaled(valor.raw(), 4), 2, ',');
}

std::optional<Currency> NumeroDigitado(std::string_view texto) {
  // Accepts "7", "-7,5", "7," and ",5". Rejects "1.000,5", "-" and any letters.
  static const std::regex kNumero(R"(^-?(\d+([.,]\d*)?|[.,]\d+)$)");
  std::string limpo = qv::text::Trim(texto);
  // Blank text counts as zero rather than as invalid.
  if (limpo.empty()) return Currency();
  if (!std::regex_match(limpo, kNumero)) return std::nullopt;
  // Currency::parse is given a point as the decimal separator.
  std::replace(limpo.begin(), limpo.end(), ',', '.');
  return Currency::parse(limpo);
}

// ----------------------------------------------------------------------------------------- design

TfrmVendedores::TfrmVendedores(qv::ui::Session& s) : Form(s, ClassName) {
  SetCaption("Quorvo - Vendedores");
  SetWidth(822);
  SetHeight(621);
  // The design steps each set up one concern's controls and handlers before the link-list handlers
  // below are attached.
  DesenhaTopoELista();
  DesenhaGeral();
  DesenhaVinculo();
  DesenhaCartoes();
  DesenhaProdutos();
  DesenhaClientes();
  DesenhaTabelasERepresentantes();
  DesenhaImpresso();
  DesenhaSupervisor();
  DesenhaRodape();
  for (const auto& ligacao : Ligacoes())
    (this->*ligacao.lista).On(ev::DblClick, [this, &ligacao](const Event& e) { RemoveLigacao(ligacao, e); });
  // Escape closes without refreshing the desktop's seller list, unlike btnFechar2Click.
  OnKey(kEsc, [this] { Fecha(); });
}

void TfrmVendedores::DesenhaTopoELista() {
  lblNomeVend.SetCaption(kNomeVendVazio);
  UniButton4.SetIcon("fas fa-trash");
  UniButton4.SetHint("Excluir Vendedor");
  UniButton4.AddClass("btnBordaRed");
  On(UniButton4, ev::Click, &TfrmVendedores::UniButton4Click);
  UniButton5.SetIcon("fas fa-plus");
  UniButton5.SetHint("Incluir Vendedor");
  UniButton5.AddClass("btnBordaRed");
  On(UniButton5, ev::Click, &TfrmVendedores::UniButton5Click);
  // Hidden, but still bound, so Fecha remains its action if it is shown.
  btnFechar.SetVisible(false);
  On(btnFechar, ev::Click, &TfrmVendedores::Fecha);
  On(ListVendedor, ev::Click, &TfrmVendedores::ListVendedorClick);

  UniPageControl2.AddClass("tabHomeGraficos");
  // Icons for the seven visible tabs. The log tab gets none and is hidden below.
  const std::pair<qv::ui::TabSheet*, const char*> icones[] = {
      {&tbGeral, "fas fa-bars"},          {&tbProdutos, "fas fa-cubes"},  {&tbClientes, "fas fa-user"},
      {&tbTabelaPreco, "fas fa-funnel-dollar"}, {&tbParametros, "fas fa-users-cog"}, {&tbSupervisor, "fas fa-users"},
      {&tbRepresentante, "fas fa-user"}};
  for (auto [aba, icone] : icones) aba->SetIcon(icone);
  UniTabSheet3.SetVisible(false);
  // MostraVendedor shows this tab again only for a seller whose SUPERVISOR flag is set.
  tbSupervisor.SetVisible(false);
  On(UniPageControl2, ev::Change, &TfrmVendedores::UniPageControl2Change);
}

void TfrmVendedores::DesenhaRodape() {
  UniButton3.SetCaption("Importar Configuração");
  UniButton3.SetVisible(false);
  // Hidden; its click opens the tutorial.
  On(UniButton3, ev::Click, &TfrmVendedores::MostraTutorial);
  cbVendAtivo.SetCaption("Visualizar Somente Ativos");
  // Checked at start, so the first load lists active sellers.
  cbVendAtivo.SetChecked(true);
  On(cbVendAtivo, ev::Click, &TfrmVendedores::cbVendAtivoClick);
  btnFechar2.SetCaption("Fechar");
  btnFechar2.AddClass("btn");
  btnFechar2.AddClass("btn-dark");
  On(btnFechar2, ev::Click, &TfrmVendedores::btnFechar2Click);
  memUser.SetReadOnly(true);
}

// ----------------------------------------------------------------------------- list and selection

void TfrmVendedores::OnShow() {
  // The list is filled first. The selection load then reads its first row, or clears the screen
  // when there is none.
  pCarregaVendedores();
  ListVendedorChange();
}

void TfrmVendedores::pCarregaVendedores() {
  MostraGeral();
  ListVendedor.ClearItems();
  // `chaves` runs parallel to the items: row i's seller code is chaves[i]. Both are rebuilt
  // together so they never drift apart.
  auto& chaves = chavesListas_[&ListVendedor];
  chaves.clear();
  qv::db::Rows rows;
  try {
    rows = Banco().query(kListaVendedores, {{"EMP", CodEmpresa()}, {"ATIVO", FlagDe(cbVendAtivo.Checked())}});
  } catch (const std::exception& e) {
    // After a failed query `rows` stays empty, so the list comes out empty.
    Falha(e);
  }
  std::vector<std::string> itens;
  for (const auto& r : rows) {
    chaves.push_back(r["CODVEN"].asString());
    // For example, code 12 with name "Maria Aparecida dos Santos" becomes "|12| - Maria Aparecida
    // ", which is the first 16 characters.
    itens.push_back("|" + chaves.back() + "| - " + qv::text::FirstChars(r["NOMEVEND"].asString(), kNomeLista));
  }
  ListVendedor.SetItems(itens);
  // With no rows nothing is selected, so the following ListVendedorChange finds no code and
  // disables the tabs.
  if (!itens.empty()) {
    ListVendedor.SetItemIndex(0);
    lblNomeVend.SetCaption(itens[0]);
  }
}

void TfrmVendedores::ListVendedorClick(const Event& e) {
  // Without an index in the event, the list's current index is loaded.
  if (auto indice = e.Int("index")) ListVendedor.SetItemIndex(static_cast<int>(*indice));
  ListVendedorChange();
}

void TfrmVendedores::cbVendAtivoClick() {
  pCarregaVendedores();
  ListVendedorChange();
}

bool TfrmVendedores::LeVendedor(const ChaveVendedor& chave) {
  try {
    auto rows = Banco().query(kVendedor, {{"EMP", chave.codempresa}, {"COD", chave.codven}});
    // No row means the seller's TMOBILE row is gone. A failed query has already been reported by
    // Falha.
    if (rows.empty()) return false;
    vendedor_ = std::move(rows[0]);
    return true;
  } catch (const std::exception& e) {
    Falha(e);
    return false;
  }
}

void TfrmVendedores::ListVendedorChange() {
  // Every piece of state is reset before reading. A failed load therefore leaves a blank screen,
  // with atual_ empty and the tabs disabled. Because atual_ is empty, Falha's redraw during
  // LeVendedor does nothing.
  MostraGeral();
  memUser.Clear();
  atual_.reset();
  vendedor_ = Row();
  // The last sign-in attempt belonged to the previous seller.
  tentativa_.reset();
  saidasDaTentativa_ = SaidasDaTentativa::Nenhuma;
  LimpaControles();
  const int indice = ListVendedor.ItemIndex();
  // CodigoDoItem returns "" for index -1 or any out-of-range row.
  const std::string codven = CodigoDoItem(ListVendedor, indice);
  const ChaveVendedor chave{CodEmpresa(), codven};
  if (codven.empty() || !LeVendedor(chave)) {
    HabilitaAbas(false);
    return;
  }
  // The key is fixed only after the row has been read, so each write targets a seller that was
  // loaded.
  atual_ = chave;
  HabilitaAbas(true);
  const std::string item = ListVendedor.Item(indice);
  lblNomeVend.SetCaption(item);
  // The receipt preview shows the name without the "|code| - " prefix.
  lblVendedorImpressoFake.SetCaption(NomeDoItem(item));
  MostraVendedor();
  pListaMov(chave.codempresa, chave.codven);
  pListaFilial(chave.codempresa, chave.codven);
}

// The form's own change of the page raises no change event: the add button follows it here.
void TfrmVendedores::MostraGeral() {
  UniPageControl2.SetActivePage(tbGeral);
  UniButton5.SetEnabled(true);
}

void TfrmVendedores::HabilitaAbas(bool habilitadas) {
  // Every page is affected, including hidden ones.
  for (auto* aba : UniPageControl2.Pages()) aba->SetEnabled(habilitadas);
}

// Everything that shows a seller, also what no seller replaces when the list has none.
void TfrmVendedores::LimpaControles() {
  lblNomeVend.SetCaption(kNomeVendVazio);
  pLimpaMov();
  pLimpaFilial();
  LimpaImpresso();
  lbVendedorMonitorado.ClearItems();
  // The key vector is cleared along with the rows to keep index alignment.
  chavesListas_[&lbVendedorMonitorado].clear();
  for (auto* edit : {&edtEmail, &edtEmailSenha, &edtDescMax, &edtComissao, &edtVarPrecoAcima, &edtVarPrecoAbaixo})
    edit->SetText("");
  for (auto* caixa : {&cbAtivo, &cbFlex, &cbSupervisor, &cbPreco1, &cbPreco2, &cbPreco3, &cbPreco4, &cbPreco5,
                      &cbApenasSaldo, &cbProdImagem, &cbRegraPreco, &cbHabDescCondPgto, &cbDescMaxCliente,
                      &cbHabTabPreco, &cbHabRepresentante})
    caixa->SetChecked(false);
  for (auto* combo : {&cbPrecoPadrao, &cbEditaPreco, &cbExpCli, &cbHabFinan, &cbVerifParc, &cbLimiteCred})
    combo->SetItemIndex(-1);
  cbSaldo.ClearItems();
  // Each combo and its parallel vector are cleared together. Until the vector is refilled,
  // MostraVendedor finds no match and selects no item.
  saldos_.clear();
  cbConceitoPreCad.ClearItems();
  conceitos_.clear();
  for (const auto& ligacao : Ligacoes()) {
    (this->*ligacao.lista).ClearItems();
    chavesListas_[&(this->*ligacao.lista)].clear();
  }
  LimpaVinculo();
  lblVendedorImpressoFake.SetCaption("");
  tbSupervisor.SetVisible(false);
  pnlRegraRegiao.SetVisible(false);
  MostraControlesTabPreco(false);
  MostraControlesRepresentante(false);
}

// Every control that shows a column of the seller, from the form's copy of the row. Setting
// them writes nothing: the write handlers run only on the user's own changes.
void TfrmVendedores::MostraVendedor() {
  // Without a seller, or with the row reset, the controls keep what LimpaControles left.
  if (!atual_ || vendedor_.size() == 0) return;
  const Row& r = vendedor_;
  edtEmail.SetText(r["EMAIL"].asString());
  // The password edit is never filled from the row.
  edtEmailSenha.SetText("");
  edtDescMax.SetText(TextoDaColuna(r, "DESCONTOMAX"));
  edtComissao.SetText(TextoDaColuna(r, "PERCCOMISSAO"));
  cbAtivo.SetChecked(Flag(r, "ATIVO"));
  cbFlex.SetChecked(Flag(r, "HABFLEX"));
  cbSupervisor.SetChecked(Flag(r, "SUPERVISOR"));
  const std::string padrao = Texto(r, "PRECOPADRAO");
  // A single digit from 0 to 5 is the item index itself. Anything else selects nothing.
  cbPrecoPadrao.SetItemIndex(padrao.size() == 1 && padrao[0] >= '0' && padrao[0] <= '5' ? padrao[0] - '0' : -1);
  // "A", "B" and "C" give 0 to 2. Any other value gives the fourth item, index 3.
  cbEditaPreco.SetItemIndex(IndicePorLetra(Texto(r, "HABALTPRECO"), "ABC", 3));
  // Only "T" selects the first item; anything else, including empty, selects the second.
  cbExpCli.SetItemIndex(Texto(r, "EXPORTACLIENTE") == "T" ? 0 : 1);
  // "0", "1" and "3" give indexes 0, 1 and 2; any other value gives 3. For example, "3" gives
  // index 2.
  cbHabFinan.SetItemIndex(IndicePorLetra(Texto(r, "QTDHISTFINANC"), "013", 3));
  const std::pair<qv::ui::CheckBox*, const char*> flags[] = {
      {&cbProdImagem, "HABILITAIMAGEM"},       {&cbApenasSaldo, "PRODSEMSALDO"},
      {&cbRegraPreco, "HABREGRAPRECO"},        {&cbDescMaxCliente, "DESCONTOMAXCLIENTE"},
      {&cbHabDescCondPgto, "HABDESCCONDPGTO"}, {&cbHabRepresentante, "HABREPRESENTANTE"},
      {&cbHabTabPreco, "HABTABELAPRECO"}};
  for (auto [caixa, coluna] : flags) caixa->SetChecked(Flag(r, coluna));
  // "A" gives 0, "B" gives 1 and anything else gives 2. The same mapping holds for VERIFLIMITECRED
  // below.
  cbVerifParc.SetItemIndex(IndicePorLetra(Texto(r, "VERIFPARCVENC"), "AB", 2));
  cbLimiteCred.SetItemIndex(IndicePorLetra(Texto(r, "VERIFLIMITECRED"), "AB", 2));
  qv::ui::CheckBox* precos[] = {&cbPreco1, &cbPreco2, &cbPreco3, &cbPreco4, &cbPreco5};
  // Columns PRECO1 to PRECO5, one per box.
  for (int n = 0; n < 5; ++n) precos[n]->SetChecked(Flag(r, "PRECO" + std::to_string(n + 1)));
  edtVarPrecoAcima.SetText(TextoDaColuna(r, "PERCVARPRECOA"));
  edtVarPrecoAbaixo.SetText(TextoDaColuna(r, "PERCVARPRECOB"));
  // Runs once the combos and the two variation edits hold this seller's values.
  HabilitaVariacoes();
  // A SALDO not among the loaded balance codes selects no item.
  const auto saldo = std::find(saldos_.begin(), saldos_.end(), Texto(r, "SALDO"));
  cbSaldo.SetItemIndex(saldo == saldos_.end() ? -1 : static_cast<int>(saldo - saldos_.begin()));
  const auto conceito = std::find(conceitos_.begin(), conceitos_.end(), Texto(r, "CODCONCEITO"));
  cbConceitoPreCad.SetItemIndex(conceito == conceitos_.end() ? -1 : static_cast<int>(conceito - conceitos_.begin()));
  // The region and customer-type lists show only when EXPORTACLIENTE is not "T", which is index 1.
  pnlRegraRegiao.SetVisible(cbExpCli.ItemIndex() == 1);
  MostraControlesTabPreco(cbHabTabPreco.Checked());
  MostraControlesRepresentante(cbHabRepresentante.Checked());
  tbSupervisor.SetVisible(cbSupervisor.Checked());
  MostraVinculo();
}

void TfrmVendedores::UniPageControl2Change() {
  // The add button is disabled only while index 5, the supervised-sellers tab, is active.
  UniButton5.SetEnabled(UniPageControl2.ActivePageIndex() != 5);
  if (!atual_) return;
  // Each tab's data loads when that tab is entered. Tab 0 is loaded by the selection itself, and
  // other indexes load nothing.
  switch (UniPageControl2.ActivePageIndex()) {
    case 1: CarregaProdutos(); break;
    case 2: CarregaClientes(); break;
    case 3: CarregaTabelaPreco(); break;
    case 4: pCarregaImpresso(); break;
    case 5: pListaSupervisionados(); break;  // the seller picker then adds supervised sellers
    case 6: CarregaRepresentantes(); break;
    default: break;
  }
}

void TfrmVendedores::AcrescentaItem(qv::ui::ListBox& lista, std::string codigo, std::string texto) {
  // The key is pushed with the text so row i keeps key i.
  chavesListas_[&lista].push_back(std::move(codigo));
  lista.AddItem(texto);
}

void TfrmVendedores::RetiraItem(qv::ui::ListBox& lista, int indice) {
  // `indice` must be a valid row; it is not checked here. The row and its key are erased at the
  // same position.
  auto& chaves = chavesListas_[&lista];
  auto itens = lista.Items();
  itens.erase(itens.begin() + indice);
  chaves.erase(chaves.begin() + indice);
  lista.SetItems(itens);
}

std::string TfrmVendedores::CodigoDoItem(const qv::ui::ListBox& lista, int indice) const {
  const auto it = chavesListas_.find(&lista);
  // An unknown list or an index out of range gives "".
  if (it == chavesListas_.end() || indice < 0 || indice >= static_cast<int>(it->second.size())) return {};
  return it->second[indice];
}

// ----------------------------------------------------------------------------------------- writes

void TfrmVendedores::Falha(const std::exception& erro) {
  GetSession().AddCommand({{"op", "error"}, {"text", qv::db::UserMessage(erro)}});
  // The redraw from vendedor_ puts back the stored values in place of whatever the user had typed.
  MostraVendedor();
}

std::optional<int64_t> TfrmVendedores::Grava(const ChaveVendedor& chave, std::string_view sql, Params params) {
  // EMP and COD come after the caller's own parameters, so every write is pinned to the seller
  // key.
  params.push_back({"EMP", chave.codempresa});
  params.push_back({"COD", chave.codven});
  try {
    // The affected-row count; AtualizaCampo reads 0 as a missing seller.
    return Banco().execute(sql, params);
  } catch (const std::exception& e) {
    Falha(e);
    // The failure has already been reported and the screen redrawn by Falha.
    return std::nullopt;
  }
}

void TfrmVendedores::GuardaNaCopia(std::string_view coluna, const Value& valor) {
  // A column absent from the row, or an empty row, leaves the copy untouched.
  const int i = vendedor_.size() ? vendedor_.indexOf(coluna) : -1;
  if (i >= 0) vendedor_.at(static_cast<size_t>(i)) = valor;
}

bool TfrmVendedores::AtualizaCampo(std::string_view coluna, const Value& valor) {
  // No seller selected, or a column outside the allowed list: false with no write.
  if (!atual_ || !ColunaDoFormulario(coluna)) return false;
  // For example, a stored 7.5000 and a typed 7,50 are equal, so this returns true with no database
  // write.
  if (vendedor_.has(coluna) && MesmoValor(vendedor_[coluna], valor)) return true;
  const std::string sql = "UPDATE TMOBILE SET " + std::string(coluna) +
                          " = :VALOR WHERE CODEMPRESA = :EMP AND CODVEN = :COD";
  const auto linhas = Grava(*atual_, sql, {{"VALOR", valor}});
  if (!linhas) return false;
  if (*linhas == 0) {  // another session removed the seller: the load disables the tabs
    ListVendedorChange();
    return false;
  }
  // The copy changes only after a successful write, so later redraws show what is stored.
  GuardaNaCopia(coluna, valor);
  return true;
}

void TfrmVendedores::GravaFlag(std::string_view coluna, const qv::ui::CheckBox& caixa) {
  AtualizaCampo(coluna, Value(FlagDe(caixa.Checked())));
}

void TfrmVendedores::GravaCombo(const qv::ui::ComboBox& combo, std::string_view coluna) {
  const std::string letra = LetraDe(combo);
  // An empty letter writes nothing.
  if (!letra.empty()) AtualizaCampo(coluna, Value(letra));
}

// Percentage edits: empty is 0, a number from 0 to 100 is written as a number and shown in the
// Brazilian form ("7,5"), other text and other numbers are refused.
void TfrmVendedores::GravaPercentual(qv::ui::Edit& edit, std::string_view coluna) {
  if (!atual_) return;
  const auto valor = NumeroDigitado(edit.Text());
  // 0 and 100 themselves are accepted. For example, "150" is out of range, "abc" is invalid and ""
  // writes 0.
  const bool foraDoPercentual = valor && (*valor < Currency() || *valor > Currency::fromUnits(100));
  if (!valor || foraDoPercentual) {
    ShowMessage(valor ? kForaDoPercentual : kValorInvalido);
    MostraVendedor();
    return;
  }
  // The edit is rewritten in the form's own style, so "7.50" becomes "7,5".
  edit.SetText(TextoNumero(*valor));
  AtualizaCampo(coluna, Value(*valor));
}

// ---------------------------------------------------------------------------------------- closing

void TfrmVendedores::btnFechar2Click() {
  // Focus moves to the top bar before closing.
  pnlTopo.SetFocus();
  // The desktop's seller list is refreshed only when that form exists in the session.
  if (auto* desktop = GetSession().Find<server::TPrincDesktop>()) desktop->pListaVendedores();
  Close();
}

void TfrmVendedores::Fecha() {
  pnlTopo.SetFocus();
  Close();
}

// ----------------------------------------------------------------------------------- registration

void RegistraVendedores(qv::ui::Application& app) {
  app.RegisterForm<TfrmVendedores>();
  app.RegisterForm<TfrmTutorial>();
  RegistraListasEscolha(app);
  // The desktop opens the session's single sellers form as a modal dialog.
  server::Aberturas().vendedores = [](qv::ui::Session& s) { s.Get<TfrmVendedores>().ShowModal(); };
}

}  // namespace qv::sellers
