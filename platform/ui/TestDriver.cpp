/*
 * Drives one session by turning each call into a request for Session::Handle (or Execute), then
 * folding the response into a local copy of the page. Input from Type, Check, Choose and SetValue
 * waits in pendingValues_ and goes out with the next Send, which then empties it. Receive stores
 * cookies and the last response, and Mirror applies control updates before it records and
 * interprets commands. Dialog and clipboard commands feed AnswerDialog and ClipboardResult. Start
 * clears the page and open dialogs but keeps recorded commands, cookies and pending values.
 */
#include "TestDriver.h"

#include <stdexcept>

namespace qv::ui {

// Throws when the application gives no session, so every later use of session_ can assume one
// exists.
TestDriver::TestDriver(Application& app, ClientInfo client) : session_(app.NewSession(std::move(client))) {
  if (!session_) throw std::runtime_error("no room for a new session");
}

const Json& TestDriver::Start() {
  // Cleared before $start, so only the forms that the response's showForm commands bring end up on
  // the page.
  page_.clear();
  openDialogs_.clear();
  return Send({{"event", "$start"}});
}

const Json& TestDriver::Run(const std::function<void(Session&)>& work) { return Receive(session_->Execute(work)); }

void TestDriver::SetValue(const std::string& form, const std::string& control, Json value) {
  pendingValues_[form][control] = std::move(value);
}

void TestDriver::Type(const std::string& form, const std::string& control, const std::string& text) {
  SetValue(form, control, text);
  // The copy of the page shows the typed text at once, before any request carries it;
  // page_[form][control] creates the form and control there if they were missing.
  page_[form][control]["props"]["text"] = text;
}

void TestDriver::Check(const std::string& form, const std::string& control, bool checked) {
  SetValue(form, control, checked);
  page_[form][control]["props"]["checked"] = checked;
}

void TestDriver::Choose(const std::string& form, const std::string& control, int index) {
  SetValue(form, control, index);
  page_[form][control]["props"]["itemIndex"] = index;
}

const Json& TestDriver::Send(Json request) {
  // A request that brings its own "values" keeps them, and the pending input is dropped by the
  // reset below rather than merged.
  if (!pendingValues_.empty() && !request.contains("values")) request["values"] = std::move(pendingValues_);
  if (viewportHeight_ > 0 && !request.contains("viewport")) request["viewport"] = viewportHeight_;
  // Reset on every send, so input never carries over to a later event.
  pendingValues_ = Json::object();
  return Receive(session_->Handle(request));
}

const Json& TestDriver::Fire(const std::string& form, const std::string& control, const std::string& event,
                             Json params) {
  return Send({{"form", form}, {"control", control}, {"event", event}, {"params", std::move(params)}});
}

const Json& TestDriver::Click(const std::string& form, const std::string& control) {
  return Fire(form, control, "click");
}

const Json& TestDriver::PressEnter(const std::string& form, const std::string& control) {
  // 13 is the Enter key code.
  return Fire(form, control, "keypress", {{"key", 13}});
}

const Json& TestDriver::Trigger(const std::string& form, const std::string& control, int button) {
  return Fire(form, control, "trigger", {{"button", button}});
}

const Json& TestDriver::PressKey(const std::string& form, int keyCode) {
  return Fire(form, "$form", "keydown", {{"key", keyCode}});
}

const Json& TestDriver::Ajax(const std::string& form, const std::string& frame, const std::string& name,
                             Json params) {
  return Fire(form, frame, name, std::move(params));
}

const Json& TestDriver::Tick(const std::string& form, const std::string& timer) { return Fire(form, timer, "timer"); }

const Json& TestDriver::AnswerDialog(bool confirm) {
  if (openDialogs_.empty()) throw std::logic_error("no dialog is open");
  // Copied before the erase, because front() refers to the element being removed; dialogs are
  // answered oldest first.
  Json dialog = openDialogs_.front();
  openDialogs_.erase(openDialogs_.begin());
  return Fire(dialog["form"], dialog["control"], "answer",
              {{"id", dialog["id"]}, {"button", confirm ? "confirm" : "cancel"}});
}

const Json& TestDriver::ClipboardResult(bool copied) {
  // Still -1 until a clipboard command arrives; it is not reset after use, so the same copy can be
  // reported twice.
  if (lastClipboard_ < 0) throw std::logic_error("nothing was copied");
  return Send({{"event", "$clipboard"}, {"params", {{"id", lastClipboard_}, {"ok", copied}}}});
}

std::vector<Json> TestDriver::Commands(const std::string& op) const {
  std::vector<Json> selected;
  // An empty op selects every recorded command.
  for (const auto& command : commands_)
    if (op.empty() || command["op"] == op) selected.push_back(command);
  return selected;
}

Json TestDriver::Shown(const std::string& form, const std::string& control, const std::string& prop) const {
  auto f = page_.find(form);
  if (f == page_.end()) return nullptr;
  auto c = f->second.find(control);
  if (c == f->second.end()) return nullptr;
  const Json& props = c->second["props"];
  // Null for an unknown form, control or property.
  return props.contains(prop) ? props[prop] : Json();
}

const Json& TestDriver::Receive(Json response) {
  // A cookie handed out again under the same name replaces the earlier value.
  for (auto& cookie : session_->TakeCookies()) cookies_[cookie.name] = std::move(cookie.value);
  last_ = std::move(response);
  Mirror(last_);
  return last_;
}

std::string TestDriver::CookieHeader() const {
  std::string header;
  for (const auto& [name, value] : cookies_) header += (header.empty() ? "" : "; ") + name + "=" + value;
  return header;
}

void TestDriver::Mirror(const Json& response) {
  // The runtime's order: updates of controls on the page first, then the commands in order.
  for (const auto& update : response["updates"]) {
    auto form = page_.find(update["form"].get<std::string>());
    // Updates for forms or controls not on the page are ignored.
    if (form == page_.end()) continue;
    auto control = form->second.find(update["control"].get<std::string>());
    if (control == form->second.end()) continue;
    Json& props = control->second["props"];
    props.update(update["props"]);
    // After the plain replacement, "append" adds items one by one: items [a] with append
    // {items:[b,c]} becomes [a,b,c].
    const Json added = update.value("append", Json::object());
    for (const auto& [prop, items] : added.items())
      for (const auto& item : items) props[prop].push_back(item);
  }
  for (const auto& command : response["commands"]) {
    commands_.push_back(command);
    MirrorCommand(command);
  }
}

void TestDriver::MirrorCommand(const Json& command) {
  // Ops not handled below are only recorded in commands_.
  const std::string op = command["op"];
  if (op == "showForm") {
    auto& controls = page_[command["form"].get<std::string>()];
    // showForm replaces the form's whole control set with the states it carries.
    controls.clear();
    for (const auto& state : command["controls"]) controls[state["name"].get<std::string>()] = state;
  } else if (op == "closeForm") {
    page_.erase(command["form"].get<std::string>());
  } else if (op == "createControl") {
    page_[command["form"].get<std::string>()][command["control"]["name"].get<std::string>()] = command["control"];
  } else if (op == "removeControl") {
    // The control leaves the page with everything inside it.
    auto& controls = page_[command["form"].get<std::string>()];
    std::vector<std::string> gone{command["control"].get<std::string>()};
    // gone grows while it is walked: removing panel P finds child E (parent P), then E's child T,
    // so all three leave.
    for (std::size_t i = 0; i < gone.size(); ++i) {
      controls.erase(gone[i]);
      for (const auto& [name, state] : controls)
        if (state.value("parent", "") == gone[i]) gone.push_back(name);
    }
  } else if (op == "dialog") {
    openDialogs_.push_back(command);
  } else if (op == "clipboard") {
    // The id is kept for ClipboardResult to echo back.
    lastClipboard_ = command["id"].get<long long>();
  }
}

}  // namespace qv::ui
