//===- metrics/DeviceInformation.h - Device information and topology ------===//
//
// The numbered device-information parameters of the metrics API, and the
// GPU topology they report, computed on demand from fuse registers and SKU
// bits through the device's register view.
//
//===----------------------------------------------------------------------===//

#ifndef QA_METRICS_DEVICEINFORMATION_H
#define QA_METRICS_DEVICEINFORMATION_H

#include "metrics/MetricsDevice.h"

#include <cstdint>

namespace qa {

enum MetricsValueType : uint32_t {
  MetricsValueUint32 = 0,
  MetricsValueUint64 = 1,
  MetricsValueFloat = 2,
};

/// Answers parameter Param into Value (BufferSize bytes, 8 suffice), with
/// its byte size and value type: 0; 1 failure; 2 not supported; 3 a
/// parameter that is not known.
int MetricsDeviceGetParamInfo(MetricsDevice *Device, uint32_t Param, void *Value, uint32_t BufferSize,
                              uint32_t *Size, uint32_t *Type);

/// An OA buffer's size and its size code (0 to 2).
struct OaBufferSize {
  uint32_t bytes;
  uint32_t code;
};

/// The OA buffer for a platform: the default size, or the smallest that
/// holds Requested bytes (at most 512 KiB); 0 bytes on platforms without
/// an OA unit.
OaBufferSize computeOaBufferSize(MetricsPlatform Platform, bool UseDefault, uint64_t Requested);

/// The platform code of the view's GPU; 0, 11 without a usable view or
/// output, or the code table's error.
int getMetricsPlatformCode(const HardwareAccess *Hw, uint32_t *Code);

/// Slices: mask and count; 0 or an error.
int getSliceInfo(const HardwareAccess *Hw, uint32_t *Mask, uint32_t *Count);
/// Subslices: mask and count; 0 or an error.
int getSubsliceInfo(const HardwareAccess *Hw, uint32_t *Mask, uint32_t *Count);
/// EUs of one subslice of one slice: count and mask; 0 or an error.
int getEuInfo(const HardwareAccess *Hw, uint32_t Slice, uint32_t Subslice, uint32_t *Count, uint32_t *Mask);
/// All EUs and the threads of one; 0 or an error.
int getEuTotals(const HardwareAccess *Hw, uint32_t *Total, uint32_t *Threads);

} // namespace qa

#endif // QA_METRICS_DEVICEINFORMATION_H
