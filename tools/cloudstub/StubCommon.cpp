/*
 * Shared helpers for the HTTP handlers: JSON and error answers with an open CORS header,
 * bearer-token extraction, the admit gate built from an AccessCheck, escaping of route paths into
 * regular expressions, random ids, clock readings and all-or-nothing file saves.
 */
#include "cloudstub/StubCommon.h"

#include <openssl/rand.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>

#include "AtomicFile.h"
#include "cloud/Value.h"

namespace qv::cloudstub {

void sendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_header("Access-Control-Allow-Origin", "*");  // Google's web client may call from a page
  res.set_content(body.dump(), "application/json; charset=UTF-8");
}

void sendError(httplib::Response& res, int code, const std::string& message, const std::string& status) {
  Json error = {{"code", code}, {"message", message}};
  if (!status.empty()) error["status"] = status;
  sendJson(res, code, Json{{"error", std::move(error)}});
}

std::string bearerToken(const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  for (const std::string_view scheme : {"Bearer ", "Firebase "}) {
    // The length must exceed the scheme's, so a header of just "Bearer " yields an empty token.
    if (header.size() > scheme.size() && header.compare(0, scheme.size(), scheme) == 0) {
      return header.substr(scheme.size());
    }
  }
  return {};
}

bool admit(const AccessCheck& access, const httplib::Request& req, httplib::Response& res, const Refusal& missing,
           const Refusal& invalid) {
  // An empty AccessCheck admits every request.
  const Access verdict = access ? access(req) : Access::Allowed;
  if (verdict == Access::Allowed) return true;
  const Refusal& refusal = verdict == Access::Missing ? missing : invalid;
  sendError(res, refusal.code, refusal.message, refusal.status);
  return false;
}

std::string literalPattern(std::string_view text) {
  // Escapes each regex metacharacter, so "/securetoken.googleapis.com" becomes
  // "/securetoken\.googleapis\.com" and each dot matches only a dot.
  static constexpr std::string_view kSpecial = R"(\^$.|?*+()[]{})";
  std::string pattern;
  for (char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) pattern += '\\';
    pattern += c;
  }
  return pattern;
}

std::string randomText(std::size_t length) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string bytes(length, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(length));
  std::string text;
  // Each random byte picks one of the 62 characters by remainder; byte 200 gives 200 % 62 = 14,
  // which is 'O'.
  for (unsigned char b : bytes) text += kAlphabet[b % kAlphabet.size()];
  return text;
}

std::string randomUuid() {
  unsigned char b[16];
  RAND_bytes(b, sizeof b);
  // Keeps the low nibble and forces the high one: 0xAB becomes 0x4B, and below 0xFF becomes 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 1
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

std::string nowRfc3339() {
  // Truncated to whole microseconds before formatting.
  return cloud::formatTimestamp(std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()));
}

long long nowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void saveFile(const std::filesystem::path& file, const std::string& data) {
  // Errors are only reported, so a failed save never fails the request that caused it.
  try {
    std::filesystem::create_directories(file.parent_path());
    os::WriteFileAtomic(file, data);
  } catch (const std::exception& e) {
    std::cerr << "qv-cloudstub: cannot save " << file << ": " << e.what() << std::endl;
  }
}

}  // namespace qv::cloudstub
