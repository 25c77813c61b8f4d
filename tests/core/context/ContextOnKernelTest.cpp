// A GL context created on the simulated device with the driver's own
// hardware operations: creation attaches the hardware half to a real
// command buffer and destruction gives every kernel object back.
#include "AllocationFaults.h"
#include "FakeHardware.h"

#include "core/context/ContextCreation.h"
#include "core/context/ContextVersion.h"
#include "core/context/DriverGlobals.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/HardwareServices.h"
#include "core/context/Settings.h"
#include "hw/BatchSizes.h"
#include "tests/device/KernelDeviceFixture.h"

#include <gtest/gtest.h>

namespace qa {
namespace {

class GlContextOnKernel : public test::KernelDeviceTest {
protected:
  void SetUp() override {
    test::KernelDeviceTest::SetUp();
    if (!nameTableMutex) {
      ASSERT_TRUE(initDriverGlobals());
    }
    saved = settings();
    settings() = defaultSettings();
    resetExtensionSets();
    prepareExtensionSets(ExtensionHardwareInfo{30, 13, 1, 1, 1, 1});
    installDeviceHardwareOps();
    setContextCompilerOps(fakeCompilerOps());
    resetCommandBufferSizesOnce();
    ASSERT_NE(createDevice(), nullptr);
    ASSERT_EQ(resolveContextVersion(version, 4, 4, ProfileCore, false, false), 0);
    owner = GlContextOwner{nullptr, nullptr, Device};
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
    resetHardwareContextOps();
    resetExtensionSets();
    settings() = saved;
    test::KernelDeviceTest::TearDown();
  }

  SettingsValues saved;
  ContextVersion version{};
  GlContextOwner owner{};
  int64_t baseBuffers = 0;
  int32_t baseReferences = 0;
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
  destroyGlContext(ctx);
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
// per-context block) failing in turn fail creation without leaks.
TEST_F(GlContextOnKernel, EveryAllocationFailureFailsCreationCleanly) {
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
  }
}

} // namespace
} // namespace qa
