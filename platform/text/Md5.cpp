/*
 * Hashes text as Windows-1252 bytes with OpenSSL's MD5 and writes the digest as 32 upper-case hex
 * digits. PasswordHash upper-cases the text before hashing it.
 */
#include "Md5.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "Cp1252.h"
#include "Utf8.h"

namespace qv::text {

std::string Md5HexUpper(std::string_view utf8) {
  // Converting first makes an accented letter hash as its single byte.
  const std::string bytes = Utf8ToCp1252(utf8);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("Falha ao calcular o MD5.");
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

// Upper-casing first makes "abc" and "ABC" give the same hash.
std::string PasswordHash(std::string_view password) { return Md5HexUpper(UpperCase(password)); }

}  // namespace qv::text
