// Batch, surface-state and heap sizing, as tables of settings and results.
#include "hw/BatchSizes.h"

#include "core/context/Settings.h"

#include <gtest/gtest.h>

namespace qa {
namespace {

// Sizes round up to a multiple of 4096 and never go below 8192, and a setting of zero or less
// counts as not given. When only one is given, the other follows at 8 to 5: 10000 becomes 12288
// for commands, and five eighths of that rounds up to 8192.
TEST(CommandBufferSizes, DerivedFromTheSettings) {
  struct Case {
    int32_t c, s, u;
    // The total is the sum of the two sizes and must fit in 32 bits. INT32_MAX rounds up to 2^31,
    // so two of them make 2^32 and the whole pair falls back to the defaults, while 2147479552
    // twice stays 8192 below that.
    uint32_t command, surface, total, useLimit;
  } cases[] = {
      {0, 0, -1, 65536, 40960, 106496, 65536},     // defaults
      {-5, -1, 4096, 65536, 40960, 106496, 4096},
      {10000, 0, -1, 12288, 8192, 20480, 65536},   // command share alone
      {20000, 0, -1, 20480, 16384, 36864, 65536},  // 5/8 of the command share
      {0, 20000, -1, 32768, 20480, 53248, 65536},  // surface share alone
      {3000, 0, -1, 8192, 8192, 16384, 65536},     // too small: both at the floor
      {8192, 0, -1, 8192, 8192, 16384, 65536},
      {100, 100, 7, 8192, 8192, 16384, 7},         // both given, raised to the floor
      {70000, 50000, -1, 73728, 53248, 126976, 65536},
      // Sums past 32 bits keep the defaults.
      {INT32_MAX, INT32_MAX, -1, 65536, 40960, 106496, 65536},
      {0, INT32_MAX, -1, 65536, 40960, 106496, 65536},   // 1.6 x s + s
      {INT32_MAX, 0, 9, 2147483648u, 1342177280u, 3489660928u, 9},  // fits: 13/8 of 2^31
      {2147479552, 2147479552, -1, 2147479552u, 2147479552u, 4294959104u, 65536},  // just fits
  };
  for (const Case& c : cases) {
    // The use limit is independent of the sizes and is not rounded: 7 stays 7, and -1 gives 65536.
    const CommandBufferSizes sizes = deriveCommandBufferSizes(c.c, c.s, c.u);
    EXPECT_EQ(sizes.commandBytes, c.command) << c.c << "," << c.s;
    EXPECT_EQ(sizes.surfaceStateBytes, c.surface) << c.c << "," << c.s;
    EXPECT_EQ(sizes.kernelCommandBufferSize, c.total) << c.c << "," << c.s;
    EXPECT_EQ(sizes.useLimit, c.useLimit) << c.u;
  }
}

TEST(CommandBufferSizes, ComputeWritesTheSettingsBack) {
  loadSettings();
  // A copy, because the settings are global to the process. The checks below are EXPECTs, which do
  // not end the test, so the restore at the end runs even when one fails.
  SettingsValues saved = settings();
  settings().OGL_commandBufferSize = 10000;
  settings().OGL_surfaceStateBufferSize = 0;
  settings().OGL_commandBufferUseLimit = -1;
  computeCommandBufferSizes();
  EXPECT_EQ(settings().OGL_commandBufferSize, 12288);
  EXPECT_EQ(settings().OGL_surfaceStateBufferSize, 8192);
  EXPECT_EQ(settings().OGL_commandBufferUseLimit, 65536);
  EXPECT_EQ(commandBufferSizes().kernelCommandBufferSize, 20480u);
  settings() = saved;
}

TEST(BatchSplit, SharesABatchBufferBetweenCommandsAndSurfaceStates) {
  const CommandBufferSizes defaults = deriveCommandBufferSizes(0, 0, -1);
  struct Case {
    uint32_t batch;
    // False when the batch cannot hold both floors: 8192 + 8192 = 16384, so 16383 is refused.
    bool begins;
    // The command share is batch * 65536 / 106496, rounded to the nearest 4096, and surface states
    // get the rest. Anything above the full size is split as if it were 106496.
    uint32_t capacity, surface;
  } cases[] = {
      {16383, false, 0, 0},
      {16384, true, 8192, 8192},
      {53248, true, 32768, 20480},    // proportional
      {106496, true, 65536, 40960},   // a full-sized buffer
      {200000, true, 65536, 40960},
      {20480, true, 12288, 8192},     // c = 12,603 rounds down
      {24576, true, 16384, 8192},     // c = 15,124 rounds up
  };
  for (const Case& c : cases) {
    BatchSplit split{};
    EXPECT_EQ(splitBatchBuffer(c.batch, defaults, split), c.begins) << c.batch;
    if (!c.begins)
      continue;
    EXPECT_EQ(split.commandCapacity, c.capacity) << c.batch;
    EXPECT_EQ(split.surfaceStateRequest, c.surface) << c.batch;
    EXPECT_LE(split.commandCapacity + split.surfaceStateRequest, c.batch > 106496 ? 106496u : c.batch);
  }
}

TEST(HeapLimits, DefaultsAndWrappingHeadroom) {
  struct Case {
    // The limit is the smaller of the percentage and size minus headroom, with fractions dropped:
    // 80 percent of 524288 is 419430.
    uint32_t size, percent, headroom, limit;
  } cases[] = {
      {524288, 80, kDynamicStateHeadroom, 419430},
      {131072, 80, kBindingTableHeadroom, 104857},
      {524288, 80, kGatherTableHeadroom, 419430},
      {2048, 80, kBindingTableHeadroom, 1638},    // size - headroom wraps and is ignored
      {16384, 100, kDynamicStateHeadroom, 6144},  // headroom decides
      {10, 50, kGatherTableHeadroom, 32},         // never below 32
      {0, 80, kDynamicStateHeadroom, 32},
  };
  for (const Case& c : cases)
    EXPECT_EQ(heapRewindLimit(c.size, c.percent, c.headroom), c.limit) << c.size << " " << c.percent;
}

TEST(HeapLimits, InternalVertexBuffer) {
  struct Case {
    uint32_t requested, percent, size, limit;
  } cases[] = {
      {262144, 70, 262144, 183500},
      {131072, 100, 131072, 65536},
      {1000, 70, 65536, 700},  // below the floor: the wrapped headroom is ignored
  };
  for (const Case& c : cases) {
    // Only the size is raised to 65536. The limit still follows the requested number, so 1000 at
    // 70 percent gives 700.
    const InternalVertexSizing sizing = internalVertexSizing(c.requested, c.percent);
    EXPECT_EQ(sizing.size, c.size) << c.requested;
    EXPECT_EQ(sizing.limit, c.limit) << c.requested;
  }
}

} // namespace
} // namespace qa
