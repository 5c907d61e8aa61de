/*
 * Normalizes the build's version text to four dot-separated whole numbers.
 */
#include "BuildVersion.h"

#include <cstdio>

#ifndef QV_BUILD_VERSION
#error "QV_BUILD_VERSION must be defined by the build"
#endif

namespace qv::os {

std::string FormatBuildVersion(std::string_view version) {
  int part[4] = {0, 0, 0, 0};
  const std::string text(version);
  std::sscanf(text.c_str(), "%d.%d.%d.%d", &part[0], &part[1], &part[2], &part[3]);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%d.%d.%d.%d", part[0], part[1], part[2], part[3]);
  return buffer;
}

std::string BuildVersion() { return FormatBuildVersion(QV_BUILD_VERSION); }

}  // namespace qv::os
