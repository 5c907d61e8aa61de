/*
 * Builds the web application from settings whose defaults can be overridden by positive whole
 * numbers in the environment, registers its forms, and chooses the first form by the browser's
 * user agent. It also sets the listener's limits. Its start-up check tells apart a web folder that
 * lacks only the browser libraries under vendor/ from one that lacks the program's own pages. In
 * the first case it gives the command that generates the libraries, with the folder quoted as one
 * shell word.
 */
#include "server/Aplicacao.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "platform/db/Error.h"
#include "platform/os/Environment.h"
#include "platform/ui/Pages.h"
#include "server/BasesZYN.h"
#include "server/Configuracao.h"
#include "server/Login.h"
#include "server/MainModule.h"
#include "server/PrincipalDesktop.h"
#include "server/PrincipalMobile.h"

namespace qv::server {

namespace {

// The listener's worker count is fixed; the environment does not change it.
constexpr std::size_t kLinhasHttp = 64;
// Where the pages' libraries are served from, under the web folder, and what puts them there.
constexpr std::string_view kPastaBibliotecas = "vendor/";
// The trailing space separates the script from the folder argument appended after it.
constexpr const char* kGeraBibliotecas = "npm ci && bash scripts/copy-web-vendor.sh ";

// `pasta` as one shell word: as it stands when it holds only safe characters, else in apostrophes.
std::string PalavraShell(const std::string& pasta) {
  const bool simples = !pasta.empty() && std::all_of(pasta.begin(), pasta.end(), [](unsigned char c) {
    return std::isalnum(c) || std::string_view("/._-+,:=@%").find(static_cast<char>(c)) != std::string_view::npos;
  });
  if (simples) return pasta;
  std::string palavra = "'";
  for (const char c : pasta) palavra += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return palavra + "'";
}

// A whole positive number from the environment, else the default.
template <class T>
T numeroAmbiente(const char* nome, T padrao) {
  // The largest value T holds is passed as the bound, so a number that PositiveEnvNumber accepts
  // fits T when cast back.
  const auto maximo = static_cast<unsigned long long>(std::numeric_limits<T>::max());
  return static_cast<T>(qv::os::PositiveEnvNumber(qv::os::ProcessEnv, nome, maximo).value_or(padrao));
}

}  // namespace

bool NavegadorMovel(const std::string& userAgent) {
  // Case-sensitive substring search; a match with any one of the four marks is enough.
  for (const char* marca : {"Mobi", "Android", "iPhone", "iPad"})
    if (userAgent.find(marca) != std::string::npos) return true;
  return false;
}

std::string AvisoPastaWeb(const qv::ui::Settings& settings) {
  const auto faltam = qv::ui::MissingPageFiles(settings);
  if (faltam.empty()) return {};
  const auto dasBibliotecas = [](const std::string& arquivo) { return arquivo.starts_with(kPastaBibliotecas); };
  // Any missing file outside vendor/ means the folder is not the program's web folder; this is
  // reported first and names the first such file.
  const auto proprio = std::find_if_not(faltam.begin(), faltam.end(), dasBibliotecas);
  if (proprio != faltam.end())
    return "A pasta web " + settings.webRoot.string() + " não tem as páginas do Quorvo (falta " + *proprio +
           "): confira QV_WEB_DIR.";
  // Example: three missing library files give "faltam <first> e mais 2 arquivos".
  const std::string quais = faltam.size() == 1 ? "falta " + faltam.front()
                                               : "faltam " + faltam.front() + " e mais " +
                                                     std::to_string(faltam.size() - 1) + " arquivos";
  return "A pasta " + (settings.webRoot / kPastaBibliotecas).string() + " não tem as bibliotecas do navegador (" + quais +
         "): as páginas abrem em branco. Gere-as na pasta do projeto com: " + kGeraBibliotecas +
         PalavraShell(std::filesystem::absolute(settings.webRoot).lexically_normal().string());
}

std::unique_ptr<qv::ui::Application> CriaAplicacao(const std::string& pastaWeb) {
  qv::ui::Settings settings;
  settings.title = "Quorvo";
  settings.webRoot = pastaWeb;
  // The chart library (bundled by scripts/copy-web-vendor.sh) draws the desktop's charts.
  settings.scripts.insert(settings.scripts.end() - 1, "vendor/amcharts4/amcharts4.js");
  settings.sessionTimeout = std::chrono::minutes(numeroAmbiente("QV_SESSION_MINUTES", 60));
  settings.anonymousSessionTimeout = std::chrono::minutes(numeroAmbiente("QV_LOGIN_SESSION_MINUTES", 10));
  settings.maxAnonymousSessions = numeroAmbiente<std::size_t>("QV_ANONYMOUS_SESSIONS", settings.maxAnonymousSessions);
  settings.maxAnonymousSessionsPerAddress = numeroAmbiente<std::size_t>("QV_ANONYMOUS_SESSIONS_PER_ADDRESS",
                                                                        settings.maxAnonymousSessionsPerAddress);
  settings.maxSessionsPerUser = numeroAmbiente<std::size_t>("QV_SESSIONS_PER_USER", settings.maxSessionsPerUser);
  settings.maxEventBytes = numeroAmbiente<std::size_t>("QV_EVENT_MAX_BYTES", settings.maxEventBytes);
  // Assigned whenever the variable is set, even to an empty value.
  if (const char* proxy = std::getenv("QV_TRUSTED_PROXY")) settings.trustedProxy = proxy;
  settings.errorText = [](const std::exception& e) { return qv::db::UserMessage(e); };
  auto app = std::make_unique<qv::ui::Application>(std::move(settings));
  app->SetMainModule<TUniMainModule>();
  app->RegisterForm<TfrmLogin>();
  app->RegisterForm<TPrincDesktop>();
  app->RegisterForm<TPrincMobile>();
  app->RegisterForm<TfrmConfig>();
  app->RegisterForm<TfrmBasesZYN>();
  // Mobile browsers skip the login form and open the mobile form directly.
  app->SetMainFormRule([](const qv::ui::ClientInfo& c) {
    return std::string(NavegadorMovel(c.userAgent) ? TPrincMobile::ClassName : TfrmLogin::ClassName);
  });
  return app;
}

qv::ui::ConnectionLimits LimitesConexao() {
  qv::ui::ConnectionLimits limites;
  limites.workers = kLinhasHttp;
  limites.maxConnectionsPerAddress =
      numeroAmbiente<std::size_t>("QV_CONNECTIONS_PER_ADDRESS", limites.maxConnectionsPerAddress);
  limites.maxWorkersPerAddress = numeroAmbiente<std::size_t>("QV_WORKERS_PER_ADDRESS", limites.maxWorkersPerAddress);
  // The default is the current time-out converted to whole seconds.
  limites.bodyTimeout = std::chrono::seconds(numeroAmbiente<long long>(
      "QV_REQUEST_BODY_SECONDS", std::chrono::duration_cast<std::chrono::seconds>(limites.bodyTimeout).count()));
  constexpr std::size_t kMB = 1024 * 1024;
  // The bound in MB keeps the multiplication by kMB from overflowing. Example: "8" gives 8 ×
  // 1048576 = 8388608 bytes. The default goes through /kMB and back, so a default that is not a
  // whole number of MB is rounded down.
  limites.bodyBudget = kMB * qv::os::PositiveEnvNumber(qv::os::ProcessEnv, "QV_BODY_BUDGET_MB",
                                                          std::numeric_limits<std::size_t>::max() / kMB)
                                 .value_or(limites.bodyBudget / kMB);
  return limites;
}

}  // namespace qv::server
