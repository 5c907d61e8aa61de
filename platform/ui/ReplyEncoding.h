#pragma once
// How a reply's body goes on the wire: which compression a browser takes, and bodies handed to
// cpp-httplib so that it sends them as given. The library would otherwise compress every text
// reply itself, per request and at brotli's slowest level, whenever the browser offers it.
#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace qv::ui {

enum class ContentCoding { Identity, Gzip, Brotli };

// The best coding of those the server makes that an `Accept-Encoding` value takes: brotli, then
// gzip; one given "q=0" is refused.
ContentCoding PreferredCoding(std::string_view acceptEncoding);
// Its token for `Content-Encoding` ("br", "gzip"; empty for the identity).
const char* CodingName(ContentCoding coding);

// Types worth compressing: text, scripts, JSON, XML, SVG (a text) and uncompressed fonts. Never
// PDFs, other images, archives, media or compressed fonts, which compression does not shrink.
bool CompressibleType(std::string_view contentType);

// `data` compressed with `coding` at `level` (brotli 0-11, gzip 1-9), only when it comes out
// smaller than `data`: a compressed form that is not is never sent.
std::optional<std::string> CompressedIfSmaller(std::string_view data, ContentCoding coding, int level);

// The levels of replies made per request: a few tenths of a millisecond for a page, far below
// what the bytes they save take on a slow office link. Smaller bodies go as they are.
constexpr int kReplyBrotliLevel = 5;
constexpr int kReplyGzipLevel = 6;
constexpr std::size_t kReplyCompressFrom = 1024;

// `body` made ready for a client that sends `acceptEncoding`: compressed with its preferred
// coding where it pays (a compressible type, at least kReplyCompressFrom bytes, smaller after);
// the coding it now has.
ContentCoding EncodeReply(std::string& body, std::string_view contentType, std::string_view acceptEncoding);

// A reply made per request that comes out the same time after time (the shell page is the same
// for every visitor until the settings change): its encoded forms are kept for the last body
// made, so it is compressed once per coding rather than per request.
class RepeatedReply {
 public:
  // `body` encoded for `coding` as EncodeReply does, and the coding it has.
  std::pair<std::shared_ptr<const std::string>, ContentCoding> Encoded(std::string body, std::string_view contentType,
                                                                       ContentCoding coding);

 private:
  struct Kept {
    std::shared_ptr<const std::string> bytes;
    ContentCoding coding = ContentCoding::Identity;
  };
  std::mutex mutex_;
  std::string body_;
  std::array<Kept, 3> kept_;  // by the coding asked
};

// `body` as the reply, encoded as EncodeReply does unless a Range is asked (ranges are of the
// identity bytes); through `repeated`, when given, which keeps what it encoded last time.
void SetReply(const httplib::Request& req, httplib::Response& res, std::string body, const std::string& contentType,
              RepeatedReply* repeated = nullptr);

// `bytes` as the reply exactly as they are, `encoding` (a CodingName, or empty) as their
// Content-Encoding. The library serves HEAD and Range on them as on any body.
void SetEncodedBody(httplib::Response& res, std::shared_ptr<const std::string> bytes, const std::string& contentType,
                    ContentCoding encoding);

}  // namespace qv::ui
