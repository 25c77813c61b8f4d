//===- device/MetricsPlatform.h - The published metrics platform ----------===//
//
// Kernel-device start-up tells the metrics side which platform it runs on.
// The rules that turn a product family and its SKU bits into a metrics
// platform belong to the metrics client, above this layer: the client
// installs them here as a publisher when the driver loads, and the
// start-up calls it. What it publishes stays in one process-wide slot on
// this side, which the client latches from and the hardware half reads.
//
//===----------------------------------------------------------------------===//

#ifndef QA_DEVICE_METRICSPLATFORM_H
#define QA_DEVICE_METRICSPLATFORM_H

#include "device/PlatformRecords.h"

namespace qa {

/// The slot's value while no platform is published.
inline constexpr int32_t UnpublishedMetricsPlatform = -1;

/// Decides from the product family and the SKU table whether and what to
/// publish (through publishMetricsPlatform).
using MetricsPlatformPublisher = void (*)(ProductFamily Family, const SkuFeatureTable &Sku);

/// Installs the publisher kernel-device start-up calls; null removes it.
void installMetricsPlatformPublisher(MetricsPlatformPublisher Publisher);

/// Called by kernel-device start-up once the SKU and workaround tables are
/// filled: runs the installed publisher, if any.
void announceMetricsPlatform(ProductFamily Family, const SkuFeatureTable &Sku);

/// Stores Platform in the slot.
void publishMetricsPlatform(int32_t Platform);

/// Puts the slot back to UnpublishedMetricsPlatform.
void resetMetricsPlatformSlot();

/// The slot's value.
int32_t publishedMetricsPlatform();

} // namespace qa

#endif // QA_DEVICE_METRICSPLATFORM_H
