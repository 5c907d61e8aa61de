/*
 * Watches a run's page on a detached thread. Tique() moves the deadline forward, Encerra() ends
 * the watch, and Vigia() sleeps until the last tick plus the limit. When that deadline passes with
 * no newer tick, the watch marks itself ended under the mutex and runs the callback once, outside
 * the lock.
 */
#include "sync/VigiaPagina.h"

#include <thread>

namespace qv::sync {

std::chrono::milliseconds TempoSemPagina(const qv::os::EnvLookup& ambiente) {
  constexpr unsigned long long kPadrao = 90;
  constexpr unsigned long long kMaximo = 24 * 60 * 60;
  // The variable's value is bounded by a day in seconds; when no value comes back, 90 s apply.
  return std::chrono::seconds(qv::os::PositiveEnvNumber(ambiente, "QV_SINC_SEM_PAGINA_S", kMaximo).value_or(kPadrao));
}

std::chrono::milliseconds& TempoSemPaginaSincronizacao() {
  static std::chrono::milliseconds tempo = TempoSemPagina(qv::os::ProcessEnv);
  return tempo;
}

VigiaPagina::VigiaPagina(std::chrono::milliseconds limite, std::function<void()> abandonada)
    : limite_(limite), abandonada_(std::move(abandonada)), ultimoTique_(std::chrono::steady_clock::now()) {}

std::shared_ptr<VigiaPagina> VigiaPagina::Inicia(std::chrono::milliseconds limite, std::function<void()> abandonada) {
  auto vigia = std::make_shared<VigiaPagina>(limite, std::move(abandonada));
  try {
    // The thread holds the watch; nobody waits for it (it may end the form that started it).
    std::thread([vigia] { vigia->Vigia(); }).detach();
  } catch (const std::system_error&) {
  }
  // Returned even when no thread could be started; such a watch never calls abandonada.
  return vigia;
}

void VigiaPagina::Tique() {
  std::lock_guard lk(m_);
  ultimoTique_ = std::chrono::steady_clock::now();
}

void VigiaPagina::Encerra() {
  {
    std::lock_guard lk(m_);
    encerrada_ = true;
  }
  acorda_.notify_all();
}

void VigiaPagina::Vigia() {
  {
    std::unique_lock lk(m_);
    for (;;) {
      const auto prazo = ultimoTique_ + limite_;
      if (acorda_.wait_until(lk, prazo, [&] { return encerrada_; })) return;
      // The wait ended at a deadline taken from an older tick; a Tique() during the wait moved
      // ultimoTique_, so the loop sets the new deadline instead of firing.
      if (std::chrono::steady_clock::now() >= ultimoTique_ + limite_) break;
    }
    // Marked ended before the callback, so a later Encerra() finds the watch already over.
    encerrada_ = true;
  }
  // Called after the lock is released, so the callback may call Tique() or Encerra() without
  // deadlock.
  abandonada_();
  abandonada_ = nullptr;  // what it holds goes with this thread, not with the last owner
}

}  // namespace qv::sync
