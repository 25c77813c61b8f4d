//===- device/DeviceIdentity.h - The platform records of one device -------===//
//
// The start-up sequence that turns an open DRM device into its platform
// records: identification, GT system information, then the SKU and
// workaround tables.
//
//===----------------------------------------------------------------------===//

#ifndef QA_DEVICE_DEVICEIDENTITY_H
#define QA_DEVICE_DEVICEIDENTITY_H

#include "device/PlatformRecords.h"

namespace qa {

/// Everything identification knows about one device.
struct DeviceIdentity {
  PLATFORM Platform;
  GtSystemInfo GtInfo;
  SkuFeatureTable Sku;
  WaTable Wa;
};

/// Zero-fills Id and runs identifyPlatform, initGtSystemInfo and
/// initSkuWaTables, each only when the previous succeeded. On failure it
/// logs which family and platform type were not recognised, prints
/// "Fatal error - unsuccesfull Sku/Wa initialization" and returns the
/// failing step's code, so that screen creation fails; 0 on success.
int identifyDevice(int Fd, DeviceIdentity &Id);

} // namespace qa

#endif // QA_DEVICE_DEVICEIDENTITY_H
