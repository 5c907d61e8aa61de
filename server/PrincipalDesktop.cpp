#include "server/PrincipalDesktop.h"

#include "server/Login.h"
#include "server/MainModule.h"
#include "server/ServerModule.h"

namespace qv::server {

TPrincDesktop::TPrincDesktop(qv::ui::Session& s) : Form(s, ClassName) {
  SetCaption("Quorvo");
  lblVersao.SetCaption("Build: " + VersaoArquivo() + " - " + TextoVersaoMobile(TuSM::VersaoMobile));
}

}  // namespace qv::server
