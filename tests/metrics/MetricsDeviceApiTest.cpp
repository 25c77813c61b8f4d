//===- tests/metrics/MetricsDeviceApiTest.cpp - The ten entry points ------===//
//
// The metrics device's entry points on the simulated GPU: their checks and
// lines, the counted enable, override and mapping requests, creation and
// destruction.
//
//===----------------------------------------------------------------------===//

#include "metrics/MetricsDeviceApi.h"

#include "tests/metrics/MetricsDeviceFixture.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace qa::test {
namespace {

// Drives the Plomb entry points against the simulated kernel and checks their return codes, the
// lines they write to stderr and the effects that reach the kernel. Most tests call init(), which
// scripts the machine, makes the register context and leaves the new device in Handle; TearDown
// destroys it unless the test already has. Effects are read back from the recorded perf-monitor
// commands, the register at 0xA090 and the counters in Handle->usage. Enable and override requests
// are counted: the first one acts on the device and the last release undoes it, so the tests issue
// them in pairs and look at the state in between.
uint32_t commandCount(uint32_t Command) {
  uint32_t Count = 0;
  // The comparison adds 0 or 1 per recorded call. The list is not cleared here, so the tests
  // compare running totals: a command that must not be repeated stays at 1.
  for (const sim::PerfMonCall &Call : sim::simulatedKernel().perfMonCalls())
    Count += Call.Command == Command;
  return Count;
}

class PlombTest : public KestraTest {
protected:
  // The handle goes before the base class takes down its part, the reverse of the order in init().
  // The null check matters because PlombDestroy(nullptr) writes a line of its own.
  void TearDown() override {
    if (Handle)
      PlombDestroy(Handle);
    Handle = nullptr;
    KestraTest::TearDown();
  }

  /// The machine and the register context of the test, then PlombInit.
  PlombHandle init(uint16_t DeviceId = VardockId) {
    useGpu(DeviceId);
    kernel().setSystemFiles(fullMachine());
    initialize();
    // Kept in the member at once, so that TearDown still destroys the device when a failed ASSERT
    // leaves the test early.
    Handle = PlombInit();
    return Handle;
  }

  // Null when there is nothing to destroy. A test that calls PlombDestroy itself must reset it, or
  // TearDown would destroy the same handle twice.
  PlombHandle Handle = nullptr;
};

// No device is made here. The expected lines are compared in full, so the two spellings,
// "initialisation" and "initialization", belong to what each entry point must print.
TEST_F(PlombTest, ANullHandleIsNamedByEachEntryPoint) {
  // The first word is non-zero because PlombSetPmRegsCfg also refuses an all-zero list with 1; the
  // null handle has to be the reason here.
  uint32_t Words[512] = {0x9888};
  uint32_t Type = 0, Size = 0, Address = 0;
  uint64_t Value = 0;
  void *Cpu = nullptr;
  // Stays null, so the Get and Load cases pass two null pointers; the expected line shows that the
  // handle is the one reported.
  PmRegsCfg *Record = nullptr;
  const struct {
    const char *Line;
    // Wraps calls of different signatures in one shape. The lambdas capture the locals above by
    // reference, so they may only run inside this test.
    std::function<int()> Call;
  } Cases[] = {
      {"PlombGetMetricsDeviceInfoParam: NULL pointer. Plomb needs initialisation.",
       [&] { return PlombGetMetricsDeviceInfoParam(nullptr, 0, &Type, &Value); }},
      {"PlombSetMetricsDeviceOverride: NULL pointer. Plomb needs initialization.",
       [&] { return PlombSetMetricsDeviceOverride(nullptr, 1, Words); }},
      {"PlombEnableMetricsDevice: NULL pointer. Plomb needs initialisation.",
       [&] { return PlombEnableMetricsDevice(nullptr, true); }},
      {"PlombSetPmRegsCfg: NULL pointer. Plomb needs initialization.", [&] { return PlombSetPmRegsCfg(nullptr, Words); }},
      {"PlombSetReadRegsCfg: NULL pointer. Plomb needs initialisation.",
       [&] { return PlombSetReadRegsCfg(nullptr, Words); }},
      {"PlombGetPmRegsCfg: NULL pointer. Plomb needs initialization.", [&] { return PlombGetPmRegsCfg(nullptr, 0, Record); }},
      {"PlombLoadPmRegsCfg: NULL pointer. Plomb needs initialization.", [&] { return PlombLoadPmRegsCfg(nullptr, Record); }},
      {"PlombMapOaBuffer: NULL pointer. Plomb needs initialization.",
       [&] { return PlombMapOaBuffer(nullptr, true, &Size, &Address, &Cpu); }},
      {"PlombDestroy: NULL pointer. Plomb needs initialisation.", [&] {
         // The 1 comes from the lambda and not from PlombDestroy, so for this case the printed
         // line is the only real check.
         PlombDestroy(nullptr);
         return 1;
       }},
  };
  for (const auto &C : Cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(C.Call(), 1) << C.Line;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("syslog: ") + C.Line + "\n");
  }
}

TEST_F(PlombTest, EnableRequestsAreCounted) {
  ASSERT_NE(init(), nullptr);
  // Set before the first enable, so that both the clearing and the later restoring of the bit can
  // be seen.
  kernel().setMmioRegister(0xA090, 0x40000);
  EXPECT_EQ(PlombEnableMetricsDevice(Handle, true), 0);
  EXPECT_EQ(PlombEnableMetricsDevice(Handle, true), 0);
  // The counter goes 1, 2, 1, 0 over the four balanced calls. Command 10 belongs to the step from
  // 0 to 1 and command 11 to the step from 1 to 0.
  EXPECT_EQ(commandCount(10), 1u) << "one switch-on";
  EXPECT_EQ(kernel().mmioRegister(0xA090), 0u) << "RC6 off while measuring";
  EXPECT_EQ(PlombEnableMetricsDevice(Handle, false), 0);
  EXPECT_EQ(commandCount(11), 0u) << "still enabled";
  EXPECT_EQ(PlombEnableMetricsDevice(Handle, false), 0);
  EXPECT_EQ(commandCount(11), 1u);
  EXPECT_EQ(kernel().mmioRegister(0xA090), 0x40000u);
  // An unmatched disable still returns 0 and must leave the counter at 0: below zero, the next
  // enable would no longer count as the first.
  EXPECT_EQ(PlombEnableMetricsDevice(Handle, false), 0) << "a third disable changes nothing";
  EXPECT_EQ(commandCount(11), 1u);
  EXPECT_EQ(Handle->usage->count(MetricsDeviceUsage::EnableCounter), 0);
}

TEST_F(PlombTest, MappingNeedsAnEnableAndEndsWithIt) {
  ASSERT_NE(init(), nullptr);
  uint32_t Size = 0, Address = 0;
  void *Cpu = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(PlombMapOaBuffer(Handle, true, &Size, &Address, &Cpu), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "syslog: PlombMapOaBuffer: failed to request OA buffer mapping\n");
  // The device is still not enabled, yet the line differs from the one above: the pointers are
  // checked before the mapping is requested.
  testing::internal::CaptureStderr();
  EXPECT_EQ(PlombMapOaBuffer(Handle, true, nullptr, &Address, &Cpu), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "syslog: PlombMapOaBuffer: invalid parameters\n");

  ASSERT_EQ(PlombEnableMetricsDevice(Handle, true), 0);
  ASSERT_EQ(PlombMapOaBuffer(Handle, true, &Size, &Address, &Cpu), 0);
  EXPECT_EQ(Size, 0x80000u);
  EXPECT_EQ(Address, Handle->oaBuffer.gpuAddress);
  EXPECT_NE(Cpu, nullptr);
  EXPECT_EQ(Handle->usage->count(MetricsDeviceUsage::MappingCounter), 1);
  // The mapping is not released by a call of its own, so its counter can only fall from 1 to 0
  // through this disable.
  EXPECT_EQ(PlombEnableMetricsDevice(Handle, false), 0);
  EXPECT_EQ(Handle->usage->count(MetricsDeviceUsage::MappingCounter), 0) << "the last disable releases the mapping";
}

TEST_F(PlombTest, ABufferTheCreationCouldNotMakeIsMadeByTheFirstEnable) {
  // Memory short while the handle is made: the handle still answers, the
  // OA buffer is missing. Once memory is back an enable must succeed.
  useGpu(VardockId);
  kernel().setSystemFiles(fullMachine());
  initialize();
  // Set between initialize() and PlombInit(), which is why init() is not used: the register
  // context is made while memory is still available.
  kernel().failAllocations();
  testing::internal::CaptureStderr();
  Handle = PlombInit();
  testing::internal::GetCapturedStderr();
  ASSERT_NE(Handle, nullptr);
  ASSERT_EQ(Handle->oaBo, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(PlombEnableMetricsDevice(Handle, true), 1) << "still short of memory";
  EXPECT_NE(testing::internal::GetCapturedStderr().find("OA buffer not allocated"), std::string::npos);
  // The failed enable must give its count back. Left at 1, the next enable would pass for a second
  // request and the buffer would not be tried again.
  EXPECT_EQ(Handle->usage->count(MetricsDeviceUsage::EnableCounter), 0);
  kernel().clearFaults();
  ASSERT_EQ(PlombEnableMetricsDevice(Handle, true), 0);
  EXPECT_NE(Handle->oaBo, nullptr);
  uint32_t Size = 0, Address = 0;
  void *Cpu = nullptr;
  ASSERT_EQ(PlombMapOaBuffer(Handle, true, &Size, &Address, &Cpu), 0);
  EXPECT_EQ(Size, 0x80000u);
  EXPECT_NE(Address, 0u);
  EXPECT_EQ(PlombEnableMetricsDevice(Handle, false), 0);
}

TEST_F(PlombTest, OverridesTheDeviceRefusesAreNotCounted) {
  ASSERT_NE(init(), nullptr);
  // The first word switches the override on or off; the second is 0 throughout this test.
  const uint32_t On[2] = {1, 0};
  testing::internal::CaptureStderr();
  // An id of 9 and a missing data pointer end in 3 without a line. The device itself logs an id of
  // 9 as not recognized, so the silence shows that the entry point refuses before asking it.
  EXPECT_EQ(PlombSetMetricsDeviceOverride(Handle, 9, On), 3);
  EXPECT_EQ(PlombSetMetricsDeviceOverride(Handle, 1, nullptr), 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no line";
  // These ids do reach the device, which refuses them with 2. Two lines follow, the device's first
  // and then the entry point's.
  for (uint32_t Id : {0u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(PlombSetMetricsDeviceOverride(Handle, Id, On), 2) << Id;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "syslog: [QX] MetricsDeviceSetOverride: override name not supported: " + std::to_string(Id) +
                  "\nsyslog: PlombSetMetricsDeviceOverride: failed to set metrics device override\n")
        << Id;
    // Each override has its own counter, found at FirstOverride plus its id. A refused request
    // must leave it at 0, or a later release would be out of step.
    EXPECT_EQ(Handle->usage->count(MetricsDeviceUsage::FirstOverride + Id), 0) << Id;
  }
  kernel().setMmioRegister(0xA090, 0x40000);
  EXPECT_EQ(PlombSetMetricsDeviceOverride(Handle, 1, On), 0);
  EXPECT_EQ(PlombSetMetricsDeviceOverride(Handle, 1, On), 0);
  EXPECT_EQ(kernel().mmioRegister(0xA090), 0u);
  const uint32_t Off[2] = {0, 0};
  // The two requests above brought the counter to 2. This release leaves 1 and the register
  // untouched; the next reaches 0 and restores 0x40000.
  EXPECT_EQ(PlombSetMetricsDeviceOverride(Handle, 1, Off), 0);
  EXPECT_EQ(kernel().mmioRegister(0xA090), 0u) << "one request is still counted";
  EXPECT_EQ(PlombSetMetricsDeviceOverride(Handle, 1, Off), 0);
  EXPECT_EQ(kernel().mmioRegister(0xA090), 0x40000u);
}

TEST_F(PlombTest, DestroyingAnEnabledDeviceSwitchesItOffFirst) {
  ASSERT_NE(init(), nullptr);
  kernel().setMmioRegister(0xA090, 0x40000);
  ASSERT_EQ(PlombEnableMetricsDevice(Handle, true), 0);
  // The second enable brings the counter to 2, so a destruction that merely gave back one request
  // would leave the device switched on.
  ASSERT_EQ(PlombEnableMetricsDevice(Handle, true), 0);
  PlombDestroy(Handle);
  Handle = nullptr;
  EXPECT_EQ(kernel().mmioRegister(0xA090), 0x40000u) << "RC6 restored";
  std::vector<uint32_t> Commands;
  for (const sim::PerfMonCall &Call : kernel().perfMonCalls())
    Commands.push_back(Call.Command);
  // Commands 10 and 11 appear once each despite two enables and no disable. 8 is the perf-monitor
  // open, and the switch-off 11 has to come before 9 and 17.
  EXPECT_EQ(Commands, (std::vector<uint32_t>{16, 8, 10, 11, 9, 17})) << "switched off before the close";
  EXPECT_EQ(kernel().liveObjectCount(), 0u);
}

TEST_F(PlombTest, ConfigurationsThroughTheEntryPoints) {
  ASSERT_NE(init(), nullptr);
  std::vector<uint32_t> Words(512, 0);
  testing::internal::CaptureStderr();
  // An all-zero list is treated like a null pointer: both end in 1 with the same line, before the
  // device is asked.
  EXPECT_EQ(PlombSetPmRegsCfg(Handle, Words.data()), 1);
  EXPECT_EQ(PlombSetPmRegsCfg(Handle, nullptr), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "syslog: PlombSetPmRegsCfg: invalid parameters\nsyslog: PlombSetPmRegsCfg: invalid parameters\n");
  // One non-zero word gets the list past the entry point's own check. The device then refuses it,
  // hence one line from each.
  Words[0] = 0x2361;
  testing::internal::CaptureStderr();
  EXPECT_EQ(PlombSetPmRegsCfg(Handle, Words.data()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "syslog: [QX] MetricsDeviceSetPmRegs: failed to set configuration\n"
            "syslog: PlombSetPmRegsCfg: failed to set configuration\n");
  // Zeros are accepted here, unlike in PlombSetPmRegsCfg. The temporary vector lives until the end
  // of the full expression, so its pointer is valid during the call.
  EXPECT_EQ(PlombSetReadRegsCfg(Handle, std::vector<uint32_t>(32, 0).data()), 0) << "an empty list is valid";
  std::unique_ptr<PmRegsCfg> Record(new PmRegsCfg);
  // Filled with a non-zero pattern so that a count of 0 afterwards proves the record was cleared,
  // not that the memory happened to hold zeros.
  std::memset(Record.get(), 0xAB, sizeof(PmRegsCfg));
  ASSERT_EQ(PlombGetPmRegsCfg(Handle, 2, Record.get()), 0);
  EXPECT_EQ(Record->oaConfigId, 2u);
  EXPECT_EQ(Record->readRegCount, 0u) << "the record is zeroed first";
  ASSERT_EQ(PlombEnableMetricsDevice(Handle, true), 0);
  EXPECT_EQ(PlombLoadPmRegsCfg(Handle, Record.get()), 0);
  // Loading the record that is already loaded succeeds without a second command 12.
  EXPECT_EQ(PlombLoadPmRegsCfg(Handle, Record.get()), 0);
  EXPECT_EQ(commandCount(12), 1u);
  EXPECT_EQ(PlombEnableMetricsDevice(Handle, false), 0);
}

TEST_F(PlombTest, InformationThroughTheEntryPoint) {
  ASSERT_NE(init(), nullptr);
  // Starts at 9 so that the 0 expected below must have been written by the call.
  uint32_t Type = 9;
  uint64_t Value = 0;
  EXPECT_EQ(PlombGetMetricsDeviceInfoParam(Handle, 0, &Type, &Value), 0);
  EXPECT_EQ(uint32_t(Value), 801u);
  EXPECT_EQ(Type, 0u);
  EXPECT_EQ(PlombGetMetricsDeviceInfoParam(Handle, 1, &Type, &Value), 0);
  EXPECT_EQ(uint32_t(Value), VardockId) << "the identified GPU";
  EXPECT_EQ(PlombGetMetricsDeviceInfoParam(Handle, 0, nullptr, &Value), 3);
  EXPECT_EQ(PlombGetMetricsDeviceInfoParam(Handle, 36, &Type, &Value), 3);
}

struct InitFailureCase {
  const char *What;
  uint16_t DeviceId;
  // Runs after the register context is made, where the case has one, and just before PlombInit.
  std::function<void()> Prepare;
  const char *Line;
};

TEST_F(PlombTest, EachCreationFailureIsNamedAndReleasesWhatItMade) {
  // The register-access library refuses what it cannot serve before the
  // device is asked: an unsupported family and a missing resource file
  // end in its failure.
  const InitFailureCase Cases[] = {
      {"an unsupported family", LunmereId, [] {}, "syslog: [QX] PlombInit: Error initializing kestra\n"},
      {"no resource file", VardockId, [] { sim::simulatedKernel().removeResourceFile(); },
       "syslog: [QX] PlombInit: Error initializing kestra\n"},
      {"the DRM device does not answer", VardockId,
       [] { sim::simulatedKernel().injectFault(sim::IoctlFault{DRM_IOCTL_VERSION}); },
       "syslog: [QX] PlombInit: failed to open connection to drm\n"},
      {"the GPU cannot be identified", VardockId,
       [] { sim::simulatedKernel().failParam(4); },
       "syslog: [QX] PlombInit: failed to retrieve platform info\n"},
  };
  for (const InitFailureCase &C : Cases) {
    // Drops the context of the previous case, so that the next one is made for this case's GPU and
    // files.
    for (; References > 0; --References)
      LRDestroy(Context);
    useGpu(C.DeviceId);
    kernel().setSystemFiles(fullMachine());
    // True for the last two cases only. The first is ruled out by its device id, the second
    // because its Line pointer is compared with itself; the later cases have other texts and so
    // other pointers.
    const bool Registers = C.DeviceId != LunmereId && C.Line != Cases[1].Line;
    if (Registers) {
      ASSERT_NE(initialize(), nullptr) << C.What;
    }
    // Coming after initialize(), the fault meets PlombInit and not the making of the register
    // context.
    C.Prepare();
    // Taken once the register context has its files open, so the comparison below covers just what
    // PlombInit opened and had to close.
    const unsigned Files = kernel().openFileCount();
    testing::internal::CaptureStderr();
    EXPECT_EQ(PlombInit(), nullptr) << C.What;
    const std::string Log = testing::internal::GetCapturedStderr();
    EXPECT_NE(Log.find(C.Line), std::string::npos) << C.What << ": " << Log;
    EXPECT_EQ(kernel().openFileCount(), Files) << C.What;
    EXPECT_EQ(kernel().liveObjectCount(), 0u) << C.What;
  }
}

} // namespace
} // namespace qa::test
