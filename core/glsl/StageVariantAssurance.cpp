//===- core/glsl/StageVariantAssurance.cpp - A stage's variants beside draws ===//
//
// Two operations of the hardware program fill its stage's cache outside the
// per-draw path, both through the one variant resolution of the caches
// (resolveStageVariant, VariantSelection.h):
//  - ensureStageVariants makes sure, once per cache, that the stage has a
//    compiled variant with a back-end output for the calling context and
//    completes the cache from it; the first call on a usable stage also
//    gathers the built-in slots' constants;
//  - installLoadedVariants enters a program binary's further variants of
//    the stage, so that draws with their keys compile nothing.
//
// A failure is an answer, not a GL error: each caller reports it where it
// happens (a failed link, a failed program binary load, or the call that
// ran a deferred compile).
//
//===----------------------------------------------------------------------===//
#include "core/glsl/HardwareProgram.h"

#include "core/context/GlContext.h"
#include "core/glsl/VariantSelection.h"
#include "hw/GpuContextState.h"

namespace qa {
namespace {

/// The front-end stage of each hardware stage's cache, in hardware stage
/// order (vertex, geometry, fragment, hull, domain, compute).
constexpr uint8_t kCacheOfHardwareStage[6] = {kVariantStageVertex, kVariantStageGeometry, kVariantStageFragment,
                                              kVariantStageHull,   kVariantStageDomain,   kVariantStageCompute};

/// The hardware context's current key of each stage class.
template <typename Cache> struct AssuredStage;

template <> struct AssuredStage<VertexShaderVariantCache> {
  static VertexVariantKey currentKey(const HardwareContext &hw) { return currentVertexKey(hw); }
};
template <> struct AssuredStage<HullShaderVariantCache> {
  static HullVariantKey currentKey(const HardwareContext &hw) { return currentHullKey(hw); }
};
template <> struct AssuredStage<DomainShaderVariantCache> {
  static DomainVariantKey currentKey(const HardwareContext &hw) { return currentDomainKey(hw); }
};
template <> struct AssuredStage<GeometryShaderVariantCache> {
  static GeometryVariantKey currentKey(const HardwareContext &hw) { return currentGeometryKey(hw); }
};
template <> struct AssuredStage<FragmentShaderVariantCache> {
  static FragmentVariantKey currentKey(const HardwareContext &hw) { return currentFragmentKey(hw); }
};
template <> struct AssuredStage<ComputeShaderVariantCache> {
  static ComputeVariantKey currentKey(const HardwareContext &hw) { return currentComputeKey(hw); }
};

/// The cache's first resolution and its completion, once.
template <typename Cache> void assureCache(Cache &cache, GlContext *ctx) {
  if (cache.initialised)
    return;
  const typename Cache::KeyType key = cache.variantMap.empty()
                                          ? AssuredStage<Cache>::currentKey(gpuStateOf(ctx).hardware)
                                          : cache.firstVariant->first;
  bool isNew = false;
  const CompiledVariant *variant = resolveStageVariant(ctx, cache, &key, nullptr, isNew);
  completeStageLookup(cache, variant, isNew);
}

template <typename Cache>
void installInto(Cache &cache, GlContext *ctx, const std::vector<LoadedVariant> &variants) {
  for (const LoadedVariant &loaded : variants) {
    if (!loaded.key)
      continue;
    bool isNew = false;
    const CompiledVariant *variant = resolveStageVariant(ctx, cache, loaded.key, loaded.executable, isNew);
    // The fragment cache's mask takes only what its current variant names.
    if (isNew && cache.valid && cache.stage() != kVariantStageFragment)
      cache.constantBufferMask |=
          pushEntrySlotMask(stageKernelInfoOf(getStageBackEndOutput(cache.stage(), variant->executable)));
  }
}

} // namespace

bool HardwareProgram::ensureStageVariants(GlContext *ctx) {
  if (hardwareStage < 6)
    if (ShaderVariantCache *assured = stageCaches[kCacheOfHardwareStage[hardwareStage]])
      visitStageCache(*assured, [ctx](auto &stageCache) { assureCache(stageCache, ctx); });
  const ShaderVariantCache *stageCache = cache();
  if (!stageCache || !stageCache->valid)
    return false;
  if (!gatheringApplied)
    applyConstantGathering(ctx);
  return true;
}

void HardwareProgram::installLoadedVariants(const std::vector<LoadedVariant> &variants) {
  ShaderVariantCache *stageCache = cache();
  if (!stageCache || !creatorContext)
    return;
  GlContext *ctx = creatorContext;
  visitStageCache(*stageCache, [ctx, &variants](auto &c) { installInto(c, ctx, variants); });
}

} // namespace qa
