#pragma once
// The web application of the server: its settings, the form classes, the main module and the
// main-form rule (desktop browsers start on the login, mobile browsers on the mobile form).
#include <memory>

#include "platform/ui/Application.h"

namespace qv::server {

std::unique_ptr<qv::ui::Application> CriaAplicacao(const std::string& pastaWeb);

// Whether a user agent is a phone's or tablet's browser.
bool NavegadorMovel(const std::string& userAgent);

}  // namespace qv::server
