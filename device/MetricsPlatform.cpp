//===- device/MetricsPlatform.cpp - The published metrics platform --------===//
//
// Contexts of several threads read the slot while a device of another
// screen may publish into it: both are atomics.
//
//===----------------------------------------------------------------------===//

#include "device/MetricsPlatform.h"

#include <atomic>

namespace qa {

namespace {
std::atomic<MetricsPlatformPublisher> Publisher{nullptr};
std::atomic<int32_t> Slot{UnpublishedMetricsPlatform};
} // namespace

void installMetricsPlatformPublisher(MetricsPlatformPublisher NewPublisher) {
  Publisher.store(NewPublisher);
}

void announceMetricsPlatform(ProductFamily Family, const SkuFeatureTable &Sku) {
  if (MetricsPlatformPublisher Current = Publisher.load())
    Current(Family, Sku);
}

void publishMetricsPlatform(int32_t Platform) { Slot.store(Platform); }

void resetMetricsPlatformSlot() { Slot.store(UnpublishedMetricsPlatform); }

int32_t publishedMetricsPlatform() { return Slot.load(); }

} // namespace qa
