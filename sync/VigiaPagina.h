#pragma once
// The watch over the page that follows a synchronisation run. A run paced by its page's timer
// ticks must not hold the process's one-run-at-a-time flag for ever when the page goes away (a
// closed tab, a lost network): once no tick came for a while, the run is ended on the server,
// as its form's own work (Session::RunNow), and says so in the notifications.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include "platform/os/Environment.h"
#include "platform/ui/Form.h"
#include "platform/ui/Session.h"

namespace qv::sync {

// How long a run's page may stay silent. QV_SINC_SEM_PAGINA_S (whole seconds above 0) sets it;
// 90 s otherwise: a browser may tick a tab left in the background only once a minute.
std::chrono::milliseconds TempoSemPagina(const qv::os::EnvLookup& ambiente);
// The process's setting, read once; tests set it.
std::chrono::milliseconds& TempoSemPaginaSincronizacao();

class VigiaPagina {
 public:
  // Starts watching: when no Tique() came for `limite`, `abandonada` runs once, on a thread of
  // its own. Without a thread (none could be made) the run goes unwatched.
  static std::shared_ptr<VigiaPagina> Inicia(std::chrono::milliseconds limite, std::function<void()> abandonada);
  // The watch of a form's run: the form's `acao` runs as the session's own work, provided the
  // form is still open then.
  template <class F>
  static std::shared_ptr<VigiaPagina> DoFormulario(F& form, std::chrono::milliseconds limite, void (F::*acao)()) {
    const std::weak_ptr<qv::ui::Session> sessao = form.GetSession().weak_from_this();
    return Inicia(limite, [sessao, ref = qv::ui::FormRef(form), acao] {
      const auto viva = sessao.lock();
      if (!viva) return;
      viva->RunNow([&](qv::ui::Session&) {
        if (auto* f = dynamic_cast<F*>(ref.Get())) (f->*acao)();
      });
    });
  }

  // The page ticked: the silence counts from now.
  void Tique();
  // The run is over: the watch ends without acting.
  void Encerra();

  VigiaPagina(std::chrono::milliseconds limite, std::function<void()> abandonada);

 private:
  void Vigia();

  const std::chrono::milliseconds limite_;
  std::function<void()> abandonada_;
  std::mutex m_;
  std::condition_variable acorda_;
  std::chrono::steady_clock::time_point ultimoTique_;
  bool encerrada_ = false;
};

}  // namespace qv::sync
