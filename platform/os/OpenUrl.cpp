/*
 * Opens a URL with an external opener program, or prints it when no display is set, and turns
 * spawn errors and the opener's exit status into shell-style result numbers, so that
 * MensagemErroAbrirURL gives one message table for both. The spawn happens on the caller's thread;
 * a detached thread then waits for the child, which also reaps it, and reports a failed exit
 * through showError.
 */
#include "OpenUrl.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

extern char** environ;

namespace qv::os {

namespace {

// Shell-style results, so that one message table serves every failure.
constexpr int kOutOfMemory = 0;
constexpr int kFileNotFound = 2;
constexpr int kAccessDenied = 5;
constexpr int kNoAssociation = 31;
// Above 32, so MensagemErroAbrirURL gives an empty message and ReportIfFailed shows nothing.
constexpr int kSuccess = 33;

constexpr int kOpenerFileMissing = 2;  // the opener's exit status for a target that does not exist

// Any other errno becomes kNoAssociation, which has no message of its own and prints the generic
// "Erro Nr: 31" text.
int ResultOfSpawnError(int error) {
  switch (error) {
    case ENOENT: return kFileNotFound;
    case ENOMEM:
    case EAGAIN: return kOutOfMemory;
    case EACCES:
    case EPERM: return kAccessDenied;
    default: return kNoAssociation;
  }
}

int ResultOfExitStatus(int status) {
  // A child ended by a signal has no exit status and counts as kNoAssociation.
  if (!WIFEXITED(status)) return kNoAssociation;
  switch (WEXITSTATUS(status)) {
    case 0: return kSuccess;
    case kOpenerFileMissing: return kFileNotFound;
    default: return kNoAssociation;
  }
}

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

void ReportIfFailed(int result, const std::function<void(const std::string&)>& showError) {
  const std::string message = MensagemErroAbrirURL(result);
  if (!message.empty()) showError(message);
}

void FillDefaults(OpenUrlHooks& hooks) {
  if (!hooks.printUrl) hooks.printUrl = [](const std::string& url) { std::cout << url << std::endl; };
  if (!hooks.showError) hooks.showError = [](const std::string& message) { std::cerr << message << std::endl; };
}

}  // namespace

std::string MensagemErroAbrirURL(int resultado) {
  if (resultado > 32) return {};
  switch (resultado) {
    case 0: return "Erro: Sem memória.";
    case 2: return "Erro: Arquivo não encontrado.";
    case 3: return "Erro: Diretório não encontrado.";
    case 11: return "Erro: Arquivo corrompido ou Inválido.";
    default:
      return "Erro Nr: " + std::to_string(resultado) + " na Execução do Sistema, caso persista, contate o suporte.";
  }
}

bool HasDisplay() { return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"); }

void AbrirURL(const std::string& url, OpenUrlHooks hooks) {
  FillDefaults(hooks);
  if (!HasDisplay()) {
    hooks.printUrl(url);
    return;
  }
  std::vector<char*> argv = {hooks.opener.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, hooks.opener.c_str(), nullptr, nullptr, argv.data(), environ);
  if (error != 0) {
    ReportIfFailed(ResultOfSpawnError(error), hooks.showError);
    return;
  }
  std::thread([pid, showError = std::move(hooks.showError)] {
    int status = 0;
    // Retried only on EINTR, so a signal arriving during the wait does not lose the child's
    // status.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ReportIfFailed(ResultOfExitStatus(status), showError);
  }).detach();
}

}  // namespace qv::os
