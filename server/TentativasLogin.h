#pragma once
// Failed logins per client address. After five failures, each without a minute's pause, the
// next attempt from that address is taken only after a pause that doubles with every further
// failure, up to a few seconds; a successful login clears the address. The caller does not
// wait: it asks the browser to send the attempt again when the pause is over.
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace qv::server {

class TentativasLogin {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kLivres = 5;                               // failures before any pause
  static constexpr std::chrono::seconds kJanela{60};              // forgotten after this quiet time
  static constexpr std::chrono::milliseconds kPausaInicial{1000};
  static constexpr std::chrono::milliseconds kPausaMaxima{4000};

  // How long the address must still wait before its attempt is checked; nothing when it may
  // go now (the pause of a failure is then reserved, so parallel attempts wait too).
  std::optional<std::chrono::milliseconds> Espera(const std::string& endereco, Clock::time_point agora);
  void Falhou(const std::string& endereco, Clock::time_point agora);
  void Acertou(const std::string& endereco);

 private:
  struct Registro {
    int falhas = 0;
    Clock::time_point ultimaFalha;
    Clock::time_point liberadoEm;
  };
  static std::chrono::milliseconds Pausa(int falhas);
  void Esquece(Clock::time_point agora);

  std::mutex mutex_;
  std::map<std::string, Registro> registros_;
};

}  // namespace qv::server
