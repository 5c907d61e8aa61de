/*
 * Implements the HttpClient over libcurl and turns its answers into Status values. perform takes
 * the calling thread's reused easy handle, and sets headers, time-outs and a body from memory or a
 * streamed file. It collects the answer through onData into a Transfer it shares with that
 * callback. transportFailure maps a failed transfer to an ErrorKind using the flags onData left
 * there. statusOf reads a non-2xx answer's error JSON into a code and message, and jsonOf parses a
 * successful body, so callers go send, then jsonOf.
 */
#include "cloud/Http.h"

#include "platform/text/JsonFromOutside.h"

#include <curl/curl.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <regex>

namespace qv::cloud {

// A value outside the enum gives "unknown".
const char* toString(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::None: return "ok";
    case ErrorKind::InvalidArgument: return "invalid argument";
    case ErrorKind::Transport: return "transport";
    case ErrorKind::Timeout: return "timeout";
    case ErrorKind::Service: return "service";
    case ErrorKind::BadAnswer: return "bad answer";
    case ErrorKind::Incomplete: return "incomplete";
    case ErrorKind::LocalFile: return "local file";
    case ErrorKind::TooLarge: return "answer too large";
  }
  return "unknown";
}

// The braces follow Status's member order: kind, HTTP status, code, message.
Status Status::failure(ErrorKind kind, std::string message, long httpStatus, std::string code) {
  return Status{kind, httpStatus, std::move(code), std::move(message)};
}

namespace {

// One easy handle per thread: reset between calls, it keeps its connection cache (keep-alive).
class EasyHandle {
 public:
  // curl_global_init runs once per process, guarded by call_once, before the first handle of any
  // thread is made.
  EasyHandle() {
    static std::once_flag globalInit;
    std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    handle_ = curl_easy_init();
  }
  ~EasyHandle() { curl_easy_cleanup(handle_); }
  EasyHandle(const EasyHandle&) = delete;
  EasyHandle& operator=(const EasyHandle&) = delete;

  CURL* fresh() {
    curl_easy_reset(handle_);
    return handle_;
  }

 private:
  CURL* handle_;
};

// thread_local gives one handle per thread, freed when the thread ends; each call on the same
// thread resets and reuses it.
CURL* threadHandle() {
  thread_local EasyHandle handle;
  return handle.fresh();
}

using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// Shared between perform and onData through CURLOPT_WRITEDATA. The two flags tell transportFailure
// why onData stopped a transfer.
struct Transfer {
  CURL* curl = nullptr;
  const HttpClient::Sink* sink = nullptr;
  std::size_t maxBody = 0;
  std::string body;
  bool sinkFailed = false;
  bool tooLarge = false;
};

bool isSuccess(long status) { return status >= 200 && status < 300; }

// The response code is read per chunk to choose the route: a 2xx body goes to the sink when there
// is one, and anything else is kept in body up to maxBody. Body grows only after this check, so it
// never exceeds maxBody and the subtraction cannot wrap. With maxBody 10, 8 bytes kept and a
// 3-byte chunk, 3 > 2 sets tooLarge. Returning a count other than bytes makes libcurl fail the
// transfer with a write error.
size_t onData(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  long status = 0;
  curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  if (transfer.sink && isSuccess(status)) {
    if (!(*transfer.sink)(std::string_view(data, bytes))) {
      transfer.sinkFailed = true;
      return 0;  // aborts the transfer
    }
    return bytes;
  }
  if (bytes > transfer.maxBody - transfer.body.size()) {
    transfer.tooLarge = true;
    return 0;  // aborts the transfer: the rest is never read
  }
  transfer.body.append(data, bytes);
  return bytes;
}

// Returns the bytes read; at end of file that is 0, which tells libcurl the body is done.
size_t onRead(char* buffer, size_t size, size_t count, void* user) {
  auto& in = *static_cast<std::ifstream*>(user);
  in.read(buffer, static_cast<std::streamsize>(size * count));
  if (in.bad()) return CURL_READFUNC_ABORT;
  return static_cast<size_t>(in.gcount());
}

// The flags are checked first, because after onData stops a transfer libcurl reports only a
// generic write error. CURLE_FILESIZE_EXCEEDED comes from the announced-length cap set in perform.
// The message prefers libcurl's detailed error buffer over the generic text of the code.
Status transportFailure(CURLcode code, const char* detail, const Transfer& transfer) {
  std::string message = detail && *detail ? detail : curl_easy_strerror(code);
  if (transfer.sinkFailed) return Status::failure(ErrorKind::LocalFile, "could not write the downloaded data");
  if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    return Status::failure(ErrorKind::TooLarge, "answer longer than " + std::to_string(transfer.maxBody) + " bytes");
  }
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return Status::failure(ErrorKind::Timeout, message);
    case CURLE_PARTIAL_FILE: return Status::failure(ErrorKind::Incomplete, message);
    case CURLE_READ_ERROR:
    case CURLE_ABORTED_BY_CALLBACK: return Status::failure(ErrorKind::LocalFile, message);
    default: return Status::failure(ErrorKind::Transport, message);
  }
}

// The canonical code of an HTTP status, for error answers that carry none of their own.
std::string canonicalCode(long status) {
  // Unlisted 5xx statuses map to INTERNAL and all others to their number, so 418 gives "HTTP_418".
  switch (status) {
    case 400: return "INVALID_ARGUMENT";
    case 401: return "UNAUTHENTICATED";
    case 403: return "PERMISSION_DENIED";
    case 404: return "NOT_FOUND";
    case 409: return "ALREADY_EXISTS";
    case 412: return "FAILED_PRECONDITION";
    case 429: return "RESOURCE_EXHAUSTED";
    case 501: return "UNIMPLEMENTED";
    case 503: return "UNAVAILABLE";
    case 504: return "DEADLINE_EXCEEDED";
    default: return status >= 500 ? "INTERNAL" : "HTTP_" + std::to_string(status);
  }
}

// Sign-in messages start with their code: "TOO_MANY_ATTEMPTS_TRY_LATER : Access to ...".
std::string leadingCode(const std::string& message) {
  // The " : " suffix is optional, so a bare "SOME_CODE" matches too. A message starting with a
  // lowercase letter gives an empty code.
  static const std::regex code("^([A-Z][A-Z0-9_]*)( : .*)?$");
  std::smatch match;
  return std::regex_match(message, match, code) ? match[1].str() : std::string();
}

// Keeps the first 300 characters and appends "...", so a longer text comes out 303 characters
// long.
std::string shortened(std::string text) {
  constexpr std::size_t kMax = 300;
  if (text.size() > kMax) text = text.substr(0, kMax) + "...";
  return text;
}

}  // namespace

HttpClient::HttpClient(Timeouts timeouts) : timeouts_(timeouts) {}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const { return perform(request, nullptr); }

Result<HttpResponse> HttpClient::receive(const HttpRequest& request, const Sink& sink) const {
  return perform(request, &sink);
}

Result<HttpResponse> HttpClient::perform(const HttpRequest& request, const Sink* sink) const {
  CURL* curl = threadHandle();
  Transfer transfer{curl, sink, request.maxAnswerBytes, {}, false, false};
  char errorText[CURL_ERROR_SIZE] = {};

  HeaderList headers(nullptr, &curl_slist_free_all);
  for (const auto& [name, value] : request.headers) {
    // Each append takes the current list from the unique_ptr and hands back the extended one, so
    // the whole list is freed once when headers goes out of scope after the transfer.
    headers.reset(curl_slist_append(headers.release(), (name + ": " + value).c_str()));
  }
  headers.reset(curl_slist_append(headers.release(), "Expect:"));  // no 100-continue round trip

  // File uploads and downloads get the transfer time-out instead of the total one; the connect
  // time-out applies to both.
  const auto total = request.fileTransfer ? timeouts_.transfer : timeouts_.total;
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  // NOSIGNAL keeps libcurl from using signals for time-outs, which matters when handles run on
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
  // errorText lives on this stack frame, which outlasts curl_easy_perform; the reset in the next
  // call clears the option.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // An answer that announces a length over the cap is refused before its body is read.
  if (!sink) curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxAnswerBytes));

  // Declared outside the branch so the stream is still open while curl_easy_perform reads it
  // through onRead.
  std::ifstream bodyFile;
  // Any method other than GET and DELETE carries a body, an empty one if none is set. POST mode is
  // switched on, and CUSTOMREQUEST below then renames the verb, as for PATCH.
  const bool hasBody = request.method != "GET" && request.method != "DELETE";
  if (hasBody) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    if (!request.bodyFile.empty()) {
      std::error_code ec;
      // The size is fetched first so the body length is announced up front; failing either the
      // size or the open returns before any transfer.
      const auto size = std::filesystem::file_size(request.bodyFile, ec);
      bodyFile.open(request.bodyFile, std::ios::binary);
      if (ec || !bodyFile) {
        return Status::failure(ErrorKind::LocalFile, "cannot read " + request.bodyFile.string());
      }
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, &onRead);
      curl_easy_setopt(curl, CURLOPT_READDATA, &bodyFile);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    } else {
      // POSTFIELDS points at request.body without copying; it stays valid because request is held
      // for the whole call.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
  }
  if (request.method != "GET" && request.method != "POST") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) return transportFailure(code, errorText, transfer);

  // Any HTTP status, 4xx and 5xx included, comes back as a successful result; statusOf judges it
  // afterwards.
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return Result<HttpResponse>(HttpResponse{status, std::move(transfer.body)}, status);
}

Status statusOf(const HttpResponse& response) {
  if (isSuccess(response.status)) return Status::success(response.status);

  // A body that does not parse fails the checks below and falls through to the body text as the
  // message.
  const auto parsed = text::ParseJsonFromOutside<Json>(response.body);
  // Batch-style answers wrap the error in an array.
  const Json& root = parsed.is_array() && !parsed.empty() ? parsed.front() : parsed;
  if (root.is_object() && root.contains("error")) {
    const Json& error = root["error"];
    if (error.is_object()) {
      std::string message = error.value("message", std::string());
      std::string code = error.value("status", std::string());
      // The code comes from the error's status, else from a leading code in the message, else from
      // the HTTP status. A 404 with only {"error":{"message":"gone"}} gets NOT_FOUND and message
      // "gone".
      if (code.empty()) code = leadingCode(message);
      if (code.empty()) code = canonicalCode(response.status);
      if (message.empty()) message = code;
      return Status::failure(ErrorKind::Service, std::move(message), response.status, std::move(code));
    }
    if (error.is_string()) {  // OAuth style: {"error":"invalid_grant","error_description":"..."}
      // error_description becomes the message when present, else the error string itself, which is
      // also the code.
      std::string message = root.value("error_description", error.get<std::string>());
      return Status::failure(ErrorKind::Service, std::move(message), response.status, error.get<std::string>());
    }
  }
  // With no usable error JSON, the shortened body becomes the message, or "HTTP 502" for an empty
  // 502 body.
  std::string message = response.body.empty() ? "HTTP " + std::to_string(response.status) : shortened(response.body);
  return Status::failure(ErrorKind::Service, std::move(message), response.status, canonicalCode(response.status));
}

Result<Json> jsonOf(const Result<HttpResponse>& answer) {
  if (!answer) return answer.status();
  Status status = statusOf(*answer);
  if (!status) return status;
  // An empty 2xx body counts as an empty object, so callers can still read it as JSON.
  if (answer->body.empty()) return Result<Json>(Json::object(), answer->status);
  auto parsed = text::ParseJsonFromOutside<Json>(answer->body);
  if (parsed.is_discarded()) {
    // Tells a body refused for its nesting depth apart from one that is simply not JSON.
    const std::string why = text::JsonNestsDeeper(answer->body)
                                ? "answer nested deeper than " + std::to_string(text::kJsonMaxDepth) + " levels"
                                : "unreadable answer: " + shortened(answer->body);
    return Status::failure(ErrorKind::BadAnswer, why, answer->status);
  }
  return Result<Json>(std::move(parsed), answer->status);
}

}  // namespace qv::cloud
