// qv-cloudstub: the local cloud stand-in as a program, for the demo and for manual tests.
#include <iostream>
#include <string>
#include <vector>

#include "cloudstub/CloudStub.h"
#include "cloudstub/StubCommon.h"
#include "stubserver/StubProgram.h"

namespace {

constexpr const char* kUsage =
    "usage: qv-cloudstub [--host ADDR] [--port N] [--data DIR] [--seed FILE] [--api-key KEY]\n"
    "                    [--project ID] [--bucket NAME] [--email-protection] [--max-failed-logins N]\n"
    "                    [--token-lifetime SECONDS] [--max-page-size N]\n"
    "  --port 0 (the default) picks a free port; the address is printed on start.\n";

struct Arguments {
  qv::cloudstub::StubOptions options;
  std::string seedFile;
};

Arguments parse(qv::stubserver::CommandLine& line) {
  Arguments parsed;
  auto& o = parsed.options;
  while (line.next()) {
    const std::string arg = line.option();
    if (arg == "--host") o.host = line.value();
    else if (arg == "--port") o.port = line.number();
    else if (arg == "--data") o.dataDir = line.value();
    else if (arg == "--seed") parsed.seedFile = line.value();
    else if (arg == "--api-key") o.apiKey = line.value();
    else if (arg == "--project") o.projectId = line.value();
    else if (arg == "--bucket") o.bucket = line.value();
    else if (arg == "--email-protection") o.emailProtection = true;
    else if (arg == "--max-failed-logins") o.maxFailedLogins = line.number();
    else if (arg == "--max-page-size") o.maxPageSize = line.number();
    else if (arg == "--token-lifetime") o.tokenLifetime = std::chrono::seconds(line.number());
    else line.fail("unknown option " + arg);
  }
  return parsed;
}

}  // namespace

int main(int argc, char** argv) {
  qv::stubserver::CommandLine line("qv-cloudstub", kUsage, argc, argv);
  const Arguments args = parse(line);

  return qv::stubserver::RunUntilSignal("qv-cloudstub", [&] {
    qv::cloudstub::CloudStub stub(args.options);
    if (!args.seedFile.empty()) {
      const auto text = qv::os::ReadFile(args.seedFile);
      if (!text) throw std::runtime_error("cannot read " + args.seedFile);
      stub.seed(nlohmann::ordered_json::parse(*text), std::filesystem::path(args.seedFile).parent_path());
    }
    stub.start();
    std::cout << "qv-cloudstub listening on " << stub.address() << std::endl;
    qv::stubserver::WaitForStopSignal();
    stub.stop();
  });
}
