/*
 * Reaches the calling thread's session as the main module, throwing when the thread serves no
 * session, and reads the build version.
 */
#include "server/MainModule.h"

#include <stdexcept>

#include "platform/os/BuildVersion.h"

namespace qv::server {

TUniMainModule& UniMainModule() {
  qv::ui::Session* s = qv::ui::Session::Current();
  if (!s) throw std::logic_error("no session on this thread");
  return s->As<TUniMainModule>();
}

std::string VersaoArquivo() { return qv::os::BuildVersion(); }

}  // namespace qv::server
