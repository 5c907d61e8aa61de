/*
 * Hands out the process's single opener table, created on first call.
 */
#include "server/AberturasDesktop.h"

namespace qv::server {

AberturasDesktop& Aberturas() {
  static AberturasDesktop aberturas;
  return aberturas;
}

}  // namespace qv::server
