/*
 * Tests the server module's configuration and connection handling: how a config row maps to
 * connection parameters, how Config.json and ConfigSQL.json are created, migrated and protected,
 * how the synchronisation flag is taken, and how the HTTP listener recognises a browser by its
 * token cookie. Each fixture test creates the TuSM instance over a fresh folder on port 8080 and
 * destroys it in TearDown, so no module state crosses tests.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <sstream>

#include "platform/db/JsonStorage.h"
#include "platform/os/Files.h"
#include "platform/ui/Application.h"
#include "server/ServerModule.h"
#include "tests/support/ErpFixture.h"
#include "tests/support/Permissoes.h"

using namespace qv::server;
namespace fs = std::filesystem;

TEST(RegraConexao, ProtocolByServerAndType) {
  struct Case { const char* servidor; std::optional<int64_t> tipo; const char* protocol; };
  for (const auto& c : std::vector<Case>{{"localhost", 0, "Local"},
                                         {"127.0.0.1", 1, "Local"},
                                         {"LOCALHOST", 0, "NetBEUI"},  // only the exact texts are local
                                         {"LOCALHOST", 1, "TCPIP"},
                                         {"erp-srv", std::nullopt, "TCPIP"},
                                         {"erp-srv", 7, "TCPIP"},
                                         {"erp-srv", 0, "NetBEUI"}}) {
    const auto p = RegraConexao({"/dados/ERP.FDB", c.servidor, c.tipo});
    EXPECT_EQ(p.protocol, c.protocol) << c.servidor;
    EXPECT_EQ(p.server, c.servidor);
    EXPECT_EQ(p.database, "/dados/ERP.FDB");
    // In every case the database path and server pass through unchanged, and the user is SYSDBA.
    EXPECT_EQ(p.user, "SYSDBA");
  }
}

namespace {

// A missing or unreadable file reads as empty, so the comparisons below fail instead of throwing.
std::string readFile(const fs::path& p) { return qv::os::ReadFile(p).value_or(""); }

class ServerModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qv::testsupport::pastaTemporaria(std::string("servermodule/") +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    sm_ = &TuSM::Create(dir_.string(), 8080);
  }
  // Destroy pairs with the Create in SetUp, so every test starts with a new instance.
  void TearDown() override { TuSM::Destroy(); }
  fs::path dir_;
  TuSM* sm_ = nullptr;
};

}  // namespace

TEST_F(ServerModuleTest, NewConfigFilesGetTheirDefaults) {
  // PastaDados returns the folder with a trailing slash.
  EXPECT_EQ(sm_->PastaDados(), dir_.string() + "/");
  EXPECT_EQ(sm_->CarregaConfigSQL(), "");
  EXPECT_EQ(sm_->CarregaConfig(), "");
  const std::string bytes = readFile(dir_ / "Config.json");
  ASSERT_GE(bytes.size(), 3u);
  // The written file begins with the UTF-8 byte order mark.
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  auto cfg = qv::db::LoadJsonStorage(dir_ / "Config.json");
  // A new config has 11 columns and one row of defaults: version 1, the default coordinates, and a
  // null base path to be filled in.
  ASSERT_EQ(cfg.columns().size(), 11u);
  ASSERT_EQ(cfg.rowCount(), 1u);
  EXPECT_EQ(cfg.asInteger(0, "VERSAOBD"), 1);
  EXPECT_DOUBLE_EQ(cfg.asFloat(0, "LATITUDEPADRAO"), -14.6279);
  EXPECT_DOUBLE_EQ(cfg.asFloat(0, "LONGITUDEPADRAO"), -57.507);
  EXPECT_TRUE(cfg.isNull(0, "CAMINHOBASE"));
  auto sqls = qv::db::LoadJsonStorage(dir_ / "ConfigSQL.json");
  EXPECT_EQ(sqls.columns().size(), 2u);
  EXPECT_EQ(sqls.rowCount(), 0u);
}

TEST_F(ServerModuleTest, OlderConfigIsMigratedKeepingItsValues) {
  // The old layout has four columns, one of them, RETIRADA, no longer in the current set.
  qv::db::MemTable old("tbConfig");
  old.addColumn({"CAMINHOBASE", qv::db::MemDataType::AnsiString, 500});
  old.addColumn({"SERVIDOR", qv::db::MemDataType::AnsiString, 60});
  old.addColumn({"TEMPOEXP", qv::db::MemDataType::Int32, 0});
  old.addColumn({"RETIRADA", qv::db::MemDataType::AnsiString, 10});
  const size_t r = old.appendRow();
  old.set(r, "CAMINHOBASE", std::string("C:\\ERP\\DADOS.FDB"));
  old.set(r, "SERVIDOR", std::string("erp-srv"));
  old.set(r, "TEMPOEXP", int64_t{45});
  qv::db::SaveJsonStorage(old, dir_ / "Config.json");
  std::filesystem::permissions(dir_ / "Config.json", std::filesystem::perms(0644));  // as older versions wrote it

  const qv::testes::UmaskComum umask;
  EXPECT_EQ(sm_->CarregaConfig(), "");
  EXPECT_EQ(qv::testes::Modo(dir_ / "Config.json"), 0600u);  // it holds the database password
  auto cfg = qv::db::LoadJsonStorage(dir_ / "Config.json");
  EXPECT_EQ(cfg.columns().size(), 11u);
  // Migration drops RETIRADA and keeps matching values; new columns such as LATITUDEPADRAO stay
  // null instead of taking the defaults a new file gets.
  EXPECT_FALSE(cfg.findColumn("RETIRADA"));
  EXPECT_EQ(cfg.asString(0, "CAMINHOBASE"), "C:\\ERP\\DADOS.FDB");
  EXPECT_EQ(cfg.asInteger(0, "TEMPOEXP"), 45);
  EXPECT_TRUE(cfg.isNull(0, "LATITUDEPADRAO"));
  EXPECT_EQ(sm_->ConfiguracaoConexao().servidor, "erp-srv");
}

TEST_F(ServerModuleTest, UnreadableConfigIsNeverOverwritten) {
  // A truncated JSON document and an empty file are both unreadable.
  for (const std::string content : {std::string("{\"FDBS\": [corrompido"), std::string()}) {
    {
      // The inner block closes the stream, so the bytes are on disk before CarregaConfig reads
      // them.
      std::ofstream(dir_ / "Config.json", std::ios::binary) << content;
    }
    EXPECT_EQ(sm_->CarregaConfig(), sm_->PastaDados());  // the message is the data folder
    EXPECT_EQ(readFile(dir_ / "Config.json"), content);
    // With no config loaded, SalvaConfig reports an error and the file stays byte for byte as
    // planted.
    EXPECT_NE(sm_->SalvaConfig(), "");  // nothing loaded, nothing written
    EXPECT_EQ(readFile(dir_ / "Config.json"), content);
  }
}

TEST_F(ServerModuleTest, ConnectsByTheRuleOfTheConfigRow) {
  const auto fdb = qv::testsupport::copiaBaseErp(dir_ / "erp.fdb");
  ASSERT_EQ(sm_->CarregaConfig(), "");
  // ComConfig passes the loaded config table to the callback for editing; row 0 is its single row.
  sm_->ComConfig([&](qv::db::MemTable& t) {
    t.set(0, "CAMINHOBASE", fdb.string());
    t.set(0, "SERVIDOR", std::string("localhost"));
  });
  // localhost selects a Local connection by RegraConexao; the copied base holds three users.
  EXPECT_NO_THROW(sm_->Conectar());
  EXPECT_TRUE(sm_->Conexao().connected());
  EXPECT_EQ(sm_->Conexao().query("SELECT COUNT(*) FROM GUSUARIOS")[0][0].asInt(), 3);

  sm_->ComConfig([&](qv::db::MemTable& t) { t.set(0, "CAMINHOBASE", (dir_ / "nao-existe.fdb").string()); });
  // A failed connect throws and leaves the connection closed, not the earlier one open.
  EXPECT_THROW(sm_->Conectar(), qv::db::Error);
  EXPECT_FALSE(sm_->Conexao().connected());
}

TEST_F(ServerModuleTest, SynchronisationFlagIsTakenOnce) {
  // The first try takes the flag, the second fails while it is held, and only FimSincronizacao
  // frees it.
  EXPECT_TRUE(sm_->TentaIniciarSincronizacao());
  EXPECT_FALSE(sm_->TentaIniciarSincronizacao());
  EXPECT_TRUE(sm_->Sincronizando());
  sm_->FimSincronizacao();
  EXPECT_TRUE(sm_->TentaIniciarSincronizacao());
}

// A browser that signed in here before, its token still good, is known at the listener's door;
// a token not signed here, or none, is not.
TEST_F(ServerModuleTest, ABrowserWithAGoodTokenIsKnownAtTheDoor) {
  httplib::Server http;
  sm_->MontaServidorHttp(http);
  // knownDevice is the hook MontaServidorHttp sets up: given a Cookie header, it returns the token
  // that vouches for the browser, or an empty string.
  const auto& known = sm_->Aplicacao().Config().knownDevice;
  ASSERT_TRUE(known);
  const std::string token = sm_->Tokens().Entrou("", "ADMIN", "HASH", TokensNavegador::Relogio::now());
  const std::string cookie = std::string(TokensNavegador::kCookie) + "=" + token;
  // Other cookies in the same header are ignored.
  EXPECT_EQ(known("QVSESSION=abc; " + cookie), token);
  EXPECT_EQ(known(std::string(TokensNavegador::kCookie) + "=lixo.lixo"), "");
  std::string forged = token;
  // Changing the last character breaks the signature.
  forged.back() = forged.back() == 'A' ? 'B' : 'A';
  EXPECT_EQ(known(std::string(TokensNavegador::kCookie) + "=" + forged), "");
  EXPECT_EQ(known("QVSESSION=abc"), "");
  // One from the day before its ninety days ran out is no longer good.
  sm_->Aplicacao().SetClock([] { return qv::ui::Application::Clock::now() + TokensNavegador::kValidade; });
  // Moving the application clock forward by exactly kValidade expires the token, so the boundary
  // itself counts as expired.
  EXPECT_EQ(known(cookie), "");
}
