//===- metrics/PerfMonitor.h - The kernel's perf-monitor interface --------===//
//
// The metrics device reaches the m407 kernel driver through one private
// request, the perf-monitor request, and the aperture query; it finds its
// DRM node by driver name. The wrappers log nothing: their callers report.
//
//===----------------------------------------------------------------------===//

#ifndef QA_METRICS_PERFMONITOR_H
#define QA_METRICS_PERFMONITOR_H

#include "metrics/MetricsPaths.h"

#include <cstddef>
#include <cstdint>

namespace qa {

struct DrmBo;

/// Request number of the perf-monitor request: read-write, 56 bytes, DRM
/// type 'd', number 0x7E.
inline constexpr unsigned long PerfMonRequestNumber = 0xC038647EUL;
/// Request number of the aperture query: read, 40 bytes, number 0x63.
inline constexpr unsigned long ApertureQueryNumber = 0x80286463UL;

enum PerfMonCommand : uint32_t {
  PerfMonCommandOpen = 8,
  PerfMonCommandClose = 9,
  PerfMonCommandEnableConfig = 10,
  PerfMonCommandDisableConfig = 11,
  PerfMonCommandSetConfig = 12,
  PerfMonCommandLoadConfig = 13,
  PerfMonCommandGetContextId = 14,
  PerfMonCommandGetContextIds = 15,
  PerfMonCommandPinOaBuffer = 16,
  PerfMonCommandUnpinOaBuffer = 17,
};

/// The request record, little-endian, as the kernel reads it.
struct PerfMonRequest {
  uint32_t command;
  uint32_t padding;
  union {
    uint8_t raw[48];
    struct {
      uint32_t target;
      uint32_t pad0;
      uint64_t oaPairs;
      uint32_t oaCount;
      uint32_t oaConfigId;
      uint64_t gpPairs;
      uint32_t gpCount;
      uint32_t gpConfigId;
      uint32_t contextId;
      uint32_t pad1;
    } setConfig;
    struct {
      uint32_t contextId;
      uint32_t oaConfigId;
      uint32_t gpConfigId;
    } loadConfig;
    struct {
      uint32_t input;
      uint32_t contextId;
    } contextId;
    struct {
      uint32_t first;
      uint32_t second;
      uint64_t third;
    } contextIds;
    struct {
      uint32_t handle;
      uint32_t pad0;
      uint64_t size;
      uint64_t gpuOffset;
    } pin;
  };
};
static_assert(sizeof(PerfMonRequest) == 56, "PerfMonRequest is 56 bytes");
static_assert(offsetof(PerfMonRequest, setConfig.oaPairs) == 16, "PerfMonRequest layout");
static_assert(offsetof(PerfMonRequest, setConfig.oaConfigId) == 28, "PerfMonRequest layout");
static_assert(offsetof(PerfMonRequest, setConfig.gpPairs) == 32, "PerfMonRequest layout");
static_assert(offsetof(PerfMonRequest, setConfig.gpConfigId) == 44, "PerfMonRequest layout");
static_assert(offsetof(PerfMonRequest, setConfig.contextId) == 48, "PerfMonRequest layout");
static_assert(offsetof(PerfMonRequest, loadConfig.gpConfigId) == 16, "PerfMonRequest layout");
static_assert(offsetof(PerfMonRequest, contextIds.third) == 16, "PerfMonRequest layout");
static_assert(offsetof(PerfMonRequest, pin.size) == 16, "PerfMonRequest layout");
static_assert(offsetof(PerfMonRequest, pin.gpuOffset) == 24, "PerfMonRequest layout");

/// What PerfMonSetConfig sends. An id of 0 with no pairs leaves that part
/// out.
struct PerfMonConfig {
  /// 0 device-wide, 1 for a context id, 2 without one.
  uint32_t target;
  const uint32_t *oaPairs;
  uint32_t oaCount;
  uint32_t oaConfigId;
  const uint32_t *gpPairs;
  uint32_t gpCount;
  uint32_t gpConfigId;
  uint32_t contextId;
};

/// The target of a per-context PerfMonSetConfig.
inline constexpr uint32_t perfMonTarget(uint32_t ContextId) { return ContextId != 0 ? 1 : 2; }

// Each returns the ioctl result: 0, or -1 with errno set.
int PerfMonOpen(int Fd);
int PerfMonClose(int Fd);
int PerfMonEnableConfig(int Fd);
int PerfMonDisableConfig(int Fd);
int PerfMonSetConfig(int Fd, const PerfMonConfig &Config);
/// Both ids are in and out.
int PerfMonLoadConfig(int Fd, uint32_t ContextId, uint32_t &OaConfigId, uint32_t &GpConfigId);
int PerfMonGetContextId(int Fd, uint32_t Input, uint32_t &ContextId);
/// Second is in and out.
int PerfMonGetContextIds(int Fd, uint32_t First, uint32_t &Second, uint64_t Third);

/// Pins Bo's Size bytes for the OA unit; on success the object's GPU
/// offset is the pinned address. 0, or minus errno.
int PerfMonPinOaBuffer(int Fd, DrmBo *Bo, uint64_t Size);
/// 0, or minus errno.
int PerfMonUnpinOaBuffer(int Fd, uint32_t Handle);

/// The first of the numbered DRM primary nodes whose driver is exactly
/// "m407", opened read-write; -1 when none is.
int findDrmDevice(const MetricsPaths &Paths = FixedMetricsPaths);

/// The descriptor cached in Slot, found first when Slot is negative; a
/// failed search leaves -1 (the next call searches again) and logs with
/// Tag.
int cachedDrmFd(int &Slot, const char *Tag, const MetricsPaths &Paths = FixedMetricsPaths);

/// The total aperture size in bytes: 0, or 1 after a logged failure.
int GetApertureSize(int Fd, uint64_t &Size);

} // namespace qa

#endif // QA_METRICS_PERFMONITOR_H
