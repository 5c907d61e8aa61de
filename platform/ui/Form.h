#pragma once
// A form: a C++ class whose members are its controls and whose methods are its handlers. Each
// session has at most one instance of a form class, reached through Session::Get<F>().
//
//   class TfrmExemplo : public qv::ui::Form {
//    public:
//     static constexpr const char* ClassName = "TfrmExemplo";
//     explicit TfrmExemplo(qv::ui::Session& s) : Form(s, ClassName) {
//       On(btnOk, ev::Click, &TfrmExemplo::btnOkClick);
//     }
//     Label lblNome{*this, "lblNome"};
//     Button btnOk{*this, "btnOk"};
//    private:
//     void btnOkClick() { lblNome.SetCaption("Olá"); }
//   };
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Control.h"

namespace qv::ui {

class Session;
class Form;

// A weak reference to a form that knows its lifetime: it gives the form while the form is open
// and null once the form was closed or freed. Whatever must reach a form later (a callback handed
// to another form, work of another request) holds one of these, never a bare pointer.
class FormRef {
 public:
  FormRef() = default;
  explicit FormRef(const Form& form);
  Form* Get() const;
  // True for a reference made from a form, also once that form is gone.
  bool Bound() const { return bound_; }

 private:
  std::weak_ptr<Form*> life_;
  bool bound_ = false;
};

// The form's own properties travel like a control named "$form". Its only event is a key the
// form asked for (Form::OnKey), pressed anywhere on the form.
class FormFrame : public Control {
 public:
  explicit FormFrame(Form& form);
  void SetCaption(std::string caption) { Set("caption", std::move(caption)); }
  void SetBorderless(bool borderless) { Set("borderless", borderless); }
  void AddKey(int keyCode);

 protected:
  bool MayReceive(const Event& event) const override;
  bool CheckEvent(Event& event) override;
};

class Form {
 public:
  Form(Session& session, std::string className);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const std::string& ClassName() const { return className_; }
  Session& GetSession() const { return session_; }

  int Tag = 0;  // set by callers before or after a show; never sent to the browser

  std::string Caption() const;
  void SetCaption(std::string caption);
  // A borderless window draws its own title bar in its template: no bar above it shows the caption.
  void SetBorderless(bool borderless);
  int Width() const;
  int Height() const;
  void SetWidth(int width);
  void SetHeight(int height);
  void SetColor(std::string cssColor);
  void AddClass(const std::string& cssClass);
  // The mask shown over the whole form while any request of the form runs.
  void SetScreenMask(std::string text);
  Control& Frame() { return frame_; }

  // Shows the form as a page (Show) or over the others (ShowModal). Neither blocks: the caller
  // goes on, and the form lives on in the browser until Close(). OnShow runs at every show.
  void Show();
  void ShowModal();
  // Runs OnClose, removes the form from the page and frees it at the end of the request; the
  // next Session::Get<F>() starts from a new instance.
  void Close();
  bool Showing() const { return showing_; }
  bool Modal() const { return modal_; }
  // Closed (or being closed): its handlers and the callbacks bound to it no longer run.
  bool IsClosed() const { return closed_; }
  // The form whose handler showed this one (null when shown from outside any form, or gone).
  // Closing a form first closes the forms shown from it.
  Form* Opener() const { return opener_.Get(); }

  // Messages for the user (see Session).
  void ShowMessage(std::string text);

  // A key pressed anywhere on the form while it is the form in front (27 = Esc); the browser
  // sends only the keys asked for here.
  void OnKey(int keyCode, std::function<void()> handler);

  Control* FindControl(std::string_view name) const;
  const std::vector<Control*>& Controls() const { return controls_; }

  // Run-time controls (card lists, item rows): created and owned by the form, inside `parent`.
  template <class C, class... Args>
  C& Create(std::string name, Control* parent, Args&&... args) {
    auto control = std::make_unique<C>(*this, std::move(name), parent, std::forward<Args>(args)...);
    C& ref = *control;
    AdoptDynamic(std::move(control));
    return ref;
  }
  // Frees a run-time control with everything inside it.
  void Free(Control& control);
  // Frees every run-time control inside `parent`.
  void FreeChildren(const Control& parent);

  // --- used by the session ---
  Json State() const;
  void Register(Control* control);
  void Unregister(Control* control);
  void Created() { OnCreate(); }
  void ReleaseFreedControls() { freed_.clear(); }

 protected:
  virtual void OnCreate() {}
  virtual void OnShow() {}
  virtual void OnClose() {}

  // Binds a method of the derived form as the handler of `event` on `control`.
  template <class F>
  void On(Control& control, std::string event, void (F::*method)()) {
    F* self = static_cast<F*>(this);
    control.On(std::move(event), [self, method](const Event&) { (self->*method)(); });
  }
  template <class F>
  void On(Control& control, std::string event, void (F::*method)(const Event&)) {
    F* self = static_cast<F*>(this);
    control.On(std::move(event), [self, method](const Event& e) { (self->*method)(e); });
  }

 private:
  void ShowAs(bool modal);
  void AdoptDynamic(std::unique_ptr<Control> control);
  bool IsInside(const Control& control, const Control& ancestor) const;

  Session& session_;
  std::string className_;
  std::vector<Control*> controls_;  // in the order of creation: parents before children
  // The same by name: card lists and item rows put thousands of run-time controls on one form.
  std::unordered_map<std::string_view, Control*> porNome_;
  FormFrame frame_;
  std::vector<std::unique_ptr<Control>> dynamic_;
  std::vector<std::unique_ptr<Control>> freed_;  // kept until the request ends
  bool showing_ = false;
  bool modal_ = false;
  bool closed_ = false;
  FormRef opener_;
  std::map<int, std::function<void()>> keys_;
  // Points at this form until it is closed; FormRef watches it.
  std::shared_ptr<Form*> life_ = std::make_shared<Form*>(this);
  friend class FormRef;
};

}  // namespace qv::ui
