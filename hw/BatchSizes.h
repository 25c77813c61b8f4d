//===- hw/BatchSizes.h - Batch, surface-state and heap sizes --------------===//
//
// The size arithmetic of the batch code: the process-wide command and
// surface-state shares of a kernel batch buffer, the split of a smaller
// batch buffer between the two, and the rewind thresholds of the state
// heaps and the internal vertex buffer. Pure functions, so the sizing is
// checked apart from any kernel object.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

/// The process-wide batch sizes, in bytes.
struct CommandBufferSizes {
  /// Command share of a batch buffer (OGL_commandBufferSize).
  uint32_t commandBytes;
  /// Surface-state share (OGL_surfaceStateBufferSize).
  uint32_t surfaceStateBytes;
  /// commandBytes + surfaceStateBytes: the size of a fresh batch buffer.
  uint32_t kernelCommandBufferSize;
  /// OGL_commandBufferUseLimit.
  uint32_t useLimit;
};

/// Derives the sizes from the settings' values: non-positive shares take
/// their defaults or follow the other share, each share is rounded up to
/// 4 KiB and raised to at least 8 KiB, and a negative use limit becomes
/// 64 KiB. Shares whose sum does not fit 32 bits are refused: both take
/// their defaults.
CommandBufferSizes deriveCommandBufferSizes(int32_t commandSetting, int32_t surfaceStateSetting,
                                            int32_t useLimitSetting);

/// Derives the sizes from the settings block, writes the three settings
/// back in place and keeps the result process-wide. Runs before the first
/// context is attached.
void computeCommandBufferSizes();

/// computeCommandBufferSizes unless the sizes are computed already; safe to
/// call from contexts created at the same time.
void ensureCommandBufferSizes();

/// The sizes computed last by computeCommandBufferSizes (zero before).
const CommandBufferSizes& commandBufferSizes();

/// How a batch buffer of a given size is shared between commands and the
/// surface-state buffer.
struct BatchSplit {
  uint32_t commandCapacity;
  uint32_t surfaceStateRequest;
};

/// Smallest batch buffer a batch can begin in.
constexpr uint32_t kMinimumBatchBufferBytes = 16384;
/// Smallest surface-state buffer a batch asks for.
constexpr uint32_t kMinimumSurfaceStateBytes = 8192;

/// The split of a batch buffer of \p batchBytes; false when the buffer is
/// too small to begin a batch.
bool splitBatchBuffer(uint32_t batchBytes, const CommandBufferSizes& sizes, BatchSplit& split);

/// Rewind threshold of a state heap: max(32, min(size * percent / 100,
/// size - headroom)) in unsigned 32-bit arithmetic, so a size below the
/// headroom leaves the percentage alone to decide.
uint32_t heapRewindLimit(uint32_t size, uint32_t percent, uint32_t headroom);

/// Headrooms of the three allocated heaps.
constexpr uint32_t kDynamicStateHeadroom = 10240;
constexpr uint32_t kBindingTableHeadroom = 4096;
constexpr uint32_t kGatherTableHeadroom = 1024;

/// Size and rewind threshold of the internal vertex buffer.
struct InternalVertexSizing {
  uint32_t size;
  uint32_t limit;
};

/// From OGL_internalVertexBufferSize and its percent use limit: size at
/// least 64 KiB, limit min(size * percent / 100, size - 64 KiB) in unsigned
/// 32-bit arithmetic.
InternalVertexSizing internalVertexSizing(uint32_t requested, uint32_t percent);

} // namespace qa
