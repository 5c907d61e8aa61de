#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include "platform/os/Files.h"
#include "platform/text/JsonFromOutside.h"

namespace qv::cloudstub {

using Json = nlohmann::ordered_json;

void sendJson(httplib::Response& res, int status, const Json& body);
// The Google API error shape: {"error":{"code":..,"message":..,"status":..}}; `status` left out when empty.
void sendError(httplib::Response& res, int code, const std::string& message, const std::string& status = {});

// The token of "Authorization: Bearer X" (or the older "Firebase X"); empty when there is none.
std::string bearerToken(const httplib::Request& req);

enum class Access { Allowed, Missing, Invalid };
using AccessCheck = std::function<Access(const httplib::Request&)>;

struct Refusal {
  int code;
  std::string message, status;
};
// True when the request may go on; otherwise answers the refusal for a missing or an invalid token.
bool admit(const AccessCheck& access, const httplib::Request& req, httplib::Response& res, const Refusal& missing,
           const Refusal& invalid);

// A regular expression matching `text` literally (route paths contain dots).
std::string literalPattern(std::string_view text);

std::string randomText(std::size_t length);  // letters and digits
std::string randomUuid();
std::string nowRfc3339();
long long nowMillis();

// Keeps the state in the data folder (whole file or nothing); a failure is told on stderr, the
// stand-in goes on serving from memory.
void saveFile(const std::filesystem::path& file, const std::string& data);
using qv::os::ReadFile;

}  // namespace qv::cloudstub
