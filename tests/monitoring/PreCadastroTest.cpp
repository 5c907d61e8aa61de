// The pre-registration review: stored edits and choices, decisions, the postal-code look-up.
#include <cstdlib>

#include "monitoring/PreCadastroCliente.h"
#include "sellers/FormEscolha.h"
#include "tests/monitoring/MonitoringFixture.h"
#include "webstub/WebStub.h"

namespace qv::testes {
namespace {

using monitoring::TfrmPreCadastroCliente;
constexpr const char* kForm = "TfrmPreCadastroCliente";
using Linha = std::map<std::string, std::string>;

class PreCadastroTest : public MonitoringTest {
 protected:
  void SetUp() override {
    MonitoringTest::SetUp();
    web_.start();
    setenv("QV_CEP_URL", web_.baseUrl().c_str(), 1);
    // The same code in company 2, and a city whose own key is not its IBGE code.
    Sql("INSERT INTO FCFO (CODEMPRESA, CODCFO, ID, NOME, NOMEFANTASIA, TIPO, PESSOAFISJUR, ATIVO, CODETD) "
        "VALUES (2, 'C00001', 1, 'Gêmeo', 'Gêmeo', 'C', 'F', 'T', 'MT')");
    Sql("INSERT INTO GCIDADE (IDCIDADE, CODIGOIBGE, CIDADE) VALUES (9001, '4314902', 'Porto Alegre')");
    Sql("UPDATE FCFO SET CODETDPGTO = 'RS', CODETDENTREGA = 'SP', TELEFONE2 = '' WHERE CODCFO = 'C00001'");
  }
  void TearDown() override {
    unsetenv("QV_CEP_URL");
    web_.stop();
    MonitoringTest::TearDown();
  }
  // The review as the user of the session opens it (ADMIN, a superuser, unless told).
  std::unique_ptr<qv::ui::TestDriver> Abre(const std::string& codcfo = "C00001", int64_t usuario = 1) {
    auto d = NovaSessao();
    d->Module<server::TUniMainModule>().IDUsuarioLogado = usuario;
    const auto rows = sm_->Conexao().query("SELECT F.* FROM FCFO F WHERE F.CODEMPRESA = 1 AND F.CODCFO = :C",
                                           {{"C", codcfo}});
    EXPECT_EQ(rows.size(), 1u);
    d->Run([&](qv::ui::Session& s) { monitoring::pAbrePreCadastro(s, rows.at(0)); });
    EXPECT_TRUE(d->OnPage(kForm));
    return d;
  }
  Linha Cliente(int empresa) {
    Linha linha;
    const auto rows = sm_->Conexao().query("SELECT * FROM FCFO WHERE CODEMPRESA = :E AND CODCFO = 'C00001'",
                                           {{"E", empresa}});
    if (rows.empty()) return linha;
    for (size_t i = 0; i < rows[0].size(); ++i) linha[rows[0].column(i).name] = rows[0][i].asString();
    return linha;
  }
  std::string Coluna(const char* coluna) { return Cliente(1)[coluna]; }
  TfrmPreCadastroCliente& F(qv::ui::TestDriver& d) { return d.Get<TfrmPreCadastroCliente>(); }
  void Cep(qv::ui::TestDriver& d, const char* edit, const std::string& cep) {
    d.Type(kForm, edit, cep);
    d.PressEnter(kForm, edit);
  }
  webstub::Servico& ServicoCep() { return web_.servico("cep"); }

  webstub::WebStub web_;
};

TEST_F(PreCadastroTest, OpensFilledFromTheCustomerRow) {
  auto d = Abre();
  auto& f = F(*d);
  EXPECT_EQ(f.lblCodCfo.Caption(), "C00001");
  EXPECT_EQ(f.lblNomeCliente.Caption(), "Bom Preço");
  EXPECT_EQ(f.lblTelefone.Caption(), "(11) 4444-5555");
  EXPECT_EQ(f.edtRazaoSocial.Text(), "Mercado Bom Preço Ltda");
  EXPECT_EQ(f.edtCepEndereco.Text(), "02000-000");
  EXPECT_EQ(f.cbTipoPessoa.Selected(), "Jurídica");
  EXPECT_EQ(f.cbTipoCad.Selected(), "Cliente");
  EXPECT_EQ(f.cbIndicadorIE.Selected(), "C - Contribuinte");
  // The state lists show the stored state, or nothing when it is not one of their items.
  EXPECT_EQ(f.cbUFEndereco.Selected(), "SP");
  EXPECT_EQ(f.cbUFEnderecoPgto.Selected(), "RS");
  EXPECT_EQ(f.cbUFEnderecoEntreg.ItemIndex(), -1);
  EXPECT_EQ(f.EditsGravados().size(), 33u);
}

TEST_F(PreCadastroTest, EachEditWritesOnlyItsOwnColumnOfCompanyOne) {
  auto d = Abre();
  const Linha gemeo = Cliente(2);
  for (auto* edit : F(*d).EditsGravados()) {
    SCOPED_TRACE(edit->Name());
    if (!edit->Enabled()) continue;  // the country of the main address is shown only
    Linha antes = Cliente(1);
    std::string coluna = edit->Hint();
    for (auto& c : coluna) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string valor = "V" + std::to_string(coluna.size());
    d->Type(kForm, edit->Name(), valor);
    d->Fire(kForm, edit->Name(), "exit");
    antes[coluna] = valor;
    EXPECT_EQ(Cliente(1), antes);
    EXPECT_TRUE(d->Messages().empty());
  }
  EXPECT_EQ(Cliente(2), gemeo);
}

// The user is told in Portuguese what to mend; the engine's own text stays in the server's log.
TEST_F(PreCadastroTest, ARefusedWriteIsReportedAndTheStoredValueShownAgain) {
  auto d = Abre();
  d->Type(kForm, "edtNomeFantasia", std::string(61, 'x'));
  const auto resposta = d->Fire(kForm, "edtNomeFantasia", "exit").dump();
  EXPECT_EQ(UltimaMensagem(*d), "Valor muito longo para o campo Nome Fantasia (máximo 60 caracteres).");
  for (const char* motor : {"SQL error", "truncation", "expected length", "-303"})
    EXPECT_EQ(resposta.find(motor), std::string::npos) << motor;
  EXPECT_EQ(F(*d).edtNomeFantasia.Text(), "Bom Preço");
  EXPECT_EQ(Coluna("NOMEFANTASIA"), "Bom Preço");
  // Fields are named by their captions; the address tabs say which address.
  d->Type(kForm, "edtRuaPgto", std::string(61, 'x'));
  d->Fire(kForm, "edtRuaPgto", "exit");
  EXPECT_EQ(UltimaMensagem(*d), "Valor muito longo para o campo Rua/Logradouro de cobrança (máximo 60 caracteres).");
}

// A database failure no form catches reaches the error display in the same words.
TEST_F(PreCadastroTest, TheErrorDisplayShowsNoEngineText) {
  auto d = NovaSessao();
  d->Run([this](qv::ui::Session&) {
    sm_->Conexao().execute("UPDATE FCFO SET NOMEFANTASIA = :V", {{"V", std::string(70, 'x')}});
  });
  ASSERT_EQ(d->Errors().size(), 1u);
  EXPECT_EQ(d->Errors()[0]["text"], "Valor muito longo para um dos campos (máximo 60 caracteres).");
}

TEST_F(PreCadastroTest, ChoicesStoreTheirLetters) {
  auto d = Abre();
  struct Caso {
    const char* combo;
    int item;
    const char* coluna;
    const char* valor;
  };
  const Caso casos[] = {{"cbTipoPessoa", 0, "PESSOAFISJUR", "F"},  {"cbTipoCad", 2, "TIPO", "A"},
                        {"cbTipoCad", 1, "TIPO", "F"},             {"cbIndicadorIE", 2, "INDICADORIE", "I"},
                        {"cbUFEndereco", 20, "CODETD", "RS"},      {"cbUFEnderecoPgto", 1, "CODETDPGTO", "MS"},
                        {"cbUFEnderecoEntreg", 0, "CODETDENTREGA", "MT"}};
  const Linha gemeo = Cliente(2);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.combo);
    d->Choose(kForm, c.combo, c.item);
    d->Fire(kForm, c.combo, "change", {{"index", c.item}});
    EXPECT_EQ(Coluna(c.coluna), c.valor);
  }
  EXPECT_EQ(Cliente(2), gemeo);
}

TEST_F(PreCadastroTest, DecisionsChangeOnlyCompanyOnesCustomer) {
  struct Caso {
    const char* botao;
    const char* pergunta;
    const char* status;
    const char* ativo;
    bool fecha;
  };
  const Caso casos[] = {{"UniButton6", "Inativar Cliente/Fornecedor?", "", "F", false},
                        {"UniButton4", "Aprovar Cadastro?", "A", "T", false},
                        {"UniButton3", "Reprovar Cadastro?", "R", "T", false},  // ATIVO as the approval left it
                        {"UniButton5", "Excluir Cadastro?", nullptr, nullptr, true}};
  Sql("UPDATE FCFO SET STATUSPRECADASTRO = NULL, ATIVO = 'T' WHERE CODCFO = 'C00001'");
  const Linha gemeo = Cliente(2);
  auto d = Abre();
  F(*d).UniButton3.SetVisible(true);
  F(*d).UniButton5.SetVisible(true);
  int listasRefeitas = 0;  // the opener's list (the seller panel's) is queried again after a deletion
  F(*d).AoExcluir = [&listasRefeitas] { ++listasRefeitas; };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.botao);
    // Cancelling changes nothing.
    const Linha antes = Cliente(1);
    d->Click(kForm, c.botao);
    ASSERT_EQ(d->OpenDialogs().size(), 1u);
    EXPECT_EQ(d->OpenDialogs().back()["text"], c.pergunta);
    d->AnswerDialog(false);
    EXPECT_EQ(Cliente(1), antes);

    d->Click(kForm, c.botao);
    d->AnswerDialog(true);
    if (c.status) {
      EXPECT_EQ(Coluna("STATUSPRECADASTRO"), c.status);
      EXPECT_EQ(Coluna("ATIVO"), c.ativo);
    } else {
      EXPECT_TRUE(Cliente(1).empty());
    }
    EXPECT_EQ(d->OnPage(kForm), !c.fecha);
    EXPECT_EQ(listasRefeitas, c.fecha ? 1 : 0);
    EXPECT_EQ(Cliente(2), gemeo);
  }
}

// Approving, inactivating and deleting need the pre-registrations' option (or a superuser);
// a refused decision asks nothing and writes nothing. Viewing and editing stay open to all.
TEST_F(PreCadastroTest, DecisionsNeedThePreRegistrationOption) {
  Sql("INSERT INTO GUSUARIOS (IDUSU, NOME, SENHA, CODEMPRESA, SUPERUSUARIO) VALUES (4, 'CADASTRO', 'X', 1, 'F')");
  Sql("INSERT INTO GUSUPERFIL (IDUSU, CODPERFIL) VALUES (4, 'CADASTRO')");
  Sql("INSERT INTO GPERFILACESSO (CODPERFIL, CODOPCAO) VALUES ('CADASTRO', 'VANTRI_ACESSO')");
  Sql("INSERT INTO GPERFILACESSO (CODPERFIL, CODOPCAO) VALUES ('CADASTRO', 'VANTRI_PRECADASTRO')");
  struct Usuario {
    const char* nome;
    int64_t id;
    bool permitido;
  };
  const Usuario usuarios[] = {{"superusuário", 1, true}, {"com a opção", 4, true}, {"só VANTRI_ACESSO", 2, false}};
  struct Decisao {
    const char* botao;
    const char* depois;  // ATIVO and STATUSPRECADASTRO after it went through; empty: deleted
  };
  const Decisao decisoes[] = {{"UniButton6", "FP"}, {"UniButton4", "TA"}, {"UniButton5", ""}};
  const auto estado = [this] {
    const auto r = sm_->Conexao().query("SELECT ATIVO, STATUSPRECADASTRO FROM FCFO WHERE CODCFO = 'C00009'");
    return r.empty() ? std::string() : r[0][0].asString() + r[0][1].asString();
  };
  for (const auto& u : usuarios) {
    for (const auto& decisao : decisoes) {
      SCOPED_TRACE(std::string(u.nome) + " " + decisao.botao);
      Sql("UPDATE OR INSERT INTO FCFO (CODEMPRESA, CODCFO, ID, NOME, NOMEFANTASIA, TIPO, PESSOAFISJUR, ATIVO, "
          "STATUSPRECADASTRO) VALUES (1, 'C00009', 909, 'Novo', 'Novo', 'C', 'F', 'T', 'P') "
          "MATCHING (CODEMPRESA, CODCFO)");
      auto d = Abre("C00009", u.id);
      F(*d).UniButton5.SetVisible(true);
      d->Click(kForm, decisao.botao);
      if (u.permitido) {
        ASSERT_EQ(d->OpenDialogs().size(), 1u);
        d->AnswerDialog(true);
        EXPECT_TRUE(d->Messages().empty());
        EXPECT_EQ(estado(), decisao.depois);
        continue;
      }
      EXPECT_TRUE(d->OpenDialogs().empty());
      EXPECT_EQ(UltimaMensagem(*d), "Usuário sem permissão p/ este recurso.");
      // The answer of a question put before is refused as well.
      d->ClearCommands();
      d->Run([](qv::ui::Session& s) {
        auto& f = s.Get<TfrmPreCadastroCliente>();
        f.AlertPreCad.Tag = 3;
        f.AlertPreCad.Show();
      });
      d->AnswerDialog(true);
      EXPECT_EQ(UltimaMensagem(*d), "Usuário sem permissão p/ este recurso.");
      EXPECT_EQ(estado(), "TP");
      // Viewing and editing stay open.
      d->Type(kForm, "edtRua", "Rua Nova");
      d->Fire(kForm, "edtRua", "exit");
      EXPECT_EQ(sm_->Conexao().query("SELECT RUA FROM FCFO WHERE CODCFO = 'C00009'")[0][0].asString(), "Rua Nova");
    }
  }
}

TEST_F(PreCadastroTest, ADeleteTheDatabaseRefusesIsReportedAndTheFormStaysOpen) {
  InserePedido({.idmov = 1});
  Sql("ALTER TABLE TMOV ADD CONSTRAINT FK_TMOV_FCFO_TESTE FOREIGN KEY (CODEMPRESA, CODCFO) "
      "REFERENCES FCFO (CODEMPRESA, CODCFO)");
  auto d = Abre();
  F(*d).UniButton5.SetVisible(true);
  bool listaRefeita = false;
  F(*d).AoExcluir = [&listaRefeita] { listaRefeita = true; };
  d->Click(kForm, "UniButton5");
  d->AnswerDialog(true);
  EXPECT_EQ(UltimaMensagem(*d), "Registro em uso em outros cadastros, não pode ser excluído.");
  EXPECT_TRUE(d->OnPage(kForm));
  EXPECT_FALSE(listaRefeita);
  EXPECT_FALSE(Cliente(1).empty());
}

TEST_F(PreCadastroTest, PostalCodeLookUpFillsTheTabWithoutStoringIt) {
  auto d = Abre();
  auto& f = F(*d);
  const Linha antes = Cliente(1);
  // Rio Grande do Sul on the billing tab: selected in its list, nothing stored.
  d->Type(kForm, "edtRuaPgto", "");
  d->Type(kForm, "edtBairropgto", "velho");
  Cep(*d, "EdtCepPgto", "90010-000");
  EXPECT_EQ(f.edtCidadePgto.Text(), "Porto Alegre");
  EXPECT_EQ(f.edtRuaPgto.Text(), "");  // an empty edit stays empty
  EXPECT_EQ(f.edtBairropgto.Text(), "Centro Histórico");
  EXPECT_EQ(f.cbUFEnderecoPgto.Selected(), "RS");
  EXPECT_EQ(ServicoCep().UltimoAlvo(), "/ws/90010000/json");
  // São Paulo is not in the billing list: no selection.
  Cep(*d, "EdtCepPgto", "01001000");
  EXPECT_EQ(f.cbUFEnderecoPgto.ItemIndex(), -1);
  EXPECT_EQ(Cliente(1), antes);
  // The code's digits are sent; the trigger button looks up too.
  d->Type(kForm, "edtCepEntrega", "78.550-000");
  d->Fire(kForm, "edtCepEntrega", "trigger", {{"button", 0}});
  EXPECT_EQ(ServicoCep().UltimoAlvo(), "/ws/78550000/json");
  EXPECT_EQ(f.edtCidadeEntrega.Text(), "Sinop");
}

TEST_F(PreCadastroTest, PostalCodeFailuresSayErroConfiraOCep) {
  auto d = Abre();
  struct Caso {
    const char* nome;
    const char* cep;
    webstub::Falha falha;
    long pedidos;
  };
  const Caso casos[] = {{"desconhecido", "99999-999", webstub::Falha::Nenhuma, 1},
                        {"404", "90010-000", webstub::Falha::Erro404, 1},
                        {"500", "90010-000", webstub::Falha::Erro500, 1},
                        {"json", "90010-000", webstub::Falha::JsonInvalido, 1},
                        {"enorme", "90010-000", webstub::Falha::Enorme, 1},
                        {"enorme em partes", "90010-000", webstub::Falha::EnormeEmPartes, 1},
                        {"aninhada fundo demais", "90010-000", webstub::Falha::Profunda, 1},
                        {"letras", "abc", webstub::Falha::Nenhuma, 0},
                        {"curto", "9001-000", webstub::Falha::Nenhuma, 0}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    ServicoCep().SetFalha(c.falha);
    ServicoCep().ZeraPedidos();
    d->ClearCommands();
    d->Type(kForm, "edtCidade", "antes");
    Cep(*d, "edtCepEndereco", c.cep);
    EXPECT_EQ(UltimaMensagem(*d), "Erro, confira o CEP");
    EXPECT_EQ(ServicoCep().Pedidos(), c.pedidos);
    EXPECT_EQ(F(*d).edtCidade.Text(), "antes");
  }
}

TEST_F(PreCadastroTest, LeavingTheMainCepStoresTheCityOfItsOwnAnswer) {
  auto d = Abre();
  struct Caso {
    const char* nome;
    const char* cepPgto;  // looked up on the billing tab first
    const char* cep;      // then typed in the main tab, looked up when `busca`
    bool busca;
    const char* idcidade;
    const char* cidade;
  };
  const Caso casos[] = {
      {"cobrança apenas", "90010-000", "01001-000", false, "3550308", "São Paulo"},
      {"cidade conhecida pelo IBGE", nullptr, "90010-000", true, "4314902", "Porto Alegre"},
      {"cidade desconhecida", nullptr, "78550-000", true, "5107909", "São Paulo"},
      {"outro CEP digitado depois", nullptr, "95020-190", true, "3550308", "São Paulo"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Sql("UPDATE FCFO SET IDCIDADE = '3550308', CIDADE = 'São Paulo' WHERE CODEMPRESA = 1 AND CODCFO = 'C00001'");
    if (c.cepPgto) Cep(*d, "EdtCepPgto", c.cepPgto);
    if (c.busca) Cep(*d, "edtCepEndereco", c.cep);
    if (std::string(c.nome) == "outro CEP digitado depois") d->Type(kForm, "edtCepEndereco", "78550-000");
    else d->Type(kForm, "edtCepEndereco", c.cep);
    d->Fire(kForm, "edtCepEndereco", "exit");
    EXPECT_EQ(Coluna("IDCIDADE"), c.idcidade);
    EXPECT_EQ(Coluna("CIDADE"), c.cidade);
  }
}

TEST_F(PreCadastroTest, PrintStoresNothingAndShowsTheStoredCustomer) {
  auto d = Abre();
  d->Click(kForm, "UniButton2");
  EXPECT_TRUE(d->OnPage("TfrmVisualizaReport"));
}

// The customer-type search opens the pick list in pick mode; the chosen type goes into the edit
// and nothing is stored.
TEST_F(PreCadastroTest, CustomerTypeSearchPicksATypeIntoTheEditOnly) {
  auto d = Abre();
  const std::string antes = Coluna("CODTIPOCFO");
  d->Fire(kForm, "edtTipoCli", "trigger", {{"button", 0}});
  ASSERT_TRUE(d->OnPage("TfrmTipoCliente"));
  auto& lista = d->Get<qv::sellers::TfrmTipoCliente>();
  EXPECT_FALSE(lista.grdLista.Checkable());
  int linha = -1;
  for (int i = 0; i < lista.grdLista.RowCount(); ++i)
    if (lista.grdLista.Key(i) == "ATACADO") linha = i;
  ASSERT_GE(linha, 0);
  d->Fire("TfrmTipoCliente", "grdLista", "dblclick", {{"row", linha}});
  EXPECT_FALSE(d->OnPage("TfrmTipoCliente"));
  EXPECT_EQ(d->Get<monitoring::TfrmPreCadastroCliente>().edtTipoCli.Text(), "[ATACADO] Atacado");
  EXPECT_EQ(Coluna("CODTIPOCFO"), antes);
}

// The customer-type list over the review holds the input: the review's close button and Esc are
// refused. Closed by the server, the review takes the list with it, and a late double-click on
// the list's row reaches nothing.
TEST_F(PreCadastroTest, CustomerTypeListHoldsTheInputAndGoesWithTheReview) {
  auto d = Abre();
  d->Fire(kForm, "edtTipoCli", "trigger", {{"button", 0}});
  ASSERT_TRUE(d->OnPage("TfrmTipoCliente"));
  d->Click(kForm, "UniButton1");
  d->PressKey(kForm, 27);
  EXPECT_TRUE(d->OnPage(kForm));

  d->Run([](qv::ui::Session& s) { s.Find<monitoring::TfrmPreCadastroCliente>()->Close(); });
  EXPECT_FALSE(d->OnPage("TfrmTipoCliente"));
  d->Fire("TfrmTipoCliente", "grdLista", "dblclick", {{"row", 0}});
  EXPECT_TRUE(d->Errors().empty());
  EXPECT_TRUE(d->LastResponse()["updates"].empty());
}

}  // namespace
}  // namespace qv::testes
