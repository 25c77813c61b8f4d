//===- metrics/MetricsFrequency.cpp - GPU frequencies, RC6 and overrides --===//
//
// The frequency range is read once per process and kept (a kept 0 counts
// as not read); contexts of several threads may ask first at once, so
// each cache fills under a lock.
//
//===----------------------------------------------------------------------===//

#include "metrics/MetricsDevice.h"

#include "device/RegisterAccess.h"
#include "metrics/MetricsLog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace qa {

namespace {

constexpr uint32_t MhzToHz = 1000000;
constexpr uint32_t ReadFailed = ~0u;
constexpr size_t FileTextSize = 128;
constexpr uint32_t Rc6Register = 0xA090;

/// The minimum and maximum frequency, each read on first use.
struct FrequencyRange {
  std::mutex lock;
  uint32_t minimum = 0;
  uint32_t maximum = 0;
};
FrequencyRange SysfsRange;
FrequencyRange DebugFsRange;

/// Reads into the cached value unless it holds one; false on a failed read.
template <typename ReadFn> bool cachedRead(FrequencyRange &Range, uint32_t FrequencyRange::*Value, ReadFn Read) {
  std::lock_guard<std::mutex> Guard(Range.lock);
  if (Range.*Value == 0) {
    uint32_t Fresh = 0;
    if (!Read(Fresh))
      return false;
    Range.*Value = Fresh;
  }
  return true;
}

int ReadFreqInfoSysfs(MetricsDevice *Device, uint32_t *Minimum, uint32_t *Maximum, uint32_t *Current) {
  if (!Device) {
    logErrorInLine("ReadFreqInfoSysfs", 1101);
    return 1;
  }
  if (Current) {
    const uint32_t Mhz = ReadFile(Device->files[CurrentFrequencyFile]);
    if (Mhz == ReadFailed)
      return 1;
    *Current = Mhz * MhzToHz;
  }
  auto ReadOf = [](int Fd) {
    return [Fd](uint32_t &Out) {
      Out = ReadFile(Fd);
      return Out != ReadFailed;
    };
  };
  if (Minimum && !cachedRead(SysfsRange, &FrequencyRange::minimum, ReadOf(Device->files[RpnFrequencyFile])))
    return 1;
  if (Maximum && !cachedRead(SysfsRange, &FrequencyRange::maximum, ReadOf(Device->files[Rp0FrequencyFile])))
    return 1;
  if (Minimum)
    *Minimum = SysfsRange.minimum;
  if (Maximum)
    *Maximum = SysfsRange.maximum;
  return 0;
}

int readDebugFsFreqInfo(MetricsDevice *Device, uint32_t *Minimum, uint32_t *Maximum, uint32_t *Current) {
  if (!Device->has(CapabilityDebugFsFrequencyFile))
    return 2;
  const bool Early = Device->hw.platform == 9;
  FILE *File = Device->debugFsFrequencyFile;
  if (Current) {
    uint32_t Mhz = 0;
    if (ReadUIntInfoFromFile(Early ? "current GPU freq:" : "Current freq:", File, Mhz) != 0)
      return 1;
    *Current = Mhz * MhzToHz;
  }
  auto ReadOf = [File](const char *Pattern) {
    return [File, Pattern](uint32_t &Out) { return ReadUIntInfoFromFile(Pattern, File, Out) == 0; };
  };
  if (Minimum && !cachedRead(DebugFsRange, &FrequencyRange::minimum, ReadOf(Early ? "min GPU freq:" : "Min freq:")))
    return 1;
  if (Maximum && !cachedRead(DebugFsRange, &FrequencyRange::maximum, ReadOf(Early ? "max GPU freq:" : "Max freq:")))
    return 1;
  if (Minimum)
    *Minimum = DebugFsRange.minimum;
  if (Maximum)
    *Maximum = DebugFsRange.maximum;
  return 0;
}

/// Writes Value as text with its terminator and seeks back to the start.
bool writeFrequencyFile(int Fd, uint32_t Value) {
  char Text[FileTextSize];
  const int Length = std::snprintf(Text, sizeof(Text), "%d", int(Value));
  const ssize_t Written = write(Fd, Text, size_t(Length) + 1);
  lseek(Fd, 0, SEEK_SET);
  return Written >= Length;
}

int SetFrequencyOverride(MetricsDevice *Device, bool Enable, uint32_t Frequency) {
  constexpr const char Name[] = "SetFrequencyOverride";
  uint32_t Minimum = 0, Maximum = 0;
  if (ReadMinMaxFreqInfo(Device, Minimum, Maximum) != 0 || !Device->has(CapabilitySysfsFrequencyControl))
    return 2;
  uint32_t Low = Minimum, High = Maximum;
  if (Enable) {
    const uint32_t Pinned = Frequency == 0 ? Maximum : Frequency;
    if (Pinned < Minimum || Pinned > Maximum) {
      QA_METRICS_LOG(MetricsDeviceTag, Name,
                     "[%s] %s: invalid frequency requested: %d. Needs to be in range [%d, %d]%s", int(Frequency),
                     int(Minimum), int(Maximum));
      return 1;
    }
    Low = High = Pinned;
  }
  if (!writeFrequencyFile(Device->files[MinimumFrequencyFile], Low))
    return 1;
  return writeFrequencyFile(Device->files[MaximumFrequencyFile], High) ? 0 : 1;
}

uint32_t rc6BitsOf(MetricsPlatform Platform) {
  switch (Platform) {
  case 6:
  case 7:
  case 10:
  case 13:
  case 14:
    return 0x40000u;
  case 9:
    return 0x18000000u;
  case 5:
    return 0x80000000u;
  default:
    return 0;
  }
}

} // namespace

uint32_t ReadFile(int Fd) {
  if (Fd < 0)
    return ReadFailed;
  // One byte is kept for the terminator: a full read is a string too.
  char Text[FileTextSize];
  const ssize_t Read = read(Fd, Text, sizeof(Text) - 1);
  if (Read <= 0) {
    const int Error = Read < 0 ? errno : EIO;
    QA_METRICS_LOG(MetricsDeviceTag, "ReadFile", "[%s] %s: error reading file [fd = %d]: %s%s", Fd,
                   std::strerror(Error));
    return ReadFailed;
  }
  Text[Read] = 0;
  const uint32_t Value = uint32_t(std::atoi(Text));
  lseek(Fd, 0, SEEK_SET);
  return Value;
}

int ReadUIntInfoFromFile(const char *Pattern, FILE *File, uint32_t &Out) {
  constexpr const char Name[] = "ReadUIntInfoFromFile";
  std::rewind(File);
  char Line[FileTextSize];
  const size_t PatternLength = std::strlen(Pattern);
  bool First = true;
  while (std::fgets(Line, sizeof(Line), File)) {
    const char *Match = std::strstr(Line, Pattern);
    if (!Match)
      continue;
    if (First && PatternLength >= std::strlen(Match)) {
      QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: malformed input%s");
      return 1;
    }
    First = false;
    unsigned Value = 0;
    if (std::sscanf(Match + PatternLength, "%u", &Value) == 1) {
      Out = Value;
      return 0;
    }
    QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: read failure%s");
  }
  return 2;
}

int ReadMinMaxFreqInfo(MetricsDevice *Device, uint32_t &Minimum, uint32_t &Maximum) {
  if (!Device) {
    logErrorInLine("ReadMinMaxFreqInfo", 1388);
    return 1;
  }
  bool Read = false;
  if (Device->has(CapabilityDebugFsFrequencyFile))
    Read = readDebugFsFreqInfo(Device, &Minimum, &Maximum, nullptr) == 0;
  if (!Read && Device->has(CapabilitySysfsFrequency))
    Read = ReadFreqInfoSysfs(Device, &Minimum, &Maximum, nullptr) == 0;
  if (!Read) {
    QA_METRICS_LOG(MetricsDeviceTag, "ReadMinMaxFreqInfo", "[%s] %s: failed to read min/max freq info%s");
    return 1;
  }
  return 0;
}

int ReadCurFreqInfo(MetricsDevice *Device, uint32_t &Current) {
  if (!Device) {
    logErrorInLine("ReadCurFreqInfo", 1434);
    return 1;
  }
  bool Read = false;
  if (Device->has(CapabilitySysfsFrequency))
    Read = ReadFreqInfoSysfs(Device, nullptr, nullptr, &Current) == 0;
  if (!Read && Device->has(CapabilityDebugFsFrequencyFile))
    Read = readDebugFsFreqInfo(Device, nullptr, nullptr, &Current) == 0;
  if (!Read) {
    QA_METRICS_LOG(MetricsDeviceTag, "ReadCurFreqInfo", "[%s] %s: failed to read current freq info%s");
    return 1;
  }
  return 0;
}

int readDdrFrequency(MetricsDevice *Device, uint32_t &Mhz) {
  if (!Device->has(CapabilityDebugFsFrequencyFile))
    return 2;
  return ReadUIntInfoFromFile("DDR freq:", Device->debugFsFrequencyFile, Mhz) == 0 ? 0 : 1;
}

int SetRC6MMIO(MetricsDevice *Device, bool Enable) {
  constexpr const char Name[] = "SetRC6MMIO";
  if (!Device || !Device->registers) {
    logErrorInLine(Name, 1656);
    return 1;
  }
  if (!Device->has(CapabilityRc6Control))
    return 2;
  const HardwareAccess &Hw = Device->hw;
  uint32_t Value = Hw.readRegister(Hw.context, Rc6Register);
  const uint32_t Bits = rc6BitsOf(Hw.platform);
  if (Bits == 0) {
    QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: not implemented%s");
    Hw.writeRegister(Hw.context, Rc6Register, Value);
    return 2;
  }
  Value = Enable ? Value | Bits : Value & ~Bits;
  Hw.writeRegister(Hw.context, Rc6Register, Value);
  return 0;
}

int setRc6Enabled(MetricsDevice *Device, bool Enable) {
  if (!Device->has(CapabilityRc6Control))
    return 2;
  return SetRC6MMIO(Device, Enable) != 0 ? 2 : 0;
}

int MetricsDeviceSetOverride(MetricsDevice *Device, uint32_t Override, bool Enable, uint32_t Parameter) {
  constexpr const char Name[] = "MetricsDeviceSetOverride";
  if (Override > 8) {
    QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: override name not recognized: %x%s", Override);
    return 3;
  }
  if (Override == OverrideRc6)
    return setRc6Enabled(Device, !Enable);
  if (Override == OverrideFrequency)
    return SetFrequencyOverride(Device, Enable, Parameter);
  QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: override name not supported: %x%s", Override);
  return 2;
}

} // namespace qa
