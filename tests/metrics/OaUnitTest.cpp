//===- tests/metrics/OaUnitTest.cpp - The OA unit and the power registers -===//
//
// The register writes that point the OA unit at its buffer and set the
// power registers, as the simulated register file receives them, and the
// hardware enable around them.
//
//===----------------------------------------------------------------------===//

#include "metrics/OaUnit.h"

#include "metrics/RegisterConfigurations.h"

#include "tests/metrics/MetricsDeviceFixture.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace qa::test {
namespace {

// Programs the OA unit, the power registers and the hardware enable, and compares the resulting
// register stores, value by value and in order. makeDeviceWithBuffer sets up a device with a fixed
// buffer state and empties the event log; the code under test then runs, and storesInto picks out
// the stores of interest. Because storesInto also clears the log, each call sees only what
// happened since the one before. Later tests use the device's real buffer and go through the full
// enable and disable.
constexpr uint32_t BufferAddress = 0x12345678;
// BufferAddress with its low six bits cleared, since the registers keep flags there: 0x78 & ~0x3F
// is 0x40.
constexpr uint32_t Aligned = 0x12345640;

/// The stores into the listed registers since the last call, in order:
/// direct ones and those made through the indirect window (its data word,
/// then its control word with the busy bit and a write command).
std::vector<sim::MmioEvent> storesInto(std::initializer_list<uint32_t> Offsets) {
  constexpr uint32_t WindowData = 0xF40, WindowControl = 0xF44, Busy = 0x80000000u;
  std::vector<sim::MmioEvent> Stores;
  // Holds the window's last data word until a control word names the register it is meant for.
  uint32_t Data = 0;
  auto Keep = [&](uint32_t Offset, uint32_t Value) {
    if (std::find(Offsets.begin(), Offsets.end(), Offset) != Offsets.end())
      Stores.push_back(mmioWrite(Offset, Value));
  };
  for (const sim::MmioEvent &E : sim::simulatedKernel().mmioEvents()) {
    if (E.What != sim::MmioEvent::Write)
      continue;
    const uint32_t Value = uint32_t(E.Value);
    // A data word alone reaches no register. Control word 0x80009400 after data 5 counts as a
    // store of 5 into 0x9400; a command nibble of 1 is not counted as a store. The target has 18
    // bits, so a higher register such as 0x130098 can match only through a direct write.
    if (E.Offset == WindowData)
      Data = Value;
    else if (E.Offset == WindowControl && (Value & Busy) && ((Value >> 24) & 0xF) != 1)
      Keep(Value & 0x3FFFF, Data);
    else if (E.Offset != WindowControl)
      Keep(E.Offset, Value);
  }
  // Events of registers that were not listed are dropped too, so a test must name everything it
  // cares about in one call.
  sim::simulatedKernel().clearMmioEvents();
  return Stores;
}

class OaUnitTest : public MetricsDeviceTest {
protected:
  // Returns null if the device cannot be made. The SKU and workaround bits are set after creation,
  // so they affect only what runs later.
  MetricsDevice *makeDeviceWithBuffer(ProductFamily Family, std::initializer_list<SkuBit> Sku = {},
                                      std::initializer_list<WaBit> Wa = {}) {
    if (!makeDevice(Family))
      return nullptr;
    for (SkuBit Bit : Sku)
      Device->block.sku.set(Bit);
    for (WaBit Bit : Wa)
      Device->block.wa.set(Bit);
    // The fixed address replaces the one from the pin, which lets the expected register values be
    // constants. No object needs to lie there, because these tests look at register stores and not
    // at memory.
    Device->oaBuffer = OaBufferState{0x80000, 0x80000, 2, nullptr, BufferAddress, IdleReportFormat, 1};
    kernel().clearMmioEvents();
    return Device;
  }
};

struct OaProgramCase {
  const char *What;
  // Zero stands for no context.
  uint32_t ContextId;
  bool Wa108;
  uint32_t DefaultSize;
  // Bit 1 is the difference between 0x15 and 0x17. It is expected only with a context and without
  // the workaround.
  uint32_t Control;
  // Aligned address, flag bit 0, and the size code from bit 3 up: 0x12345640 | 1 | 0x10 is
  // 0x12345651. A size that is not the default adds bit 1, giving 0x12345653.
  uint32_t SizeWord;
};

TEST_F(OaUnitTest, TheOaGroupIsPointedAtTheBuffer) {
  const OaProgramCase Cases[] = {
      {"no context", 0, false, 1, 0x15, Aligned | 1 | (2 << 3)},
      {"a context", 9, false, 1, 0x17, Aligned | 1 | (2 << 3)},
      {"a context with the workaround", 9, true, 1, 0x15, Aligned | 1 | (2 << 3)},
      {"not the default size", 0, false, 0, 0x15, Aligned | 1 | 2 | (2 << 3)},
  };
  for (const OaProgramCase &C : Cases) {
    ASSERT_NE(makeDeviceWithBuffer(PRODUCT_VARDOCK, {}, C.Wa108 ? std::initializer_list<WaBit>{{108, 0}}
                                                               : std::initializer_list<WaBit>{}),
              nullptr);
    Device->oaBuffer.defaultSize = C.DefaultSize;
    EXPECT_EQ(programOaUnit(Device->hw, true, KeepOaBufferSize, &Device->oaBuffer, C.ContextId), 0) << C.What;
    // The order matters: 0x2B00 is zeroed before the address and size registers change, and gets
    // its enabling value last, when the buffer is fully described.
    const std::vector<sim::MmioEvent> Expected = {
        mmioWrite(0x2360, 0),       mmioWrite(0x2B00, 0),          mmioWrite(0x2B08, 0),
        mmioWrite(0x2B0C, Aligned), mmioWrite(0x23B4, 0),          mmioWrite(0x2B14, C.SizeWord),
        mmioWrite(0x2B10, Aligned), mmioWrite(0x2B00, C.Control),
    };
    EXPECT_EQ(storesInto({0x2360, 0x2B00, 0x2B08, 0x2B0C, 0x23B4, 0x2B14, 0x2B10}), Expected) << C.What;
  }
}

TEST_F(OaUnitTest, TheEarlyOaUnitIsProgrammedThroughItsOwnRegisters) {
  ASSERT_NE(makeDeviceWithBuffer(PRODUCT_TEMBRAL, {{3, 2}, {3, 3}}), nullptr);
  // A nonzero start value makes the first and last stores distinguishable: bit 5 is cleared for
  // the programming (0x1F), then the old value comes back (0x3F).
  kernel().setMmioRegister(0x2360, 0x3F);
  kernel().clearMmioEvents();
  // An explicit size replaces the stored one: 0x40000 fits the capacity of 0x80000, so size and
  // size code are updated in the buffer state and the code 1 goes into 0x2364.
  EXPECT_EQ(programOaUnit(Device->hw, true, 0x40000, &Device->oaBuffer, 0), 0);
  EXPECT_EQ(Device->oaBuffer.size, 0x40000u);
  EXPECT_EQ(Device->oaBuffer.sizeCode, 1u);
  const std::vector<sim::MmioEvent> Expected = {
      mmioWrite(0x2360, 0x1F), mmioWrite(0x2368, Aligned | 1), mmioWrite(0x23B0, Aligned),
      mmioWrite(0x2364, Aligned | (1 << 3)), mmioWrite(0x2360, 0x3F),
  };
  EXPECT_EQ(storesInto({0x2360, 0x2364, 0x2368, 0x23B0}), Expected);

  EXPECT_EQ(programOaUnit(Device->hw, false, KeepOaBufferSize, &Device->oaBuffer, 0), 0);
  // 0x2B00 is listed to show that stopping this family leaves the later family's control register
  // alone.
  EXPECT_EQ(storesInto({0x2360, 0x2B00}), std::vector<sim::MmioEvent>{mmioWrite(0x2360, 0)});
}

TEST_F(OaUnitTest, ABufferTooSmallOrMissingIsNotProgrammed) {
  ASSERT_NE(makeDeviceWithBuffer(PRODUCT_VARDOCK), nullptr);
  // Only the capacity shrinks while size still says 0x80000, so the refusal shows that the request
  // is measured against capacity.
  Device->oaBuffer.capacity = 0x40000;
  EXPECT_EQ(programOaUnit(Device->hw, true, DefaultOaBufferSize, &Device->oaBuffer, 0), 8);
  EXPECT_EQ(programOaUnit(Device->hw, true, KeepOaBufferSize, nullptr, 0), 5);
  // Both refusals must come before the first store; a half-programmed unit would keep some old and
  // some new values.
  EXPECT_TRUE(storesInto({0x2360, 0x2B00, 0x2B0C, 0x2B10, 0x2B14}).empty());
  EXPECT_EQ(programOaUnit(Device->hw, true, 0x20000, &Device->oaBuffer, 0), 0) << "128 KiB fits";
  EXPECT_EQ(Device->oaBuffer.sizeCode, 0u);
}

TEST_F(OaUnitTest, StoppingTheOaUnitEmptiesTheDynamicLists) {
  ASSERT_NE(makeDeviceWithBuffer(PRODUCT_VARDOCK), nullptr);
  std::vector<uint32_t> Words(512, 0);
  Words[0] = 0x9888;
  Words[1] = 0x9150;
  // Fills the dynamic lists first, since otherwise finding them empty after the stop would prove
  // nothing.
  ASSERT_EQ(MetricsDeviceSetPmRegs(Device, 2, Words.data()), 0);
  EXPECT_EQ(programOaUnit(Device->hw, false, KeepOaBufferSize, &Device->oaBuffer, 0), 0);
  EXPECT_EQ(storesInto({0x2360, 0x2B00}), std::vector<sim::MmioEvent>{mmioWrite(0x2B00, 0)});
  std::unique_ptr<PmRegsCfg> Record(new PmRegsCfg{});
  testing::internal::CaptureStderr();
  // Empty lists are answered with 1. The message that comes with it is captured and dropped, as
  // this test does not depend on its text.
  EXPECT_EQ(MetricsDeviceGetPmRegs(Device, 0, *Record), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(Record->oaCount, 0u);
  EXPECT_EQ(Record->gpCount, 0u);
}

// One row: a platform with its SKU bits, and the registers it must write, in order. Empty Rows
// means that no power register may be touched.
struct PowerCase {
  const char *What;
  ProductFamily Family;
  std::initializer_list<SkuBit> Sku;
  std::vector<uint32_t> Rows;
};

// Start value of each power register. It shares its digits with BufferAddress but has nothing to
// do with it.
constexpr uint32_t Before = 0x12345678;

/// What a row's register holds while measuring, and after the restore,
/// worked out from its measuring value and mask.
uint32_t measuring(uint32_t Offset) {
  // 0x9400 becomes 0x12347678 and 0x130098 becomes 0x12345679. For 0x9408 and 0x9424 the start
  // value already has the wanted bit state, so the expected store carries Before unchanged.
  switch (Offset) {
  case 0x9400: return Before | 0x2000;
  case 0x9408: return Before | 0x100000;
  case 0x9424: return Before & ~1u;
  case 0x130098: return Before | 1;
  default: return 0x00010001;
  }
}

// For 0xE4F4 to 0xE7F4 the high half stays 0x0001 and the low half returns to the saved one, so
// 0x00010001 becomes 0x00015678. Other registers get Before back.
uint32_t restored(uint32_t Offset) {
  return Offset >= 0xE4F4 && Offset <= 0xE7F4 ? 0x00010000 | (Before & 0xFFFF) : Before;
}

TEST_F(OaUnitTest, PowerRegistersAreSavedSetAndRestored) {
  const PowerCase Cases[] = {
      {"platform 5, code 16", PRODUCT_TEMBRAL, {{3, 2}, {3, 3}}, {0x9400, 0x9408, 0x9424, 0xE4F4, 0xE5F4}},
      {"platform 5, code 10", PRODUCT_TEMBRAL, {{3, 2}, {3, 6}}, {0x9400, 0x9408, 0x9424, 0xE4F4, 0xE6F4}},
      {"platform 5, code 9", PRODUCT_TEMBRAL, {{3, 5}, {32, 4}},
       {0x9400, 0x9408, 0x9424, 0xE4F4, 0xE5F4, 0xE6F4, 0xE7F4}},
      {"platform 5 without a code", PRODUCT_TEMBRAL, {}, {}},
      {"platform 6", PRODUCT_MIRRANT, {}, {0x9400, 0x9408, 0x9424, 0xE4F4}},
      {"platform 7", PRODUCT_VARDOCK, {}, {0x9400, 0x9408, 0x9424, 0xE4F4}},
      {"platform 9", PRODUCT_PALVINE, {}, {0x130098, 0x9400, 0x9408, 0x9424, 0xE4F4}},
      {"platform 10", PRODUCT_COBRIK, {}, {0x9400, 0x9408, 0x9424, 0xE4F4}},
      {"platform 8", PRODUCT_SOLMORE, {}, {}},
  };
  // Covers the registers of all rows, so a store that belongs to another platform shows up as a
  // mismatch.
  const std::initializer_list<uint32_t> All = {0x9400, 0x9408, 0x9424, 0xE4F4, 0xE5F4, 0xE6F4, 0xE7F4, 0x130098};
  for (const PowerCase &C : Cases) {
    ASSERT_NE(makeDeviceWithBuffer(C.Family, C.Sku), nullptr) << C.What;
    for (uint32_t Offset : All)
      kernel().setMmioRegister(Offset, Before);
    kernel().clearMmioEvents();
    // With false the current values are saved and the measuring ones set; with true the saved ones
    // return. The restore relies on the save having run first.
    saveRestoreClockGating(Device, false);
    std::vector<sim::MmioEvent> Expected;
    for (uint32_t Offset : C.Rows)
      Expected.push_back(mmioWrite(Offset, measuring(Offset)));
    EXPECT_EQ(storesInto(All), Expected) << C.What;
    // Flips the top byte between save and restore, turning 0x12347678 into 0xED347678. A restore
    // that took the high bits of 0xE4F4 to 0xE7F4 from the current content would then be caught
    // below.
    for (uint32_t Offset : C.Rows)
      kernel().setMmioRegister(Offset, measuring(Offset) ^ 0xFF000000u);
    saveRestoreClockGating(Device, true);
    for (uint32_t Offset : C.Rows)
      EXPECT_EQ(kernel().mmioRegister(Offset) & 0x00FFFFFFu, restored(Offset) & 0x00FFFFFFu) << C.What << " " << Offset;
    for (uint32_t Offset : C.Rows)
      if (Offset >= 0xE4F4 && Offset <= 0xE7F4) {
        // These registers are compared in full, while the check above leaves out the top byte.
        EXPECT_EQ(kernel().mmioRegister(Offset), restored(Offset)) << "keep-high, " << C.What;
      }
  }
}

TEST_F(OaUnitTest, EnablingTheHardwareTurnsRc6OffAndDisablingBackOn) {
  ASSERT_NE(makeDeviceWithBuffer(PRODUCT_VARDOCK), nullptr);
  // A nonzero start value, so that switching off (0) and putting it back can be told apart.
  kernel().setMmioRegister(0xA090, 0x40000);
  EXPECT_EQ(MetricsDeviceInitHw(Device, true, false), 0);
  EXPECT_EQ(kernel().mmioRegister(0xA090), 0u);
  EXPECT_EQ(Device->platformCode, 52u) << "GT code 0";
  EXPECT_EQ(Device->oaContextId, ~0u);
  EXPECT_EQ(kernel().mmioRegister(0x2B10), Aligned) << "the OA unit points at the buffer";
  EXPECT_EQ(MetricsDeviceInitHw(Device, false, false), 0);
  EXPECT_EQ(kernel().mmioRegister(0xA090), 0x40000u);
  EXPECT_EQ(kernel().mmioRegister(0x2B00), 0u);
}

TEST_F(OaUnitTest, AStartOfConfigurationHandlingForgetsTheLoadedIds) {
  ASSERT_NE(makeDeviceWithBuffer(PRODUCT_VARDOCK), nullptr);
  Device->loadedOaConfigId = 2;
  Device->loadedGpConfigId = 2;
  EXPECT_EQ(enableOaConfig(Device, true), 0);
  EXPECT_EQ(Device->loadedOaConfigId, 0u);
  EXPECT_EQ(Device->loadedGpConfigId, 0u);
  EXPECT_EQ(enableOaConfig(Device, false), 0);
  // The fault refuses only the start (10). The loaded ids may be forgotten only after the kernel
  // accepted it, so id 3 must survive.
  sim::IoctlFault Fault{sim::SimulatedKernel::PerfMonRequest};
  Fault.Param = 10;
  kernel().injectFault(Fault);
  Device->loadedOaConfigId = 3;
  EXPECT_EQ(enableOaConfig(Device, true), 1);
  EXPECT_EQ(Device->loadedOaConfigId, 3u);
  std::vector<uint32_t> Commands;
  for (const sim::PerfMonCall &Call : kernel().perfMonCalls())
    Commands.push_back(Call.Command);
  // The refused start is recorded as well, which is why 10 appears twice.
  EXPECT_EQ(Commands, (std::vector<uint32_t>{16, 8, 10, 11, 10})) << "pin, open, then the three requests";
}

} // namespace
} // namespace qa::test

namespace qa::test {
namespace {

TEST_F(OaUnitTest, WithoutRenderForcewakePlatform10StaysOff) {
  ASSERT_NE(makeDeviceWithBuffer(PRODUCT_COBRIK), nullptr);
  kernel().setMmioRegister(0xA090, 0x40000);
  // The forcewake request on this register is left unanswered, so the enable has to give up after
  // RC6 was already turned off.
  kernel().withholdAcknowledge(0xA278);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MetricsDeviceInitHw(Device, true, false), 1);
  const std::string Log = testing::internal::GetCapturedStderr();
  // Searched for instead of compared whole, so other log lines may surround it.
  EXPECT_NE(Log.find("syslog: [QX] MetricsDeviceInitHw: failed to enable render forcewake\n"), std::string::npos) << Log;
  const std::vector<sim::MmioEvent> Expected = {mmioWrite(0xA090, 0), mmioWrite(0xA090, 0x40000)};
  // The OA and power registers are listed but absent from the expectation, which proves that they
  // were not written.
  EXPECT_EQ(storesInto({0xA090, 0x2B00, 0x2B10, 0x9400}), Expected) << "RC6 off, on again, nothing programmed";
}

} // namespace
} // namespace qa::test

namespace qa::test {
namespace {

// Unlike storesInto, this leaves the record in place, so counts add up over a whole test,
// including the device's creation.
std::vector<uint32_t> commandsSent() {
  std::vector<uint32_t> Commands;
  for (const sim::PerfMonCall &Call : sim::simulatedKernel().perfMonCalls())
    Commands.push_back(Call.Command);
  return Commands;
}

TEST_F(OaUnitTest, TheEarlyFamilyEnablesThroughRegistersAlone) {
  ASSERT_NE(makeDevice(PRODUCT_TEMBRAL), nullptr);
  Device->block.sku.set(SkuBit{3, 2});
  Device->block.sku.set(SkuBit{3, 3});
  ASSERT_NE(Device->oaBo, nullptr);
  // The enable runs with the real buffer here, so the expected address comes from the pin and is
  // aligned the way Aligned is.
  const uint32_t Address = Device->oaBuffer.gpuAddress & ~0x3Fu;
  kernel().setMmioRegister(0x2360, 0);
  kernel().clearMmioEvents();
  EXPECT_EQ(MetricsDeviceEnable(Device, true), 0);
  // 0x2360 starts at 0, so clearing its bit and putting the old value back both store 0. The size
  // code stays 2 for the full 0x80000.
  const std::vector<sim::MmioEvent> Expected = {
      mmioWrite(0x2360, 0), mmioWrite(0x2368, Address | 1), mmioWrite(0x23B0, Address),
      mmioWrite(0x2364, Address | (2 << 3)), mmioWrite(0x2360, 0),
  };
  EXPECT_EQ(storesInto({0x2360, 0x2364, 0x2368, 0x23B0}), Expected);
  const std::vector<uint32_t> Commands = commandsSent();
  EXPECT_EQ(std::count(Commands.begin(), Commands.end(), 10u), 0) << "no perf-monitor configuration command";
  EXPECT_EQ(MetricsDeviceEnable(Device, false), 0);
  const std::vector<uint32_t> After = commandsSent();
  EXPECT_EQ(std::count(After.begin(), After.end(), 11u), 0);
}

TEST_F(OaUnitTest, EachEnableSavesThePowerRegistersAnew) {
  ASSERT_NE(makeDevice(PRODUCT_VARDOCK), nullptr);
  kernel().setMmioRegister(0x9400, 0x1);
  EXPECT_EQ(MetricsDeviceEnable(Device, true), 0);
  // 0x1 | 0x2000.
  EXPECT_EQ(kernel().mmioRegister(0x9400), 0x2001u);
  std::vector<uint32_t> Words(512, 0);
  Words[0] = 0x9888;
  ASSERT_EQ(MetricsDeviceSetPmRegs(Device, 1, Words.data()), 0);
  EXPECT_EQ(MetricsDeviceEnable(Device, false), 0);
  EXPECT_EQ(kernel().mmioRegister(0x9400), 0x1u) << "restored";
  std::unique_ptr<PmRegsCfg> Record(new PmRegsCfg{});
  testing::internal::CaptureStderr();
  EXPECT_EQ(MetricsDeviceGetPmRegs(Device, 0, *Record), 1) << "the dynamic lists are empty after a disable";
  testing::internal::GetCapturedStderr();

  // A new value between the two enables: had the first save been kept, the second disable would
  // bring back 0x1 instead of 0x4.
  kernel().setMmioRegister(0x9400, 0x4);
  EXPECT_EQ(MetricsDeviceEnable(Device, true), 0);
  EXPECT_EQ(MetricsDeviceEnable(Device, false), 0);
  EXPECT_EQ(kernel().mmioRegister(0x9400), 0x4u) << "the value of the second enable is the one saved";
  const std::vector<uint32_t> Commands = commandsSent();
  // One start and one stop for each of the two rounds.
  EXPECT_EQ(std::count(Commands.begin(), Commands.end(), 10u), 2);
  EXPECT_EQ(std::count(Commands.begin(), Commands.end(), 11u), 2);
}

TEST_F(OaUnitTest, AFailedConfigurationStartSwitchesTheHardwareOffAgain) {
  ASSERT_NE(makeDevice(PRODUCT_VARDOCK), nullptr);
  kernel().setMmioRegister(0xA090, 0x40000);
  kernel().setMmioRegister(0x9400, 0x1);
  sim::IoctlFault Fault{sim::SimulatedKernel::PerfMonRequest};
  // The start (10) comes after the hardware was set up, so its failure must undo the RC6, power
  // and OA unit changes, as the register checks below show.
  Fault.Param = 10;
  kernel().injectFault(Fault);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MetricsDeviceEnable(Device, true), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "syslog: [QX] MetricsDeviceEnable: failed to start perfmon config\n");
  EXPECT_EQ(kernel().mmioRegister(0xA090), 0x40000u) << "RC6 on again";
  EXPECT_EQ(kernel().mmioRegister(0x9400), 0x1u) << "power registers restored";
  EXPECT_EQ(kernel().mmioRegister(0x2B00), 0u) << "OA unit stopped";
}

} // namespace
} // namespace qa::test
