// The products tab: price columns and the default price, the stock balance, the price editing
// and its variations, the condition surcharges, and the product type, group and maker lists.
#include "sellers/Vendedores.h"

#include <algorithm>
#include <map>

#include "sellers/VendedoresComum.h"

namespace qv::sellers {

using namespace vendedores;

namespace {

// The ERP parameters of the products tab, read together.
constexpr const char* kParametrosProdutos =
    "SELECT PARAMETRO, PARVALOR FROM GPARAMETROS WHERE CODEMPRESA = :EMP AND (PARAMETRO STARTING WITH 'T_NOMESALDO' "
    "OR PARAMETRO STARTING WITH 'T_USAPRECOPROD' OR PARAMETRO STARTING WITH 'T_NOMEDOPRECOPROD')";

}  // namespace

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
  edtVarPrecoAcima.On(ev::Exit, [this](const Event&) { GravaPercentual(edtVarPrecoAcima, "PERCVARPRECOA"); });
  edtVarPrecoAbaixo.SetPlaceholder("0,00");
  edtVarPrecoAbaixo.On(ev::Exit,
                       [this](const Event&) { GravaPercentual(edtVarPrecoAbaixo, "PERCVARPRECOB"); });
  Pesquisa(UniEdit13, false, Escolha::TipoProd, listTipoProd);
  Pesquisa(UniEdit14, false, Escolha::GrupoProduto, listGrupoProd);
  Pesquisa(UniEdit1, false, Escolha::FabricanteProduto, listFabProd);
  AlertaCondPgto.Type = AlertType::Info;
  AlertaCondPgto.Title = "Leia com atenção!";
  AlertaCondPgto.ConfirmButtonText = "Confirmar";
  AlertaCondPgto.CancelButtonText = "Cancelar";
  AlertaCondPgto.ShowCancelButton = true;
  AlertaCondPgto.ShowLoaderOnConfirm = true;
  On(AlertaCondPgto, ev::Confirm, &TfrmVendedores::AlertaCondPgtoConfirm);
  // Cancelling puts the box that asked back to what is stored.
  AlertaCondPgto.OnCancel([this](const Event&) { MostraVendedor(); });
}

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
  MudaRegraExclusiva(cbHabDescCondPgto, "HABDESCCONDPGTO", "HABTABELAPRECO", 0,
                     "Ao confirmar você habilita o acréscimo e desconto nas condições de pagamento e desabilita "
                     "as tabelas de preço do vendedor.");
}

// Switches one of the two rules off, or on in one statement that leaves the other alone; when the
// other is on, nothing is written and the confirmation of `tag` asks first.
void TfrmVendedores::MudaRegraExclusiva(const qv::ui::CheckBox& caixa, std::string_view coluna, std::string_view outra,
                                        int tag, const char* texto) {
  if (!caixa.Checked()) {
    AtualizaCampo(coluna, Value("F"));
    return;
  }
  const auto linhas = Grava(*atual_, "UPDATE TMOBILE SET " + std::string(coluna) +
                                         " = 'T' WHERE CODEMPRESA = :EMP AND CODVEN = :COD AND COALESCE(" +
                                         std::string(outra) + ", 'F') <> 'T'");
  if (!linhas) return;
  if (*linhas > 0) return GuardaNaCopia(coluna, Value("T"));
  PedeConfirmacaoCondPgto(tag, texto);
}

void TfrmVendedores::PedeConfirmacaoCondPgto(int tag, const char* texto) {
  AlertaCondPgto.Tag = tag;
  AlertaCondPgto.Text = texto;
  AlertaCondPgto.Subject = Assunto(*atual_);
  AlertaCondPgto.Show();
  AlertaCondPgto.Tag = 0;
}

void TfrmVendedores::AlertaCondPgtoConfirm(const Event& e) {
  const auto chave = VendedorDoDialogo(e);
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

}  // namespace qv::sellers
