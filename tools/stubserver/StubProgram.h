#pragma once
// What the stand-in programs share: their command line, and serving until SIGINT or SIGTERM.
#include <functional>
#include <string>
#include <vector>

#include "platform/os/StopSignals.h"

namespace qv::stubserver {

// Walks the options of a command line; a mistake prints the problem and the usage text and exits
// with 2, "--help"/"-h" prints the usage text and exits with 0.
class CommandLine {
 public:
  CommandLine(std::string program, const char* usage, int argc, char** argv);

  bool next();  // moves to the next option; false after the last
  const std::string& option() const { return args_[i_]; }
  const std::string& value();  // the option's value, the next argument
  int number();                // the option's value as a number >= 0
  int number(const std::string& text, const std::string& option) const;
  [[noreturn]] void fail(const std::string& problem) const;

 private:
  std::string program_;
  const char* usage_;
  std::vector<std::string> args_;
  std::size_t i_ = 0;
  bool started_ = false;
};

// Blocks SIGINT and SIGTERM on every thread (the server's threads start inside `serve`), then runs
// `serve`, which starts the stand-in, calls os::WaitForStopSignal() and stops it. Returns the exit
// code: 0, or 1 after printing what `serve` threw.
int RunUntilSignal(const std::string& program, const std::function<void()>& serve);

}  // namespace qv::stubserver
