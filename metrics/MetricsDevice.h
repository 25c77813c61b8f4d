//===- metrics/MetricsDevice.h - The state behind a metrics-device handle -===//
//
// Created for a supported GPU by MetricsDeviceInitialize: the platform it
// runs on, the capabilities probed in sysfs, debugfs and /dev, the
// register view the other metrics operations go through, the GPU
// frequency readers and the two overrides the metrics API offers.
//
//===----------------------------------------------------------------------===//

#ifndef QA_METRICS_METRICSDEVICE_H
#define QA_METRICS_METRICSDEVICE_H

#include "device/PlatformRecords.h"
#include "metrics/MetricsClient.h"
#include "metrics/MetricsPaths.h"

#include <cstdint>
#include <cstdio>

namespace qa {

struct DrmBo;
struct DrmBufmgr;
struct KestraContext;
struct MetricsDevice;
class MetricsDeviceUsage;
struct IoStreamTable;
struct QXClient;

/// What the device was made for; the device owns its copy.
struct MetricsPlatformBlock {
  PLATFORM platform;
  GtSystemInfo gtInfo;
  SkuFeatureTable sku;
  WaTable wa;
};

/// The register view every metrics operation touches the GPU through.
struct HardwareAccess {
  KestraContext *context;
  MetricsDevice *device;
  const SkuFeatureTable *sku;
  const WaTable *wa;
  ProductFamily family;
  MetricsPlatform platform;
  uint32_t gtType;
  uint32_t (*readRegister)(KestraContext *Context, uint32_t Offset);
  int (*writeRegister)(KestraContext *Context, uint32_t Offset, uint32_t Value);
  /// (Value and Mask) or (old and not Mask).
  int (*writeRegisterMasked)(KestraContext *Context, uint32_t Offset, uint32_t Value, uint32_t Mask);
  /// 1 with Out set, or 0.
  int (*readSideband)(KestraContext *Context, uint32_t Port, uint32_t Address, uint32_t *Out);
  /// 1 when the mailbox answered with status 0 (Out set), else 0.
  int (*readMailbox)(KestraContext *Context, uint32_t Command, uint32_t Data, uint32_t *Out);
  /// 1 after a whole 8-byte transfer, else 0.
  int (*readMsr)(MetricsDevice *Device, uint32_t Offset, uint64_t *Out);
  int (*writeMsr)(MetricsDevice *Device, uint32_t Offset, uint64_t Value);
};

/// What the device found on the machine.
enum DeviceCapability : uint32_t {
  CapabilityDebugFs = 1u << 0,
  CapabilityDebugFsFrequencyFile = 1u << 1,
  CapabilitySysfsFrequency = 1u << 2,
  CapabilitySysfsFrequencyControl = 1u << 3,
  CapabilityRc6Control = 1u << 4,
  CapabilityMsrDevice = 1u << 5,
  CapabilityKernelPerfMon = 1u << 6,
};

/// The device's descriptors of frequency files and the MSR device.
enum MetricsDeviceFile : uint32_t {
  CurrentFrequencyFile,
  RpnFrequencyFile,
  Rp0FrequencyFile,
  MinimumFrequencyFile,
  MaximumFrequencyFile,
  SpareFile,
  MsrDeviceFile,
  MetricsDeviceFileCount,
};

inline constexpr size_t MountPointSize = 4096;

/// The report format of an idle OA unit.
inline constexpr uint32_t IdleReportFormat = 5;

/// The OA buffer as the OA unit is programmed with it.
struct OaBufferState {
  /// The buffer object's size in bytes.
  uint32_t capacity;
  /// The bytes in use and their size code (0 to 2).
  uint32_t size;
  uint32_t sizeCode;
  /// A device-side CPU mapping, null without one.
  void *cpuAddress;
  uint32_t gpuAddress;
  uint32_t reportFormat;
  /// Non-zero while the default size is in use.
  uint32_t defaultSize;
};

struct MetricsDevice {
  MetricsPlatformBlock block;
  KestraContext *registers;
  HardwareAccess hw;
  uint32_t capabilities;
  /// 255 until computed.
  uint32_t platformCode;
  /// 0 at creation, -1 after the first enable.
  uint32_t oaContextId;
  OaBufferState oaBuffer;
  uint32_t loadedGpConfigId;
  uint32_t loadedOaConfigId;
  /// -1 until GetDrmFd.
  int drmFd;
  /// The OA buffer, its manager and its PRIME descriptor (-1 without one).
  DrmBufmgr *oaBufmgr;
  DrmBo *oaBo;
  int oaPrimeFd;
  int files[MetricsDeviceFileCount];
  /// Null when the machine has none.
  FILE *debugFsFrequencyFile;
  /// 0 until read.
  uint32_t ddrFrequencyMhz;
  char debugFsMountPoint[MountPointSize];
  /// This device mounted debugfs and unmounts it at teardown.
  bool mountedDebugFs;
  int32_t traceEventCount;
  bool perfMonOpen;
  MetricsPaths paths;
  /// Owned by the metrics API's handle; null until it makes them.
  MetricsDeviceUsage *usage;
  QXClient *client;
  IoStreamTable *streams;

  bool has(DeviceCapability Capability) const { return (capabilities & Capability) != 0; }
};

/// A device for Block's GPU, or null for a family without metrics
/// (families 14 to 18 and 21 have them) or when it cannot be made.
MetricsDevice *MetricsDeviceInitialize(const MetricsPlatformBlock &Block, KestraContext *Registers,
                                       const MetricsPaths &Paths = FixedMetricsPaths);

/// Releases everything the device holds, in the order it was taken, and
/// the device.
void MetricsDeviceTeardown(MetricsDevice *Device);

/// The device's DRM descriptor, found on first use; -1 after a logged
/// failure, which the next call tries again.
int GetDrmFd(MetricsDevice *Device);

/// Override ids of MetricsDeviceSetOverride.
enum MetricsOverride : uint32_t {
  OverrideRc6 = 1,
  OverrideFrequency = 2,
};

/// Turns an override on or off: 0, 1 failure, 2 not supported, 3 an id
/// that is not known.
int MetricsDeviceSetOverride(MetricsDevice *Device, uint32_t Override, bool Enable, uint32_t Parameter);

/// Turns RC6 on or off: 0, or 2 without RC6 control or when it cannot be
/// switched.
int setRc6Enabled(MetricsDevice *Device, bool Enable);

/// Sets or clears the platform's RC6 bits: 0, 1 without a device or
/// register context, 2 without RC6 control or a rule for the platform.
int SetRC6MMIO(MetricsDevice *Device, bool Enable);

/// The GPU's frequency range in MHz: 0, or 1 after a logged failure.
int ReadMinMaxFreqInfo(MetricsDevice *Device, uint32_t &Minimum, uint32_t &Maximum);
/// The GPU's current frequency in Hz: 0, or 1 after a logged failure.
int ReadCurFreqInfo(MetricsDevice *Device, uint32_t &Current);
/// The memory frequency in MHz: 0, 1 after a failed read, 2 without the
/// debugfs frequency file.
int readDdrFrequency(MetricsDevice *Device, uint32_t &Mhz);

/// The first "%u" after Pattern in the first line of File that holds it:
/// 0; 1 for a line too short to hold a value; 2 at the end of the file.
int ReadUIntInfoFromFile(const char *Pattern, FILE *File, uint32_t &Out);

/// The number in the first bytes of a sysfs file, read from its start;
/// -1 (all ones) for a closed descriptor or a failed or empty read.
uint32_t ReadFile(int Fd);

} // namespace qa

#endif // QA_METRICS_METRICSDEVICE_H
