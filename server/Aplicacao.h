#pragma once
// The web application of the server: its settings, the form classes, the main module and the
// main-form rule (desktop browsers start on the login, mobile browsers on the mobile form).
#include <memory>

#include "platform/ui/Application.h"
#include "platform/ui/HttpServer.h"

namespace qv::server {

// Session time-outs, the cap of sessions without a login and the event size limit come from
// the environment (README), else their defaults.
std::unique_ptr<qv::ui::Application> CriaAplicacao(const std::string& pastaWeb);

// The listener's limits: its workers, the connections and workers one client address may hold,
// and the time a request's body may take (README).
qv::ui::ConnectionLimits LimitesConexao();

// What the operator is told at start when the web folder lacks files its pages load: the browser
// libraries (a checkout gets them from npm; without them every page is blank) or the program's own
// pages (the folder is not a web folder of the program). Empty when nothing is missing.
std::string AvisoPastaWeb(const qv::ui::Settings& settings);

// Whether a user agent is a phone's or tablet's browser.
bool NavegadorMovel(const std::string& userAgent);

}  // namespace qv::server
