//===- tests/metrics/OaBufferTest.cpp - The OA buffer ---------------------===//
//
// Creating the device's OA buffer on the simulated kernel, each failure
// unwinding what it made, and its release at teardown.
//
//===----------------------------------------------------------------------===//

#include "metrics/OaBuffer.h"
#include "metrics/OaUnit.h"

#include "tests/metrics/MetricsDeviceFixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace qa::test {
namespace {

std::vector<uint32_t> perfMonCommands() {
  std::vector<uint32_t> Commands;
  for (const sim::PerfMonCall &Call : sim::simulatedKernel().perfMonCalls())
    Commands.push_back(Call.Command);
  return Commands;
}

TEST_F(MetricsDeviceTest, TheOaBufferIsPinnedWhereTheKernelPutsIt) {
  ASSERT_NE(makeDevice(PRODUCT_VARDOCK), nullptr);
  ASSERT_NE(Device->oaBo, nullptr);
  EXPECT_EQ(kernel().liveObjectCount(), 1u);
  sim::GpuObjectInfo Info;
  ASSERT_TRUE(kernel().objectAt(Device->oaBuffer.gpuAddress, Info));
  EXPECT_EQ(Info.GpuAddress, Device->oaBuffer.gpuAddress);
  EXPECT_EQ(Info.Size, 0x80000u);
  EXPECT_EQ(Device->oaBuffer.capacity, 0x80000u);
  EXPECT_EQ(Device->oaBuffer.size, 0x80000u);
  EXPECT_EQ(Device->oaBuffer.sizeCode, 2u);
  EXPECT_EQ(Device->oaBuffer.reportFormat, 5u);
  EXPECT_EQ(Device->oaBuffer.defaultSize, 1u);
  EXPECT_GE(Device->oaPrimeFd, 0);
  int Prime = -1;
  uint32_t Size = 0, Address = 0;
  EXPECT_EQ(getOaBufferInfo(Device, Prime, Size, Address), 0);
  EXPECT_EQ(Prime, Device->oaPrimeFd);
  EXPECT_EQ(Size, 0x80000u);
  EXPECT_EQ(Address, Device->oaBuffer.gpuAddress);

  MetricsDeviceTeardown(Device);
  Device = nullptr;
  EXPECT_EQ(kernel().liveObjectCount(), 0u);
  EXPECT_EQ(perfMonCommands(), (std::vector<uint32_t>{16, 8, 9, 17})) << "pin, open, close, unpin";
}

struct BufferFailureCase {
  const char *What;
  /// Perf-monitor command to refuse, 0 for none.
  int32_t RefusedCommand;
  bool FailAllocation;
  bool FailExport;
  bool Created;
  const char *Log;
};

TEST_F(MetricsDeviceTest, AFailedOaBufferLeavesNothingBehind) {
  const BufferFailureCase Cases[] = {
      {"the kernel's pin refused: the library pins", 16, false, false, true, ""},
      {"no allocation", 0, true, false, false, "syslog: [QX] InitializeOaBuffer: failed to allocate buffer\n"},
      {"no PRIME descriptor", 0, false, true, false, "syslog: [QX] InitializeOaBuffer: failed to get file descriptor\n"},
  };
  for (const BufferFailureCase &C : Cases) {
    useGpu(VardockId);
    kernel().setSystemFiles(fullMachine());
    if (C.RefusedCommand) {
      sim::IoctlFault Fault{sim::SimulatedKernel::PerfMonRequest};
      Fault.Param = C.RefusedCommand;
      kernel().injectFault(Fault);
    }
    if (C.FailAllocation)
      kernel().failAllocations();
    if (C.FailExport)
      kernel().injectFault(sim::IoctlFault{DRM_IOCTL_PRIME_HANDLE_TO_FD});
    MetricsPlatformBlock Block{};
    Block.platform.eProductFamily = PRODUCT_VARDOCK;
    for (; References > 0; --References)
      LRDestroy(Context);
    KestraContext *Registers = initialize();
    testing::internal::CaptureStderr();
    Device = MetricsDeviceInitialize(Block, Registers);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), C.Log) << C.What;
    ASSERT_NE(Device, nullptr) << C.What << ": the device is made without a buffer";
    EXPECT_EQ(Device->oaBo != nullptr, C.Created) << C.What;
    EXPECT_EQ(kernel().liveObjectCount(), C.Created ? 1u : 0u) << C.What;
    EXPECT_EQ(Device->oaPrimeFd >= 0, C.Created) << C.What;
    if (C.FailExport) {
      const std::vector<uint32_t> Commands = perfMonCommands();
      EXPECT_EQ(std::vector<uint32_t>(Commands.begin(), Commands.begin() + 2), (std::vector<uint32_t>{16, 17}))
          << "pinned, then unpinned";
    }
    MetricsDeviceTeardown(Device);
    Device = nullptr;
    EXPECT_EQ(kernel().liveObjectCount(), 0u) << C.What;
  }
}

} // namespace
} // namespace qa::test

namespace qa::test {
namespace {

TEST_F(MetricsDeviceTest, EnablingNeedsTheBufferAndAnOpenPerfMonitor) {
  ASSERT_NE(makeDevice(PRODUCT_VARDOCK), nullptr);
  Device->perfMonOpen = false;
  testing::internal::CaptureStderr();
  EXPECT_EQ(MetricsDeviceEnable(Device, true), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "syslog: [QX] MetricsDeviceEnable: failed to open Perfmon\n");
  InitializeOaBuffer(Device, false);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MetricsDeviceEnable(Device, true), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "syslog: [QX] MetricsDeviceEnable: OA buffer not allocated\n");
  const std::vector<uint32_t> Commands = perfMonCommands();
  EXPECT_EQ(std::count(Commands.begin(), Commands.end(), 10u), 0) << "no configuration handling started";
}

} // namespace
} // namespace qa::test
