/*
 * Chooses a content coding for a reply from Accept-Encoding (Brotli before gzip) and compresses
 * with encoders that allocate through the shared EncoderMemory. A compressed result is kept only
 * when it is smaller than the input. SetReply is the entry point: types that are not compressible
 * go out as they are; the rest get Vary, a coding (identity when a Range is asked), and then
 * EncodeAs or a RepeatedReply cache. RepeatedReply keeps one encoded copy per coding of a body
 * that repeats and drops them all when the body changes. SetEncodedBody installs the bytes so the
 * library neither compresses them again nor copies them.
 */
#include "ReplyEncoding.h"

#include <brotli/encode.h>
#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "EncoderMemory.h"
#include "platform/text/TextHelpers.h"

namespace qv::ui {

namespace {

// Whether an `Accept-Encoding` value takes `coding`, by name or through "*", unless its weight is 0.
bool Accepts(std::string_view acceptEncoding, std::string_view coding) {
  // named: the coding is listed with a weight above zero; wildcard: the last "*" item in the list
  // accepts.
  bool named = false, wildcard = false;
  while (!acceptEncoding.empty()) {
    const std::size_t comma = acceptEncoding.find(',');
    std::string_view item = acceptEncoding.substr(0, comma);
    // With no comma left, this item is the last one and the loop ends after it.
    acceptEncoding = comma == std::string_view::npos ? std::string_view() : acceptEncoding.substr(comma + 1);
    const std::size_t semicolon = item.find(';');
    const std::string_view name = qv::text::TrimmedView(item.substr(0, semicolon));
    bool refused = false;
    if (semicolon != std::string_view::npos) {
      std::string_view parameter = qv::text::TrimmedView(item.substr(semicolon + 1));
      // Only a "q=" parameter is read; a weight of zero, or text strtod cannot read (it gives 0),
      // refuses: "gzip;q=abc" refuses gzip, while a bare "q=" is too short and refuses nothing.
      if (parameter.size() > 2 && (parameter[0] == 'q' || parameter[0] == 'Q') && parameter[1] == '=')
        refused = std::strtod(std::string(parameter.substr(2)).c_str(), nullptr) <= 0.0;
    }
    if (qv::text::SameLetters(name, coding)) {
      // An explicit refusal beats any "*", before or after it: "*, br;q=0" does not accept br.
      if (refused) return false;
      named = true;
    } else if (name == "*") {
      wildcard = !refused;
    }
  }
  // "gzip, *;q=0" accepts gzip only; "*" alone accepts both br and gzip.
  return named || wildcard;
}

// The smallest window that holds `size` bytes: a larger one only makes the encoder's tables larger.
int WindowFor(std::size_t size) {
  // A window of 2^bits holds 2^bits - 16 bytes: 5000 bytes climbs 10→13 (8176 ≥ 5000); larger
  // bodies stop at the default window.
  int bits = BROTLI_MIN_WINDOW_BITS;
  while (bits < BROTLI_DEFAULT_WINDOW && (std::size_t{1} << bits) - 16 < size) ++bits;
  return bits;
}

std::string Brotli(std::string_view data, int level) {
  EncoderMemory& memory = EncoderMemory::Shared();
  // The unique_ptr destroys the encoder on every return path, failures included.
  const std::unique_ptr<BrotliEncoderState, void (*)(BrotliEncoderState*)> state(
      BrotliEncoderCreateInstance(&EncoderMemory::BrotliAlloc, &EncoderMemory::BrotliFree, &memory),
      &BrotliEncoderDestroyInstance);
  // Sized to the worst case so one FINISH call has room for the whole stream; a zero bound is
  // treated as failure.
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  if (!state || out.empty()) return {};
  BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_QUALITY, static_cast<std::uint32_t>(level));
  BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_LGWIN, static_cast<std::uint32_t>(WindowFor(data.size())));
  // Capped at 1 GiB so the hint fits the 32-bit parameter.
  BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_SIZE_HINT, static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), 1u << 30)));
  std::size_t inLeft = data.size(), outLeft = out.size();
  const auto* in = reinterpret_cast<const std::uint8_t*>(data.data());
  auto* next = reinterpret_cast<std::uint8_t*>(out.data());
  // One call must take all input and end the stream; anything less is failure, which returns an
  // empty string.
  if (!BrotliEncoderCompressStream(state.get(), BROTLI_OPERATION_FINISH, &inLeft, &in, &outLeft, &next, nullptr) ||
      !BrotliEncoderIsFinished(state.get()))
    return {};
  // outLeft is the room left unused at the end of the buffer.
  out.resize(out.size() - outLeft);
  return out;
}

std::string Gzip(std::string_view data, int level) {
  // Zero-initialised so unset fields start empty; opaque is the pointer zlib passes to the
  // allocation functions.
  z_stream stream{};
  stream.zalloc = &EncoderMemory::ZlibAlloc;
  stream.zfree = &EncoderMemory::ZlibFree;
  stream.opaque = &EncoderMemory::Shared();
  // 15 + 16: the largest window, with gzip's header and trailer.
  if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // Room beyond deflateBound, so a single Z_FINISH call can end the stream.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
  // zlib's input pointer is not const; deflate only reads through it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
  // total_out is read before deflateEnd releases the stream.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return done ? out : std::string();
}

}  // namespace

// Weights only decide refusal, never order: "gzip;q=1, br;q=0.1" still gets Brotli.
ContentCoding PreferredCoding(std::string_view acceptEncoding) {
  if (Accepts(acceptEncoding, "br")) return ContentCoding::Brotli;
  if (Accepts(acceptEncoding, "gzip")) return ContentCoding::Gzip;
  return ContentCoding::Identity;
}

const char* CodingName(ContentCoding coding) {
  switch (coding) {
    case ContentCoding::Brotli: return "br";
    case ContentCoding::Gzip: return "gzip";
    case ContentCoding::Identity: break;
  }
  // Identity has no name; SetEncodedBody never writes a Content-Encoding header for it.
  return "";
}

bool CompressibleType(std::string_view contentType) {
  // Parameters after ';' are dropped and the comparison is exact, so "Text/HTML" does not count as
  // compressible.
  const std::string_view type = qv::text::TrimmedView(contentType.substr(0, contentType.find(';')));
  static constexpr std::string_view kOthers[] = {"application/javascript", "application/json",  "application/xml",
                                                 "image/svg+xml",          "font/ttf",          "font/otf",
                                                 "application/vnd.ms-fontobject"};
  return type.rfind("text/", 0) == 0 || std::find(std::begin(kOthers), std::end(kOthers), type) != std::end(kOthers);
}

std::optional<std::string> CompressedIfSmaller(std::string_view data, ContentCoding coding, int level) {
  if (coding == ContentCoding::Identity) return std::nullopt;
  std::string compressed = coding == ContentCoding::Brotli ? Brotli(data, level) : Gzip(data, level);
  // A failed encoder or a result no smaller than the input means the caller sends the bytes
  // uncompressed.
  if (compressed.empty() || compressed.size() >= data.size()) return std::nullopt;
  return compressed;
}

void SetEncodedBody(httplib::Response& res, std::shared_ptr<const std::string> bytes, const std::string& contentType,
                    ContentCoding encoding) {
  if (encoding != ContentCoding::Identity) res.set_header("Content-Encoding", CodingName(encoding));
  // An empty body gets only its type: no content and no provider.
  if (bytes->empty()) {
    res.body.clear();
    res.set_header("Content-Type", contentType);
    return;
  }
  // A type the library never compresses goes as content, whose ranges (several at once too) it
  // serves in full.
  if (!CompressibleType(contentType)) return res.set_content(*bytes, contentType);
  // A body of known length given through a provider is sent as it is: the library compresses
  // only bodies set as content.
  const std::size_t size = bytes->size();
  // The lambda owns a shared reference, so a cached string serves many responses without copies
  // and lives until the last of them is sent.
  res.set_content_provider(size, contentType,
                           [bytes = std::move(bytes)](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(bytes->data() + offset, length);
                           });
}

namespace {

// `body` compressed with `coding` where it pays; the coding it now has.
ContentCoding EncodeAs(std::string& body, std::string_view contentType, ContentCoding coding) {
  // Bodies below kReplyCompressFrom, or of types that are not compressible, stay identity without
  // trying an encoder.
  if (coding == ContentCoding::Identity || body.size() < kReplyCompressFrom || !CompressibleType(contentType))
    return ContentCoding::Identity;
  auto compressed = CompressedIfSmaller(body, coding, coding == ContentCoding::Brotli ? kReplyBrotliLevel : kReplyGzipLevel);
  if (!compressed) return ContentCoding::Identity;
  body = std::move(*compressed);
  return coding;
}

}  // namespace

ContentCoding EncodeReply(std::string& body, std::string_view contentType, std::string_view acceptEncoding) {
  return EncodeAs(body, contentType, PreferredCoding(acceptEncoding));
}

std::pair<std::shared_ptr<const std::string>, ContentCoding> RepeatedReply::Encoded(std::string body,
                                                                                    std::string_view contentType,
                                                                                    ContentCoding coding) {
  std::lock_guard lock(mutex_);
  // A different body drops every kept encoding; the same body reuses them.
  if (body != body_) {
    body_ = body;
    kept_ = {};
  }
  // One slot per coding, indexed by the enum's value; kept.coding may be Identity when compression
  // did not pay, so that outcome is remembered and not retried.
  Kept& kept = kept_[static_cast<std::size_t>(coding)];
  if (!kept.bytes) {
    kept.coding = EncodeAs(body, contentType, coding);
    kept.bytes = std::make_shared<const std::string>(std::move(body));
  }
  // Shared ownership keeps the bytes alive for a response still sending them even after a new body
  // resets kept_.
  return {kept.bytes, kept.coding};
}

void SetReply(const httplib::Request& req, httplib::Response& res, std::string body, const std::string& contentType,
              RepeatedReply* repeated) {
  if (!CompressibleType(contentType)) {
    // As it is, whole: the library serves its ranges (several at once too) and never compresses it.
    res.body = std::move(body);
    res.set_header("Content-Type", contentType);
    return;
  }
  // Set before the choice, so caches separate answers by Accept-Encoding even when identity is
  // chosen.
  res.set_header("Vary", "Accept-Encoding");
  const ContentCoding wanted =
      req.has_header("Range") ? ContentCoding::Identity : PreferredCoding(req.get_header_value("Accept-Encoding"));
  if (repeated) {
    auto [bytes, coding] = repeated->Encoded(std::move(body), contentType, wanted);
    return SetEncodedBody(res, std::move(bytes), contentType, coding);
  }
  const ContentCoding coding = EncodeAs(body, contentType, wanted);
  SetEncodedBody(res, std::make_shared<const std::string>(std::move(body)), contentType, coding);
}

}  // namespace qv::ui
