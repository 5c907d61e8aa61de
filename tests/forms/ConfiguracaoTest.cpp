/*
 * Tests the configuration form: the period rule, showing and saving settings, testing a
 * connection, first setup, locking when opened from the desktop, leaving the file untouched and
 * keeping the password. `AbreConfig` sets the form's Tag before showing it and clears the opening
 * output, so later checks see only the test's own actions. `ConfigGravada` reads back the
 * Config.json that a save writes.
 */
#include "server/Configuracao.h"

#include "platform/db/JsonStorage.h"
#include "platform/os/Files.h"
#include "server/PrincipalDesktop.h"
#include "tests/forms/FormsFixture.h"

using namespace qv::server;
using qv::testes::Base;

TEST(RegraTempos, PeriodsTable) {
  struct Case { int64_t e, i; const char* recusa; };
  // For example, 30/35 differ by 5, so they are refused, while 45/30 differ by 15 and pass. 39/30
  // shows that the difference counts in either order. A zero period is exempt from the 30-minute
  // minimum.
  for (const auto& c : std::vector<Case>{{30, 40, nullptr},
                                         {30, 35, "Não permitido tempo de diferença menor que 10 minutos."},
                                         {40, 40, "Não permitido tempos idênticos."},
                                         {25, 60, "Não permitido tempo menor que 30 minutos."},
                                         {0, 15, nullptr},
                                         {0, 0, nullptr},
                                         {45, 30, nullptr},
                                         {39, 30, "Não permitido tempo de diferença menor que 10 minutos."}}) {
    const auto r = RegraTempos(c.e, c.i);
    // A missing refusal compares as an empty string.
    EXPECT_EQ(r.value_or(""), c.recusa ? c.recusa : "") << c.e << "/" << c.i;
  }
}

namespace {

class ConfiguracaoTest : public qv::testes::FormsTest {
 protected:
  std::unique_ptr<qv::ui::TestDriver> AbreConfig(int tag = 0) {
    auto d = NovaSessao();
    d->Run([tag](qv::ui::Session& s) {
      auto& f = s.Get<TfrmConfig>();
      // Tag 1 marks the form as opened from the desktop, which locks the connection fields.
      f.Tag = tag;
      f.ShowModal();
    });
    d->ClearCommands();
    return d;
  }
  qv::db::MemTable ConfigGravada() { return qv::db::LoadJsonStorage(dir_ / "Config.json"); }
};

}  // namespace

TEST_F(ConfiguracaoTest, ShowFillsTheSettingsAndLabels) {
  Configura(Base::Atualizada);
  auto d = AbreConfig();
  EXPECT_EQ(d->Shown("TfrmConfig", "edtCaminhoBD", "text"), fdb_.string());
  EXPECT_EQ(d->Shown("TfrmConfig", "edtServidor", "text"), "localhost");
  EXPECT_EQ(d->Shown("TfrmConfig", "lblTempoMinExp", "caption"), "Tempo mínimo 30 minutos.");
  EXPECT_EQ(d->Shown("TfrmConfig", "lblIntervalo", "caption"), "*Recomendamos intervalo de 10 minutos entre as ações.");
  EXPECT_FALSE(d->Get<TfrmConfig>().tabSQLCli.Visible());
}

TEST_F(ConfiguracaoTest, SavesPeriodsAndChecksTheDatabase) {
  Configura(Base::Atualizada);
  auto d = AbreConfig();
  d->Type("TfrmConfig", "edtTempoExp", "40");
  d->Type("TfrmConfig", "edtTempoImp", "40");
  d->Click("TfrmConfig", "UniButton1");
  EXPECT_EQ(UltimaMensagem(*d), "Não permitido tempos idênticos.");
  // A refused save writes no periods.
  EXPECT_TRUE(ConfigGravada().isNull(0, "TEMPOEXP"));

  d->ClearCommands();
  d->Type("TfrmConfig", "edtTempoImp", "");
  d->Click("TfrmConfig", "UniButton1");
  EXPECT_TRUE(d->Messages().empty());  // connected and current: nothing to ask
  // An emptied import period is saved and shown as 0.
  EXPECT_EQ(d->Shown("TfrmConfig", "edtTempoImp", "text"), "0");
  const auto cfg = ConfigGravada();
  EXPECT_EQ(cfg.asInteger(0, "TEMPOEXP"), 40);
  EXPECT_EQ(cfg.asInteger(0, "TEMPOIMP"), 0);
  EXPECT_EQ(cfg.asString(0, "STATUSENVIO"), "F");
}

TEST_F(ConfiguracaoTest, WrongPathIsSavedAndTheErrorFollows) {
  Configura(Base::Atualizada);
  auto d = AbreConfig();
  const std::string errado = (dir_ / "nao-existe.fdb").string();
  d->Type("TfrmConfig", "edtCaminhoBD", errado);
  d->Click("TfrmConfig", "UniButton1");
  const auto msgs = d->Messages();
  // The wrong path is saved first, and the connection error follows as a second message.
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0]["text"], "Configurações Salvas!");
  EXPECT_FALSE(msgs[1]["text"].get<std::string>().empty());
  EXPECT_EQ(ConfigGravada().asString(0, "CAMINHOBASE"), errado);
}

TEST_F(ConfiguracaoTest, FreshDatabaseIsOfferedTheFirstSetup) {
  Configura(Base::SemObjetos);
  auto d = AbreConfig();
  d->Click("TfrmConfig", "UniButton1");
  // A database without the program's objects leads through first setup and then the upgrade,
  // ending stamped 230501.
  EXPECT_EQ(UltimoDialogo(*d), "1º Configuração não efetuada, deseja configurar agora?");
  d->ClearCommands();
  d->AnswerDialog(true);
  EXPECT_EQ(UltimoDialogo(*d), "Parabéns sua configuração foi efetuada!");
  // Here the success dialog keeps its tag: confirming it offers the upgrade.
  d->ClearCommands();
  d->AnswerDialog(true);
  EXPECT_EQ(UltimoDialogo(*d), "Seu banco de dados já foi configurado anteriormente, deseja atualizá-lo?");
  d->ClearCommands();
  d->AnswerDialog(true);
  EXPECT_EQ(UltimoDialogo(*d), "Banco de Dados atualizado com sucesso!");
  EXPECT_EQ(ConfigGravada().asInteger(0, "VERSAOBD"), 230501);
}

TEST_F(ConfiguracaoTest, TestingLeavesTheSharedConnectionAsItWas) {
  Configura(Base::Atualizada);
  sm_->Conectar();
  auto d = AbreConfig();
  d->Type("TfrmConfig", "edtCaminhoBD", (dir_ / "outro.fdb").string());
  // The test connection is separate, so a failure leaves the shared connection and its path
  // unchanged.
  d->Click("TfrmConfig", "UniButton4");
  EXPECT_EQ(UltimaMensagem(*d), "Falha ao Conectar, verifique!");
  EXPECT_TRUE(sm_->Conexao().connected());
  EXPECT_EQ(sm_->ConfiguracaoConexao().caminhoBase, fdb_.string());
  d->Type("TfrmConfig", "edtCaminhoBD", fdb_.string());
  d->Click("TfrmConfig", "UniButton4");
  EXPECT_EQ(UltimaMensagem(*d), "conectado com sucesso!");
  // An empty server also counts as an unconfigured path.
  d->Type("TfrmConfig", "edtServidor", "");
  d->Click("TfrmConfig", "UniButton4");
  EXPECT_EQ(UltimaMensagem(*d), "Configure o caminho do banco de dados antes de prosseguir!");
}

// A database under folders with accents tests and connects like any other.
TEST_F(ConfiguracaoTest, CaminhoComAcentosTestaEConecta) {
  Configura(Base::Atualizada);
  const auto pasta = dir_ / "Distribuição" / "Ação Comercial";
  std::filesystem::create_directories(pasta);
  std::filesystem::copy_file(fdb_, pasta / "ERP Único.fdb");
  auto d = AbreConfig();
  d->Type("TfrmConfig", "edtCaminhoBD", (pasta / "ERP Único.fdb").string());
  d->Click("TfrmConfig", "UniButton4");
  EXPECT_EQ(UltimaMensagem(*d), "conectado com sucesso!");
  d->Click("TfrmConfig", "UniButton1");
  EXPECT_TRUE(sm_->Conexao().connected());
  EXPECT_EQ(sm_->ConfiguracaoConexao().caminhoBase, (pasta / "ERP Único.fdb").string());
}

// Paths whose engine text is longer than any fixed buffer: the test fails plainly, and the
// shared connection stays.
TEST_F(ConfiguracaoTest, TestingALongOrOddPathFailsPlainly) {
  Configura(Base::Atualizada);
  sm_->Conectar();
  auto d = AbreConfig();
  // The paths are 3000 characters long, then about 2040 plus format specifiers, quotes and
  // accents, then 10000. Each fails with the same message.
  for (const std::string& arquivo : {std::string(3000, 'a'), std::string(2040, 'b') + "%s%n\"<>ção",
                                     std::string(10000, 'c')}) {
    SCOPED_TRACE(arquivo.size());
    d->ClearCommands();
    d->Type("TfrmConfig", "edtCaminhoBD", (dir_ / (arquivo + ".fdb")).string());
    d->Click("TfrmConfig", "UniButton4");
    EXPECT_EQ(UltimaMensagem(*d), "Falha ao Conectar, verifique!");
    EXPECT_TRUE(sm_->Conexao().connected());
  }
}

TEST_F(ConfiguracaoTest, FromTheDesktopTheConnectionIsLocked) {
  Configura(Base::Atualizada);
  auto d = AbreConfig(1);
  // With Tag 1 the typed path is not saved, but the export period is.
  d->Type("TfrmConfig", "edtCaminhoBD", "/outro/caminho.fdb");
  d->Type("TfrmConfig", "edtTempoExp", "60");
  d->Click("TfrmConfig", "UniButton4");  // refused: the button is disabled
  EXPECT_TRUE(d->Messages().empty());
  d->Click("TfrmConfig", "UniButton1");
  const auto cfg = ConfigGravada();
  EXPECT_EQ(cfg.asString(0, "CAMINHOBASE"), fdb_.string());
  EXPECT_EQ(cfg.asInteger(0, "TEMPOEXP"), 60);
}

TEST_F(ConfiguracaoTest, EmptyPathIsRefused) {
  Configura(Base::Atualizada);
  auto d = AbreConfig();
  // A path of only spaces is refused as empty.
  d->Type("TfrmConfig", "edtCaminhoBD", "  ");
  d->Click("TfrmConfig", "UniButton1");
  EXPECT_EQ(UltimaMensagem(*d), "Configure o caminho do banco de dados!");
}

TEST_F(ConfiguracaoTest, ShowingTheFormWritesNothing) {
  Configura(Base::Atualizada);
  auto d = AbreConfig();  // the login's show has loaded (and migrated) the file
  d->Click("TfrmConfig", "UniButton7");
  const auto arquivo = dir_ / "Config.json";
  const auto mostra = [&] { d->Run([](qv::ui::Session& s) { s.Get<TfrmConfig>().ShowModal(); }); };

  // A file of an older layout, without the map point: read as it is, not rewritten.
  qv::db::MemTable antiga("tbConfig");
  antiga.addColumn({"CAMINHOBASE", qv::db::MemDataType::AnsiString, 500});
  antiga.addColumn({"SERVIDOR", qv::db::MemDataType::AnsiString, 60});
  const size_t linha = antiga.appendRow();
  antiga.set(linha, "CAMINHOBASE", fdb_.string());
  antiga.set(linha, "SERVIDOR", std::string("localhost"));
  qv::db::SaveJsonStorage(antiga, arquivo);
  // Keeps the file's exact bytes to compare after the form is shown.
  const auto antes = qv::os::ReadFile(arquivo);
  mostra();
  EXPECT_EQ(d->Shown("TfrmConfig", "edtCaminhoBD", "text"), fdb_.string());
  d->Click("TfrmConfig", "UniButton7");
  EXPECT_EQ(qv::os::ReadFile(arquivo), antes);

  // No file at all: showing creates none.
  std::filesystem::remove(arquivo);
  mostra();
  EXPECT_FALSE(std::filesystem::exists(arquivo));
}

// The database password is stored in Config.json only: no answer to the browser carries it, an
// empty password edit keeps it, a typed one (or one taken from the database list) replaces it.
TEST_F(ConfiguracaoTest, TheStoredPasswordNeverReachesThePage) {
  Configura(Base::Atualizada);
  const std::string segredo = "Segredo-FB-1";
  // Saving returns an empty string on success.
  sm_->ComConfig([&](qv::db::MemTable& t) { t.set(0, "FBPASS", segredo); });
  ASSERT_EQ(sm_->SalvaConfig(), "");
  auto d = NovaSessao();
  const auto semSegredo = [&](const qv::ui::Json& resposta, const std::string& s) {
    EXPECT_EQ(resposta.dump().find(s), std::string::npos) << resposta.dump();
  };
  semSegredo(d->Run([](qv::ui::Session& s) { s.Get<TfrmConfig>().ShowModal(); }), segredo);
  // A reload sends every shown form again, so it is checked too.
  semSegredo(d->Start(), segredo);  // a reloaded page gets every shown form again
  EXPECT_EQ(d->Shown("TfrmConfig", "edtPass", "text"), "");
  EXPECT_EQ(d->Shown("TfrmConfig", "edtPass", "placeholder"), "********");

  // Saving with the password edit empty keeps the stored password.
  d->Click("TfrmConfig", "UniButton1");
  EXPECT_EQ(ConfigGravada().asString(0, "FBPASS"), segredo);

  d->Type("TfrmConfig", "edtPass", "Nova-Senha");
  // A typed password is stored but never echoed back, and the edit is cleared.
  semSegredo(d->Click("TfrmConfig", "UniButton1"), "Nova-Senha");
  EXPECT_EQ(ConfigGravada().asString(0, "FBPASS"), "Nova-Senha");
  EXPECT_EQ(d->Shown("TfrmConfig", "edtPass", "text"), "");

  // A password taken from the database list replaces the stored one on the next save.
  semSegredo(d->Run([](qv::ui::Session& s) { s.Get<TfrmConfig>().UsaSenhaDaLista("Da-Lista"); }), "Da-Lista");
  d->Click("TfrmConfig", "UniButton1");
  EXPECT_EQ(ConfigGravada().asString(0, "FBPASS"), "Da-Lista");
}
