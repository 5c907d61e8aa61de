#pragma once
// The pages the server writes itself: the page shell every form lives in, the invalid-session
// and terminated pages, and the error page. Each names the program's icon.
#include <string>
#include <string_view>
#include <vector>

namespace qv::ui {

class Application;
struct Settings;

// The page of a session: title, the libraries and stylesheets, the run-time style rules and the
// runtime's settings. The runtime then asks for the forms to show.
std::string RenderShellPage(const Application& app);

// The stylesheets and scripts every page loads that the web root lacks, in page order: without
// its libraries a page shows blank.
std::vector<std::string> MissingPageFiles(const Settings& s);

// Shown when a session has ended (`text` says why: "Sessão expirada por tempo de ausência.", a
// restart of the server) or was terminated; links back to a new session. `base` leads from the page's address to the web root.
std::string RenderSessionEndPage(const Application& app, std::string_view text, std::string_view base);

// The page a new visitor gets while the server has no room for another session (503).
std::string RenderBusyPage(const Application& app);

// The error page for a failure while a page was being served.
std::string RenderErrorPage(const Application& app, std::string_view message, std::string_view url);

}  // namespace qv::ui
