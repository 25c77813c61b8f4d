//===- tests/device/CommandBufferTest.cpp - Submission and fences ---------===//

#include "tests/device/KernelDeviceFixture.h"
#include "tests/support/BatchDecoder.h"

#include "device/CommandBuffer.h"

#include <GL/glcorearb.h>
#include <algorithm>
#include <cstring>
#include <thread>

namespace {

using namespace qa;
using qa::sim::GpuProgress;
using qa::sim::SubmittedBatch;
using qa::test::decodeBatch;

// Holds at most one command buffer at a time, on the device that the base fixture provides, along
// with helpers that write batches by hand into the mapped batch memory.
class CommandBufferTest : public qa::test::KernelDeviceTest {
protected:
  void TearDown() override {
    // The command buffer has to go before the base class tears down, because destroying it needs
    // the device. It is null when a test never created one or has already destroyed its own.
    if (Commands)
      destroyCommandBuffer(*Device, Commands);
    Commands = nullptr;
    KernelDeviceTest::TearDown();
  }

  // Creates the device on first use only, so a test may create it earlier or call this again for a
  // second command buffer. Returns null when either creation fails.
  CommandBuffer *create(bool Robust = false) {
    if (!Device && !createDevice())
      return nullptr;
    // The previous pointer is overwritten, so a test that calls this twice must destroy the first
    // command buffer beforehand.
    Commands = createCommandBuffer(*Device, 0, Robust);
    return Commands;
  }

  /// Starts a batch as the batch code does: a surface-state buffer and the
  /// zeroed batch header.
  void beginBatch(CommandBuffer &C, uint32_t HeaderDword1 = 0, uint32_t HeaderDword2 = 0) {
    ASSERT_NE(allocateSurfaceStateBuffer(C, 8192), nullptr);
    std::memset(C.batchCpu, 0, BatchHeaderBytes);
    std::memcpy(C.batchCpu + 4, &HeaderDword1, 4);
    std::memcpy(C.batchCpu + 8, &HeaderDword2, 4);
    // Commands start after the header. The header space has to stay reserved, because submission
    // puts the state base address command at the front of the batch.
    C.usedBytes = BatchHeaderBytes;
  }

  // Appends at usedBytes and advances it by 4 for each dword. Reading usedBytes before a call
  // therefore gives the byte offset of the command about to be written, which the relocation tests
  // rely on. The caller must leave room in the batch.
  void emit(CommandBuffer &C, std::initializer_list<uint32_t> Dwords) {
    for (uint32_t D : Dwords) {
      std::memcpy(C.batchCpu + C.usedBytes, &D, 4);
      C.usedBytes += 4;
    }
  }

  /// A batch with one one-dword command, submitted.
  int submitSmall(CommandBuffer &C) {
    beginBatch(C);
    emit(C, {0x7A000004, 0, 0, 0, 0, 0});
    return submitCommandBuffer(C, nullptr, nullptr, 0);
  }

  // Timeout is taken by value because clientWaitFence wants a pointer; callers can then pass
  // constants. It is in nanoseconds, with 0 for a poll and all bits set for an unbounded wait.
  uint32_t wait(FenceRef *Ref, uint64_t Timeout) { return clientWaitFence(*Device, Ref, &Timeout); }

  CommandBuffer *Commands = nullptr;
};

TEST_F(CommandBufferTest, SubmittedBatchCarriesStateBaseAddressAndRelocations) {
  ASSERT_NE(create(), nullptr);
  KernelBuffer *Target = createLinear(4096);
  ASSERT_NE(Target, nullptr);
  // 3 KiB of surface states, resource streamer and preemption requested.
  beginBatch(*Commands, 3u << 10, 0x6);
  const uint32_t PipeControlAt = Commands->usedBytes;
  emit(*Commands, {0x7A000004, 0x01000000, 0, 0, 0, 0});
  // The relocation goes straight through the DRM table instead of emitBatchRelocation. Offset + 8
  // is dword 2 of the command, and 0x10 is the delta that must show up in the patched address.
  ASSERT_EQ(Drm.drm_zarel_bo_emit_reloc(Commands->batchObject, PipeControlAt + 8, Target->bo, 0x10, 2, 2), 0);
  ASSERT_EQ(submitCommandBuffer(*Commands, nullptr, nullptr, 0), 1);
  EXPECT_EQ(Commands->surfaceStateUsed, 0) << "reset with the new batch";

  SubmittedBatch Batch;
  ASSERT_TRUE(kernel().lastSubmittedBatch(Batch));
  EXPECT_EQ(Batch.Flags & 0xFFFF, 0x8001u);
  EXPECT_EQ(Batch.Flags & 0x40000, 0x40000u);
  EXPECT_EQ(Batch.Dwords.size() % 2, 0u) << "length rounded to 8 bytes";
  const auto Decoded = decodeBatch(Batch.Dwords);
  ASSERT_FALSE(Decoded.Truncated);
  ASSERT_TRUE(Decoded.Ended);
  const auto &Sba = Decoded.Commands.front();
  EXPECT_EQ(Sba.Header.Raw, 0x61010011u);
  ASSERT_EQ(Sba.Dwords.size(), 19u);
  const uint32_t Expected[19] = {0x61010011, 1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 0, 0, 0};
  for (uint32_t I = 0; I < 19; ++I) {
    // Dword 4 holds the surface-state address, known only once the kernel has placed the buffer,
    // so it is checked against its relocation further down.
    if (I != 4) {
      EXPECT_EQ(Sba.dword(I), Expected[I]) << "dword " << I;
    }
  }
  // Byte 16 is dword 4 of the first command, 4 * 4. Its delta of 1 sets the low bit of the
  // address, which is why the value compared below is the target address plus 1.
  const auto *SurfaceReloc = qa::test::relocationAt(Batch, 16);
  ASSERT_NE(SurfaceReloc, nullptr);
  EXPECT_EQ(SurfaceReloc->ReadDomains, 16u);
  EXPECT_EQ(SurfaceReloc->WriteDomain, 0u);
  EXPECT_EQ(Sba.dword(4), uint32_t(SurfaceReloc->TargetAddress + 1));

  const auto *Pipe = Decoded.find(0x7A000000);
  ASSERT_NE(Pipe, nullptr);
  EXPECT_EQ(Pipe->byteOffset(0), PipeControlAt);
  const auto *TargetReloc = qa::test::relocationAt(Batch, PipeControlAt + 8);
  ASSERT_NE(TargetReloc, nullptr);
  EXPECT_EQ(TargetReloc->TargetHandle, getBufferHandle(*Target));
  EXPECT_EQ(Pipe->dword(2), uint32_t(TargetReloc->TargetAddress + 0x10));
  EXPECT_EQ(Decoded.Commands.back().Header.Raw, gpu::BatchBufferEnd);
  EXPECT_EQ(Batch.Relocations.size(), 2u);
  destroyBuffer(*Device, Commands, Target);
}

// A surface-state address is checked against the surface-state buffer's own
// size (8192 bytes here, less than the batch's) and written there, not into
// the batch.
TEST_F(CommandBufferTest, SurfaceStateRelocationsStayInsideTheSurfaceStateBuffer) {
  ASSERT_NE(create(), nullptr);
  KernelBuffer *Target = createLinear(4096);
  ASSERT_NE(Target, nullptr);
  beginBatch(*Commands);
  ASSERT_EQ(Commands->surfaceStateSize, 8192u);
  // Makes sure the case at 8192 + 32 really is outside the surface-state buffer yet inside the
  // batch; otherwise it could not tell which of the two sizes the check uses.
  ASSERT_GT(Commands->batchSize, 8192u + 64);
  struct Case {
    uint32_t Offset;
    uint32_t Delta;
    bool Accepted;
  };
  // An address takes 8 bytes: 8184 + 8 = 8192 just fits, while 8185 + 8 = 8193 does not.
  // 0xFFFFFFFC + 8 would wrap to 4 in 32-bit arithmetic and look valid.
  const Case Cases[] = {
      {0, 0x20, true},        {8184, 0x48, true}, {8185, 0, false},
      {8192 + 32, 0, false}, // inside the batch's size only
      {0xFFFFFFFCu, 0, false},
  };
  uint32_t Expected = Commands->relocationCount;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Offset);
    // Both buffers are copied before each call. The batch must be unchanged in every case, the
    // surface states only when the relocation is refused.
    const std::vector<uint8_t> Batch(Commands->batchCpu, Commands->batchCpu + Commands->batchSize);
    const std::vector<uint8_t> State(Commands->surfaceStateCpu, Commands->surfaceStateCpu + 8192);
    EXPECT_EQ(emitSurfaceStateRelocation(*Commands, C.Offset, *Target, C.Delta, false), C.Accepted ? 1 : 0);
    EXPECT_EQ(std::vector<uint8_t>(Commands->batchCpu, Commands->batchCpu + Commands->batchSize), Batch);
    if (C.Accepted) {
      ++Expected;
      uint64_t Presumed;
      std::memcpy(&Presumed, Commands->surfaceStateCpu + C.Offset, 8);
      EXPECT_EQ(Presumed, Target->bo->Offset + C.Delta);
    } else {
      EXPECT_EQ(std::vector<uint8_t>(Commands->surfaceStateCpu, Commands->surfaceStateCpu + 8192), State);
    }
    EXPECT_EQ(Commands->relocationCount, Expected);
  }
  // This batch is never submitted, so it is discarded, which drops its relocations, before the
  // buffer they point to is destroyed.
  discardBatch(*Commands);
  destroyBuffer(*Device, Commands, Target);
}

TEST_F(CommandBufferTest, BatchRelocationsPointAddressesAtTheirTargets) {
  ASSERT_NE(create(), nullptr);
  KernelBuffer *Target = createLinear(4096);
  ASSERT_NE(Target, nullptr);
  beginBatch(*Commands);
  const uint32_t StoreAt = Commands->usedBytes;
  emit(*Commands, {0x10600003, 0, 0, 7, 0});
  const uint32_t ReadAt = Commands->usedBytes;
  emit(*Commands, {0x14C00002, 0x2358, 0, 0});

  // The presumed address lands in the batch at once.
  ASSERT_EQ(emitBatchRelocation(*Commands, StoreAt + 4, *Target, 0x40, true), 1);
  uint64_t Presumed;
  std::memcpy(&Presumed, Commands->batchCpu + StoreAt + 4, 8);
  EXPECT_EQ(Presumed, Target->bo->Offset + 0x40);
  ASSERT_EQ(emitBatchRelocation(*Commands, ReadAt + 8, *Target, 0, false), 1);
  EXPECT_EQ(Commands->relocationCount, 2u);

  // Addresses that do not lie whole in the batch, targets without an
  // object and a full relocation list are refused and leave the batch alone.
  std::vector<uint8_t> Before(Commands->batchCpu, Commands->batchCpu + Commands->batchSize);
  // Value initialisation leaves bo null, which makes this a target without a kernel object.
  KernelBuffer NoObject = {};
  const uint32_t Size = Commands->batchSize;
  // Size - 7 leaves 7 bytes for an 8-byte address, so this is the first offset that no longer
  // fits.
  EXPECT_EQ(emitBatchRelocation(*Commands, Size - 7, *Target, 0, false), 0);
  EXPECT_EQ(emitBatchRelocation(*Commands, 0xFFFFFFFCu, *Target, 0, false), 0) << "no 32-bit wrap";
  EXPECT_EQ(emitBatchRelocation(*Commands, ReadAt, NoObject, 0, false), 0);
  const uint32_t Capacity = Commands->relocationCapacity;
  // Lowering the capacity to the current count imitates a full list without filling it. It must be
  // restored, since submission adds one more relocation for the state base address, giving the 3
  // expected below.
  Commands->relocationCapacity = Commands->relocationCount;
  EXPECT_EQ(emitBatchRelocation(*Commands, ReadAt, *Target, 0, false), 0);
  Commands->relocationCapacity = Capacity;
  EXPECT_EQ(std::vector<uint8_t>(Commands->batchCpu, Commands->batchCpu + Size), Before);
  EXPECT_EQ(Commands->relocationCount, 2u);

  ASSERT_EQ(submitCommandBuffer(*Commands, nullptr, nullptr, 0), 1);
  SubmittedBatch Batch;
  ASSERT_TRUE(kernel().lastSubmittedBatch(Batch));
  ASSERT_EQ(Batch.Relocations.size(), 3u) << "the state base address and the two above";
  const auto *Store = qa::test::relocationAt(Batch, StoreAt + 4);
  ASSERT_NE(Store, nullptr);
  EXPECT_EQ(Store->TargetHandle, getBufferHandle(*Target));
  EXPECT_EQ(Store->Delta, 0x40u);
  EXPECT_NE(Store->WriteDomain, 0u);
  const auto *Read = qa::test::relocationAt(Batch, ReadAt + 8);
  ASSERT_NE(Read, nullptr);
  EXPECT_EQ(Read->WriteDomain, 0u);
  EXPECT_NE(Read->ReadDomains, 0u);
  // The kernel patched both addresses with where the target really lies.
  const auto Decoded = decodeBatch(Batch.Dwords);
  const auto *StoreCommand = Decoded.find(0x10600003);
  ASSERT_NE(StoreCommand, nullptr);
  // The 64-bit address is stored low dword first, so dwords 1 and 2 are joined before comparing.
  // The delta of 0x40 is already included in the patched value.
  EXPECT_EQ(uint64_t(StoreCommand->dword(1)) | uint64_t(StoreCommand->dword(2)) << 32, Store->TargetAddress + 0x40);
  EXPECT_EQ(Batch.Dwords[(ReadAt + 8) / 4], uint32_t(Read->TargetAddress));

  // A new batch starts without the old relocations, also after a discard.
  beginBatch(*Commands);
  emit(*Commands, {0x10600003, 0, 0, 8, 0});
  // BatchHeaderBytes + 4 is dword 1 of the store, the first command after the header. The discard
  // that follows must remove this relocation, or the next batch would carry two.
  ASSERT_EQ(emitBatchRelocation(*Commands, BatchHeaderBytes + 4, *Target, 0, true), 1);
  discardBatch(*Commands);
  EXPECT_EQ(Commands->relocationCount, 0u);
  beginBatch(*Commands);
  emit(*Commands, {0x7A000004, 0, 0, 0, 0, 0});
  ASSERT_EQ(submitCommandBuffer(*Commands, nullptr, nullptr, 0), 1);
  ASSERT_TRUE(kernel().lastSubmittedBatch(Batch));
  EXPECT_EQ(Batch.Relocations.size(), 1u) << "only the state base address";
  destroyBuffer(*Device, Commands, Target);
}

TEST_F(CommandBufferTest, NullHardwareEndsTheBatchAtOnce) {
  ASSERT_NE(create(), nullptr);
  // The setting is changed after the command buffer exists, so it has to take effect at
  // submission.
  settings().OGL_nullHardware = 1;
  ASSERT_EQ(submitSmall(*Commands), 1);
  SubmittedBatch Batch;
  ASSERT_TRUE(kernel().lastSubmittedBatch(Batch));
  EXPECT_EQ(Batch.Dwords[0], gpu::BatchBufferEnd);
}

TEST_F(CommandBufferTest, ExecutionPathMatrix) {
  const struct {
    const char *Path;
    bool FencePair;
    bool ContextTrio;
    int32_t DisableHwContexts;
    bool ExpectContext;
    bool ExpectOutFence;
  } Cases[] = {
      {"fence pair, hardware context", true, true, 0, true, true},
      {"fence pair, no hardware context", true, true, 1, false, true},
      {"hardware context", false, true, 0, true, false},
      {"plain", false, false, 0, false, false},
  };
  ASSERT_TRUE(createDevice());
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Path);
    // Earlier rounds set entries of the table to null, so each round starts again from the saved
    // table before removing its own.
    Drm = SavedDrm;
    if (!C.FencePair)
      Drm.drm_zarel_gem_bo_context_fence_exec = nullptr;
    if (!C.ContextTrio)
      Drm.drm_zarel_gem_context_create = nullptr;
    // Must be set before the command buffer is created, because that is when the hardware context
    // is made or left out.
    settings().OGL_disableHwContexts = C.DisableHwContexts;
    Commands = createCommandBuffer(*Device, 0, false);
    ASSERT_NE(Commands, nullptr);
    // A hardware context and an out fence do not depend on each other: the second case has a fence
    // without a context, the third a context without a fence.
    EXPECT_EQ(Commands->hardwareContext != nullptr, C.ExpectContext);
    ASSERT_EQ(submitSmall(*Commands), 1);
    SubmittedBatch Batch;
    ASSERT_TRUE(kernel().lastSubmittedBatch(Batch));
    EXPECT_EQ(Batch.ContextId != 0, C.ExpectContext);
    EXPECT_EQ(Batch.OutFence, C.ExpectOutFence);
    EXPECT_EQ(Commands->outFenceFd >= 0, C.ExpectOutFence);
    destroyCommandBuffer(*Device, Commands);
    Commands = nullptr;
  }
  // Every round destroyed its command buffer, so a count above 0 would mean that a hardware
  // context was leaked.
  EXPECT_EQ(kernel().hardwareContextCount(), 0u);
}

TEST_F(CommandBufferTest, EmptyBatchIsNotExecutedButAdvancesFences) {
  ASSERT_NE(create(), nullptr);
  FenceRef *Fence = getLatestFence(*Device, Commands);
  FenceRef *Same = getLatestFence(*Device, Commands);
  ASSERT_NE(Fence, nullptr);
  // Two references taken before a submission share one node, yet each is an object of its own and
  // has to be released separately.
  EXPECT_EQ(Fence->node, Same->node);
  // Nothing was written to the batch, so submitting succeeds without reaching the kernel. The
  // fence must still move on, or a waiter would stay pending on work that never comes.
  EXPECT_EQ(submitCommandBuffer(*Commands, nullptr, nullptr, 0), 1);
  EXPECT_EQ(kernel().executionCount(), 0u);
  EXPECT_EQ(Fence->node->state, FenceSubmitted);
  EXPECT_NE(Commands->batchObject, nullptr);
  releaseFence(Fence);
  releaseFence(Same);
}

TEST_F(CommandBufferTest, GroupThrottleWaitsForTheFirstBatchOfTheGroup) {
  const struct {
    int32_t Limit;
    unsigned Submissions;
    uint32_t WaitedSeqno;
  } Cases[] = {{-1, 7, 0}, {-1, 8, 1}, {1, 1, 1}, {1, 2, 2}};
  // With a limit of -1 the eighth submission waits for batch 1 and seven submissions wait for
  // none. With a limit of 1 every group is a single batch, so each submission waits for itself.
  for (const auto &C : Cases) {
    SCOPED_TRACE(testing::Message() << "limit " << C.Limit << ", " << C.Submissions << " submissions");
    settings().OGL_throttleCmdBufLimit = C.Limit;
    // The first round has no device yet. Later rounds replace the command buffer, so that
    // submissions counted in one case do not carry over into the next.
    if (Device) {
      destroyCommandBuffer(*Device, Commands);
      Commands = nullptr;
    }
    ASSERT_NE(create(), nullptr);
    kernel().setGpuProgress(sim::GpuProgress::OnWait);
    // Sequence numbers keep growing across the cases, so waits are measured relative to this base:
    // Base + 1 is the first batch of the round.
    const uint32_t Base = kernel().lastSeqno();
    const size_t WaitsBefore = kernel().waits().size();
    for (unsigned I = 0; I < C.Submissions; ++I)
      ASSERT_EQ(submitSmall(*Commands), 1);
    const auto Waits = kernel().waits();
    uint32_t Waited = 0;
    // Polls with a zero time-out are not throttling and are left out, as are waits for batches of
    // earlier rounds. The last wait that remains is the one compared.
    for (size_t I = WaitsBefore; I < Waits.size(); ++I)
      if (Waits[I].TimeoutNs > 0 && Waits[I].Seqno > Base)
        Waited = Waits[I].Seqno - Base;
    EXPECT_EQ(Waited, C.WaitedSeqno);
    kernel().completeAllBatches();
  }
}

TEST_F(CommandBufferTest, FrameThrottleWaitsForTheFrameThreeBack) {
  ASSERT_NE(create(), nullptr);
  kernel().setGpuProgress(sim::GpuProgress::OnWait);
  uint32_t FrameSeqno[5] = {};
  for (int Frame = 1; Frame <= 4; ++Frame) {
    ASSERT_EQ(submitSmall(*Commands), 1);
    FrameSeqno[Frame] = kernel().lastSeqno();
    throttleFrame(*Device, Commands);
    // Batches here finish only when something waits for them, so frame 1 completes exactly when
    // frame 4 is throttled (4 - 3 = 1). Frames 1 to 3 must not wait at all.
    EXPECT_EQ(kernel().completedSeqno() >= FrameSeqno[1], Frame == 4) << "frame " << Frame;
  }
  // Frame 2 must still be running: the throttle waits for no more than the frame it needs.
  EXPECT_LT(kernel().completedSeqno(), FrameSeqno[2]);
}

TEST_F(CommandBufferTest, FenceStates) {
  ASSERT_NE(create(), nullptr);
  kernel().setGpuProgress(sim::GpuProgress::OnWait);
  FenceRef *Fence = getLatestFence(*Device, Commands);
  ASSERT_NE(Fence, nullptr);
  // Giving the open batch and the fence the same serial by hand ties the fence to a batch that is
  // not submitted yet, so both waits below must expire.
  Commands->BatchSerial = 5;
  Fence->node->serial = 5;
  EXPECT_EQ(wait(Fence, 0), uint32_t(GL_TIMEOUT_EXPIRED)) << "pending, polled";
  EXPECT_EQ(wait(Fence, 1000000), uint32_t(GL_TIMEOUT_EXPIRED)) << "pending, bounded";
  ASSERT_EQ(submitSmall(*Commands), 1);
  EXPECT_EQ(wait(Fence, 0), uint32_t(GL_TIMEOUT_EXPIRED)) << "submitted, GPU busy";
  EXPECT_EQ(wait(Fence, 1000000), uint32_t(GL_TIMEOUT_EXPIRED)) << "a bounded GPU wait that expires";
  // The first wait that sees the work finish answers satisfied; from then on both a poll and a
  // bounded wait answer already signalled.
  EXPECT_EQ(wait(Fence, ~uint64_t(0)), uint32_t(GL_CONDITION_SATISFIED));
  EXPECT_EQ(wait(Fence, 0), uint32_t(GL_ALREADY_SIGNALED));
  EXPECT_EQ(wait(Fence, 1000), uint32_t(GL_ALREADY_SIGNALED));
  releaseFence(Fence);

  // The owner's serial decides, whoever waits.
  Fence = getLatestFence(*Device, Commands);
  // Moving the owner's serial forward is enough for the wait to treat the fence as submitted,
  // although no further batch was submitted.
  Commands->lastSubmittedSerial = Fence->node->serial;
  EXPECT_EQ(wait(Fence, 1000000), uint32_t(GL_CONDITION_SATISFIED));
  releaseFence(Fence);

  Fence = getLatestFence(*Device, Commands);
  Commands->lastSubmittedSerial = Fence->node->serial + 1;
  // The reference held here keeps the node usable after the command buffer lets go of its fences,
  // so it can still be waited on and must still be released. A poll and a bounded wait answer
  // differently on a released fence.
  releaseAllFences(*Commands);
  EXPECT_EQ(wait(Fence, 0), uint32_t(GL_ALREADY_SIGNALED)) << "released";
  EXPECT_EQ(wait(Fence, 1000), uint32_t(GL_WAIT_FAILED)) << "released";
  releaseFence(Fence);
}

TEST_F(CommandBufferTest, FailedExecutionFailsItsFencesAndReachesTheContext) {
  ASSERT_NE(create(true), nullptr);
  // The hook's lambda captures nothing, so the counter has to be static. It is reset on the next
  // line because a static keeps its value when the test is repeated in one process.
  static int Polls = 0;
  Polls = 0;
  contextLayerHooks().pollContextResetStatus = [](bool) { ++Polls; };
  FenceRef *Fence = getLatestFence(*Device, Commands);
  kernel().failExecutions(0, 1);
  EXPECT_EQ(submitSmall(*Commands), 0);
  EXPECT_EQ(Polls, 1) << "robust command buffers poll before submitting";
  // The hooks are reached through a free function and outlive this fixture, so the hook is removed
  // before it can count polls elsewhere.
  contextLayerHooks().pollContextResetStatus = nullptr;
  EXPECT_EQ(wait(Fence, 0), uint32_t(GL_WAIT_FAILED));
  EXPECT_EQ(wait(Fence, ~uint64_t(0)), uint32_t(GL_WAIT_FAILED));
  releaseFence(Fence);
  uint32_t Resets = 0, Active = 0, Pending = 0;
  EXPECT_EQ(getCommandBufferResetStats(*Commands, Resets, Active, Pending), 0);
  EXPECT_EQ(Resets, 1u);
  EXPECT_EQ(Active, 1u);
  EXPECT_NE(Commands->batchObject, nullptr) << "a new batch is ready";
  // Only one execution was set to fail, so the same command buffer has to work again on the next
  // submission.
  EXPECT_EQ(submitSmall(*Commands), 1);
}

TEST_F(CommandBufferTest, HungGpuFailsTheWaitInsteadOfSpinning) {
  ASSERT_NE(create(), nullptr);
  FenceRef *Fence = getLatestFence(*Device, Commands);
  kernel().hangNextExecution();
  // Submitting succeeds even though the batch will hang; the failure comes to light only when
  // something waits for it.
  ASSERT_EQ(submitSmall(*Commands), 1);
  EXPECT_EQ(wait(Fence, 1000000), uint32_t(GL_TIMEOUT_EXPIRED));
  // An unbounded wait has to end with a failure here, since the GPU never finishes. The failure
  // then stays with the fence, as the poll that follows shows.
  EXPECT_EQ(wait(Fence, ~uint64_t(0)), uint32_t(GL_WAIT_FAILED));
  EXPECT_EQ(wait(Fence, 0), uint32_t(GL_WAIT_FAILED));
  releaseFence(Fence);
  uint32_t Resets = 0, Active = 0, Pending = 0;
  ASSERT_EQ(getCommandBufferResetStats(*Commands, Resets, Active, Pending), 0);
  EXPECT_EQ(Resets, 1u);
  EXPECT_EQ(Active, 1u);
}

// A synchronised map of an object a hung batch uses waits once within the
// GPU wait limit and fails; an unsynchronised one does not wait.
TEST_F(CommandBufferTest, AMapOfAnObjectTheHungGpuUsesFailsWithinTheWaitLimit) {
  ASSERT_NE(create(), nullptr);
  KernelBuffer *Target = createLinear(4096);
  ASSERT_NE(Target, nullptr);
  kernel().setGpuProgress(sim::GpuProgress::OnWait);
  beginBatch(*Commands);
  const uint32_t StoreAt = Commands->usedBytes;
  emit(*Commands, {0x10600003, 0, 0, 7, 0});
  // The relocation is what makes the batch use Target, so that mapping the buffer has a hung batch
  // to wait for.
  ASSERT_EQ(emitBatchRelocation(*Commands, StoreAt + 4, *Target, 0, true), 1);
  kernel().hangNextExecution();
  ASSERT_EQ(submitCommandBuffer(*Commands, nullptr, nullptr, 0), 1);

  const size_t Before = kernel().waits().size();
  void *Cpu = nullptr;
  // mapBuffer returns 0 on success, the reverse of submitCommandBuffer, which returns 1.
  // MapUnsynchronized wins over MapWaitGpu when both are given.
  EXPECT_EQ(mapBuffer(*Device, Target, MapWaitGpu | MapUnsynchronized, &Cpu, nullptr, nullptr), 0);
  EXPECT_EQ(kernel().waits().size(), Before) << "an unsynchronised map never waits";
  unmapBuffer(*Device, *Target);

  // This map fails, so no unmap follows it; only the two successful maps are paired with one.
  EXPECT_NE(mapBuffer(*Device, Target, MapWaitGpu, &Cpu, nullptr, nullptr), 0);
  const std::vector<sim::WaitRecord> Waits = kernel().waits();
  ASSERT_EQ(Waits.size(), Before + 1) << "the failed wait ends the map";
  EXPECT_EQ(Waits.back().Handle, Target->bo->Handle);
  EXPECT_EQ(Waits.back().TimeoutNs, GpuWaitTimeoutNs);
  EXPECT_EQ(Waits.back().Result, EIO);

  EXPECT_EQ(mapBuffer(*Device, Target, MapWaitGpu, &Cpu, nullptr, nullptr), 0) << "the reset ended the batch";
  unmapBuffer(*Device, *Target);
  destroyBuffer(*Device, Commands, Target);
}

TEST_F(CommandBufferTest, WaiterOnAnotherThreadSeesTheSubmission) {
  ASSERT_NE(create(), nullptr);
  // Unbounded, and bounded by a time-out too long for the clock to add.
  for (const uint64_t Timeout : {~uint64_t(0), uint64_t(0x7FFFFFFFFFFFFFF0)}) {
    SCOPED_TRACE(Timeout);
    FenceRef *Fence = getLatestFence(*Device, Commands);
    ++Commands->BatchSerial;
    // Ties the fence to the batch that is submitted next. The waiter may start before or after
    // that submission, and both orders have to give the same answer.
    Fence->node->serial = Commands->BatchSerial;
    uint32_t Answer = 0;
    std::thread Waiter([&] { Answer = wait(Fence, Timeout); });
    ASSERT_EQ(submitSmall(*Commands), 1);
    // Answer is written by the waiter thread without a lock, so it may be read only after the
    // join.
    Waiter.join();
    EXPECT_EQ(Answer, uint32_t(GL_CONDITION_SATISFIED));
    releaseFence(Fence);
  }
}

TEST(FenceWaitDeadline, SaturatesAtTheClocksEnd) {
  using Clock = std::chrono::steady_clock;
  constexpr int64_t Max = INT64_MAX;
  // 1000 + (Max - 1000) reaches Max exactly. With Max - 999 the sum would be one too large, so it
  // is held at Max instead of wrapping to a deadline in the past.
  const struct {
    int64_t StartNs, TimeoutNs, DeadlineNs;
  } Cases[] = {
      {1000, 500, 1500},
      {1000, 0, 1000},
      {1000, Max - 1000, Max},
      {1000, Max - 999, Max},
      {1000, Max - 16, Max},
      {1000, Max, Max},
      {0, Max, Max},
  };
  for (const auto &C : Cases) {
    const Clock::time_point Start{std::chrono::nanoseconds(C.StartNs)};
    const auto Deadline = fenceWaitDeadline(Start, C.TimeoutNs);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::nanoseconds>(Deadline.time_since_epoch()).count(),
              C.DeadlineNs)
        << C.StartNs << " + " << C.TimeoutNs;
  }
}

// A poll racing the command buffer's release of its fences reads the
// batch it waits on safely (the thread sanitizer run checks the order).
TEST_F(CommandBufferTest, PollRacingReleaseOfAllFences) {
  ASSERT_NE(create(), nullptr);
  kernel().setGpuProgress(sim::GpuProgress::OnWait);
  FenceRef *Fence = getLatestFence(*Device, Commands);
  ASSERT_EQ(submitSmall(*Commands), 1);
  // A wait failure is not among the accepted answers: polling a released fence reports it as
  // signalled, so a failure would mean the poll saw a half-finished release.
  const uint32_t Settled[] = {GL_TIMEOUT_EXPIRED, GL_ALREADY_SIGNALED, GL_CONDITION_SATISFIED};
  uint32_t Answers[64] = {};
  std::thread Poller([&] {
    // Repeating the poll 64 times gives the release on the main thread a chance to fall before,
    // between or during the polls.
    for (uint32_t &Answer : Answers)
      Answer = wait(Fence, 0);
  });
  releaseAllFences(*Commands);
  Poller.join();
  for (uint32_t Answer : Answers)
    EXPECT_NE(std::find(std::begin(Settled), std::end(Settled), Answer), std::end(Settled)) << Answer;
  EXPECT_EQ(wait(Fence, 0), uint32_t(GL_ALREADY_SIGNALED)) << "released";
  releaseFence(Fence);
}

// Bounded waits racing the command buffer's release of its fences take the
// node's state and batch under its lock: each answers a settled state (the
// batch waited on, signalled by an earlier wait, or released), never a
// time-out within a limit far longer than the run, and the thread sanitizer
// run checks the order.
TEST_F(CommandBufferTest, BoundedWaitsRacingReleaseOfAllFences) {
  ASSERT_NE(create(), nullptr);
  kernel().setGpuProgress(sim::GpuProgress::OnWait);
  FenceRef *Fence = getLatestFence(*Device, Commands);
  ASSERT_EQ(submitSmall(*Commands), 1);
  constexpr uint64_t TenSeconds = 10ull * 1000 * 1000 * 1000;
  // Unlike the polling test, this one accepts a wait failure, since that is what a bounded wait
  // answers once the fence is released. A time-out is left out because ten seconds far exceeds the
  // run.
  const uint32_t Settled[] = {GL_ALREADY_SIGNALED, GL_CONDITION_SATISFIED, GL_WAIT_FAILED};
  uint32_t Answers[64] = {};
  std::thread Waiter([&] {
    for (uint32_t &Answer : Answers)
      Answer = wait(Fence, TenSeconds);
  });
  releaseAllFences(*Commands);
  Waiter.join();
  for (uint32_t Answer : Answers)
    EXPECT_NE(std::find(std::begin(Settled), std::end(Settled), Answer), std::end(Settled)) << Answer;
  // Released, or signalled by a wait that was on the GPU when the release
  // came: no wait is left to make.
  const uint32_t Last = wait(Fence, TenSeconds);
  EXPECT_TRUE(Last == GL_WAIT_FAILED || Last == GL_ALREADY_SIGNALED) << Last;
  releaseFence(Fence);
}

TEST_F(CommandBufferTest, ResetStatsWithoutTheEntryPoint) {
  ASSERT_NE(create(), nullptr);
  // A null entry stands for a DRM library without this function. The query must then answer -1
  // instead of calling through the null pointer.
  Drm.drm_zarel_get_reset_stats = nullptr;
  uint32_t Resets = 7, Active = 7, Pending = 7;
  EXPECT_EQ(getCommandBufferResetStats(*Commands, Resets, Active, Pending), -1);
}

} // namespace
