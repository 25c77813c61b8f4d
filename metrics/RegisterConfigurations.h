//===- metrics/RegisterConfigurations.h - Perf-monitor register lists -----===//
//
// The register programmings of an OA measurement: three built-in
// configurations per platform, one process-wide dynamic configuration the
// client may replace, and a process-wide list of extra registers read with
// every report. A configuration travels to the client as a PmRegsCfg and
// back to be checked against the register whitelist and loaded into the
// kernel.
//
//===----------------------------------------------------------------------===//

#ifndef QA_METRICS_REGISTERCONFIGURATIONS_H
#define QA_METRICS_REGISTERCONFIGURATIONS_H

#include "metrics/MetricsClient.h"

#include <cstdint>

namespace qa {

struct MetricsDevice;

inline constexpr uint32_t PmMaxEntries = 260;
inline constexpr uint32_t PmMaxReadRegs = 16;
/// The most pairs a dynamic list holds, and the kernel takes per part.
inline constexpr uint32_t PmMaxPairs = 256;

struct PmRegEntry {
  uint32_t offset;
  uint32_t value;
  uint32_t unused0;
  uint32_t unused1;
  /// 3 OA counters, 2 multiplexer and counter selection, 0 other.
  uint32_t regClass;
};

struct PmReadReg {
  uint32_t offset;
  uint32_t unused0;
  uint32_t unused1;
  uint32_t width;
  uint32_t unused2;
};

struct PmRegsCfg {
  uint32_t readRegsId;
  PmReadReg readRegs[PmMaxReadRegs];
  uint32_t readRegCount;
  uint32_t readRegDwords;
  uint32_t oaConfigId;
  PmRegEntry oaRegs[PmMaxEntries];
  uint32_t oaCount;
  uint32_t gpConfigId;
  PmRegEntry gpRegs[PmMaxEntries];
  uint32_t gpCount;
};

/// The next id of a changed list: 0 and 0xFFFF give 256.
uint32_t bumpConfigId(uint32_t Id);

/// Whether Offset may be programmed on Platform, and whether it is a
/// general-purpose register.
bool isAllowedPmReg(MetricsPlatform Platform, uint32_t Offset, bool &GeneralPurpose);

/// Fills Record with configuration Id (0 the dynamic one) of Platform: 1,
/// or 0 when the platform has no such configuration.
int buildPmRegsCfg(MetricsPlatform Platform, uint32_t Id, PmRegsCfg &Record);

/// Replaces the dynamic lists with Count pairs (stopping at a zero
/// offset); 0, or 1 when a register is refused (nothing changes then). A
/// first offset of 0 empties both lists and the read-register list.
int setDynamicPmRegs(MetricsPlatform Platform, const uint32_t *Offsets, const uint32_t *Values, uint32_t Count);

/// Replaces the read-register list (up to 16 entries, ending at a zero
/// offset): 0 with Id set, or 7 for a misaligned offset or a width outside
/// 1 to 64 bits (nothing changes then).
int setReadRegs(const uint32_t *Offsets, const uint32_t *Widths, uint32_t &Id);

/// Whether Record may be sent to the kernel on Platform.
bool validatePmRegsCfg(MetricsPlatform Platform, const PmRegsCfg &Record);

/// Count pairs: 256 offsets then 256 values in Words. 0 or 1.
int MetricsDeviceSetPmRegs(MetricsDevice *Device, uint32_t Count, const uint32_t *Words);
/// 16 offsets then 16 widths in Words. 0 or 1.
int MetricsDeviceSetReadRegs(MetricsDevice *Device, uint32_t Count, const uint32_t *Words);
/// Configuration Id into Record. 0 or 1.
int MetricsDeviceGetPmRegs(MetricsDevice *Device, uint32_t Id, PmRegsCfg &Record);
/// Checks and loads Record into the kernel device-wide. 0, 1, or 8 out
/// of memory.
int MetricsDeviceLoadPmRegs(MetricsDevice *Device, PmRegsCfg &Record);
/// Sends the parts of Record the kernel does not hold yet. 0, 1, or 8.
int LoadPmRegs(MetricsDevice *Device, const PmRegsCfg &Record, bool DeviceWide, uint32_t ContextId);

} // namespace qa

#endif // QA_METRICS_REGISTERCONFIGURATIONS_H
