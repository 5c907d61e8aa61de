// Statement texts generated from the catalogue, the order of the two plans and the
// comparison of expected and found objects. No database here.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "server/Catalogo.h"
#include "server/VerificaObjetos.h"

using namespace qv::server;

namespace {

// Every statement of a plan in the order an executor meets them, with the group index.
struct Comando {
  // Index of the statement's group in the plan, so statements can be matched to their group.
  size_t grupo;
  std::string sql;
};
// Flattens each group in executor order: commands, then cleanup, then on-success; a statement the
// plan repeats appears each time.
std::vector<Comando> comandos(const Plano& plano) {
  std::vector<Comando> todos;
  for (size_t i = 0; i < plano.size(); ++i) {
    for (const auto* lista : {&plano[i].comandos, &plano[i].limpeza, &plano[i].seTudoCerto})
      for (const auto& c : *lista) todos.push_back({i, c});
  }
  return todos;
}

// Position of the first statement of the plan equal to `sql`; fails the test when absent.
size_t posicao(const std::vector<Comando>& todos, const std::string& sql) {
  auto it = std::find_if(todos.begin(), todos.end(), [&](const Comando& c) { return c.sql == sql; });
  EXPECT_NE(it, todos.end()) << "ausente do plano: " << sql;
  return static_cast<size_t>(it - todos.begin());
}

const Grupo& grupoCom(const Plano& plano, const std::string& sql) {
  // Only the commands are searched, not the cleanup or on-success lists.
  auto it = std::find_if(plano.begin(), plano.end(), [&](const Grupo& g) {
    return std::find(g.comandos.begin(), g.comandos.end(), sql) != g.comandos.end();
  });
  // Throws rather than returning a reference to nothing; an uncaught exception fails the test.
  if (it == plano.end()) throw std::runtime_error("grupo ausente: " + sql);
  return *it;
}

void esperaEmOrdem(const std::vector<Comando>& todos, const std::vector<std::string>& ordem) {
  // Checks each adjacent pair, so a misplaced statement is reported together with its neighbour.
  for (size_t i = 1; i < ordem.size(); ++i)
    EXPECT_LT(posicao(todos, ordem[i - 1]), posicao(todos, ordem[i])) << ordem[i - 1] << "\n  before\n" << ordem[i];
}

std::string colapsaBrancos(const std::string& s) {
  // Squeezes runs of spaces into one and drops trailing spaces: "ADD ARQUIVO  VARCHAR(60) "
  // becomes "ADD ARQUIVO VARCHAR(60)".
  std::string r = std::regex_replace(s, std::regex(" +"), " ");
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

// TMOBILE's seller key as written, shared by the text test and both order checks.
const std::string kDdlFk1 = "ALTER TABLE TMOBILE ADD CONSTRAINT FK_TMOBILE_1 FOREIGN KEY (CODVEN, CODEMPRESA) REFERENCES TVENDEDOR (CODVEN, CODEMPRESA)";
const std::string kIndice = "CREATE INDEX TMOV_IDMOVMOBILE ON TMOV (CODVEN1, IDMOVMOBILE, CODEMPRESA)";

}  // namespace

TEST(CatalogoSql, KeysCommentIndexAndRowsAsWritten) {
  const Tabela& filial = tabelaMobile("TMOBILEFILIAL");
  const Tabela& tabPreco = tabelaMobile("TMOBILETABPRECO");
  const Tabela& regiao = tabelaMobile("TMOBILEREGIAO");
  struct Caso { std::string gerado, esperado; };
  // Each generated statement must equal its expected text exactly; the last case shows literal()
  // doubling an apostrophe.
  for (const auto& c : std::vector<Caso>{
           {adicionaChavePrimaria(tabelaMobile("TMOBILE")),
            "ALTER TABLE TMOBILE ADD CONSTRAINT PKTMOBILE PRIMARY KEY (CODVEN, CODEMPRESA)"},
           {adicionaChaveEstrangeira(tabelaMobile("TMOBILE"), tabelaMobile("TMOBILE").estrangeira("FK_TMOBILE_1")), kDdlFk1},
           {adicionaChaveEstrangeira(filial, filial.estrangeira("FK_TMOBILEFILIAL_2")),
            "ALTER TABLE TMOBILEFILIAL ADD CONSTRAINT FK_TMOBILEFILIAL_2 FOREIGN KEY (CODLOC, CODFILIAL, CODEMPRESA) "
            "REFERENCES TLOCALEST (CODLOC, CODFILIAL, CODEMPRESA) ON DELETE CASCADE ON UPDATE CASCADE"},
           {adicionaChaveEstrangeira(tabPreco, tabPreco.estrangeira("FK_TMOBILETABPRECO_1")),
            "ALTER TABLE TMOBILETABPRECO ADD CONSTRAINT FK_TMOBILETABPRECO_1 FOREIGN KEY (CODVEN, CODEMPRESA) "
            "REFERENCES TVENDEDOR (CODVEN, CODEMPRESA) ON UPDATE CASCADE"},
           {adicionaChaveEstrangeira(regiao, regiao.estrangeira("FK_TMOBILEREGIAO_2")),
            "ALTER TABLE TMOBILEREGIAO ADD CONSTRAINT FK_TMOBILEREGIAO_2 FOREIGN KEY (CODVEN, CODEMPRESA) "
            "REFERENCES TMOBILE (CODVEN, CODEMPRESA) ON UPDATE CASCADE"},
           {comentaColuna(filial.nome, filial.comentarios.at(0)),
            "COMMENT ON COLUMN TMOBILEFILIAL.OPC_CABECALHO IS '0 - RAZAO SOCIAL / 1 - NOME FANTASIA / 2 - PERSONALIZADO'"},
           {criaIndice(indiceIdMovMobile()), kIndice},
           {gravaOpcaoAcesso(opcoesAcesso().at(3)),
            "UPDATE OR INSERT INTO GOPCOESACESSO (SISTEMA, CODOPCAO, CODPAI, DESCRICAO, CODIGO, PROPRIETARIO) "
            "VALUES ('E', 'VANTRI_INCALTVEND', 'OPCPELLIO', 'Inclusão e Alteração de Vendedores', 473, 'P')"},
           {removeOpcaoDoUsuario(opcoesAcesso().at(0)),
            "DELETE FROM GOPCOESACESSO WHERE SISTEMA = 'E' AND CODOPCAO = 'VANTRI_ACESSO' AND PROPRIETARIO = 'U'"},
           {gravaContador(contadorFlex()),
            "UPDATE OR INSERT INTO GAUTOINC (TABELA, CAMPO, VALOR, CODEMPRESA) VALUES ('TMOBILEFLEX', 'ID', 0, 1) "
            "MATCHING(TABELA, CAMPO, CODEMPRESA)"},
           {atualizaVersao(kVersaoMobile), "UPDATE GDIVERSOS SET VERSAO_MOBILE = 230501"},
           {insereVersao(kVersaoMobile), "INSERT INTO GDIVERSOS(VERSAO_MOBILE) VALUES (230501)"},
           {literal("D'Ávila"), "'D''Ávila'"},
       })
    EXPECT_EQ(c.gerado, c.esperado);

  // Access-option numbers in catalogue order: at(3) above is the 473 one and at(0) the one removed
  // from users.
  std::vector<int> numeros;
  for (const auto& o : opcoesAcesso()) numeros.push_back(o.numero);
  EXPECT_EQ(numeros, (std::vector<int>{469, 470, 472, 473, 474}));
}

// The same column gives a different text per form: the upgrade form gives IDMOVMOBILE, LATITUDE
// and LONGITUDE a default of 0, the first-setup form does not.
TEST(CatalogoSql, ColumnAdditionsInBothForms) {
  struct Caso { std::string tabela, coluna; Forma forma; std::string esperado; };
  const auto adiciona = [](const Caso& c) {
    // Table names starting with TMOBILE come from the mobile catalogue, all others from the ERP
    // columns.
    const Coluna& col = c.tabela.starts_with("TMOBILE") ? tabelaMobile(c.tabela).coluna(c.coluna) : colunaErp(c.tabela, c.coluna);
    return adicionaColuna(c.tabela, col, c.forma);
  };
  for (const auto& c : std::vector<Caso>{
           {"GDIVERSOS", "VERSAO_MOBILE", Forma::Atualizacao, "ALTER TABLE GDIVERSOS ADD VERSAO_MOBILE INTEGER DEFAULT 1"},
           {"TMOV", "IDMOVMOBILE", Forma::PrimeiraConfig, "ALTER TABLE TMOV ADD IDMOVMOBILE INTEGER"},
           {"TMOV", "IDMOVMOBILE", Forma::Atualizacao, "ALTER TABLE TMOV ADD IDMOVMOBILE INTEGER DEFAULT 0"},
           {"TMOV", "LONGITUDE", Forma::Atualizacao, "ALTER TABLE TMOV ADD LONGITUDE DOUBLE PRECISION DEFAULT 0"},
           {"FCFO", "IDPRECLI", Forma::PrimeiraConfig, "ALTER TABLE FCFO ADD IDPRECLI INTEGER DEFAULT 0"},
           {"FCFO", "STATUSPRECADASTRO", Forma::Atualizacao, "ALTER TABLE FCFO ADD STATUSPRECADASTRO VARCHAR(1)"},
           {"FCFO", "LATITUDE", Forma::PrimeiraConfig, "ALTER TABLE FCFO ADD LATITUDE DOUBLE PRECISION"},
           {"FCFO", "LATITUDE", Forma::Atualizacao, "ALTER TABLE FCFO ADD LATITUDE DOUBLE PRECISION DEFAULT 0"},
           {"TMOBILE", "SEQPEDIDO", Forma::Atualizacao, "ALTER TABLE TMOBILE ADD SEQPEDIDO INTEGER DEFAULT 0"},
           {"TMOBILE", "SEQARQPRECLI", Forma::Atualizacao, "ALTER TABLE TMOBILE ADD SEQARQPRECLI INTEGER DEFAULT 0"},
           {"TMOBILE", "CODCONCEITO", Forma::Atualizacao, "ALTER TABLE TMOBILE ADD CODCONCEITO VARCHAR(5)"},
           {"TMOBILE", "HABREGRAPRECO", Forma::Atualizacao, "ALTER TABLE TMOBILE ADD HABREGRAPRECO DBOOLEAN"},
       })
    EXPECT_EQ(adiciona(c), c.esperado);

  // At creation SEQPEDIDO has no default; the upgrade's form gives it 0.
  EXPECT_EQ(definicaoColuna(tabelaMobile("TMOBILE").coluna("SEQPEDIDO")), "SEQPEDIDO INTEGER");
  // A definition reads name, type, default, then NOT NULL.
  EXPECT_EQ(definicaoColuna(tabelaMobile("TMOBILETIPOMOV").coluna("ORDEM")), "ORDEM INTEGER DEFAULT 0 NOT NULL");
  EXPECT_EQ(definicaoColuna(tabelaMobile("TMOBILEFILIAL").coluna("CODEMPRESA")), "CODEMPRESA DCODEMPRESA DEFAULT 1 NOT NULL");
}

// ColunasDaAtualizacao::Omitir leaves out the columns only the upgrade adds, such as
// TMOBILEPEDIDO's ARQUIVO; the default call includes them.
TEST(CatalogoSql, CreateTableListsEveryColumnOrLeavesOutTheUpgradeOnes) {
  const Tabela& pedido = tabelaMobile("TMOBILEPEDIDO");
  EXPECT_NE(criaTabela(pedido).find("ARQUIVO VARCHAR(60)"), std::string::npos);
  EXPECT_EQ(criaTabela(pedido, ColunasDaAtualizacao::Omitir).find("ARQUIVO"), std::string::npos);
  // Exact layout: one column per line, two-space indent, no comma after the last.
  EXPECT_EQ(criaTabela(tabelaMobile("TMOBILEREL")),
            "CREATE TABLE TMOBILEREL (\n  CODEMPRESA DCODEMPRESA NOT NULL,\n  CODIGOREL VARCHAR(20) NOT NULL,\n"
            "  CODVEN VARCHAR(16) NOT NULL,\n  TABELARELACIONADA VARCHAR(30) NOT NULL\n)");
  // These counts pin the catalogue's size, so adding or removing a table or a TMOBILE column shows
  // up here.
  EXPECT_EQ(tabelaMobile("TMOBILE").colunas.size(), 46u);
  EXPECT_EQ(tabelasMobile().size(), 10u);
}

// The upgrade's texts with their own blanks must still say what the catalogue says.
TEST(CatalogoSql, QuotedUpgradeTextsAgreeWithTheCatalogue) {
  const Plano plano = planoAtualizacao();
  const auto todos = comandos(plano);
  // The columns flagged atualizacaoAdiciona, in catalogue order, which the generated ALTER must
  // list.
  auto colunasUp = [](const Tabela& t) {
    std::vector<const Coluna*> up;
    for (const auto& c : t.colunas)
      if (c.atualizacaoAdiciona) up.push_back(&c);
    return up;
  };
  // Hand-written upgrade text with double spaces and a trailing blank: it must appear in the plan
  // exactly as written and, once the blanks are collapsed, match the generated text.
  const std::string filial =
      "ALTER TABLE TMOBILEFILIAL ADD PARAM_IMP_CNPJ DBOOLEAN DEFAULT 'F', ADD PARAM_IMP_RAZAO DBOOLEAN DEFAULT 'F', "
      "ADD TEXTO_PERSON  VARCHAR(100) DEFAULT '', ADD OPC_CABECALHO  INTEGER DEFAULT 1 ";
  const std::string arquivo = "ALTER TABLE TMOBILEPEDIDO ADD ARQUIVO  VARCHAR(60) ";
  // Only presence is checked here; a missing text fails through posicao's EXPECT.
  posicao(todos, filial);
  posicao(todos, arquivo);
  EXPECT_EQ(colapsaBrancos(filial),
            adicionaColunas("TMOBILEFILIAL", colunasUp(tabelaMobile("TMOBILEFILIAL")), Forma::Atualizacao));
  EXPECT_EQ(colapsaBrancos(arquivo),
            adicionaColunas("TMOBILEPEDIDO", colunasUp(tabelaMobile("TMOBILEPEDIDO")), Forma::Atualizacao));
}

TEST(PlanoPrimeiraConfig, MarkerFirstThenGuardedColumnsThenTheChainThenTheIndex) {
  const Plano plano = planoPrimeiraConfig();
  ASSERT_GE(plano.size(), 3u);
  // The IDMOVMOBILE column comes first, alone, and its failure ends the setup.
  EXPECT_EQ(plano.front().comandos, std::vector<std::string>{"ALTER TABLE TMOV ADD IDMOVMOBILE INTEGER"});
  EXPECT_TRUE(plano.front().falhaEncerra);
  // Each of these columns is a one-statement group that may fail without ending the setup, as when
  // the column already exists.
  for (const auto* sql : {"ALTER TABLE TMOV ADD LATITUDE DOUBLE PRECISION", "ALTER TABLE TMOV ADD LONGITUDE DOUBLE PRECISION",
                          "ALTER TABLE FCFO ADD IDPRECLI INTEGER DEFAULT 0",
                          "ALTER TABLE FCFO ADD LATITUDE DOUBLE PRECISION, ADD LONGITUDE DOUBLE PRECISION"}) {
    const Grupo& g = grupoCom(plano, sql);
    EXPECT_EQ(g.comandos.size(), 1u) << sql;
    EXPECT_FALSE(g.falhaEncerra) << sql;
  }

  // The chain: one group whose failure ends the setup.
  const Grupo& cadeia = grupoCom(plano, "ALTER TABLE GDIVERSOS ADD VERSAO_MOBILE INTEGER DEFAULT 1");
  EXPECT_TRUE(cadeia.falhaEncerra);
  EXPECT_EQ(cadeia.comandos.front(), "ALTER TABLE GDIVERSOS ADD VERSAO_MOBILE INTEGER DEFAULT 1");
  // The chain ends with the last access option written.
  EXPECT_EQ(cadeia.comandos.back(), gravaOpcaoAcesso(opcoesAcesso().back()));
  const auto todos = comandos(plano);
  // Tables, keys, comments, ERP columns and access options inside the chain, in this relative
  // order; TMOBILEPEDIDO is created with all its columns.
  esperaEmOrdem(todos, {criaTabela(tabelaMobile("TMOBILE")), kDdlFk1,
                        comentaColuna("TMOBILEFILIAL", tabelaMobile("TMOBILEFILIAL").comentarios.at(0)),
                        criaTabela(tabelaMobile("TMOBILESUPERVISOR")),
                        "ALTER TABLE TMOV ADD VALORTOTALFLEX DNUMERO4, ADD CONTAFLEX INTEGER",
                        "ALTER TABLE TMOVITENS ADD VALORCONSUMOFLEX DNUMERO4",
                        criaTabela(tabelaMobile("TMOBILEPEDIDO")),  // with ARQUIVO
                        adicionaChavePrimaria(tabelaMobile("TMOBILETABPRECO")),
                        criaTabela(tabelaMobile("TMOBILEREL")), gravaOpcaoAcesso(opcoesAcesso().front())});
  // The index comes last, in a group of its own that may fail without ending the setup.
  EXPECT_EQ(plano.back().comandos, std::vector<std::string>{kIndice});
  EXPECT_FALSE(plano.back().falhaEncerra);
  // No group of the first setup has a condition, so every group runs.
  for (const auto& g : plano) EXPECT_TRUE(g.condicoes.empty());
}

TEST(PlanoAtualizacao, GatedStepsComeFirstAndTheStampLast) {
  const Plano plano = planoAtualizacao();
  const auto todos = comandos(plano);
  // The upgrade starts with the version column, unconditionally, and no failure ends the upgrade.
  EXPECT_EQ(plano.front().comandos, std::vector<std::string>{"ALTER TABLE GDIVERSOS ADD VERSAO_MOBILE INTEGER DEFAULT 1"});
  EXPECT_TRUE(plano.front().condicoes.empty());
  for (const auto& g : plano) EXPECT_FALSE(g.falhaEncerra);

  // De-duplication of the series: one transaction, temporary table dropped only after success.
  const Grupo& series = grupoCom(plano, "DELETE FROM TNUMSERIEFILIAL");
  // The copy into the temporary table, the delete and the copy back run as one transaction.
  EXPECT_TRUE(series.umaTransacao);
  ASSERT_EQ(series.comandos.size(), 3u);
  EXPECT_TRUE(series.comandos[0].starts_with("INSERT INTO TNUMSERIEFILIALTEMP("));
  EXPECT_TRUE(series.comandos[2].starts_with("INSERT INTO TNUMSERIEFILIAL("));
  // The temporary table is dropped only in seTudoCerto.
  EXPECT_EQ(series.seTudoCerto, std::vector<std::string>{"DROP TABLE TNUMSERIEFILIALTEMP"});
  ASSERT_EQ(series.condicoes.size(), 1u);
  EXPECT_EQ(series.condicoes[0].tipo, Condicao::Tipo::VersaoNaFaixa);
  // De-duplication runs only for stamps up to 122011.
  EXPECT_EQ(series.condicoes[0].ate, 122011);

  // Exactly one of de-duplication and back-fill: their version ranges do not overlap.
  const Grupo& preenche = *std::find_if(plano.begin(), plano.end(), [](const Grupo& g) {
    return !g.comandos.empty() && g.comandos[0].starts_with("UPDATE TMOVITENS MI  SET MI.VALORUNITARIO");
  });
  // Back-fill runs above 122011 up to 122012, so a stamp of 122011 gets only the de-duplication
  // and 122012 only the back-fill.
  EXPECT_EQ(preenche.condicoes.at(0).acimaDe, 122011);
  EXPECT_EQ(preenche.condicoes.at(0).ate, 122012);
  // The flex counter is deleted only for stamps up to 210601.
  EXPECT_EQ(grupoCom(plano, "DELETE FROM GAUTOINC WHERE TABELA = 'TMOBILEFLEX'").condicoes.at(0).ate, 210601);
  const Grupo& recibo = grupoCom(plano, "ALTER TABLE TMOBILE DROP PARAM_IMP_CNPJ");
  EXPECT_EQ(recibo.comandos, (std::vector<std::string>{"ALTER TABLE TMOBILE DROP PARAM_IMP_CNPJ", "ALTER TABLE TMOBILE DROP PARAM_IMP_RAZAO"}));
  // These two drops run only for stamps up to 220601.
  EXPECT_EQ(recibo.condicoes.at(0).ate, 220601);

  // The stamp: update or insert, last, and only once every object is in place.
  ASSERT_GE(plano.size(), 2u);
  // The second-to-last group updates an existing stamp row and the last inserts one into an empty
  // GDIVERSOS; both also need every object complete, so an incomplete upgrade is left unstamped.
  const Grupo& atualiza = plano[plano.size() - 2];
  const Grupo& insere = plano.back();
  EXPECT_EQ(atualiza.comandos, std::vector<std::string>{"UPDATE GDIVERSOS SET VERSAO_MOBILE = 230501"});
  EXPECT_EQ(insere.comandos, std::vector<std::string>{"INSERT INTO GDIVERSOS(VERSAO_MOBILE) VALUES (230501)"});
  EXPECT_EQ(atualiza.condicoes.at(0).tipo, Condicao::Tipo::TabelaComLinhas);
  EXPECT_EQ(insere.condicoes.at(0).tipo, Condicao::Tipo::TabelaVazia);
  EXPECT_EQ(atualiza.condicoes.at(1).tipo, Condicao::Tipo::ObjetosCompletos);
  EXPECT_EQ(insere.condicoes.at(1).tipo, Condicao::Tipo::ObjetosCompletos);
  // The index sits just before the two stamp groups.
  EXPECT_EQ(plano[plano.size() - 3].comandos, std::vector<std::string>{kIndice});
}

TEST(PlanoAtualizacao, GuardedStepsInOrder) {
  const Plano plano = planoAtualizacao();
  const auto todos = comandos(plano);
  // Statements touching TMOBILE and the newer tables, in their required relative order; statements
  // not in the list may fall anywhere between them.
  esperaEmOrdem(todos, {
      "UPDATE TMOBILE SET HABREGRAPRECO = 'F' WHERE HABREGRAPRECO IS NULL",
      "ALTER TABLE TMOBILE ADD DESCONTOMAX DNUMERO2",
      "UPDATE TMOBILE SET SEQARQPRECLI = 0 WHERE SEQARQPRECLI IS NULL",
      "UPDATE TMOBILE SET SALDO = '1' WHERE CHAR_LENGTH(SALDO) > 1",
      "ALTER TABLE TMOBILE ADD SUPERVISOR DBOOLEAN",
      "UPDATE TMOBILE SET HABREPRESENTANTE = 'F' WHERE HABREPRESENTANTE IS NULL",
      criaTabela(tabelaMobile("TMOBILEFCFOTIPO")),
      criaTabela(tabelaMobile("TMOBILETIPOMOV")),
      "UPDATE TMOBILEFILIAL SET PARAM_IMP_CNPJ = 'F', PARAM_IMP_RAZAO = 'F', OPC_CABECALHO = 1 WHERE PARAM_IMP_CNPJ IS NULL",
      criaTabela(tabelaMobile("TMOBILESUPERVISOR")),
      criaTabela(tabelaMobile("TMOBILETABPRECO")),
      criaTabela(tabelaMobile("TMOBILEREL")),
      gravaContador(contadorFlex()),
      gravaOpcaoAcesso(opcoesAcesso().at(4)),
      "ALTER TABLE TMOBILEPEDIDO ADD ARQUIVO  VARCHAR(60) ",
      "DROP TABLE TMOBILEFLEXEXT",
      "DROP TABLE TMOBILEFLEX",
      removeOpcaoDoUsuario(opcoesAcesso().at(0)),
      kIndice,
  });
  // Series de-duplication comes before TMOBILE is created, and TMOBILE's dropped columns and key
  // come before TMOBILEFILIAL is created.
  esperaEmOrdem(todos, {"DELETE FROM TNUMSERIEFILIAL", criaTabela(tabelaMobile("TMOBILE")),
                        "ALTER TABLE TMOV ADD VALORTOTALFLEX DNUMERO4, ADD CONTAFLEX INTEGER",
                        "ALTER TABLE FCFO ADD LATITUDE DOUBLE PRECISION, ADD LONGITUDE DOUBLE PRECISION",
                        "ALTER TABLE TMOV ADD IDMOVMOBILE INTEGER DEFAULT 0",
                        "ALTER TABLE FCFO ADD LONGITUDE DOUBLE PRECISION DEFAULT 0", "ALTER TABLE TMOBILE DROP CODTMVORC",
                        "ALTER TABLE TMOBILE DROP CONSTRAINT FK_TMOBILE_2", "ALTER TABLE TMOBILE DROP CODFILIAL",
                        criaTabela(tabelaMobile("TMOBILEFILIAL")), "ALTER TABLE TMOBILE ADD HABREGRAPRECO DBOOLEAN"});

  // Each key a group of its own, so an existing TMOBILE still receives its keys.
  EXPECT_EQ(grupoCom(plano, criaTabela(tabelaMobile("TMOBILE"))).comandos.size(), 1u);
  EXPECT_EQ(grupoCom(plano, criaTabela(tabelaMobile("TMOBILEFILIAL"))).comandos.size(), 1u);
  // Every key is tried once more, after the columns it needs were added, and only when missing.
  const size_t grupoCodConceito = todos[posicao(todos, "ALTER TABLE TMOBILE ADD CODCONCEITO VARCHAR(5)")].grupo;
  for (const auto& t : tabelasMobile())
    for (const auto& fk : t.estrangeiras) {
      const std::string sql = adicionaChaveEstrangeira(t, fk);
      // Searching from the end finds the last group made of exactly this key, its final try.
      const auto ultimo = std::find_if(plano.rbegin(), plano.rend(), [&](const Grupo& g) {
        return g.comandos == std::vector<std::string>{sql};
      });
      ASSERT_NE(ultimo, plano.rend()) << sql;
      // That final try runs only when the constraint is absent.
      EXPECT_EQ(ultimo->condicoes.at(0).tipo, Condicao::Tipo::RestricaoAusente) << sql;
      // plano.rend() - ultimo - 1 turns the reverse iterator into a forward index: with 30 groups,
      // a match at the last group gives 30 - 1 = 29.
      EXPECT_LT(grupoCodConceito, static_cast<size_t>(plano.rend() - ultimo - 1)) << sql;
    }
  // Customer-type keys run in a group of their own, whether or not the table existed.
  const Grupo& chavesFcfoTipo = grupoCom(plano, adicionaChavePrimaria(tabelaMobile("TMOBILEFCFOTIPO")));
  EXPECT_EQ(chavesFcfoTipo.comandos.size(), 3u);
  // The price-table link also receives its keys, each guarded.
  EXPECT_EQ(grupoCom(plano, adicionaChavePrimaria(tabelaMobile("TMOBILETABPRECO"))).comandos.size(), 1u);

  const Grupo& recibo = grupoCom(plano, "ALTER TABLE TMOBILEFILIAL ADD PARAM_IMP_CNPJ DBOOLEAN DEFAULT 'F', ADD "
                                        "PARAM_IMP_RAZAO DBOOLEAN DEFAULT 'F', ADD TEXTO_PERSON  VARCHAR(100) DEFAULT '', "
                                        "ADD OPC_CABECALHO  INTEGER DEFAULT 1 ");
  // The receipt-columns group has one cleanup statement and comments OPC_CABECALHO only on
  // success.
  EXPECT_EQ(recibo.limpeza.size(), 1u);
  EXPECT_EQ(recibo.seTudoCerto, std::vector<std::string>{comentaColuna("TMOBILEFILIAL", tabelaMobile("TMOBILEFILIAL").comentarios.at(0))});
  // A plain column addition has no cleanup.
  EXPECT_TRUE(grupoCom(plano, "ALTER TABLE TMOBILE ADD DESCONTOMAX DNUMERO2").limpeza.empty());
}

TEST(PlanoAtualizacao, LogTableCreatedWhenMissingRecreatedOnlyWhenEmpty) {
  const Plano plano = planoAtualizacao();
  // Both groups create the table without upgrade-only columns; ARQUIVO comes later through its own
  // ALTER.
  const std::string cria = criaTabela(tabelaMobile("TMOBILEPEDIDO"), ColunasDaAtualizacao::Omitir);
  const std::string pk = adicionaChavePrimaria(tabelaMobile("TMOBILEPEDIDO"));
  std::vector<const Grupo*> grupos;
  for (const auto& g : plano)
    if (std::find(g.comandos.begin(), g.comandos.end(), cria) != g.comandos.end()) grupos.push_back(&g);
  // One group creates the table with its key when it is missing; the other drops and recreates it
  // only when it is empty, so a table holding rows keeps them.
  ASSERT_EQ(grupos.size(), 2u);
  EXPECT_EQ(grupos[0]->comandos, (std::vector<std::string>{cria, pk}));
  EXPECT_EQ(grupos[0]->condicoes.at(0).tipo, Condicao::Tipo::TabelaAusente);
  EXPECT_EQ(grupos[1]->comandos, (std::vector<std::string>{"DROP TABLE TMOBILEPEDIDO", cria, pk}));
  EXPECT_EQ(grupos[1]->condicoes.at(0).tipo, Condicao::Tipo::TabelaVazia);
  EXPECT_EQ(grupos[1]->condicoes.at(0).tabela, "TMOBILEPEDIDO");
}

TEST(VerificaObjetos, NamesWhatIsMissingOnce) {
  ObjetosEsperados e = objetosEsperados();
  ObjetosEncontrados f;
  // The found set copies the expected one with gaps: TMOBILEREL and CODCONCEITO missing, PKTMOBILE
  // of the wrong kind, VANTRI_RECCARGA missing, no counter and an older stamp.
  for (auto t : e.tabelas)
    if (t != "TMOBILEREL") f.tabelas.insert(std::string(t));
  for (const auto& [t, c] : e.colunas)
    if (c != "CODCONCEITO") f.colunas.emplace(t, c);
  for (const auto& r : e.restricoes)
    f.restricoes.emplace(r.nome, r.tabela, r.nome == "PKTMOBILE" ? "UNIQUE" : std::string(r.tipo));
  f.indices.emplace("TMOV_IDMOVMOBILE", "TMOV");
  for (auto o : e.opcoesAcesso)
    if (o != "VANTRI_RECCARGA") f.opcoesAcesso.insert(std::string(o));
  // A stamp below 230501 produces the stamp line.
  f.versao = 230500;

  // TMOBILEREL's columns and keys are implied by its own line; a key of the wrong kind is missing.
  EXPECT_EQ(objetosFaltando(e, f),
            (std::vector<std::string>{"TMOBILEREL", "TMOBILE.CODCONCEITO", "PKTMOBILE",
                                      "VANTRI_RECCARGA", "GAUTOINC TMOBILEFLEX.ID", "GDIVERSOS.VERSAO_MOBILE 230501"}));

  // Counter present and stamp current, so neither line is reported.
  f.contador = true;
  f.versao = 230501;
  f.tabelas.insert("TMOBILEREL");
  // With the expected lists emptied, only the counter and the stamp remain to compare, and both
  // match.
  e.tabelas.clear();
  e.colunas.clear();
  e.restricoes.clear();
  e.opcoesAcesso.clear();
  EXPECT_TRUE(objetosFaltando(e, f).empty());
}
