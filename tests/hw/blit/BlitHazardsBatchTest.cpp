// The hazard flushes of an internal blit as they reach an open batch: the
// invalidation before the serial cache flush, the serial-writing flushes
// that replace the stalls relocated against the status buffer, and nothing
// at all for operands the batch has not used. The room test read from the
// open batch, and the nearly-full flags it leaves. The scissor record in
// the dynamic-state heap and the pointer command that names it.
#include "hw/blit/BlitHazards.h"
#include "hw/blit/BlitRoom.h"
#include "hw/blit/BlitScissor.h"

#include "../HardwareHalfFixture.h"
#include "hw/PipeControl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qa {
namespace {

class BlitEngineBatchTest : public HardwareHalfFixture {
protected:
  void TearDown() override {
    for (KernelBuffer* b : {&src, &dst})
      freeContextSlots(b->contextSlots);
    HardwareHalfFixture::TearDown();
  }

  /// Dword 1 of each pipe control \p emit appends; every command it writes
  /// must be a pipe control.
  template <typename Emit> std::vector<uint32_t> pipeControls(Emit emit) {
    const BatchSegment& segment = gpu.indirectState.segment;
    const uint32_t before = segment.len;
    emit();
    std::vector<uint32_t> out;
    for (uint32_t at = before; at < segment.len; at += kPipeControlDwords * 4) {
      const uint32_t* command = reinterpret_cast<const uint32_t*>(segment.buf + at);
      EXPECT_EQ(command[0], 0x7A000004u);
      out.push_back(command[1]);
    }
    return out;
  }

  void stamp(KernelBuffer& buffer, uint64_t read, uint64_t written) {
    ContextSlot& slot = getContextSlot(buffer.contextSlots, gpu.indirectState.hardwareContextIndex);
    slot.firstMark = read;
    slot.lastBatchSerial = written;
  }

  KernelBuffer src{}, dst{};
  WaTable gates{};
};

TEST_F(BlitEngineBatchTest, ReadAndWrittenSourceGetsTheInvalidationThenTheFlush) {
  attach();
  const uint64_t start = port.view.lastSubmittedSerial.load();
  EXPECT_TRUE(pipeControls([&] { emitBlitHazardFlushes(gpu, &src, nullptr, dst, 1); }).empty())
      << "operands the batch never used need nothing";
  stamp(src, start + 1, start + 1);
  // The invalidation (state, constant, vertex-fetch, texture, instruction
  // caches), then the serial cache flush.
  EXPECT_EQ(pipeControls([&] { emitBlitHazardFlushes(gpu, &src, nullptr, dst, 1); }),
            (std::vector<uint32_t>{0x01000C1C, 0x00105021}));
  EXPECT_TRUE(pipeControls([&] { emitBlitHazardFlushes(gpu, &src, nullptr, dst, 0); }).empty())
      << "a fill has no source to check";
  stamp(dst, start + 1, 0);
  EXPECT_EQ(pipeControls([&] { emitBlitHazardFlushes(gpu, &src, nullptr, dst, 0); }),
            (std::vector<uint32_t>{0x01000C1C}));
}

TEST_F(BlitEngineBatchTest, SerialFlushesReplaceTheStallsAndWriteTheStatusBuffer) {
  attach();
  gates.set(WaBit{0x1E, 7});
  gates.set(WaBit{0x2B, 7});
  gpu.indirectState.waTable = &gates;
  const uint64_t serial = port.view.BatchSerial;
  const size_t relocations = port.relocations.size();
  const uint32_t before = gpu.indirectState.segment.len;
  const std::vector<uint32_t> written = pipeControls([&] { emitBlitInvalidation(gpu); });
  ASSERT_EQ(written.size(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const uint32_t* command =
        reinterpret_cast<const uint32_t*>(gpu.indirectState.segment.buf + before) + i * kPipeControlDwords;
    EXPECT_EQ(command[1] & ~kPipeControlAddressSpace, 0x00104020u);
    EXPECT_EQ(command[4], uint32_t(serial + i)) << "each takes the next serial";
    const FakeRelocation& r = port.relocations[relocations + i];
    EXPECT_EQ(r.batchOffset, uint32_t(reinterpret_cast<const uint8_t*>(command + 2) - port.view.batchCpu));
    EXPECT_EQ(r.target, gpu.indirectState.statusBuffer);
    EXPECT_EQ(r.delta, 8u);
    EXPECT_TRUE(r.write);
  }
  EXPECT_EQ(port.view.BatchSerial, serial + 2);
}

TEST_F(BlitEngineBatchTest, RoomIsReadFromTheOpenBatchAndSetsTheFlagsItTests) {
  attach();
  IndirectStateManager& ism = gpu.indirectState;
  // The fake port keeps no relocation list of its own: give it one.
  CommandBuffer& cb = port.view;
  cb.relocationCapacity = 400;
  cb.relocationCount = 0;
  ASSERT_EQ(measureBlitRoom(gpu), BlitRoomShortfall::None) << "a fresh batch holds a blit";
  ASSERT_GT(ism.surfaceState.capacity, 1025u);
  ism.surfaceState.used = ism.surfaceState.capacity - 1024;
  EXPECT_EQ(measureBlitRoom(gpu), BlitRoomShortfall::SurfaceStateHeap);
  EXPECT_TRUE(ism.surfaceState.nearlyFull);
  EXPECT_FALSE(ism.dynamicState.nearlyFull);
  EXPECT_FALSE(ism.bindingTable.nearlyFull);
  ism.surfaceState.used = ism.surfaceState.capacity - 1025;
  EXPECT_EQ(measureBlitRoom(gpu), BlitRoomShortfall::None);
  EXPECT_FALSE(ism.surfaceState.nearlyFull) << "the flag follows its test";

  const uint32_t room = ism.batchRoom();
  ASSERT_GT(room, 4096u);
  ism.segment.len += room - 4095;
  EXPECT_EQ(measureBlitRoom(gpu), BlitRoomShortfall::Batch);
  EXPECT_TRUE(ism.segment.nearlyFull);
  ism.segment.len -= 1;
  EXPECT_EQ(measureBlitRoom(gpu), BlitRoomShortfall::None);
  EXPECT_FALSE(ism.segment.nearlyFull);

  // A shortfall of relocations stops the tests before the heaps: their
  // flags keep what they were.
  ism.surfaceState.nearlyFull = true;
  cb.relocationCount = 400 - 27;
  EXPECT_EQ(measureBlitRoom(gpu), BlitRoomShortfall::Relocations);
  EXPECT_TRUE(ism.surfaceState.nearlyFull);
}

TEST_F(BlitEngineBatchTest, ScissorRecordGoesToTheDynamicHeapAndThePointerNamesIt) {
  attach();
  IndirectStateManager& ism = gpu.indirectState;
  ism.dynamicState.used += 4; // the record must move to its alignment
  const uint32_t before = ism.segment.len;
  const BlitScissorRecord record = clampBlitScissor({-5, 10, 0, 20000});
  ASSERT_TRUE(emitBlitScissor(gpu, record));
  ASSERT_EQ(ism.segment.len, before + 8);
  const uint32_t* command = reinterpret_cast<const uint32_t*>(ism.segment.buf + before);
  EXPECT_EQ(command[0], 0x780F0000u);
  const uint32_t offset = command[1];
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ism.dynamicState.mapping + offset) % 32, 0u);
  EXPECT_GE(offset, 4u);
  uint16_t placed[4];
  std::memcpy(placed, ism.dynamicState.mapping + offset, sizeof placed);
  // Width 0: the empty pair (1, 0) on x; y clamped to 10..0x3FFF.
  EXPECT_EQ(placed[0], 1u);
  EXPECT_EQ(placed[1], 10u);
  EXPECT_EQ(placed[2], 0u);
  EXPECT_EQ(placed[3], 0x3FFFu);
  EXPECT_EQ(ism.dynamicState.used, offset + 8);
}

} // namespace
} // namespace qa
