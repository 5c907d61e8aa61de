#include "Html.h"

#include <nlohmann/json.hpp>

namespace qv::ui {

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string ScriptSafeJson(const nlohmann::json& value) {
  // "<" is escaped so that "</script>" cannot end the element; ASCII mode also escapes U+2028 and
  // U+2029, which end a line in older JavaScript.
  std::string json = value.dump(-1, ' ', true);
  std::string out;
  out.reserve(json.size());
  for (char c : json) {
    if (c == '<') out += "\\u003c";
    else out += c;
  }
  return out;
}

std::string JsString(std::string_view text) { return ScriptSafeJson(nlohmann::json(std::string(text))); }

std::string AjaxAttributes(std::string_view eventName, std::string_view paramsJson) {
  return " data-qv-event=\"" + EscapeHtml(eventName) + "\" data-qv-params=\"" + EscapeHtml(paramsJson) +
         "\"";
}

}  // namespace qv::ui
