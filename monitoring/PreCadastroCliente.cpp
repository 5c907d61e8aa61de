/*
 * Reviews one customer row of FCFO for company 1 and writes each change back as soon as the user
 * leaves an edit or picks a list item. Desenha runs on creation and must come before Preenche: it
 * gives every saved control its column as a hint, records the column's caption in rotulos_ and
 * fills gravados_ and escolhas_, which Preenche walks to read the row. Every write goes through
 * Grava; when a write is refused, the control is reloaded from the stored row. The CEP edits query
 * the postal-code service and cache each tab's answer in respostas_, and leaving the main CEP also
 * stores its city. Decision buttons check access, ask through AlertPreCad, whose Tag carries the
 * decision, and Decide runs the matching statement, then calls AoDecidir or AoExcluir.
 */
#include "monitoring/PreCadastroCliente.h"

#include <algorithm>

#include "monitoring/VisualizaReport.h"
#include "platform/ui/Session.h"
#include "sellers/FormEscolha.h"
#include "server/Funcoes.h"
#include "server/MainModule.h"
#include "server/ServerModule.h"

namespace qv::monitoring {

using qv::server::TFuncoes;
namespace ev = qv::ui::ev;

// The left joins keep the customer's row even when its company or branch is missing. The branch
// falls back to 1 when F.CODFILIAL is null.
const char* const kSqlRelPreCad =
    "SELECT F.*, G.CGC AS CNPJEMP, G.INSCRICAOESTADUAL AS INSCESTADUALEMP, G.BAIRRO AS BAIRROEMP, "
    "G.TELEFONE AS TELEMP, G.EMAIL AS EMAILEMP, G.RUA AS RUAEMP, G.CIDADE AS CIDADEEMP, FL.LOGOTIPO, "
    "G.ESTADO AS ESTADOEMP, G.CEP AS CEPEMP, G.NOMEFANTASIA AS NOMEFANTASIAEMP, G.NOME AS RAZAOSOCIALEMP "
    "FROM FCFO F LEFT OUTER JOIN GEMPRESA G ON G.CODEMPRESA = F.CODEMPRESA "
    "LEFT OUTER JOIN GFILIAL FL ON FL.CODEMPRESA = F.CODEMPRESA AND FL.CODFILIAL = COALESCE(F.CODFILIAL, 1) "
    "WHERE F.CODEMPRESA = 1 AND F.CODCFO = :CODCFO";

namespace {

constexpr const char* kErroCep = "Erro, confira o CEP";
constexpr const char* kOpcaoPreCadastro = "VANTRI_PRECADASTRO";
constexpr const char* kSemPermissao = "Usuário sem permissão p/ este recurso.";

const std::vector<std::string> kEstados = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO",
                                           "MA", "MT", "MS", "MG", "PA", "PB", "PR", "PE", "PI",
                                           "RJ", "RN", "RS", "RO", "RR", "SC", "SP", "SE", "TO"};
// The billing and delivery tabs offer only these three states, so a stored state outside them
// shows no item there.
const std::vector<std::string> kEstadosCurtos = {"MT", "MS", "RS"};

// The decisions by the dialog's tag: the question, the statement (company 1, the customer) and
// whether it needs the access option of the pre-registrations.
struct Decisao {
  int tag;
  const char* pergunta;
  const char* sql;
  bool pedeAcesso;
};
// This table is indexed by tag - 1, so its order must stay 1..4. Only tag 4, rejecting, skips the
// access check in PodeDecidir.
const Decisao kDecisoes[] = {
    {1, "Inativar Cliente/Fornecedor?", "UPDATE FCFO F SET F.ATIVO = 'F' WHERE F.CODEMPRESA = 1 AND F.CODCFO = :C",
     true},
    {2, "Excluir Cadastro?", "DELETE FROM FCFO F WHERE F.CODEMPRESA = 1 AND F.CODCFO = :C", true},
    {3, "Aprovar Cadastro?",
     "UPDATE FCFO F SET F.STATUSPRECADASTRO = 'A', F.ATIVO = 'T' WHERE F.CODEMPRESA = 1 AND F.CODCFO = :C", true},
    {4, "Reprovar Cadastro?", "UPDATE FCFO F SET F.STATUSPRECADASTRO = 'R' WHERE F.CODEMPRESA = 1 AND F.CODCFO = :C",
     false},
};

// Returns the item's position, or -1 when the item is absent; callers pass the result straight to
// SetItemIndex.
int IndiceDe(const qv::ui::ComboBox& combo, const std::string& item) {
  const auto itens = combo.Items();
  const auto it = std::find(itens.begin(), itens.end(), item);
  return it == itens.end() ? -1 : static_cast<int>(it - itens.begin());
}

// One saved field: its control, its column and the caption on screen, which names the field in messages.
template <class Controle>
struct Rotulado {
  Controle* controle;
  const char* coluna;
  const char* rotulo;
};

}  // namespace

TfrmPreCadastroCliente::TfrmPreCadastroCliente(qv::ui::Session& s) : Form(s, ClassName) {}

void TfrmPreCadastroCliente::OnCreate() { Desenha(); }

// DesenhaEdits and DesenhaEscolhas must run before any Preenche, because they fill the lists
// Preenche walks.
void TfrmPreCadastroCliente::Desenha() {
  SetCaption("Pré-Cadastro de Clientes");
  SetWidth(805);
  SetHeight(610);
  DesenhaEdits();
  DesenhaEscolhas();
  DesenhaEnderecos();
  DesenhaDecisoes();
  UniButton2.SetCaption("Imprimir Pré-Cadastro");
  UniButton2.On(ev::Click, [this](const qv::ui::Event&) { UniButton2Click(); });
  UniButton1.SetCaption("Fechar Pré-Cadastro");
  UniButton1.On(ev::Click, [this](const qv::ui::Event&) { Close(); });
  OnKey(27, [this] { Close(); });  // Esc
}

// The main CEP gets its own Exit handler, which writes the CEP and then tries to store the city;
// every other edit writes only its own column.
void TfrmPreCadastroCliente::DesenhaEdits() {
  const Rotulado<qv::ui::Edit> edits[] = {
      {&edtRazaoSocial, "nome", "Razão Social"},
      {&edtNomeFantasia, "nomefantasia", "Nome Fantasia"},
      {&edtCpfCnpj, "cgccfo", "CPF/CNPJ"},
      {&edtInscEst, "INSCRESTADUAL", "Inscrição Estadual"},
      {&edtRg, "CI_NUMERO", "RG"},
      {&edtTelefone, "TELEFONE", "Telefone"},
      {&edtTelefone2, "TELEFONE2", "Telefone 2"},
      {&edtCelularFax, "FAX", "Celular/Fax"},
      {&edtEmail, "EMAIL", "E-mail"},
      {&edtRua, "RUA", "Rua/Logradouro"},
      {&edtNumero, "NUMERO", "Número"},
      {&edtComp, "COMPLEMENTO", "Complemento"},
      {&edtBairro, "BAIRRO", "Bairro"},
      {&edtCidade, "CIDADE", "Cidade"},
      {&edtCxPostal, "CAIXAPOSTAL", "Caixa Postal/Setor"},
      {&edtPais, "CODPAIS", "País"},
      {&edtCepEndereco, "CEP", "CEP"},
      {&edtRuaPgto, "RUAPGTO", "Rua/Logradouro de cobrança"},
      {&edtNumPgto, "NUMEROPGTO", "Número de cobrança"},
      {&edtCompPgto, "COMPLEMENTOPGTO", "Complemento de cobrança"},
      {&edtBairropgto, "BAIRROPGTO", "Bairro de cobrança"},
      {&edtCidadePgto, "CIDADEPGTO", "Cidade de cobrança"},
      {&edtCxPgto, "CAIXAPOSTALPGTO", "Caixa Postal/Setor de cobrança"},
      {&edtPaisPgto, "CODPAISPGTO", "País de cobrança"},
      {&EdtCepPgto, "CEPPGTO", "CEP de cobrança"},
      {&edtRuaEntreg, "RUAENTREGA", "Rua/Logradouro de entrega"},
      {&edtNumEntreg, "NUMEROENTREGA", "Número de entrega"},
      {&edtCompEntreg, "COMPLEMENTREGA", "Complemento de entrega"},
      {&edtBairroEntreg, "BAIRROENTREGA", "Bairro de entrega"},
      {&edtCidadeEntrega, "CIDADEENTREGA", "Cidade de entrega"},
      {&edtCxEntreg, "CAIXAPOSTALENTREGA", "Caixa Postal/Setor de entrega"},
      {&edtPaisEntreg, "CODPAISENTREGA", "País de entrega"},
      {&edtCepEntrega, "CEPENTREGA", "CEP de entrega"}};
  for (const auto& [edit, coluna, rotulo] : edits) {
    LigaColuna(*edit, coluna, rotulo);
    // Every edit in the table is both filled by Preenche and written on Exit, including the
    // disabled edtPais.
    gravados_.push_back(edit);
    if (edit == &edtCepEndereco) {
      edit->On(ev::Exit, [this](const qv::ui::Event&) { edtCepEnderecoExit(); });
    } else {
      edit->On(ev::Exit, [this, edit](const qv::ui::Event&) { GravaEdit(*edit); });
    }
  }
  edtPais.SetEnabled(false);
  edtTipoCli.SetReadOnly(true);  // typed into by the pick list only
  edtTipoCli.AddTrigger({"fas fa-search", "Pesquisar", true});
  // Only trigger 0, the search button added above, opens the customer-type list.
  edtTipoCli.OnTrigger([this](int botao) {
    if (botao == 0) edtTipoCliTriggerEvent();
  });
  UniEdit15.SetEnabled(false);
}

void TfrmPreCadastroCliente::DesenhaEscolhas() {
  cbTipoPessoa.SetItems({"Física", "Jurídica"});
  cbTipoCad.SetItems({"Cliente", "Fornecedor", "Ambos"});
  cbIndicadorIE.SetItems({"C - Contribuinte", "N - Não Contribuinte", "I - Contribuinte Isento"});
  cbUFEndereco.SetItems(kEstados);
  cbUFEnderecoPgto.SetItems(kEstadosCurtos);
  cbUFEnderecoEntreg.SetItems(kEstadosCurtos);
  const Rotulado<qv::ui::ComboBox> escolhas[] = {
      {&cbTipoPessoa, "PESSOAFISJUR", "Tipo Pessoa"},
      {&cbTipoCad, "TIPO", "Tipo Cadastro"},
      {&cbIndicadorIE, "INDICADORIE", "Indicador Inscrição Estadual"},
      {&cbUFEndereco, "CODETD", "Estado"},
      {&cbUFEnderecoPgto, "CODETDPGTO", "Estado de cobrança"},
      {&cbUFEnderecoEntreg, "CODETDENTREGA", "Estado de entrega"}};
  for (const auto& [combo, coluna, rotulo] : escolhas) {
    LigaColuna(*combo, coluna, rotulo);
    escolhas_.push_back(combo);
    // A change writes a single letter for letter lists and the whole item for state lists
    // (GravaEscolha).
    combo->On(ev::Change, [this, combo = combo, coluna = coluna](const qv::ui::Event&) { GravaEscolha(*combo, coluna); });
  }
}

// The hint doubles as the column name: Preenche, GravaEdit and MostraEscolha read it back.
// rotulos_ is keyed by the same text, so Grava can name the field in messages.
void TfrmPreCadastroCliente::LigaColuna(qv::ui::Control& controle, const char* coluna, const char* rotulo) {
  controle.SetHint(coluna);
  rotulos_[coluna] = rotulo;
}

void TfrmPreCadastroCliente::DesenhaEnderecos() {
  // enderecos_ must not grow or be reassigned after this point, because the handlers below keep
  // pointers to its elements.
  enderecos_ = {
      {&edtCepEndereco, &edtCidade, &edtRua, &edtBairro, &edtComp, &cbUFEndereco},
      {&EdtCepPgto, &edtCidadePgto, &edtRuaPgto, &edtBairropgto, &edtCompPgto, &cbUFEnderecoPgto},
      {&edtCepEntrega, &edtCidadeEntrega, &edtRuaEntreg, &edtBairroEntreg, &edtCompEntreg, &cbUFEnderecoEntreg}};
  for (const auto& e : enderecos_) {
    const Endereco* endereco = &e;
    e.cep->AddTrigger({"fas fa-search", "Buscar CEP", true});
    e.cep->OnTrigger([this, endereco](int botao) {
      if (botao == 0) BuscaCep(*endereco);
    });
    e.cep->On(ev::KeyPress, [this, endereco](const qv::ui::Event& k) {
      // 13 is the Enter key.
      if (k.Int("key").value_or(0) == 13) BuscaCep(*endereco);
    });
  }
}

void TfrmPreCadastroCliente::DesenhaDecisoes() {
  // Two bold lines each, set by the page's style (captions are plain text).
  UniButton4.SetCaption("Aprovar Cadastro");
  UniButton5.SetCaption("Excluir Cadastro");
  UniButton6.SetCaption("Inativar Cadastro");
  UniButton3.SetCaption("Reprovar Cadastro");
  UniButton5.SetVisible(false);
  UniButton3.SetVisible(false);
  // Approve, delete, inactivate and reject map to tags 3, 2, 1 and 4. Delete and reject are hidden
  // but still wired.
  const std::pair<qv::ui::Button*, int> botoes[] = {{&UniButton6, 1}, {&UniButton5, 2}, {&UniButton4, 3}, {&UniButton3, 4}};
  for (const auto& [botao, tag] : botoes)
    botao->On(ev::Click, [this, tag = tag](const qv::ui::Event&) { Pergunta(tag, kDecisoes[tag - 1].pergunta); });
  AlertPreCad.Title = "Pré-Cadastro";
  AlertPreCad.Type = qv::ui::AlertType::Question;
  AlertPreCad.ConfirmButtonText = "Ok";
  AlertPreCad.CancelButtonText = "Cancelar";
  AlertPreCad.ShowCancelButton = true;
  // The tag is stored on AlertPreCad by Pergunta and read back in AlertPreCadConfirm. That is the
  // only link between the question and its decision.
  AlertPreCad.ShowLoaderOnConfirm = true;
  AlertPreCad.OnConfirm([this](const qv::ui::Event& e) { AlertPreCadConfirm(e); });
}

// ------------------------------------------------------------------------------- fill

void TfrmPreCadastroCliente::Preenche(const qv::db::Row& c) {
  // A column absent from the row reads as an empty string, so its control is cleared rather than
  // left with its old text.
  auto texto = [&c](const char* coluna) { return c.has(coluna) ? c[coluna].asString() : std::string(); };
  lblVendedor.SetCaption("");
  lblCodCfo.SetCaption(texto("CODCFO"));
  lblNomeCliente.SetCaption(texto("NOMEFANTASIA"));
  const std::string telefone2 = texto("TELEFONE2");
  // For example, "3333-0000" and "9999-1111" show as "3333-0000 / 9999-1111"; an empty second
  // phone adds nothing.
  lblTelefone.SetCaption(texto("TELEFONE") + (telefone2.empty() ? "" : " / " + telefone2));
  for (auto* edit : gravados_) edit->SetText(texto(edit->Hint().c_str()));
  for (auto* combo : escolhas_) MostraEscolha(*combo, combo->Hint(), texto(combo->Hint().c_str()));
}

// Letter lists show the item of the stored letter, their last item for any other value; state
// lists the stored state, or no item when it is not one of theirs.
void TfrmPreCadastroCliente::MostraEscolha(qv::ui::ComboBox& combo, const std::string& coluna, const std::string& valor) {
  // State columns (CODETD*) are matched whole; every other list is matched by the first letter of
  // the stored value.
  const bool estado = coluna.starts_with("CODETD");
  if (estado) return combo.SetItemIndex(IndiceDe(combo, valor));
  const auto itens = combo.Items();
  int indice = static_cast<int>(itens.size()) - 1;
  // The last item is never picked by a match, only by the default. For cbIndicadorIE, "C" gives 0,
  // "N" gives 1, and "I", "" or "X" all give 2. For cbTipoPessoa, "J" gives 1 through the default.
  for (size_t i = 0; i < itens.size(); ++i)
    if (!valor.empty() && itens[i].starts_with(valor.substr(0, 1)) && i + 1 < itens.size()) indice = static_cast<int>(i);
  combo.SetItemIndex(indice);
}

// ------------------------------------------------------------------------------- writes

bool TfrmPreCadastroCliente::Grava(const std::string& coluna, const std::string& valor) {
  std::string erro;
  const auto rotulo = rotulos_.find(coluna);
  // The field counts as written only when ValidaEdit returns "OK" for company 1 and this customer.
  // Otherwise the error it fills in is shown.
  if (TFuncoes().ValidaEdit(coluna, valor, 1, CodCfo(), &erro,
                            rotulo == rotulos_.end() ? std::string_view() : std::string_view(rotulo->second)) == "OK")
    return true;
  ShowMessage(erro);
  return false;
}

std::string TfrmPreCadastroCliente::ValorGravado(const std::string& coluna) {
  // The column text is spliced into the statement, so only columns ColunaEditavelFCFO accepts are
  // read; any other column gives an empty string.
  if (!qv::server::ColunaEditavelFCFO(coluna)) return {};
  return TFuncoes().ExecutaSQL2("SELECT F." + coluna + " FROM FCFO F WHERE F.CODEMPRESA = 1 AND F.CODCFO = :C",
                                {{"C", CodCfo()}});
}

void TfrmPreCadastroCliente::GravaEdit(qv::ui::Edit& edit) {
  // On a refusal, the edit shows the value that is still stored.
  if (!Grava(edit.Hint(), edit.Text())) edit.SetText(ValorGravado(edit.Hint()));
}

void TfrmPreCadastroCliente::GravaEscolha(qv::ui::ComboBox& combo, const std::string& coluna) {
  const std::string item = combo.Selected();
  // Nothing is written while no item is selected.
  if (item.empty()) return;
  // For example, "C - Contribuinte" is written as "C", while the state "SP" is written whole.
  const std::string valor = coluna.starts_with("CODETD") ? item : item.substr(0, 1);
  if (!Grava(coluna, valor)) MostraEscolha(combo, coluna, ValorGravado(coluna));
}

// ------------------------------------------------------------------------------- postal code

std::optional<RespostaCEP> TfrmPreCadastroCliente::tbBuscaCEP(const std::string& edtCep) const {
  const auto it = respostas_.find(edtCep);
  // Returns no answer until BuscaCep has succeeded for that CEP edit.
  if (it == respostas_.end()) return std::nullopt;
  return it->second;
}

void TfrmPreCadastroCliente::BuscaCep(const Endereco& e) {
  // An empty CEP is ignored silently. Text that yields no digits, or a failed look-up, shows
  // kErroCep instead.
  if (e.cep->Text().empty()) return;
  const auto digitos = DigitosCEP(e.cep->Text());
  const auto resposta = digitos ? BuscaCEP(*digitos) : std::nullopt;
  if (!resposta) return ShowMessage(kErroCep);
  // Each tab keeps only its latest answer, keyed by its CEP edit's name. BuscaCep only sets
  // controls and calls no Grava itself.
  respostas_[e.cep->Name()] = *resposta;
  e.cidade->SetText(resposta->localidade);
  // The street, neighbourhood and complement are replaced only where the user has typed one.
  const std::pair<qv::ui::Edit*, const std::string*> campos[] = {
      {e.rua, &resposta->logradouro}, {e.bairro, &resposta->bairro}, {e.complemento, &resposta->complemento}};
  for (const auto& [edit, valor] : campos)
    if (!edit->Text().empty()) edit->SetText(*valor);
  // On the billing and delivery tabs, a state outside their three items gives -1.
  e.uf->SetItemIndex(IndiceDe(*e.uf, resposta->uf));
}

void TfrmPreCadastroCliente::edtCepEnderecoExit() {
  // The city is tried only after the CEP itself was accepted; on a refusal, the stored CEP is
  // shown again.
  if (!Grava("CEP", edtCepEndereco.Text())) return edtCepEndereco.SetText(ValorGravado("CEP"));
  GravaCidadeDoCep();
}

// The city of the main tab's answer, only when that answer is for the CEP just stored.
void TfrmPreCadastroCliente::GravaCidadeDoCep() {
  const auto resposta = tbBuscaCEP(edtCepEndereco.Name());
  // For example, if 01001-000 was looked up and then 01002-000 was typed and the edit left, the
  // digits differ and no city is written.
  if (!resposta || resposta->ibge.empty() || DigitosCEP(resposta->cep) != DigitosCEP(edtCepEndereco.Text())) return;
  const std::string cidade =
      TFuncoes().ExecutaSQL2("SELECT CIDADE FROM GCIDADE WHERE CODIGOIBGE = :IBGE", {{"IBGE", resposta->ibge}});
  // IDCIDADE is written first; CIDADE follows only if that succeeded and GCIDADE knows the IBGE
  // code. CIDADE gets the service's locality, not the GCIDADE name.
  if (!Grava("IDCIDADE", resposta->ibge)) return;
  if (!cidade.empty()) Grava("CIDADE", resposta->localidade);
}

// ------------------------------------------------------------------------------- decisions

// Approving, inactivating and deleting write the customer's record: they need the option of the
// pre-registrations (a superuser always has it). Checked on the button and again on the answer.
bool TfrmPreCadastroCliente::PodeDecidir(int tag) {
  // Rejection, tag 4, needs no access.
  if (!kDecisoes[tag - 1].pedeAcesso) return true;
  // The logged user comes from the session's main module.
  const int64_t usuario = GetSession().As<qv::server::TUniMainModule>().IDUsuarioLogado;
  if (TFuncoes().ValidaAcesso(usuario, kOpcaoPreCadastro)) return true;
  ShowMessage(kSemPermissao);
  return false;
}

void TfrmPreCadastroCliente::Pergunta(int tag, const std::string& pergunta) {
  if (!PodeDecidir(tag)) return;
  AlertPreCad.Tag = tag;
  AlertPreCad.Text = pergunta;
  AlertPreCad.Show();
}

void TfrmPreCadastroCliente::AlertPreCadConfirm(const qv::ui::Event&) { Decide(AlertPreCad.Tag); }

void TfrmPreCadastroCliente::Decide(int tag) {
  // The range guard protects the kDecisoes index from any other Tag value, and access is checked
  // again because rights may have changed since the question was asked.
  if (tag < 1 || tag > 4 || !PodeDecidir(tag)) return;
  const auto r = TFuncoes().UpdateSQL(kDecisoes[tag - 1].sql, {{"C", CodCfo()}});
  // A failed statement shows its error and calls neither callback.
  if (!r) return ShowMessage(*r.erro);
  // Only a deletion closes the form, after AoExcluir has run. The other decisions leave it open.
  if (tag != 2) {
    if (AoDecidir) AoDecidir();
    return;
  }
  if (AoExcluir) AoExcluir();
  Close();
}

void TfrmPreCadastroCliente::UniButton2Click() {
  auto& relatorio = frmVisualizaReport(GetSession());
  // The query is closed before its SQL and parameters are replaced, then reopened for this
  // customer, exported to PDF and shown.
  relatorio.qryRelPreCad.Close();
  relatorio.qryRelPreCad.SQL = kSqlRelPreCad;
  relatorio.qryRelPreCad.Params = {{"CODCFO", CodCfo()}};
  relatorio.qryRelPreCad.Open();
  pExportaRelatorioPDF(relatorio, relatorio.RelPreCad, relatorio.frxPDFExport1);
  relatorio.ShowModal();
}

// The customer types in pick mode: the chosen "[code] description" goes into the edit only;
// nothing is stored in the customer's row.
void TfrmPreCadastroCliente::edtTipoCliTriggerEvent() {
  auto& lista = GetSession().Get<qv::sellers::TfrmTipoCliente>();
  // Tag 1 opens the list in pick mode; the chosen text only goes into edtTipoCli.
  lista.Tag = 1;
  lista.AoEscolher = [this](const std::string& texto) { edtTipoCli.SetText(texto); };
  lista.Abre(std::nullopt);
}

// ------------------------------------------------------------------------------- opening

TfrmPreCadastroCliente& frmPreCadastroCliente(qv::ui::Session& s) { return s.Get<TfrmPreCadastroCliente>(); }

void pAbrePreCadastro(qv::ui::Session& s, const qv::db::Row& cliente) {
  auto& f = frmPreCadastroCliente(s);
  // Preenche runs before ShowModal, so the form opens already filled with this customer.
  f.Preenche(cliente);
  f.ShowModal();
}

}  // namespace qv::monitoring
