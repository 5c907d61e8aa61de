/*
 * Signs, checks and renews the tokens a browser keeps in one cookie, all with an HMAC-SHA256 key.
 * The constructor draws a key in memory, and ConfereChave then swaps in the key file's key, or
 * writes the memory key to the file when there is none. A token is "account digest.password
 * digest.seconds.id.signature". Each digest and the signature is a truncated HMAC of a kind-tagged
 * text, so an account digest never equals a password digest of the same text. Each public method
 * copies the key once under mutex_ through Chave and uses only that copy, so one answer never
 * mixes two keys.
 */
#include "server/TokensNavegador.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <vector>

#include "platform/cloud/Encoding.h"
#include "platform/os/AtomicFile.h"
#include "platform/text/Hmac.h"
#include "platform/ui/Application.h"

namespace qv::server {

namespace {

namespace fs = std::filesystem;

// 32 bytes, kept as 64 hex digits: EhChave accepts a key file's text only at exactly that length.
constexpr std::size_t kBytesChave = 32;
// The digests keep 12 of HMAC-SHA256's 32 bytes and the signature keeps 16, before base64.
constexpr std::size_t kBytesDigesto = 12;
constexpr std::size_t kBytesAssinatura = 16;
// Neither separator occurs in hex, decimal digits or base64 text, so splitting a cookie on '~' and
// a token on '.' cannot cut inside a part.
constexpr char kEntreTokens = '~';
constexpr char kEntrePartes = '.';

// The pieces of `texto` between `separador`s, at most `maximo` of them (the rest is ignored).
std::vector<std::string_view> Pedacos(std::string_view texto, char separador, std::size_t maximo) {
  std::vector<std::string_view> pedacos;
  // Example: "a.b" gives {"a","b"}, "a." gives {"a",""} and "" gives {""}. With maximo 5,
  // "a.b.c.d.e.f" stops after "e", so Valido sees a fifth piece and can reject a token with too
  // many parts.
  while (pedacos.size() < maximo) {
    const auto fim = texto.find(separador);
    pedacos.push_back(texto.substr(0, fim));
    if (fim == std::string_view::npos) break;
    texto.remove_prefix(fim + 1);
  }
  return pedacos;
}

// Seconds since the system clock's epoch, which is Unix time: what a token carries as its issue
// time.
long long Segundos(TokensNavegador::Relogio::time_point momento) {
  return std::chrono::duration_cast<std::chrono::seconds>(momento.time_since_epoch()).count();
}

// Room for a key and the blanks an editor or a copy may add after it; a bigger file holds no key.
constexpr std::size_t kMaiorArquivoChave = 4096;

// std::endl flushes, so each line reaches the log at once.
void Registra(const std::string& linha) { std::cerr << "[login] " << linha << std::endl; }

// What the key file gave when it was read.
struct Leitura {
  // Only Ausente lets ConfereChave write a new key file; a file that exists but gives no key ends
  // as Falhou and is left as it is.
  enum class Estado { Lida, Ausente, Falhou };
  Estado estado;
  std::string chave;   // Lida
  std::string motivo;  // Falhou: why, for the log
};

Leitura Falhou(std::string motivo) { return {Leitura::Estado::Falhou, {}, std::move(motivo)}; }

// ELOOP comes from O_NOFOLLOW in LeChave when the path's last part is a symbolic link.
std::string MotivoDoErro(int erro) {
  if (erro == EACCES || erro == EPERM) return "sem permissão de leitura";
  if (erro == ELOOP) return "é um link simbólico, não um arquivo comum";
  return std::strerror(erro);
}

// Digits a-f and A-F are both accepted, through std::isxdigit on each char.
bool EhChave(std::string_view texto) {
  return texto.size() == 2 * kBytesChave &&
         std::all_of(texto.begin(), texto.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// A key file others may read becomes the server user's alone.
void TornaPrivado(int fd, const fs::path& arquivo) {
  // fchmod works on the descriptor already checked as a plain file, not on whatever the path names
  // by now. Either outcome is logged.
  if (::fchmod(fd, S_IRUSR | S_IWUSR) == 0)
    Registra("A chave dos navegadores em " + arquivo.string() +
             " podia ser lida por outros usuários: agora só o usuário do servidor a lê (0600).");
  else
    Registra("A chave dos navegadores em " + arquivo.string() + " pode ser lida por outros usuários e não se tornou " +
             "privada (" + std::strerror(errno) + ").");
}

// The key in `arquivo`, trailing blanks and line ends aside. Only a plain file is read: opening
// never waits (a pipe has no writer to wait for, a device is never read) and a link is not followed.
Leitura LeChave(const fs::path& arquivo) {
  // O_NONBLOCK keeps a FIFO with no writer from holding up open, O_NOFOLLOW fails on a link, and
  // O_NOCTTY keeps a terminal from becoming the controlling one. Only ENOENT counts as an absent
  // file.
  const int fd = ::open(arquivo.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Leitura{Leitura::Estado::Ausente, {}, {}} : Falhou(MotivoDoErro(errno));
  // Closes the descriptor on every return below.
  const struct Fecha {
    int fd;
    ~Fecha() { ::close(fd); }
  } fecha{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Falhou(MotivoDoErro(errno));
  // Rejected before any read, so a device or FIFO is never read.
  if (!S_ISREG(st.st_mode)) return Falhou("não é um arquivo comum");
  // One byte more than the limit: reading stops there, so a huge file costs at most 4097 bytes.
  std::string texto(kMaiorArquivoChave + 1, '\0');
  std::size_t lidos = 0;
  while (lidos < texto.size()) {
    const ssize_t n = ::read(fd, texto.data() + lidos, texto.size() - lidos);
    // A read cut short by a signal is simply retried.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Falhou(MotivoDoErro(errno));
    if (n == 0) break;
    lidos += static_cast<std::size_t>(n);
  }
  texto.resize(lidos);
  // With only blanks, find_last_not_of gives npos and npos + 1 wraps to 0, so everything is
  // erased. The empty text then fails EhChave as "não contém uma chave".
  texto.erase(texto.find_last_not_of(" \t\r\n") + 1);
  if (!EhChave(texto)) return Falhou("não contém uma chave");
  // Any group or other permission bit triggers the fix, and only once the content is known to be a
  // key.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) TornaPrivado(fd, arquivo);
  return {Leitura::Estado::Lida, std::move(texto), {}};
}

}  // namespace

// Shifts the wall clock by the application clock's offset from its own real now. Example:
// app.Now() one hour ahead gives the system now plus one hour.
TokensNavegador::Relogio::time_point TokensNavegador::Agora(const qv::ui::Application& app) {
  return Relogio::now() + std::chrono::duration_cast<Relogio::duration>(app.Now() - qv::ui::Application::Clock::now());
}

// A token: "<account digest>.<password digest>.<given at, Unix seconds>.<id>.<signature>".
struct TokensNavegador::Partes {
  // Views into the token text passed to Valido: they are only good while that text lives.
  std::string_view conta;
  std::string_view senha;
  long long dadoEm = 0;
  std::string_view id;
};

// Until the file gives a key or keeps this one, a key drawn now signs.
TokensNavegador::TokensNavegador(const fs::path& pastaDados)
    : arquivo_(pastaDados / kArquivoChave), chave_(qv::ui::RandomHex(kBytesChave)) {
  ConfereChave();
}

// The key is copied under the lock, and a key already from the file ends the call at once.
void TokensNavegador::ConfereChave() {
  std::string emMemoria;
  {
    std::lock_guard lk(mutex_);
    if (doArquivo_) return;
    emMemoria = chave_;
  }
  // The file is read and written outside the lock: signing and checking never wait for it.
  Leitura lida = LeChave(arquivo_);
  std::string falha;
  bool gravada = false;
  // The memory key is written, not a fresh one, so tokens already signed with it stay good once it
  // becomes the file's key.
  if (lida.estado == Leitura::Estado::Ausente) {
    try {
      qv::os::WriteFileAtomic(arquivo_, emMemoria, qv::os::Access::Private);
      lida = {Leitura::Estado::Lida, emMemoria, {}};
      gravada = true;
    } catch (const std::exception& e) {
      falha = "não foi gravada em " + arquivo_.string() + " (" + e.what() + ")";
    }
  } else if (lida.estado == Leitura::Estado::Falhou) {
    // An unreadable key file is never replaced, since the tokens signed under its key would all
    // stop holding.
    falha = "em " + arquivo_.string() + " não pôde ser lida (" + lida.motivo + "); o arquivo fica como está";
  }
  std::lock_guard lk(mutex_);
  // Checked again because another ConfereChave may have settled the key while this one read the
  // file; the first to settle wins.
  if (doArquivo_) return;
  if (lida.estado == Leitura::Estado::Lida) {
    chave_ = std::move(lida.chave);
    doArquivo_ = true;
    // Success is logged only after a failure was logged, so a normal start stays silent.
    if (!ultimaFalha_.empty())
      Registra(gravada ? "A chave dos navegadores foi gravada em " + arquivo_.string() + "."
                       : "A chave dos navegadores em " + arquivo_.string() +
                             " foi lida: os tokens dados enquanto ela faltava deixam de valer.");
    return;
  }
  // Logged only when the reason changes, so a failure repeated on each call is written once. A
  // later success empties ultimaFalha_.
  if (falha != ultimaFalha_)
    Registra("A chave dos navegadores " + falha +
             ": até que ela seja lida, os tokens são assinados com uma chave provisória e os navegadores " +
             "conhecidos aguardam como os demais.");
  ultimaFalha_ = std::move(falha);
}

bool TokensNavegador::ChaveDoArquivo() const {
  std::lock_guard lk(mutex_);
  return doArquivo_;
}

std::string TokensNavegador::Chave() const {
  std::lock_guard lk(mutex_);
  return chave_;
}

// The HMAC covers the kind, a newline and then the text. Only the first `bytes` bytes are
// base64-encoded: 12 of 32 for a digest.
std::string TokensNavegador::Digesto(const std::string& chave, std::string_view tipo, std::string_view texto,
                                     std::size_t bytes) {
  std::string dado(tipo);
  dado += '\n';
  dado += texto;
  return qv::cloud::base64Encode(qv::text::HmacSha256(chave, dado).substr(0, bytes), true);
}

std::optional<TokensNavegador::Partes> TokensNavegador::Valido(const std::string& chave, std::string_view token,
                                                                Relogio::time_point agora) {
  // The signature is whatever follows the last '.'. Everything before it is signed, so a changed
  // part or an added '.' fails the comparison.
  const auto fimAssinado = token.rfind(kEntrePartes);
  if (fimAssinado == std::string_view::npos) return std::nullopt;
  const std::string_view assinado = token.substr(0, fimAssinado);
  if (!qv::text::ConstantTimeEquals(token.substr(fimAssinado + 1), Digesto(chave, "token", assinado, kBytesAssinatura)))
    return std::nullopt;
  const auto partes = Pedacos(assinado, kEntrePartes, 5);
  // Exactly four parts: account, password, issue time and id.
  if (partes.size() != 4) return std::nullopt;
  Partes p{partes[0], partes[1], 0, partes[3]};
  const auto [fim, erro] = std::from_chars(partes[2].data(), partes[2].data() + partes[2].size(), p.dadoEm);
  // The time must be a whole decimal number. A sign, blanks, extra characters or overflow make
  // from_chars fail or stop short, and the token is dropped.
  if (erro != std::errc() || fim != partes[2].data() + partes[2].size()) return std::nullopt;
  // Given at most a day ahead of this clock (another machine's), and not past its days.
  const long long idade = Segundos(agora) - p.dadoEm;
  // Example: issued 100 days ago, the age is 8,640,000 s, which is at least the 7,776,000 s of 90
  // days, so it is rejected. Issued 1 hour ahead, the age is -3600 and the token is accepted.
  if (idade < -24 * 3600 || idade >= std::chrono::duration_cast<std::chrono::seconds>(kValidade).count())
    return std::nullopt;
  return p;
}

std::optional<TokensNavegador::Token> TokensNavegador::DaConta(std::string_view cookie, std::string_view conta,
                                                                Relogio::time_point agora) const {
  const std::string chave = Chave();
  const std::string daConta = Digesto(chave, "conta", conta, kBytesDigesto);
  // Only the first kMaxContas tokens are read. The first valid one for the account wins, and
  // Entrou puts the newest first.
  for (const auto token : Pedacos(cookie, kEntreTokens, kMaxContas))
    if (const auto p = Valido(chave, token, agora); p && p->conta == daConta)
      return Token{std::string(p->id), std::string(p->senha)};
  return std::nullopt;
}

bool TokensNavegador::DeAlgumaConta(std::string_view cookie, Relogio::time_point agora) const {
  const std::string chave = Chave();
  for (const auto token : Pedacos(cookie, kEntreTokens, kMaxContas))
    if (Valido(chave, token, agora)) return true;
  return false;
}

bool TokensNavegador::MesmaSenha(const Token& token, std::string_view senhaGuardada) const {
  // The digest is rebuilt with the current key, so after a key swap no token matches.
  return qv::text::ConstantTimeEquals(token.senha, Digesto(Chave(), "senha", senhaGuardada, kBytesDigesto));
}

std::string TokensNavegador::Entrou(std::string_view cookie, std::string_view conta, std::string_view senhaGuardada,
                                    Relogio::time_point agora) const {
  const std::string chave = Chave();
  const std::string daConta = Digesto(chave, "conta", conta, kBytesDigesto);
  std::string assinado = daConta + kEntrePartes + Digesto(chave, "senha", senhaGuardada, kBytesDigesto) + kEntrePartes +
                         std::to_string(Segundos(agora)) + kEntrePartes + qv::ui::RandomHex(8);
  std::string novo = assinado + kEntrePartes + Digesto(chave, "token", assinado, kBytesAssinatura);
  // Counts the new token already.
  std::size_t contas = 1;
  for (const auto token : Pedacos(cookie, kEntreTokens, kMaxContas)) {
    if (contas == kMaxContas) break;
    const auto p = Valido(chave, token, agora);
    // Invalid or expired tokens and the account's own older token are dropped. The brought token
    // of this account is never handed back. Example: with tokens for X, this account, Y and Z, the
    // result is new, X, Y, Z.
    if (!p || p->conta == daConta) continue;
    (novo += kEntreTokens) += token;
    ++contas;
  }
  return novo;
}

}  // namespace qv::server
