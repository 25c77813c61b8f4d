//===- metrics/MetricsClientOperations.cpp - What the queries ask the device//

#include "metrics/MetricsClientOperations.h"

#include "metrics/MetricsClient.h"
#include "metrics/MetricsDeviceBinding.h"

#include <cstring>

namespace qa {

namespace {

/// The override id of the frequency override.
constexpr uint32_t FrequencyOverrideId = 2;
// These ids are passed to readDeviceInfoParam, which fills one 32-bit word for each.
constexpr uint32_t InfoEuTotal = 15, InfoThreadsPerEu = 14, InfoPlatformCode = 37;
constexpr uint32_t InfoFeatureBits = 13, InfoCurrentHz = 6, InfoMinimumMhz = 4, InfoMaximumMhz = 5;

void writeIfWanted(uint32_t *Output, uint32_t Value) {
  if (Output)
    *Output = Value;
}

// One mapping serves the whole process, and the functions here change it only under
// metricsMutex(). A non-zero gpuOffset is what marks it as mapped, so the three fields have to be
// set and cleared together.
OaBufferMapping Mapping;

void clearMapping() { Mapping = OaBufferMapping{}; }

/// Words 0..Capacity-1 the offsets, Capacity..2*Capacity-1 the second
/// array, zero past Count.
template <uint32_t Capacity>
bool submitPairs(int (*MetricsDeviceBinding::*Entry)(PlombHandle, const uint32_t *), uint32_t Count,
                 const uint32_t *Offsets, const uint32_t *Second) {
  // The lock is taken here, which is why submitPmRegs and submitReadRegs do not take it
  // themselves.
  std::lock_guard<std::mutex> Guard(metricsMutex());
  MetricsDeviceBinding *Device = getMetricsDeviceBinding();
  // Count is checked before the copies below, since a larger one would run past the halves of
  // Words.
  if (!Device || !Offsets || !Second || Count > Capacity)
    return false;
  // With Capacity 16 and Count 2, the array has 32 words: offsets in words 0 and 1, the second
  // array in words 16 and 17, and zero everywhere else.
  uint32_t Words[2 * Capacity] = {};
  std::memcpy(Words, Offsets, Count * sizeof(uint32_t));
  std::memcpy(Words + Capacity, Second, Count * sizeof(uint32_t));
  // Entry selects a function pointer stored in the binding, so the handle has to be passed
  // explicitly.
  return (Device->*Entry)(Device->handle, Words) == 0;
}

// The caller must already hold metricsMutex(). setMetricsEnabled calls this instead of
// mapClientOaBuffer because a std::mutex must not be locked twice by the same thread.
void mapOaBufferLocked(MetricsDeviceBinding *Device, bool Map) {
  if (Map) {
    // Map requests do not add up: a second one changes nothing, and a single unmap ends the
    // mapping.
    if (Mapping.gpuOffset != 0)
      return;
    void *Cpu = nullptr;
    // The call writes straight into the shared record and may have filled part of it before
    // failing. Clearing it keeps a stray gpuOffset from passing for a mapping.
    if (!Device || Device->mapOaBuffer(Device->handle, true, &Mapping.size, &Mapping.gpuOffset, &Cpu) != 0) {
      clearMapping();
      return;
    }
    Mapping.cpuAddress = Cpu;
    return;
  }
  if (Mapping.gpuOffset == 0)
    return;
  // Without a device there is nobody to tell, but the record is still cleared below.
  if (Device) {
    void *Cpu = const_cast<void *>(Mapping.cpuAddress);
    Device->mapOaBuffer(Device->handle, false, &Mapping.size, &Mapping.gpuOffset, &Cpu);
  }
  clearMapping();
}

} // namespace

OaBufferMapping &oaBufferMapping() { return Mapping; }

// Reports no result; a caller finds out whether a mapping exists by testing gpuOffset under the
// mutex.
void mapClientOaBuffer(bool Map) {
  std::lock_guard<std::mutex> Guard(metricsMutex());
  mapOaBufferLocked(getMetricsDeviceBinding(), Map);
}

bool setMetricsEnabled(uint32_t Enable) {
  std::lock_guard<std::mutex> Guard(metricsMutex());
  MetricsDeviceBinding *Device = getMetricsDeviceBinding();
  if (!Device)
    return false;
  if (Enable) {
    // The device is asked first, so a refusal leaves the client's state and mapping as they were.
    if (Device->enableDevice(Device->handle, true) != 0)
      return false;
    latchMetricsClientPlatform();
    metricsClient().enabled = int32_t(Enable);
    // A failed mapping does not undo the enable: the function still returns true, with gpuOffset
    // at 0.
    mapOaBufferLocked(Device, true);
    return true;
  }
  // Unmapped before the device is told, so no reader walks a mapping the
  // device is about to drop.
  mapOaBufferLocked(Device, false);
  if (Device->enableDevice(Device->handle, false) != 0)
    return false;
  latchMetricsClientPlatform();
  metricsClient().enabled = 0;
  return true;
}

bool getDeviceFrequencyInfo(uint32_t *Features, uint32_t *CurrentHz, uint32_t *MaximumMhz, uint32_t *MinimumMhz) {
  std::lock_guard<std::mutex> Guard(metricsMutex());
  uint32_t Bits, Current, Minimum, Maximum;
  // Reading stops at the first failure. The values go to locals first, so the outputs are
  // untouched unless every read succeeds.
  if (!readDeviceInfoParam(InfoFeatureBits, Bits) || !readDeviceInfoParam(InfoCurrentHz, Current) ||
      !readDeviceInfoParam(InfoMinimumMhz, Minimum) || !readDeviceInfoParam(InfoMaximumMhz, Maximum))
    return false;
  writeIfWanted(Features, Bits);
  writeIfWanted(CurrentHz, Current);
  writeIfWanted(MaximumMhz, Maximum);
  writeIfWanted(MinimumMhz, Minimum);
  return true;
}

bool getDeviceConfigInfo(uint32_t *First, uint32_t *Second, uint32_t *Third) {
  std::lock_guard<std::mutex> Guard(metricsMutex());
  uint32_t EuTotal, ThreadsPerEu, PlatformCode;
  if (!readDeviceInfoParam(InfoEuTotal, EuTotal) || !readDeviceInfoParam(InfoThreadsPerEu, ThreadsPerEu) ||
      !readDeviceInfoParam(InfoPlatformCode, PlatformCode))
    return false;
  writeIfWanted(First, EuTotal);
  writeIfWanted(Second, ThreadsPerEu);
  writeIfWanted(Third, PlatformCode);
  return true;
}

bool requestFrequencyOverride(bool Enable) {
  std::lock_guard<std::mutex> Guard(metricsMutex());
  MetricsDeviceBinding *Device = getMetricsDeviceBinding();
  if (!Device)
    return false;
  // The first word switches the override on or off and the second is its parameter, which is 0
  // here.
  const uint32_t Value[2] = {Enable ? 1u : 0u, 0};
  return Device->setDeviceOverride(Device->handle, FrequencyOverrideId, Value) == 0;
}

bool getPmRegsConfig(uint32_t Index, PmRegsCfg &Record) {
  std::lock_guard<std::mutex> Guard(metricsMutex());
  MetricsDeviceBinding *Device = getMetricsDeviceBinding();
  return Device && Device->getPmRegsCfg(Device->handle, Index, &Record) == 0;
}

bool submitPmRegs(uint32_t Count, const uint32_t *Offsets, const uint32_t *Values) {
  return submitPairs<PmMaxPairs>(&MetricsDeviceBinding::setPmRegsCfg, Count, Offsets, Values);
}

bool submitReadRegs(uint32_t Count, const uint32_t *Offsets, const uint32_t *Widths) {
  return submitPairs<PmMaxReadRegs>(&MetricsDeviceBinding::setReadRegsCfg, Count, Offsets, Widths);
}

bool loadPmRegsConfig(PmRegsCfg &Record) {
  std::lock_guard<std::mutex> Guard(metricsMutex());
  MetricsDeviceBinding *Device = getMetricsDeviceBinding();
  return Device && Device->loadPmRegsCfg(Device->handle, &Record) == 0;
}

} // namespace qa
