#include "server/TokensNavegador.h"

#include <charconv>
#include <iostream>
#include <vector>

#include "platform/cloud/Encoding.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/Files.h"
#include "platform/text/Hmac.h"
#include "platform/ui/Application.h"

namespace qv::server {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBytesChave = 32;
constexpr std::size_t kBytesDigesto = 12;
constexpr std::size_t kBytesAssinatura = 16;
constexpr char kEntreTokens = '~';
constexpr char kEntrePartes = '.';

// The pieces of `texto` between `separador`s, at most `maximo` of them (the rest is ignored).
std::vector<std::string_view> Pedacos(std::string_view texto, char separador, std::size_t maximo) {
  std::vector<std::string_view> pedacos;
  while (pedacos.size() < maximo) {
    const auto fim = texto.find(separador);
    pedacos.push_back(texto.substr(0, fim));
    if (fim == std::string_view::npos) break;
    texto.remove_prefix(fim + 1);
  }
  return pedacos;
}

long long Segundos(TokensNavegador::Relogio::time_point momento) {
  return std::chrono::duration_cast<std::chrono::seconds>(momento.time_since_epoch()).count();
}

std::string LeOuCriaChave(const fs::path& pastaDados) {
  const fs::path arquivo = pastaDados / TokensNavegador::kArquivoChave;
  if (const auto lida = qv::os::ReadFile(arquivo); lida && lida->size() == 2 * kBytesChave) return *lida;
  std::string chave = qv::ui::RandomHex(kBytesChave);
  try {
    qv::os::WriteFileAtomic(arquivo, chave, qv::os::Access::Private);
  } catch (const std::exception& e) {
    std::cerr << "[login] A chave dos navegadores não foi gravada em " << arquivo.string() << " (" << e.what()
              << "): os navegadores conhecidos valem até o servidor parar." << std::endl;
  }
  return chave;
}

}  // namespace

// A token: "<account digest>.<password digest>.<given at, Unix seconds>.<id>.<signature>".
struct TokensNavegador::Partes {
  std::string_view conta;
  std::string_view senha;
  long long dadoEm = 0;
  std::string_view id;
};

TokensNavegador::TokensNavegador(const fs::path& pastaDados) : chave_(LeOuCriaChave(pastaDados)) {}

std::string TokensNavegador::Digesto(std::string_view tipo, std::string_view texto, std::size_t bytes) const {
  std::string dado(tipo);
  dado += '\n';
  dado += texto;
  return qv::cloud::base64Encode(qv::text::HmacSha256(chave_, dado).substr(0, bytes), true);
}

std::optional<TokensNavegador::Partes> TokensNavegador::Valido(std::string_view token, Relogio::time_point agora) const {
  const auto fimAssinado = token.rfind(kEntrePartes);
  if (fimAssinado == std::string_view::npos) return std::nullopt;
  const std::string_view assinado = token.substr(0, fimAssinado);
  if (!qv::text::ConstantTimeEquals(token.substr(fimAssinado + 1), Digesto("token", assinado, kBytesAssinatura)))
    return std::nullopt;
  const auto partes = Pedacos(assinado, kEntrePartes, 5);
  if (partes.size() != 4) return std::nullopt;
  Partes p{partes[0], partes[1], 0, partes[3]};
  const auto [fim, erro] = std::from_chars(partes[2].data(), partes[2].data() + partes[2].size(), p.dadoEm);
  if (erro != std::errc() || fim != partes[2].data() + partes[2].size()) return std::nullopt;
  // Given at most a day ahead of this clock (another machine's), and not past its days.
  const long long idade = Segundos(agora) - p.dadoEm;
  if (idade < -24 * 3600 || idade >= std::chrono::duration_cast<std::chrono::seconds>(kValidade).count())
    return std::nullopt;
  return p;
}

std::optional<TokensNavegador::Token> TokensNavegador::DaConta(std::string_view cookie, std::string_view conta,
                                                                Relogio::time_point agora) const {
  const std::string daConta = Digesto("conta", conta, kBytesDigesto);
  for (const auto token : Pedacos(cookie, kEntreTokens, kMaxContas))
    if (const auto p = Valido(token, agora); p && p->conta == daConta)
      return Token{std::string(p->id), std::string(p->senha)};
  return std::nullopt;
}

bool TokensNavegador::DeAlgumaConta(std::string_view cookie, Relogio::time_point agora) const {
  for (const auto token : Pedacos(cookie, kEntreTokens, kMaxContas))
    if (Valido(token, agora)) return true;
  return false;
}

bool TokensNavegador::MesmaSenha(const Token& token, std::string_view senhaGuardada) const {
  return qv::text::ConstantTimeEquals(token.senha, Digesto("senha", senhaGuardada, kBytesDigesto));
}

std::string TokensNavegador::Entrou(std::string_view cookie, std::string_view conta, std::string_view senhaGuardada,
                                    Relogio::time_point agora) const {
  const std::string daConta = Digesto("conta", conta, kBytesDigesto);
  std::string assinado = daConta + kEntrePartes + Digesto("senha", senhaGuardada, kBytesDigesto) + kEntrePartes +
                         std::to_string(Segundos(agora)) + kEntrePartes + qv::ui::RandomHex(8);
  std::string novo = assinado + kEntrePartes + Digesto("token", assinado, kBytesAssinatura);
  std::size_t contas = 1;
  for (const auto token : Pedacos(cookie, kEntreTokens, kMaxContas)) {
    if (contas == kMaxContas) break;
    const auto p = Valido(token, agora);
    if (!p || p->conta == daConta) continue;
    (novo += kEntreTokens) += token;
    ++contas;
  }
  return novo;
}

}  // namespace qv::server
