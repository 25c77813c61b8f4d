//===- metrics/MetricsDeviceApi.cpp - The metrics device's entry points ---===//

#include "metrics/MetricsDeviceApi.h"

#include "device/GtSystemInfo.h"
#include "device/Platform.h"
#include "device/RegisterAccess.h"
#include "device/SkuWaTables.h"
#include "metrics/DeviceInformation.h"
#include "metrics/MetricsLog.h"
#include "metrics/OaBuffer.h"
#include "metrics/OaUnit.h"
#include "metrics/QXClient.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {

namespace {

// Implements the entry points behind a metrics handle, together with the counters that let several
// users share one device. Most entry points check the handle and arguments, then pass the request
// on. Enabling, overrides and buffer mapping go through MetricsDeviceUsage, which touches the
// hardware only when a count leaves or reaches zero and takes a count back if the switch fails.
// PlombInit builds the register context, device, stream table, counters and client in that order.
// PlombDestroy also serves as its cleanup once the device exists, so it has to cope with a
// half-built handle.
constexpr const char InitName[] = "PlombInit";
constexpr int32_t AllDomains = -1;

// The entry points' own lines name them in the first %s; the two spellings
// of the uninitialised-handle line are the entry points' own.
void logUninitialised(const char *Name) { syslog(LOG_ERR, "%s: NULL pointer. Plomb needs initialisation.", Name); }
void logUninitialized(const char *Name) { syslog(LOG_ERR, "%s: NULL pointer. Plomb needs initialization.", Name); }
// Format must hold exactly one %s, which Name fills.
void logEntry(const char *Format, const char *Name) { syslog(LOG_ERR, Format, Name); }

void logInit(const char *Format) { QA_METRICS_LOG(MetricsDeviceTag, InitName, Format); }

/// The platform block of the GPU the DRM device names; false after a
/// logged failure.
bool readPlatformBlock(MetricsPlatformBlock &Block) {
  const int Fd = openDrmDevice();
  if (Fd < 0) {
    logInit("[%s] %s: failed to open connection to drm%s");
    return false;
  }
  // Each step uses what the earlier ones filled in, so the chain stops at the first failure.
  // Recording the message instead of returning lets the descriptor be closed in one place.
  const char *Failure = nullptr;
  if (identifyPlatform(Fd, Block.platform) != 0)
    Failure = "[%s] %s: failed to retrieve platform info%s";
  else if (initGtSystemInfo(Fd, Block.platform, Block.gtInfo) != 0)
    Failure = "[%s] %s: failed to retrieve GT system info%s";
  else if (initSkuWaTables(Fd, Block.platform, Block.gtInfo, Block.sku, Block.wa) != 0)
    Failure = "[%s] %s: failed to retrieve SKU/WA info%s";
  closeDrmDevice(Fd);
  if (Failure)
    logInit(Failure);
  return !Failure;
}

// Counts entries up to the first zero offset or to Capacity: {0x10, 0x20, 0, 0x30} gives 2, and
// what follows the zero is ignored. A full list needs no terminator.
uint32_t leadingOffsets(const uint32_t *Offsets, uint32_t Capacity) {
  uint32_t Count = 0;
  while (Count < Capacity && Offsets[Count] != 0)
    ++Count;
  return Count;
}

} // namespace

// Adds Delta to a counter and tells whether the hardware has to follow. From 0, +1 gives On; from
// 1, +1 gives None; from 2, -2 gives Off. A step below zero is dropped and leaves the counter
// alone, so a surplus release is harmless to the count.
MetricsDeviceUsage::Transition MetricsDeviceUsage::step(uint32_t Counter, int32_t Delta) {
  const int32_t Old = Counters[Counter], New = Old + Delta;
  if (New < 0)
    return Transition::None;
  Counters[Counter] = New;
  if (Old == 0 && Delta > 0)
    return Transition::On;
  if (New == 0 && Delta < 0)
    return Transition::Off;
  return Transition::None;
}

int MetricsDeviceUsage::enable(int32_t Delta) {
  const Transition T = step(EnableCounter, Delta);
  // Once the last user is gone, the OA timer mode and the mappings are given up before the device
  // is switched off. The timer mode goes first because mapping() refuses while it is held.
  if (Counters[EnableCounter] == 0 && Counters[OaTimerCounter] != 0)
    releaseTimerModes(OaStreamIndex);
  if (Counters[EnableCounter] == 0 && Counters[MappingCounter] != 0)
    releaseMappings();
  // Other users still hold the device, or there was nothing to release; either way this counts as
  // success.
  if (T == Transition::None)
    return 0;
  const bool On = T == Transition::On;
  int Result = QXClientEnable(Device.client, On);
  // The device is switched only after the client has been.
  if (Result == 0)
    Result = MetricsDeviceEnable(&Device, On);
  // Takes the step back: a failed first enable returns from 1 to 0, so the next request tries the
  // hardware again.
  if (Result != 0)
    Counters[EnableCounter] -= Delta;
  return Result;
}

// Id must be at most 8, which PlombSetMetricsDeviceOverride checks. Parameter reaches the device
// only when the count leaves or reaches zero; a further request just adds to the count.
int MetricsDeviceUsage::override(uint32_t Id, bool Enable, uint32_t Parameter) {
  const int32_t Delta = Enable ? 1 : -1;
  const uint32_t Counter = FirstOverride + Id;
  const Transition T = step(Counter, Delta);
  if (T == Transition::None)
    return 0;
  const int Result = MetricsDeviceSetOverride(&Device, Id, T == Transition::On, Parameter);
  if (Result != 0)
    Counters[Counter] -= Delta;
  return Result;
}

int MetricsDeviceUsage::mapping(int32_t Delta, int &PrimeFd, uint32_t &Size, uint32_t &GpuAddress) {
  // Mapping and OA timer mode exclude each other, and a new mapping needs an enabled device. A
  // release is allowed with the enable count at 0, since enable() calls this after lowering it.
  if (Counters[OaTimerCounter] != 0 || (Delta > 0 && Counters[EnableCounter] == 0))
    return 1;
  // The transition is ignored because the count is the only state here; the client does the
  // mapping itself.
  step(MappingCounter, Delta);
  if (Delta > 0)
    getOaBufferInfo(&Device, PrimeFd, Size, GpuAddress);
  return 0;
}

int MetricsDeviceUsage::timerMode(const TimerModeRequest &Request, int32_t Delta) {
  // Bounds the index into the counters, which has one timer counter per stream.
  if (Request.stream > SystemStreamIndex)
    return 1;
  // The enable value is tested so that a release, which carries 0, still passes once metrics are
  // off. Any held mapping blocks the call for every stream.
  if ((Request.stream == OaStreamIndex && Request.enable == 1 && Counters[EnableCounter] == 0) ||
      Counters[MappingCounter] != 0)
    return 1;
  const uint32_t Counter = OaTimerCounter + Request.stream;
  // Unlike the other counters, a timer mode cannot be shared: a second request is refused, not
  // counted.
  if (Delta > 0 && Counters[Counter] != 0) {
    QA_METRICS_LOG(MetricsTimerTag, "updateTimerModeState", "[%s] %s: already enabled by someone%s");
    return 1;
  }
  if (step(Counter, Delta) == Transition::None)
    return 0;
  TimerModeResult Result{};
  const int Error = MetricsDeviceSetTimerMode(Device.streams, &Request, &Result);
  // Restores the count so that it keeps matching what the device was last known to do.
  if (Error != 0)
    Counters[Counter] -= Delta;
  return Error;
}

// A zeroed request has enable 0, and the negated count brings the counter to zero in one step.
void MetricsDeviceUsage::releaseTimerModes(uint32_t Stream) {
  TimerModeRequest Release{};
  Release.stream = Stream;
  timerMode(Release, -Counters[OaTimerCounter + Stream]);
}

void MetricsDeviceUsage::releaseMappings() {
  int PrimeFd = -1;
  uint32_t Size = 0, Address = 0;
  // Drops all mappings at once: a count of 3 is passed as -3. The outputs are placeholders, since
  // a release does not fill them.
  if (mapping(-Counters[MappingCounter], PrimeFd, Size, Address) != 0)
    return;
  // The client's mapping lives on the client's DRM descriptor, which the
  // switch-off closes: it goes with the count, or it would be lost.
  if (Device.client && Device.client->mapping.mapped)
    QXClientOaBufferMap(Device.client, false, -1, 0, nullptr);
}

// Mappings go first because timerMode() refuses while one is held, and the enable count goes last,
// so the device is still on while the rest is undone.
MetricsDeviceUsage::~MetricsDeviceUsage() {
  if (Counters[MappingCounter] > 0)
    releaseMappings();
  for (uint32_t Stream : {SystemStreamIndex, OaStreamIndex})
    if (Counters[OaTimerCounter + Stream] > 0)
      releaseTimerModes(Stream);
  // Id is signed so that the loop can end after 0; an unsigned one would wrap round.
  for (int32_t Id = 8; Id >= 0; --Id) {
    const uint32_t Counter = FirstOverride + uint32_t(Id);
    if (Counters[Counter] <= 0)
      continue;
    const int32_t Count = Counters[Counter];
    // Removes the whole count in one step, so the device gets a single switch-off however many
    // users remained.
    if (step(Counter, -Count) == Transition::Off)
      MetricsDeviceSetOverride(&Device, uint32_t(Id), false, 0);
  }
  // One call with the full negative count reaches zero directly and so triggers the switch-off.
  if (Counters[EnableCounter] > 0)
    enable(-Counters[EnableCounter]);
}

PlombHandle PlombInit() {
  KestraContext *Registers = LRInitialize();
  if (!Registers) {
    logInit("[%s] %s: Error initializing kestra%s");
    return nullptr;
  }
  if (Registers->fd == -1) {
    logInit("[%s] %s: failed to open graphics resource file. Need root privilege%s");
    LRDestroy(Registers);
    return nullptr;
  }
  // The block is only needed while the device is made, which keeps its own copy, so it is freed on
  // success and failure alike.
  MetricsPlatformBlock *Block = static_cast<MetricsPlatformBlock *>(std::calloc(1, sizeof(MetricsPlatformBlock)));
  if (!Block) {
    logInit("[%s] %s: out of system memory%s");
    LRDestroy(Registers);
    return nullptr;
  }
  MetricsDevice *Device = nullptr;
  if (readPlatformBlock(*Block)) {
    Device = MetricsDeviceInitialize(*Block, Registers);
    if (!Device)
      logInit("[%s] %s: out of system memory%s");
  }
  std::free(Block);
  if (!Device) {
    LRDestroy(Registers);
    return nullptr;
  }
  // Each object is made only if the one before it succeeded, so the single test of client below
  // covers all three.
  Device->streams = createIoStreamTable(Device);
  Device->usage = Device->streams ? new (std::nothrow) MetricsDeviceUsage(*Device) : nullptr;
  Device->client = Device->usage ? static_cast<QXClient *>(std::calloc(1, sizeof(QXClient))) : nullptr;
  if (!Device->client) {
    logInit("[%s] %s: out of system memory%s");
    // The device exists by now and holds Registers, so PlombDestroy releases both; a separate
    // LRDestroy here would release them twice.
    PlombDestroy(Device);
    return nullptr;
  }
  QXClientInit(Device->client);
  // Taken last, after the client exists: PlombDestroy uses a non-null client as the sign that
  // there is a forcewake to release.
  acquireGlobalForcewake(Registers, AllDomains);
  return Device;
}

void PlombDestroy(PlombHandle Handle) {
  if (!Handle) {
    logUninitialised("PlombDestroy");
    return;
  }
  // The counters switch off what is still on while the client record and
  // the forcewake are in place.
  delete Handle->usage;
  Handle->usage = nullptr;
  // Saved now because MetricsDeviceTeardown frees the handle, while the register context must
  // outlive it.
  KestraContext *Registers = Handle->registers;
  // Null when PlombInit failed part way, in which case no forcewake was acquired.
  if (Handle->client) {
    releaseGlobalForcewake(Registers, AllDomains);
    QXClientDestroy(Handle->client);
    std::free(Handle->client);
    Handle->client = nullptr;
  }
  destroyIoStreamTable(Handle->streams);
  Handle->streams = nullptr;
  MetricsDeviceTeardown(Handle);
  LRDestroy(Registers);
}

// Returns 1 for a null handle and 3 for a null output; otherwise the result is that of the lookup.
int PlombGetMetricsDeviceInfoParam(PlombHandle Handle, uint32_t Param, uint32_t *Type, void *Value) {
  if (!Handle) {
    logUninitialised("PlombGetMetricsDeviceInfoParam");
    return 1;
  }
  if (!Type || !Value)
    return 3;
  // The size is not handed on: the caller gets the value and its type only.
  uint32_t Size = 0;
  return MetricsDeviceGetParamInfo(Handle, Param, Value, 8, &Size, Type);
}

int PlombSetMetricsDeviceOverride(PlombHandle Handle, uint32_t Override, const uint32_t *Value) {
  constexpr const char Name[] = "PlombSetMetricsDeviceOverride";
  if (!Handle) {
    logUninitialized(Name);
    return 1;
  }
  if (!Handle->usage) {
    logErrorInLine(Name, 1221);
    return 1;
  }
  // Limits the id to 0 to 8, the same range the destructor of the counters walks. Value must hold
  // two words: on or off, then the parameter.
  if (Override > 8 || !Value)
    return 3;
  const int Result = Handle->usage->override(Override, Value[0] != 0, Value[1]);
  if (Result != 0)
    logEntry("%s: failed to set metrics device override", Name);
  return Result;
}

int PlombEnableMetricsDevice(PlombHandle Handle, bool Enable) {
  constexpr const char Name[] = "PlombEnableMetricsDevice";
  if (!Handle) {
    logUninitialised(Name);
    return 1;
  }
  if (!Handle->usage) {
    logErrorInLine(Name, 305);
    return 1;
  }
  // Each call moves the count by one, so a user has to balance every enable with one disable.
  return Handle->usage->enable(Enable ? 1 : -1);
}

int PlombSetPmRegsCfg(PlombHandle Handle, const uint32_t *Words) {
  constexpr const char Name[] = "PlombSetPmRegsCfg";
  if (!Handle) {
    logUninitialized(Name);
    return 1;
  }
  // An empty list is refused here, whereas PlombSetReadRegsCfg passes a count of 0 on.
  if (!Words || Words[0] == 0) {
    logEntry("%s: invalid parameters", Name);
    return 1;
  }
  const int Result = MetricsDeviceSetPmRegs(Handle, leadingOffsets(Words, PmMaxPairs), Words);
  if (Result != 0)
    logEntry("%s: failed to set configuration", Name);
  return Result;
}

int PlombSetReadRegsCfg(PlombHandle Handle, const uint32_t *Words) {
  constexpr const char Name[] = "PlombSetReadRegsCfg";
  if (!Handle) {
    logUninitialised(Name);
    return 1;
  }
  if (!Words) {
    logEntry("%s: invalid parameters", Name);
    return 1;
  }
  // Only the count is derived from the leading offsets; the whole array is passed, since the
  // second half starts at a fixed position.
  const int Result = MetricsDeviceSetReadRegs(Handle, leadingOffsets(Words, PmMaxReadRegs), Words);
  if (Result != 0)
    logEntry("%s: failed to set configuration", Name);
  return Result;
}

int PlombGetPmRegsCfg(PlombHandle Handle, uint32_t Id, PmRegsCfg *Record) {
  constexpr const char Name[] = "PlombGetPmRegsCfg";
  if (!Handle) {
    logUninitialized(Name);
    return 1;
  }
  if (!Record) {
    logEntry("%s: invalid parameters", Name);
    return 1;
  }
  // Clears whatever the caller's record held before, so old values cannot be taken for part of the
  // answer.
  std::memset(Record, 0, sizeof(*Record));
  const int Result = MetricsDeviceGetPmRegs(Handle, Id, *Record);
  if (Result != 0)
    logEntry("%s: failed to get configuration", Name);
  return Result;
}

int PlombLoadPmRegsCfg(PlombHandle Handle, PmRegsCfg *Record) {
  constexpr const char Name[] = "PlombLoadPmRegsCfg";
  if (!Handle) {
    logUninitialized(Name);
    return 1;
  }
  if (!Handle->usage) {
    logErrorInLine(Name, 1068);
    return 1;
  }
  if (!Record) {
    logEntry("%s: invalid parameters", Name);
    return 1;
  }
  const int Result = MetricsDeviceLoadPmRegs(Handle, *Record);
  if (Result != 0)
    logEntry("%s: failed to load configuration", Name);
  return Result;
}

int PlombMapOaBuffer(PlombHandle Handle, bool Map, uint32_t *Size, uint32_t *GpuAddress, void **CpuAddress) {
  constexpr const char Name[] = "PlombMapOaBuffer";
  if (!Handle) {
    logUninitialized(Name);
    return 1;
  }
  if (!Handle->usage) {
    logErrorInLine(Name, 1155);
    return 1;
  }
  // Only a map request needs the outputs; an unmap may leave Size and GpuAddress null.
  if (Map && (!Size || !GpuAddress || !CpuAddress)) {
    logEntry("%s: invalid parameters", Name);
    return 1;
  }
  int PrimeFd = -1;
  uint32_t BufferSize = 0, Address = 0;
  // The counters decide first whether mapping is allowed, and supply the descriptor and size that
  // the client needs. For an unmap these keep their initial values.
  if (const int Result = Handle->usage->mapping(Map ? 1 : -1, PrimeFd, BufferSize, Address)) {
    logEntry("%s: failed to request OA buffer mapping", Name);
    return Result;
  }
  if (Map) {
    *Size = BufferSize;
    *GpuAddress = Address;
  }
  if (const int Result = QXClientOaBufferMap(Handle->client, Map, PrimeFd, BufferSize, CpuAddress)) {
    logEntry("failed to %s OA buffer", Map ? "map" : "unmap");
    return Result;
  }
  return 0;
}

} // namespace qa
