// The stage upload pool as the ring the default uniform blocks go through:
// reservations that fit only resize the surface, buffers of 16 times the
// request (at least 16 KiB, in 4 KiB steps), idle buffers taken again by
// the GPU's completed serial through 26 positions, growth to 25 buffers
// while the oldest is busy, then its backing discarded (with the retry
// after a "busy" map), and the failures a draw sees.
#include "tests/hw/HardwareHalfFixture.h"

#include "hw/GpuResourcePool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qa {
namespace {

// Result codes that reserve and write return on failure, compared against 0 for success.
constexpr uint32_t kOutOfMemory = 0x0505;
constexpr uint32_t kInvalidOperation = 0x0502;

/// The surface-state element count - 1 of a buffer image: width bits 0-6
/// of dword 2, height bits 16-29 of dword 2, depth from bit 21 of dword 3.
uint32_t lastElement(const uint32_t (&image)[16]) {
  // The three fields join into one number, low bits first. A 5000-byte request has 313 elements,
  // so the count less one is 312, split as 56 in the width bits and 2 in the height bits (2 * 128
  // + 56).
  return (image[2] & 0x7F) | ((image[2] >> 16) & 0x3FFF) << 7 | ((image[3] >> 21) & 0x3FF) << 21;
}

// Drives one pool of an attached context. The tests play the GPU by setting batch serials, so
// whether a buffer is busy depends on setBusy alone.
class ConstantRing : public HardwareHalfFixture {
protected:
  void SetUp() override {
    HardwareHalfFixture::SetUp();
    attach();
    ASSERT_NE(gpu.indirectState.statusMapping, nullptr);
    // The completed serial the pool compares with: a buffer last used by batch 101 is busy, one
    // last used by batch 95 is idle.
    gpu.indirectState.statusMapping[1] = kCompleted;
    pool = gpu.hardware.pools[kComputePoolIndex];
    ASSERT_NE(pool, nullptr);
  }

  /// Marks \p buffer as read by a batch the GPU has not finished, or idle.
  void setBusy(const GpuResource* buffer, bool busy) {
    // Use is recorded per hardware context, so the slot must be the one of the context that
    // reserves.
    ContextSlot& use = getContextSlot(buffer->kernelBuffer->contextSlots, gpu.indirectState.hardwareContextIndex);
    use.lastBatchSerial = busy ? kCompleted + 1 : kCompleted - 5;
    use.firstMark = use.lastBatchSerial;
  }

  /// Fills what is left of the current buffer, then reserves 64 bytes,
  /// which makes the pool move on.
  uint32_t moveOn() {
    if (pool->current) {
      // Capacity is a multiple of 4 KiB and the cursor moves in 64-byte steps, so this fill ends
      // exactly at the capacity and the following 64 bytes cannot fit.
      const uint32_t left = pool->capacity - pool->cursor;
      EXPECT_EQ(pool->reserve(gpu, left), 0u);
      std::vector<uint8_t> bytes(left, 0x11);
      EXPECT_EQ(pool->write(left, bytes.data()), 0u);
    }
    return pool->reserve(gpu, 64);
  }

  static constexpr uint64_t kCompleted = 100;
  GpuResourcePool* pool = nullptr;
};

TEST_F(ConstantRing, NewBuffersAreSixteenTimesTheRequestInFourKibStepsAndAtLeastSixteenKib) {
  // 1040 * 16 is 16640, which rounds up to five 4 KiB steps, 20480. 64 * 16 is only 1024 and is
  // raised to the minimum.
  struct Case {
    uint32_t bytes;
    uint32_t capacity;
  } cases[] = {{64, 16384}, {1024, 16384}, {1040, 20480}, {4096, 65536}, {5000, 81920}};
  for (const Case& c : cases) {
    // Without the release, the 16 KiB buffer of the first case would also hold the second request
    // and no new size would be chosen.
    pool->releaseAll(port);
    ASSERT_EQ(pool->reserve(gpu, c.bytes), 0u) << c.bytes;
    EXPECT_EQ(pool->capacity, c.capacity) << c.bytes;
    EXPECT_EQ(pool->cursor, 0u);
    EXPECT_EQ(lastElement(pool->surfaceImage), (c.bytes + 15) / 16 - 1) << "16-byte elements over the request";
  }
}

TEST_F(ConstantRing, AReservationThatFitsOnlyResizesTheSurface) {
  ASSERT_EQ(pool->reserve(gpu, 256), 0u);
  const uint8_t block[256] = {1, 2, 3};
  ASSERT_EQ(pool->write(256, block), 0u);
  const uint32_t generation = pool->generation;
  const uint64_t creates = port.createCalls, maps = port.mapCalls;
  uint32_t before[16];
  std::memcpy(before, pool->surfaceImage, sizeof before);

  ASSERT_EQ(pool->reserve(gpu, 200), 0u);
  EXPECT_EQ(port.createCalls, creates);
  EXPECT_EQ(port.mapCalls, maps);
  EXPECT_EQ(pool->generation, generation);
  EXPECT_EQ(lastElement(pool->surfaceImage), 12u) << "ceil(200 / 16) - 1";
  for (uint32_t dword = 0; dword < 16; ++dword) {
    // Masks out the size fields read by lastElement. The remaining bits must match, although the
    // cursor has moved on to 256 since the first reservation.
    const uint32_t sizeBits = dword == 2 ? 0x3FFF007Fu : dword == 3 ? 0x7FE00000u : 0u;
    EXPECT_EQ(pool->surfaceImage[dword] & ~sizeBits, before[dword] & ~sizeBits) << dword;
  }
}

TEST_F(ConstantRing, WritesLandAtTheCursorAndAdvanceItBySixtyFourByteGranules) {
  ASSERT_EQ(pool->reserve(gpu, 1024), 0u);
  const uint32_t first[3] = {0xA, 0xB, 0xC};
  const uint32_t second[2] = {0xD, 0xE};
  ASSERT_EQ(pool->write(sizeof first, first), 0u);
  EXPECT_EQ(pool->writeOffset, 0u);
  EXPECT_EQ(pool->cursor, 64u);
  ASSERT_EQ(pool->write(sizeof second, second), 0u);
  EXPECT_EQ(pool->writeOffset, 64u);
  EXPECT_EQ(pool->cursor, 128u);
  const uint32_t* mapped = static_cast<const uint32_t*>(pool->current->mappedAddress);
  EXPECT_EQ(std::vector<uint32_t>(mapped, mapped + 3), std::vector<uint32_t>(first, first + 3));
  // Dword 16 is byte 64, where the second write starts although the first one filled only 12
  // bytes.
  EXPECT_EQ(std::vector<uint32_t>(mapped + 16, mapped + 18), std::vector<uint32_t>(second, second + 2));
}

TEST_F(ConstantRing, AnIdleBufferIsTakenAgainAndTheTwentySixthPositionWrapsToZero) {
  ASSERT_EQ(moveOn(), 0u);
  GpuResource* only = pool->current;
  setBusy(only, false);
  const uint64_t creates = port.createCalls;
  // The first moveOn filled position 0, so these 25 moves end at position 25 and leave the wrap to
  // the move after the loop.
  for (uint32_t move = 1; move < GpuResourcePool::kPositionCount; ++move) {
    ASSERT_EQ(moveOn(), 0u) << move;
    EXPECT_EQ(pool->current, only) << "the idle buffer serves again";
    EXPECT_EQ(pool->positions[move], only);
    EXPECT_EQ(pool->positions[move - 1], nullptr) << "taken from its old position";
  }
  EXPECT_EQ(port.createCalls, creates);
  EXPECT_EQ(pool->inUse, 1u);
  EXPECT_EQ(pool->writeIndex, 0u) << "after position 25 comes 0";
  ASSERT_EQ(moveOn(), 0u);
  EXPECT_EQ(pool->positions[0], only);
  EXPECT_EQ(pool->readIndex, 0u);
}

TEST_F(ConstantRing, WhileTheOldestIsBusyThePoolGrowsToTwentyFiveThenDiscardsItsBacking) {
  ASSERT_EQ(moveOn(), 0u);
  GpuResource* oldest = pool->current;
  setBusy(oldest, true);
  for (uint32_t made = 2; made <= GpuResourcePool::kResourceCount; ++made) {
    ASSERT_EQ(moveOn(), 0u);
    EXPECT_EQ(pool->inUse, made);
    // Newer buffers are made busy too, so that none of them can serve in place of a new one.
    setBusy(pool->current, true);
    EXPECT_EQ(pool->readIndex, 0u) << "the busy oldest stays first in line";
  }
  const size_t maps = port.mapFlags.size();
  // The limit is reached and no buffer is idle, so this move has to take the oldest one back.
  ASSERT_EQ(moveOn(), 0u);
  EXPECT_EQ(pool->inUse, GpuResourcePool::kResourceCount);
  EXPECT_EQ(pool->current, oldest);
  ASSERT_EQ(port.mapFlags.size(), maps + 1);
  EXPECT_EQ(port.mapFlags.back(), 10u) << "a waiting map that discards the backing";
  EXPECT_EQ(pool->readIndex, 1u);
  const ContextSlot& use = getContextSlot(oldest->kernelBuffer->contextSlots, gpu.indirectState.hardwareContextIndex);
  EXPECT_EQ(use.lastBatchSerial, kCompleted - 1) << "the fresh backing counts as idle";
}

TEST_F(ConstantRing, ABusyAnswerToTheDiscardingMapSubmitsAndMapsAgain) {
  ASSERT_EQ(moveOn(), 0u);
  setBusy(pool->current, true);
  for (uint32_t made = 2; made <= GpuResourcePool::kResourceCount; ++made) {
    ASSERT_EQ(moveOn(), 0u);
    setBusy(pool->current, true);
  }
  // The fill of moveOn maps nothing: the next map is the discarding one.
  const uint32_t left = pool->capacity - pool->cursor;
  // Filled by hand instead of through moveOn, so that the failure can be set up right before the
  // reservation that changes buffers.
  ASSERT_EQ(pool->reserve(gpu, left), 0u);
  std::vector<uint8_t> bytes(left);
  ASSERT_EQ(pool->write(left, bytes.data()), 0u);
  port.failMapAt = port.mapCalls + 1;
  // The result the pool takes as "busy", which leads to a second map instead of an error.
  port.failedMapResult = 2;
  const size_t maps = port.mapFlags.size();
  ASSERT_EQ(pool->reserve(gpu, 64), 0u);
  ASSERT_EQ(port.mapFlags.size(), maps + 2);
  EXPECT_EQ(port.mapFlags[maps], 10u);
  // 266 is 10 + 256: the retry keeps the flags of the first map and adds one bit.
  EXPECT_EQ(port.mapFlags[maps + 1], 266u);
  EXPECT_NE(pool->current, nullptr);
}

TEST_F(ConstantRing, FailuresLeaveNoCurrentBufferUntilAReservationSucceeds) {
  struct Case {
    const char* what;
    bool failCreate;
  } cases[] = {{"buffer refused", true}, {"map refused", false}};
  for (const Case& c : cases) {
    // An empty pool has to both create and map, so either call can be made to fail.
    pool->releaseAll(port);
    if (c.failCreate)
      port.failCreateAt = port.createCalls + 1;
    else
      port.failMapAt = port.mapCalls + 1;
    // In the second case the buffer was created before its map failed, yet it must not count as in
    // use.
    EXPECT_EQ(pool->reserve(gpu, 64), kOutOfMemory) << c.what;
    EXPECT_EQ(pool->current, nullptr) << c.what;
    EXPECT_EQ(pool->capacity, 0u) << c.what;
    EXPECT_EQ(pool->inUse, 0u) << c.what;
    const uint32_t word = 7;
    EXPECT_EQ(pool->write(4, &word), kInvalidOperation) << c.what;
    // The failure hits a single call, so the same request now succeeds without any reset of the
    // pool.
    EXPECT_EQ(pool->reserve(gpu, 64), 0u) << c.what;
    EXPECT_EQ(pool->write(4, &word), 0u) << c.what;
  }
}

TEST_F(ConstantRing, AWriteLargerThanTheBufferIsRefused) {
  ASSERT_EQ(pool->reserve(gpu, 64), 0u);
  // Sized from the capacity, 16384 + 4, because the limit tested is the end of the buffer and not
  // the 64 bytes reserved.
  std::vector<uint8_t> bytes(pool->capacity + 4);
  EXPECT_EQ(pool->write(uint32_t(bytes.size()), bytes.data()), kInvalidOperation);
  // A refused write must leave the cursor where it was.
  EXPECT_EQ(pool->cursor, 0u);
}

} // namespace
} // namespace qa
