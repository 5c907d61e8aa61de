#pragma once
// TuSM: the server module, one per process, shared by every browser session and every
// worker: the database connection and its rule, the configuration tables and their
// files, the data folder, the synchronisation flag and the program's constants.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/db/Database.h"
#include "platform/db/MemTable.h"
#include "server/AvisoExportacao.h"
#include "server/TentativasLogin.h"
#include "server/TokensNavegador.h"

namespace httplib { class Server; }
namespace qv::ui { class Application; }

namespace qv::server {

// The connection settings of one Config.json row.
struct ConfigConexao {
  std::string caminhoBase;  // CAMINHOBASE
  std::string servidor;     // SERVIDOR
  std::optional<int64_t> tipoConexao;  // TIPOCONEXAO: 0 NetBEUI, 1 TCP/IP
};

// "Local" for exactly "localhost" or "127.0.0.1", else "NetBEUI" for type 0, else "TCPIP".
qv::db::ConnectParams RegraConexao(const ConfigConexao& cfg);

// The administrator password the program connects with (QV_FB_PASSWORD overrides it).
std::string SenhaAdministrador();

class TuSM {
 public:
  static constexpr int VersaoMobile = 230501;
  static constexpr int TempoMinimoSinc = 30;
  static constexpr int IntervaloMinimoSinc = 10;
  static constexpr int kCodEmpresa = 1;

  // Creates the process's module; exeDir is the executable's folder (the default data folder).
  static TuSM& Create(std::string exeDir, int porta);
  // Drops the process's module (tests).
  static void Destroy();

  int CodEmpresa() const { return kCodEmpresa; }
  int Porta() const { return porta_; }
  const std::string& PastaExecutavel() const { return exeDir_; }

  qv::db::Database& Conexao() { return *conexao_; }
  // Applies the connection rule to the current configuration row and connects.
  // Throws qv::db::Error when the database cannot be reached.
  void Conectar();
  // The connection settings of the configuration row as they stand.
  ConfigConexao ConfiguracaoConexao() const;

  // The data folder, ending in a path separator; the executable's folder until a login sets it.
  std::string PastaDados() const;
  void SetPastaDados(std::string pasta);

  // The synchronisation flag: taken by one run at a time, always released when it ends.
  bool TentaIniciarSincronizacao() { return !sincronizando_.exchange(true); }
  void FimSincronizacao() { sincronizando_ = false; }
  bool Sincronizando() const { return sincronizando_; }

  // Configuration files in the data folder. Each returns an empty text on success, or the
  // message to show; a file that cannot be read is never overwritten.
  std::string CarregaConfigSQL();
  std::string CarregaConfig();
  // Reads Config.json again without writing anything; no file leaves the row as it is.
  std::string RecarregaConfig();
  std::string SalvaConfig();
  std::string SalvaConfigSQL();
  // Points the configuration at a database file on this machine (embedded engine) and saves it.
  std::string ApontaBaseLocal(const std::string& arquivo);

  // Reads and writes of the configuration tables under the process-wide lock.
  template <class F>
  auto ComConfig(F&& f) {
    std::lock_guard lk(configMutex_);
    return f(tbConfig_);
  }
  template <class F>
  auto ComSQLs(F&& f) {
    std::lock_guard lk(configMutex_);
    return f(tbSQLs_);
  }

  // Failed logins per client address and per account, for the login's pause.
  TentativasLogin& Tentativas() { return tentativas_; }
  // The tokens browsers keep of their sign-ins, under the key of the data folder as it stands
  // (read when first asked for, or tried again while it could not be read; never blocking).
  const TokensNavegador& Tokens();

  // The last export that stopped because its page went away, for the sessions that come after.
  AvisoExportacao& ExportacaoInterrompida() { return exportacaoInterrompida_; }

  // Mounts the web application onto the HTTP server (a qv::ui::HttpServer with
  // LimitesConexao() in the executable).
  void MontaServidorHttp(httplib::Server& http);
  // The web application (created by MontaServidorHttp, or by tests).
  qv::ui::Application& Aplicacao();
  // The folder the static web files are served from (QV_WEB_DIR overrides it).
  static std::string PastaWeb();

 private:
  TuSM(std::string exeDir, int porta);
  ~TuSM();
  friend struct std::default_delete<TuSM>;
  std::string SalvaConfigLocked();
  bool LeArquivoConfigLocked(const std::string& arquivo);

  std::string exeDir_;
  int porta_;
  std::unique_ptr<qv::db::Database> conexao_;
  mutable std::mutex pastaMutex_;
  std::string pastaDados_;
  std::atomic<bool> sincronizando_{false};
  mutable std::recursive_mutex configMutex_;
  qv::db::MemTable tbConfig_{"tbConfig"};
  qv::db::MemTable tbSQLs_{"tbSQLs"};
  TentativasLogin tentativas_;
  // The tokens of the data folder as it stands, without trying its key file again (the listener asks
  // for every request that carries a token: no file is touched there).
  TokensNavegador& TokensDaPasta();
  std::mutex tokensMutex_;
  std::map<std::string, std::unique_ptr<TokensNavegador>> tokens_;  // by data folder
  AvisoExportacao exportacaoInterrompida_;
  std::unique_ptr<qv::ui::Application> app_;
};

// The process's server module (created at start-up).
TuSM& UniServerModule();

// The eleven columns of Config.json, in order, and the two of ConfigSQL.json.
qv::db::MemTable NovaTabelaConfig();
qv::db::MemTable NovaTabelaSQLs();

}  // namespace qv::server
