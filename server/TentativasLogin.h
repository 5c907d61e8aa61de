#pragma once
// Failed logins, counted per client address and per account. After a few failures, each without
// a long enough pause, the next attempt from that address, or on that account from any address,
// is taken only after a pause that doubles with every further failure, up to a ceiling; a
// successful login clears both. Guessing from many addresses is so slowed by the account's count,
// and the account's owner is never locked out: an attempt made once the pause is over is checked.
// The caller does not wait: it asks the browser to send the attempt again when the pause is over.
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace qv::server {

class TentativasLogin {
 public:
  using Clock = std::chrono::steady_clock;

  struct Regras {
    int livres;                           // failures before any pause
    std::chrono::milliseconds janela;     // failures forgotten after this quiet time
    std::chrono::milliseconds inicial;    // the first pause, doubled by every further failure
    std::chrono::milliseconds maxima;     // the ceiling of the pause
  };
  static constexpr Regras kPorEndereco{5, std::chrono::seconds(60), std::chrono::seconds(1), std::chrono::seconds(4)};
  static constexpr Regras kPorConta{10, std::chrono::minutes(15), std::chrono::seconds(1), std::chrono::seconds(30)};

  explicit TentativasLogin(Regras porEndereco = kPorEndereco, Regras porConta = kPorConta)
      : enderecos_{porEndereco}, contas_{porConta} {}

  // How long the attempt of `endereco` on `conta` must still wait before it is checked; nothing
  // when it may go now (the pauses of a failure are then reserved, so parallel attempts wait too).
  std::optional<std::chrono::milliseconds> Espera(const std::string& endereco, const std::string& conta,
                                                  Clock::time_point agora);
  void Falhou(const std::string& endereco, const std::string& conta, Clock::time_point agora);
  void Acertou(const std::string& endereco, const std::string& conta);

 private:
  struct Registro {
    int falhas = 0;
    Clock::time_point ultimaFalha;
    Clock::time_point liberadoEm;
  };
  // Failures of one kind of key (addresses or accounts).
  struct Contagem {
    Regras regras;
    std::map<std::string, Registro> registros;

    std::chrono::milliseconds Pausa(int falhas) const;
    void Esquece(Clock::time_point agora);
    std::chrono::milliseconds Falta(const std::string& chave, Clock::time_point agora) const;
    void Reserva(const std::string& chave, Clock::time_point agora);
    void Falhou(const std::string& chave, Clock::time_point agora);
  };

  std::mutex mutex_;
  Contagem enderecos_;
  Contagem contas_;
};

}  // namespace qv::server
