/*
 * Implements the base control as a JSON property bag whose changes are queued for the next
 * response. Set marks a changed property dirty, while Append queues only the new items of a list,
 * and TakeDirtyProps and TakeAppended drain both queues. SetFromBrowser stores what the browser
 * already shows without queuing it. Dispatch runs a handler bound with On only after MayReceive
 * and CheckEvent accept the event. The constructor registers the control with its form and the
 * destructor unregisters it.
 */
#include "Control.h"

#include <algorithm>

#include "Form.h"
#include "Session.h"

namespace qv::ui {

namespace {

// A shared null value, so Prop can return a reference for a property never set without adding it
// to the bag.
const Json& NullJson() {
  static const Json null;
  return null;
}

// A payload that is not an object is treated like a missing key, so the Event accessors below fall
// back instead of searching it.
const Json* FindParam(const Json& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}

}  // namespace

bool Event::Has(std::string_view key) const { return FindParam(params, key) != nullptr; }

std::string Event::Str(std::string_view key, std::string fallback) const {
  const Json* value = FindParam(params, key);
  if (!value) return fallback;
  if (value->is_string()) return value->get<std::string>();
  // Numbers and booleans come back as their JSON text, e.g. 42 gives "42" and true gives "true";
  // null, arrays and objects give the fallback.
  if (value->is_number() || value->is_boolean()) return value->dump();
  return fallback;
}

std::optional<long long> Event::Int(std::string_view key) const {
  const Json* value = FindParam(params, key);
  // Only integral JSON numbers count, so 3.5 or "3" give nullopt.
  if (value && value->is_number_integer()) return value->get<long long>();
  return std::nullopt;
}

std::optional<double> Event::Number(std::string_view key) const {
  const Json* value = FindParam(params, key);
  // Integral numbers are accepted too and converted to double.
  if (value && value->is_number()) return value->get<double>();
  return std::nullopt;
}

Control::Control(Form& form, std::string name, std::string kind, Control* parent)
    : form_(form), name_(std::move(name)), kind_(std::move(kind)), parent_(parent) {
  // Both defaults go through Set, so they are dirty and the first response carries them.
  props_["visible"] = true;
  props_["enabled"] = true;
  form_.Register(this);
}

Control::~Control() { form_.Unregister(this); }

void Control::Set(std::string_view prop, Json value) {
  auto it = props_.find(prop);
  // Setting a property to the value it already holds is a no-op: nothing is marked dirty and
  // nothing is sent.
  if (it != props_.end() && *it == value) return;
  props_[std::string(prop)] = std::move(value);
  dirty_.emplace(prop);
  // The whole value now goes out, so items queued by Append would be sent twice and are dropped.
  if (auto added = appended_.find(prop); added != appended_.end()) appended_.erase(added);  // sent whole
}

void Control::Append(std::string_view prop, Json item) {
  Json& list = props_[std::string(prop)];
  // A missing or non-list property starts as an empty list marked dirty, so the browser gets that
  // list whole.
  if (!list.is_array()) {
    list = Json::array();
    dirty_.emplace(prop);
  }
  list.push_back(item);
  if (dirty_.contains(prop)) return;  // the whole list goes out anyway
  // appended_ keeps, per list, only the items added since the last TakeAppended; e.g. three
  // appends to a clean list queue three items and mark nothing dirty.
  Json& added = appended_[std::string(prop)];
  if (!added.is_array()) added = Json::array();
  added.push_back(std::move(item));
}

// Neither dirty_ nor appended_ changes, so the value is not echoed back to the browser.
void Control::SetFromBrowser(std::string_view prop, Json value) { props_[std::string(prop)] = std::move(value); }

const Json& Control::Prop(std::string_view name) const {
  auto it = props_.find(name);
  return it == props_.end() ? NullJson() : *it;
}

std::string Control::GetString(std::string_view prop) const {
  const Json& value = Prop(prop);
  return value.is_string() ? value.get<std::string>() : std::string();
}

int Control::GetInt(std::string_view prop, int fallback) const {
  const Json& value = Prop(prop);
  // The fallback is also returned when the property holds a double or a string.
  return value.is_number_integer() ? value.get<int>() : fallback;
}

bool Control::GetBool(std::string_view prop, bool fallback) const {
  const Json& value = Prop(prop);
  return value.is_boolean() ? value.get<bool>() : fallback;
}

bool Control::Visible() const { return GetBool("visible", true); }
void Control::SetVisible(bool visible) { Set("visible", visible); }
bool Control::Enabled() const { return GetBool("enabled", true); }
void Control::SetEnabled(bool enabled) { Set("enabled", enabled); }
std::string Control::Hint() const { return GetString("hint"); }
void Control::SetHint(std::string hint) { Set("hint", std::move(hint)); }
std::string Control::Color() const { return GetString("color"); }
void Control::SetColor(std::string cssColor) { Set("color", std::move(cssColor)); }
std::string Control::FontColor() const { return GetString("fontColor"); }
void Control::SetFontColor(std::string cssColor) { Set("fontColor", std::move(cssColor)); }

void Control::AddClass(const std::string& cssClass) {
  if (HasClass(cssClass)) return;
  // Works on a copy, so Set can compare it with the stored list and mark cls dirty.
  Json classes = Prop("cls").is_array() ? Prop("cls") : Json::array();
  classes.push_back(cssClass);
  Set("cls", std::move(classes));
}

void Control::RemoveClass(const std::string& cssClass) {
  if (!HasClass(cssClass)) return;
  Json classes = Json::array();
  // Rebuilds the list without any copy of the class.
  for (const auto& c : Prop("cls"))
    if (c != cssClass) classes.push_back(c);
  Set("cls", std::move(classes));
}

bool Control::HasClass(const std::string& cssClass) const {
  const Json& classes = Prop("cls");
  return classes.is_array() && std::find(classes.begin(), classes.end(), cssClass) != classes.end();
}

void Control::SetBounds(int left, int top, int width, int height) {
  Set("left", left);
  Set("top", top);
  SetWidth(width);
  SetHeight(height);
}

void Control::SetWidth(int width) { Set("width", width); }
void Control::SetHeight(int height) { Set("height", height); }
void Control::SetHoverClass(std::string cssClass) { Set("hoverClass", std::move(cssClass)); }

void Control::SetScreenMask(std::string text, const Control* over) {
  // The target is a control name; without `over` it is this control's own name.
  Set("mask", Json{{"text", std::move(text)}, {"target", over ? over->Name() : name_}});
}

void Control::SetFocus() {
  // Focus is a one-off session command rather than a property, so State does not repeat it.
  form_.GetSession().AddCommand({{"op", "focus"}, {"form", form_.ClassName()}, {"control", name_}});
}

bool Control::EffectivelyVisible() const {
  // Walks up the parent chain; any hidden ancestor hides this control.
  for (const Control* c = this; c; c = c->parent_)
    if (!c->Visible()) return false;
  return true;
}

bool Control::EffectivelyEnabled() const {
  for (const Control* c = this; c; c = c->parent_)
    if (!c->Enabled()) return false;
  return true;
}

void Control::On(std::string event, Handler handler) { handlers_[std::move(event)] = std::move(handler); }

bool Control::Handles(std::string_view event) const { return FindHandler(event) != nullptr; }

const Handler* Control::FindHandler(std::string_view event) const {
  auto it = handlers_.find(event);
  return it == handlers_.end() ? nullptr : &it->second;
}

bool Control::MayReceive(const Event&) const { return EffectivelyVisible() && EffectivelyEnabled(); }

bool Control::AcceptUserValue(const Json& value) {
  // readOnly counts as false when it was never set.
  if (!EffectivelyVisible() || !EffectivelyEnabled() || GetBool("readOnly")) return false;
  return TakeUserValue(value);
}

bool Control::Dispatch(Event event) {
  // CheckEvent may validate or rewrite the event, so it runs only once MayReceive has let the
  // event through.
  if (!MayReceive(event) || !CheckEvent(event)) return false;
  const Handler* handler = FindHandler(event.name);
  // An empty std::function bound with On counts as no handler.
  if (!handler || !*handler) return false;
  (*handler)(event);
  return true;
}

Json Control::State() const {
  Json events = Json::array();
  // The names tell the runtime which events to send; handlers_ is ordered, so they come out
  // sorted.
  for (const auto& [name, handler] : handlers_) events.push_back(name);
  Json state = {{"name", name_}, {"kind", kind_}, {"events", std::move(events)}, {"props", props_}};
  if (parent_) state["parent"] = parent_->Name();
  // The flag is added only for controls the form marked as run-time.
  if (runTime_) state["runTime"] = true;
  return state;
}

Json Control::TakeDirtyProps() {
  Json changed = Json::object();
  // Reads the current value, so several Sets before a response send only the last one.
  for (const auto& prop : dirty_) changed[prop] = props_[prop];
  dirty_.clear();
  return changed;
}

Json Control::TakeAppended() {
  Json added = Json::object();
  // Moves the queued items out and empties the queue, so each item is sent once.
  for (auto& [prop, items] : appended_) added[prop] = std::move(items);
  appended_.clear();
  return added;
}

}  // namespace qv::ui
