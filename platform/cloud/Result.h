#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace qv::cloud {

// How a call failed; callers treat a refusal by the service differently from a line that is down.
enum class ErrorKind {
  None,             // success
  InvalidArgument,  // the call's arguments were unusable; nothing was sent
  Transport,        // no answer: connection refused, name not resolved, connection cut
  Timeout,          // the connect or total time-out ran out
  Service,          // the service answered with an error status
  BadAnswer,        // the service answered success with something we cannot read
  Incomplete,       // a transfer ended short of the size the service announced
  LocalFile,        // a local file could not be read or written
  TooLarge,         // the answer was longer than the call's cap and was dropped
};

const char* toString(ErrorKind kind);

struct Status {
  ErrorKind kind = ErrorKind::None;
  long httpStatus = 0;
  // The service's code ("EMAIL_NOT_FOUND", "NOT_FOUND", "ALREADY_EXISTS"); empty when the service never answered.
  std::string code;
  // The service's message exactly as sent ("INVALID_PASSWORD", "TOO_MANY_ATTEMPTS_TRY_LATER : ..."),
  // or a description of the transport or local failure.
  std::string message;

  bool ok() const { return kind == ErrorKind::None; }
  explicit operator bool() const { return ok(); }
  // The call never got an answer from the service: the line is down, the name does not resolve,
  // the connection was refused or cut, the time ran out. A run of these means the store is out
  // of reach, not that it refused something.
  bool unreachable() const { return kind == ErrorKind::Transport || kind == ErrorKind::Timeout; }

  static Status success(long httpStatus = 200) { return Status{ErrorKind::None, httpStatus, {}, {}}; }
  static Status failure(ErrorKind kind, std::string message, long httpStatus = 0, std::string code = {});
};

// What a user reads of a failed cloud call: a short Portuguese message by the kind of failure and
// the service's code ("Falha ao conectar à nuvem, verifique a conexão com a internet."), never
// the library's or the service's own English, which goes to the server log (stderr) instead.
// `fallback` stands for a refusal the mapping does not know. Empty for a success.
inline constexpr std::string_view kFalhaNuvem = "Falha na comunicação com a nuvem, tente novamente.";
std::string UserMessage(const Status& status, std::string_view fallback = kFalhaNuvem);

// A value or the reason there is none. A Result never claims success without a value.
template <class T>
class Result {
 public:
  Result(T value, long httpStatus = 200) : status_(Status::success(httpStatus)), value_(std::move(value)) {}
  Result(Status status) : status_(std::move(status)) {
    if (status_.ok()) status_ = Status::failure(ErrorKind::BadAnswer, "no value in a successful answer", status_.httpStatus);
  }

  bool ok() const { return status_.ok(); }
  explicit operator bool() const { return ok(); }
  const Status& status() const { return status_; }

  const T& value() const& { return checked(); }
  T& value() & { return const_cast<T&>(checked()); }
  T&& value() && { return std::move(const_cast<T&>(checked())); }
  const T& operator*() const& { return checked(); }
  const T* operator->() const { return &checked(); }

 private:
  const T& checked() const {
    if (!value_) throw std::logic_error("cloud result read without a value: " + status_.message);
    return *value_;
  }

  Status status_;
  std::optional<T> value_;
};

}  // namespace qv::cloud
