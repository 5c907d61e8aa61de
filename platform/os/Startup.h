#pragma once
// The start-up rule: whether this copy serves or hands over to a running one,
// which address the browser opens and on which port the server listens.
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::os {

inline constexpr std::string_view kConsoleTitle = "Quorvo - UniGUI Server";
inline constexpr std::string_view kMultiInstanceIni = "multiplainstancia.ini";
inline constexpr int kDefaultPort = 8080;

// Section "Configuracao" of multiplainstancia.ini beside the executable.
struct MultiInstanceSettings {
  std::string ativo = "0";
  std::string porta = "8080";
};
MultiInstanceSettings ReadMultiInstanceSettings(const std::filesystem::path& exeDir);

// "Porta" when "Ativo" is exactly "1" and "Porta" is a whole number 1..65535;
// otherwise 8080. The browser address and the listener use this same value.
int ListeningPort(std::string_view ativo, std::string_view porta);

struct StartupDecision {
  bool handOver = false;  // a running copy serves: open the browser and quit
  std::string url;        // address the browser opens
  int port = kDefaultPort;
};

// Hands over only when a copy runs and "Ativo" is exactly "0".
StartupDecision DecideStartup(bool runningCopyFound, std::string_view ativo, std::string_view porta);

}  // namespace qv::os
