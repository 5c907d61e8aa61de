#pragma once
// Drives one session the way the browser runtime does, without HTTP and without a browser:
// every call is one request through Session::Handle, user input travels as the changed values
// of the next event, and a mirror of the page keeps what the browser would show.
//
//   qv::ui::TestDriver d(app);
//   auto& login = d.Show<TfrmLogin>();   // d.Get<TfrmLogin>() later
//   d.Type("TfrmLogin", "edtLogin", "ana");
//   d.Click("TfrmLogin", "btnAcessar");
//   EXPECT_EQ(d.Dialogs().back()["title"], "Dados Incorretos");
//   d.AnswerDialog(true);
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Application.h"

namespace qv::ui {

class TestDriver {
 public:
  explicit TestDriver(Application& app, ClientInfo client = {"127.0.0.1", "TestDriver", "/", "localhost"});

  Session& GetSession() { return *session_; }
  template <class M>
  M& Module() {
    return session_->As<M>();
  }

  // A fresh page: the main form (or the forms already shown) arrive with their state.
  const Json& Start();
  // Runs `work` as one request on the session's thread.
  const Json& Run(const std::function<void(Session&)>& work);
  template <class F>
  F& Show() {
    Run([](Session& s) { s.Get<F>().Show(); });
    return Get<F>();
  }
  template <class F>
  F& ShowModal() {
    Run([](Session& s) { s.Get<F>().ShowModal(); });
    return Get<F>();
  }
  // The session's live instance of F (throws when there is none).
  template <class F>
  F& Get() {
    F* form = session_->Find<F>();
    if (!form) throw std::logic_error(std::string("no instance of ") + F::ClassName);
    return *form;
  }

  // User input, sent with the next event as the runtime does.
  void Type(const std::string& form, const std::string& control, const std::string& text);
  void Check(const std::string& form, const std::string& control, bool checked);
  void Choose(const std::string& form, const std::string& control, int index);
  void SetValue(const std::string& form, const std::string& control, Json value);

  // Events.
  const Json& Fire(const std::string& form, const std::string& control, const std::string& event,
                   Json params = Json::object());
  const Json& Click(const std::string& form, const std::string& control);
  const Json& PressEnter(const std::string& form, const std::string& control);
  // A trigger button inside an edit (its number in the order added).
  const Json& Trigger(const std::string& form, const std::string& control, int button = 0);
  // A key pressed on the form (27 = Esc), as the runtime sends the keys the form asked for.
  const Json& PressKey(const std::string& form, int keyCode);
  const Json& Ajax(const std::string& form, const std::string& frame, const std::string& name,
                   Json params = Json::object());
  const Json& Tick(const std::string& form, const std::string& timer);
  // Answers the oldest dialog still open in the page.
  const Json& AnswerDialog(bool confirm);
  // Reports the outcome of the last clipboard copy.
  const Json& ClipboardResult(bool copied);
  // The browser window's height reported with every later request (0: none reported).
  void SetViewportHeight(int height) { viewportHeight_ = height; }
  // Sends a raw request, as a browser (or an attacker) could.
  const Json& Send(Json request);

  // What came back.
  const Json& LastResponse() const { return last_; }
  // Commands received since the last ClearCommands(), optionally of one kind ("toast").
  std::vector<Json> Commands(const std::string& op = {}) const;
  std::vector<Json> Dialogs() const { return Commands("dialog"); }
  std::vector<Json> Toasts() const { return Commands("toast"); }
  std::vector<Json> Messages() const { return Commands("message"); }
  std::vector<Json> Errors() const { return Commands("error"); }
  void ClearCommands() { commands_.clear(); }
  std::vector<Json> OpenDialogs() const { return openDialogs_; }
  // The cookies the session handed this browser, as a Cookie header for another of its pages.
  std::string CookieHeader() const;

  // The page as the browser would show it.
  bool OnPage(const std::string& form) const { return page_.contains(form); }
  Json Shown(const std::string& form, const std::string& control, const std::string& prop) const;

 private:
  const Json& Receive(Json response);
  void Mirror(const Json& response);
  void MirrorCommand(const Json& command);

  std::shared_ptr<Session> session_;
  Json pendingValues_ = Json::object();
  Json last_;
  std::vector<Json> commands_;
  std::vector<Json> openDialogs_;
  long long lastClipboard_ = -1;
  int viewportHeight_ = 0;
  std::map<std::string, std::string> cookies_;  // name -> value, as the browser keeps them
  std::map<std::string, std::map<std::string, Json>> page_;  // form -> control -> its state
};

}  // namespace qv::ui
