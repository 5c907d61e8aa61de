#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud/CloudConfig.h"
#include "cloud/Result.h"

namespace qv::cloud {

// Documents keep the order in which their fields were written, so all JSON here is ordered.
using Json = nlohmann::ordered_json;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::filesystem::path bodyFile;  // streamed as the body instead of `body` when set
  bool fileTransfer = false;       // a file upload or download: the transfer time-out applies
  // The largest answer body kept in memory (an error body too). A longer answer is dropped as it
  // arrives and the call fails with ErrorKind::TooLarge; a 2xx body handed to a sink is the sink's
  // to limit.
  std::size_t maxAnswerBytes = kDefaultMaxAnswerBytes;
  static constexpr std::size_t kDefaultMaxAnswerBytes = 32 * 1024 * 1024;
};

struct HttpResponse {
  long status = 0;
  std::string body;  // the error body too; a streamed success body is not kept here
};

// Synchronous HTTP over libcurl with the configured time-outs. Safe to use from many threads.
class HttpClient {
 public:
  explicit HttpClient(Timeouts timeouts = {});

  // Any status the server answers is a transport success; only no answer is a failure here.
  Result<HttpResponse> send(const HttpRequest& request) const;
  // Takes each piece of a 2xx body as it arrives; the sink answers false when it cannot keep it.
  using Sink = std::function<bool(std::string_view)>;
  // The same, with a 2xx body handed to `sink` instead of kept in the response.
  Result<HttpResponse> receive(const HttpRequest& request, const Sink& sink) const;

 private:
  Result<HttpResponse> perform(const HttpRequest& request, const Sink* sink) const;
  Timeouts timeouts_;
};

// The string member `key` of a JSON object, or empty when it is missing or no string.
template <class J>
std::string stringField(const J& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->template get<std::string>() : std::string();
}

// Fetches page after page (`fetch` takes the page token, empty for the first) and hands each to
// `take`, until a page comes without a next token. A token that repeats is a bad answer, not a loop.
template <class Fetch, class Take>
Status forEachPage(Fetch fetch, Take take) {
  std::string token;
  do {
    auto page = fetch(token);
    if (!page) return page.status();
    if (!page->nextPageToken.empty() && page->nextPageToken == token) {
      return Status::failure(ErrorKind::BadAnswer, "listing repeats its page token", page.status().httpStatus);
    }
    token = page->nextPageToken;
    take(std::move(page).value());
  } while (!token.empty());
  return Status::success();
}

// 2xx is success; otherwise the service's error JSON gives code and message.
Status statusOf(const HttpResponse& response);
// A service call answered with JSON: transport failure, service error or unreadable body become failures.
Result<Json> jsonOf(const Result<HttpResponse>& answer);

}  // namespace qv::cloud
