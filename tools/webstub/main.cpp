// qv-webstub: the local stand-in for the external web services, as a program for the demo.
#include <iostream>
#include <string>
#include <vector>

#include "stubserver/StubProgram.h"
#include "webstub/WebStub.h"

namespace {

// Text that CommandLine shows for usage.
constexpr const char* kUsage =
    "usage: qv-webstub [--host ADDR] [--port N] [--distance-key KEY]\n"
    "                  [--delay SERVICE=MS] [--fail SERVICE=404|500|malformed|silent|huge|huge-chunked|deep]\n"
    "  --port 0 (the default) picks a free port; the address is printed on start.\n"
    "  huge: a 100 MB answer (huge-chunked: without its length), streamed.\n"
    "  deep: a JSON answer nested 100,000 levels deep.\n"
    "  services: distancia (distance matrix), mapa (map page), cep (postal codes).\n";

// "SERVICE=VALUE" pairs, applied once the services exist.
struct Switch {
  std::string option, service, value;
};

// Splits at the first '=', so "cep=500" gives service "cep" and value "500", and any later '='
// stays in the value. Text without '=' goes to line.fail.
Switch split(const qv::stubserver::CommandLine& line, const std::string& option, const std::string& text) {
  const auto eq = text.find('=');
  if (eq == std::string::npos) line.fail(option + " needs SERVICE=VALUE");
  return {option, text.substr(0, eq), text.substr(eq + 1)};
}

// For --delay the value is read as milliseconds. For --fail each accepted word maps to one Falha,
// and any other word goes to line.fail, as an unknown service does.
void apply(const qv::stubserver::CommandLine& line, qv::webstub::WebStub& stub, const Switch& s) {
  qv::webstub::Servico* service = nullptr;
  try {
    service = &stub.servico(s.service);
  } catch (const std::out_of_range&) {
    line.fail("unknown service " + s.service);
  }
  if (s.option == "--delay") {
    service->SetAtraso(std::chrono::milliseconds(line.number(s.value, s.option)));
  } else if (s.value == "404") {
    service->SetFalha(qv::webstub::Falha::Erro404);
  } else if (s.value == "500") {
    service->SetFalha(qv::webstub::Falha::Erro500);
  } else if (s.value == "malformed") {
    service->SetFalha(qv::webstub::Falha::JsonInvalido);
  } else if (s.value == "silent") {
    service->SetFalha(qv::webstub::Falha::SemResposta);
  } else if (s.value == "huge") {
    service->SetFalha(qv::webstub::Falha::Enorme);
  } else if (s.value == "huge-chunked") {
    service->SetFalha(qv::webstub::Falha::EnormeEmPartes);
  } else if (s.value == "deep") {
    service->SetFalha(qv::webstub::Falha::Profunda);
  } else {
    line.fail("unknown failure " + s.value);
  }
}

}  // namespace

int main(int argc, char** argv) {
  qv::stubserver::CommandLine line("qv-webstub", kUsage, argc, argv);
  qv::webstub::WebStubOptions options;
  // Switches are collected here because the services they name exist only once the WebStub below
  // is built.
  std::vector<Switch> switches;
  while (line.next()) {
    const std::string arg = line.option();
    if (arg == "--host") options.host = line.value();
    else if (arg == "--port") options.port = line.number();
    else if (arg == "--distance-key") options.chaveDistancia = line.value();
    else if (arg == "--delay" || arg == "--fail") switches.push_back(split(line, arg, line.value()));
    else line.fail("unknown option " + arg);
  }

  // Builds, configures and starts the stub, then prints its address. The printed address has the
  // real port, so with --port 0 it shows which free port was picked.
  return qv::stubserver::RunUntilSignal("qv-webstub", [&] {
    qv::webstub::WebStub stub(options);
    for (const auto& s : switches) apply(line, stub, s);
    stub.start();
    std::cout << "qv-webstub listening on " << stub.baseUrl() << std::endl;
    qv::os::WaitForStopSignal();
    // Stops explicitly before the stub leaves scope, releasing any requests held by "silent".
    stub.stop();
  });
}
