/*
 * Keeps the process's one server module, builds its connection rule and reads and writes the two
 * configuration files in the data folder. The module is created once through Create and reached
 * through UniServerModule; each configuration method takes configMutex_ and then, through
 * PastaDados, pastaMutex_. Config.json is always read into a fresh NovaTabelaConfig layout and
 * then written back with every column. A file that fails to parse leaves the table in memory
 * unchanged. MontaServidorHttp ties the browsers' sign-in tokens to the listener before the web
 * application is mounted.
 */
#include "server/ServerModule.h"

#include <httplib.h>

#include <cstdlib>
#include <filesystem>

#include "platform/db/JsonStorage.h"
#include "platform/ui/Application.h"
#include "platform/ui/HttpTransport.h"
#include "server/Aplicacao.h"

namespace fs = std::filesystem;

namespace qv::server {

using qv::db::MemColumn;
using qv::db::MemDataType;
using qv::db::MemTable;

namespace {

std::unique_ptr<TuSM> gModule;

// Default map coordinates, written only into a Config.json created from nothing.
constexpr double kLatitudePadrao = -14.6279;
constexpr double kLongitudePadrao = -57.507;

std::string arquivoConfig(const std::string& pasta) { return pasta + "Config.json"; }
std::string arquivoConfigSQL(const std::string& pasta) { return pasta + "ConfigSQL.json"; }

// Writes a configuration table whole (temporary file, then rename); the message on failure.
std::string salvaTabela(const MemTable& tabela, const std::string& arquivo) {
  // A table with no columns has never been loaded, and writing it would replace the file with an
  // empty layout, so the save is refused.
  if (tabela.columns().empty()) return "Configuração não carregada.";
  try {
    qv::db::SaveJsonStorage(tabela, arquivo);
    return {};
  } catch (const std::exception& e) {
    return "Não foi possível gravar " + arquivo + ": " + e.what();
  }
}

}  // namespace

qv::db::ConnectParams RegraConexao(const ConfigConexao& cfg) {
  qv::db::ConnectParams p;
  p.database = cfg.caminhoBase;
  p.server = cfg.servidor;
  p.user = "SYSDBA";
  p.password = SenhaAdministrador();
  if (cfg.servidor == "localhost" || cfg.servidor == "127.0.0.1") p.protocol = "Local";
  else if (cfg.tipoConexao && *cfg.tipoConexao == 0) p.protocol = "NetBEUI";
  else p.protocol = "TCPIP";
  return p;
}

std::string SenhaAdministrador() {
  // An empty QV_FB_PASSWORD counts as unset, so the built-in fallback is used.
  const char* env = std::getenv("QV_FB_PASSWORD");
  return env && *env ? env : "quillbrom";
}

MemTable NovaTabelaConfig() {
  MemTable t("tbConfig");
  t.addColumn({"CAMINHOBASE", MemDataType::AnsiString, 500});
  t.addColumn({"SERVIDOR", MemDataType::AnsiString, 60});
  t.addColumn({"TIPOCONEXAO", MemDataType::Int32, 0});
  t.addColumn({"FBUSER", MemDataType::AnsiString, 30});
  t.addColumn({"FBPASS", MemDataType::AnsiString, 30});
  t.addColumn({"TEMPOEXP", MemDataType::Int32, 0});
  t.addColumn({"TEMPOIMP", MemDataType::Int32, 0});
  t.addColumn({"STATUSENVIO", MemDataType::AnsiString, 80});
  t.addColumn({"LATITUDEPADRAO", MemDataType::Double, 0});
  t.addColumn({"LONGITUDEPADRAO", MemDataType::Double, 0});
  t.addColumn({"VERSAOBD", MemDataType::Int32, 0});
  return t;
}

MemTable NovaTabelaSQLs() {
  MemTable t("tbSQLs");
  t.addColumn({"sqlclientes", MemDataType::WideMemo, 0});
  t.addColumn({"sqlprodutos", MemDataType::WideMemo, 0});
  return t;
}

TuSM& TuSM::Create(std::string exeDir, int porta) {
  // A second Create replaces the first module, so references taken from the old one dangle.
  gModule.reset(new TuSM(std::move(exeDir), porta));
  return *gModule;
}

void TuSM::Destroy() { gModule.reset(); }

TuSM& UniServerModule() {
  // Every accessor depends on Create having run first; using the module before that is a
  // programming error, not a runtime condition.
  if (!gModule) throw std::logic_error("server module not created");
  return *gModule;
}

TuSM::TuSM(std::string exeDir, int porta)
    : exeDir_(std::move(exeDir)), porta_(porta), conexao_(std::make_unique<qv::db::Database>(qv::db::ConnectParams{})) {
  // The file names are plain concatenations such as pasta + "Config.json", so the folder needs the
  // trailing separator: "/opt/app" becomes "/opt/app/".
  if (!exeDir_.empty() && exeDir_.back() != '/') exeDir_ += '/';
  pastaDados_ = exeDir_;
}

std::string TuSM::PastaDados() const {
  std::lock_guard lk(pastaMutex_);
  return pastaDados_;
}

void TuSM::SetPastaDados(std::string pasta) {
  std::lock_guard lk(pastaMutex_);
  pastaDados_ = std::move(pasta);
}

// PastaDados is read before tokensMutex_ is taken, so the two locks are never held together here.
// Each data folder gets its own TokensNavegador, created on first use and kept for the life of the
// module.
TokensNavegador& TuSM::TokensDaPasta() {
  const std::string pasta = PastaDados();
  std::lock_guard lk(tokensMutex_);
  auto& daPasta = tokens_[pasta];
  if (!daPasta) daPasta = std::make_unique<TokensNavegador>(pasta);
  return *daPasta;
}

const TokensNavegador& TuSM::Tokens() {
  TokensNavegador& tokens = TokensDaPasta();
  tokens.ConfereChave();
  return tokens;
}

ConfigConexao TuSM::ConfiguracaoConexao() const {
  std::lock_guard lk(configMutex_);
  ConfigConexao c;
  if (tbConfig_.rowCount() == 0 || !tbConfig_.findColumn("CAMINHOBASE")) return c;
  c.caminhoBase = tbConfig_.asString(0, "CAMINHOBASE");
  c.servidor = tbConfig_.asString(0, "SERVIDOR");
  if (!tbConfig_.isNull(0, "TIPOCONEXAO")) c.tipoConexao = tbConfig_.asInteger(0, "TIPOCONEXAO");
  return c;
}

void TuSM::Conectar() {
  const qv::db::ConnectParams p = RegraConexao(ConfiguracaoConexao());
  // The connection is rebuilt only when the derived parameters changed; otherwise the existing one
  // is reused and only connect() runs.
  if (!(p == conexao_->params())) conexao_->reconnect(p);
  conexao_->connect();
}

std::string TuSM::CarregaConfigSQL() {
  std::lock_guard lk(configMutex_);
  const std::string arquivo = arquivoConfigSQL(PastaDados());
  try {
    // An existing file is copied by column name into the current layout, so older files gain the
    // missing columns. A missing file is created empty. Any failure leaves tbSQLs_ as it was and
    // returns the message.
    if (fs::exists(arquivo)) {
      MemTable lido = qv::db::LoadJsonStorage(arquivo);
      MemTable t = NovaTabelaSQLs();
      t.appendRowsByName(lido);
      tbSQLs_ = std::move(t);
      return {};
    }
    tbSQLs_ = NovaTabelaSQLs();
    qv::db::SaveJsonStorage(tbSQLs_, arquivo);
    return {};
  } catch (const std::exception& e) {
    return "Não foi possível ler " + arquivo + ": " + e.what();
  }
}

bool TuSM::LeArquivoConfigLocked(const std::string& arquivo) {
  // An older file may lack columns: its rows are copied by column name into the current layout.
  MemTable migrada = NovaTabelaConfig();
  try {
    migrada.appendRowsByName(qv::db::LoadJsonStorage(arquivo));
  } catch (const std::exception&) {
    return false;  // the file is left as it is
  }
  // tbConfig_ is replaced only after the whole file parsed.
  tbConfig_ = std::move(migrada);
  return true;
}

std::string TuSM::CarregaConfig() {
  std::lock_guard lk(configMutex_);
  const std::string pasta = PastaDados();
  const std::string arquivo = arquivoConfig(pasta);
  if (fs::exists(arquivo)) {
    // The migrated file is written back with every column.
    if (!LeArquivoConfigLocked(arquivo)) return pasta;
    const std::string erro = SalvaConfigLocked();
    return erro.empty() ? std::string() : pasta;
  }
  // A new file gets one row: VERSAOBD 1 and the default coordinates, with every other column null.
  tbConfig_ = NovaTabelaConfig();
  const size_t row = tbConfig_.appendRow();
  tbConfig_.set(row, "VERSAOBD", int64_t{1});
  tbConfig_.set(row, "LATITUDEPADRAO", kLatitudePadrao);
  tbConfig_.set(row, "LONGITUDEPADRAO", kLongitudePadrao);
  return SalvaConfigLocked();
}

std::string TuSM::RecarregaConfig() {
  std::lock_guard lk(configMutex_);
  const std::string pasta = PastaDados();
  const std::string arquivo = arquivoConfig(pasta);
  // Success when there is no file (the row stays as it is) or the file parsed; the folder is
  // returned only for a parse failure.
  if (!fs::exists(arquivo) || LeArquivoConfigLocked(arquivo)) return {};
  return pasta;
}

std::string TuSM::SalvaConfig() {
  std::lock_guard lk(configMutex_);
  return SalvaConfigLocked();
}

std::string TuSM::SalvaConfigLocked() { return salvaTabela(tbConfig_, arquivoConfig(PastaDados())); }

std::string TuSM::ApontaBaseLocal(const std::string& arquivo) {
  std::lock_guard lk(configMutex_);
  // CarregaConfig locks configMutex_ again on this thread, which is why that mutex is recursive.
  if (std::string erro = CarregaConfig(); !erro.empty()) return "Config.json: " + erro;
  // An existing file may hold no rows, and row 0 must exist before it is set.
  if (tbConfig_.rowCount() == 0) tbConfig_.appendRow();
  tbConfig_.set(0, "CAMINHOBASE", arquivo);
  // "localhost" makes RegraConexao choose the "Local" protocol whatever TIPOCONEXAO says.
  tbConfig_.set(0, "SERVIDOR", std::string("localhost"));
  tbConfig_.set(0, "TIPOCONEXAO", int64_t{1});
  return SalvaConfigLocked();
}

std::string TuSM::SalvaConfigSQL() {
  std::lock_guard lk(configMutex_);
  return salvaTabela(tbSQLs_, arquivoConfigSQL(PastaDados()));
}

std::string TuSM::PastaWeb() {
  const char* env = std::getenv("QV_WEB_DIR");
  // Without the variable, the folder built into the program (QV_SOURCE_WEB_DIR) is used.
  return env && *env ? env : QV_SOURCE_WEB_DIR;
}

void TuSM::MontaServidorHttp(httplib::Server& http) {
  // Address reuse only: with a shared port a second copy would silently take half the
  // requests of the first instead of being told that the port is taken.
  http.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // A browser that signed in here before, its token still good, passes the listener's door as a
  // signed-in user's does.
  auto& app = Aplicacao();
  // Returns the cookie only when some account's token matches it at the application's current
  // time; an empty string means the device is unknown.
  app.Config().knownDevice = [this, &app](std::string_view cookies) {
    std::string cookie = qv::ui::CookieIn(cookies, TokensNavegador::kCookie);
    return !cookie.empty() && TokensDaPasta().DeAlgumaConta(cookie, TokensNavegador::Agora(app)) ? cookie
                                                                                                  : std::string();
  };
  qv::ui::MountUi(http, Aplicacao());
  // The key of the browsers' tokens is read now (as they are made), not at the first sign-in.
  TokensDaPasta();
}

qv::ui::Application& TuSM::Aplicacao() {
  // Created on first call with the web folder of that moment; later changes to QV_WEB_DIR have no
  // effect.
  if (!app_) app_ = CriaAplicacao(PastaWeb());
  return *app_;
}

TuSM::~TuSM() = default;

}  // namespace qv::server
