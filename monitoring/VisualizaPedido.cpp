/*
 * Fills and shows a modal view of one sales movement. A header query is built from fixed SQL
 * pieces; its complete form adds the dates and the movement type's extra values. An items query
 * then adds one run-time panel per item inside sbProdutos and sums the flex consumption. Preenche
 * runs the header, extras and items in that order, and records the movement id only after all of
 * them succeed; the print button hands that id to pImprimeVenda. AbreVisualizaPedido takes the
 * session's form, fills it and shows it, and closes it whenever nothing is shown.
 */
#include "monitoring/VisualizaPedido.h"

#include "monitoring/VisualizaReport.h"

#include "monitoring/ConsultasPainel.h"
#include "platform/text/Numbers.h"
#include "platform/text/Utf8.h"
#include "platform/ui/Session.h"
#include "server/ServerModule.h"

namespace qv::monitoring {

using qv::db::Row;
using qv::db::Value;
using qv::ui::Event;

namespace {

constexpr int kLarguraForm = 565;
constexpr int kJanelaAlta = 800;  // from this window height on, the tall popup
constexpr const char* kImgProduto = "img/monitoramento/produto.svg";
// A 57-character name is shown whole. A 58-character one becomes 54 characters plus "...", 57 in
// all, and its full text moves to the label's hint.
constexpr long kNomeItemInteiro = 57;  // longer names are cut to 54 characters and "..."

// The header, with the dates and the extra values of the movement type for the whole fill.
constexpr const char* kCabecalho =
    "SELECT M.NUMEROMOV, M.IDMOV, VE.NOME AS NOMEVENDEDOR, M.CODVEN1,"
    " IIF(M.NOMECONSUMIDOR <> '', M.NOMECONSUMIDOR, IIF(F.NOMEFANTASIA <> '', F.NOMEFANTASIA, F.NOME)) AS NOMECLIENTE,"
    " IIF(M.ENDERECOENTREGA <> '', M.ENDERECOENTREGA, IIF(F.RUA <> '', F.RUA || ',' || COALESCE(F.BAIRRO, ''),"
    " 'ENDEREÇO NÃO PREENCHIDO')) AS ENDERECOENTREGA,"
    " M.VALORBRUTO, M.VALORFRETE, M.VALORDESC, M.VALORDESP, M.VALORLIQUIDO, COALESCE(M.CONTAFLEX, 0) CONTAFLEX,"
    " COALESCE(M.VALORTOTALFLEX, 0) VALORTOTALFLEX";
// Added only when completo is true. PreencheCabecalho reads the dates and PreencheExtras reads the
// HAB_, DESC_ and VALOREXTRA columns only in that case. A null send date falls back to the
// emission date cast to a timestamp, which is midnight, so TextoDataEnvio shows it as a plain
// date.
constexpr const char* kCabecalhoCompleto =
    ", M.CODTMV, COALESCE(M.DATAEMISSAO, CURRENT_DATE) AS DATAEMISSAO,"
    " IIF(MP.DATAENVIO IS NULL, CAST(M.DATAEMISSAO AS TIMESTAMP), MP.DATAENVIO) AS DATAENVIO,"
    " COALESCE(M.VALOREXTRA1, 0) AS VALOREXTRA1, COALESCE(M.VALOREXTRA2, 0) AS VALOREXTRA2,"
    " COALESCE(M.VALOREXTRA3, 0) AS VALOREXTRA3, COALESCE(M.VALOREXTRA4, 0) AS VALOREXTRA4,"
    " COALESCE(TMV.EDICAOEXTRA1, 'F') AS HAB_VLREXTRA1, COALESCE(TMV.EDICAOEXTRA2, 'F') AS HAB_VLREXTRA2,"
    " COALESCE(TMV.EDICAOEXTRA3, 'F') AS HAB_VLREXTRA3, COALESCE(TMV.EDICAOEXTRA4, 'F') AS HAB_VLREXTRA4,"
    " IIF(CHAR_LENGTH(TMV.NOMEEXTRA1) > 0, TMV.NOMEEXTRA1, 'VALOR EXTRA 1') AS DESC_EXTRA1,"
    " IIF(CHAR_LENGTH(TMV.NOMEEXTRA2) > 0, TMV.NOMEEXTRA2, 'VALOR EXTRA 2') AS DESC_EXTRA2,"
    " IIF(CHAR_LENGTH(TMV.NOMEEXTRA3) > 0, TMV.NOMEEXTRA3, 'VALOR EXTRA 3') AS DESC_EXTRA3,"
    " IIF(CHAR_LENGTH(TMV.NOMEEXTRA4) > 0, TMV.NOMEEXTRA4, 'VALOR EXTRA 4') AS DESC_EXTRA4";
// Left joins keep a movement that has no customer or seller row. The header's IIF then falls back
// from the consumer name to the trade name to the legal name.
constexpr const char* kJuncoes =
    " FROM TMOV M"
    " LEFT OUTER JOIN FCFO F ON F.CODEMPRESA = M.CODEMPRESA AND F.CODCFO = M.CODCFO"
    " LEFT OUTER JOIN TVENDEDOR VE ON VE.CODEMPRESA = M.CODEMPRESA AND VE.CODVEN = M.CODVEN1";
// The log is compared as text: it also holds customer codes such as 'C00042'.
constexpr const char* kJuncoesCompleto =
    " LEFT OUTER JOIN TMOBILEPEDIDO MP ON MP.CODEMPRESA = M.CODEMPRESA AND MP.TABELADESTINO = 'TMOV'"
    " AND MP.SEQUENCIALMOB = M.IDMOVMOBILE AND MP.SEQUENCIALZYN = CAST(M.IDMOV AS VARCHAR(30))"
    " LEFT OUTER JOIN TTIPOMOV TMV ON TMV.CODEMPRESA = M.CODEMPRESA AND TMV.CODTIPOMOV = M.CODTMV";
// Items come in NSEQ order, so the run-time rows are numbered and stacked in sequence order. A
// missing flex value is read as zero.
constexpr const char* kItens =
    "SELECT MI.IDMOV, MI.NSEQ, MI.CODPRD, P.NOMEFANTASIA, MI.CODUND, MI.VALORUNITARIO, MI.PRECOUNITARIO,"
    " MI.QUANTIDADE, MI.VALORTOTALITEM, COALESCE(MI.VALORCONSUMOFLEX, 0) VALORCONSUMOFLEX FROM TMOVITENS MI"
    " LEFT OUTER JOIN TPRODUTO P ON P.CODEMPRESA = MI.CODEMPRESA AND P.CODPRD = MI.CODPRD"
    " WHERE MI.CODEMPRESA = :EMP AND MI.IDMOV = :IDMOV ORDER BY MI.NSEQ";

// Null becomes a zero currency. The raw scaled integer is read back with four decimal places and
// printed with four, so a raw 125000 stands for 12.5.
std::string Quatro(const Value& v) {
  const auto valor = v.isNull() ? db::Currency() : v.asCurrency();
  return text::FormatFixed(text::Decimal::FromScaled(valor.raw(), 4), 4, ',', '.');
}

// A null quantity prints as zero through the money formatter, so it uses that formatter's places
// rather than the four of Quatro.
std::string Quantidade(const Value& v) { return text::FormatMoney(v.isNull() ? 0.0 : v.asDouble()); }

// The extra value n (0-based) shown by the view: its name label and value label.
struct ParExtra {
  qv::ui::Label* nome;
  qv::ui::Label* valor;
};

}  // namespace

// Null gives an empty text and a plain date gives the date alone. A timestamp gives date and time
// unless its time is exactly 00:00:00: 14:05:00 shows both, 00:00:00 only the date.
std::string TextoDataEnvio(const Value& v) {
  if (v.isNull()) return {};
  if (v.kind() != Value::Kind::Timestamp) return DataBR(v);
  const auto t = v.asTimestamp().time;
  return t.hour == 0 && t.minute == 0 && t.second == 0 ? DataBR(v) : DataHoraBR(v);
}

// The extra labels start hidden, with generic names and "0,00" values, so a short fill that never
// runs PreencheExtras still shows consistent defaults. Escape (key 27) closes the form, as the
// close button does.
TfrmVisualizaPedido::TfrmVisualizaPedido(qv::ui::Session& s) : Form(s, ClassName) {
  SetWidth(kLarguraForm);
  for (auto* extra : {&lblDescExtra1, &lblVlrExtra1, &lblDescExtra2, &lblVlrExtra2, &lblDescExtra3, &lblVlrExtra3,
                      &lblDescExtra4, &lblVlrExtra4})
    extra->SetVisible(false);
  lblDescExtra1.SetCaption("Valor Extra 1: ");
  lblDescExtra2.SetCaption("Valor Extra 2: ");
  lblDescExtra3.SetCaption("Valor Extra 3: ");
  lblDescExtra4.SetCaption("Valor Extra 4: ");
  for (auto* valor : {&lblVlrExtra1, &lblVlrExtra2, &lblVlrExtra3, &lblVlrExtra4, &lblFlexValor}) valor->SetCaption("0,00");
  lblDataEmissaoEnvio.SetHint("Data Emissão / Data Envio");
  UniButton2.SetCaption("Imprimir Venda");
  UniButton2.SetIcon("fas fa-print");
  UniButton1.SetCaption("Fechar Visualização");
  UniButton1.SetIcon("fas fa-times");
  On(UniButton1, qv::ui::ev::Click, &TfrmVisualizaPedido::UniButton1Click);
  On(UniButton2, qv::ui::ev::Click, &TfrmVisualizaPedido::UniButton2Click);
  OnKey(27, [this] { Close(); });
}

// The popup follows the browser window's height, not a screen the server may not have.
void TfrmVisualizaPedido::OnShow() {
  // Both heights grow by 80 together (530 to 610, 245 to 325), so the extra room goes entirely to
  // the item list. A viewport of exactly 800 already counts as tall.
  const bool alta = GetSession().ViewportHeight() >= kJanelaAlta;
  SetHeight(alta ? 610 : 530);
  sbProdutos.SetHeight(alta ? 325 : 245);
}

// The complete fill; pVisualizaPedido shares Preenche with completo false.
bool TfrmVisualizaPedido::PreencheMovimento(int64_t idmov) { return Preenche(idmov, true); }

bool TfrmVisualizaPedido::pVisualizaPedido(const std::string& idmov) {
  try {
    std::size_t usado = 0;
    // The whole text must be consumed. "42" fills movement 42, while "42x" stops after two
    // characters and returns false without querying. An empty, non-numeric or out-of-range text
    // throws and is caught below.
    const long long id = std::stoll(idmov, &usado);
    return usado == idmov.size() && Preenche(id, false);
  } catch (const std::exception&) {
    // Anything derived from std::exception, from the parse or from the fill itself, ends as false.
    return false;
  }
}

bool TfrmVisualizaPedido::Preenche(int64_t idmov, bool completo) {
  auto& sm = server::UniServerModule();
  // The SQL is joined from constants only, and the parameters carry the company and the id. With
  // completo false the row has no date or extra columns.
  const std::string sql = std::string(kCabecalho) + (completo ? kCabecalhoCompleto : "") + kJuncoes +
                          (completo ? kJuncoesCompleto : "") + " WHERE M.CODEMPRESA = :EMP AND M.IDMOV = :IDMOV";
  const auto linhas = sm.Conexao().query(sql, {{"EMP", sm.CodEmpresa()}, {"IDMOV", idmov}});
  // With no matching movement it returns false before touching any label, leaving the form as it
  // was.
  if (linhas.empty()) return false;
  PreencheCabecalho(linhas[0], completo);
  if (completo) PreencheExtras(linhas[0]);
  PreencheItens(idmov);
  // Recorded last, so an exception in the item query keeps the previously viewed id for the print
  // button.
  idmov_ = idmov;
  return true;
}

void TfrmVisualizaPedido::PreencheCabecalho(const Row& mov, bool completo) {
  lblNmrVenda.SetCaption(mov["NUMEROMOV"].asString());
  // Texts are cut to 50, 40 and 16 characters. The seller reads as "(code) name": code 7 and name
  // JOAO give "(7) JOAO".
  lblNomeCliente.SetCaption(text::FirstChars(mov["NOMECLIENTE"].asString(), 50));
  lblEndereco.SetCaption(text::FirstChars(mov["ENDERECOENTREGA"].asString(), 40));
  lblVendedor.SetCaption("(" + mov["CODVEN1"].asString() + ") " + text::FirstChars(mov["NOMEVENDEDOR"].asString(), 16));
  lblTotBruto.SetCaption(Dinheiro(mov["VALORBRUTO"]));
  lblDesp.SetCaption(Dinheiro(mov["VALORDESP"]));
  lblFrete.SetCaption(Dinheiro(mov["VALORFRETE"]));
  lblDesc.SetCaption(Dinheiro(mov["VALORDESC"]));
  lblTotLiq.SetCaption(Dinheiro(mov["VALORLIQUIDO"]));
  // The date columns exist in the row only on the complete fill.
  if (completo)
    lblDataEmissaoEnvio.SetCaption(DataBR(mov["DATAEMISSAO"]) + "  /  " + TextoDataEnvio(mov["DATAENVIO"]));
}

void TfrmVisualizaPedido::PreencheExtras(const Row& mov) {
  const ParExtra pares[] = {{&lblDescExtra1, &lblVlrExtra1},
                            {&lblDescExtra2, &lblVlrExtra2},
                            {&lblDescExtra3, &lblVlrExtra3},
                            {&lblDescExtra4, &lblVlrExtra4}};
  bool algum = false;
  for (int n = 1; n <= 4; ++n) {
    const std::string sufixo = std::to_string(n);
    // An extra counts only when its flag is exactly "T", and the query turns a missing flag into
    // 'F'. Disabled extras keep the hidden labels set by the constructor; flags T,F,F,T show pairs
    // 1 and 4.
    if (mov["HAB_VLREXTRA" + sufixo].asString() != "T") continue;
    // The index is n - 1 because n runs from 1 to match the column suffixes.
    const ParExtra& par = pares[n - 1];
    par.nome->SetCaption(mov["DESC_EXTRA" + sufixo].asString() + ": ");
    par.valor->SetCaption(Dinheiro(mov["VALOREXTRA" + sufixo]));
    par.nome->SetVisible(true);
    par.valor->SetVisible(true);
    algum = true;
  }
  // The bar is shown only when at least one extra was enabled.
  UniContainerPanel10.SetVisible(algum);
}

void TfrmVisualizaPedido::PreencheItens(int64_t idmov) {
  auto& sm = server::UniServerModule();
  const auto itens = sm.Conexao().query(kItens, {{"EMP", sm.CodEmpresa()}, {"IDMOV", idmov}});
  db::Currency flex;
  // Items are numbered from 1 in query order. The number names each row's controls, so names stay
  // distinct within one fill.
  int n = 0;
  for (const Row& item : itens) {
    pAdicionaItemPedido(item, ++n);
    flex += item["VALORCONSUMOFLEX"].asCurrencyOr({});
  }
  // The flex line appears only when the summed consumption is positive; a zero or negative sum
  // hides both labels. The raw sum is read at four decimal places, as in Quatro.
  const bool temFlex = flex > db::Currency();
  lblFlex.SetVisible(temFlex);
  lblFlexValor.SetVisible(temFlex);
  if (temFlex) lblFlexValor.SetCaption(text::FormatMoney(text::Decimal::FromScaled(flex.raw(), 4)));
}

void TfrmVisualizaPedido::pAdicionaItemPedido(const Row& item, int n) {
  const std::string i = std::to_string(n);
  // Control names carry the item number: pnl_3, img_3, then lbl_3, lbl2_3 and so on for the
  // labels.
  auto& pnl = Create<qv::ui::Panel>("pnl_" + i, &sbProdutos);
  pnl.AddClass("qv-item-pedido");
  pnl.SetHoverClass("effectPanel");
  auto& img = Create<qv::ui::Image>("img_" + i, &pnl);
  img.SetSrc(kImgProduto);
  img.SetBounds(3, 3, 50, 41);
  img.AddClass("qv-item-imagem");
  // Each label name gets "_" plus the item number and is placed inside this item's panel.
  auto rotulo = [&](const std::string& nome, int left, int top, const std::string& texto, const char* classe) {
    return &CriaRotulo(*this, nome + "_" + i, pnl, left, top, texto, classe);
  };
  const std::string nome = item["NOMEFANTASIA"].asString();
  const std::string codigo = "(" + item["CODPRD"].asString() + ") - ";
  // Length is counted with CharCount rather than by bytes, so accented names are measured by their
  // letters.
  const bool inteiro = text::CharCount(nome) <= kNomeItemInteiro;
  auto* titulo = rotulo("lbl", 63, 5, codigo + (inteiro ? nome : text::FirstChars(nome, 54) + "..."), "qv-item-negrito");
  // Only cut names get a hint.
  if (!inteiro) titulo->SetHint(nome);
  rotulo("lbl2", 63, 28, "Preço Unitário: ", "qv-item-texto");
  rotulo("lbl3", 151, 28, Quatro(item["PRECOUNITARIO"]), "qv-item-texto");
  rotulo("lbl4", 227, 28, "Quantidade: ", "qv-item-texto");
  rotulo("lbl5", 302, 28, Quantidade(item["QUANTIDADE"]), "qv-item-texto");
  rotulo("lbl6", 387, 28, "Total R$: ", "qv-item-negrito");
  rotulo("lbl7", 451, 28, Quatro(item["VALORTOTALITEM"]), "qv-item-negrito");
}

// Closing frees the form with its item rows at once; freeing the rows one by one first would
// only send their removal to a page that drops the form anyway.
void TfrmVisualizaPedido::UniButton1Click() { Close(); }

// Prints idmov_, which is the movement of the last successful fill or the value DefineIdMov set,
// and 0 before either.
void TfrmVisualizaPedido::UniButton2Click() { pImprimeVenda(GetSession(), idmov_); }

qv::ui::Label& CriaRotulo(qv::ui::Form& form, const std::string& nome, qv::ui::Control& pai, int left, int top,
                          const std::string& texto, const char* classe) {
  auto& lbl = form.Create<qv::ui::Label>(nome, &pai);
  lbl.SetCaption(texto);
  // Width and height are passed as zero; only the position is set here.
  lbl.SetBounds(left, top, 0, 0);
  lbl.AddClass(classe);
  return lbl;
}

bool AbreVisualizaPedido(qv::ui::Session& s, int64_t idmov) {
  // A form already showing for this session is closed first, so the fill below never runs on a
  // view that is on screen.
  if (auto* aberto = s.Find<TfrmVisualizaPedido>(); aberto && aberto->Showing()) aberto->Close();
  auto& form = s.Get<TfrmVisualizaPedido>();
  try {
    // When found, the form is shown modally and the call returns true. When not found, control
    // falls through to Close and false.
    if (form.PreencheMovimento(idmov)) {
      form.ShowModal();
      return true;
    }
  } catch (const std::exception&) {
    form.Close();  // not shown: the next opening starts from the design
    throw;         // a fill that failed reaches the error display
  }
  form.Close();
  return false;
}

}  // namespace qv::monitoring
