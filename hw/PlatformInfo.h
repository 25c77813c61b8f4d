//===- hw/PlatformInfo.h - The process-wide platform record of the compiler =//
//
// The back-end compiler's view of the GPU, built from the first live
// context's platform records and shared by every context. Creation and
// destruction happen under the context-count mutex with a count of holders,
// so contexts created and destroyed at the same time never see the record
// missing or freed.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "device/PlatformRecords.h"

#include <cstdint>

namespace qa {

struct PlatformInfo {
  PLATFORM platform;
  SkuFeatureTable sku;
  GtSystemInfo gtSystemInfo;
};

/// Builds a record from the platform records; null when memory is short.
PlatformInfo* buildPlatformInfo(const SkuFeatureTable& sku, const GtSystemInfo& gt, const PLATFORM& platform);

/// Frees a record built by buildPlatformInfo.
void destroyPlatformInfo(PlatformInfo* info);

/// Counts one holder of the process-wide record, building it for the first
/// holder. Null (and no holder counted) when it cannot be built.
const PlatformInfo* acquirePlatformInfo(const PLATFORM& platform, const SkuFeatureTable& sku,
                                        const GtSystemInfo& gt);

/// Drops one holder; the last one destroys the record.
void releasePlatformInfo();

/// The current process-wide record, or null.
const PlatformInfo* currentPlatformInfo();

} // namespace qa
