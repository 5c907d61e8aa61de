// qv-cloudstub: the local cloud stand-in as a program, for the demo and for manual tests.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cloudstub/CloudStub.h"
#include "cloudstub/StubCommon.h"

namespace {

constexpr const char* kUsage =
    "usage: qv-cloudstub [--host ADDR] [--port N] [--data DIR] [--seed FILE] [--api-key KEY]\n"
    "                    [--project ID] [--bucket NAME] [--email-protection] [--max-failed-logins N]\n"
    "                    [--token-lifetime SECONDS] [--max-page-size N]\n"
    "  --port 0 (the default) picks a free port; the address is printed on start.\n";

[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "qv-cloudstub: " << problem << "\n" << kUsage;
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

struct Arguments {
  qv::cloudstub::StubOptions options;
  std::string seedFile;
};

Arguments parse(const std::vector<std::string>& args) {
  Arguments parsed;
  auto& o = parsed.options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) usage(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--host") o.host = value();
    else if (arg == "--port") o.port = number(value(), arg);
    else if (arg == "--data") o.dataDir = value();
    else if (arg == "--seed") parsed.seedFile = value();
    else if (arg == "--api-key") o.apiKey = value();
    else if (arg == "--project") o.projectId = value();
    else if (arg == "--bucket") o.bucket = value();
    else if (arg == "--email-protection") o.emailProtection = true;
    else if (arg == "--max-failed-logins") o.maxFailedLogins = number(value(), arg);
    else if (arg == "--max-page-size") o.maxPageSize = number(value(), arg);
    else if (arg == "--token-lifetime") o.tokenLifetime = std::chrono::seconds(number(value(), arg));
    else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else usage("unknown option " + arg);
  }
  return parsed;
}

}  // namespace

int main(int argc, char** argv) {
  const Arguments args = parse(std::vector<std::string>(argv + 1, argv + argc));

  // Signals are taken by sigwait below, never by the server's threads.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    qv::cloudstub::CloudStub stub(args.options);
    if (!args.seedFile.empty()) {
      const auto text = qv::os::ReadFile(args.seedFile);
      if (!text) throw std::runtime_error("cannot read " + args.seedFile);
      stub.seed(nlohmann::ordered_json::parse(*text), std::filesystem::path(args.seedFile).parent_path());
    }
    stub.start();
    std::cout << "qv-cloudstub listening on " << stub.address() << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    stub.stop();
  } catch (const std::exception& e) {
    std::cerr << "qv-cloudstub: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
