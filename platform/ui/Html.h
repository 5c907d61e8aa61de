#pragma once
// Escaping on the way out: every text the layer puts into HTML or a script goes through here.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::ui {

// Text made safe for HTML element content and quoted attribute values.
std::string EscapeHtml(std::string_view text);

// JSON text that is safe inside a <script> element ("<" escaped, non-ASCII as \u escapes).
std::string ScriptSafeJson(const nlohmann::json& value);

// A JavaScript string literal (with its quotes) that is also safe inside a <script> element.
std::string JsString(std::string_view text);

// HTML that code has built on purpose (an HTMLFrame's content, a map popup). Building it is the
// only way to hand HTML to the layer, so every such place is visible; the code that builds it
// escapes each value it inserts with EscapeHtml.
struct TrustedHtml {
  TrustedHtml() = default;
  explicit TrustedHtml(std::string html) : html(std::move(html)) {}
  std::string html;
};

// Attributes that make an element inside an HTMLFrame raise a named event when clicked:
// ` data-qv-event="name" data-qv-params="{...}"`. The parameters travel as JSON and the
// server checks them; the record is never parsed out of the event name.
std::string AjaxAttributes(std::string_view eventName, std::string_view paramsJson = "{}");

}  // namespace qv::ui
