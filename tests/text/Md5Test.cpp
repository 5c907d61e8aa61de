#include "Md5.h"

#include <gtest/gtest.h>

using namespace qv::text;

TEST(Md5, HashesSingleByteTextInUpperHex) {
  EXPECT_EQ(Md5HexUpper(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(Md5HexUpper("SENHA"), "85EE0FE4F155A9AF2657D85054AD63CA");
}

TEST(Md5, PasswordIsUpperCasedAndHashedAsWindows1252Bytes) {
  EXPECT_EQ(PasswordHash("senha"), "85EE0FE4F155A9AF2657D85054AD63CA");
  // "AÇÃO123" as single bytes; its UTF-8 bytes would give F19032A5638848DE3A4679062AB92DFF.
  EXPECT_EQ(PasswordHash("ação123"), "E4046B59F6F5C5330EBCAEAECFCC4AF6");
}
