/*
 * Builds the HTML pages the server writes itself: the session's shell page, the session-end, busy
 * and error pages. Each page goes through Head, which writes the doctype, the escaped title and
 * the icon link, then inserts a page-specific fragment of head markup. The shell page carries the
 * runtime's settings as JSON in a script element and links the configured stylesheets and scripts.
 * MissingPageFiles checks those same two lists against the web root. Text from settings or callers
 * is passed through EscapeHtml before it enters markup.
 */
#include "Pages.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "Application.h"
#include "Html.h"

namespace qv::ui {

namespace {

// The object the page's runtime reads from the qv-settings element: the title, this run's instance
// id (the value ServeEvent compares with an event's "instance"), and the message texts, endReasons
// included as a map keyed like the reason parameter of /ui/invalid-session.
nlohmann::json RuntimeSettings(const Application& app) {
  const Settings& s = app.Config();
  const ServerMessages& m = s.messages;
  return {{"title", s.title},
          {"instance", app.InstanceId()},
          {"messages",
           {{"communicationError", m.communicationError},
            {"loading", m.loading},
            {"invalidSession", m.invalidSession},
            {"terminated", m.terminated},
            {"endReasons", m.endReasons},
            {"connectionError", m.connectionError},
            {"reconnecting", m.reconnecting}}}};
}

// Every page names the program's icon: without it a browser asks for a "/favicon.ico" that the
// web folder does not have.
std::string Head(std::string_view title, const Settings& s, std::string_view extra) {
  // `extra` is inserted unescaped, so callers pass only markup they built themselves; the title
  // and icon path are escaped.
  return "<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + EscapeHtml(title) +
         "</title>\n<link rel=\"icon\" href=\"" + EscapeHtml(s.favicon) + "\">\n" + std::string(extra) + "</head>\n";
}

}  // namespace

std::string RenderShellPage(const Application& app) {
  const Settings& s = app.Config();
  std::string head = "<meta name=\"viewport\" content=\"initial-scale=1.0, user-scalable=no\">\n";
  for (const auto& sheet : s.stylesheets) head += "<link rel=\"stylesheet\" href=\"" + EscapeHtml(sheet) + "\">\n";
  // The rules go inside a style element unescaped; an empty string adds no element at all.
  std::string rules = app.StyleRules();
  if (!rules.empty()) head += "<style>\n" + rules + "</style>\n";  // the program's own rules
  // Not EscapeHtml: the inside of a script element is not decoded as HTML, so entities would reach
  // the JSON parser as literal text.
  head += "<script id=\"qv-settings\" type=\"application/json\">" + ScriptSafeJson(RuntimeSettings(app)) + "</script>\n";
  // The script elements come after the settings element, so it is already in the document when
  // these scripts run.
  for (const auto& script : s.scripts) head += "<script src=\"" + EscapeHtml(script) + "\"></script>\n";
  return Head(s.title, s, head) + "<body>\n<div id=\"qv-root\"></div>\n</body>\n</html>\n";
}

std::vector<std::string> MissingPageFiles(const Settings& s) {
  std::vector<std::string> missing;
  // Stylesheets first, then scripts, each in its list's order, the same order the shell page links
  // them in.
  for (const auto* files : {&s.stylesheets, &s.scripts})
    for (const auto& file : *files) {
      // A filesystem error, such as a missing folder or no permission, counts the file as missing
      // instead of throwing.
      std::error_code ignored;
      // Each name is joined to webRoot as given; a directory of that name also counts as missing.
      if (!std::filesystem::is_regular_file(s.webRoot / file, ignored)) missing.push_back(file);
    }
  return missing;
}

std::string RenderSessionEndPage(const Application& app, std::string_view text, std::string_view base) {
  // The base element makes "img/..." and the "./" link resolve from the web root: served at
  // /ui/invalid-session with base "../", "./" leads to "/".
  const std::string style =
      "<base href=\"" + EscapeHtml(base) +
      "\">\n<style>\n"
      "html,body{height:100%;margin:0}\n"
      "body{background:#fff url(\"img/imgerro.png\") no-repeat center center;font-family:sans-serif;"
      "display:flex;flex-direction:column;align-items:center;justify-content:flex-end;color:#413F41}\n"
      ".qv-end{margin:0 0 12vh;text-align:center;font-size:1.2em}\n"
      ".qv-end a{display:inline-block;margin-top:.6em;color:#36A7DE;font-weight:bold}\n"
      "</style>\n";
  return Head("ZYN - Sessão Inválida", app.Config(), style) + "<body>\n<div class=\"qv-end\"><p>" + EscapeHtml(text) +
         "</p><a href=\"./\">Clique p/ retornar ao Login!</a></div>\n</body>\n</html>\n";
}

std::string RenderBusyPage(const Application& app) {
  const Settings& s = app.Config();
  const std::string style =
      "<style>\n"
      "body{font-family:sans-serif;color:#413F41;text-align:center;margin-top:20vh}\n"
      "a{color:#36A7DE;font-weight:bold}\n"
      "</style>\n";
  // This page is answered at "/" by ServePage, so "./" retries the same address without needing a
  // base element.
  return Head(s.title, s, style) + "<body>\n<p>" + EscapeHtml(s.messages.busy) +
         "</p><a href=\"./\">Tentar novamente</a>\n</body>\n</html>\n";
}

std::string RenderErrorPage(const Application& app, std::string_view message, std::string_view url) {
  const Settings& s = app.Config();
  const std::string style =
      "<style>\n"
      "html,body{height:100%;margin:0}\n"
      "body{background:#36A7DE;color:#fff;font-family:sans-serif;display:flex;align-items:center;"
      "justify-content:center}\n"
      ".qv-error{max-width:40em;text-align:center}\n"
      ".qv-error a{color:#fff;font-weight:bold}\n"
      "</style>\n";
  // `url` lands in an attribute and is escaped; ServePage passes "./".
  return Head(s.title, s, style) + "<body>\n<div class=\"qv-error\"><h2>Tempo Expirado:</h2><p>" + EscapeHtml(message) +
         "</p><a href=\"" + EscapeHtml(url) + "\">Reinicie a aplicação</a></div>\n</body>\n</html>\n";
}

}  // namespace qv::ui
