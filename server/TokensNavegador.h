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
// A browser keeps the tokens of its last few accounts in one cookie, the newest first.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::server {

class TokensNavegador {
 public:
  using Relogio = std::chrono::system_clock;
  static constexpr std::chrono::hours kValidade{24 * 90};
  // Accounts whose tokens one browser keeps.
  static constexpr std::size_t kMaxContas = 4;
  // The key's file in the data folder.
  static constexpr const char* kArquivoChave = "ChaveNavegador.key";
  // The cookie in which a browser keeps them.
  static constexpr const char* kCookie = "QVNAVEGADOR";

  // Reads the key kept in `pastaDados`; the first time, draws one and keeps it there (0600). When
  // it cannot be kept, the key lives until the process ends and the server log says so.
  explicit TokensNavegador(const std::filesystem::path& pastaDados);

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
  std::optional<Partes> Valido(std::string_view token, Relogio::time_point agora) const;
  std::string Digesto(std::string_view tipo, std::string_view texto, std::size_t bytes) const;

  std::string chave_;
};

}  // namespace qv::server
