//===- device/Platform.cpp - Platform identification and kernel queries ---===//

#include "device/Platform.h"

#include "device/DrmLibrary.h"

#include <cerrno>
#include <unistd.h>
#include <xf86drm.h>

namespace qa {

// Matches the kernel's device id against a static table to fill a PLATFORM record, and wraps the
// kernel queries that other start-up code needs. Parameter queries run through getKernelParam and
// then kernelIoctl, where paramOr swaps a failure for a fixed fallback. Callers of those wrappers
// therefore get a plain number and cannot tell a refused query from a kernel that reports the
// fallback value.
const DeviceIdEntry DeviceIdTable[] = {
#define DEVICE_ID(Id, Type, Product, Display, Render, Gt, Value)               \
  {Id, 0, Type, Product, Display, Render, Gt, Value},
#include "device/DeviceIds.def"
    {0, 0, PLATFORM_NONE, PRODUCT_UNKNOWN, CORE_UNKNOWN, CORE_UNKNOWN, GTTYPE_GT1, 0},
};
// The terminating row is subtracted, so this counts real devices only.
const unsigned NumDeviceIds = sizeof(DeviceIdTable) / sizeof(DeviceIdTable[0]) - 1;

namespace {

/// drmIoctl through the table; a missing entry fails like a refused ioctl.
int kernelIoctl(int Fd, unsigned long Request, void *Arg) {
  if (!Drm.drmIoctl) {
    errno = ENOSYS;
    return -1;
  }
  return Drm.drmIoctl(Fd, Request, Arg);
}

int32_t paramOr(int Fd, int32_t Param, int32_t Fallback) {
  int32_t Value;
  return getKernelParam(Fd, Param, Value) ? Value : Fallback;
}

} // namespace

int openDrmDevice() {
  int Fd = drmOpenWithType("m407", nullptr, DRM_NODE_RENDER);
  if (Fd < 0)
    Fd = drmOpenWithType("m407", nullptr, DRM_NODE_PRIMARY);
  if (Fd < 0)
    return -errno;
  return Fd;
}

void closeDrmDevice(int Fd) { drmClose(Fd); }

// The walk stops at the row whose id is 0, so that row must stay last; looking up id 0 yields
// null.
const DeviceIdEntry *findDeviceIdEntry(uint16_t DeviceId) {
  for (const DeviceIdEntry *E = DeviceIdTable; E->DeviceId; ++E)
    if (E->DeviceId == DeviceId)
      return E;
  return nullptr;
}

int identifyPlatform(int Fd, PLATFORM &Platform) {
  // Only the low 16 bits are kept. A refused query gives 0, which is rejected before Platform is
  // touched.
  const uint16_t DeviceId = uint16_t(queryDeviceId(Fd));
  if (DeviceId == 0)
    return -6;
  // Neutral values go in before the lookup, so a -19 return still leaves the device id and
  // revision beside unknown families.
  Platform.eProductFamily = PRODUCT_UNKNOWN;
  Platform.ePCHProductFamily = 0;
  Platform.eDisplayCoreFamily = CORE_UNKNOWN;
  Platform.eRenderCoreFamily = CORE_UNKNOWN;
  Platform.ePlatformType = PLATFORM_NONE;
  Platform.usDeviceID = DeviceId;
  Platform.usRevId = uint16_t(queryRevisionId(Fd));
  Platform.usDeviceID_PCH = 0;
  Platform.usRevId_PCH = 0;
  // GTTYPE_GT1 is 0, so a zero here would read as a real configuration.
  Platform.eGTType = GTTYPE_UNDEFINED;
  const DeviceIdEntry *E = findDeviceIdEntry(DeviceId);
  if (!E)
    return -19;
  Platform.ePlatformType = E->Type;
  Platform.eProductFamily = E->Product;
  Platform.eDisplayCoreFamily = E->DisplayCore;
  Platform.eRenderCoreFamily = E->RenderCore;
  Platform.eGTType = E->Gt;
  return 0;
}

// The kernel stores its answer through the address in the record. It lands in a local first, so
// Value stays unchanged on failure.
bool getKernelParam(int Fd, int32_t Param, int32_t &Value) {
  int32_t Result = 0;
  GetParamRecord Record = {Param, 0, uint64_t(uintptr_t(&Result))};
  if (kernelIoctl(Fd, KernelGetParamRequest, &Record) != 0)
    return false;
  Value = Result;
  return true;
}

int32_t queryDeviceId(int Fd) { return paramOr(Fd, ParamDeviceId, 0); }
int32_t queryRevisionId(int Fd) { return paramOr(Fd, ParamRevisionId, 4); }
int32_t querySubsliceTotal(int Fd) { return paramOr(Fd, ParamSubsliceTotal, 0); }
int32_t queryEuTotal(int Fd) { return paramOr(Fd, ParamEuTotal, 0); }
int32_t queryParam37(int Fd) { return paramOr(Fd, Param37, 0); }
int32_t queryMinEuInPool(int Fd) { return paramOr(Fd, ParamMinEuInPool, -1); }
int32_t queryParam2054(int Fd) { return paramOr(Fd, Param2054, 0); }

int32_t queryPooledEu(int Fd) {
  int32_t Value;
  if (!getKernelParam(Fd, ParamPooledEu, Value))
    return -1;
  return Value != 0 ? 1 : 0;
}

// Bit 0 marks the cache present, bits 1-4 hold a count, bits 5-7 pick a multiplier and bits 8-9 a
// factor. For 0x125 the count is 2, index 1 gives 8 and the factor is 1, so the result is 16.
// Indices 4 to 7 give 0.
uint32_t decodeL4CacheSizeMb(uint64_t Value) {
  if (!(Value & 1))
    return 0;
  static constexpr uint32_t Multipliers[8] = {4, 8, 12, 16, 0, 0, 0, 0};
  const uint32_t Count = uint32_t(Value >> 1) & 0xF;
  const uint32_t Multiplier = Multipliers[(Value >> 5) & 7];
  const uint32_t Factor = uint32_t(Value >> 8) & 3;
  return Count * Multiplier * Factor;
}

uint32_t readL4CacheSizeMb(int Fd) {
  RegisterReadRecord Record = {L4CacheRegister, 0};
  if (kernelIoctl(Fd, KernelRegisterReadRequest, &Record) != 0)
    return 0;
  return decodeL4CacheSizeMb(Record.Value);
}

int32_t queryHalfCpuCount() {
  const long Count = sysconf(_SC_NPROCESSORS_CONF);
  if (Count <= 0)
    return 1;
  return int32_t(Count / 2);
}

} // namespace qa
