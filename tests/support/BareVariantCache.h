//===- tests/support/BareVariantCache.h - One stage cache, no driver -------===//
//
// One GL context over a kernel port that keeps its buffers, with its
// hardware context attached and one stage's variant cache whose variants a
// chosen function compiles: what tests and benchmarks of variant selection
// need without the loaded driver or the back end.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "core/context/DriverGlobals.h"
#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "hw/BatchSizes.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "tests/hw/FakeKernelPort.h"

#include <new>

namespace qa {

/// The context and the \p Cache of one stage; open() makes them, close()
/// (or the destructor) takes them down again.
template <class Cache> struct BareVariantCache {
  BareVariantCache() = default;
  BareVariantCache(const BareVariantCache &) = delete;
  BareVariantCache &operator=(const BareVariantCache &) = delete;
  ~BareVariantCache() { close(); }

  /// Makes the context and the cache of \p stage, whose first key is
  /// \p firstKey and whose variants \p compile builds; false when either
  /// could not be made.
  bool open(uint8_t stage, const void *firstKey, VariantCompileFn compile) {
    initDriverGlobals();
    loadSettings();
    computeCommandBufferSizes();
    buildCommandTemplates();
    hardware = HardwareInfoView{&platform, &sku, &gt, &wa};
    ctx = allocateGlContext();
    gpu = new (ctx->hardwareContextRegion) GpuContextState();
    initGpuContextState(*gpu);
    if (!attachHardwareContext(*gpu, &port, hardware, false))
      return false;
    metadata = createShaderMetadata(stage);
    ShaderStageCompileInfo info;
    initStageCompileInfo(info, ctx, nullptr, metadata, stage, nullptr, firstKey, 1, 0, nullptr);
    info.compileVariant = compile;
    cache = static_cast<Cache *>(createShaderVariantCache(ctx, info));
    return cache != nullptr;
  }

  void close() {
    if (!ctx)
      return;
    if (cache) {
      ShaderVariantCache *slot = cache;
      unregisterContextFromCache(*slot, ctx);
      destroyShaderVariantCache(gpu, slot);
      cache = nullptr;
    }
    ShaderMetadata::release(metadata);
    metadata = nullptr;
    destroyHardwareContext(*gpu);
    gpu->~GpuContextState();
    freeGlContext(ctx);
    ctx = nullptr;
    gpu = nullptr;
  }

  PLATFORM platform{};
  SkuFeatureTable sku{};
  GtSystemInfo gt{};
  WaTable wa{};
  HardwareInfoView hardware{};
  FakeKernelPort port;
  GlContext *ctx = nullptr;
  GpuContextState *gpu = nullptr;
  ShaderMetadata *metadata = nullptr;
  Cache *cache = nullptr;
};

} // namespace qa
