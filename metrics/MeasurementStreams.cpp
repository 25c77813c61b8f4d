//===- metrics/MeasurementStreams.cpp - Timer-driven measurement streams --===//

#include "metrics/MeasurementStreams.h"

#include "device/DrmLibrary.h"
#include "metrics/MetricsLog.h"
#include "metrics/OaUnit.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <new>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace qa {

namespace {

constexpr uint64_t StreamNsPerSecond = 1000000000;
/// The shortest period the system stream samples at.
constexpr uint32_t MinimumSystemPeriodNs = 1000000;
/// The register the time-based sampling is started through; its last
/// configuration entry carries the timer exponent.
constexpr uint32_t OaTimerControl = 0x2360;
constexpr uint32_t NoOaConfig = 0xFFFFFFFFu;
constexpr int MaxTimerStartReads = 10;

std::atomic<int> TimerFd{-1};
std::atomic<uint32_t> TimerPeriodNs{0};

void logStream(const char *Name, const char *Format) { QA_METRICS_LOG(MetricsDeviceTag, Name, Format); }

bool platformOf(MetricsPlatform Platform, std::initializer_list<MetricsPlatform> Set) {
  for (MetricsPlatform P : Set)
    if (P == Platform)
      return true;
  return false;
}

/// The report type of a request as the OA unit's report kind; -1 after a
/// logged failure.
int32_t ReportTypeQXToWmpr(uint32_t ReportType) {
  switch (ReportType) {
  case 0: return 5;
  case 1: return 0;
  case 2: return 2;
  default:
    QA_METRICS_LOG(MetricsDeviceTag, "ReportTypeQXToWmpr", "[%s] %s: unsupported report type %d%s", int(ReportType));
    return -1;
  }
}

/// The report format of an OA unit report kind; -1 for an unknown kind.
int32_t wmprTypeToOaReportFormat(int32_t Type) {
  switch (Type) {
  case 0: return 2;
  case 2: return 5;
  case 3: return 0;
  case 4: return 1;
  case 5: return 4;
  case 6: return 6;
  case 7: return 7;
  default: return -1;
  }
}

bool isReportFormatSupported(MetricsPlatform Platform, uint32_t Format) {
  return Format == 0 || Format == 2 || (Format >= 3 && Format <= 7 && Platform > 4);
}

int32_t ConfigIdPMToWmpr(uint32_t Id) {
  if (Id <= 2)
    return int32_t(Id);
  logStream("ConfigIdPMToWmpr", "[%s] %s: invalid configuration ID%s");
  return -1;
}

/// Selects the configuration a request names on Stream, replacing the
/// dynamic lists first for id 0: the id, or -1 after a logged failure.
int32_t selectStreamConfiguration(MetricsPlatform Platform, uint32_t StreamIndex, const TimerModeRequest &Request) {
  constexpr const char Name[] = "SetStreamConfiguration";
  int32_t Id = -1;
  if (StreamIndex == OaStreamIndex) {
    Id = ConfigIdPMToWmpr(Request.configId);
  } else if (StreamIndex == SystemStreamIndex) {
    if (Request.configId <= 2)
      Id = int32_t(Request.configId);
    else
      logStream(Name, "[%s] %s: invalid configuration ID%s");
  } else {
    logStream(Name, "[%s] %s: invalid stream type%s");
  }
  if (Id != 0)
    return Id;
  if (setDynamicPmRegs(Platform, Request.configOffsets, Request.configValues, Request.configCount) != 0) {
    logStream(Name, "[%s] %s: failed to set dynamic configuration%s");
    return -1;
  }
  return 0;
}

bool SetStreamConfiguration(MetricsDevice *Device, IoStream *Stream, uint32_t StreamIndex,
                            const TimerModeRequest *Request) {
  constexpr const char Name[] = "SetStreamConfiguration";
  if (!Device || !Stream || !Request) {
    logErrorInLine(Name, !Device ? 720 : !Stream ? 721 : 722);
    return false;
  }
  if (Request->configCount > PmMaxPairs) {
    logStream(Name, "[%s] %s: invalid configuration size%s");
    return false;
  }
  // Registers counted without their arrays are as good as no request.
  if ((Request->configCount && (!Request->configOffsets || !Request->configValues)) ||
      (Request->snapshotCount && (!Request->snapshotOffsets || !Request->snapshotValues))) {
    logErrorInLine(Name, 722);
    return false;
  }
  const MetricsPlatform Platform = Device->hw.platform;
  const int32_t Id = selectStreamConfiguration(Platform, StreamIndex, *Request);
  if (Id < 0)
    return false;
  buildPmRegsCfg(Platform, uint32_t(Id), Stream->config);
  if (StreamIndex == OaStreamIndex) {
    if (Stream->config.oaConfigId != 0)
      return true;
    logStream(Name, "[%s] %s: failed to get configuration%s");
    return false;
  }
  if (Stream->config.gpConfigId == 0) {
    logStream(Name, "[%s] %s: failed to get configuration%s");
    return false;
  }
  if (Request->snapshotCount == 0)
    return true;
  if (setDynamicPmRegs(Platform, Request->snapshotOffsets, Request->snapshotValues, Request->snapshotCount) == 0) {
    buildPmRegsCfg(Platform, 0, Stream->snapshotConfig);
    if (Stream->snapshotConfig.gpConfigId != 0)
      return true;
  }
  logStream(Name, "[%s] %s: failed to set snapshot configuration%s");
  return false;
}

// The OA stream.

/// Maps (Map) or unmaps the OA buffer for the device itself: 0 or 1.
int mapOaBufferForDevice(MetricsDevice *Device, bool Map) {
  constexpr const char Name[] = "MapOaBuffer";
  if (!Device->oaBo) {
    logErrorInLine(Name, 2163);
    return 1;
  }
  DrmBo *Bo = Device->oaBo;
  if (Map) {
    if (Device->oaBuffer.cpuAddress)
      return 0;
    if (Drm.drm_zarel_bo_map(Bo, 0) != 0) {
      QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: failed to %s buffer%s", "map");
      return 1;
    }
  } else {
    if (!Device->oaBuffer.cpuAddress)
      return 0;
    if (Drm.drm_zarel_bo_unmap(Bo) != 0)
      QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: failed to %s buffer%s", "unmap");
    Bo->Virtual = nullptr;
  }
  Device->oaBuffer.cpuAddress = Bo->Virtual;
  return 0;
}

void writeEntries(const HardwareAccess &Hw, const PmRegsCfg &Config, uint32_t Count) {
  for (uint32_t I = 0; I < Count; ++I)
    Hw.writeRegister(Hw.context, Config.oaRegs[I].offset, Config.oaRegs[I].value);
}

uint32_t withTimerExponent(uint32_t Value, uint32_t Exponent) {
  return (Value & ~0xFFu) | (((Exponent << 2) | 3) & 0xFF);
}

int StartOaTBS(IoStreamTable *Table) {
  constexpr const char Name[] = "StartOaTBS";
  IoStream *Stream = getIoStream(Table, OaStreamIndex);
  if (!Stream) {
    logErrorInLine(Name, 3018);
    return 1;
  }
  MetricsDevice *Device = Table->device;
  const HardwareAccess &Hw = Device->hw;
  if (!platformOf(Hw.platform, {5, 6, 7, 9, 10, 13, 14}))
    return 2;
  if (!Device->oaBo)
    return 1;
  PmRegsCfg &Config = Stream->config;
  if (Config.oaConfigId == 0 || Config.oaCount == 0) {
    logStream(Name, "[%s] %s: invalid OA configuration%s");
    return 1;
  }
  const uint32_t Exponent = Stream->oaTimerExponent;
  PmRegEntry &Last = Config.oaRegs[Config.oaCount - 1];
  if (Device->has(CapabilityKernelPerfMon)) {
    Last.value = withTimerExponent(Last.value, Exponent);
    return LoadPmRegs(Device, Config, false, Device->oaContextId);
  }
  if (Hw.family == PRODUCT_TEMBRAL) {
    writeEntries(Hw, Config, Config.oaCount - 1);
    const uint32_t Value = (Last.value & ~0xFE0u) | 0x20 | ((Exponent & 3) << 6) | (((Exponent >> 2) & 0xF) << 8);
    Hw.writeRegister(Hw.context, OaTimerControl, Value);
    return 0;
  }
  if (Hw.family == PRODUCT_MIRRANT) {
    if (Config.oaCount >= 2)
      Config.oaRegs[Config.oaCount - 2].value = 0;
    writeEntries(Hw, Config, Config.oaCount - 1);
    Last.value = withTimerExponent(Last.value, Exponent);
    // The unit takes the start only once it is idle: the write is
    // repeated until a read after the first write shows it.
    for (int Attempt = 0; Attempt < MaxTimerStartReads; ++Attempt) {
      Hw.writeRegister(Hw.context, Last.offset, Last.value);
      if (Hw.readRegister(Hw.context, Last.offset) == Last.value && Attempt > 0)
        return 0;
    }
    logStream(Name, "[%s] %s: Failed to start OA TBS%s");
    return 1;
  }
  logStream(Name, "[%s] %s: Not supported platform%s");
  return 1;
}

int StopOaTBS(IoStreamTable *Table) {
  constexpr const char Name[] = "StopOaTBS";
  MetricsDevice *Device = Table->device;
  const HardwareAccess &Hw = Device->hw;
  if (Device->has(CapabilityKernelPerfMon)) {
    PmRegsCfg *Stop = new (std::nothrow) PmRegsCfg();
    if (!Stop)
      return 8;
    Stop->oaConfigId = NoOaConfig;
    Stop->oaRegs[0] = PmRegEntry{OaTimerControl, 0, 0, 0, 0};
    Stop->oaCount = 1;
    const int Result = LoadPmRegs(Device, *Stop, false, Device->oaContextId);
    delete Stop;
    return Result;
  }
  if (Hw.family == PRODUCT_TEMBRAL) {
    Hw.writeRegister(Hw.context, OaTimerControl, Hw.readRegister(Hw.context, OaTimerControl) & ~0x20u);
  } else if (Hw.family == PRODUCT_MIRRANT) {
    int Attempt = 0;
    for (; Attempt < MaxTimerStartReads; ++Attempt) {
      Hw.writeRegister(Hw.context, OaTimerControl, 0);
      if (Hw.readRegister(Hw.context, OaTimerControl) == 0)
        break;
    }
    if (Attempt == MaxTimerStartReads)
      logStream(Name, "[%s] %s: Failed to stop OA TBS%s");
  } else {
    logStream(Name, "[%s] %s: Not supported platform%s");
  }
  return 0;
}

void stopSamplingTimer() {
  const int Fd = TimerFd.exchange(-1);
  if (Fd >= 0)
    close(Fd);
}

int OpenOaStream(IoStreamTable *Table, uint32_t ContextId, int *Fd) {
  MetricsDevice *Device = Table->device;
  if (mapOaBufferForDevice(Device, true) != 0) {
    logStream("OpenOaStream", "[%s] %s: failed map oa buffer%s");
    return 1;
  }
  Device->oaContextId = ContextId;
  programOaUnit(Device->hw, true, KeepOaBufferSize, &Device->oaBuffer, ContextId);
  if (const int Error = StartOaTBS(Table)) {
    mapOaBufferForDevice(Device, false);
    return Error;
  }
  int Timer = -1;
  if (StartTimerFd(TimerPeriodNs.load(), &Timer) != 0) {
    StopOaTBS(Table);
    mapOaBufferForDevice(Device, false);
    return 1;
  }
  stopSamplingTimer();
  TimerFd.store(Timer);
  if (Fd)
    *Fd = Device->oaPrimeFd;
  return 0;
}

int CloseOaStream(IoStreamTable *Table) {
  MetricsDevice *Device = Table->device;
  mapOaBufferForDevice(Device, false);
  stopSamplingTimer();
  StopOaTBS(Table);
  Device->oaContextId = ~0u;
  return 0;
}

int SetOaStreamTimerMode(IoStreamTable *Table, const TimerModeRequest *Request, TimerModeResult *Result) {
  constexpr const char Name[] = "SetOaStreamTimerMode";
  IoStream *Stream = getIoStream(Table, OaStreamIndex);
  if (!Stream) {
    logErrorInLine(Name, 3543);
    return 1;
  }
  MetricsDevice *Device = Table->device;
  OaBufferState &State = Device->oaBuffer;
  if (!Request->enable) {
    State.defaultSize = 1;
    Device->oaContextId = ~0u;
    programOaUnit(Device->hw, true, DefaultOaBufferSize, &State, ~0u);
    return 0;
  }
  const MetricsPlatform Platform = Device->hw.platform;
  Stream->oaTimerExponent = oaTimerExponent(Platform, Request->periodNs);
  const uint32_t Period = oaTimerPeriod(Platform, Stream->oaTimerExponent);
  Result->periodNs = Period;
  if (Period == 0) {
    logStream(Name, "[%s] %s: Unable to calculate timer period%s");
    return 1;
  }
  const int32_t Type = ReportTypeQXToWmpr(Request->reportType);
  if (Type < 0) {
    logStream(Name, "[%s] %s: Unknown report format%s");
    return 1;
  }
  const int32_t Format = wmprTypeToOaReportFormat(Type);
  if (Format < 0) {
    logStream(Name, "[%s] %s: Invalid report format%s");
    return 1;
  }
  State.reportFormat = uint32_t(Format);
  if (!isReportFormatSupported(Platform, State.reportFormat)) {
    logStream(Name, "[%s] %s: Unsupported report format%s");
    return 1;
  }
  // The stream's later open starts its timer with this period.
  TimerPeriodNs.store(Period);
  State.defaultSize = 0;
  // A size the buffer cannot hold leaves the unit unprogrammed: that is a
  // failure, not a result.
  if (const int Error = programOaUnit(Device->hw, true, Request->oaBufferSize, &State, Device->oaContextId))
    return Error;
  Result->oaBufferSize = State.size;
  Result->reserved = 0;
  return 0;
}

int GetOaStreamStatus(IoStreamTable *Table, uint32_t *Head, uint32_t *Tail, bool *Overflow) {
  const MetricsDevice *Device = Table->device;
  const HardwareAccess &Hw = Device->hw;
  uint32_t HeadRegister = 0, TailRegister = 0;
  if (platformOf(Hw.platform, {6, 7, 9, 10, 13, 14})) {
    HeadRegister = 0x2B0C;
    TailRegister = 0x2B10;
  } else if (Hw.platform == 5) {
    HeadRegister = 0x2368;
    TailRegister = 0x2364;
  } else {
    return 2;
  }
  const uint32_t H = Hw.readRegister(Hw.context, HeadRegister) & ~0x3Fu;
  const uint32_t T = Hw.readRegister(Hw.context, TailRegister) & ~0x3Fu;
  const bool Overflowed = (Hw.readRegister(Hw.context, HeadRegister - 4) & 2) != 0;
  const uint64_t Base = Device->oaBuffer.gpuAddress, End = Base + Device->oaBuffer.size;
  if (H < Base || H >= End || T < Base || T >= End) {
    logStream("GetOaStreamStatus", "[%s] %s: invalid buffer state%s");
    return 1;
  }
  *Head = uint32_t(H - Base);
  *Tail = uint32_t(T - Base);
  *Overflow = Overflowed;
  return 0;
}

int SetOaStreamHeadOffset(IoStreamTable *Table, uint32_t Offset) {
  const MetricsDevice *Device = Table->device;
  const HardwareAccess &Hw = Device->hw;
  if (Offset >= Device->oaBuffer.size) {
    logStream("SetOaStreamHeadOffset", "[%s] %s: invalid head offset%s");
    return 1;
  }
  const uint32_t Address = Device->oaBuffer.gpuAddress + Offset;
  if (platformOf(Hw.platform, {6, 7, 9, 10, 13, 14}))
    Hw.writeRegisterMasked(Hw.context, 0x2B0C, Address, 0xFFFFFFC0u);
  else if (Hw.platform == 5)
    Hw.writeRegisterMasked(Hw.context, 0x2368, Address, 0xFFFFFFC0u);
  return 0;
}

// The system stream.

int StartPerfMon(IoStreamTable *Table) {
  if (getIoStream(Table, SystemStreamIndex))
    return 2;
  logErrorInLine("StartPerfMon", 2938);
  return 1;
}

int CloseSysStream(IoStreamTable *Table) {
  if (!getIoStream(Table, SystemStreamIndex)) {
    logErrorInLine("CloseSysStream", 3418);
    return 1;
  }
  // No reader is ever started: there is nothing to join.
  return 0;
}

int OpenSysStream(IoStreamTable *Table, uint32_t SingleContext, int *Fd) {
  constexpr const char Name[] = "OpenSysStream";
  IoStream *Stream = getIoStream(Table, SystemStreamIndex);
  if (!Stream) {
    logErrorInLine(Name, 3444);
    return 1;
  }
  if (SingleContext) {
    logStream(Name, "[%s] %s: single context measurement not supported%s");
    return 2;
  }
  if (Fd)
    *Fd = Stream->bufferFd;
  const int Result = StartPerfMon(Table);
  CloseSysStream(Table);
  return Result;
}

void DeinitializeSysBuffer(IoStream &Stream) {
  if (Stream.bufferAddress)
    munmap(Stream.bufferAddress, Stream.bufferLength);
  if (Stream.bufferFd >= 0)
    close(Stream.bufferFd);
  Stream.bufferAddress = nullptr;
  Stream.bufferLength = 0;
  Stream.bufferFd = -1;
  Stream.bufferSize = 0;
}

int SetSysStreamTimerMode(IoStreamTable *Table, const TimerModeRequest *Request, TimerModeResult *Result) {
  IoStream *Stream = getIoStream(Table, SystemStreamIndex);
  if (!Stream) {
    logErrorInLine("SetSysStreamTimerMode", 3367);
    return 1;
  }
  if (!Request->enable) {
    DeinitializeSysBuffer(*Stream);
    return 0;
  }
  const uint32_t Period = Request->periodNs > MinimumSystemPeriodNs ? Request->periodNs : MinimumSystemPeriodNs;
  Stream->samplingPeriodNs = Period;
  Result->periodNs = Period;
  // Software-side sampling has no report or buffer size: both queries
  // find no output to fill and the mode cannot start. Where in them that
  // check sits is not known, so the line logged is 0.
  logErrorInLine("GetSysReportSize", 0);
  logErrorInLine("GetSysBufferSize", 0);
  return 1;
}

int GetSysStreamStatus(IoStreamTable *Table, uint32_t *Head, uint32_t *Tail, bool *Overflow) {
  IoStream *Stream = getIoStream(Table, SystemStreamIndex);
  if (!Stream)
    return 1;
  std::lock_guard<std::mutex> Guard(Stream->statusLock);
  *Head = Stream->headOffset;
  *Tail = Stream->tailOffset;
  *Overflow = Stream->overflow;
  return 0;
}

int SetSysStreamHeadOffset(IoStreamTable *Table, uint32_t Offset) {
  IoStream *Stream = getIoStream(Table, SystemStreamIndex);
  if (!Stream)
    return 1;
  std::lock_guard<std::mutex> Guard(Stream->statusLock);
  if (Offset >= Stream->bufferSize) {
    logStream("SetSysStreamHeadOffset", "[%s] %s: invalid head offset%s");
    return 1;
  }
  Stream->headOffset = Offset;
  return 0;
}

} // namespace

const IoStreamOps OaStreamOps = {OpenOaStream, CloseOaStream, SetOaStreamTimerMode, GetOaStreamStatus,
                                 SetOaStreamHeadOffset};
const IoStreamOps SystemStreamOps = {OpenSysStream, CloseSysStream, SetSysStreamTimerMode, GetSysStreamStatus,
                                     SetSysStreamHeadOffset};

IoStreamTable *createIoStreamTable(MetricsDevice *Device) {
  IoStreamTable *Table = new (std::nothrow) IoStreamTable();
  if (!Table)
    return nullptr;
  Table->device = Device;
  Table->oaOps = &OaStreamOps;
  Table->systemOps = &SystemStreamOps;
  return Table;
}

void destroyIoStreamTable(IoStreamTable *Table) { delete Table; }

IoStream *getIoStream(IoStreamTable *Table, uint32_t Index) {
  if (!Table || !Table->oaOps || !Table->systemOps)
    return nullptr;
  if (Index == OaStreamIndex)
    return &Table->oa;
  if (Index == SystemStreamIndex)
    return &Table->system;
  return nullptr;
}

namespace {

const IoStreamOps *opsOf(IoStreamTable *Table, uint32_t Index) {
  return Index == OaStreamIndex ? Table->oaOps : Table->systemOps;
}

} // namespace

int MetricsDeviceSetTimerMode(IoStreamTable *Table, const TimerModeRequest *Request, TimerModeResult *Result) {
  constexpr const char Name[] = "MetricsDeviceSetTimerMode";
  if (!Request || !Result || Request->stream > SystemStreamIndex) {
    logErrorInLine(Name, !Request ? 3937 : !Result ? 3938 : 3939);
    return 1;
  }
  IoStream *Stream = getIoStream(Table, Request->stream);
  if (!Stream) {
    logErrorInLine(Name, 3946);
    return 8;
  }
  const IoStreamOps *Ops = opsOf(Table, Request->stream);
  if (Request->enable) {
    if (!SetStreamConfiguration(Table->device, Stream, Request->stream, Request))
      return 1;
    return Ops->setTimerMode(Table, Request, Result);
  }
  if (Stream->open)
    MetricsDeviceCloseIoStream(Table, Request->stream);
  Ops->setTimerMode(Table, Request, Result);
  return 0;
}

int MetricsDeviceCloseIoStream(IoStreamTable *Table, uint32_t Index) {
  constexpr const char Name[] = "MetricsDeviceCloseIoStream";
  if (Index > SystemStreamIndex) {
    logErrorInLine(Name, 4063);
    return 1;
  }
  IoStream *Stream = getIoStream(Table, Index);
  if (!Stream) {
    logErrorInLine(Name, 4070);
    return 1;
  }
  if (!Stream->open)
    return 1;
  opsOf(Table, Index)->close(Table);
  Stream->open = false;
  return 0;
}

uint32_t oaTimerExponent(MetricsPlatform Platform, uint32_t PeriodNs) {
  const uint64_t Frequency = metricsTimestampFrequency(Platform);
  const uint64_t TickNs = Frequency ? StreamNsPerSecond / Frequency : 0;
  if (TickNs == 0)
    return 0;
  const uint64_t Ticks = PeriodNs / TickNs;
  if (Ticks < 4)
    return 0;
  return uint32_t(63 - __builtin_clzll(Ticks)) - 1;
}

uint32_t oaTimerPeriod(MetricsPlatform Platform, uint32_t Exponent) {
  const uint64_t Frequency = metricsTimestampFrequency(Platform);
  if (Frequency == 0 || Exponent > 31)
    return 0;
  const uint64_t Period = ((uint64_t(2) << Exponent) * StreamNsPerSecond) / Frequency;
  return Period > UINT32_MAX ? 0 : uint32_t(Period);
}

int samplingTimerFd() { return TimerFd.load(); }
uint32_t samplingTimerPeriodNs() { return TimerPeriodNs.load(); }

int StartTimerFd(uint32_t PeriodNs, int *Fd) {
  constexpr const char Name[] = "StartTimerFd";
  if (!Fd) {
    logErrorInLine(Name, 199);
    return 1;
  }
  const int Timer = timerfd_create(CLOCK_MONOTONIC, 0);
  if (Timer < 0) {
    QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: creating timer failed, error: %s%s", std::strerror(errno));
    *Fd = -1;
    return 1;
  }
  if (ResetTimerFd(Timer, PeriodNs, PeriodNs) != 0) {
    close(Timer);
    *Fd = -1;
    return 1;
  }
  *Fd = Timer;
  return 0;
}

int ResetTimerFd(int Fd, uint64_t IntervalNs, uint64_t FirstExpiryNs) {
  constexpr const char Name[] = "ResetTimerFd";
  if (Fd == -1 || IntervalNs == 0) {
    logErrorInLine(Name, Fd == -1 ? 151 : 152);
    return 1;
  }
  const uint64_t First = FirstExpiryNs ? FirstExpiryNs : 1;
  itimerspec Setting{};
  Setting.it_interval.tv_sec = time_t(IntervalNs / StreamNsPerSecond);
  Setting.it_interval.tv_nsec = long(IntervalNs % StreamNsPerSecond);
  Setting.it_value.tv_sec = time_t(First / StreamNsPerSecond);
  Setting.it_value.tv_nsec = long(First % StreamNsPerSecond);
  if (timerfd_settime(Fd, 0, &Setting, nullptr) != 0) {
    QA_METRICS_LOG(MetricsDeviceTag, Name, "[%s] %s: setting timer time failed, error: %s%s", std::strerror(errno));
    return 1;
  }
  return 0;
}

} // namespace qa
