//===- hw/ShaderPlatformHolder.cpp - The process's shader platform block --===//
#include "hw/ShaderPlatformHolder.h"

#include "core/context/DriverMutexes.h"

#include <cstdint>

namespace qa {
namespace {

// Guarded by contextCountMutex.
ShaderPlatformOps platformOps;
ShaderPlatformBlock* processBlock;
uint64_t blockHolders;

} // namespace

void setShaderPlatformOps(const ShaderPlatformOps& ops) {
  DriverMutexLock lock(contextCountMutex);
  platformOps = ops;
}

ShaderPlatformBlock* attachShaderPlatform(const PLATFORM& platform, const SkuFeatureTable* sku,
                                          const GtSystemInfo* gt) {
  DriverMutexLock lock(contextCountMutex);
  // Later holders skip the build, so their platform records are ignored and they share the first
  // holder's block.
  if (!processBlock) {
    if (!platformOps.build)
      return nullptr;
    processBlock = platformOps.build(sku, gt, platform);
    if (!processBlock)
      return nullptr;
  }
  // Counted only once the block exists, so a failed attach needs no matching detach.
  ++blockHolders;
  return processBlock;
}

void detachShaderPlatform() {
  DriverMutexLock lock(contextCountMutex);
  // Testing for zero first keeps the unsigned count from wrapping; with two holders, the first
  // detach leaves 1 and returns.
  if (blockHolders == 0 || --blockHolders != 0)
    return;
  if (platformOps.destroy)
    platformOps.destroy(&processBlock);
  processBlock = nullptr;
}

ShaderPlatformBlock* currentShaderPlatform() {
  DriverMutexLock lock(contextCountMutex);
  // The lock covers only this read; the pointer stays valid only while a holder remains.
  return processBlock;
}

} // namespace qa
