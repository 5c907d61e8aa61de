/*
 * Walks the arguments after the program name by position: next() steps past the current option,
 * and value() steps past its value as well, so an option's value must be read before the next call
 * to next(). Every mistake goes through fail(), which prints the problem and the usage text and
 * exits with 2. RunUntilSignal blocks the stop signals before `serve` starts any thread and turns
 * what `serve` throws into exit code 1.
 */
#include "stubserver/StubProgram.h"

#include <cstdlib>
#include <exception>
#include <iostream>

#include "platform/os/StopSignals.h"

namespace qv::stubserver {

CommandLine::CommandLine(std::string program, const char* usage, int argc, char** argv)
    : program_(std::move(program)), usage_(usage), args_(argv + 1, argv + argc) {}

// The first call stays on index 0. Later calls step past the current argument; value() has already
// stepped past any value. Example: {"--port", "80"} gives next() at 0, value() at 1, then next()
// at 2, which returns false.
bool CommandLine::next() {
  if (started_) ++i_;
  started_ = true;
  if (i_ >= args_.size()) return false;
  // Help is honoured wherever it stands as an option, even after other options.
  if (option() == "--help" || option() == "-h") {
    std::cout << usage_;
    std::exit(0);
  }
  return true;
}

const std::string& CommandLine::value() {
  if (i_ + 1 >= args_.size()) fail(option() + " needs a value");
  return args_[++i_];
}

int CommandLine::number() {
  const std::string name = option();
  return number(value(), name);
}

int CommandLine::number(const std::string& text, const std::string& option) const {
  try {
    std::size_t used = 0;
    // `used` rejects trailing text such as "12x"; stoi throws on no digits or a value outside int,
    // which also ends in fail().
    const int value = std::stoi(text, &used);
    if (used == text.size() && value >= 0) return value;
  } catch (const std::exception&) {
  }
  fail("bad number for " + option + ": " + text);
}

void CommandLine::fail(const std::string& problem) const {
  std::cerr << program_ << ": " << problem << "\n" << usage_;
  std::exit(2);
}

int RunUntilSignal(const std::string& program, const std::function<void()>& serve) {
  // Signals are taken by WaitForStopSignal, never by the server's threads.
  os::BlockStopSignals();
  try {
    serve();
  } catch (const std::exception& e) {
    std::cerr << program << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace qv::stubserver
