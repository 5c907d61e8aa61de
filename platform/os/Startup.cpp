/*
 * Reads the multi-instance ini settings and turns them, with whether another copy runs, into the
 * start-up decision.
 */
#include "Startup.h"

#include <charconv>

#include "IniFile.h"

namespace qv::os {

MultiInstanceSettings ReadMultiInstanceSettings(const std::filesystem::path& exeDir) {
  const IniFile ini(exeDir / kMultiInstanceIni);
  const MultiInstanceSettings defaults;
  return {ini.read("Configuracao", "Ativo", defaults.ativo), ini.read("Configuracao", "Porta", defaults.porta)};
}

int ListeningPort(std::string_view ativo, std::string_view porta) {
  if (ativo != "1") return kDefaultPort;
  int port = 0;
  const char* end = porta.data() + porta.size();
  // from_chars skips no blanks and takes no sign, and ptr == end refuses trailing text: "8081x",
  // "0", "70000" and a number too big for int all give 8080.
  const auto [ptr, ec] = std::from_chars(porta.data(), end, port);
  const bool whole = !porta.empty() && ec == std::errc() && ptr == end;
  return whole && port >= 1 && port <= 65535 ? port : kDefaultPort;
}

StartupDecision DecideStartup(bool runningCopyFound, std::string_view ativo, std::string_view porta) {
  StartupDecision decision;
  // An "Ativo" such as "2" or empty neither hands over nor uses "Porta": it serves on 8080.
  decision.handOver = runningCopyFound && ativo == "0";
  decision.port = decision.handOver ? kDefaultPort : ListeningPort(ativo, porta);
  decision.url = "http://localhost:" + std::to_string(decision.port);
  return decision;
}

}  // namespace qv::os
