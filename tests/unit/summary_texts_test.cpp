// The kilobytes the summary shows for the byte counter.
#include "ui/summary_texts.h"

#include <gtest/gtest.h>

namespace {

TEST(SummaryTextsTest, KilobytesShownRoundsToNearestWithHalfDownAndNothingBelowOne) {
  struct Case {
    uint64_t bytes;
    uint32_t kilobytes;
  };
  const Case cases[] = {
      {0, 0},
      {1, 1},  // any nonzero amount below 1024 shows 1
      {511, 1},
      {512, 1},
      {1023, 1},
      {1024, 1},
      {1024 + 511, 1},
      {1024 + 512, 1},  // a remainder of exactly 512 rounds down
      {1024 + 513, 2},
      {2047, 2},
      {2048, 2},
      {10 * 1024 + 512, 10},
      {10 * 1024 + 513, 11},
      {0xFFFFFFFFu - 1023, 4194303},        // 2^32 - 1024: whole kilobytes
      {0xFFFFFFFFu - 511, 4194303},         // remainder 512
      {0xFFFFFFFFu - 510, 4194304},         // remainder 513
      {0xFFFFFFFFu, 4194304},               // 2^32 - 1
      {0x100000000u, 4194304},              // 4 GiB: no longer wraps to 0
      {150ull << 30, 150u << 20},           // 150 GiB
      {(uint64_t(0xFFFFFFFFu) << 10) + 513, 0xFFFFFFFFu},  // past 4 TiB the value stays at the top
  };
  for (const Case& c : cases) EXPECT_EQ(KilobytesShown(c.bytes), c.kilobytes) << c.bytes << " bytes";
}

}  // namespace
