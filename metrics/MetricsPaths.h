//===- metrics/MetricsPaths.h - Where the metrics device finds the system -===//
//
// The files and nodes the metrics device reads, as one record: the driver
// uses the fixed values, which name the places the system keeps them.
//
//===----------------------------------------------------------------------===//

#ifndef QA_METRICS_METRICSPATHS_H
#define QA_METRICS_METRICSPATHS_H

namespace qa {

struct MetricsPaths {
  /// The GPU's sysfs device directory; its frequency files lie in
  /// "drm/card0/" below it.
  const char *SysfsDevice;
  /// The mount table.
  const char *Mounts;
  /// Where the device mounts debugfs when none is mounted.
  const char *DebugFsMountPoint;
  /// The DRM primary nodes, numbered after this prefix.
  const char *DrmCardPrefix;
  /// The MSR device.
  const char *MsrDevice;
};

inline constexpr MetricsPaths FixedMetricsPaths = {
    "/sys/devices/pci0000:00/0000:00:02.0/",
    "/proc/mounts",
    "/sys/kernel/debug",
    "/dev/dri/card",
    "/dev/msr0",
};

} // namespace qa

#endif // QA_METRICS_METRICSPATHS_H
