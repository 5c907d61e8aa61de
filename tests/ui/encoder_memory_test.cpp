// The compressors of per-request replies take their large tables from what the last ones left.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/ui/EncoderMemory.h"
#include "platform/ui/ReplyEncoding.h"

namespace qv::ui {
namespace {

std::string Page(int n) {
  std::string page = "<!DOCTYPE html><html><body>";
  for (int i = 0; page.size() < 3000; ++i) page += "<div class=\"linha" + std::to_string((i * n) % 13) + "\">" + std::to_string(i) + "</div>";
  return page + "</body></html>";
}

TEST(EncoderMemoryTest, ARepliesCompressorTakesTheTablesTheLastOneLeft) {
  for (ContentCoding coding : {ContentCoding::Brotli, ContentCoding::Gzip}) {
    const int level = coding == ContentCoding::Brotli ? kReplyBrotliLevel : kReplyGzipLevel;
    ASSERT_TRUE(CompressedIfSmaller(Page(1), coding, level));
    const EncoderMemory::Counts before = EncoderMemory::Shared().Read();
    ASSERT_TRUE(CompressedIfSmaller(Page(2), coding, level));
    const EncoderMemory::Counts after = EncoderMemory::Shared().Read();
    EXPECT_EQ(after.fresh, before.fresh) << CodingName(coding);
    EXPECT_GT(after.reused, before.reused) << CodingName(coding);
  }
}

// However many compress at once, what stays kept is bounded; each body still decodes as itself
// (the HTTP tests decode them).
TEST(EncoderMemoryTest, WhatIsKeptStaysBoundedWhenManyCompressAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 48; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(CompressedIfSmaller(Page(t + i), t % 2 ? ContentCoding::Brotli : ContentCoding::Gzip, 5));
    });
  for (auto& t : threads) t.join();
  EXPECT_LE(EncoderMemory::Shared().Read().keptBytes, EncoderMemory::kKeptAtMost);
  EXPECT_GT(EncoderMemory::Shared().Read().keptBytes, 0u);
}

}  // namespace
}  // namespace qv::ui
