//===- tests/device/KernelDeviceTest.cpp - The kernel device --------------===//

#include "tests/device/KernelDeviceFixture.h"

#include "device/KernelBuffer.h"
#include "memory/ResourceInfoAccessors.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace qa;
using qa::sim::SimulatedGpu;
using qa::test::KernelDeviceTest;

// Creates kernel devices on the simulated GPU and checks what start-up derives, when creation is
// refused and how allocations are counted. Most tests go through the fixture's createDevice, which
// opens the GPU, creates the device and takes a reference. Tests of refused arguments build a
// screen on the stack and call createKernelDevice directly. The settings and the Drm table are
// shared by the whole process, so tests change them freely and leave it to TearDown to put them
// back.
constexpr int64_t MiB = int64_t(1) << 20;

TEST(MemoryBudget, FollowsTheMachinesMemory) {
  // Below 512 MiB the budget would be 1 GiB, more than the machine has: it
  // is held to the RAM.
  const struct {
    int64_t Ram;
    int64_t Budget;
  } Cases[] = {
      {511 * MiB, 511 * MiB},
      {512 * MiB, 256 * MiB},
      {1536 * MiB, 768 * MiB},
      {4096 * MiB, 3072 * MiB},
  };
  for (const auto &C : Cases) {
    EXPECT_EQ(computeMemoryBudget(4096, C.Ram / 4096), C.Budget) << C.Ram / MiB << " MiB";
    // The page count stays in 4096-byte units while the page size passed is 1024, and the budget
    // must not change: 512 MiB is 131072 pages, which has to give 256 MiB in both calls.
    EXPECT_EQ(computeMemoryBudget(1024, C.Ram / 4096), C.Budget) << "page size raised to 4096";
  }
}

TEST_F(KernelDeviceTest, StartUpDerivesSettingsAndCopiesTheRecords) {
  // Planted so that the 0 expected below can only have been written during start-up.
  settings().OGL_enableAstcC0RedescribeWA = 5;
  ASSERT_NE(createDevice(), nullptr);
  EXPECT_EQ(Device->referenceCount.load(), 1);
  EXPECT_EQ(Info.Platform.usDeviceID, 0x6B12);
  EXPECT_EQ(std::memcmp(&Info.Wa, &Device->wa, sizeof(WaTable)), 0);
  EXPECT_EQ(std::memcmp(&Info.Sku, &Device->sku, sizeof(SkuFeatureTable)), 0);
  EXPECT_EQ(settings().OGL_osklResourceMapMode, Device->wa.has(WaBit138_0) ? 1 : 0);
  EXPECT_EQ(settings().OGL_textureTiledMemoryLimit, 0x3200000);
  EXPECT_EQ(settings().OGL_osklBoReuseStrategy, 0);
  EXPECT_EQ(settings().OGL_disableResourceStreamer, -1) << "the kernel answers parameter 36";
  EXPECT_EQ(settings().OGL_enableAstcC0RedescribeWA, 0);
  EXPECT_FALSE(Device->wa.has(WaBit125_1));
  EXPECT_STRNE(Device->rendererName, "");
  // Only an upper bound is checked, computed from the memory of the machine that runs the test.
  EXPECT_LE(Device->memoryBudget, computeMemoryBudget(sysconf(_SC_PAGESIZE), sysconf(_SC_PHYS_PAGES)));
}

TEST_F(KernelDeviceTest, KernelRefusals) {
  const struct {
    const char *What;
    int32_t Refused;
    bool StreamerDisabled;
    bool Wa125;
  } Cases[] = {
      {"parameter 36", 36, true, false},
      {"parameter 18", 18, false, true},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    // Start-up writes derived values into the shared settings. Without this reset the 1 left by
    // the first case would still be there in the second, which expects -1.
    settings() = Saved;
    SimulatedGpu Gpu;
    // With its entry gone, the simulated kernel refuses the parameter.
    Gpu.ExtraParams.erase(C.Refused);
    testing::internal::CaptureStdout();
    ASSERT_NE(createDevice(Gpu), nullptr);
    const std::string Out = testing::internal::GetCapturedStdout();
    const bool Warned = Out.find("NEBU-OGL: WARNING! Resource Streamer disabled") != std::string::npos;
    EXPECT_EQ(Warned, C.StreamerDisabled);
    EXPECT_EQ(settings().OGL_disableResourceStreamer, C.StreamerDisabled ? 1 : -1);
    EXPECT_EQ(settings().OGL_cb2cr, C.StreamerDisabled ? 1 : -1);
    EXPECT_EQ(Device->wa.has(WaBit125_1), C.Wa125);
    // The next createDevice overwrites Device and TearDown releases only the last one, so each
    // round gives its own device back. The null keeps TearDown from releasing it twice.
    releaseKernelDevice(Device);
    Device = nullptr;
  }
}

TEST_F(KernelDeviceTest, RefusedWithoutClearRelocsOrProcess) {
  Drm.drm_zarel_gem_bo_clear_relocs = nullptr;
  EXPECT_EQ(createDevice(), nullptr);
  // The table is whole again from here on, so the refusals below come from the arguments alone.
  Drm = SavedDrm;
  ASSERT_GE(openDevice(), 0);
  HardwareInfo Hw = {};
  KernelDeviceScreen Screen = {Fd, &Hw};
  EXPECT_EQ(createKernelDevice(&Screen, 0), nullptr) << "process id 0";
  Screen.hardwareInfo = nullptr;
  EXPECT_EQ(createKernelDevice(&Screen, 1), nullptr) << "no HardwareInfo";
  EXPECT_EQ(createKernelDevice(nullptr, 1), nullptr);
  EXPECT_EQ(kernel().liveObjectCount(), 0u);
}

TEST_F(KernelDeviceTest, UnrecognisedDeviceFailsWithoutEndingTheProcess) {
  SimulatedGpu Gpu;
  Gpu.DeviceId = 0x0001;
  ASSERT_GE(openDevice(Gpu), 0);
  HardwareInfo Hw = {};
  KernelDeviceScreen Screen = {Fd, &Hw};
  testing::internal::CaptureStdout();
  EXPECT_EQ(createKernelDevice(&Screen, 1), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Fatal error - "), std::string::npos);
  EXPECT_EQ(kernel().liveObjectCount(), 0u);
}

TEST_F(KernelDeviceTest, BudgetTestsTheAllocationBeingMade) {
  ASSERT_NE(createDevice(), nullptr);
  // Replaces the derived budget with 256 KiB, so that small buffers can reach it.
  Device->memoryBudget = 256 * 1024;
  KernelBuffer *First = createLinear(192 * 1024);
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(Device->allocatedBytes.load(), 192 * 1024);
  // 192 KiB + 128 KiB passes the budget though 192 KiB alone is below it.
  HvqResourceDesc Desc = linearDesc(128 * 1024);
  int Status = -1;
  EXPECT_EQ(createNamedBuffer(*Device, Desc, "PersistentBuf", Status), nullptr);
  EXPECT_EQ(Status, 3);
  // The refused 128 KiB must not have been counted: 192 KiB + 64 KiB is exactly 256 KiB, which
  // fits only if the failed request left allocatedBytes alone.
  Desc = linearDesc(64 * 1024);
  KernelBuffer *Second = createNamedBuffer(*Device, Desc, "PersistentBuf", Status);
  EXPECT_NE(Second, nullptr) << "exactly the budget fits";
  EXPECT_EQ(Status, 0);
  EXPECT_EQ(Device->allocatedCount.load(), 2);
  destroyBuffer(*Device, nullptr, Second);
  destroyBuffer(*Device, nullptr, First);
  EXPECT_EQ(Device->allocatedBytes.load(), 0);
  EXPECT_EQ(Device->allocatedCount.load(), 0);
}

TEST_F(KernelDeviceTest, TimestampAndResetStatusHooks) {
  SimulatedGpu Gpu;
  Gpu.Registers[GpuTimestampRegister] = 0xABCDEF012345ull;
  ASSERT_NE(createDevice(Gpu), nullptr);
  EXPECT_EQ(readGpuTimestamp(*Device), 0xABCDEF012345ull);
  kernel().failRegisterRead(GpuTimestampRegister);
  EXPECT_EQ(readGpuTimestamp(*Device), 0u);
  EXPECT_EQ(getDeviceContextResetStatus(*Device, nullptr, 0), 0) << "no context layer yet";
  // Returning Arg + 1 shows that the argument reaches the hook and that its result comes back
  // unchanged.
  contextLayerHooks().getContextResetStatus = [](GlContext *, int Arg) { return Arg + 1; };
  EXPECT_EQ(getDeviceContextResetStatus(*Device, nullptr, 0x8252), 0x8253);
  contextLayerHooks().getContextResetStatus = nullptr;
}

} // namespace
