// The vertex stage's upload pool on the simulated device with the GPU held
// back: while every buffer the pool made is in a batch the GPU has not run,
// the pool grows to 25 buffers; the next buffer it needs is the oldest one
// with a fresh backing object, taken without waiting for the GPU.
#include "hw/GpuResourcePool.h"

#include "tests/hw/HardwareHalfOnKernel.h"

#include <gtest/gtest.h>

#include <vector>

namespace qa {
namespace {

class ConstantRingOnKernel : public test::HardwareHalfOnKernel {
protected:
  GpuResourcePool& pool() { return *gpu.hardware.pools[0]; }

  /// Moves the pool to its next buffer, fills the whole buffer with
  /// \p word and records a use of it in the open batch, which is
  /// submitted when \p submit (the GPU does not run it yet). Two buffers a
  /// batch keep the batches in flight below the number at which the
  /// command buffer waits for the oldest.
  void fillNextBuffer(uint32_t word, bool submit) {
    // The current buffer is full, so any reservation moves on.
    ASSERT_EQ(pool().reserve(gpu, GpuResourcePool::kWriteGranule), 0u);
    ASSERT_EQ(pool().capacity, GpuResourcePool::kMinimumBufferBytes);
    const std::vector<uint32_t> words(GpuResourcePool::kMinimumBufferBytes / 4, word);
    ASSERT_EQ(pool().write(GpuResourcePool::kMinimumBufferBytes, words.data()), 0u);
    if (submit)
      useOnGpu(pool().current->kernelBuffer, false);
    else
      useInOpenBatch(pool().current->kernelBuffer, false);
  }
};

TEST_F(ConstantRingOnKernel, WithEveryBufferBusyTheOldestGetsAFreshObjectWithoutAWait) {
  fillNextBuffer(0, true);
  GpuResource* oldest = pool().current;
  const uint32_t oldHandle = objectHandle(oldest->kernelBuffer);
  for (uint32_t made = 2; made <= GpuResourcePool::kResourceCount; ++made) {
    fillNextBuffer(made, made % 2 == 1 || made == GpuResourcePool::kResourceCount);
    ASSERT_EQ(pool().inUse, made) << "a busy oldest buffer makes the pool grow";
  }
  const size_t waitsOnOld = waitCount(oldHandle);

  fillNextBuffer(GpuResourcePool::kResourceCount + 1, true);
  EXPECT_EQ(pool().inUse, GpuResourcePool::kResourceCount) << "no 26th buffer";
  EXPECT_EQ(pool().current, oldest) << "the oldest record is taken again";
  EXPECT_NE(objectHandle(oldest->kernelBuffer), oldHandle) << "with a fresh backing object";
  EXPECT_EQ(waitCount(oldHandle), waitsOnOld) << "taken without waiting for the GPU";
}

} // namespace
} // namespace qa
