/*
 * Checks how the HTTP layer sorts failures into kinds, driven through IdentityClient sign-in and
 * through the free functions statusOf and jsonOf. SilentPort gives a loopback port that either
 * accepts connections and never replies or, once closed, refuses them. configAt points an emulator
 * config at that port with 300 ms limits, so the timeout case ends quickly. The table test feeds
 * raw status and body pairs straight to statusOf and compares the code and message it extracts.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cloud/Http.h"
#include "cloud/Identity.h"

namespace qv::cloud {
namespace {

// A listening socket nobody serves: connections are taken by the kernel and never answered.
class SilentPort {
 public:
  // Binding with sin_port left at zero by the value-initialised address lets the kernel pick any
  // free loopback port.
  SilentPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(fd_, 8);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentPort() { close(); }
  // Setting fd_ to -1 makes close idempotent, so an explicit close followed by the destructor
  // closes the socket only once.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

CloudConfig configAt(int port) {
  CloudConfig config = CloudConfig::demo();
  config.useEmulator("127.0.0.1:" + std::to_string(port));
  // Both limits at 300 ms keep the never-answering case short.
  config.timeouts.connect = std::chrono::milliseconds(300);
  config.timeouts.total = std::chrono::milliseconds(300);
  return config;
}

TEST(Http, AServerThatNeverAnswersEndsInATimeout) {
  SilentPort silent;
  const auto result = IdentityClient(configAt(silent.port())).signInWithPassword("a@b.c", "senha1");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.status().kind, ErrorKind::Timeout) << result.status().message;
  // The status stays 0 because no response line was ever received.
  EXPECT_EQ(result.status().httpStatus, 0);
}

TEST(Http, ARefusedConnectionIsATransportError) {
  SilentPort closed;
  // Closing the listener frees the port, so the connect is refused, unlike the silent case where
  // it is accepted and then starves.
  closed.close();
  const auto result = IdentityClient(configAt(closed.port())).signInWithPassword("a@b.c", "senha1");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.status().kind, ErrorKind::Transport) << result.status().message;
}

TEST(Http, ErrorAnswersBecomeFailuresWithTheServiceCode) {
  struct Case {
    long status;
    const char* body;
    const char* code;
    const char* message;
  };
  // Rows show where the code comes from: the message text before " : ", the "status" field, an
  // array-wrapped body, or a string "error" with "error_description". When the body gives no code,
  // one follows from the HTTP status, and the message is the raw body or, for an empty body, "HTTP
  // 503".
  const Case cases[] = {
      {400, R"({"error":{"code":400,"message":"TOO_MANY_ATTEMPTS_TRY_LATER : Try later."}})",
       "TOO_MANY_ATTEMPTS_TRY_LATER", "TOO_MANY_ATTEMPTS_TRY_LATER : Try later."},
      {409, R"({"error":{"code":409,"message":"Document already exists: x","status":"ALREADY_EXISTS"}})",
       "ALREADY_EXISTS", "Document already exists: x"},
      {404, R"({"error":{"code":404,"message":"Not Found."}})", "NOT_FOUND", "Not Found."},
      {400, R"([{"error":{"code":400,"message":"bad","status":"INVALID_ARGUMENT"}}])", "INVALID_ARGUMENT", "bad"},
      {400, R"({"error":"invalid_grant","error_description":"Bad Request"})", "invalid_grant", "Bad Request"},
      {502, "<html>Bad Gateway</html>", "INTERNAL", "<html>Bad Gateway</html>"},
      {503, "", "UNAVAILABLE", "HTTP 503"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const Status status = statusOf(HttpResponse{c.status, c.body});
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.kind, ErrorKind::Service);
    EXPECT_EQ(status.httpStatus, c.status);
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(status.message, c.message);
  }
}

TEST(Http, ASuccessThatCannotBeReadIsNoSuccess) {
  // A 200 whose body is not JSON must become BadAnswer rather than an ok result.
  EXPECT_EQ(jsonOf(Result<HttpResponse>(HttpResponse{200, "<html>"})).status().kind, ErrorKind::BadAnswer);
  EXPECT_FALSE(Result<int>(Status::success()).ok());  // a success without a value is refused
}

}  // namespace
}  // namespace qv::cloud
