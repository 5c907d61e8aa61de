#pragma once
// TUniMainModule: the per-session main module. It owns the session's form instances (the
// session of the web form layer) and remembers who logged in to this session.
#include "platform/ui/Session.h"

namespace qv::server {

class TUniMainModule : public qv::ui::Session {
 public:
  TUniMainModule(qv::ui::Application& app, std::string id, qv::ui::ClientInfo client)
      : Session(app, std::move(id), std::move(client)) {}

  // IDUSU of the user who logged in to this session; 0 before a login.
  int64_t IDUsuarioLogado = 0;
  // The stopped export this session has been told of (AvisoExportacao's number).
  uint64_t ExportacaoInterrompidaVista = 0;

  // Records the user found by the login; a different user gets the session a new id.
  void TrocaUsuario(int64_t idUsuario) {
    if (idUsuario == IDUsuarioLogado) return;
    IDUsuarioLogado = idUsuario;
    RenewId();
  }
};

// The main module of the session whose request the calling thread serves.
TUniMainModule& UniMainModule();

// The running executable's version, "%d.%d.%d.%d".
std::string VersaoArquivo();

}  // namespace qv::server
