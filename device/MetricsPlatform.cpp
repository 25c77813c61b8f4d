//===- device/MetricsPlatform.cpp - Metrics platform chosen at start-up ---===//

#include "device/MetricsPlatform.h"

namespace qa {

namespace {
MetricsPlatformGlobals Globals;

int32_t gtClassOf(const SkuFeatureTable &Sku) {
  if (Sku.has(FtrGT4))
    return 4;
  if (Sku.has(FtrGT3))
    return 3;
  if (Sku.has(FtrGT2))
    return 2;
  if (Sku.has(FtrGT1) || Sku.has(FtrGT1_5))
    return 1;
  return 0;
}
} // namespace

void initMetricsPlatform(ProductFamily Family, const SkuFeatureTable &Sku) {
  Globals.ProductFamily = Family;
  Globals.GtClass = gtClassOf(Sku);
}

const MetricsPlatformGlobals &metricsPlatformGlobals() { return Globals; }

} // namespace qa
