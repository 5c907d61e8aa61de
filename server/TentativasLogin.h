#pragma once
// Failed logins, counted per client address, per account and per known browser. After a few
// failures, each without a long enough pause, the next attempt from that address, or on that
// account from any address, is taken only after a pause that doubles with every further failure,
// up to a ceiling. Guessing from many addresses is so slowed by the account's count, and the
// account's owner is never kept out by it:
// - a browser that has signed in to the account before (it brings a token of that sign-in that
//   still holds, see TokensNavegador) is judged by its own count only: other browsers' failures
//   do not slow it;
// - the checks an account's pause lets through go to the addresses waiting on it in turn, not to
//   whoever asks first when the pause ends.
// The caller does not wait: it asks the browser to send the attempt again when told.
// Every table is bounded: a crowd of names, addresses or tokens pushes out the entries that hold
// the least (no pause yet first, then the oldest).
#include <chrono>
#include <cstddef>
#include <deque>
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
  // How long a check the account's pause lets through is kept for the address whose turn it is;
  // past it that address loses its turn to the next.
  static constexpr std::chrono::milliseconds kVez{2000};
  // Bounds: records per kind of count, addresses waiting on one account and on all of them.
  static constexpr std::size_t kMaxRegistros = 4096;
  static constexpr std::size_t kMaxFila = 256;
  static constexpr std::size_t kMaxNaFila = 8192;

  // One login attempt.
  struct Tentativa {
    std::string endereco;   // the key the client's address counts by (qv::ui::AddressKey)
    std::string conta;      // the account, as the users' query compares it
    // The id of the browser's token of an earlier sign-in to the account, when it still holds
    // (empty: none).
    std::string navegador;
  };

  explicit TentativasLogin(Regras porEndereco = kPorEndereco, Regras porConta = kPorConta)
      : enderecos_{porEndereco}, contas_{porConta}, proprias_{porConta} {}

  // How long the attempt must still wait before it is checked; nothing when it may go now (the
  // pauses of a failure are then reserved, so parallel attempts wait too).
  std::optional<std::chrono::milliseconds> Espera(const Tentativa& t, Clock::time_point agora);
  void Falhou(const Tentativa& t, Clock::time_point agora);
  // A right password: clears the counts the attempt was judged by.
  void Acertou(const Tentativa& t, Clock::time_point agora);
  // What the tables hold (records, addresses waiting): within the bounds above.
  std::size_t Guardados();

 private:
  struct Registro {
    int falhas = 0;
    Clock::time_point ultimaFalha;
    Clock::time_point liberadoEm;
    std::deque<std::string> fila;  // addresses waiting for a check on the account, in turn
    Clock::time_point inicioVez;   // when the first of the queue got its turn (if after liberadoEm)
  };
  // Failures of one kind of key (addresses, accounts or known browsers on an account).
  struct Contagem {
    Regras regras;
    std::map<std::string, Registro> registros;
    std::size_t naFila = 0;  // addresses in all the queues

    std::chrono::milliseconds Pausa(int falhas) const;
    void Esquece(Clock::time_point agora);
    void Remove(std::map<std::string, Registro>::iterator it);
    void Remove(const std::string& chave);
    std::chrono::milliseconds Falta(const std::string& chave, Clock::time_point agora) const;
    void Reserva(const std::string& chave, Clock::time_point agora);
    void Falhou(const std::string& chave, Clock::time_point agora);
    void AbreEspaco();
    // Turns of a paused account among the addresses waiting on it.
    std::chrono::milliseconds FaltaVez(const std::string& chave, const std::string& endereco, Clock::time_point agora);
    void Aguarda(const std::string& chave, const std::string& endereco);
    void Atendido(const std::string& chave, const std::string& endereco, Clock::time_point agora);
  };

  void Esquece(Clock::time_point agora);

  std::mutex mutex_;
  Contagem enderecos_;
  Contagem contas_;
  Contagem proprias_;  // of known browsers, by account and token
  Clock::time_point varridoEm_;  // the last look for what is quiet long enough
};

}  // namespace qv::server
