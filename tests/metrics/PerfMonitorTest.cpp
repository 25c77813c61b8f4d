//===- tests/metrics/PerfMonitorTest.cpp - The perf-monitor interface -----===//
//
// The request records as the simulated kernel receives them, the pin, the
// DRM node search and the aperture query.
//
//===----------------------------------------------------------------------===//

#include "metrics/PerfMonitor.h"

#include "device/DrmLibrary.h"
#include "platform/kernel/M407Uapi.h"

#include "tests/support/SimulatedDevice.h"

#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace qa::test {
namespace {

// Calls the perf-monitor wrappers on a simulated device and compares the 56-byte request that
// reaches the kernel with one built by hand. The fixture opens the device, lastSent fetches the
// newest request, and recordOf builds the expected bytes from a list of fields. Further tests
// check the results of pinning, the repeat after an interruption and the aperture query. The node
// search is tested in a fixture of its own, which opens nothing beforehand.
class PerfMonitorTest : public SimulatedDevice {
protected:
  void SetUp() override {
    SimulatedDevice::SetUp();
    ASSERT_GE(openDevice(), 0);
  }

  /// The bytes of the newest perf-monitor request.
  std::vector<uint8_t> lastSent() {
    const std::vector<sim::PerfMonCall> Calls = kernel().perfMonCalls();
    // With nothing sent the result is empty, which can equal no 56-byte record, so a missing
    // request fails the comparison.
    if (Calls.empty())
      return {};
    return std::vector<uint8_t>(Calls.back().Sent, Calls.back().Sent + 56);
  }

  uint32_t createObject(uint64_t Size) {
    m407_gem_create Create = {Size, 0, 0};
    // A nonfatal check, because gtest's ASSERT macros return without a value and cannot be used in
    // a function that returns one.
    EXPECT_EQ(drmIoctl(Fd, M407_IOCTL_GEM_CREATE, &Create), 0);
    return Create.handle;
  }
};

/// A field of a request: Width bytes little-endian at Offset.
struct Field {
  size_t Offset;
  size_t Width;
  uint64_t Value;
};

// Bytes not named by a field stay zero, so the comparison also catches stray values in gaps. The
// field {28, 4, 256} puts 00 01 00 00 at bytes 28 to 31. Offset plus Width must stay within 56.
std::vector<uint8_t> recordOf(std::initializer_list<Field> Fields) {
  std::vector<uint8_t> Bytes(56, 0);
  for (const Field &F : Fields)
    for (size_t I = 0; I < F.Width; ++I)
      Bytes[F.Offset + I] = uint8_t(F.Value >> (8 * I));
  return Bytes;
}

// The records carry the addresses of these arrays. At namespace scope they stay the same from
// building the expectation to sending it, and the lambdas can use them without a capture.
const uint32_t OaPairs[4] = {0x2740, 1, 0x2744, 2};
const uint32_t GpPairs[2] = {0xE458, 3};

struct RecordCase {
  const char *What;
  // Holds plain wrappers such as PerfMonOpen as well as lambdas that supply fixed arguments.
  std::function<int(int)> Send;
  std::vector<uint8_t> Expected;
};

TEST_F(PerfMonitorTest, EachCommandSendsItsRecordByteForByte) {
  const uint64_t Oa = uint64_t(uintptr_t(OaPairs)), Gp = uint64_t(uintptr_t(GpPairs));
  const RecordCase Cases[] = {
      {"open", PerfMonOpen, recordOf({{0, 4, 8}})},
      {"close", PerfMonClose, recordOf({{0, 4, 9}})},
      {"enable", PerfMonEnableConfig, recordOf({{0, 4, 10}})},
      {"disable", PerfMonDisableConfig, recordOf({{0, 4, 11}})},
      {"set configuration",
       [](int Fd) {
         // perfMonTarget turns context 9 into 1 and no context (0) into 2, the value at byte 8.
         // The counts are in register and value pairs, so the four words of OaPairs count as 2.
         return PerfMonSetConfig(Fd, PerfMonConfig{perfMonTarget(9), OaPairs, 2, 256, GpPairs, 1, 257, 9});
       },
       recordOf({{0, 4, 12}, {8, 4, 1}, {16, 8, Oa}, {24, 4, 2}, {28, 4, 256}, {32, 8, Gp}, {40, 4, 1},
                 {44, 4, 257}, {48, 4, 9}})},
      {"set configuration without a context",
       [](int Fd) { return PerfMonSetConfig(Fd, PerfMonConfig{perfMonTarget(0), OaPairs, 2, 300, nullptr, 0, 0, 0}); },
       recordOf({{0, 4, 12}, {8, 4, 2}, {16, 8, Oa}, {24, 4, 2}, {28, 4, 300}})},
      {"load configuration",
       [](int Fd) {
         uint32_t OaId = 256, GpId = 257;
         return PerfMonLoadConfig(Fd, 5, OaId, GpId);
       },
       recordOf({{0, 4, 13}, {8, 4, 5}, {12, 4, 256}, {16, 4, 257}})},
      {"context id",
       [](int Fd) {
         uint32_t Id = 0;
         return PerfMonGetContextId(Fd, 7, Id);
       },
       recordOf({{0, 4, 14}, {8, 4, 7}})},
      {"context ids",
       [](int Fd) {
         // The entry value of Second is part of the request: 0x22 is expected at byte 12.
         uint32_t Second = 0x22;
         return PerfMonGetContextIds(Fd, 0x11, Second, 0x3300000044ull);
       },
       recordOf({{0, 4, 15}, {8, 4, 0x11}, {12, 4, 0x22}, {16, 8, 0x3300000044ull}})},
      {"unpin", [](int Fd) { return PerfMonUnpinOaBuffer(Fd, 0x99); }, recordOf({{0, 4, 17}, {8, 4, 0x99}})},
  };
  for (const RecordCase &C : Cases) {
    // The result is ignored, since this test is about the bytes sent.
    C.Send(Fd);
    EXPECT_EQ(lastSent(), C.Expected) << C.What;
  }
  // Exactly one request for each row; an extra or repeated one would not show in lastSent.
  EXPECT_EQ(kernel().perfMonCalls().size(), sizeof(Cases) / sizeof(Cases[0]));
}

TEST_F(PerfMonitorTest, APinGivesTheObjectItsGpuOffset) {
  const uint32_t Handle = createObject(0x20000);
  DrmBo Bo = {};
  Bo.Handle = Handle;
  // A stale offset, which a successful pin must replace with the object's GPU address.
  Bo.Offset = 0x1234;
  ASSERT_EQ(PerfMonPinOaBuffer(Fd, &Bo, 0x20000), 0);
  EXPECT_EQ(lastSent(), recordOf({{0, 4, 16}, {8, 4, Handle}, {16, 8, 0x20000}}));
  sim::GpuObjectInfo Info;
  ASSERT_TRUE(kernel().objectAt(Bo.Offset, Info)) << "the offset is the object's GPU address";
  EXPECT_EQ(Info.GpuAddress, Bo.Offset);
  EXPECT_EQ(Info.Size, 0x20000u);
  EXPECT_EQ(PerfMonUnpinOaBuffer(Fd, Handle), 0);
}

// Errno 0 injects no fault, so the refusal then comes from the simulated kernel itself, which does
// not know the handle.
struct PinFailureCase {
  const char *What;
  int Errno;
  bool KnownHandle;
  int Result;
};

TEST_F(PerfMonitorTest, AFailedPinAnswersMinusErrnoAndKeepsTheOffset) {
  const PinFailureCase Cases[] = {
      {"refused", ENOSPC, true, -ENOSPC},
      {"unknown handle", 0, false, -ENOENT},
  };
  const uint32_t Handle = createObject(0x1000);
  for (const PinFailureCase &C : Cases) {
    // Removes the previous row's fault; otherwise the unknown handle would be answered with ENOSPC
    // instead of ENOENT.
    kernel().clearFaults();
    if (C.Errno) {
      sim::IoctlFault Fault{sim::SimulatedKernel::PerfMonRequest};
      Fault.Param = PerfMonCommandPinOaBuffer;
      Fault.Errno = C.Errno;
      kernel().injectFault(Fault);
    }
    DrmBo Bo = {};
    // The test creates a single object, so a handle 100 higher names none.
    Bo.Handle = C.KnownHandle ? Handle : Handle + 100;
    Bo.Offset = 0x1234;
    EXPECT_EQ(PerfMonPinOaBuffer(Fd, &Bo, 0x1000), C.Result) << C.What;
    // A caller can rely on Offset being unchanged after a failure.
    EXPECT_EQ(Bo.Offset, 0x1234u) << C.What;
  }
}

TEST_F(PerfMonitorTest, AnInterruptedRequestIsSentAgain) {
  sim::IoctlFault Fault{sim::SimulatedKernel::PerfMonRequest};
  Fault.Errno = EINTR;
  // The fault strikes once, so the first attempt is interrupted and the repeat succeeds. The
  // record keeps both, the first with EINTR as its result.
  Fault.Count = 1;
  kernel().injectFault(Fault);
  EXPECT_EQ(PerfMonOpen(Fd), 0);
  const std::vector<sim::PerfMonCall> Calls = kernel().perfMonCalls();
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[0].Result, EINTR);
  EXPECT_EQ(Calls[1].Result, 0);
  EXPECT_EQ(Calls[1].Command, 8u);
}

TEST_F(PerfMonitorTest, TheApertureQueryAnswersTheTotalSize) {
  // The cast comes before the shift because 3 << 30 does not fit a signed 32-bit int.
  kernel().setApertureTotal(uint64_t(3) << 30);
  uint64_t Size = 0;
  EXPECT_EQ(GetApertureSize(Fd, Size), 0);
  EXPECT_EQ(Size, uint64_t(3) << 30);

  kernel().injectFault(sim::IoctlFault{sim::SimulatedKernel::ApertureQueryRequest});
  testing::internal::CaptureStderr();
  // A marker value: a failed query must leave the caller's variable as it was.
  Size = 7;
  EXPECT_EQ(GetApertureSize(Fd, Size), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "syslog: [QX] GetApertureSize: failed to get aperture size\n");
  EXPECT_EQ(Size, 7u);
}

struct SearchCase {
  const char *What;
  // Card number to driver name, for the nodes that belong to other drivers.
  std::map<uint32_t, std::string> OtherCards;
  bool HasPrimary;
  uint32_t PrimaryCard;
  bool Found;
};

// Opens no device in SetUp, so the open-file counts below start from zero.
class DrmNodeSearchTest : public SimulatedDevice {};

TEST_F(DrmNodeSearchTest, TheSearchFindsTheFirstNodeOfExactlyTheDriver) {
  // The other names are near misses: a prefix (m40), a longer name (m4070) and a trailing space. A
  // match on part of the name would stop at the wrong card.
  const SearchCase Cases[] = {
      {"the driver's node first", {}, true, 0, true},
      {"after another driver's nodes", {{0, "other"}, {1, "m4070"}}, true, 2, true},
      {"late in the range", {{0, "m40"}, {5, "m407 "}}, true, 63, true},
      {"only a longer name", {{0, "m4070"}}, false, 0, false},
      {"no node", {}, false, 0, false},
  };
  for (const SearchCase &C : Cases) {
    sim::SimulatedGpu Gpu;
    Gpu.OtherCards = C.OtherCards;
    Gpu.HasPrimaryNode = C.HasPrimary;
    Gpu.PrimaryCardIndex = C.PrimaryCard;
    kernel().setGpu(Gpu);
    const int Found = findDrmDevice();
    EXPECT_EQ(Found >= 0, C.Found) << C.What;
    EXPECT_EQ(kernel().openFileCount(), C.Found ? 1u : 0u) << C.What << ": every other node is closed";
    if (Found < 0)
      continue;
    drmVersionPtr Version = drmGetVersion(Found);
    ASSERT_NE(Version, nullptr) << C.What;
    EXPECT_EQ(std::string(Version->name), "m407") << C.What;
    drmFreeVersion(Version);
    // The caller owns the descriptor that was found. Leaving it open would spoil the next row's
    // open-file count.
    close(Found);
  }
}

TEST_F(DrmNodeSearchTest, AFailedSearchIsTriedAgainOnTheNextCall) {
  sim::SimulatedGpu Gpu;
  Gpu.HasPrimaryNode = false;
  kernel().setGpu(Gpu);
  int Slot = -1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(cachedDrmFd(Slot, "QXC"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "syslog: [QXC] GetDrmFd: drmOpen failed\n");
  // The slot stays at -1 after a failure, which is what makes the next call search again instead
  // of returning a cached error.
  EXPECT_EQ(Slot, -1);

  Gpu.HasPrimaryNode = true;
  kernel().setGpu(Gpu);
  const int Found = cachedDrmFd(Slot, "QX");
  EXPECT_GE(Found, 0);
  EXPECT_EQ(Slot, Found);
  EXPECT_EQ(cachedDrmFd(Slot, "QX"), Found) << "cached";
  // The second call answered from the slot without opening the node again.
  EXPECT_EQ(kernel().openFileCount(), 1u);
  close(Found);
}

} // namespace
} // namespace qa::test
