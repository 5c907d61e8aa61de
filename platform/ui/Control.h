#pragma once
// The base of every control: a named property bag with dirty tracking, the handlers bound to
// its events, and the rules on what a browser may change or raise.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::ui {

using Json = nlohmann::json;
class Form;

// Event names shared by the controls and the browser runtime.
namespace ev {
inline constexpr const char* Click = "click";
inline constexpr const char* DblClick = "dblclick";
inline constexpr const char* Change = "change";
inline constexpr const char* Enter = "enter";        // the control got the focus
inline constexpr const char* Exit = "exit";          // the control lost the focus
inline constexpr const char* KeyPress = "keypress";  // params {key}; the runtime sends Enter (13)
inline constexpr const char* KeyDown = "keydown";    // a form's keys (Form::OnKey), params {key}
inline constexpr const char* Trigger = "trigger";    // a button inside an edit, params {button}
inline constexpr const char* OtherKey = "otherkey";  // an edit's keys but Enter, params {key}
inline constexpr const char* KeyUp = "keyup";        // an edit's text once typing pauses
inline constexpr const char* Check = "check";        // a grid row's check box, params {row, checked}
inline constexpr const char* Timer = "timer";
inline constexpr const char* Confirm = "confirm";  // sweet-alert answers, params {tag}
inline constexpr const char* Cancel = "cancel";
inline constexpr const char* MapClick = "mapclick";            // params {lat, lng}
inline constexpr const char* MapRightClick = "maprightclick";  // params {lat, lng, x, y}
inline constexpr const char* MarkerClick = "markerclick";      // params {id}
inline constexpr const char* MarkerDblClick = "markerdblclick";
}  // namespace ev

// One event raised in the browser (or by a test), after the server has checked it.
struct Event {
  std::string name;
  Json params = Json::object();

  bool Has(std::string_view key) const;
  std::string Str(std::string_view key, std::string fallback = {}) const;
  std::optional<long long> Int(std::string_view key) const;
  std::optional<double> Number(std::string_view key) const;
};

using Handler = std::function<void(const Event&)>;

class Control {
 public:
  // `parent` is the control that contains this one (a panel, a tab sheet); a hidden or disabled
  // parent hides or disables its children.
  Control(Form& form, std::string name, std::string kind, Control* parent = nullptr);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& Kind() const { return kind_; }
  Form& Owner() const { return form_; }
  Control* Parent() const { return parent_; }

  int Tag = 0;  // free for the form's own use; never sent to the browser

  bool Visible() const;
  virtual void SetVisible(bool visible);
  bool Enabled() const;
  virtual void SetEnabled(bool enabled);
  std::string Hint() const;
  void SetHint(std::string hint);
  std::string Color() const;
  void SetColor(std::string cssColor);
  std::string FontColor() const;
  void SetFontColor(std::string cssColor);
  void AddClass(const std::string& cssClass);
  void RemoveClass(const std::string& cssClass);
  bool HasClass(const std::string& cssClass) const;
  // Size and position in pixels; controls whose layout the page template fixes leave them unset.
  void SetBounds(int left, int top, int width, int height);
  void SetWidth(int width);
  void SetHeight(int height);
  // A class added while the mouse is over the control.
  void SetHoverClass(std::string cssClass);
  // The screen mask shown while a request raised by this control runs, over `over` (this
  // control when null).
  void SetScreenMask(std::string text, const Control* over = nullptr);
  void SetFocus();

  bool EffectivelyVisible() const;
  bool EffectivelyEnabled() const;

  // Binds a handler; an event without a handler is ignored and the runtime does not send it.
  void On(std::string event, Handler handler);
  bool Handles(std::string_view event) const;

  // The current value of a property (null when never set).
  const Json& Prop(std::string_view name) const;
  const Json& Props() const { return props_; }

  // --- used by the session's dispatcher ---
  // Takes the value the user changed in the browser; false when refused (hidden, disabled,
  // read-only, wrong type, out of range). Accepted values are not sent back.
  bool AcceptUserValue(const Json& value);
  // Runs the handler of an event when the control may receive it and its parameters check out.
  bool Dispatch(Event event);
  // The whole state as the browser needs it to build the control.
  Json State() const;
  bool IsDirty() const { return !dirty_.empty() || !appended_.empty(); }
  Json TakeDirtyProps();
  // The items added to list properties since the last response, where the list is not sent whole.
  Json TakeAppended();
  void ClearDirty() {
    dirty_.clear();
    appended_.clear();
  }
  // Non-visual controls whose properties live only on the server (dialogs).
  virtual bool SentToBrowser() const { return true; }
  // Whether its events still arrive while a modal form covers its form (timers, open dialogs).
  virtual bool ReachableBehindModal() const { return false; }

 protected:
  // Changes a property; it is sent with the next response when its value changed.
  void Set(std::string_view prop, Json value);
  // Adds one item to a list property in place; the browser gets only the items added since the
  // last response, so a list grown by thousands of items stays linear on both sides.
  void Append(std::string_view prop, Json item);
  // Changes a property to what the browser already shows (not sent back).
  void SetFromBrowser(std::string_view prop, Json value);
  const Json& Get(std::string_view prop) const { return Prop(prop); }
  std::string GetString(std::string_view prop) const;
  int GetInt(std::string_view prop, int fallback = 0) const;
  bool GetBool(std::string_view prop, bool fallback = false) const;

  // Kind-specific rules: which value a user may change, which events this control may receive
  // and whether their parameters are valid.
  virtual bool TakeUserValue(const Json& value) { return false; }
  virtual bool MayReceive(const Event& event) const;
  virtual bool CheckEvent(Event& event) { return true; }
  virtual const Handler* FindHandler(std::string_view event) const;

 private:
  friend class Form;  // marks run-time controls, whose elements the browser creates

  Form& form_;
  std::string name_;
  std::string kind_;
  Control* parent_;
  bool runTime_ = false;
  Json props_ = Json::object();
  std::set<std::string, std::less<>> dirty_;
  std::map<std::string, Json, std::less<>> appended_;  // list property -> the items added to it
  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace qv::ui
