/*
 * Turns a failed Status into a Portuguese message for the user and writes the raw kind, HTTP
 * status, code and message to stderr. UserMessage picks the text by kind; only service refusals go
 * through serviceMessage, which tries service codes before HTTP statuses in a fixed order.
 */
#include <initializer_list>
#include <iostream>
#include <mutex>

#include "cloud/Result.h"

namespace qv::cloud {

namespace {

bool isAny(const std::string& code, std::initializer_list<std::string_view> codes) {
  for (auto c : codes)
    if (code == c) return true;
  return false;
}

// The library's or the service's words, for whoever keeps the server running.
void logServiceText(const Status& s) {
  // The static mutex keeps lines from concurrent calls from interleaving, and std::endl flushes
  // each one.
  static std::mutex m;
  std::lock_guard lock(m);
  std::cerr << "[nuvem] " << toString(s.kind);
  if (s.httpStatus) std::cerr << " HTTP " << s.httpStatus;
  if (!s.code.empty()) std::cerr << " " << s.code;
  std::cerr << ": " << s.message << std::endl;
}

// A refusal by the service: sign-in codes first (they come with 400), then the canonical codes
// and the HTTP status.
std::string serviceMessage(const Status& s, std::string_view fallback) {
  const std::string& c = s.code;
  // Order matters: INVALID_PASSWORD, which arrives with 400, is matched here before any status
  // test, and a code-less 429 gets the too-many-attempts text before the 401/403 test.
  if (c == "EMAIL_NOT_FOUND") return "E-mail não cadastrado.";
  if (c == "INVALID_PASSWORD") return "Senha inválida, verifique.";
  if (isAny(c, {"INVALID_LOGIN_CREDENTIALS", "INVALID_EMAIL", "MISSING_PASSWORD"}))
    return "E-mail ou senha inválidos, verifique.";
  if (c == "USER_DISABLED") return "Conta desativada na nuvem.";
  if (c == "TOO_MANY_ATTEMPTS_TRY_LATER" || c == "RESOURCE_EXHAUSTED" || s.httpStatus == 429)
    return "Muitas tentativas na nuvem, tente novamente em alguns minutos.";
  // starts_with catches every code that begins with API_KEY.
  if (isAny(c, {"UNAUTHENTICATED", "PERMISSION_DENIED", "TOKEN_EXPIRED", "INVALID_ID_TOKEN", "USER_NOT_FOUND",
                "INVALID_REFRESH_TOKEN"}) ||
      c.starts_with("API_KEY") || s.httpStatus == 401 || s.httpStatus == 403)
    return "Acesso negado pela nuvem, verifique a conta de sincronização.";
  if (c == "NOT_FOUND" || s.httpStatus == 404) return "Não encontrado na nuvem.";
  if (isAny(c, {"ALREADY_EXISTS", "FAILED_PRECONDITION", "ABORTED"}) || s.httpStatus == 409 || s.httpStatus == 412)
    return "Registro alterado na nuvem por outra operação, tente novamente.";
  // Any 5xx not matched above lands here.
  if (isAny(c, {"UNAVAILABLE", "INTERNAL", "DEADLINE_EXCEEDED"}) || s.httpStatus >= 500)
    return "Serviço de nuvem indisponível no momento, tente novamente mais tarde.";
  // Unknown codes with unlisted statuses, such as a bare 400, get the caller's fallback.
  return std::string(fallback);
}

}  // namespace

std::string UserMessage(const Status& s, std::string_view fallback) {
  // A success returns empty and is not logged.
  if (s.ok()) return {};
  logServiceText(s);
  switch (s.kind) {
    // ok() already returned for None above; the case keeps the switch complete.
    case ErrorKind::None: return {};
    case ErrorKind::Transport: return "Falha ao conectar à nuvem, verifique a conexão com a internet.";
    case ErrorKind::Timeout: return "A nuvem não respondeu a tempo, tente novamente.";
    case ErrorKind::Service: return serviceMessage(s, fallback);
    case ErrorKind::BadAnswer: return "Resposta inválida da nuvem, tente novamente.";
    case ErrorKind::Incomplete: return "Transferência com a nuvem interrompida antes do fim, tente novamente.";
    case ErrorKind::LocalFile: return "Falha ao ler ou gravar o arquivo local.";
    case ErrorKind::TooLarge: return "Resposta da nuvem acima do limite de tamanho.";
    case ErrorKind::InvalidArgument:
      // Only the NOT_SIGNED_IN code gets its own text; other argument failures get the fallback.
      return s.code == "NOT_SIGNED_IN" ? "A conta de sincronização não está autenticada na nuvem." : std::string(fallback);
  }
  // Reached only by a kind value outside the enumerators.
  return std::string(fallback);
}

}  // namespace qv::cloud
