// A GL context created on the simulated device with the driver's own
// hardware operations: creation attaches the hardware half to a real
// command buffer and destruction gives every kernel object back.
#include "AllocationFaults.h"
#include "ContextOnKernelFixture.h"

#include "core/context/ContextCreation.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ContextVersion.h"
#include "core/context/DriverGlobals.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/HardwareServices.h"
#include "core/context/ObjectKinds.h"
#include "core/context/Settings.h"
#include "device/CommandBuffer.h"
#include "hw/BatchSerialTable.h"
#include "hw/BatchSizes.h"
#include "hw/GpuContextState.h"
#include "tests/device/KernelDeviceFixture.h"

#include <gtest/gtest.h>

#include <new>

namespace qa {
namespace {

class GlContextOnKernel : public test::ContextOnKernelFixture {
protected:
  void SetUp() override {
    test::ContextOnKernelFixture::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_EQ(resolveContextVersion(version, 4, 4, ProfileCore, false, false), 0);
    owner = GlContextOwner{nullptr, nullptr, Device, {}};
    baseBuffers = liveBuffers();
    baseReferences = Device->referenceCount.load();
  }

  // The buffer manager keeps freed kernel objects for reuse, so leaks are
  // counted in the device's live buffers and its references instead.
  int64_t liveBuffers() const { return Device->allocatedCount.load() + Device->importedCount.load(); }

  void expectEverythingReturned(unsigned step) {
    EXPECT_EQ(liveBuffers(), baseBuffers) << step;
    EXPECT_EQ(Device->referenceCount.load(), baseReferences) << step;
  }

  void TearDown() override {
    expectEverythingReturned(0);
    test::ContextOnKernelFixture::TearDown();
  }

  ContextVersion version{};
  GlContextOwner owner{};
  int64_t baseBuffers = 0;
  int32_t baseReferences = 0;
};

GpuContextState& hardwareHalf(GlContext* ctx) {
  return *std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

// What the drawable hooks saw, for one test at a time.
struct DrawableSide {
  static DrawableSide& get() {
    static DrawableSide side;
    return side;
  }
  static DrawableFlushHooks hooks() {
    DrawableFlushHooks hooks = {};
    hooks.frontBufferPending = [](void*) { return &get().frontPending; };
    hooks.needsResolveOnFlush = [](void*, uint32_t reason) { return get().resolve && (reason & 0x56) != 0; };
    hooks.resolveFramebufferForRead = [](void*, uint32_t mode) { get().resolveModes.push_back(mode); };
    hooks.drawBufferRecord = [](void*) -> const void* { return &get().bufferRecord; };
    hooks.notifyDrawableFlushed = [](GlContext*) { ++get().notified; };
    return hooks;
  }
  bool frontPending = false;
  bool resolve = false;
  std::vector<uint32_t> resolveModes;
  int notified = 0;
  uint8_t bufferRecord = 0;
};

TEST_F(GlContextOnKernel, CreationAttachesTheHardwareHalf) {
  settings().OGL_commandBufferSize = 10000;
  GlContext* ctx = createGlContext(owner, &version);
  ASSERT_NE(ctx, nullptr);
  // The sizes were computed once, before the context was built.
  EXPECT_EQ(commandBufferSizes().commandBytes, 12288u);
  EXPECT_NE(ctx->commandBuffer, nullptr);
  EXPECT_EQ(kernel().submittedBatches().size(), 1u) << "the creation batch";
  EXPECT_EQ(ctx->info.hardwareLimits.pointSizeRange[1], 255.0f);
  EXPECT_EQ(ctx->info.hardwareLimits.familyLimits[0], 16u);
  EXPECT_GT(liveBuffers(), baseBuffers);
  EXPECT_GT(Device->referenceCount.load(), baseReferences);
  EXPECT_EQ(ctx->hardwareResetWord, 255u) << "the hardware state was reset last";
  destroyGlContext(ctx);
}

// Make-current binds the hardware half to the draw drawable's buffer
// record; release unbinds it.
TEST_F(GlContextOnKernel, MakeCurrentBindsTheHardwareHalf) {
  DrawableSide::get() = DrawableSide{};
  setDrawableFlushHooks(DrawableSide::hooks());
  GlContext* ctx = createGlContext(owner, &version);
  ASSERT_NE(ctx, nullptr);
  GpuContextState& gpu = hardwareHalf(ctx);
  EXPECT_FALSE(gpu.bound);
  uint8_t drawable = 0;
  ctx->drawDrawable = reinterpret_cast<WinsysDrawable*>(&drawable);
  EXPECT_TRUE(makeHardwareContextCurrent(ctx));
  EXPECT_TRUE(gpu.bound);
  EXPECT_EQ(ctx->hardwareContextCurrent, 1);
  EXPECT_EQ(gpu.hardware.drawBufferRecord, &DrawableSide::get().bufferRecord);
  EXPECT_TRUE(releaseHardwareContextCurrent(ctx));
  EXPECT_FALSE(gpu.bound);
  EXPECT_EQ(ctx->hardwareContextCurrent, 0);
  EXPECT_EQ(gpu.hardware.drawBufferRecord, nullptr);
  ctx->drawDrawable = nullptr;
  destroyGlContext(ctx);
  setDrawableFlushHooks({});
}

// The hardware half of a context reports to it through the sink the
// context installs: a flush asks for revalidation in the context's flag
// word, an error lands in the context's error slot, and a failure met
// without a context at hand reaches the sink's owner.
TEST_F(GlContextOnKernel, TheHardwareHalfReportsThroughTheContextsSink) {
  GlContext* ctx = createGlContext(owner, &version);
  ASSERT_NE(ctx, nullptr);
  GpuContextState& gpu = hardwareHalf(ctx);
  ASSERT_NE(gpu.reports.recordError, nullptr);
  ASSERT_NE(gpu.reports.requestDrawableRevalidation, nullptr);

  ctx->flags &= ~kContextFlagRevalidateDrawable;
  FlushBindings bindings{};
  bindings.context = ctx;
  submitContextBatch(gpu, bindings, kFlushGlFlush);
  EXPECT_NE(ctx->flags & kContextFlagRevalidateDrawable, 0u);

  ctx->errorCode = 0;
  gpu.reports.recordError(ctx, GL_OUT_OF_MEMORY);
  EXPECT_EQ(ctx->errorCode, uint32_t(GL_OUT_OF_MEMORY));

  ctx->errorCode = 0;
  reportOwnerError(gpu, GL_OUT_OF_MEMORY);
  EXPECT_EQ(ctx->errorCode, uint32_t(GL_OUT_OF_MEMORY));
  destroyGlContext(ctx);
}

// The context layer's flush goes through the hardware half's flush entry
// point with the context's window-system binding.
TEST_F(GlContextOnKernel, FlushContextRenderingSubmitsThroughTheHardwareFlush) {
  GlContext* ctx = createGlContext(owner, &version);
  ASSERT_NE(ctx, nullptr);
  GpuContextState& gpu = hardwareHalf(ctx);
  const size_t created = kernel().submittedBatches().size();

  // No drawable: nothing recorded, nothing submitted, but the loader's flush
  // still asks for revalidation.
  ctx->flags &= ~kContextFlagRevalidateDrawable;
  flushContextRendering(ctx, kFlushContextReleased);
  EXPECT_EQ(kernel().submittedBatches().size(), created);
  EXPECT_NE(ctx->flags & kContextFlagRevalidateDrawable, 0u);

  DrawableSide::get() = DrawableSide{};
  setDrawableFlushHooks(DrawableSide::hooks());
  uint8_t drawable = 0;
  Framebuffer windowFramebuffer{};
  ctx->drawDrawable = reinterpret_cast<WinsysDrawable*>(&drawable);
  ctx->drawFramebuffer = &windowFramebuffer;
  ctx->colorBuffer.writtenBufferMask = 1;
  struct Case {
    uint32_t flags;
    bool work;
    bool resolve;
    bool submits;
    bool frontPending;
    int notified;
    std::vector<uint32_t> resolveModes;
  } cases[] = {
      {kFlushContextReleased, true, true, true, true, 1, {0x4000}},
      {kFlushPresentation, true, true, true, true, 0, {}},
      {kFlushComputeSharing, false, true, false, false, 1, {}},
      {kFlushWaitFinish, true, false, true, true, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags);
    DrawableSide::get().frontPending = false;
    DrawableSide::get().resolve = c.resolve;
    DrawableSide::get().resolveModes.clear();
    DrawableSide::get().notified = 0;
    if (c.work)
      noteGpuWork(gpu);
    const size_t before = kernel().submittedBatches().size();
    flushContextRendering(ctx, c.flags);
    EXPECT_EQ(kernel().submittedBatches().size(), before + (c.submits ? 1 : 0));
    EXPECT_EQ(DrawableSide::get().frontPending, c.frontPending);
    EXPECT_EQ(DrawableSide::get().notified, c.notified);
    EXPECT_EQ(DrawableSide::get().resolveModes, c.resolveModes);
  }
  ctx->drawFramebuffer = nullptr;
  ctx->drawDrawable = nullptr;
  setDrawableFlushHooks({});
  destroyGlContext(ctx);
}

// A context reusing a destroyed context's index continues its batch
// serials from the value the hardware layer kept for the index.
TEST_F(GlContextOnKernel, ReusedIndexContinuesTheBatchSerials) {
  GlContext* first = createGlContext(owner, &version);
  ASSERT_NE(first, nullptr);
  const uint32_t index = first->contextIndex;
  const uint64_t start = savedBatchSerial(index);
  const uint64_t creationBatches = first->commandBuffer->BatchSerial - start;
  first->commandBuffer->BatchSerial += 40;
  const uint64_t left = first->commandBuffer->BatchSerial;
  destroyGlContext(first);
  EXPECT_EQ(savedBatchSerial(index), left + 1);
  GlContext* second = createGlContext(owner, &version);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->contextIndex, index);
  EXPECT_EQ(second->commandBuffer->BatchSerial, left + 1 + creationBatches);
  destroyGlContext(second);
}

// Every kernel allocation of the hardware half failing in turn: creation
// fails and gives back every buffer, device reference and the context count.
TEST_F(GlContextOnKernel, KernelAllocationFailuresFailCreationCleanly) {
  int32_t count = contextCount();
  for (unsigned skip = 0;; ++skip) {
    kernel().failAllocations(skip);
    GlContext* ctx = createGlContext(owner, &version);
    kernel().clearFaults();
    if (ctx) {
      destroyGlContext(ctx);
      EXPECT_GT(skip, 0u);
      break;
    }
    EXPECT_EQ(contextCount(), count) << skip;
    expectEverythingReturned(skip);
  }
}

// The hardware half's own allocations (heap records, tracker factory,
// per-context block) failing in turn fail creation without leaks, and every
// hardware half constructed is destroyed, however early creation gave up.
TEST_F(GlContextOnKernel, EveryAllocationFailureFailsCreationCleanly) {
  setHardwareContextOps(LiveHalves::counting());
  for (int skip = 0;; ++skip) {
    GlContext* ctx;
    {
      ScopedAllocationFaults faults(skip);
      ctx = createGlContext(owner, &version);
    }
    if (ctx) {
      destroyGlContext(ctx);
      break;
    }
    expectEverythingReturned(unsigned(skip));
    EXPECT_EQ(LiveHalves::count(), 0) << skip;
  }
  EXPECT_EQ(LiveHalves::count(), 0);
}

} // namespace
} // namespace qa
