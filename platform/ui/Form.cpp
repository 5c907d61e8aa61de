/*
 * Implements a form's own properties, its weak references, showing and closing, key handlers, and
 * the registry and lifetime of its controls. Form keeps its caption, size and keys on frame_, a
 * control named "$form". The heap pointer life_ is cleared on Close or destruction, so every
 * FormRef built from the form then yields null. controls_ and porNome_ are kept in step by
 * Register and Unregister. Run-time controls are owned by dynamic_, and once freed they wait in
 * freed_ until ReleaseFreedControls clears it.
 */
#include "Form.h"

#include <algorithm>
#include <stdexcept>

#include "Session.h"

namespace qv::ui {

FormFrame::FormFrame(Form& form) : Control(form, "$form", "form") {}

void FormFrame::AddKey(int keyCode) {
  // A missing or non-array "keys" becomes a fresh array, and a code already present is not added
  // again, so calling AddKey(27) twice leaves [27].
  Json keys = Prop("keys").is_array() ? Prop("keys") : Json::array();
  if (std::find(keys.begin(), keys.end(), keyCode) == keys.end()) keys.push_back(keyCode);
  Set("keys", std::move(keys));
}

bool FormFrame::MayReceive(const Event& event) const { return event.name == ev::KeyDown; }

bool FormFrame::CheckEvent(Event& event) {
  auto key = event.Int("key");
  const Json& keys = Prop("keys");
  // An event passes only when its integer "key" is in the list: with keys [27,13], key 112 is
  // rejected.
  return key && keys.is_array() && std::find(keys.begin(), keys.end(), *key) != keys.end();
}

// bound_ stays true after the form goes, which tells a reference to a closed form apart from an
// empty one.
FormRef::FormRef(const Form& form) : life_(form.life_), bound_(true) {}

Form* FormRef::Get() const {
  auto life = life_.lock();
  // The shared pointer may still exist after Close, but it then holds nullptr, so Get returns
  // null.
  return life ? *life : nullptr;
}

Form::Form(Session& session, std::string className)
    : session_(session), className_(std::move(className)), frame_(*this) {}

Form::~Form() { *life_ = nullptr; }

std::string Form::Caption() const {
  const Json& caption = frame_.Prop("caption");
  return caption.is_string() ? caption.get<std::string>() : std::string();
}

void Form::SetCaption(std::string caption) { frame_.SetCaption(std::move(caption)); }
void Form::SetBorderless(bool borderless) { frame_.SetBorderless(borderless); }

int Form::Width() const { return frame_.Prop("width").is_number() ? frame_.Prop("width").get<int>() : 0; }
int Form::Height() const { return frame_.Prop("height").is_number() ? frame_.Prop("height").get<int>() : 0; }
void Form::SetWidth(int width) { frame_.SetWidth(width); }
void Form::SetHeight(int height) { frame_.SetHeight(height); }
void Form::SetColor(std::string cssColor) { frame_.SetColor(std::move(cssColor)); }
void Form::AddClass(const std::string& cssClass) { frame_.AddClass(cssClass); }
void Form::SetScreenMask(std::string text) { frame_.SetScreenMask(std::move(text)); }

void Form::Show() { ShowAs(false); }
void Form::ShowModal() { ShowAs(true); }

void Form::ShowAs(bool modal) {
  // Only the first show records the mode and the opener and tells the session; later calls only
  // run OnShow again.
  if (!showing_) {
    showing_ = true;
    modal_ = modal;
    Form* opener = session_.ActingForm();
    // A form is never its own opener, and a form shown from outside any form keeps an unbound
    // reference.
    opener_ = opener && opener != this ? FormRef(*opener) : FormRef();
    session_.FormShown(*this, modal);
  }
  OnShow();
}

void Form::Close() {
  // closed_ is set first, so a nested Close reached through the session or OnClose returns at
  // once.
  if (closed_) return;
  closed_ = true;
  // The forms shown from this one close before this form's own OnClose runs.
  session_.CloseShownFrom(*this);
  OnClose();
  showing_ = false;
  *life_ = nullptr;
  session_.FormClosed(*this);  // the session now holds this form until the request ends
}

void Form::ShowMessage(std::string text) { session_.ShowMessage(std::move(text)); }

void Form::OnKey(int keyCode, std::function<void()> handler) {
  keys_[keyCode] = std::move(handler);
  frame_.AddKey(keyCode);
  frame_.On(ev::KeyDown, [this](const Event& e) {
    auto it = keys_.find(static_cast<int>(*e.Int("key")));
    if (it != keys_.end() && it->second) it->second();
  });
}

Control* Form::FindControl(std::string_view name) const {
  auto it = porNome_.find(name);
  return it == porNome_.end() ? nullptr : it->second;
}

void Form::Register(Control* control) {
  // The throw comes before either container changes, so controls_ and porNome_ stay matched.
  if (FindControl(control->Name()))
    throw std::logic_error("duplicate control " + control->Name() + " on " + className_);
  controls_.push_back(control);
  porNome_.emplace(control->Name(), control);
}

void Form::Unregister(Control* control) {
  // The name entry is erased only when it maps to this very control.
  if (auto it = porNome_.find(control->Name()); it != porNome_.end() && it->second == control) porNome_.erase(it);
  std::erase(controls_, control);
}

void Form::AdoptDynamic(std::unique_ptr<Control> control) {
  Control& ref = *control;
  // Marks it as run-time; Free accepts only controls held in dynamic_.
  ref.runTime_ = true;
  dynamic_.push_back(std::move(control));
  session_.ControlCreated(ref);
}

bool Form::IsInside(const Control& control, const Control& ancestor) const {
  // The walk starts at the parent, so a control never counts as inside itself.
  for (const Control* c = control.Parent(); c; c = c->Parent())
    if (c == &ancestor) return true;
  return false;
}

void Form::Free(Control& control) {
  auto owned = std::find_if(dynamic_.begin(), dynamic_.end(), [&](const auto& c) { return c.get() == &control; });
  if (owned == dynamic_.end()) throw std::logic_error("only run-time controls can be freed: " + control.Name());
  session_.ControlFreed(control);
  // Children go with their container; they leave the form's list at once so their names can be
  // used again in the same request.
  for (auto it = dynamic_.begin(); it != dynamic_.end();) {
    if (it->get() == &control || IsInside(**it, control)) {
      Unregister(it->get());
      // The control moves to freed_ instead of being destroyed, so it lives on until
      // ReleaseFreedControls.
      freed_.push_back(std::move(*it));
      it = dynamic_.erase(it);
    } else {
      ++it;
    }
  }
}

void Form::FreeChildren(const Control& parent) {
  // Children are gathered first because Free erases from dynamic_ while it runs.
  std::vector<Control*> children;
  for (const auto& c : dynamic_)
    if (c->Parent() == &parent) children.push_back(c.get());
  for (Control* child : children) Free(*child);
}

Json Form::State() const {
  Json controls = Json::array();
  for (const Control* c : controls_)
    if (c->SentToBrowser()) controls.push_back(c->State());
  return {{"form", className_}, {"modal", modal_}, {"controls", std::move(controls)}};
}

}  // namespace qv::ui
