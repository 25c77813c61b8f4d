//===- metrics/PerfMonitor.cpp - The kernel's perf-monitor interface ------===//

#include "metrics/PerfMonitor.h"

#include "device/DrmLibrary.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>
#include <xf86drm.h>

namespace qa {

namespace {

constexpr const char KernelDriverName[] = "m407";
// Nodes 0 to 63 are tried.
constexpr int DrmCardCount = 64;

/// The aperture query's record: the total size first.
struct ApertureQuery {
  // The one field GetApertureSize reads; the reserved words bring the record to the 40 bytes
  // encoded in the request number.
  uint64_t total;
  uint64_t reserved[4];
};
static_assert(sizeof(ApertureQuery) == 40, "the aperture query moves 40 bytes");

// Clears all 56 bytes, including the padding and the part of the union that a command does not
// fill, so the kernel gets zeros there and not leftover stack contents.
PerfMonRequest requestFor(PerfMonCommand Command) {
  PerfMonRequest Request;
  std::memset(&Request, 0, sizeof(Request));
  Request.command = Command;
  return Request;
}

// The kernel answers in the same record, so commands with outputs read them from Request
// afterwards. drmIoctl itself repeats a call interrupted by a signal.
int send(int Fd, PerfMonRequest &Request) { return drmIoctl(Fd, PerfMonRequestNumber, &Request); }

// For commands without arguments or outputs; the record is dropped after the call.
int sendCommand(int Fd, PerfMonCommand Command) {
  PerfMonRequest Request = requestFor(Command);
  return send(Fd, Request);
}

// A descriptor that yields no version, for instance because it is not a DRM node, counts as no
// match.
bool isKernelDriver(int Fd) {
  drmVersionPtr Version = drmGetVersion(Fd);
  if (!Version)
    return false;
  // The whole name, terminator included: a longer name that begins with
  // it is another driver.
  const bool Match = Version->name && std::strcmp(Version->name, KernelDriverName) == 0;
  // The name belongs to Version, so the comparison has to be finished before this call.
  drmFreeVersion(Version);
  return Match;
}

} // namespace

int PerfMonOpen(int Fd) { return sendCommand(Fd, PerfMonCommandOpen); }
int PerfMonClose(int Fd) { return sendCommand(Fd, PerfMonCommandClose); }
int PerfMonEnableConfig(int Fd) { return sendCommand(Fd, PerfMonCommandEnableConfig); }
int PerfMonDisableConfig(int Fd) { return sendCommand(Fd, PerfMonCommandDisableConfig); }

// Pointers travel as 64-bit integers, which keeps the record's layout the same in 32-bit and
// 64-bit processes. The pair arrays remain the caller's and must stay valid during the call.
int PerfMonSetConfig(int Fd, const PerfMonConfig &Config) {
  PerfMonRequest Request = requestFor(PerfMonCommandSetConfig);
  Request.setConfig.target = Config.target;
  Request.setConfig.oaPairs = uint64_t(uintptr_t(Config.oaPairs));
  Request.setConfig.oaCount = Config.oaCount;
  Request.setConfig.oaConfigId = Config.oaConfigId;
  Request.setConfig.gpPairs = uint64_t(uintptr_t(Config.gpPairs));
  Request.setConfig.gpCount = Config.gpCount;
  Request.setConfig.gpConfigId = Config.gpConfigId;
  Request.setConfig.contextId = Config.contextId;
  return send(Fd, Request);
}

// Both ids are copied back from the record whatever the result is, so a caller must look at the
// result before relying on them.
int PerfMonLoadConfig(int Fd, uint32_t ContextId, uint32_t &OaConfigId, uint32_t &GpConfigId) {
  PerfMonRequest Request = requestFor(PerfMonCommandLoadConfig);
  Request.loadConfig.contextId = ContextId;
  Request.loadConfig.oaConfigId = OaConfigId;
  Request.loadConfig.gpConfigId = GpConfigId;
  const int Result = send(Fd, Request);
  OaConfigId = Request.loadConfig.oaConfigId;
  GpConfigId = Request.loadConfig.gpConfigId;
  return Result;
}

// The output field starts at zero, so after a failure ContextId is 0 unless the kernel filled it
// in; the caller's earlier value is lost either way.
int PerfMonGetContextId(int Fd, uint32_t Input, uint32_t &ContextId) {
  PerfMonRequest Request = requestFor(PerfMonCommandGetContextId);
  Request.contextId.input = Input;
  const int Result = send(Fd, Request);
  ContextId = Request.contextId.contextId;
  return Result;
}

int PerfMonGetContextIds(int Fd, uint32_t First, uint32_t &Second, uint64_t Third) {
  PerfMonRequest Request = requestFor(PerfMonCommandGetContextIds);
  Request.contextIds.first = First;
  Request.contextIds.second = Second;
  Request.contextIds.third = Third;
  const int Result = send(Fd, Request);
  // Overwrites the caller's value after a failure too.
  Second = Request.contextIds.second;
  return Result;
}

int PerfMonPinOaBuffer(int Fd, DrmBo *Bo, uint64_t Size) {
  PerfMonRequest Request = requestFor(PerfMonCommandPinOaBuffer);
  Request.pin.handle = Bo->Handle;
  Request.pin.size = Size;
  // errno is read straight after the failed call, before another library call can change it. Bo's
  // offset changes only on success.
  if (send(Fd, Request) != 0)
    return -errno;
  Bo->Offset = Request.pin.gpuOffset;
  return 0;
}

int PerfMonUnpinOaBuffer(int Fd, uint32_t Handle) {
  PerfMonRequest Request = requestFor(PerfMonCommandUnpinOaBuffer);
  Request.pin.handle = Handle;
  return send(Fd, Request) != 0 ? -errno : 0;
}

// On success the caller owns the open descriptor; each node that opened but belongs to another
// driver is closed on the way.
int findDrmDevice(const MetricsPaths &Paths) {
  for (int I = 0; I < DrmCardCount; ++I) {
    char Path[256];
    std::snprintf(Path, sizeof(Path), "%s%d", Paths.DrmCardPrefix, I);
    const int Fd = open(Path, O_RDWR);
    // A number that cannot be opened does not end the search, because node numbers may have gaps.
    if (Fd < 0)
      continue;
    if (isKernelDriver(Fd))
      return Fd;
    close(Fd);
  }
  return -1;
}

int cachedDrmFd(int &Slot, const char *Tag, const MetricsPaths &Paths) {
  // Descriptor 0 is valid, so only a negative Slot means that none has been found.
  if (Slot >= 0)
    return Slot;
  Slot = findDrmDevice(Paths);
  if (Slot < 0) {
    Slot = -1;
    syslog(LOG_ERR, "[%s] %s: drmOpen failed%s", Tag, "GetDrmFd", "");
  }
  return Slot;
}

// Size is written only on success.
int GetApertureSize(int Fd, uint64_t &Size) {
  ApertureQuery Query = {};
  if (drmIoctl(Fd, ApertureQueryNumber, &Query) != 0) {
    syslog(LOG_ERR, "[%s] %s: failed to get aperture size%s", "QX", "GetApertureSize", "");
    return 1;
  }
  Size = Query.total;
  return 0;
}

} // namespace qa
