// qv-cloudstub: the local cloud stand-in as a program, for the demo and for manual tests.
#include <iostream>
#include <string>
#include <vector>

#include "cloudstub/CloudStub.h"
#include "cloudstub/StubCommon.h"
#include "stubserver/StubProgram.h"

namespace {

// Printed by CommandLine for --help and after every command-line mistake.
constexpr const char* kUsage =
    "usage: qv-cloudstub [--host ADDR] [--port N] [--data DIR] [--seed FILE] [--api-key KEY]\n"
    "                    [--project ID] [--bucket NAME] [--email-protection] [--max-failed-logins N]\n"
    "                    [--token-lifetime SECONDS] [--max-page-size N]\n"
    "                    [--document-fault KIND:PATH:DELAY_MS[:CODE[:STATUS]]]...\n"
    "  --port 0 (the default) picks a free port; the address is printed on start.\n"
    "  --document-fault: the next request of KIND (write, listing or read) at or below PATH (below the\n"
    "    documents root) waits DELAY_MS, then is refused with CODE and STATUS (default 503 UNAVAILABLE;\n"
    "    CODE 0 lets it go on).\n";

// The options go to the CloudStub constructor. The seed file and the faults are applied
// afterwards, before the stub starts.
struct Arguments {
  qv::cloudstub::StubOptions options;
  std::string seedFile;
  std::vector<qv::cloudstub::DocumentFault> faults;
};

// Splits on every colon, so PATH cannot hold one. When no colon is left, substr takes the rest of
// the text. Example: "read:users/a:250:0" gives {read, users/a, 250, 0}: a Read fault on users/a
// with a 250 ms delay and code 0.
qv::cloudstub::DocumentFault parseFault(const qv::stubserver::CommandLine& line, const std::string& text) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const auto colon = text.find(':', start);
    parts.push_back(text.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  // fail() never returns, so no fault is built from a spec with an unknown kind, fewer than 3 or
  // more than 5 parts, or an empty path.
  const bool known = parts.size() >= 3 && (parts[0] == "write" || parts[0] == "listing" || parts[0] == "read");
  if (!known || parts.size() > 5 || parts[1].empty()) {
    line.fail("--document-fault takes write|listing|read:PATH:DELAY_MS[:CODE[:STATUS]]");
  }
  qv::cloudstub::DocumentFault fault;
  using On = qv::cloudstub::DocumentFault::On;
  // Anything that is neither write nor read can only be "listing" here, because `known` has
  // already been checked.
  fault.on = parts[0] == "write" ? On::Write : parts[0] == "read" ? On::Read : On::Listing;
  fault.path = parts[1];
  // number() accepts only whole numbers >= 0, so the delay and the code are never negative.
  fault.delay = std::chrono::milliseconds(line.number(parts[2], "--document-fault"));
  // A code or status that is not given keeps DocumentFault's own default.
  if (parts.size() > 3) fault.code = line.number(parts[3], "--document-fault");
  if (parts.size() > 4) fault.status = parts[4];
  return fault;
}

// Options are read in order, and a later one overrides an earlier one. The exception is
// --document-fault, which adds one more fault each time. --email-protection takes no value; every
// other option consumes the next argument.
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
    else if (arg == "--document-fault") parsed.faults.push_back(parseFault(line, line.value()));
    else line.fail("unknown option " + arg);
  }
  return parsed;
}

}  // namespace

int main(int argc, char** argv) {
  qv::stubserver::CommandLine line("qv-cloudstub", kUsage, argc, argv);
  const Arguments args = parse(line);

  // The stub is built, seeded and started inside `serve`, after the stop signals are blocked, so
  // its threads inherit the block. Failing to read the seed, a bad seed or a failed start becomes
  // exit code 1.
  return qv::stubserver::RunUntilSignal("qv-cloudstub", [&] {
    qv::cloudstub::CloudStub stub(args.options);
    if (!args.seedFile.empty()) {
      const auto text = qv::os::ReadFile(args.seedFile);
      if (!text) throw std::runtime_error("cannot read " + args.seedFile);
      const auto seed = qv::text::ParseJsonFromOutside<nlohmann::ordered_json>(*text);
      if (seed.is_discarded()) throw std::runtime_error(args.seedFile + " is no JSON (or nests too deep)");
      // The seed file's folder goes along with the seed; for example, a seed at demo/seed.json
      // passes demo.
      stub.seed(seed, std::filesystem::path(args.seedFile).parent_path());
    }
    // Faults are added before start() so that the very first requests already meet them.
    for (const auto& fault : args.faults) stub.addDocumentFault(fault);
    stub.start();
    // Printed after start(), so with --port 0 the printed address shows the port that was chosen.
    std::cout << "qv-cloudstub listening on " << stub.address() << std::endl;
    // Blocks until SIGINT or SIGTERM; only then is the stub stopped.
    qv::os::WaitForStopSignal();
    stub.stop();
  });
}
