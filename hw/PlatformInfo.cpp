//===- hw/PlatformInfo.cpp - The process-wide platform record -------------===//
#include "hw/PlatformInfo.h"

#include "core/context/DriverGlobals.h"

#include <new>

namespace qa {
namespace {

// Keeps one heap-allocated record for the whole process and a count of its holders, both read and
// written under contextCountMutex. The first acquire builds the record, later ones share it and
// ignore their arguments, and the release that brings the count to zero frees it.
PlatformInfo* processPlatformInfo;
uint64_t platformInfoHolders;

} // namespace

PlatformInfo* buildPlatformInfo(const SkuFeatureTable& sku, const GtSystemInfo& gt, const PLATFORM& platform) {
  PlatformInfo* info = new (std::nothrow) PlatformInfo;
  if (!info)
    return nullptr;
  info->platform = platform;
  info->sku = sku;
  info->gtSystemInfo = gt;
  return info;
}

void destroyPlatformInfo(PlatformInfo* info) { delete info; }

const PlatformInfo* acquirePlatformInfo(const PLATFORM& platform, const SkuFeatureTable& sku,
                                        const GtSystemInfo& gt) {
  DriverMutexLock lock(contextCountMutex);
  if (!processPlatformInfo) {
    processPlatformInfo = buildPlatformInfo(sku, gt, platform);
    if (!processPlatformInfo)
      return nullptr;
  }
  ++platformInfoHolders;
  return processPlatformInfo;
}

void releasePlatformInfo() {
  DriverMutexLock lock(contextCountMutex);
  // A release without a holder stops at the first test, so the unsigned count never wraps.
  if (platformInfoHolders == 0 || --platformInfoHolders != 0)
    return;
  destroyPlatformInfo(processPlatformInfo);
  // Clearing the pointer makes the next acquire build a new record.
  processPlatformInfo = nullptr;
}

const PlatformInfo* currentPlatformInfo() {
  DriverMutexLock lock(contextCountMutex);
  return processPlatformInfo;
}

} // namespace qa
