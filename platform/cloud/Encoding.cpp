/*
 * Provides the byte-level encodings the cloud code needs. These are percent-encoding for URL
 * parts, standard and URL-safe base64 from two alphabets, and base64 MD5 digests of memory or a
 * file through OpenSSL's EVP interface. The digest helpers share newMd5 and finishBase64, which
 * are called in that order with updates between.
 */
#include "cloud/Encoding.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <memory>

namespace qv::cloud {

// Each other byte becomes '%' and the uppercase hex digits of its high and low nibble, so a space
// (0x20) becomes "%20". The reserve covers the case where every byte expands to three.
std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

namespace {

constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kBase64Url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int base64Digit(char c, std::string_view alphabet) {
  const auto at = alphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

// Each full group of three bytes becomes four characters. A leftover of one byte gives two
// characters and one of two bytes gives three, padded with "==" or "=" only in the standard form.
// Four bytes thus give 8 characters standard and 6 URL-safe.
std::string base64Encode(std::string_view data, bool urlSafe) {
  const std::string_view alphabet = urlSafe ? kBase64Url : kBase64;
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8) |
                       static_cast<unsigned char>(data[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  const std::size_t rest = data.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (rest == 2) out += alphabet[(v >> 6) & 63];
    if (!urlSafe) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

// Trailing '=' are stripped, so padded and unpadded input both decode. A length of 1 modulo 4 is
// refused, since one lone character holds only six bits. Bits collect six at a time and each time
// eight are pending the top byte is emitted; fewer than eight left over are dropped. Any character
// outside the chosen alphabet, including an '=' inside the text, fails.
std::optional<std::string> base64Decode(std::string_view text, bool urlSafe) {
  const std::string_view alphabet = urlSafe ? kBase64Url : kBase64;
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int digit = base64Digit(c, alphabet);
    if (digit < 0) return std::nullopt;
    // The unsigned buffer may shift old bits out of its top; only the pending bits below them are
    // read, so that loss is harmless.
    buffer = (buffer << 6) | static_cast<unsigned>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

namespace {

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

DigestContext newMd5() {
  DigestContext ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
  return ctx;
}

// The length comes from EVP, 16 bytes for MD5, and the digest is returned in padded standard
// base64.
std::string finishBase64(EVP_MD_CTX* ctx) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned length = 0;
  EVP_DigestFinal_ex(ctx, digest.data(), &length);
  return base64Encode(std::string_view(reinterpret_cast<const char*>(digest.data()), length));
}

}  // namespace

std::string md5Base64(std::string_view data) {
  auto ctx = newMd5();
  EVP_DigestUpdate(ctx.get(), data.data(), data.size());
  return finishBase64(ctx.get());
}

std::optional<std::string> md5Base64OfFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  auto ctx = newMd5();
  std::array<char, 64 * 1024> chunk{};
  // read fails on the last, partial chunk but gcount still counts its bytes, so they are digested
  // before the loop ends on a read of nothing.
  while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
    EVP_DigestUpdate(ctx.get(), chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  // End of file also sets failbit, so only badbit marks a real read error.
  if (in.bad()) return std::nullopt;
  return finishBase64(ctx.get());
}

}  // namespace qv::cloud
