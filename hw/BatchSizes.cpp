//===- hw/BatchSizes.cpp - Batch, surface-state and heap sizes ------------===//
#include "hw/BatchSizes.h"

#include "core/context/DriverMutexes.h"
#include "core/context/Settings.h"

namespace qa {
namespace {

// Works out the byte sizes used for batch buffers, state heaps and the internal vertex buffer.
// Settings pass through deriveCommandBufferSizes into processSizes, which ensureCommandBufferSizes
// fills under a lock, and splitBatchBuffer divides a buffer by the sizes it is given. The
// remaining functions depend only on their arguments.
constexpr uint64_t kPage = 4096;
constexpr uint64_t kDefaultCommandBytes = 65536;
// Five eighths of the command default. The cases with one share set keep this ratio, so these
// constants and the 5 / 8 below must change together.
constexpr uint64_t kDefaultSurfaceStateBytes = 40960;
constexpr uint32_t kDefaultUseLimit = 65536;
constexpr uint32_t kMinimumShare = 8192;
constexpr uint32_t kInternalVertexMinimum = 65536;

CommandBufferSizes processSizes;

uint64_t roundToPage(uint64_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }

/// Rounded up to a page and raised to at least 8 KiB.
uint32_t share(uint64_t bytes) {
  const uint64_t rounded = roundToPage(bytes);
  return uint32_t(rounded < kMinimumShare ? kMinimumShare : rounded);
}

/// c rounded to a page: up when it is at most half a page short of the next
/// page, else down.
uint32_t roundToNearPage(uint64_t c) {
  const uint64_t below = c / kPage * kPage;
  if (below == c)
    return uint32_t(c);
  const uint64_t above = below + kPage;
  // A tie goes up: 10240 lies 2048 below 12288 and becomes 12288, while 10239 becomes 8192.
  return uint32_t(above - c <= kPage / 2 ? above : below);
}

} // namespace

CommandBufferSizes deriveCommandBufferSizes(int32_t commandSetting, int32_t surfaceStateSetting,
                                            int32_t useLimitSetting) {
  CommandBufferSizes sizes{};
  const int64_t c = commandSetting;
  const int64_t s = surfaceStateSetting;
  if (c <= 0 && s <= 0) {
    sizes.commandBytes = uint32_t(kDefaultCommandBytes);
    sizes.surfaceStateBytes = uint32_t(kDefaultSurfaceStateBytes);
  } else if (c <= 0) {
    // A surface-state setting of 20480 alone gives 20480 * 65536 / 40960 = 32768 command bytes.
    sizes.commandBytes = share(uint64_t(s) * kDefaultCommandBytes / kDefaultSurfaceStateBytes);
    sizes.surfaceStateBytes = share(uint64_t(s));
  } else if (s > 0) {
    sizes.commandBytes = share(uint64_t(c));
    sizes.surfaceStateBytes = share(uint64_t(s));
  } else if (roundToPage(uint64_t(c)) < kMinimumShare) {
    sizes.commandBytes = sizes.surfaceStateBytes = kMinimumShare;
  } else {
    sizes.commandBytes = uint32_t(roundToPage(uint64_t(c)));
    // Derived from the rounded command share: a setting of 100000 becomes 102400, and 64000 is
    // then rounded up to 65536.
    sizes.surfaceStateBytes = share(uint64_t(sizes.commandBytes) * 5 / 8);
  }
  // A fresh batch buffer is sized in 32 bits: shares it cannot hold are
  // refused for the defaults.
  if (uint64_t(sizes.commandBytes) + sizes.surfaceStateBytes > UINT32_MAX) {
    sizes.commandBytes = uint32_t(kDefaultCommandBytes);
    sizes.surfaceStateBytes = uint32_t(kDefaultSurfaceStateBytes);
  }
  sizes.kernelCommandBufferSize = sizes.commandBytes + sizes.surfaceStateBytes;
  // Zero is kept as a limit; only negative values take the default.
  sizes.useLimit = useLimitSetting < 0 ? kDefaultUseLimit : uint32_t(useLimitSetting);
  return sizes;
}

void computeCommandBufferSizes() {
  SettingsValues& values = settings();
  processSizes = deriveCommandBufferSizes(values.OGL_commandBufferSize, values.OGL_surfaceStateBufferSize,
                                          values.OGL_commandBufferUseLimit);
  values.OGL_commandBufferSize = int32_t(processSizes.commandBytes);
  values.OGL_surfaceStateBufferSize = int32_t(processSizes.surfaceStateBytes);
  values.OGL_commandBufferUseLimit = int32_t(processSizes.useLimit);
}

void ensureCommandBufferSizes() {
  DriverMutexLock lock(contextCountMutex);
  // Any computed sum is at least 16384, so zero means not computed yet. The lock covers both the
  // test and the computation.
  if (processSizes.kernelCommandBufferSize == 0)
    computeCommandBufferSizes();
}

// Reads without the lock, so callers need ensureCommandBufferSizes to have run first.
const CommandBufferSizes& commandBufferSizes() { return processSizes; }

bool splitBatchBuffer(uint32_t batchBytes, const CommandBufferSizes& sizes, BatchSplit& split) {
  if (batchBytes < kMinimumBatchBufferBytes || sizes.kernelCommandBufferSize == 0)
    return false;
  if (batchBytes >= sizes.kernelCommandBufferSize) {
    split.commandCapacity = sizes.commandBytes;
    split.surfaceStateRequest = sizes.surfaceStateBytes;
    return true;
  }
  // With the default sizes, 32768 bytes give 20164, which rounds to 20480 for commands and leaves
  // 12288 for surface states.
  const uint64_t c = uint64_t(batchBytes) * sizes.commandBytes / sizes.kernelCommandBufferSize;
  uint32_t capacity = roundToNearPage(c);
  if (capacity < kMinimumShare)
    capacity = kMinimumShare;
  uint32_t surface = batchBytes - capacity;
  // The first test catches a subtraction that wrapped. The minimum batch size guarantees at least
  // 8192 command bytes after this correction.
  if (batchBytes < capacity || surface < kMinimumSurfaceStateBytes) {
    surface = kMinimumSurfaceStateBytes;
    capacity = batchBytes - kMinimumSurfaceStateBytes;
  }
  split.commandCapacity = capacity;
  split.surfaceStateRequest = surface;
  return true;
}

uint32_t heapRewindLimit(uint32_t size, uint32_t percent, uint32_t headroom) {
  const uint32_t byPercent = size * percent / 100;
  // For 8192 bytes and a headroom of 10240 this wraps to a huge value, so the percentage wins.
  const uint32_t byHeadroom = size - headroom;
  const uint32_t limit = byPercent < byHeadroom ? byPercent : byHeadroom;
  return limit < 32 ? 32 : limit;
}

InternalVertexSizing internalVertexSizing(uint32_t requested, uint32_t percent) {
  InternalVertexSizing sizing;
  sizing.size = requested < kInternalVertexMinimum ? kInternalVertexMinimum : requested;
  // Both bounds use the requested size: 131072 at 75 percent gives 98304 against 65536, so the
  // limit is 65536.
  const uint32_t byPercent = requested * percent / 100;
  const uint32_t byHeadroom = requested - kInternalVertexMinimum;
  sizing.limit = byPercent < byHeadroom ? byPercent : byHeadroom;
  return sizing;
}

} // namespace qa
