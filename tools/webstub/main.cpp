// qv-webstub: the local stand-in for the external web services, as a program for the demo.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "webstub/WebStub.h"

namespace {

constexpr const char* kUsage =
    "usage: qv-webstub [--host ADDR] [--port N] [--distance-key KEY]\n"
    "                  [--delay SERVICE=MS] [--fail SERVICE=404|500|malformed|silent]\n"
    "  --port 0 (the default) picks a free port; the address is printed on start.\n"
    "  services: distancia (distance matrix), mapa (map page).\n";

[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "qv-webstub: " << problem << "\n" << kUsage;
  std::exit(2);
}

int number(const std::string& text, const std::string& option) {
  try {
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    if (used == text.size() && value >= 0) return value;
  } catch (const std::exception&) {
  }
  usage("bad number for " + option + ": " + text);
}

// "SERVICE=VALUE" pairs, applied once the services exist.
struct Switch {
  std::string option, service, value;
};

Switch split(const std::string& option, const std::string& text) {
  const auto eq = text.find('=');
  if (eq == std::string::npos) usage(option + " needs SERVICE=VALUE");
  return {option, text.substr(0, eq), text.substr(eq + 1)};
}

void apply(qv::webstub::WebStub& stub, const Switch& s) {
  qv::webstub::Servico* service = nullptr;
  try {
    service = &stub.servico(s.service);
  } catch (const std::out_of_range&) {
    usage("unknown service " + s.service);
  }
  if (s.option == "--delay") {
    service->SetAtraso(std::chrono::milliseconds(number(s.value, s.option)));
  } else if (s.value == "404") {
    service->SetFalha(qv::webstub::Falha::Erro404);
  } else if (s.value == "500") {
    service->SetFalha(qv::webstub::Falha::Erro500);
  } else if (s.value == "malformed") {
    service->SetFalha(qv::webstub::Falha::JsonInvalido);
  } else if (s.value == "silent") {
    service->SetFalha(qv::webstub::Falha::SemResposta);
  } else {
    usage("unknown failure " + s.value);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  qv::webstub::WebStubOptions options;
  std::vector<Switch> switches;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) usage(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--host") options.host = value();
    else if (arg == "--port") options.port = number(value(), arg);
    else if (arg == "--distance-key") options.chaveDistancia = value();
    else if (arg == "--delay" || arg == "--fail") switches.push_back(split(arg, value()));
    else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else usage("unknown option " + arg);
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    qv::webstub::WebStub stub(options);
    for (const auto& s : switches) apply(stub, s);
    stub.start();
    std::cout << "qv-webstub listening on " << stub.baseUrl() << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    stub.stop();
  } catch (const std::exception& e) {
    std::cerr << "qv-webstub: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
