#pragma once
// The tokens a browser keeps of its sign-ins: a browser holding a token of an account is not slowed
// by other browsers' failures on that account (see TentativasLogin). A token
// - belongs to one account: it gives nothing on another;
// - is new at every sign-in: one the browser brings is never handed back as it is, so a token
//   planted in someone else's browser does not follow him in;
// - is signed with a key the server keeps private in the data folder, so it holds across restarts
//   and no table is needed to check it;
// - carries a keyed digest of the password the ERP held when it was given (never the password or
//   its hash), so it ends when the password changes;
// - lasts kValidade.
// The key is read when the server starts. A key file that is there but cannot be read, or holds no
// key, is never overwritten: the server log says which file and why, and a key kept in memory
// signs meanwhile (the browsers known under the file's key then wait like others) until the file
// can be read. Only a plain file is read, and the read never blocks.
// A browser keeps the tokens of its last few accounts in one cookie, the newest first.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qv::ui {
class Application;
}

namespace qv::server {

class TokensNavegador {
 public:
  using Relogio = std::chrono::system_clock;
  // The wall clock as the application's clock runs (tests move the latter).
  static Relogio::time_point Agora(const qv::ui::Application& app);
  static constexpr std::chrono::hours kValidade{24 * 90};
  // Accounts whose tokens one browser keeps.
  static constexpr std::size_t kMaxContas = 4;
  // The key's file in the data folder.
  static constexpr const char* kArquivoChave = "ChaveNavegador.key";
  // The cookie in which a browser keeps them.
  static constexpr const char* kCookie = "QVNAVEGADOR";

  // Reads the key kept in `pastaDados`; when there is no key file, draws one and keeps it there
  // (0600). A key file others may read is made private, and the server log says so.
  explicit TokensNavegador(const std::filesystem::path& pastaDados);
  TokensNavegador(const TokensNavegador&) = delete;
  TokensNavegador& operator=(const TokensNavegador&) = delete;

  // While the key in use is one kept in memory, tries the file again: its key once it can be read,
  // or the key in memory kept there when there is still no file. Cheap and never blocking.
  void ConfereChave();
  // Whether the key in use is the one the key file holds.
  bool ChaveDoArquivo() const;

  // A token of the cookie, signed here for `conta` and within its days.
  struct Token {
    std::string id;     // what tells it from the account's other tokens
    std::string senha;  // the keyed digest of the password it was given under
  };
  std::optional<Token> DaConta(std::string_view cookie, std::string_view conta, Relogio::time_point agora) const;
  // Whether the cookie holds a token signed here and within its days, of whatever account: the
  // browser signed in here before.
  bool DeAlgumaConta(std::string_view cookie, Relogio::time_point agora) const;
  // Whether `token` was given while the ERP held `senhaGuardada` as the account's password.
  bool MesmaSenha(const Token& token, std::string_view senhaGuardada) const;
  // The cookie after a sign-in to `conta` (whose password the ERP holds as `senhaGuardada`): a new
  // token for it, then the cookie's tokens of other accounts still good, up to kMaxContas.
  std::string Entrou(std::string_view cookie, std::string_view conta, std::string_view senhaGuardada,
                     Relogio::time_point agora) const;

 private:
  struct Partes;
  static std::optional<Partes> Valido(const std::string& chave, std::string_view token, Relogio::time_point agora);
  static std::string Digesto(const std::string& chave, std::string_view tipo, std::string_view texto,
                             std::size_t bytes);
  std::string Chave() const;

  const std::filesystem::path arquivo_;
  mutable std::mutex mutex_;
  std::string chave_;        // under mutex_
  bool doArquivo_ = false;   // under mutex_
  std::string ultimaFalha_;  // under mutex_: what the log said last, so a failure that lasts is said once
};

}  // namespace qv::server
