/*
 * Turns a client address into a counting key. Bare strips brackets, port and zone; inet_pton then
 * parses the result as IPv4 first and IPv6 second. inet_ntop writes the canonical spelling, so
 * differently written forms of one address meet.
 */
#include "AddressKey.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace qv::ui {

namespace {

// The address alone: without the brackets and port of "[v6]:port", the port of "v4:port" and a
// zone ("%eth0").
std::string_view Bare(std::string_view address) {
  // With no bracket, a single colon is read as "v4:port". Two or more colons mean a bare IPv6
  // address, which is kept whole.
  if (address.starts_with('[')) {
    const auto end = address.find(']');
    if (end != std::string_view::npos) address = address.substr(1, end - 1);
  } else if (const auto colon = address.find(':');
             colon != std::string_view::npos && address.find(':', colon + 1) == std::string_view::npos) {
    address = address.substr(0, colon);
  }
  return address.substr(0, address.find('%'));
}

std::string Spelled(int family, const void* binary) {
  char text[INET6_ADDRSTRLEN] = "";
  return ::inet_ntop(family, binary, text, sizeof text) ? std::string(text) : std::string();
}

}  // namespace

std::string AddressKey(std::string_view address) {
  const std::string bare(Bare(address));
  in_addr v4{};
  if (::inet_pton(AF_INET, bare.c_str(), &v4) == 1) return Spelled(AF_INET, &v4);
  in6_addr v6{};
  // Unparseable text comes back exactly as given, brackets and port included.
  if (::inet_pton(AF_INET6, bare.c_str(), &v6) != 1) return std::string(address);
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
    return Spelled(AF_INET, &v4);
  }
  // Zeroing bytes 8 to 15 keeps only the /64 prefix: "2001:db8:0:1:a::5" becomes
  // "2001:db8:0:1::/64".
  std::fill(v6.s6_addr + 8, v6.s6_addr + 16, 0);
  return Spelled(AF_INET6, &v6) + "/64";
}

}  // namespace qv::ui
