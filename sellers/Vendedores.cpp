#include "sellers/Vendedores.h"

#include <algorithm>
#include <array>
#include <map>
#include <ctime>
#include <regex>

#include "platform/text/Dates.h"
#include "platform/text/Numbers.h"
#include "platform/text/TextHelpers.h"
#include "platform/text/Utf8.h"
#include "sellers/EscolhasSimples.h"
#include "sellers/FormEscolha.h"
#include "sellers/FormsEscolhaSimples.h"
#include "sellers/TiposMovimento.h"
#include "sellers/TutorialPlayer.h"
#include "server/AberturasDesktop.h"
#include "server/ConfigNuvem.h"
#include "server/Funcoes.h"
#include "server/PrincipalDesktop.h"
#include "server/ServerModule.h"

namespace qv::sellers {

using qv::db::Currency;
using qv::db::Params;
using qv::db::Row;
using qv::db::Value;
using qv::ui::AlertType;
using qv::ui::Event;
namespace ev = qv::ui::ev;

namespace {

constexpr int kNomeLista = 16;     // characters of a seller's name in the list
constexpr int kNomeConceito = 20;  // characters of a concept's description in its combo
constexpr int kEsc = 27;
constexpr const char* kNomeVendVazio = "[000] - Vendedor";  // the top bar without a seller
constexpr int kEnter = 13;

constexpr const char* kValorInvalido = "Valor inválido.";
constexpr const char* kEmailCadastrado = "E-mail já cadastrado, favor tentar novamente.";
constexpr const char* kSucesso = "Usuário autenticado com sucesso!";
constexpr const char* kInvalida = "Autenticação inválida.";
constexpr const char* kRequisicao = "Autenticação";  // the request id of the binding's sign-in
constexpr const char* kVerde = "#008000";
constexpr const char* kMarrom = "#800000";
constexpr const char* kPreto = "#000000";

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

// The ERP parameters of the products tab, read together.
constexpr const char* kParametrosProdutos =
    "SELECT PARAMETRO, PARVALOR FROM GPARAMETROS WHERE CODEMPRESA = :EMP AND (PARAMETRO STARTING WITH 'T_NOMESALDO' "
    "OR PARAMETRO STARTING WITH 'T_USAPRECOPROD' OR PARAMETRO STARTING WITH 'T_NOMEDOPRECOPROD')";

// A seller's removal: its links, then its row, unless an order of the seller exists by then.
// Supervisor links stay (they name ERP sellers).
constexpr std::array<const char*, 7> kExclusaoLigacoes = {
    "DELETE FROM TMOBILERELPRODUTO WHERE CODEMPRESA = :EMP AND CODVEN = :COD",
    "DELETE FROM TMOBILETABPRECO WHERE CODEMPRESA = :EMP AND CODVEN = :COD",
    "DELETE FROM TMOBILEREGIAO WHERE CODEMPRESA = :EMP AND CODVEN = :COD",
    "DELETE FROM TMOBILEFCFOTIPO WHERE CODEMPRESA = :EMP AND CODVEN = :COD",
    "DELETE FROM TMOBILETIPOMOV WHERE CODEMPRESA = :EMP AND CODVEN = :COD",
    "DELETE FROM TMOBILEFILIAL WHERE CODEMPRESA = :EMP AND CODVEN = :COD",
    "DELETE FROM TMOBILEREL WHERE CODEMPRESA = :EMP AND CODVEN = :COD"};
constexpr const char* kExclusaoVendedor =
    "DELETE FROM TMOBILE WHERE CODEMPRESA = :EMP AND CODVEN = :COD "
    "AND NOT EXISTS (SELECT 1 FROM TMOBILEPEDIDO TMP WHERE TMP.CODVEN = :COD)";
constexpr const char* kPedidosVendedor = "SELECT COUNT(*) FROM TMOBILEPEDIDO TMP WHERE TMP.CODVEN = :COD";

// Thrown inside the removal's transaction to roll it back: the seller has orders now.
struct VendedorComPedidos {};

// The TMOBILE columns the form writes one at a time.
bool ColunaDoFormulario(std::string_view coluna) {
  static constexpr std::array<std::string_view, 23> kColunas = {
      "ATIVO", "HABFLEX", "DESCONTOMAX", "PERCCOMISSAO", "PRECOPADRAO", "SALDO", "PRODSEMSALDO", "HABILITAIMAGEM",
      "HABREGRAPRECO", "HABDESCCONDPGTO", "HABALTPRECO", "PERCVARPRECOA", "PERCVARPRECOB", "EXPORTACLIENTE",
      "VERIFPARCVENC", "VERIFLIMITECRED", "QTDHISTFINANC", "DESCONTOMAXCLIENTE", "CODCONCEITO", "HABTABELAPRECO",
      "HABREPRESENTANTE", "SUPERVISOR", "EMAIL"};
  return std::find(kColunas.begin(), kColunas.end(), coluna) != kColunas.end();
}

bool EhNumero(const Value& v) {
  return v.kind() == Value::Kind::Int || v.kind() == Value::Kind::Scaled || v.kind() == Value::Kind::Double;
}

// Whether the form's copy already holds `novo`; numbers compare as numbers ("7,5" = 7.50).
bool MesmoValor(const Value& guardado, const Value& novo) {
  if (guardado.isNull() || novo.isNull()) return guardado.isNull() && novo.isNull();
  if (EhNumero(novo)) {
    const auto antes = guardado.asCurrencyOr(Currency::fromRaw(INT64_MIN));
    return antes == novo.asCurrency();
  }
  return guardado.asString() == novo.asString();
}

std::string Texto(const Row& r, std::string_view coluna) { return qv::text::Trim(r[coluna].asString()); }
bool Flag(const Row& r, std::string_view coluna) { return Texto(r, coluna) == "T"; }
std::string TextoDaColuna(const Row& r, std::string_view coluna) {
  return r[coluna].isNull() ? std::string() : TextoNumero(r[coluna].asCurrencyOr(Currency()));
}
const char* FlagDe(bool marcado) { return marcado ? "T" : "F"; }

// The first letter of a combo's item, upper-cased ("A - Edita Preço" gives "A").
std::string LetraDe(const qv::ui::ComboBox& combo) {
  const std::string item = combo.Selected();
  return item.empty() ? std::string() : qv::text::UpperCase(qv::text::FirstChars(item, 1));
}

int IndicePorLetra(const std::string& valor, std::string_view letras, int outro) {
  const auto pos = valor.size() == 1 ? letras.find(valor[0]) : std::string_view::npos;
  return pos == std::string_view::npos ? outro : static_cast<int>(pos);
}

// "|1| - João da Silva" shows the name from after "| - ".
std::string NomeDoItem(const std::string& item) {
  const auto pos = item.find("| - ");
  return pos == std::string::npos ? item : item.substr(pos + 4);
}

std::string DataHora(std::chrono::system_clock::time_point t) {
  const std::time_t segundos = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&segundos, &local);
  return qv::text::FormatDateTimeBR(
      {{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}, local.tm_hour, local.tm_min, local.tm_sec});
}

qv::db::Database& Banco() { return server::UniServerModule().Conexao(); }
int CodEmpresa() { return server::UniServerModule().CodEmpresa(); }

}  // namespace

// ------------------------------------------------------------------------------- helpers

std::string fExtraiToken(std::string_view texto, int indice, char separador) {
  std::size_t inicio = 0;
  for (int i = 0; i < indice; ++i) {
    const auto pos = texto.find(separador, inicio);
    if (pos == std::string_view::npos) return {};
    inicio = pos + 1;
  }
  const auto fim = texto.find(separador, inicio);
  if (fim == std::string_view::npos) return indice == 0 ? std::string(texto) : std::string(texto.substr(inicio));
  return std::string(texto.substr(inicio, fim - inicio));
}

std::string TextoNumero(const Currency& valor) {
  return qv::text::FormatUpTo(qv::text::Decimal::FromScaled(valor.raw(), 4), 2, ',');
}

std::optional<Currency> NumeroDigitado(std::string_view texto) {
  static const std::regex kNumero(R"(^-?(\d+([.,]\d*)?|[.,]\d+)$)");
  std::string limpo = qv::text::Trim(texto);
  if (limpo.empty()) return Currency();
  if (!std::regex_match(limpo, kNumero)) return std::nullopt;
  std::replace(limpo.begin(), limpo.end(), ',', '.');
  return Currency::parse(limpo);
}

std::vector<std::string> LinhasUsuario(const qv::cloud::Account& u) {
  std::vector<std::string> linhas{"UID: " + u.localId};
  if (u.disabled) linhas.push_back(*u.disabled ? "  User is disabled" : "  User is not disabled");
  if (!u.displayName.empty()) linhas.push_back("Display name: " + u.displayName);
  if (!u.email.empty()) {
    linhas.push_back("EMail: " + u.email);
    if (u.emailVerified) linhas.push_back(*u.emailVerified ? "  EMail is verified" : "  EMail is not verified");
  }
  if (u.createdAt) linhas.push_back("User created at: " + DataHora(*u.createdAt));
  if (u.lastLoginAt) linhas.push_back("Last login at: " + DataHora(*u.lastLoginAt));
  if (!u.photoUrl.empty()) linhas.push_back("Photo URL: " + u.photoUrl);
  // The refresh token stays on the server: the memo's text reaches the page.
  if (!u.providers.empty()) {
    linhas.push_back(std::to_string(u.providers.size()) + " Providers:");
    int n = 0;
    for (const auto& p : u.providers) {
      const std::string i = "  [" + std::to_string(++n) + "] ";
      linhas.push_back(i + "Provider Id: " + p.providerId);
      const std::pair<const char*, const std::string*> opcionais[] = {{"Federated Id: ", &p.federatedId},
                                                                      {"Raw Id: ", &p.rawId},
                                                                      {"Email: ", &p.email},
                                                                      {"Display Name: ", &p.displayName},
                                                                      {"Screen Name: ", &p.screenName}};
      for (const auto& [rotulo, valor] : opcionais)
        if (!valor->empty()) linhas.push_back(i + rotulo + *valor);
    }
  }
  return linhas;
}

// ------------------------------------------------------------------------------- link lists

// One list of linked records of a tab: how it is read, shown and removed.
struct TfrmVendedores::Ligacao {
  qv::ui::ListBox TfrmVendedores::*lista;
  const char* consulta;   // CODIGO and DESCRICAO (and PERCENTCOMISSAO) of the seller :EMP, :COD
  const char* separador;  // between the code and the description
  const char* exclusao;   // one link of :EMP, :COD by :CODIGO
  bool codigoNumerico;
  bool comissao;
};

namespace {

const std::array<TfrmVendedores::Ligacao, 7>& Ligacoes();

}  // namespace

// ------------------------------------------------------------------------------- design

TfrmVendedores::TfrmVendedores(qv::ui::Session& s) : Form(s, ClassName) {
  SetCaption("Quorvo - Vendedores");
  SetWidth(822);
  SetHeight(621);
  DesenhaTopoELista();
  DesenhaGeral();
  DesenhaProdutos();
  DesenhaClientes();
  DesenhaTabelasERepresentantes();
  DesenhaRodape();
  DesenhaDialogos();
  for (const auto& ligacao : Ligacoes())
    (this->*ligacao.lista).On(ev::DblClick, [this, &ligacao](const Event& e) { RemoveLigacao(ligacao, e); });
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
  btnFechar.SetVisible(false);
  On(btnFechar, ev::Click, &TfrmVendedores::Fecha);
  On(ListVendedor, ev::Click, &TfrmVendedores::ListVendedorClick);

  UniPageControl2.AddClass("tabHomeGraficos");
  const std::pair<qv::ui::TabSheet*, const char*> icones[] = {
      {&tbGeral, "fas fa-bars"},          {&tbProdutos, "fas fa-cubes"},  {&tbClientes, "fas fa-user"},
      {&tbTabelaPreco, "fas fa-funnel-dollar"}, {&tbParametros, "fas fa-users-cog"}, {&tbSupervisor, "fas fa-users"},
      {&tbRepresentante, "fas fa-user"}};
  for (auto [aba, icone] : icones) aba->SetIcon(icone);
  UniTabSheet3.SetVisible(false);
  tbSupervisor.SetVisible(false);
  On(UniPageControl2, ev::Change, &TfrmVendedores::UniPageControl2Change);
}

void TfrmVendedores::DesenhaGeral() {
  edtDescMax.SetPlaceholder("0,00");
  edtDescMax.AddClass("editVendedores");
  edtDescMax.On(ev::Exit, [this](const Event&) { GravaNumero(edtDescMax, "DESCONTOMAX"); });
  edtComissao.SetPlaceholder("0,00");
  edtComissao.SetVisible(false);
  lblComissao.SetVisible(false);
  edtComissao.On(ev::Exit, [this](const Event&) { GravaNumero(edtComissao, "PERCCOMISSAO"); });
  cbAtivo.SetCaption("Ativo");
  cbAtivo.On(ev::Click, [this](const Event&) { GravaFlag("ATIVO", cbAtivo); });
  cbFlex.SetCaption("Usa Flex");
  cbFlex.On(ev::Click, [this](const Event&) { GravaFlag("HABFLEX", cbFlex); });
  // Shown: nothing else in the system makes a seller a supervisor.
  cbSupervisor.SetCaption("Supervisor");
  cbSupervisor.On(ev::Click, [this](const Event&) {
    GravaFlag("SUPERVISOR", cbSupervisor);
    tbSupervisor.SetVisible(cbSupervisor.Checked());
  });

  UniContainerPanel3.AddClass("pnlVendedoresStyle");
  edtEmail.AddTrigger({"fas fa-times", "Limpar USER_UID do usuário", false});
  edtEmail.OnTrigger([this](int botao) { edtEmailTrigger(botao); });
  // The stored password never reaches the page: the field starts empty.
  edtEmailSenha.SetPlaceholder("********");
  edtEmailSenha.SetScreenMask("Autenticando...", &UniContainerPanel3);
  // One sign-in per user action: leaving the field right after Enter belongs to the Enter's
  // attempt, and so does every exit while the values are those of an attempt whose failure a
  // dialog told (the dialog takes the focus and gives it back). After a failure told only by the
  // label (a time-out), leaving the field tries again; Enter always does.
  edtEmailSenha.On(ev::Exit, [this](const Event&) {
    const bool daMesmaAcao = (saidaDoEnter_ || falhaAvisada_) && tentativa_ == ValoresDoVinculo();
    saidaDoEnter_ = false;
    if (!daMesmaAcao) pAutenticaEmail();
  });
  edtEmailSenha.On(ev::KeyPress, [this](const Event& e) {
    if (e.Int("key") != kEnter) return;
    pAutenticaEmail();
    saidaDoEnter_ = true;
  });
  UniLabel9.SetCaption("...");
  UniButton1.SetCaption("Autenticar");
  UniButton1.SetIcon("fas fa-user");
  UniButton1.SetVisible(false);
  UniButton1.SetScreenMask("Autenticando...", &UniContainerPanel3);
  UniButton1.On(ev::Click, [this](const Event&) { pAutenticaEmail(); });
  UniButton7.SetIcon("fas fa-times");
  UniButton7.SetHint("Remover E-mail / UID");
  UniButton7.SetVisible(false);
  On(UniButton7, ev::Click, &TfrmVendedores::UniButton7Click);
  UniButton8.SetHint("Validar E-mail / UID");
  UniButton8.SetVisible(false);

  UniButton11.SetCaption("Adicionar Movimento");
  UniButton11.SetIcon("fas fa-plus");
  On(UniButton11, ev::Click, &TfrmVendedores::UniButton11Click);
  UniButton12.SetCaption("Filial / Local de Estoque");
  UniButton12.SetIcon("fas fa-plus");
  On(UniButton12, ev::Click, &TfrmVendedores::UniButton12Click);
}

void TfrmVendedores::DesenhaProdutos() {
  qv::ui::CheckBox* precos[] = {&cbPreco1, &cbPreco2, &cbPreco3, &cbPreco4, &cbPreco5};
  for (int n = 0; n < 5; ++n) {
    precos[n]->SetCaption("Preço " + std::to_string(n + 1));
    precos[n]->On(ev::Click, [this](const Event&) { MudaPrecos(); });
  }
  cbPrecoPadrao.SetItems(
      {"0 - (Livre)", "1 - (Preço 1)", "2 - (Preço 2)", "3 - (Preço 3)", "4 - (Preço 4)", "5 - (Preço 5)"});
  cbPrecoPadrao.On(ev::Change, [this](const Event&) { MudaPrecos(); });
  On(cbSaldo, ev::Change, &TfrmVendedores::cbSaldoSelect);
  cbApenasSaldo.SetCaption("Incluir Produtos sem Saldo");
  cbApenasSaldo.On(ev::Click, [this](const Event&) { GravaFlag("PRODSEMSALDO", cbApenasSaldo); });
  cbProdImagem.SetCaption("Incluir Imagens de Produtos");
  cbProdImagem.On(ev::Click, [this](const Event&) { GravaFlag("HABILITAIMAGEM", cbProdImagem); });
  cbRegraPreco.SetCaption("Regra de Preço");
  cbRegraPreco.On(ev::Click, [this](const Event&) { GravaFlag("HABREGRAPRECO", cbRegraPreco); });
  cbHabDescCondPgto.SetCaption("Acrésc/Desc. Condição Pgto.");
  On(cbHabDescCondPgto, ev::Click, &TfrmVendedores::cbHabDescCondPgtoClick);
  cbEditaPreco.SetItems(
      {"A - Edita Preço", "B - Não Edita", "C - Edita Fora Promoção", "D - Seleciona Preço (Não Edita)"});
  On(cbEditaPreco, ev::Change, &TfrmVendedores::cbEditaPrecoSelect);
  for (auto* lbl : {&lblVarPrecoAcima, &lblVarPrecoAbaixo}) lbl->SetCaption("Variação Preço %:");
  edtVarPrecoAcima.SetPlaceholder("0,00");
  edtVarPrecoAcima.On(ev::Exit, [this](const Event&) { GravaNumero(edtVarPrecoAcima, "PERCVARPRECOA"); });
  edtVarPrecoAbaixo.SetPlaceholder("0,00");
  edtVarPrecoAbaixo.On(ev::Exit,
                       [this](const Event&) { GravaNumero(edtVarPrecoAbaixo, "PERCVARPRECOB"); });
  Pesquisa(UniEdit13, false, Escolha::TipoProd, listTipoProd);
  Pesquisa(UniEdit14, false, Escolha::GrupoProduto, listGrupoProd);
  Pesquisa(UniEdit1, false, Escolha::FabricanteProduto, listFabProd);
}

void TfrmVendedores::DesenhaClientes() {
  cbExpCli.SetItems({"Todos", "Regra"});
  On(cbExpCli, ev::Change, &TfrmVendedores::cbExpCliSelect);
  cbVerifParc.SetItems({"Avisa", "Barra", "Não Confere"});
  cbVerifParc.On(ev::Change, [this](const Event&) { GravaCombo(cbVerifParc, "VERIFPARCVENC"); });
  cbLimiteCred.SetItems({"Avisa", "Barra", "Não Confere"});
  cbLimiteCred.SetVisible(false);
  lblLimiteCred.SetVisible(false);
  cbLimiteCred.On(ev::Change, [this](const Event&) { GravaCombo(cbLimiteCred, "VERIFLIMITECRED"); });
  cbHabFinan.SetItems({"0 - Nenhum", "1 - Título", "3 - Títulos", "5 - Títulos"});
  cbHabFinan.On(ev::Change, [this](const Event&) {
    const std::string letra = LetraDe(cbHabFinan);
    if (!letra.empty()) AtualizaCampo("QTDHISTFINANC", Value(static_cast<long long>(letra[0] - '0')));
  });
  cbDescMaxCliente.SetCaption("Valida Desconto Máximo");
  cbDescMaxCliente.On(ev::Click, [this](const Event&) { GravaFlag("DESCONTOMAXCLIENTE", cbDescMaxCliente); });
  On(cbConceitoPreCad, ev::Change, &TfrmVendedores::cbConceitoPreCadSelect);
  pnlRegraRegiao.SetVisible(false);
  tbRegiao.SetIcon("fas fa-flag");
  tbTipoCliente.SetIcon("fas fa-user-tag");
  Pesquisa(edtRegiao, false, Escolha::Regiao, listRegiao);
  Pesquisa(edtTipoCliente, false, Escolha::TipoCliente, listTipoCliente);
}

void TfrmVendedores::DesenhaTabelasERepresentantes() {
  cbHabTabPreco.SetCaption("Habilita Tabela de Preço");
  On(cbHabTabPreco, ev::Click, &TfrmVendedores::cbHabTabPrecoClick);
  lblTabPreco.SetCaption("Tabela de Preço:");
  lblTabPreco2.SetCaption("Dois cliques p/ excluir a tabela de preço!");
  Pesquisa(edtPesqTabPreco, true, Escolha::TabPreco, listTabPreco);
  MostraControlesTabPreco(false);
  cbHabRepresentante.SetCaption("Habilita Representante");
  On(cbHabRepresentante, ev::Click, &TfrmVendedores::cbHabRepresentanteClick);
  lblRepresentante.SetCaption("Representante:");
  lblRepresentante2.SetCaption("Dois cliques p/ excluir representantes!");
  listRepresentante.SetHint("Código - Descrição - % Comissão");
  Pesquisa(edtPesqRepresentante, true, Escolha::Representante, listRepresentante);
  MostraControlesRepresentante(false);
  cbCabecalhoImpresso.SetItems({"Razão Social", "Nome Fantasia", "Personalizado"});
  lblTextoCabImpresso.SetCaption("Texto Personalizado:");
  cbParamRazao.SetCaption("Habilitar Razão Social");
  cbParamCNPJ.SetCaption("Habilitar CNPJ");
  cbFilialImpresso.On(ev::Change, [this](const Event&) { pCarregaImpresso(); });
  cbCabecalhoImpresso.On(ev::Change, [this](const Event&) {
    pGravaImpresso();
    pCarregaImpresso();
  });
  for (auto* caixa : {&cbParamRazao, &cbParamCNPJ}) {
    caixa->SetScreenMask("Atualizando...");
    caixa->On(ev::Click, [this](const Event&) {
      pAtualizaImpresso();
      pGravaImpresso();
    });
  }
  edtTextoImpresso.SetUpperCase(true);
  edtTextoImpresso.SetMaxLength(30);
  edtTextoImpresso.On(ev::Exit, [this](const Event&) { pGravaImpresso(); });
  // The preview follows the typing.
  edtTextoImpresso.OnKeyUp([this] {
    if (!qv::text::Trim(edtTextoImpresso.Text()).empty()) lblImpFantasia.SetCaption(edtTextoImpresso.Text());
  });
  cbFilialSupervisor.On(ev::Change, [this](const Event&) { pListaSupervisionados(); });
  edtVendedorSupervisor.AddTrigger({"x-form-search-trigger fas fa-search", "Buscar Vendedor"});
  edtVendedorSupervisor.OnTrigger([this](int botao) { edtVendedorSupervisorTrigger(botao); });
  On(lbVendedorMonitorado, ev::DblClick, &TfrmVendedores::lbVendedorMonitoradoDblClick);
}

void TfrmVendedores::DesenhaRodape() {
  UniButton3.SetCaption("Importar Configuração");
  UniButton3.SetVisible(false);
  On(UniButton3, ev::Click, &TfrmVendedores::MostraTutorial);
  cbVendAtivo.SetCaption("Visualizar Somente Ativos");
  cbVendAtivo.SetChecked(true);
  On(cbVendAtivo, ev::Click, &TfrmVendedores::cbVendAtivoClick);
  btnFechar2.SetCaption("Fechar");
  btnFechar2.AddClass("btn");
  btnFechar2.AddClass("btn-dark");
  On(btnFechar2, ev::Click, &TfrmVendedores::btnFechar2Click);
  memUser.SetReadOnly(true);
}

void TfrmVendedores::DesenhaDialogos() {
  AlertaDeletaVen.ShowCancelButton = true;
  AlertaDeletaVen.FocusCancel = true;
  AlertaDeletaVen.CancelButtonText = "Cancelar";
  On(AlertaDeletaVen, ev::Confirm, &TfrmVendedores::AlertaDeletaVenConfirm);

  AlertAutenticacao.Type = AlertType::Error;
  AlertAutenticacao.Title = "Autenticação Inválida";
  AlertAutenticacao.ConfirmButtonText = "Visualizar Tutorial";
  AlertAutenticacao.CancelButtonText = "Cancelar";
  AlertAutenticacao.ShowLoaderOnConfirm = true;
  On(AlertAutenticacao, ev::Confirm, &TfrmVendedores::AlertAutenticacaoConfirm);
  TutorialTimer.SetInterval(500);
  TutorialTimer.SetEnabled(false);
  On(TutorialTimer, ev::Timer, &TfrmVendedores::TutorialTimerTimer);

  AlertaCondPgto.Type = AlertType::Info;
  AlertaCondPgto.Title = "Leia com atenção!";
  AlertaCondPgto.ConfirmButtonText = "Confirmar";
  AlertaCondPgto.CancelButtonText = "Cancelar";
  AlertaCondPgto.ShowCancelButton = true;
  AlertaCondPgto.ShowLoaderOnConfirm = true;
  On(AlertaCondPgto, ev::Confirm, &TfrmVendedores::AlertaCondPgtoConfirm);
  AlertOptions.Type = AlertType::Info;
  AlertOptions.Title = "Opções do Movimento";
  AlertOptions.ShowConfirmButton = false;
  AlertOptions.ShowCloseButton = true;
  AlertOptions.Padding = 20;
  // Cancelling puts the box that asked back to what is stored.
  AlertaCondPgto.OnCancel([this](const Event&) { MostraVendedor(); });
}

// A search trigger opens the pick list of its kind for the current seller; the rows it linked
// join `lista`, without a selection load.
void TfrmVendedores::Pesquisa(qv::ui::Edit& edit, bool soBotao0, Escolha escolha, qv::ui::ListBox& lista) {
  edit.AddTrigger({"fas fa-search", "Pesquisar"});
  edit.OnTrigger([this, soBotao0, escolha, &lista](int botao) {
    if ((soBotao0 && botao != 0) || !atual_) return;
    auto& picker = ListaDe(GetSession(), escolha);
    picker.AoVincular = [this, &lista](const std::vector<std::string>& linhas) {
      for (const auto& linha : linhas) AcrescentaItem(lista, fExtraiToken(linha, 1, '|'), linha);
    };
    picker.Abre(*atual_);
  });
}

// New sellers; on the supervisor tab the button is disabled and the tab's edit opens the picker.
void TfrmVendedores::UniButton5Click() {
  auto& picker = GetSession().Get<TfrmVendedorLista>();
  picker.AoIncluir = [this](const std::string& linha, const std::string& codven) {
    AcrescentaItem(ListVendedor, codven, linha);
    ListVendedor.SetItemIndex(ListVendedor.Count() - 1);
    ListVendedorChange();
  };
  picker.Abre(std::nullopt);
}

void TfrmVendedores::UniButton11Click() {
  if (!atual_) return;
  auto& picker = GetSession().Get<TfrmMovLista>();
  picker.AoVincular = [this] { ListVendedorChange(); };
  picker.Abre(*atual_);
}

void TfrmVendedores::UniButton12Click() {
  if (!atual_) return;
  auto& picker = GetSession().Get<TfrmFilial>();
  picker.AoVincular = [this] { ListVendedorChange(); };
  picker.Abre(*atual_);
}


// ------------------------------------------------------------------------------- list and selection

void TfrmVendedores::OnShow() {
  pCarregaVendedores();
  ListVendedorChange();
}

void TfrmVendedores::pCarregaVendedores() {
  MostraGeral();
  ListVendedor.ClearItems();
  auto& chaves = chavesListas_[&ListVendedor];
  chaves.clear();
  qv::db::Rows rows;
  try {
    rows = Banco().query(kListaVendedores, {{"EMP", CodEmpresa()}, {"ATIVO", FlagDe(cbVendAtivo.Checked())}});
  } catch (const std::exception& e) {
    Falha(e);
  }
  std::vector<std::string> itens;
  for (const auto& r : rows) {
    chaves.push_back(r["CODVEN"].asString());
    itens.push_back("|" + chaves.back() + "| - " + qv::text::FirstChars(r["NOMEVEND"].asString(), kNomeLista));
  }
  ListVendedor.SetItems(itens);
  if (!itens.empty()) {
    ListVendedor.SetItemIndex(0);
    lblNomeVend.SetCaption(itens[0]);
  }
}

void TfrmVendedores::ListVendedorClick(const Event& e) {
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
    if (rows.empty()) return false;
    vendedor_ = std::move(rows[0]);
    return true;
  } catch (const std::exception& e) {
    Falha(e);
    return false;
  }
}

void TfrmVendedores::ListVendedorChange() {
  MostraGeral();
  memUser.Clear();
  atual_.reset();
  vendedor_ = Row();
  chaveDialogo_.reset();
  tentativa_.reset();
  saidaDoEnter_ = false;
  falhaAvisada_ = false;
  LimpaControles();
  const int indice = ListVendedor.ItemIndex();
  const std::string codven = CodigoDoItem(ListVendedor, indice);
  const ChaveVendedor chave{CodEmpresa(), codven};
  if (codven.empty() || !LeVendedor(chave)) {
    HabilitaAbas(false);
    return;
  }
  atual_ = chave;
  HabilitaAbas(true);
  const std::string item = ListVendedor.Item(indice);
  lblNomeVend.SetCaption(item);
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
  for (auto* aba : UniPageControl2.Pages()) aba->SetEnabled(habilitadas);
}

// Everything that shows a seller, also what no seller replaces when the list has none.
void TfrmVendedores::LimpaControles() {
  lblNomeVend.SetCaption(kNomeVendVazio);
  pLimpaMov();
  pLimpaFilial();
  LimpaImpresso();
  lbVendedorMonitorado.ClearItems();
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
  saldos_.clear();
  cbConceitoPreCad.ClearItems();
  conceitos_.clear();
  for (const auto& ligacao : Ligacoes()) {
    (this->*ligacao.lista).ClearItems();
    chavesListas_[&(this->*ligacao.lista)].clear();
  }
  MostraEstadoVinculo(false);
  UniLabel9.SetCaption("...");
  UniLabel9.SetIcon("");
  UniLabel9.SetFontColor(kPreto);
  UniLabel9.SetBold(false);
  lblVendedorImpressoFake.SetCaption("");
  tbSupervisor.SetVisible(false);
  pnlRegraRegiao.SetVisible(false);
  MostraControlesTabPreco(false);
  MostraControlesRepresentante(false);
}

// Every control that shows a column of the seller, from the form's copy of the row. Setting
// them writes nothing: the write handlers run only on the user's own changes.
void TfrmVendedores::MostraVendedor() {
  if (!atual_ || vendedor_.size() == 0) return;
  const Row& r = vendedor_;
  edtEmail.SetText(r["EMAIL"].asString());
  edtEmailSenha.SetText("");
  edtDescMax.SetText(TextoDaColuna(r, "DESCONTOMAX"));
  edtComissao.SetText(TextoDaColuna(r, "PERCCOMISSAO"));
  cbAtivo.SetChecked(Flag(r, "ATIVO"));
  cbFlex.SetChecked(Flag(r, "HABFLEX"));
  cbSupervisor.SetChecked(Flag(r, "SUPERVISOR"));
  const std::string padrao = Texto(r, "PRECOPADRAO");
  cbPrecoPadrao.SetItemIndex(padrao.size() == 1 && padrao[0] >= '0' && padrao[0] <= '5' ? padrao[0] - '0' : -1);
  cbEditaPreco.SetItemIndex(IndicePorLetra(Texto(r, "HABALTPRECO"), "ABC", 3));
  cbExpCli.SetItemIndex(Texto(r, "EXPORTACLIENTE") == "T" ? 0 : 1);
  cbHabFinan.SetItemIndex(IndicePorLetra(Texto(r, "QTDHISTFINANC"), "013", 3));
  const std::pair<qv::ui::CheckBox*, const char*> flags[] = {
      {&cbProdImagem, "HABILITAIMAGEM"},       {&cbApenasSaldo, "PRODSEMSALDO"},
      {&cbRegraPreco, "HABREGRAPRECO"},        {&cbDescMaxCliente, "DESCONTOMAXCLIENTE"},
      {&cbHabDescCondPgto, "HABDESCCONDPGTO"}, {&cbHabRepresentante, "HABREPRESENTANTE"},
      {&cbHabTabPreco, "HABTABELAPRECO"}};
  for (auto [caixa, coluna] : flags) caixa->SetChecked(Flag(r, coluna));
  cbVerifParc.SetItemIndex(IndicePorLetra(Texto(r, "VERIFPARCVENC"), "AB", 2));
  cbLimiteCred.SetItemIndex(IndicePorLetra(Texto(r, "VERIFLIMITECRED"), "AB", 2));
  qv::ui::CheckBox* precos[] = {&cbPreco1, &cbPreco2, &cbPreco3, &cbPreco4, &cbPreco5};
  for (int n = 0; n < 5; ++n) precos[n]->SetChecked(Flag(r, "PRECO" + std::to_string(n + 1)));
  edtVarPrecoAcima.SetText(TextoDaColuna(r, "PERCVARPRECOA"));
  edtVarPrecoAbaixo.SetText(TextoDaColuna(r, "PERCVARPRECOB"));
  HabilitaVariacoes();
  const auto saldo = std::find(saldos_.begin(), saldos_.end(), Texto(r, "SALDO"));
  cbSaldo.SetItemIndex(saldo == saldos_.end() ? -1 : static_cast<int>(saldo - saldos_.begin()));
  const auto conceito = std::find(conceitos_.begin(), conceitos_.end(), Texto(r, "CODCONCEITO"));
  cbConceitoPreCad.SetItemIndex(conceito == conceitos_.end() ? -1 : static_cast<int>(conceito - conceitos_.begin()));
  pnlRegraRegiao.SetVisible(cbExpCli.ItemIndex() == 1);
  MostraControlesTabPreco(cbHabTabPreco.Checked());
  MostraControlesRepresentante(cbHabRepresentante.Checked());
  tbSupervisor.SetVisible(cbSupervisor.Checked());
  MostraVinculo();
}

void TfrmVendedores::UniPageControl2Change() {
  UniButton5.SetEnabled(UniPageControl2.ActivePageIndex() != 5);
  if (!atual_) return;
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
  chavesListas_[&lista].push_back(std::move(codigo));
  lista.AddItem(texto);
}

std::string TfrmVendedores::CodigoDoItem(const qv::ui::ListBox& lista, int indice) const {
  const auto it = chavesListas_.find(&lista);
  if (it == chavesListas_.end() || indice < 0 || indice >= static_cast<int>(it->second.size())) return {};
  return it->second[indice];
}

// ------------------------------------------------------------------------------- writes

void TfrmVendedores::Falha(const std::exception& erro) {
  GetSession().AddCommand({{"op", "error"}, {"text", qv::db::UserMessage(erro)}});
  MostraVendedor();
}

std::optional<int64_t> TfrmVendedores::Grava(const ChaveVendedor& chave, std::string_view sql, Params params) {
  params.push_back({"EMP", chave.codempresa});
  params.push_back({"COD", chave.codven});
  try {
    return Banco().execute(sql, params);
  } catch (const std::exception& e) {
    Falha(e);
    return std::nullopt;
  }
}

void TfrmVendedores::GuardaNaCopia(std::string_view coluna, const Value& valor) {
  const int i = vendedor_.size() ? vendedor_.indexOf(coluna) : -1;
  if (i >= 0) vendedor_.at(static_cast<size_t>(i)) = valor;
}

bool TfrmVendedores::AtualizaCampo(std::string_view coluna, const Value& valor) {
  if (!atual_ || !ColunaDoFormulario(coluna)) return false;
  if (vendedor_.has(coluna) && MesmoValor(vendedor_[coluna], valor)) return true;
  const std::string sql = "UPDATE TMOBILE SET " + std::string(coluna) +
                          " = :VALOR WHERE CODEMPRESA = :EMP AND CODVEN = :COD";
  const auto linhas = Grava(*atual_, sql, {{"VALOR", valor}});
  if (!linhas) return false;
  if (*linhas == 0) {  // another session removed the seller: the load disables the tabs
    ListVendedorChange();
    return false;
  }
  GuardaNaCopia(coluna, valor);
  return true;
}

void TfrmVendedores::GravaFlag(std::string_view coluna, const qv::ui::CheckBox& caixa) {
  AtualizaCampo(coluna, Value(FlagDe(caixa.Checked())));
}

void TfrmVendedores::GravaCombo(const qv::ui::ComboBox& combo, std::string_view coluna) {
  const std::string letra = LetraDe(combo);
  if (!letra.empty()) AtualizaCampo(coluna, Value(letra));
}

// Decimal edits: empty is 0, a number is written as a number and shown in the Brazilian form
// ("7,5"), other text is refused.
void TfrmVendedores::GravaNumero(qv::ui::Edit& edit, std::string_view coluna) {
  if (!atual_) return;
  const auto valor = NumeroDigitado(edit.Text());
  if (!valor) {
    ShowMessage(kValorInvalido);
    MostraVendedor();
    return;
  }
  edit.SetText(TextoNumero(*valor));
  AtualizaCampo(coluna, Value(*valor));
}

// ------------------------------------------------------------------------------- removal

// The orders are counted by a query whose failure is reported: nothing is offered then.
void TfrmVendedores::UniButton4Click() {
  if (!atual_) return;
  int64_t pedidos = 0;
  try {
    pedidos = Banco().query(kPedidosVendedor, {{"COD", atual_->codven}}).at(0)[0].asInt();
  } catch (const std::exception& e) {
    return Falha(e);
  }
  chaveDialogo_ = atual_;
  if (pedidos > 0) return OfereceInativacao();
  AlertaDeletaVen.Tag = 0;
  AlertaDeletaVen.Type = AlertType::Warning;
  AlertaDeletaVen.Title = "Excluir Vendedor?";
  AlertaDeletaVen.ConfirmButtonText = "Confirmar Exclusão";
  AlertaDeletaVen.ConfirmButtonColor = "#CC0000";
  AlertaDeletaVen.Text = "Vendedor: " + vendedor_["NOMEVEND"].asString();
  AlertaDeletaVen.Show();
  AlertaDeletaVen.Tag = 0;
}

void TfrmVendedores::OfereceInativacao() {
  AlertaDeletaVen.Tag = 1;
  AlertaDeletaVen.Type = AlertType::Error;
  AlertaDeletaVen.Title = "Desculpe :(";
  AlertaDeletaVen.ConfirmButtonText = "Inativar Vendedor";
  AlertaDeletaVen.ConfirmButtonColor = "#DFB300";
  AlertaDeletaVen.Text = "Existem pedidos relacionados à este vendedor, impossivel excluir!";
  AlertaDeletaVen.Show();
  AlertaDeletaVen.Tag = 0;
}

void TfrmVendedores::AlertaDeletaVenConfirm(const Event& e) {
  const auto tag = e.Int("tag");
  const auto chave = chaveDialogo_;
  chaveDialogo_.reset();
  AlertaDeletaVen.Tag = 0;
  if (!chave || chavesListas_[&ListVendedor].empty()) return;
  if (tag == 0) {
    if (!ExcluiVendedor(*chave)) return;
  } else if (!Grava(*chave, "UPDATE TMOBILE SET ATIVO = 'F' WHERE CODEMPRESA = :EMP AND CODVEN = :COD")) {
    return;
  }
  RetiraDaLista(*chave);
  if (auto* desktop = GetSession().Find<server::TPrincDesktop>()) desktop->pListaVendedores();
}

// One transaction; an order that arrived while the dialog was open rolls it back and the
// inactivation is offered instead. False when nothing was removed.
bool TfrmVendedores::ExcluiVendedor(const ChaveVendedor& chave) {
  const Params params{{"EMP", chave.codempresa}, {"COD", chave.codven}};
  try {
    Banco().transaction([&](qv::db::Transaction& tx) {
      for (const char* sql : kExclusaoLigacoes) tx.execute(sql, params);
      if (tx.execute(kExclusaoVendedor, params) == 0 && tx.query(kPedidosVendedor, params).at(0)[0].asInt() > 0)
        throw VendedorComPedidos{};
    });
    return true;
  } catch (const VendedorComPedidos&) {
    chaveDialogo_ = chave;
    OfereceInativacao();
  } catch (const std::exception& erro) {
    Falha(erro);
  }
  return false;
}

void TfrmVendedores::RetiraDaLista(const ChaveVendedor& chave) {
  auto& chaves = chavesListas_[&ListVendedor];
  const auto it = std::find(chaves.begin(), chaves.end(), chave.codven);
  if (it != chaves.end()) {
    auto itens = ListVendedor.Items();
    itens.erase(itens.begin() + (it - chaves.begin()));
    chaves.erase(it);
    ListVendedor.SetItems(itens);
  }
  ListVendedor.SetItemIndex(chaves.empty() ? -1 : 0);
  ListVendedorChange();
}

// ------------------------------------------------------------------------------- cloud binding

void TfrmVendedores::MostraEstadoVinculo(bool autenticado) {
  UniLabel9.SetIcon(autenticado ? "fas fa-check-circle" : "fas fa-exclamation-circle");
  UniLabel9.SetCaption(autenticado ? kSucesso : kInvalida);
  UniLabel9.SetFontColor(autenticado ? kVerde : kMarrom);
  UniLabel9.SetBold(true);
}

void TfrmVendedores::MostraVinculo() {
  MostraEstadoVinculo(!Texto(vendedor_, "EMAIL").empty() && !Texto(vendedor_, "EMAILSENHA").empty() &&
                      !Texto(vendedor_, "USER_UID").empty());
}

std::pair<std::string, std::string> TfrmVendedores::ValoresDoVinculo() const {
  return {qv::text::Trim(edtEmail.Text()), edtEmailSenha.Text()};
}

void TfrmVendedores::pAutenticaEmail() {
  if (!atual_) return;
  tentativa_ = ValoresDoVinculo();
  falhaAvisada_ = false;
  const auto [email, senha] = *tentativa_;
  if (email.empty()) return RemoveVinculo();
  if (senha.empty()) return;
  const ChaveVendedor chave = *atual_;
  // E-mails name one account whatever their case; two sellers never share one.
  const std::string outro = server::TFuncoes().ExecutaSQL2(
      "SELECT CODVEN FROM TMOBILE WHERE CODEMPRESA = :EMP AND CODVEN <> :COD AND UPPER(TRIM(EMAIL)) = UPPER(:EMAIL)",
      {{"EMP", chave.codempresa}, {"COD", chave.codven}, {"EMAIL", email}});
  if (!outro.empty()) return AvisaFalha(kEmailCadastrado);

  // The answer is awaited here and its user id stays in this handler: no other session sees it.
  const auto nuvem = server::ConfiguracaoNuvem();
  qv::cloud::IdentityClient cliente(nuvem);
  const auto resposta = cliente.signInWithPassword(email, senha);
  std::optional<std::string> uid;
  if (resposta) {
    pRespostaUsuario(*resposta, uid);
    if (uid && *uid == nuvem.serviceAccountUid) uid.reset();  // the service account is never a seller's
  } else {
    pErroRequisicao(kRequisicao, resposta.status().message);
  }
  if (!uid) return MostraEstadoVinculo(false);
  if (*uid == Texto(vendedor_, "USER_UID")) return MostraEstadoVinculo(true);
  const std::string dono = server::TFuncoes().ExecutaSQL2(
      "SELECT CODVEN FROM TMOBILE WHERE CODEMPRESA = :EMP AND CODVEN <> :COD AND USER_UID = :UID",
      {{"EMP", chave.codempresa}, {"COD", chave.codven}, {"UID", *uid}});
  if (!dono.empty()) {
    AvisaFalha(kEmailCadastrado);
    return MostraEstadoVinculo(false);
  }
  const auto linhas = Grava(chave,
                            "UPDATE TMOBILE SET EMAIL = :EMAIL, EMAILSENHA = :SENHA, USER_UID = :UID "
                            "WHERE CODEMPRESA = :EMP AND CODVEN = :COD",
                            {{"EMAIL", email}, {"SENHA", senha}, {"UID", *uid}});
  if (!linhas || *linhas == 0) return MostraEstadoVinculo(false);
  GuardaNaCopia("EMAIL", Value(email));
  GuardaNaCopia("EMAILSENHA", Value(senha));
  GuardaNaCopia("USER_UID", Value(*uid));
  edtEmailSenha.SetText("");
  MostraEstadoVinculo(true);
}

void TfrmVendedores::AvisaFalha(const char* texto) {
  ShowMessage(texto);
  falhaAvisada_ = true;
}

void TfrmVendedores::RemoveVinculo() {
  if (Texto(vendedor_, "EMAIL").empty()) return;
  const auto linhas = Grava(*atual_,
                            "UPDATE TMOBILE SET EMAIL = '', EMAILSENHA = '', USER_UID = null "
                            "WHERE CODEMPRESA = :EMP AND CODVEN = :COD");
  if (!linhas) return;
  GuardaNaCopia("EMAIL", Value(""));
  GuardaNaCopia("EMAILSENHA", Value(""));
  GuardaNaCopia("USER_UID", Value());
  MostraVendedor();
  ShowMessage("E-mail e USER_UID Removido.");
}

void TfrmVendedores::pRespostaUsuario(const qv::cloud::SignIn& usuario, std::optional<std::string>& uidRecebido) {
  memUser.Clear();
  uidRecebido = usuario.localId;
  const auto nuvem = server::ConfiguracaoNuvem();
  auto conta = qv::cloud::IdentityClient(nuvem).lookup(usuario.idToken);
  qv::cloud::Account dados;
  if (conta) {
    dados = *conta;
  } else {
    dados.localId = usuario.localId;
    dados.email = usuario.email;
    dados.displayName = usuario.displayName;
  }
  pMostraDadosUsuario(memUser, dados);
}

void TfrmVendedores::pErroRequisicao(const std::string& requestId, const std::string& errMsg) {
  memUser.Clear();
  memUser.AddLine(requestId + " failed: " + errMsg);
  if (errMsg == "EMAIL_NOT_FOUND") {
    AlertAutenticacao.Text = "E-mail não encontrado.";
    AlertAutenticacao.ShowConfirmButton = true;
    AlertAutenticacao.ShowCancelButton = true;
    AlertAutenticacao.Tag = 1;
    AlertAutenticacao.Show();
    falhaAvisada_ = true;
  } else if (errMsg == "INVALID_PASSWORD") {
    AlertAutenticacao.Text = "Senha inválida, verifique.";
    AlertAutenticacao.ShowConfirmButton = false;
    AlertAutenticacao.ShowCancelButton = false;
    AlertAutenticacao.Tag = 0;
    AlertAutenticacao.Show();
    falhaAvisada_ = true;
  }
}

void TfrmVendedores::pMostraDadosUsuario(qv::ui::Memo& memo, const qv::cloud::Account& usuario) {
  for (const auto& linha : LinhasUsuario(usuario)) memo.AddLine(linha);
}

void TfrmVendedores::UniButton7Click() {
  if (!atual_) return;
  Grava(*atual_, "UPDATE TMOBILE SET USER_UID = NULL, EMAIL = NULL, EMAILSENHA = NULL "
                 "WHERE CODEMPRESA = :EMP AND CODVEN = :COD");
  LeVendedor(*atual_);
  MostraVendedor();
  edtEmail.SetText("");
  edtEmailSenha.SetText("");
}

void TfrmVendedores::edtEmailTrigger(int botao) {
  if (!atual_ || botao != 0) return;
  Grava(*atual_, "UPDATE TMOBILE SET USER_UID = NULL WHERE CODEMPRESA = :EMP AND CODVEN = :COD");
  LeVendedor(*atual_);
  MostraVendedor();
  edtEmail.SetText("");
}

void TfrmVendedores::AlertAutenticacaoConfirm(const Event& e) {
  if (e.Int("tag") == 1) TutorialTimer.SetEnabled(true);
}

void TfrmVendedores::TutorialTimerTimer() {
  TutorialTimer.SetEnabled(false);
  MostraTutorial();
}

void TfrmVendedores::MostraTutorial() { GetSession().Get<TfrmTutorial>().ShowModal(); }

// ------------------------------------------------------------------------------- tab 1: products

void TfrmVendedores::CarregaProdutos() {
  std::map<std::string, std::string> parametros;
  try {
    for (const auto& r : Banco().query(kParametrosProdutos, {{"EMP", CodEmpresa()}}))
      parametros[r["PARAMETRO"].asString()] = r["PARVALOR"].asString();
  } catch (const std::exception&) {
    // unread parameters read as empty, as the parameter reader gives them
  }
  auto parametro = [&](const std::string& nome) {
    const auto it = parametros.find(nome);
    return it == parametros.end() ? std::string() : it->second;
  };
  std::vector<std::string> itens;
  saldos_.clear();
  for (int n = 1; n <= 10; ++n) {
    const std::string nome = parametro("T_NOMESALDO" + std::to_string(n) + "PROD");
    if (nome.empty()) continue;
    saldos_.push_back(std::to_string(n));
    itens.push_back("|" + saldos_.back() + "| " + nome);
  }
  cbSaldo.SetItems(itens);
  qv::ui::CheckBox* precos[] = {&cbPreco1, &cbPreco2, &cbPreco3, &cbPreco4, &cbPreco5};
  for (int n = 1; n <= 5; ++n) {
    auto& caixa = *precos[n - 1];
    const bool usado = parametro("T_USAPRECOPROD" + std::to_string(n)) == "T";
    caixa.SetEnabled(usado);
    caixa.SetHint(usado ? "" : "Inativo na base de dados");
    if (usado) caixa.SetCaption(parametro("T_NOMEDOPRECOPROD" + std::to_string(n)));
  }
  for (const auto& ligacao : Ligacoes())
    if (ligacao.lista == &TfrmVendedores::listTipoProd || ligacao.lista == &TfrmVendedores::listGrupoProd ||
        ligacao.lista == &TfrmVendedores::listFabProd)
      CarregaLista(ligacao);
  MostraVendedor();
}

void TfrmVendedores::HabilitaVariacoes() {
  const bool edita = cbEditaPreco.ItemIndex() != 1 && cbEditaPreco.ItemIndex() != 3;
  for (qv::ui::Control* c : std::initializer_list<qv::ui::Control*>{&edtVarPrecoAcima, &lblVarPrecoAcima,
                                                                    &edtVarPrecoAbaixo, &lblVarPrecoAbaixo})
    c->SetEnabled(edita);
}

// The default price stays released: writing it may check its box, then the five flags go
// together. Without a default price item (a stored value outside '0'-'5') the flags are written
// alone and the stored default is left as it is.
void TfrmVendedores::MudaPrecos() {
  const int padrao = cbPrecoPadrao.ItemIndex();
  if (!atual_) return;
  if (padrao >= 0 && !AtualizaCampo("PRECOPADRAO", Value(std::to_string(padrao)))) return;
  qv::ui::CheckBox* precos[] = {&cbPreco1, &cbPreco2, &cbPreco3, &cbPreco4, &cbPreco5};
  const bool algum = std::any_of(std::begin(precos), std::end(precos), [](auto* c) { return c->Checked(); });
  if (padrao == 0 && !algum) cbPreco1.SetChecked(true);
  if (padrao > 0) precos[padrao - 1]->SetChecked(true);
  std::string sql = "UPDATE TMOBILE SET CODEMPRESA = CODEMPRESA";
  for (int n = 1; n <= 5; ++n)
    sql += ", PRECO" + std::to_string(n) + " = '" + FlagDe(precos[n - 1]->Checked()) + "'";
  sql += " WHERE CODEMPRESA = :EMP AND CODVEN = :COD";
  if (!Grava(*atual_, sql)) return;
  for (int n = 1; n <= 5; ++n) GuardaNaCopia("PRECO" + std::to_string(n), Value(FlagDe(precos[n - 1]->Checked())));
}

void TfrmVendedores::cbSaldoSelect() {
  const int i = cbSaldo.ItemIndex();
  if (i >= 0 && i < static_cast<int>(saldos_.size())) AtualizaCampo("SALDO", Value(saldos_[i]));
}

void TfrmVendedores::cbEditaPrecoSelect() {
  GravaCombo(cbEditaPreco, "HABALTPRECO");
  HabilitaVariacoes();
}

// The condition surcharges and the price-table rule exclude each other: each switch is one
// statement that leaves the other rule alone, and asks first when the other one is on.
void TfrmVendedores::cbHabDescCondPgtoClick() {
  if (!atual_) return;
  if (!cbHabDescCondPgto.Checked()) {
    AtualizaCampo("HABDESCCONDPGTO", Value("F"));
    return;
  }
  const auto linhas = Grava(*atual_,
                            "UPDATE TMOBILE SET HABDESCCONDPGTO = 'T' WHERE CODEMPRESA = :EMP AND CODVEN = :COD "
                            "AND COALESCE(HABTABELAPRECO, 'F') <> 'T'");
  if (!linhas) return;
  if (*linhas > 0) return GuardaNaCopia("HABDESCCONDPGTO", Value("T"));
  PedeConfirmacaoCondPgto(0,
                          "Ao confirmar você habilita o acréscimo e desconto nas condições de pagamento e desabilita "
                          "as tabelas de preço do vendedor.");
}

void TfrmVendedores::PedeConfirmacaoCondPgto(int tag, const char* texto) {
  chaveDialogo_ = atual_;
  AlertaCondPgto.Tag = tag;
  AlertaCondPgto.Text = texto;
  AlertaCondPgto.Show();
  AlertaCondPgto.Tag = 0;
}

void TfrmVendedores::AlertaCondPgtoConfirm(const Event& e) {
  const auto chave = chaveDialogo_;
  chaveDialogo_.reset();
  if (!chave) return;
  const bool tabela = e.Int("tag") == 1;
  const auto linhas = Grava(*chave, tabela ? "UPDATE TMOBILE SET HABTABELAPRECO = 'T', HABDESCCONDPGTO = 'F' "
                                             "WHERE CODEMPRESA = :EMP AND CODVEN = :COD"
                                           : "UPDATE TMOBILE SET HABDESCCONDPGTO = 'T', HABTABELAPRECO = 'F' "
                                             "WHERE CODEMPRESA = :EMP AND CODVEN = :COD");
  if (!linhas || chave != atual_) return;
  GuardaNaCopia("HABTABELAPRECO", Value(FlagDe(tabela)));
  GuardaNaCopia("HABDESCCONDPGTO", Value(FlagDe(!tabela)));
  MostraVendedor();
}

// ------------------------------------------------------------------------------- tab 2: customers

void TfrmVendedores::CarregaClientes() {
  for (const auto& ligacao : Ligacoes())
    if (ligacao.lista == &TfrmVendedores::listRegiao || ligacao.lista == &TfrmVendedores::listTipoCliente)
      CarregaLista(ligacao);
  std::vector<std::string> itens{"Nenhum"};
  conceitos_.assign(1, "");
  try {
    for (const auto& r : Banco().query("SELECT CODCONCEITO, DESCRICAO FROM FCONCEITOS WHERE CODEMPRESA = :EMP",
                                       {{"EMP", CodEmpresa()}})) {
      conceitos_.push_back(Texto(r, "CODCONCEITO"));
      itens.push_back("|" + conceitos_.back() + "| - " +
                      qv::text::FirstChars(r["DESCRICAO"].asString(), kNomeConceito));
    }
  } catch (const std::exception& e) {
    Falha(e);
  }
  cbConceitoPreCad.SetItems(itens);
  MostraVendedor();
}

void TfrmVendedores::cbExpCliSelect() {
  const int i = cbExpCli.ItemIndex();
  if (i < 0) return;
  AtualizaCampo("EXPORTACLIENTE", Value(i == 0 ? "T" : "R"));
  pnlRegraRegiao.SetVisible(cbExpCli.ItemIndex() == 1);
}

void TfrmVendedores::cbConceitoPreCadSelect() {
  const int i = cbConceitoPreCad.ItemIndex();
  if (i < 0 || i >= static_cast<int>(conceitos_.size())) return;
  AtualizaCampo("CODCONCEITO", i == 0 ? Value() : Value(conceitos_[i]));
}

// ------------------------------------------------------------------------------- tabs 3 and 6

void TfrmVendedores::CarregaTabelaPreco() {
  CarregaLista(Ligacoes()[5]);
  MostraVendedor();
}

void TfrmVendedores::CarregaRepresentantes() {
  CarregaLista(Ligacoes()[6]);
  MostraVendedor();
}

void TfrmVendedores::MostraControlesTabPreco(bool visiveis) {
  for (qv::ui::Control* c :
       std::initializer_list<qv::ui::Control*>{&lblTabPreco, &edtPesqTabPreco, &listTabPreco, &lblTabPreco2})
    c->SetVisible(visiveis);
}

void TfrmVendedores::MostraControlesRepresentante(bool visiveis) {
  for (qv::ui::Control* c : std::initializer_list<qv::ui::Control*>{&lblRepresentante, &edtPesqRepresentante,
                                                                    &listRepresentante, &lblRepresentante2})
    c->SetVisible(visiveis);
}

void TfrmVendedores::cbHabTabPrecoClick() {
  if (!atual_) return;
  MostraControlesTabPreco(cbHabTabPreco.Checked());
  if (!cbHabTabPreco.Checked()) {
    AtualizaCampo("HABTABELAPRECO", Value("F"));
    return;
  }
  const auto linhas = Grava(*atual_,
                            "UPDATE TMOBILE SET HABTABELAPRECO = 'T' WHERE CODEMPRESA = :EMP AND CODVEN = :COD "
                            "AND COALESCE(HABDESCCONDPGTO, 'F') <> 'T'");
  if (!linhas) return;
  if (*linhas > 0) return GuardaNaCopia("HABTABELAPRECO", Value("T"));
  PedeConfirmacaoCondPgto(1,
                          "Ao confirmar você habilita a regra tabela de preço e desabilita acréscimo e desconto nas "
                          "condições de pagamento do vendedor.");
}

void TfrmVendedores::cbHabRepresentanteClick() {
  if (AtualizaCampo("HABREPRESENTANTE", Value(FlagDe(cbHabRepresentante.Checked()))))
    MostraControlesRepresentante(cbHabRepresentante.Checked());
}

// ------------------------------------------------------------------------------- link lists

namespace {

const std::array<TfrmVendedores::Ligacao, 7>& Ligacoes() {
  using F = TfrmVendedores;
  static const std::array<F::Ligacao, 7> ligacoes = {{
      {&F::listTipoProd,
       "SELECT TM.CODIGOREL AS CODIGO, TP.DESCRICAO FROM TMOBILERELPRODUTO TM LEFT OUTER JOIN TTIPOPROD TP ON "
       "TP.CODEMPRESA = TM.CODEMPRESA AND TP.CODTIPO = TM.CODIGOREL WHERE TM.CODEMPRESA = :EMP AND TM.CODVEN = :COD "
       "AND TM.TABELARELACIONADA = 'TIPO'",
       "| ",
       "DELETE FROM TMOBILERELPRODUTO WHERE CODEMPRESA = :EMP AND CODVEN = :COD AND TABELARELACIONADA = 'TIPO' AND "
       "CODIGOREL = :CODIGO",
       false, false},
      {&F::listGrupoProd,
       "SELECT TM.CODIGOREL AS CODIGO, GP.DESCRICAO FROM TMOBILERELPRODUTO TM LEFT OUTER JOIN TGRUPO GP ON "
       "GP.CODEMPRESA = TM.CODEMPRESA AND GP.CODGRUPO = TM.CODIGOREL WHERE TM.CODEMPRESA = :EMP AND TM.CODVEN = :COD "
       "AND TM.TABELARELACIONADA = 'GRUPO'",
       "| ",
       "DELETE FROM TMOBILERELPRODUTO WHERE CODEMPRESA = :EMP AND CODVEN = :COD AND TABELARELACIONADA = 'GRUPO' AND "
       "CODIGOREL = :CODIGO",
       false, false},
      {&F::listFabProd,
       "SELECT TM.CODIGOREL AS CODIGO, FB.NOME AS DESCRICAO FROM TMOBILERELPRODUTO TM LEFT OUTER JOIN TFAB FB ON "
       "FB.CODEMPRESA = TM.CODEMPRESA AND FB.CODFAB = TM.CODIGOREL WHERE TM.CODEMPRESA = :EMP AND TM.CODVEN = :COD "
       "AND TM.TABELARELACIONADA = 'FABRICANTE'",
       "| ",
       "DELETE FROM TMOBILERELPRODUTO WHERE CODEMPRESA = :EMP AND CODVEN = :COD AND TABELARELACIONADA = 'FABRICANTE' "
       "AND CODIGOREL = :CODIGO",
       false, false},
      {&F::listRegiao,
       "SELECT CODREGIAO AS CODIGO, DESCRICAO FROM TMOBILEREGIAO WHERE CODEMPRESA = :EMP AND CODVEN = :COD", "| - ",
       "DELETE FROM TMOBILEREGIAO WHERE CODEMPRESA = :EMP AND CODVEN = :COD AND CODREGIAO = :CODIGO", true, false},
      {&F::listTipoCliente,
       "SELECT TF.CODTIPOCFO AS CODIGO, TC.DESCRICAO FROM TMOBILEFCFOTIPO TF LEFT OUTER JOIN FTIPOCFO TC ON "
       "TC.CODEMPRESA = TF.CODEMPRESA AND TC.CODTIPOCFO = TF.CODTIPOCFO WHERE TF.CODEMPRESA = :EMP AND TF.CODVEN = :COD",
       "| - ", "DELETE FROM TMOBILEFCFOTIPO WHERE CODEMPRESA = :EMP AND CODVEN = :COD AND CODTIPOCFO = :CODIGO", false,
       false},
      {&F::listTabPreco,
       "SELECT TMP.CODTABPRECO AS CODIGO, TB.DESCRICAO FROM TMOBILETABPRECO TMP LEFT OUTER JOIN TTABPRECO TB ON "
       "TB.CODEMPRESA = TMP.CODEMPRESA AND TB.CODTABPRECO = TMP.CODTABPRECO WHERE TMP.CODEMPRESA = :EMP "
       "AND TMP.ATIVO = 'T' AND TMP.CODVEN = :COD",
       "| - ", "DELETE FROM TMOBILETABPRECO WHERE CODEMPRESA = :EMP AND CODVEN = :COD AND CODTABPRECO = :CODIGO", true,
       false},
      {&F::listRepresentante,
       "SELECT RL.CODIGOREL AS CODIGO, COALESCE(RP.NOMEFANTASIA, '') AS DESCRICAO, "
       "COALESCE(RP.PERCENTCOMISSAO, 0) AS PERCENTCOMISSAO FROM TMOBILEREL RL LEFT OUTER JOIN TREP RP ON "
       "RP.CODEMPRESA = RL.CODEMPRESA AND RP.CODREP = RL.CODIGOREL WHERE RL.CODEMPRESA = :EMP "
       "AND RL.TABELARELACIONADA = 'REPRESENTANTE' AND RL.CODVEN = :COD",
       "| - ",
       "DELETE FROM TMOBILEREL WHERE CODEMPRESA = :EMP AND CODVEN = :COD AND TABELARELACIONADA = 'REPRESENTANTE' AND "
       "CODIGOREL = :CODIGO",
       false, true},
  }};
  return ligacoes;
}

}  // namespace

void TfrmVendedores::CarregaLista(const Ligacao& ligacao) {
  auto& lista = this->*ligacao.lista;
  auto& chaves = chavesListas_[&lista];
  chaves.clear();
  std::vector<std::string> itens;
  try {
    for (const auto& r : Banco().query(ligacao.consulta, {{"EMP", atual_->codempresa}, {"COD", atual_->codven}})) {
      chaves.push_back(Texto(r, "CODIGO"));
      std::string texto = "|" + chaves.back() + ligacao.separador + r["DESCRICAO"].asString();
      if (ligacao.comissao) texto += " - % " + TextoNumero(r["PERCENTCOMISSAO"].asCurrencyOr(Currency()));
      itens.push_back(std::move(texto));
    }
  } catch (const std::exception& e) {
    chaves.clear();
    itens.clear();
    Falha(e);
  }
  lista.SetItems(itens);
}

// A double click removes the link of that row; the row leaves the list once it is gone.
void TfrmVendedores::RemoveLigacao(const Ligacao& ligacao, const Event& e) {
  auto& lista = this->*ligacao.lista;
  const int indice = static_cast<int>(e.Int("index").value_or(lista.ItemIndex()));
  const std::string codigo = CodigoDoItem(lista, indice);
  if (!atual_ || codigo.empty()) return;
  Value valor(codigo);
  if (ligacao.codigoNumerico) {
    try {
      valor = Value(static_cast<long long>(std::stoll(codigo)));
    } catch (const std::exception&) {
      return;
    }
  }
  if (!Grava(*atual_, ligacao.exclusao, {{"CODIGO", valor}})) return;
  auto& chaves = chavesListas_[&lista];
  auto itens = lista.Items();
  itens.erase(itens.begin() + indice);
  chaves.erase(chaves.begin() + indice);
  lista.SetItems(itens);
}

// ------------------------------------------------------------------------------- movement types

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

void TfrmVendedores::pLimpaMov() { FreeChildren(ScrollMov); }

void TfrmVendedores::pListaMov(int codEmpresa, const std::string& codVen) {
  qv::db::Rows rows;
  try {
    rows = Banco().query(kMovimentosVendedor, {{"EMP", codEmpresa}, {"COD", codVen}});
  } catch (const std::exception& e) {
    Falha(e);
    return;
  }
  if (rows.empty()) Aviso(*this, "pnlConfigMov", &ScrollMov, 80, "Configure os Movimentos!");
  int n = 0;
  for (const auto& r : rows) CartaoMovimento(++n, Texto(r, "CODTMV"), Texto(r, "NOME"), Texto(r, "TIPOMOV"));
}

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
  for (const auto& t : TiposDocumento()) itens.push_back(t.item);
  combo.SetItems(itens);
  combo.SetItemIndex(IndiceTipo(tipo));
  combo.SetHint(codtmv);
  combo.AddClass("comboBoxVend");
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

void TfrmVendedores::pcbListMov(qv::ui::ComboBox& combo, qv::ui::Image& imagem, const std::string& codtmv,
                                std::string& guardado) {
  const int indice = combo.ItemIndex();
  if (!atual_ || indice < 0) return;
  const std::string letra = TiposDocumento()[indice].letra;
  const auto gravadas = Grava(*atual_,
                              "UPDATE TMOBILETIPOMOV SET TIPOMOV = :TIPO WHERE CODEMPRESA = :EMP AND CODVEN = :COD "
                              "AND CODTMV = :TMV",
                              {{"TIPO", letra}, {"TMV", codtmv}});
  if (gravadas && *gravadas > 0) guardado = letra;
  combo.SetItemIndex(IndiceTipo(guardado));
  imagem.SetSrc(ImagemTipo(guardado));
}

void TfrmVendedores::pRemoverMov(const std::string& codtmv) {
  if (!atual_) return;
  if (Grava(*atual_, "DELETE FROM TMOBILETIPOMOV WHERE CODEMPRESA = :EMP AND CODVEN = :COD AND CODTMV = :TMV",
            {{"TMV", codtmv}}))
    ListVendedorChange();
}

// The popup shows nothing when its queries fail.
void TfrmVendedores::pInfoMovimento(const std::string& codtmv) {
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

// ------------------------------------------------------------------------------- branches

void TfrmVendedores::pLimpaFilial() {
  FreeChildren(sbFilial);
  if (auto* aviso = FindControl("pnlConfigFilial")) Free(*aviso);
  cbFilialImpresso.ClearItems();
  cbFilialSupervisor.ClearItems();
  filiais_.clear();
  filiaisSupervisor_.clear();
  lblCNPJImpresso.SetCaption("");
  lblCNPJSupervisor.SetCaption("");
}

void TfrmVendedores::pListaFilial(int codEmpresa, const std::string& codVen) {
  qv::db::Rows rows;
  std::map<int, qv::db::Rows> locais;
  try {
    rows = Banco().query(kFiliaisVendedor, {{"EMP", codEmpresa}, {"COD", codVen}});
    for (const auto& r : rows) {
      const int filial = static_cast<int>(r["CODFILIAL"].asInt());
      if (!locais.count(filial)) locais[filial] = Banco().query(kLocaisFilial, {{"EMP", codEmpresa}, {"FIL", filial}});
    }
  } catch (const std::exception& e) {
    Falha(e);
    return;
  }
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
    if (std::find(filiaisSupervisor_.begin(), filiaisSupervisor_.end(), filial) == filiaisSupervisor_.end()) {
      filiaisSupervisor_.push_back(filial);
      itensSupervisor.push_back(item);
    }
    filiais_.push_back(filial);
    itens.push_back(std::move(item));
    CartaoFilial(++n, filial, Texto(r, "NOMEFANTASIA"), Texto(r, "CODLOC"), locais[filial]);
  }
  cbFilialImpresso.SetItems(itens);
  cbFilialSupervisor.SetItems(itensSupervisor);
  for (auto* combo : {&cbFilialImpresso, &cbFilialSupervisor}) combo->SetItemIndex(0);
  lblCNPJImpresso.SetCaption(Texto(rows[0], "CPFCNPJ"));
  lblCNPJSupervisor.SetCaption(Texto(rows[0], "CPFCNPJ"));
  AbasAguardamFilial(false);
}

void TfrmVendedores::AbasAguardamFilial(bool aguardam) {
  const auto abas = UniPageControl2.Pages();
  for (size_t i = 1; i <= 6 && i < abas.size(); ++i) {
    abas[i]->SetEnabled(!aguardam);
    abas[i]->SetHint(aguardam ? kSemFilial : "");
  }
}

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
  lixo.Tag = codfilial;
  // The card's location as stored now, also after a change of its combo.
  lixo.On(ev::Click, [this, codfilial, guardado](const Event&) { pRemoverFilial(codfilial, *guardado); });
  auto& rotulo = Create<qv::ui::Label>("lblListFilial" + numero, &cartao);
  rotulo.SetCaption("[" + std::to_string(codfilial) + "] " + qv::text::FirstChars(nomeFantasia, 16));
  rotulo.SetHint(std::to_string(codfilial));
  auto& combo = Create<qv::ui::ComboBox>("cbListFilial" + numero, &cartao);
  std::vector<std::string> itens, codigos;
  for (const auto& l : locais) {
    codigos.push_back(Texto(l, "CODLOC"));
    itens.push_back("|" + codigos.back() + "| " + qv::text::FirstChars(Texto(l, "DESCLOC"), 10));
  }
  const auto achado = std::find(codigos.begin(), codigos.end(), codloc);
  combo.SetItems(itens);
  combo.SetItemIndex(achado != codigos.end() ? static_cast<int>(achado - codigos.begin()) : static_cast<int>(itens.size()) - 1);
  combo.SetHint(combo.Selected());
  combo.AddClass("comboBoxVend");
  combo.Tag = codfilial;
  combo.On(ev::Change, [this, &combo, codfilial, codigos, guardado](const Event&) {
    pcbListFilial(combo, codfilial, codigos, *guardado);
  });
}

// The statement's own failure (a location the seller has already for the branch) is told here.
void TfrmVendedores::pcbListFilial(qv::ui::ComboBox& combo, int codfilial, const std::vector<std::string>& locais,
                                   std::string& guardado) {
  const int indice = combo.ItemIndex();
  if (!atual_ || indice < 0 || indice >= static_cast<int>(locais.size()) || locais[indice] == guardado) return;
  int64_t gravadas = 0;
  try {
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
    combo.SetItemIndex(antes != locais.end() ? static_cast<int>(antes - locais.begin()) : -1);
    ShowMessage(kLocalDuplicado);
  }
  combo.SetHint(combo.Selected());
}

void TfrmVendedores::pRemoverFilial(int codfilial, const std::string& codloc) {
  if (!atual_) return;
  if (Grava(*atual_,
            "DELETE FROM TMOBILEFILIAL WHERE CODEMPRESA = :EMP AND CODFILIAL = :FIL AND CODVEN = :COD AND CODLOC = :LOC",
            {{"FIL", codfilial}, {"LOC", codloc}}))
    ListVendedorChange();
}

// ------------------------------------------------------------------------------- receipt header

namespace {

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
  if (razao && cnpj) return {7, 33, 51, 69, 87, 105};
  if (razao) return {16, 40, 58, 76, 94, 112};
  if (cnpj) return {16, 26, 44, 62, 80, 98};
  return {23, 33, 51, 69, 87, 105};
}

}  // namespace

std::optional<int> TfrmVendedores::FilialEscolhida(const qv::ui::ComboBox& combo) const {
  const auto& filiais = &combo == &cbFilialSupervisor ? filiaisSupervisor_ : filiais_;
  const int indice = combo.ItemIndex();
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
  const int tipo = static_cast<int>(r["OPC_CABECALHO"].asIntOr(1));
  cbCabecalhoImpresso.SetItemIndex(tipo >= 0 && tipo <= 2 ? tipo : -1);
  lblImpFantasia.SetCaption(FirstChars(Texto(r, tipo == 0 ? "NOME" : "NOMEFANTASIA"), 27));
  // The branch's own text, whole: a later write of this branch must not cut or borrow it.
  edtTextoImpresso.SetText(Texto(r, tipo == 2 ? "CABECALHO" : "TEXTO_PERSON"));
  edtTextoImpresso.SetVisible(tipo == 2);
  lblTextoCabImpresso.SetVisible(tipo == 2);
  cbParamCNPJ.SetChecked(Texto(r, "PARAM_IMP_CNPJ") == "T");
  cbParamRazao.SetChecked(Texto(r, "PARAM_IMP_RAZAO") == "T");
  pAtualizaImpresso();
}

// A stored header kind outside 0..2 has no item: the boxes and the text are written without it.
void TfrmVendedores::pGravaImpresso() {
  const auto filial = FilialEscolhida(cbFilialImpresso);
  if (!atual_ || !filial) return;
  const int tipo = cbCabecalhoImpresso.ItemIndex();
  const bool comTexto = !qv::text::Trim(edtTextoImpresso.Text()).empty();
  Params params{{"CNPJ", FlagDe(cbParamCNPJ.Checked())}, {"RAZAO", FlagDe(cbParamRazao.Checked())}, {"FIL", *filial}};
  if (tipo >= 0) params.push_back({"OPC", tipo});
  if (comTexto) params.push_back({"TEXTO", edtTextoImpresso.Text()});
  const std::string sql = std::string("UPDATE TMOBILEFILIAL SET PARAM_IMP_CNPJ = :CNPJ, PARAM_IMP_RAZAO = :RAZAO") +
                          (tipo >= 0 ? ", OPC_CABECALHO = :OPC" : "") + (comTexto ? ", TEXTO_PERSON = :TEXTO" : "") +
                          " WHERE CODEMPRESA = :EMP AND CODFILIAL = :FIL AND CODVEN = :COD";
  // A refused write is shown and the controls show what is stored.
  if (!Grava(*atual_, sql, params)) pCarregaImpresso();
}

void TfrmVendedores::LimpaImpresso() {
  for (auto* linha : {&lblImpFantasia, &lblImpRazaoSocial, &lblImpEndereco, &lblImpContato, &lblImpCidade, &lblImpCNPJ})
    linha->SetCaption("");
  cbCabecalhoImpresso.SetItemIndex(-1);
  edtTextoImpresso.SetText("");
  cbParamCNPJ.SetChecked(false);
  cbParamRazao.SetChecked(false);
}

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

// ------------------------------------------------------------------------------- supervisors

void TfrmVendedores::pListaSupervisionados() {
  auto& chaves = chavesListas_[&lbVendedorMonitorado];
  chaves.clear();
  lbVendedorMonitorado.ClearItems();
  lblCNPJSupervisor.SetCaption("");
  const auto filial = FilialEscolhida(cbFilialSupervisor);
  if (!atual_ || !filial) return;
  qv::db::Rows rows;
  try {
    rows = Banco().query(
        "SELECT TS.CODVEN, TV.NOME, GF.CGC AS CPFCNPJ FROM TMOBILESUPERVISOR TS LEFT OUTER JOIN TVENDEDOR TV ON "
        "TV.CODEMPRESA = TS.CODEMPRESA AND TV.CODVEN = TS.CODVEN LEFT OUTER JOIN GFILIAL GF ON GF.CODEMPRESA = "
        "TS.CODEMPRESA AND GF.CODFILIAL = TS.CODFILIAL WHERE TS.CODEMPRESA = :EMP AND TS.CODVEN_SUPERVISOR = :COD "
        "AND TS.CODFILIAL = :FIL",
        {{"EMP", atual_->codempresa}, {"COD", atual_->codven}, {"FIL", *filial}});
  } catch (const std::exception& e) {
    Falha(e);
    return;
  }
  if (!rows.empty()) lblCNPJSupervisor.SetCaption(Texto(rows[0], "CPFCNPJ"));
  for (const auto& r : rows) {
    const std::string codven = Texto(r, "CODVEN");
    AcrescentaItem(lbVendedorMonitorado, codven,
                   "|" + std::to_string(*filial) + "|" + codven + "| - " + qv::text::FirstChars(Texto(r, "NOME"), 25));
  }
}

void TfrmVendedores::lbVendedorMonitoradoDblClick(const Event& e) {
  const int indice = static_cast<int>(e.Int("index").value_or(lbVendedorMonitorado.ItemIndex()));
  const std::string codven = CodigoDoItem(lbVendedorMonitorado, indice);
  const auto filial = FilialEscolhida(cbFilialSupervisor);
  if (!atual_ || codven.empty() || !filial) return;
  if (!Grava(*atual_,
             "DELETE FROM TMOBILESUPERVISOR WHERE CODEMPRESA = :EMP AND CODFILIAL = :FIL AND "
             "CODVEN_SUPERVISOR = :COD AND CODVEN = :MONITORADO",
             {{"FIL", *filial}, {"MONITORADO", codven}}))
    return;
  auto& chaves = chavesListas_[&lbVendedorMonitorado];
  auto itens = lbVendedorMonitorado.Items();
  itens.erase(itens.begin() + indice);
  chaves.erase(chaves.begin() + indice);
  lbVendedorMonitorado.SetItems(itens);
}

void TfrmVendedores::edtVendedorSupervisorTrigger(int botao) {
  const auto filial = FilialEscolhida(cbFilialSupervisor);
  if (botao != 0 || !atual_ || !filial) return;
  auto& picker = GetSession().Get<TfrmVendedorLista>();
  picker.AoIncluir = [this](const std::string& linha, const std::string& codven) {
    AcrescentaItem(lbVendedorMonitorado, codven, linha);
    lbVendedorMonitorado.SetItemIndex(lbVendedorMonitorado.Count() - 1);
  };
  picker.Abre(TfrmVendedorLista::Supervisao{*atual_, *filial});
}

// ------------------------------------------------------------------------------- closing

void TfrmVendedores::btnFechar2Click() {
  pnlTopo.SetFocus();
  if (auto* desktop = GetSession().Find<server::TPrincDesktop>()) desktop->pListaVendedores();
  Close();
}

void TfrmVendedores::Fecha() {
  pnlTopo.SetFocus();
  Close();
}

// ------------------------------------------------------------------------------- registration

void RegistraVendedores(qv::ui::Application& app) {
  app.RegisterForm<TfrmVendedores>();
  app.RegisterForm<TfrmTutorial>();
  RegistraListasEscolha(app);
  server::Aberturas().vendedores = [](qv::ui::Session& s) { s.Get<TfrmVendedores>().ShowModal(); };
}

}  // namespace qv::sellers
