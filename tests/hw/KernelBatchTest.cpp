// A context's hardware half on the simulated device: the batches it
// submits reach the kernel whole, with the state-base-address command the
// submission writes over the batch header, and the batch decoder reads them
// back command by command.
#include "hw/GpuContextState.h"

#include "core/context/GlContext.h"
#include "hw/BatchSerialTable.h"
#include "hw/BatchSizes.h"
#include "hw/KernelPort.h"
#include "memory/ResourceInfoAccessors.h"
#include "platform/kernel/M407Uapi.h"
#include "tests/device/KernelDeviceFixture.h"
#include "tests/support/BatchDecoder.h"

#include <gtest/gtest.h>

namespace qa {
namespace {

class HardwareContextOnKernel : public test::KernelDeviceTest {
protected:
  void SetUp() override {
    test::KernelDeviceTest::SetUp();
    initGpuContextState(gpu);
    computeCommandBufferSizes();
    ASSERT_NE(createDevice(), nullptr);
    commands = createCommandBuffer(*Device, 0, false);
    ASSERT_NE(commands, nullptr);
    port = new KernelCommandBufferPort(*Device, *commands);
    hardware = HardwareInfoView{&Info.Platform, &Info.Sku, &Info.GtInfo, &Info.Wa};
  }

  void TearDown() override {
    destroyHardwareContext(gpu);
    delete port;
    if (commands)
      destroyCommandBuffer(*Device, commands);
    test::KernelDeviceTest::TearDown();
  }

  /// The non-zero commands after the 30 header dwords, up to the batch end.
  static std::vector<uint32_t> headersAfterHeader(const test::DecodedBatch& batch) {
    std::vector<uint32_t> headers;
    for (const test::DecodedCommand& c : batch.Commands)
      if (c.At >= 30 && c.Header.Raw != 0)
        headers.push_back(c.Header.Raw);
    return headers;
  }

  CommandBuffer* commands = nullptr;
  KernelCommandBufferPort* port = nullptr;
  GpuContextState gpu{};
  HardwareInfoView hardware{};
};

TEST_F(HardwareContextOnKernel, AttachAndFlushReachTheKernelAsWholeBatches) {
  ASSERT_TRUE(attachHardwareContext(gpu, port, hardware, false));
  std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
  ASSERT_EQ(batches.size(), 1u);
  test::DecodedBatch first = test::decodeBatch(batches[0].Dwords);
  EXPECT_FALSE(first.Truncated);
  ASSERT_FALSE(first.Commands.empty());
  EXPECT_EQ(first.Commands[0].Header.Raw, 0x61010011u) << "state base address over the header";
  EXPECT_TRUE(first.Ended);
  EXPECT_EQ(headersAfterHeader(first),
            (std::vector<uint32_t>{0x03000001, 0x7A000004, 0x15A00002, gpu::BatchBufferEnd}));

  // Work, then glFlush: the second batch carries base state, status store,
  // the work and the closing commands.
  const uint32_t work[2] = {0x784A0000, 0x12345678};
  GlContext* ctx = allocateGlContext();
  ASSERT_NE(ctx, nullptr);
  ASSERT_TRUE(emitCommand(gpu, ctx, work, sizeof(work)));
  noteGpuWork(gpu);
  FlushBindings bindings{};
  bindings.context = ctx;
  submitContextBatch(gpu, bindings, kFlushGlFlush);
  EXPECT_EQ(ctx->errorCode, 0u);
  EXPECT_NE(ctx->flags & kContextFlagRevalidateDrawable, 0u);
  freeGlContext(ctx);

  batches = kernel().submittedBatches();
  ASSERT_EQ(batches.size(), 2u);
  test::DecodedBatch second = test::decodeBatch(batches[1].Dwords);
  EXPECT_FALSE(second.Truncated);
  EXPECT_TRUE(second.Ended);
  EXPECT_EQ(headersAfterHeader(second), (std::vector<uint32_t>{0x69041310, 0x10600003, 0x784A0000, 0x7A000004,
                                                               0x15A00002, gpu::BatchBufferEnd}));
  const test::DecodedCommand* serial = nullptr;
  for (const test::DecodedCommand& c : second.Commands)
    if (c.Header.Raw == 0x15A00002)
      serial = &c;
  ASSERT_NE(serial, nullptr);
  EXPECT_EQ(serial->dword(3), 2u);

  // Both stores into the status buffer reach it through relocations.
  const uint32_t status = getBufferHandle(*gpu.indirectState.statusBuffer);
  const uint32_t headers[] = {0x15A00002, 0x10600003};
  for (size_t b = 0; b < batches.size(); ++b) {
    const test::DecodedBatch decoded = test::decodeBatch(batches[b].Dwords);
    for (const test::DecodedCommand& c : decoded.Commands) {
      if (c.Header.Raw != headers[0] && c.Header.Raw != headers[1])
        continue;
      SCOPED_TRACE(testing::Message() << "batch " << b << " command at dword " << c.At);
      const sim::SubmittedRelocation* reloc = test::relocationAt(batches[b], uint64_t(c.At) * 4 + 4);
      ASSERT_NE(reloc, nullptr);
      EXPECT_EQ(reloc->TargetHandle, status);
      EXPECT_EQ(reloc->Delta, 0u);
      EXPECT_NE(reloc->WriteDomain, 0u);
      EXPECT_EQ(uint64_t(c.dword(1)) | uint64_t(c.dword(2)) << 32, reloc->TargetAddress);
    }
  }
}

TEST_F(HardwareContextOnKernel, OwnedCommandBufferContinuesTheSerialsOfItsIndex) {
  GpuContextState owned;
  initGpuContextState(owned);
  ASSERT_TRUE(createContextCommandBuffer(owned, *Device, 7, false));
  ASSERT_TRUE(attachHardwareContext(owned, owned.commandBuffer, hardware, false));
  const uint64_t lastSerial = owned.ownedCommandBuffer->BatchSerial;
  EXPECT_GE(lastSerial, 1u);
  EXPECT_TRUE(destroyHardwareContext(owned));
  EXPECT_EQ(owned.kernelDevice, nullptr);
  EXPECT_EQ(savedBatchSerial(7), lastSerial + 1);

  GpuContextState next;
  initGpuContextState(next);
  ASSERT_TRUE(createContextCommandBuffer(next, *Device, 7, false));
  EXPECT_EQ(next.ownedCommandBuffer->BatchSerial, lastSerial + 1);
  ASSERT_TRUE(attachHardwareContext(next, next.commandBuffer, hardware, false));
  std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
  ASSERT_FALSE(batches.empty());
  test::DecodedBatch last = test::decodeBatch(batches.back().Dwords);
  const test::DecodedCommand* serial = nullptr;
  for (const test::DecodedCommand& c : last.Commands)
    if (c.Header.Raw == 0x15A00002)
      serial = &c;
  ASSERT_NE(serial, nullptr);
  EXPECT_EQ(serial->dword(3), uint32_t(lastSerial + 2));
  EXPECT_TRUE(destroyHardwareContext(next));
}

TEST_F(HardwareContextOnKernel, BufferUseCountsTheApertureOncePerBatch) {
  ASSERT_TRUE(attachHardwareContext(gpu, port, hardware, false));
  KernelBuffer* buffer = createLinear(65536);
  ASSERT_NE(buffer, nullptr);
  const uint64_t size = getTotalSize(*buffer->resourceInfo);
  IndirectStateManager& ism = gpu.indirectState;
  commands->batchApertureBytes = 0;
  buffer->batchUseFlag = 1;

  ism.recordBufferUseInBatch(buffer, false);
  ism.recordBufferUseInBatch(buffer, true);
  ism.recordBufferUseInBatch(nullptr, true);
  EXPECT_EQ(commands->batchApertureBytes, size);
  EXPECT_EQ(buffer->batchUseFlag, 0);
  const ContextSlot& slot = getContextSlot(buffer->contextSlots, 0);
  EXPECT_EQ(slot.firstMark, commands->BatchSerial + 1);
  EXPECT_EQ(slot.lastBatchSerial, commands->BatchSerial + 1);

  // After the batch is submitted the buffer counts again in the next one.
  noteGpuWork(gpu);
  submitContextBatch(gpu, FlushBindings{}, kFlushInternal);
  const uint64_t before = commands->batchApertureBytes;
  ism.recordBufferUseInBatch(buffer, false);
  EXPECT_EQ(commands->batchApertureBytes, before + size);

  // Imported buffers never count.
  noteGpuWork(gpu);
  submitContextBatch(gpu, FlushBindings{}, kFlushInternal);
  buffer->isImported = 1;
  const uint64_t imported = commands->batchApertureBytes;
  ism.recordBufferUseInBatch(buffer, false);
  EXPECT_EQ(commands->batchApertureBytes, imported);
  buffer->isImported = 0;
  destroyBuffer(*Device, commands, buffer);
}

/// Buffers, surfaces and batch buffers go back to the kernel when freed
/// instead of into the buffer manager's reuse cache, so that every
/// allocation reaches the kernel and every release shows there.
constexpr int32_t kNoBufferReuse = 0x1 | 0x2 | 0x8;

/// Builds the hardware half of a context that owns its command buffer, as
/// context creation does.
bool createOwnedContext(GpuContextState& state, KernelDevice& device, const HardwareInfoView& hardware) {
  initGpuContextState(state);
  return createContextCommandBuffer(state, device, 3, false) &&
         attachHardwareContext(state, state.commandBuffer, hardware, false);
}

TEST_F(HardwareContextOnKernel, EveryFailedAllocationOfCreationFailsItAndReleasesEverything) {
  settings().OGL_osklBoReuseStrategy = kNoBufferReuse;
  const unsigned objects = kernel().liveObjectCount();
  const unsigned contexts = kernel().hardwareContextCount();
  unsigned failures = 0;
  bool created = false;
  for (unsigned skip = 0; !created && skip < 64; ++skip) {
    SCOPED_TRACE(testing::Message() << "allocations fail after " << skip);
    kernel().failAllocations(skip);
    GpuContextState state;
    created = createOwnedContext(state, *Device, hardware);
    kernel().clearFaults();
    if (!created)
      ++failures;
    EXPECT_TRUE(destroyHardwareContext(state));
    EXPECT_EQ(kernel().liveObjectCount(), objects) << "nothing of a half-built context is left";
    EXPECT_EQ(kernel().hardwareContextCount(), contexts);
  }
  EXPECT_TRUE(created) << "with every allocation granted the context is built";
  // Batch buffer, surface states, status buffer, three heaps, internal
  // vertex buffer and null surface at least.
  EXPECT_GE(failures, 8u);
}

TEST_F(HardwareContextOnKernel, EveryFailedMappingOfCreationFailsItAndReleasesEverything) {
  settings().OGL_osklBoReuseStrategy = kNoBufferReuse;
  const unsigned objects = kernel().liveObjectCount();
  unsigned failures = 0;
  bool created = false;
  for (unsigned skip = 0; !created && skip < 64; ++skip) {
    SCOPED_TRACE(testing::Message() << "mappings fail after " << skip);
    sim::IoctlFault fault{M407_IOCTL_GEM_MMAP_OFFSET};
    fault.Errno = ENOMEM;
    fault.Skip = skip;
    kernel().injectFault(fault);
    GpuContextState state;
    created = createOwnedContext(state, *Device, hardware);
    kernel().clearFaults();
    if (!created)
      ++failures;
    EXPECT_TRUE(destroyHardwareContext(state));
    EXPECT_EQ(kernel().liveObjectCount(), objects);
  }
  EXPECT_TRUE(created);
  // Batch buffers, surface states, status buffer, dynamic state, internal
  // vertex buffer and null surface at least.
  EXPECT_GE(failures, 6u);
}

TEST_F(HardwareContextOnKernel, FailedExecutionLosesTheBatchButNotTheContext) {
  kernel().failExecutions(0, 2);
  GpuContextState state;
  ASSERT_TRUE(createOwnedContext(state, *Device, hardware)) << "the creation batch is lost, the context is not";
  EXPECT_EQ(kernel().executionCount(), 0u);
  EXPECT_EQ(state.ownedCommandBuffer->lostBatches.load(), 1u) << "the reset statistics report the lost work";
  EXPECT_TRUE(state.indirectState.batchOpen());

  GlContext* ctx = allocateGlContext();
  ASSERT_NE(ctx, nullptr);
  FlushBindings bindings{};
  bindings.context = ctx;
  const uint32_t work[2] = {0x784A0000, 0x12345678};
  for (unsigned executed : {0u, 1u}) {
    SCOPED_TRACE(executed);
    ASSERT_TRUE(emitCommand(state, ctx, work, sizeof(work)));
    noteGpuWork(state);
    submitContextBatch(state, bindings, kFlushGlFlush);
    EXPECT_EQ(ctx->errorCode, 0u) << "a lost execution is no out-of-memory";
    EXPECT_EQ(kernel().executionCount(), executed);
    EXPECT_EQ(state.ownedCommandBuffer->lostBatches.load(), 2u);
    EXPECT_TRUE(state.indirectState.batchOpen());
  }
  freeGlContext(ctx);
  EXPECT_TRUE(destroyHardwareContext(state));
}

TEST_F(HardwareContextOnKernel, LostNextBatchBufferIsOutOfMemoryUntilMemoryReturns) {
  settings().OGL_osklBoReuseStrategy = kNoBufferReuse;
  GpuContextState state;
  ASSERT_TRUE(createOwnedContext(state, *Device, hardware));
  GlContext* ctx = allocateGlContext();
  ASSERT_NE(ctx, nullptr);
  FlushBindings bindings{};
  bindings.context = ctx;
  const uint32_t work[2] = {0x784A0000, 0x12345678};
  const unsigned executions = kernel().executionCount();

  // The batch is executed; the next batch buffer is refused, its surface
  // states are not.
  ASSERT_TRUE(emitCommand(state, ctx, work, sizeof(work)));
  noteGpuWork(state);
  kernel().failAllocations(0, 1);
  submitContextBatch(state, bindings, kFlushGlFlush);
  EXPECT_EQ(kernel().executionCount(), executions + 1);
  EXPECT_EQ(ctx->errorCode, uint32_t(GL_OUT_OF_MEMORY));
  EXPECT_FALSE(state.indirectState.batchOpen());

  ctx->errorCode = 0;
  ASSERT_TRUE(emitCommand(state, ctx, work, sizeof(work))) << "the next command finds a batch again";
  noteGpuWork(state);
  submitContextBatch(state, bindings, kFlushGlFlush);
  EXPECT_EQ(ctx->errorCode, 0u);
  sim::SubmittedBatch last;
  ASSERT_TRUE(kernel().lastSubmittedBatch(last));
  const test::DecodedBatch decoded = test::decodeBatch(last.Dwords);
  EXPECT_NE(decoded.find(0x784A0000), nullptr);
  freeGlContext(ctx);
  EXPECT_TRUE(destroyHardwareContext(state));
}

TEST_F(HardwareContextOnKernel, WaitForGpuIdleWaitsOnTheStatusBufferOfEveryBatch) {
  kernel().setGpuProgress(sim::GpuProgress::OnWait);
  ASSERT_TRUE(attachHardwareContext(gpu, port, hardware, false));
  const uint32_t status = getBufferHandle(*gpu.indirectState.statusBuffer);
  const size_t waitsBefore = kernel().waits().size();
  EXPECT_EQ(waitForGpuIdle(gpu), 0) << "the batch is empty, the creation batch is not done";
  const std::vector<sim::WaitRecord> waits = kernel().waits();
  ASSERT_GT(waits.size(), waitsBefore);
  EXPECT_EQ(waits.back().Handle, status);
  EXPECT_EQ(waits.back().Result, 0);
  EXPECT_EQ(kernel().completedSeqno(), kernel().lastSeqno()) << "every batch that wrote a serial is done";
  EXPECT_NE(gpu.indirectState.statusMapping, nullptr);
}

} // namespace
} // namespace qa
