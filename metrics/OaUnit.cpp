//===- metrics/OaUnit.cpp - Programming the OA unit and the power registers ===//

#include "metrics/OaUnit.h"

#include "device/RegisterAccess.h"
#include "metrics/DeviceInformation.h"
#include "metrics/MetricsLog.h"
#include "metrics/OaBuffer.h"
#include "metrics/PerfMonitor.h"
#include "metrics/RegisterConfigurations.h"

namespace qa {

namespace {

/// One power register: its measuring value under Mask, and whether the
/// restore keeps the measuring value's high half.
struct PowerRegister {
  // Register offset; a row's position in its table also picks its slot in SavedPower.
  uint32_t offset;
  uint32_t value;
  uint32_t mask;
  // False in RowA, RowB, RowC and RowE, which get the saved value back whole under their mask;
  // true in the rowD rows.
  bool keepHigh;
};

constexpr PowerRegister RowA = {0x9400, 0x2000, 0x2000, false};
constexpr PowerRegister RowB = {0x9408, 0x100000, 0x100000, false};
constexpr PowerRegister RowC = {0x9424, 0, 0x1, false};
// Builds a row whose two halves are treated differently on restore: with 0xABCD0004 saved, the
// value written back is 0x00010004, the high half from here and the low half from the saved value.
constexpr PowerRegister rowD(uint32_t Offset) { return {Offset, 0x00010001, 0xFFFFFFFF, true}; }
constexpr PowerRegister RowE = {0x130098, 1, 0x1, false};

constexpr PowerRegister EarlyFull[] = {RowA, RowB, RowC, rowD(0xE4F4), rowD(0xE5F4), rowD(0xE6F4), rowD(0xE7F4)};
constexpr PowerRegister EarlyCode10[] = {RowA, RowB, RowC, rowD(0xE4F4), rowD(0xE6F4)};
constexpr PowerRegister EarlyCode16[] = {RowA, RowB, RowC, rowD(0xE4F4), rowD(0xE5F4)};
constexpr PowerRegister EarlyFirst[] = {RowA, RowB, RowC, rowD(0xE4F4)};
constexpr PowerRegister EarlySecond[] = {RowA, RowB, RowC, rowD(0xE5F4)};
constexpr PowerRegister OaGroup[] = {RowA, RowB, RowC, rowD(0xE4F4)};
constexpr PowerRegister Platform9[] = {RowE, RowA, RowB, RowC, rowD(0xE4F4)};
constexpr PowerRegister Platform11[] = {RowC, rowD(0xE4F4)};
constexpr PowerRegister Late[] = {rowD(0xE4F4)};

// A view of one of the constant tables above. A null pointer with count 0 means no power
// registers, and the save and restore loop then does nothing.
struct PowerTable {
  const PowerRegister *rows;
  uint32_t count;
};

// Takes the count from the array's type, so adding a row to a table cannot leave its count behind.
template <size_t N> constexpr PowerTable tableOf(const PowerRegister (&Rows)[N]) { return {Rows, uint32_t(N)}; }

// Chooses the rows for platform 5 by its metrics platform code. A code without a case gets the
// empty table, so its power registers are neither changed nor restored.
PowerTable earlyTable(uint32_t Code) {
  switch (Code) {
  case 8: case 9: return tableOf(EarlyFull);
  case 10: return tableOf(EarlyCode10);
  case 16: return tableOf(EarlyCode16);
  case 11: case 17: return tableOf(EarlyFirst);
  case 12: case 18: return tableOf(EarlySecond);
  default: return {nullptr, 0};
  }
}

// Called anew for the save and for the restore. Both calls must yield the same table, because the
// saved values are matched to rows by position alone.
PowerTable powerTableOf(const HardwareAccess &Hw) {
  switch (Hw.platform) {
  case 5: {
    uint32_t Code = NoMetricsPlatformCode;
    // A code that cannot be read yields the empty table, with no error passed on.
    if (getMetricsPlatformCode(&Hw, &Code) != 0)
      return {nullptr, 0};
    return earlyTable(Code);
  }
  case 6: case 7: case 10: case 12: case 13: return tableOf(OaGroup);
  case 9: return tableOf(Platform9);
  case 11: return tableOf(Platform11);
  case 14: case 16: return tableOf(Late);
  default: return {nullptr, 0};
  }
}

/// The values the power registers held before measuring; process-wide, as
/// the hardware they describe.
constexpr uint32_t MaxPowerRows = 7;
uint32_t SavedPower[MaxPowerRows];

// Platforms programmed through the 0x2B00 registers. This set is wider than the users of the
// OaGroup power table: 9, 11, 14 and 16 have power tables of their own. Platform 5 is left out
// because programEarlyOa serves it.
bool inOaGroup(MetricsPlatform Platform) {
  switch (Platform) {
  case 6: case 7: case 9: case 10: case 11: case 12: case 13: case 14: case 16:
    return true;
  default:
    return false;
  }
}

void write(const HardwareAccess &Hw, uint32_t Offset, uint32_t Value) { Hw.writeRegister(Hw.context, Offset, Value); }

// Zeroes 0x2B00, the register that programOaUnit clears to stop the unit, before touching the
// buffer registers and writes its final value last, so the unit starts only once address and size
// are in place. Address must have its low six bits clear.
void programOaGroup(const HardwareAccess &Hw, const OaBufferState &State, uint32_t Address, uint32_t ContextId) {
  write(Hw, 0x2360, 0);
  write(Hw, 0x2B00, 0);
  write(Hw, 0x2B08, 0);
  write(Hw, 0x2B0C, Address);
  write(Hw, 0x23B4, 0);
  // The flags and the size code share the word with the address, in its free low bits. Address
  // 0x10000 with size code 3 and a size other than the default gives 0x10000 | 1 | 2 | 0x18 =
  // 0x1001B.
  write(Hw, 0x2B14, Address | 1 | (State.defaultSize ? 0 : 2) | ((State.sizeCode & 7) << 3));
  write(Hw, 0x2B10, Address);
  // The two bases differ in bit 1, which is set for a nonzero context id unless workaround 108
  // applies. The id itself is not written here; ~0 counts as nonzero.
  const uint32_t Base = ContextId != 0 && !Hw.wa->has(WaBit{108, 0}) ? 0x17 : 0x15;
  // Bits 2..4 of the base give way to the report format, so only its bits 0 and 1 survive: 0x17
  // with format 5 becomes 0x03 | 0x14 = 0x17, with format 0 it becomes 0x03.
  write(Hw, 0x2B00, (Base & ~0x1Cu) | ((State.reportFormat & 7) << 2));
}

// Clears bit 5 of 0x2360 while the buffer registers change and puts the value read at the start
// back last. Neither the report format nor a context id plays a part in this family.
void programEarlyOa(const HardwareAccess &Hw, const OaBufferState &State, uint32_t Address) {
  const uint32_t Control = Hw.readRegister(Hw.context, 0x2360);
  write(Hw, 0x2360, Control & ~0x20u);
  write(Hw, 0x2368, Address | 1);
  write(Hw, 0x23B0, Address | (State.defaultSize ? 0 : 8));
  write(Hw, 0x2364, Address | ((State.sizeCode & 7) << 3));
  write(Hw, 0x2360, Control);
}

// Settles the size before any OA register is written. The new size and code reach State only after
// the capacity check.
bool selectSize(const HardwareAccess &Hw, uint32_t SizeRequest, OaBufferState &State) {
  // The starting value serves KeepOaBufferSize, which matches neither branch below; a kept size
  // still goes through the capacity check.
  OaBufferSize Size = {State.size, State.sizeCode};
  if (SizeRequest == DefaultOaBufferSize) {
    State.reportFormat = IdleReportFormat;
    State.defaultSize = 1;
    Size = computeOaBufferSize(Hw.platform, true, 0);
  } else if (SizeRequest != KeepOaBufferSize) {
    Size = computeOaBufferSize(Hw.platform, false, SizeRequest);
  }
  // A size equal to the capacity is accepted.
  if (Size.bytes > State.capacity)
    return false;
  State.size = Size.bytes;
  State.sizeCode = Size.code;
  return true;
}

// Platforms on which MetricsDeviceInitHw turns RC6 off for the time of measuring and on again
// afterwards.
bool hasRc6Rule(MetricsPlatform Platform) {
  return Platform == 5 || Platform == 7 || Platform == 10 || Platform == 12 || Platform == 13;
}

constexpr int32_t RenderDomain = 2;

} // namespace

int programOaUnit(const HardwareAccess &Hw, bool Enable, uint32_t SizeRequest, OaBufferState *State,
                  uint32_t ContextId) {
  // Stopping comes before the check of State and never reads it, so a null state is acceptable
  // here.
  if (!Enable) {
    const uint32_t Empty[1] = {0};
    setDynamicPmRegs(Hw.platform, Empty, Empty, 1);
    if (inOaGroup(Hw.platform))
      write(Hw, 0x2B00, 0);
    else if (Hw.platform == 5)
      write(Hw, 0x2360, 0);
    return 0;
  }
  if (!State)
    return 5;
  if (!selectSize(Hw, SizeRequest, *State))
    return 8;
  // Clears the six low bits, which the programming functions fill with flags and the size code.
  const uint32_t Address = State->gpuAddress & ~0x3Fu;
  if (inOaGroup(Hw.platform))
    programOaGroup(Hw, *State, Address, ContextId);
  else if (Hw.platform == 5)
    programEarlyOa(Hw, *State, Address);
  // Also reached on a platform with neither kind of programming: the size is then selected in
  // State, but no register is written.
  return 0;
}

void saveRestoreClockGating(MetricsDevice *Device, bool Restore) {
  const HardwareAccess &Hw = Device->hw;
  const PowerTable Table = powerTableOf(Hw);
  for (uint32_t I = 0; I < Table.count && I < MaxPowerRows; ++I) {
    const PowerRegister &Row = Table.rows[I];
    if (!Restore) {
      // The read must come before the masked write, or the measuring value would be saved as the
      // original.
      SavedPower[I] = Hw.readRegister(Hw.context, Row.offset);
      Hw.writeRegisterMasked(Hw.context, Row.offset, Row.value, Row.mask);
      continue;
    }
    const uint32_t Value = Row.keepHigh ? (Row.value & 0xFFFF0000u) | (SavedPower[I] & 0xFFFF) : SavedPower[I];
    Hw.writeRegisterMasked(Hw.context, Row.offset, Value, Row.mask);
  }
}

int enableOaConfig(MetricsDevice *Device, bool Enable) {
  // A negative descriptor ends in 1 without a request to the kernel.
  const int Fd = GetDrmFd(Device);
  if (Fd < 0 || (Enable ? PerfMonEnableConfig(Fd) : PerfMonDisableConfig(Fd)) != 0)
    return 1;
  // Reached only after the kernel accepted the request; a failed start leaves both ids as they
  // were.
  if (Enable) {
    Device->loadedOaConfigId = 0;
    Device->loadedGpConfigId = 0;
  }
  return 0;
}

// Enabling goes from RC6 to forcewake to power registers to OA unit, and disabling runs the same
// steps backwards. Disabling ignores the result of each step and returns 0, so that one failure
// does not keep the later steps from being undone.
int MetricsDeviceInitHw(MetricsDevice *Device, bool Enable, bool KeepContext) {
  constexpr const char Name[] = "MetricsDeviceInitHw";
  const MetricsPlatform Platform = Device->hw.platform;
  const bool Rc6 = hasRc6Rule(Platform);
  const bool Forcewake = Platform == 10;
  if (!Enable) {
    programOaUnit(Device->hw, false, KeepOaBufferSize, &Device->oaBuffer, Device->oaContextId);
    saveRestoreClockGating(Device, true);
    if (Forcewake)
      releaseGlobalForcewake(Device->registers, RenderDomain);
    if (Rc6)
      setRc6Enabled(Device, true);
    return 0;
  }
  // Comes first so that a failure returns before any hardware state has changed.
  if (getMetricsPlatformCode(&Device->hw, &Device->platformCode) != 0) {
    QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: failed to get performance mode%s");
    return 1;
  }
  if (Rc6)
    if (const int Error = setRc6Enabled(Device, false))
      return Error;
  if (Forcewake && acquireGlobalForcewake(Device->registers, RenderDomain) != 0) {
    QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: failed to enable render forcewake%s");
    // Only RC6 needs undoing at this point, as the power registers have not been touched yet.
    if (Rc6)
      setRc6Enabled(Device, true);
    return 1;
  }
  saveRestoreClockGating(Device, false);
  // The OA unit is programmed as far as the buffer allows; the enable
  // itself does not depend on it.
  if (KeepContext) {
    programOaUnit(Device->hw, true, KeepOaBufferSize, &Device->oaBuffer, Device->oaContextId);
  } else {
    // Records the id that programOaUnit gets, so that a later call with KeepContext programs the
    // unit with the same one.
    Device->oaContextId = ~0u;
    programOaUnit(Device->hw, true, DefaultOaBufferSize, &Device->oaBuffer, ~0u);
  }
  return 0;
}

int MetricsDeviceEnable(MetricsDevice *Device, bool Enable) {
  constexpr const char Name[] = "MetricsDeviceEnable";
  // A buffer the device could not make at its creation (memory short
  // then) is tried again here: the handle lives for the process, so
  // without the retry no later enable could succeed.
  if (!Device->oaBo && (!Enable || InitializeOaBuffer(Device, true) != 0)) {
    QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: OA buffer not allocated%s");
    return 1;
  }
  // The early-OA family has no configuration handling in the kernel.
  const bool KernelConfiguration = Device->hw.family != PRODUCT_TEMBRAL;
  // Stops in the reverse order of the start: the kernel's configuration handling first, then the
  // hardware.
  if (!Enable) {
    if (KernelConfiguration)
      enableOaConfig(Device, false);
    MetricsDeviceInitHw(Device, false, false);
    return 0;
  }
  // Checked before MetricsDeviceInitHw, so this failure leaves nothing to roll back.
  if (Device->has(CapabilityKernelPerfMon) && !Device->perfMonOpen) {
    QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: failed to open Perfmon%s");
    return 1;
  }
  if (const int Error = MetricsDeviceInitHw(Device, true, false))
    return Error;
  if (!KernelConfiguration)
    return 0;
  if (enableOaConfig(Device, true) != 0) {
    QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: failed to start perfmon config%s");
    // The hardware is already in its measuring state here and must be turned off again before
    // failure is reported.
    MetricsDeviceInitHw(Device, false, false);
    return 1;
  }
  return 0;
}

} // namespace qa
