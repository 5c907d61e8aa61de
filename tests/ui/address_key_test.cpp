// The key a client's address counts by.
#include <gtest/gtest.h>

#include "AddressKey.h"

namespace qv::ui::test {
namespace {

// One address, one key, however it is written; an IPv6 client's key is its /64 network.
TEST(AddressKeyTest, OneKeyPerAddressAndPerIPv6Network) {
  const std::vector<std::pair<std::vector<const char*>, const char*>> casos = {
      {{"192.0.2.7", "::ffff:192.0.2.7", "::FFFF:192.0.2.7", "::ffff:c000:207", "0:0:0:0:0:ffff:192.0.2.7",
        "[::ffff:192.0.2.7]:443", "192.0.2.7:8080"},
       "192.0.2.7"},
      {{"2001:db8:0:1::a", "2001:0DB8:0000:0001:0000:0000:0000:000b", "2001:db8:0:1:ffff:ffff:ffff:ffff",
        "[2001:db8:0:1::c]:443", "[2001:db8:0:1::d]", "2001:db8:0:1::e%eth0"},
       "2001:db8:0:1::/64"},
      {{"2001:db8:0:2::a"}, "2001:db8:0:2::/64"},
      {{"::1", "0:0:0:0:0:0:0:1"}, "::/64"},
      {{"fe80::1%eth0", "fe80::2"}, "fe80::/64"},
      // No address: as it is.
      {{"desconhecido"}, "desconhecido"},
      {{""}, ""},
      {{"2001:db8::1::2"}, "2001:db8::1::2"},
  };
  for (const auto& [escritas, chave] : casos)
    for (const char* escrita : escritas) EXPECT_EQ(AddressKey(escrita), chave) << escrita;
}

}  // namespace
}  // namespace qv::ui::test
