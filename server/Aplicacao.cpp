#include "server/Aplicacao.h"

#include "server/BasesZYN.h"
#include "server/Configuracao.h"
#include "server/Login.h"
#include "server/MainModule.h"
#include "server/PrincipalDesktop.h"
#include "server/PrincipalMobile.h"

namespace qv::server {

bool NavegadorMovel(const std::string& userAgent) {
  for (const char* marca : {"Mobi", "Android", "iPhone", "iPad"})
    if (userAgent.find(marca) != std::string::npos) return true;
  return false;
}

std::unique_ptr<qv::ui::Application> CriaAplicacao(const std::string& pastaWeb) {
  qv::ui::Settings settings;
  settings.title = "Quorvo";
  settings.webRoot = pastaWeb;
  // The chart library (bundled by scripts/copy-web-vendor.sh) draws the desktop's charts.
  settings.scripts.insert(settings.scripts.end() - 1, "vendor/amcharts4/amcharts4.js");
  auto app = std::make_unique<qv::ui::Application>(std::move(settings));
  app->SetMainModule<TUniMainModule>();
  app->RegisterForm<TfrmLogin>();
  app->RegisterForm<TPrincDesktop>();
  app->RegisterForm<TPrincMobile>();
  app->RegisterForm<TfrmConfig>();
  app->RegisterForm<TfrmBasesZYN>();
  app->SetMainFormRule([](const qv::ui::ClientInfo& c) {
    return std::string(NavegadorMovel(c.userAgent) ? TPrincMobile::ClassName : TfrmLogin::ClassName);
  });
  return app;
}

}  // namespace qv::server
