#pragma once
// The key a client's address counts by wherever the server shares something out by address.
#include <string>
#include <string_view>

namespace qv::ui {

// An IPv4 address as dotted decimal; an IPv4-mapped IPv6 address as its IPv4 address; any other
// IPv6 address as its /64 network ("2001:db8:0:1::/64"), since every IPv6 client holds a whole
// /64 and could otherwise count as many clients as it likes. One address gives one key however it
// is written (leading zeros, "::" forms, case, brackets, a zone, a port). Text that is no address
// counts as it is.
std::string AddressKey(std::string_view address);

}  // namespace qv::ui
