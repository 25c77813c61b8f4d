//===- tests/metrics/OaBufferTest.cpp - The OA buffer ---------------------===//
//
// Creating the device's OA buffer on the simulated kernel, each failure
// unwinding what it made, and its release at teardown.
//
//===----------------------------------------------------------------------===//

#include "metrics/OaBuffer.h"
#include "metrics/OaUnit.h"
#include "metrics/QXClient.h"

#include "platform/kernel/M407Uapi.h"
#include "tests/metrics/MetricsDeviceFixture.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace qa::test {
namespace {

// Makes the metrics device against the simulated kernel and checks what its OA buffer leaves
// there: live objects, perf-monitor commands, a file descriptor and log text. The tests share the
// fixture's Device and set its fields against the kernel's own records. perfMonCommands reduces
// the recorded calls to their command numbers in order of arrival, so that the order of steps can
// be compared. A second fixture adds a QXClient that maps the same buffer through the device's
// PRIME descriptor.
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
  // The size is 0x20000 shifted left by this code: 0x20000 << 2 is 0x80000.
  EXPECT_EQ(Device->oaBuffer.sizeCode, 2u);
  EXPECT_EQ(Device->oaBuffer.reportFormat, 5u);
  EXPECT_EQ(Device->oaBuffer.defaultSize, 1u);
  EXPECT_GE(Device->oaPrimeFd, 0);
  // Prime and Size start at values that differ from the expected ones, so the checks below fail if
  // getOaBufferInfo leaves them untouched.
  int Prime = -1;
  uint32_t Size = 0, Address = 0;
  EXPECT_EQ(getOaBufferInfo(Device, Prime, Size, Address), 0);
  EXPECT_EQ(Prime, Device->oaPrimeFd);
  EXPECT_EQ(Size, 0x80000u);
  EXPECT_EQ(Address, Device->oaBuffer.gpuAddress);

  MetricsDeviceTeardown(Device);
  Device = nullptr;
  EXPECT_EQ(kernel().liveObjectCount(), 0u);
  // The kernel's record outlives the device, so teardown's commands can be read here: the monitor
  // is closed before the buffer is unpinned.
  EXPECT_EQ(perfMonCommands(), (std::vector<uint32_t>{16, 8, 9, 17})) << "pin, open, close, unpin";
}

// One row: which steps of the buffer's creation are refused, and what must be left. The device
// itself is expected in each row; Created speaks of the buffer alone.
struct BufferFailureCase {
  const char *What;
  /// Perf-monitor command to refuse, 0 for none.
  int32_t RefusedCommand;
  /// The buffer library's own pin refused too.
  bool FailLibraryPin;
  bool FailAllocation;
  bool FailExport;
  bool Created;
  // Compared with the whole captured stderr, so the empty string demands that falling back to the
  // library's pin is silent.
  const char *Log;
};

TEST_F(MetricsDeviceTest, AFailedOaBufferLeavesNothingBehind) {
  const BufferFailureCase Cases[] = {
      {"the kernel's pin refused: the library pins", 16, false, false, false, true, ""},
      {"both pins refused", 16, true, false, false, false, "syslog: [QX] InitializeOaBuffer: failed to pin buffer\n"},
      {"no allocation", 0, false, true, false, false, "syslog: [QX] InitializeOaBuffer: failed to allocate buffer\n"},
      {"no PRIME descriptor", 0, false, false, true, false,
       "syslog: [QX] InitializeOaBuffer: failed to get file descriptor\n"},
  };
  for (const BufferFailureCase &C : Cases) {
    // The counts below are compared as absolute numbers for one row, so calls from an earlier row
    // must not carry over.
    useGpu(VardockId);
    kernel().setSystemFiles(fullMachine());
    // The perf-monitor commands share one request number. Param narrows the fault to one of them,
    // so refusing the pin (16) leaves the open (8) working.
    if (C.RefusedCommand) {
      sim::IoctlFault Fault{sim::SimulatedKernel::PerfMonRequest};
      Fault.Param = C.RefusedCommand;
      kernel().injectFault(Fault);
    }
    if (C.FailLibraryPin)
      kernel().injectFault(sim::IoctlFault{M407_IOCTL_GEM_PIN});
    if (C.FailAllocation)
      kernel().failAllocations();
    if (C.FailExport)
      kernel().injectFault(sim::IoctlFault{DRM_IOCTL_PRIME_HANDLE_TO_FD});
    MetricsPlatformBlock Block{};
    Block.platform.eProductFamily = PRODUCT_VARDOCK;
    // References left from the previous row are given back before initialize makes the context
    // anew.
    for (; References > 0; --References)
      LRDestroy(Context);
    // This runs before the capture starts, so that only the output of MetricsDeviceInitialize is
    // compared with Log.
    KestraContext *Registers = initialize();
    testing::internal::CaptureStderr();
    Device = MetricsDeviceInitialize(Block, Registers);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), C.Log) << C.What;
    ASSERT_NE(Device, nullptr) << C.What << ": the device is made without a buffer";
    EXPECT_EQ(Device->oaBo != nullptr, C.Created) << C.What;
    // An object allocated before the failing step must be freed again: with both pins refused, or
    // with no descriptor, the count is back at 0.
    EXPECT_EQ(kernel().liveObjectCount(), C.Created ? 1u : 0u) << C.What;
    EXPECT_EQ(Device->oaPrimeFd >= 0, C.Created) << C.What;
    // The library's pin is tried once whenever the kernel's was refused, even if it then fails
    // too. A failed allocation stops before either pin.
    EXPECT_EQ(kernel().ioctlCount(M407_IOCTL_GEM_PIN), C.RefusedCommand ? 1u : 0u)
        << C.What << ": the library pins only what the kernel's pin refused";
    if (C.Created) {
      sim::GpuObjectInfo Info;
      EXPECT_TRUE(kernel().objectAt(Device->oaBuffer.gpuAddress, Info) && Info.GpuAddress == Device->oaBuffer.gpuAddress)
          << C.What << ": the buffer lies where the pin said";
    }
    // Here the failure comes after a successful pin, so the unpin must follow directly. Only the
    // first two commands are compared; later ones from the device's creation are left open.
    if (C.FailExport) {
      const std::vector<uint32_t> Commands = perfMonCommands();
      EXPECT_EQ(std::vector<uint32_t>(Commands.begin(), Commands.begin() + 2), (std::vector<uint32_t>{16, 17}))
          << "pinned, then unpinned";
    }
    MetricsDeviceTeardown(Device);
    Device = nullptr;
    // Teardown must also cope with a device whose buffer was never made.
    EXPECT_EQ(kernel().liveObjectCount(), 0u) << C.What;
  }
}

} // namespace
} // namespace qa::test

namespace qa::test {
namespace {

TEST_F(MetricsDeviceTest, EnablingNeedsTheBufferAndAnOpenPerfMonitor) {
  ASSERT_NE(makeDevice(PRODUCT_VARDOCK), nullptr);
  // Clearing the flag by hand sends no close to the kernel. The buffer still exists, so the
  // refusal can come only from the monitor check.
  Device->perfMonOpen = false;
  testing::internal::CaptureStderr();
  EXPECT_EQ(MetricsDeviceEnable(Device, true), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "syslog: [QX] MetricsDeviceEnable: failed to open Perfmon\n");
  // The enable makes a missing buffer again; one it cannot make fails it.
  InitializeOaBuffer(Device, false);
  kernel().failAllocations();
  testing::internal::CaptureStderr();
  EXPECT_EQ(MetricsDeviceEnable(Device, true), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "syslog: [QX] InitializeOaBuffer: failed to allocate buffer\n"
                                                    "syslog: [QX] MetricsDeviceEnable: OA buffer not allocated\n");
  kernel().clearFaults();
  const std::vector<uint32_t> Commands = perfMonCommands();
  // Both enables must fail before command 10 is sent, otherwise a start would be left without its
  // matching stop (11).
  EXPECT_EQ(std::count(Commands.begin(), Commands.end(), 10u), 0) << "no configuration handling started";
}

} // namespace
} // namespace qa::test

namespace qa::test {
namespace {

// Gives each test a device with a buffer and an initialized client that is not yet enabled, so a
// test that maps must enable the client first.
class QXClientTest : public MetricsDeviceTest {
protected:
  void SetUp() override {
    MetricsDeviceTest::SetUp();
    ASSERT_NE(makeDevice(PRODUCT_VARDOCK), nullptr);
    ASSERT_EQ(QXClientInit(&Client), 0);
  }

  // Undoes the client's state from the inside out: the mapping goes while the client still has its
  // DRM handle, then the handle, then the device that owns the buffer.
  void TearDown() override {
    if (Client.mapping.mapped)
      QXClientOaBufferMap(&Client, false, -1, 0, nullptr);
    QXClientEnable(&Client, false);
    MetricsDeviceTest::TearDown();
  }

  QXClient Client;
};

TEST_F(QXClientTest, TheBufferIsMappedReadOnlyOnce) {
  void *Cpu = nullptr;
  testing::internal::CaptureStderr();
  // The client is not enabled yet, so it has no DRM handle to import the descriptor with.
  EXPECT_EQ(QXClientOaBufferMap(&Client, true, Device->oaPrimeFd, 0x80000, &Cpu), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "syslog: [QXC] QXClientOaBufferMap: invalid handle to DRM\n");
  ASSERT_EQ(QXClientEnable(&Client, true), 0);
  ASSERT_EQ(QXClientOaBufferMap(&Client, true, Device->oaPrimeFd, 0x80000, &Cpu), 0);
  ASSERT_NE(Cpu, nullptr);
  void *Again = nullptr;
  ASSERT_EQ(QXClientOaBufferMap(&Client, true, Device->oaPrimeFd, 0x80000, &Again), 0);
  EXPECT_EQ(Again, Cpu);
  EXPECT_EQ(Client.mappedSize, 0x80000u);
  size_t ReadOnly = 0;
  // The mapping is looked up by address among the kernel's mappings. The count shows that the
  // second map request reused the first mapping instead of adding one.
  for (const sim::ObjectMapping &M : kernel().objectMappings())
    if (M.Address == uint64_t(uintptr_t(Cpu))) {
      EXPECT_EQ(M.Prot, PROT_READ);
      ++ReadOnly;
    }
  EXPECT_EQ(ReadOnly, 1u) << "one import, one mapping";
  // The words are written through the GPU address and read through the CPU pointer at the same
  // offset, 256, which shows that both reach the same memory.
  const uint32_t Report[4] = {0x12, 0x34, 0x56, 0x78};
  ASSERT_TRUE(kernel().writeGpuMemory(Device->oaBuffer.gpuAddress + 256, Report, sizeof(Report)));
  EXPECT_EQ(std::memcmp(static_cast<const uint8_t *>(Cpu) + 256, Report, sizeof(Report)), 0)
      << "the GPU's reports are seen through the mapping";
  EXPECT_EQ(QXClientOaBufferMap(&Client, false, -1, 0, nullptr), 0);
  EXPECT_FALSE(Client.mapping.mapped);
  EXPECT_EQ(Client.mappedSize, 0u);
}

TEST_F(QXClientTest, ADescriptorThatCannotBeImportedIsNamed) {
  ASSERT_EQ(QXClientEnable(&Client, true), 0);
  void *Cpu = nullptr;
  // Duplicating and closing yields a number that no longer names the buffer, while the device's
  // own descriptor stays open for teardown.
  const int Closed = dup(Device->oaPrimeFd);
  close(Closed);
  testing::internal::CaptureStderr();
  EXPECT_EQ(QXClientOaBufferMap(&Client, true, Closed, 0x80000, &Cpu), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "syslog: [QXC] QXClientOaBufferMap: failed to open buffer, bufferFd: " + std::to_string(Closed) + "\n");
  EXPECT_FALSE(Client.mapping.mapped);
}

TEST_F(QXClientTest, WithoutADrmNodeTheClientCannotEnable) {
  // A copy of the current GPU is changed, so the missing primary node is the only difference.
  sim::SimulatedGpu Gpu = kernel().gpu();
  Gpu.HasPrimaryNode = false;
  MetricsDeviceTeardown(Device);
  Device = nullptr;
  kernel().setGpu(Gpu);
  testing::internal::CaptureStderr();
  EXPECT_EQ(QXClientEnable(&Client, true), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "syslog: [QXC] GetDrmFd: drmOpen failed\nsyslog: [QXC] QXClientEnable: invalid handle to DRM\n");
  EXPECT_EQ(Client.drmFd, -1);
}

} // namespace
} // namespace qa::test
