#pragma once
// Work a form hands to another form: a picker's "chosen" or "linked", a review's "deleted". The
// callback is bound to the form whose handler set it (the opener) and is dropped once that form
// is closed or freed, so a form that outlives its opener can never call into freed memory.
//
//   class TfrmPesquisa : public Form {
//     Callback<void(const std::string& chave)> AoEscolher;   // the picker's member
//   };
//   picker.AoEscolher = [this](const std::string& k) { edtCodigo.SetText(k); };  // in a handler
//
// Set outside any form's handler (a test's own request), the callback is bound to nothing and
// always runs.
#include <functional>
#include <type_traits>
#include <utility>

#include "Form.h"
#include "Session.h"

namespace qv::ui {

template <class Signature>
class Callback;

template <class... Args>
class Callback<void(Args...)> {
 public:
  Callback() = default;
  Callback(std::nullptr_t) {}

  // Binds `fn` to the form acting now (see Session::ActingForm).
  template <class Fn, class = std::enable_if_t<std::is_invocable_v<Fn&, Args...> &&
                                                 !std::is_same_v<std::decay_t<Fn>, Callback>>>
  Callback& operator=(Fn fn) {
    Session* session = Session::Current();
    Form* acting = session ? session->ActingForm() : nullptr;
    owner_ = acting ? FormRef(*acting) : FormRef();
    fn_ = std::move(fn);
    return *this;
  }
  Callback& operator=(std::nullptr_t) {
    owner_ = FormRef();
    fn_ = nullptr;
    return *this;
  }

  // Set, and its form still open.
  explicit operator bool() const { return fn_ && (!owner_.Bound() || owner_.Get()); }

  // Runs as its form: forms shown by the callback count as shown from it. Does nothing once the
  // form is gone.
  void operator()(Args... args) const {
    if (!*this) return;
    auto fn = fn_;  // the callback may set itself again while it runs
    Form* owner = owner_.Get();
    if (!owner) return fn(std::forward<Args>(args)...);
    Session::ActingScope acting(owner->GetSession(), owner);
    fn(std::forward<Args>(args)...);
  }

 private:
  std::function<void(Args...)> fn_;
  FormRef owner_;
};

}  // namespace qv::ui
