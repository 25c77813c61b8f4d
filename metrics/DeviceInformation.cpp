//===- metrics/DeviceInformation.cpp - Device information and topology ----===//

#include "metrics/DeviceInformation.h"

#include "metrics/MetricsLog.h"
#include "metrics/PerfMonitor.h"

#include <cstring>
#include <initializer_list>

namespace qa {

namespace {

constexpr const char ParamName[] = "MetricsDeviceGetParamInfo";
constexpr int NoView = 11;
constexpr int NotSupported = 2;
constexpr int UnknownParam = 3;
constexpr int BadArgument = 4;

constexpr uint32_t SkuFuseRegister = 0x911C;
constexpr uint32_t SliceFuseRegister = 0x9120;
constexpr uint32_t SliceFuseRegisterLate = 0x9138;
constexpr uint32_t EarlyFuseRegister = 0x182168;
constexpr uint32_t EuFuseRegisters[] = {0xA260, 0xA264, 0xA268, 0xA318, 0xA31C, 0xA320};
constexpr uint32_t TimestampLow = 0x2358;
constexpr uint32_t TimestampHigh = 0x235C;

bool inOaGroup(MetricsPlatform Platform) {
  switch (Platform) {
  case 6: case 7: case 9: case 10: case 11: case 12: case 13: case 14: case 16:
    return true;
  default:
    return false;
  }
}

bool usable(const HardwareAccess *Hw) { return Hw && Hw->sku && Hw->readRegister; }

uint32_t readFuse(const HardwareAccess *Hw, uint32_t Offset) { return Hw->readRegister(Hw->context, Offset); }

bool skuHas(const HardwareAccess *Hw, uint8_t Byte, uint8_t Bit) { return Hw->sku->has(SkuBit{Byte, Bit}); }

uint32_t byteOf(uint32_t Value, uint32_t Index) { return Index < 4 ? (Value >> (8 * Index)) & 0xFF : 0; }

/// Platform 5 tells its variant by SKU bits and one fuse.
uint32_t earlyPlatformCode(const HardwareAccess *Hw) {
  const bool FullVariant = skuHas(Hw, 3, 3) || !skuHas(Hw, 3, 6);
  if (skuHas(Hw, 2, 5)) {
    if (readFuse(Hw, SkuFuseRegister) & (1u << 14))
      return FullVariant ? 18 : 12;
    return FullVariant ? 17 : 11;
  }
  if (skuHas(Hw, 3, 2))
    return FullVariant ? 16 : 10;
  if (skuHas(Hw, 3, 5))
    return skuHas(Hw, 32, 4) ? 9 : 8;
  return NoMetricsPlatformCode;
}

uint32_t getEusPerSubslice(const HardwareAccess *Hw) {
  if (!Hw || !Hw->readRegister)
    return 10;
  switch ((readFuse(Hw, SkuFuseRegister) >> 16) & 3) {
  case 1: return 8;
  case 2: return 6;
  default: return 10;
  }
}

void fieldOf(const HardwareAccess *Hw, uint32_t Offset, uint32_t FieldMask, uint32_t *Mask, uint32_t *Count) {
  const uint32_t Value = readFuse(Hw, Offset);
  *Mask = extractMaskedField(Value, FieldMask);
  *Count = countMaskedBits(Value, FieldMask);
}

bool codeIn(uint32_t Code, std::initializer_list<uint32_t> Codes) {
  for (uint32_t C : Codes)
    if (C == Code)
      return true;
  return false;
}

/// EUs of one slice on the OA group but platform 9.
int oaGroupEuInfo(const HardwareAccess *Hw, uint32_t Slice, uint32_t Subslice, uint32_t *Count, uint32_t *Mask) {
  uint32_t SliceMask = 0, SliceCount = 0;
  if (getSliceInfo(Hw, &SliceMask, &SliceCount) != 0 || Slice >= 32 || !((SliceMask >> Slice) & 1))
    return 0;
  uint32_t Value = 0;
  if (Slice == 0) {
    uint32_t SubsliceMask = 0, SubsliceCount = 0;
    if (const int Error = getSubsliceInfo(Hw, &SubsliceMask, &SubsliceCount))
      return Error;
    Value = readFuse(Hw, EuFuseRegisters[0]) & expandBitsToFields(SubsliceMask, 8);
  } else if (Slice < sizeof(EuFuseRegisters) / sizeof(EuFuseRegisters[0])) {
    Value = readFuse(Hw, EuFuseRegisters[Slice]);
  }
  if (Hw->platform == 11 || Hw->platform == 14 || Hw->platform == 16)
    Value = ~Value;
  if (Count)
    *Count = countMaskedBits(Value, 0xFFFFFF);
  if (Mask)
    *Mask = byteOf(Value, Subslice);
  return 0;
}

int platform9EuInfo(const HardwareAccess *Hw, uint32_t Slice, uint32_t Subslice, uint32_t *Count, uint32_t *Mask) {
  uint32_t Eus = 0, Lanes = 0;
  if (Slice == 0) {
    const uint32_t Fuses = ~readFuse(Hw, EarlyFuseRegister);
    Lanes = Fuses & byteLaneMask(Fuses);
    Eus = countMaskedBits(Lanes, ~0u);
  }
  if (Count)
    *Count = Eus;
  if (Mask)
    *Mask = Slice == 0 ? byteOf(Lanes >> 16, Subslice) : 0;
  return 0;
}

int earlyEuInfo(const HardwareAccess *Hw, uint32_t Slice, uint32_t Subslice, uint32_t *Count, uint32_t *Mask) {
  uint32_t Total = 0, Threads = 0, SliceMask = 0, SliceCount = 0, SubsliceMask = 0, SubsliceCount = 0;
  if (getEuTotals(Hw, &Total, &Threads) != 0 || getSliceInfo(Hw, &SliceMask, &SliceCount) != 0 ||
      getSubsliceInfo(Hw, &SubsliceMask, &SubsliceCount) != 0 || SliceCount == 0 || SubsliceCount == 0)
    return MetricsCodeUnknown;
  if (Subslice >= SubsliceCount)
    return BadArgument;
  const uint32_t PerSlice = SubsliceCount / SliceCount;
  if (Slice >= 32 || !((SliceMask >> Slice) & 1) || PerSlice == 0 || !((SubsliceMask >> (Subslice % PerSlice)) & 1))
    return BadArgument;
  if (Count)
    *Count = Total / SliceCount;
  if (Mask)
    *Mask = (uint32_t(1) << ((Total / SubsliceCount) % 32)) - 1;
  return 0;
}

uint32_t getMemoryChannelCount(const HardwareAccess *Hw) {
  if (Hw->platform == 9)
    return 1;
  const uint32_t Channels[4] = {readFuse(Hw, 0x145004), readFuse(Hw, 0x145008), readFuse(Hw, 0x14500C), 0};
  const uint32_t Map = readFuse(Hw, 0x145000);
  const uint32_t First = Channels[(Map >> 2) & 3], Second = Channels[(Map >> 4) & 3];
  if (byteOf(First, 0) + byteOf(First, 1) == 0)
    return 1;
  if (byteOf(Second, 0) + byteOf(Second, 1) == 0)
    return 2;
  return 3;
}

uint32_t getDeviceFeatureBits(const HardwareAccess *Hw) {
  uint32_t Bits = (1u << 1) | (1u << 3) | (1u << 6);
  if (Hw->wa->has(WaBit{68, 1}) || Hw->wa->has(WaBit{68, 2}))
    Bits |= 1u << 0;
  if (!(readFuse(Hw, 0x1082C0) & (1u << 1)))
    Bits |= 1u << 4;
  if (Hw->platform > 4 && skuHas(Hw, 3, 5))
    Bits |= 1u << 5;
  return Bits;
}

int getTopologyParam(const HardwareAccess *Hw, uint32_t Param, uint32_t &Value) {
  uint32_t A = 0, B = 0;
  switch (Param) {
  case 14: case 30: {
    const int Error = getEuTotals(Hw, &A, &B);
    Value = Param == 14 ? B : B * 4;
    return Error;
  }
  case 15: {
    const int Error = getEuTotals(Hw, &A, &B);
    Value = A;
    return Error;
  }
  case 16: case 17: case 18: {
    const int Error = getEuInfo(Hw, 0, 0, &A, &B);
    Value = Param == 16 ? A : Param == 17 ? countMaskedBits(B, ~0u) : B;
    return Error;
  }
  case 19: case 20: case 29: {
    const int Error = getSliceInfo(Hw, &A, &B);
    Value = Param == 19 ? B : Param == 20 ? A : B * 4;
    return Error;
  }
  case 21: case 24: case 23: case 25: {
    const int Error = getSubsliceInfo(Hw, &A, &B);
    Value = Param == 21 || Param == 24 ? B : A;
    return Error;
  }
  case 22: {
    uint32_t SliceMask = 0, SliceCount = 0;
    if (const int Error = getSliceInfo(Hw, &SliceMask, &SliceCount))
      return Error;
    const int Error = getSubsliceInfo(Hw, &A, &B);
    Value = SliceCount > 0 ? countMaskedBits(A, 0x7) : 0;
    return Error;
  }
  default:
    return BadArgument;
  }
}

int getClockParam(MetricsPlatform Platform, uint32_t Param, uint64_t &Value, uint32_t &Type) {
  switch (Param) {
  case 33: Type = MetricsValueUint64; Value = metricsTimestampFrequency(Platform); return 0;
  case 34: Type = MetricsValueUint32; Value = computeOaBufferSize(Platform, false, 0).bytes; return 0;
  case 35: Type = MetricsValueUint32; Value = computeOaBufferSize(Platform, true, 0).bytes; return 0;
  default: return BadArgument;
  }
}

int gpuTimestampNs(MetricsDevice *Device, uint64_t &Ns) {
  uint64_t Frequency = 0;
  uint32_t Type = 0;
  if (getClockParam(Device->hw.platform, 33, Frequency, Type) != 0 || Frequency < 1000) {
    QA_METRICS_LOG(MetricsDeviceTag, "GetGpuTimestamp", "[%s] %s: Failed to get GPU timestamp%s");
    return 1;
  }
  const HardwareAccess &Hw = Device->hw;
  Hw.readRegister(Hw.context, TimestampHigh);
  const uint64_t Ticks = Hw.readRegister(Hw.context, TimestampLow);
  Hw.readRegister(Hw.context, TimestampHigh);
  Ns = Ticks * 1000000 / (Frequency / 1000);
  return 0;
}

/// The answer of one parameter before it is written out.
struct ParamAnswer {
  uint32_t type = MetricsValueUint32;
  uint64_t value = 0;
};

int ddrFrequency(MetricsDevice *Device, uint32_t &Mhz) {
  if (Device->ddrFrequencyMhz == 0 && readDdrFrequency(Device, Device->ddrFrequencyMhz) != 0)
    return NotSupported;
  Mhz = Device->ddrFrequencyMhz;
  return Mhz != 0 ? 0 : NotSupported;
}

int platformCodeParam(MetricsDevice *Device, ParamAnswer &Answer) {
  if (Device->platformCode == NoMetricsPlatformCode)
    getMetricsPlatformCode(&Device->hw, &Device->platformCode);
  if (Device->platformCode == NoMetricsPlatformCode) {
    QA_METRICS_LOG(MetricsDeviceTag, ParamName, "[%s] %s: failed to get performance mode%s");
    return 1;
  }
  Answer.value = Device->platformCode;
  return 0;
}

int frequencyParam(MetricsDevice *Device, uint32_t Param, ParamAnswer &Answer) {
  uint32_t A = 0, B = 0;
  int Result = 0;
  if (Param == 4 || Param == 5) {
    Result = ReadMinMaxFreqInfo(Device, A, B);
    Answer.value = Param == 4 ? A : B;
  } else if (Param == 6) {
    Result = ReadCurFreqInfo(Device, A);
    Answer.value = A;
  } else {
    Result = ddrFrequency(Device, A);
    if (Param == 7) {
      Answer.value = uint64_t(A) * 1000000;
    } else {
      Answer.type = MetricsValueUint64;
      Answer.value = uint64_t(A) * 8000000 * getMemoryChannelCount(&Device->hw);
    }
  }
  return Result;
}

int answerParam(MetricsDevice *Device, uint32_t Param, ParamAnswer &Answer) {
  const HardwareAccess &Hw = Device->hw;
  switch (Param) {
  case 0: Answer.value = 801; return 0;
  case 1: Answer.value = Device->block.platform.usDeviceID; return 0;
  case 2: Answer.value = Device->block.platform.usRevId; return 0;
  case 3: case 9: case 10: return NotSupported;
  case 4: case 5: case 6: case 7: case 8: return frequencyParam(Device, Param, Answer);
  case 11: {
    Answer.type = MetricsValueUint64;
    const int Fd = GetDrmFd(Device);
    return Fd < 0 ? 1 : GetApertureSize(Fd, Answer.value);
  }
  case 12: Answer.value = uint32_t(metricsPlatformForFamily(Hw.family)); return 0;
  case 13: Answer.value = getDeviceFeatureBits(&Hw); return 0;
  case 33: case 34: case 35:
    getClockParam(Hw.platform, Param, Answer.value, Answer.type);
    return 0;
  case 37: return platformCodeParam(Device, Answer);
  case 38: Answer.value = Hw.gtType; return 0;
  case 39: Answer.type = MetricsValueUint64; return gpuTimestampNs(Device, Answer.value);
  case 40: Answer.type = MetricsValueUint64; return 0;
  default: break;
  }
  if ((Param >= 14 && Param <= 25) || Param == 29 || Param == 30) {
    uint32_t Value = 0;
    if (getTopologyParam(&Hw, Param, Value) != 0) {
      QA_METRICS_LOG(MetricsDeviceTag, ParamName, "[%s] %s: failed to get device information (parameter %x)%s",
                     Param);
      return 1;
    }
    Answer.value = Value;
    return 0;
  }
  return UnknownParam;
}

int writeAnswer(uint32_t Param, const ParamAnswer &Answer, void *Value, uint32_t BufferSize, uint32_t *Size,
                uint32_t *Type) {
  uint32_t Bytes = 0;
  uint32_t Word = uint32_t(Answer.value);
  switch (Answer.type) {
  case MetricsValueUint32:
  case MetricsValueFloat: Bytes = 4; break;
  case MetricsValueUint64: Bytes = 8; break;
  default:
    QA_METRICS_LOG(MetricsDeviceTag, ParamName, "[%s] %s: unrecognized value type %x received for parameter %x%s",
                   Answer.type, Param);
    return 1;
  }
  if (!Value || BufferSize < Bytes)
    return 1;
  std::memcpy(Value, Bytes == 8 ? static_cast<const void *>(&Answer.value) : &Word, Bytes);
  if (Size)
    *Size = Bytes;
  if (Type)
    *Type = Answer.type;
  return 0;
}

} // namespace

OaBufferSize computeOaBufferSize(MetricsPlatform Platform, bool UseDefault, uint64_t Requested) {
  if (Platform != 5 && !inOaGroup(Platform))
    return {0, 0};
  constexpr uint64_t Step = 0x40000;
  uint32_t Code = 2;
  if (!UseDefault) {
    if (Requested < Step)
      Code = 0;
    else
      Code = Requested / Step >= 2 ? 2 : 1;
  }
  return {uint32_t(0x20000) << Code, Code};
}

int getMetricsPlatformCode(const HardwareAccess *Hw, uint32_t *Code) {
  if (!usable(Hw) || !Code)
    return NoView;
  *Code = NoMetricsPlatformCode;
  if (Hw->platform != 5)
    return metricsPlatformCode(Hw->platform, *Hw->sku, Hw->gtType, *Code);
  *Code = earlyPlatformCode(Hw);
  return 0;
}

int getSliceInfo(const HardwareAccess *Hw, uint32_t *Mask, uint32_t *Count) {
  uint32_t Code = NoMetricsPlatformCode;
  if (const int Error = getMetricsPlatformCode(Hw, &Code))
    return Error;
  if (codeIn(Code, {8, 9})) {
    *Mask = 3;
    *Count = 2;
  } else if (codeIn(Code, {10, 11, 12, 16, 17, 18, 48, 49, 50})) {
    *Mask = 1;
    *Count = 1;
  } else if (codeIn(Code, {24, 28, 32, 40, 52, 56, 60, 64, 68, 72, 74})) {
    fieldOf(Hw, SliceFuseRegister, 0x0E000000u, Mask, Count);
  } else if (codeIn(Code, {76, 80, 84, 88})) {
    fieldOf(Hw, SliceFuseRegister, 0x0FC00000u, Mask, Count);
  } else if (codeIn(Code, {92, 94, 96, 98})) {
    fieldOf(Hw, SliceFuseRegisterLate, 0xFFu, Mask, Count);
  } else {
    return MetricsCodeUnknown;
  }
  return 0;
}

int getSubsliceInfo(const HardwareAccess *Hw, uint32_t *Mask, uint32_t *Count) {
  if (!usable(Hw))
    return NoView;
  if (Hw->platform == 9) {
    const uint32_t Fuses = ~readFuse(Hw, EarlyFuseRegister);
    *Mask = (Fuses & 0xC00) >> 10;
    *Count = countMaskedBits(Fuses, 0xC00);
    return 0;
  }
  uint32_t Code = NoMetricsPlatformCode;
  if (const int Error = getMetricsPlatformCode(Hw, &Code))
    return Error;
  return metricsPlatformFieldWidth(Code, Mask, Count);
}

int getEuInfo(const HardwareAccess *Hw, uint32_t Slice, uint32_t Subslice, uint32_t *Count, uint32_t *Mask) {
  if (!Count && !Mask)
    return BadArgument;
  if (!usable(Hw))
    return NoView;
  if (Hw->platform < 5 || Hw->platform > 16)
    return MetricsCodeUnknown;
  if (Hw->platform == 9)
    return platform9EuInfo(Hw, Slice, Subslice, Count, Mask);
  if (inOaGroup(Hw->platform))
    return oaGroupEuInfo(Hw, Slice, Subslice, Count, Mask);
  if (Hw->platform == 5)
    return earlyEuInfo(Hw, Slice, Subslice, Count, Mask);
  return MetricsCodeUnknown;
}

int getEuTotals(const HardwareAccess *Hw, uint32_t *Total, uint32_t *Threads) {
  if (!usable(Hw))
    return NoView;
  *Total = 0;
  *Threads = 0;
  if (inOaGroup(Hw->platform)) {
    uint32_t SliceMask = 0, SliceCount = 0;
    if (getSliceInfo(Hw, &SliceMask, &SliceCount) == 0)
      for (uint32_t Slice = 0; Slice < 32; ++Slice) {
        uint32_t Eus = 0;
        if (((SliceMask >> Slice) & 1) && getEuInfo(Hw, Slice, 0, &Eus, nullptr) == 0)
          *Total += Eus;
      }
    *Threads = Hw->platform == 10 || Hw->platform == 13 ? 6 : 7;
    return 0;
  }
  if (Hw->platform != 5)
    return 0;
  uint32_t Code = NoMetricsPlatformCode;
  if (const int Error = getMetricsPlatformCode(Hw, &Code))
    return Error;
  uint32_t Subslices = 0;
  if (codeIn(Code, {10, 16}))
    Subslices = 2;
  else if (codeIn(Code, {11, 12, 17, 18}))
    Subslices = 1;
  else if (codeIn(Code, {8, 9}))
    Subslices = 4;
  else
    return 0;
  *Total = getEusPerSubslice(Hw) * Subslices;
  *Threads = 7;
  return 0;
}

int MetricsDeviceGetParamInfo(MetricsDevice *Device, uint32_t Param, void *Value, uint32_t BufferSize,
                              uint32_t *Size, uint32_t *Type) {
  if (!Device)
    return 1;
  ParamAnswer Answer;
  if (const int Result = answerParam(Device, Param, Answer))
    return Result;
  return writeAnswer(Param, Answer, Value, BufferSize, Size, Type);
}

} // namespace qa
