//===- device/MetricsPlatform.h - Metrics platform chosen at start-up -----===//
//
// Device start-up tells the metrics side which platform and GT class it
// runs on. The metrics client keeps the choice in its globals; until it
// exists, this is the least form behind the same call: the choice is
// recorded and can be read back.
//
//===----------------------------------------------------------------------===//

#ifndef QA_DEVICE_METRICSPLATFORM_H
#define QA_DEVICE_METRICSPLATFORM_H

#include "device/PlatformRecords.h"

namespace qa {

/// The metrics library's view of the platform.
struct MetricsPlatformGlobals {
  /// The product family the metrics platform was chosen for; 0 none.
  int32_t ProductFamily;
  /// GT class from the SKU table's GT bits: 1 to 4, 0 unknown.
  int32_t GtClass;
};

/// Chooses the metrics platform from the product family and the SKU
/// table's GT bits.
void initMetricsPlatform(ProductFamily Family, const SkuFeatureTable &Sku);

/// The current choice.
const MetricsPlatformGlobals &metricsPlatformGlobals();

} // namespace qa

#endif // QA_DEVICE_METRICSPLATFORM_H
