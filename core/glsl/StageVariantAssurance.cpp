//===- core/glsl/StageVariantAssurance.cpp - A stage's variants beside draws ===//
//
// Two operations of the hardware program fill its stage's cache outside the
// per-draw path, both through the caches' own variant resolution
// (VariantSelection.h):
//  - ensureStageVariants makes sure, once per cache, that the stage has a
//    compiled variant with a back-end output for the calling context and
//    completes the cache from it; the first call on a usable stage also
//    gathers the built-in slots' constants;
//  - installLoadedVariants enters a program binary's further variants of
//    the stage, so that draws with their keys compile nothing.
//
// A vertex or fragment cache without per-context maps (an internal
// program's) has no inner map per context: its own last-used node stands
// in for the context's, and its variant map is searched and changed
// without taking the cache mutex, which the callers already hold.
//
//===----------------------------------------------------------------------===//
#include "core/glsl/HardwareProgram.h"

#include "core/context/DebugOutput.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/GlTypes.h"
#include "core/glsl/VariantSelection.h"
#include "hw/GpuContextState.h"

namespace qa {
namespace {

/// The front-end stage of each hardware stage's cache, in hardware stage
/// order (vertex, geometry, fragment, hull, domain, compute).
constexpr uint8_t kCacheOfHardwareStage[6] = {kVariantStageVertex, kVariantStageGeometry, kVariantStageFragment,
                                              kVariantStageHull,   kVariantStageDomain,   kVariantStageCompute};

/// Per stage class: the hardware context's current key of the stage and
/// whether a cache without per-context maps resolves in its own variant
/// map (the other stages keep per-context maps whatever the flag says).
template <typename Cache> struct AssuredStage;

template <> struct AssuredStage<VertexShaderVariantCache> {
  static constexpr bool kOwnMapWithoutContexts = true;
  static constexpr DriverMessage kMessage = DriverMessage::VertexShaderRecompiled;
  static VertexVariantKey currentKey(const HardwareContext &hw) { return currentVertexKey(hw); }
};
template <> struct AssuredStage<HullShaderVariantCache> {
  static constexpr bool kOwnMapWithoutContexts = false;
  static HullVariantKey currentKey(const HardwareContext &hw) { return currentHullKey(hw); }
};
template <> struct AssuredStage<DomainShaderVariantCache> {
  static constexpr bool kOwnMapWithoutContexts = false;
  static DomainVariantKey currentKey(const HardwareContext &hw) { return currentDomainKey(hw); }
};
template <> struct AssuredStage<GeometryShaderVariantCache> {
  static constexpr bool kOwnMapWithoutContexts = false;
  static GeometryVariantKey currentKey(const HardwareContext &hw) { return currentGeometryKey(hw); }
};
template <> struct AssuredStage<FragmentShaderVariantCache> {
  static constexpr bool kOwnMapWithoutContexts = true;
  static constexpr DriverMessage kMessage = DriverMessage::FragmentShaderRecompiled;
  static FragmentVariantKey currentKey(const HardwareContext &hw) { return currentFragmentKey(hw); }
};
template <> struct AssuredStage<ComputeShaderVariantCache> {
  static constexpr bool kOwnMapWithoutContexts = false;
  static ComputeVariantKey currentKey(const HardwareContext &hw) { return currentComputeKey(hw); }
};

/// Variant resolution in a cache without per-context maps: the cache's
/// last-used node is the fast path, and there is no inner map to search.
template <typename Cache>
const CompiledVariant *resolveInOwnMap(Cache &cache, GlContext *ctx, const typename Cache::KeyType &key,
                                       ExecutableShader *preloaded, bool &isNew) {
  isNew = false;
  auto &map = cache.variantMap;
  if (cache.lastUsed != map.end() && (cache.ignoreKey || fastEqual(key, cache.lastUsed->first)))
    return cache.valid ? &cache.lastUsed->second : nullptr;
  const auto inserted = map.try_emplace(key);
  const auto node = inserted.first;
  if (cache.firstVariant == map.end())
    cache.firstVariant = node;
  if (inserted.second) {
    if (map.size() > 1 && ctx && ctx->debugOutput.debugOutputEnabled)
      postDriverMessage(ctx, AssuredStage<Cache>::kMessage);
    if (!fillStageVariant(ctx, cache, &key, node->second, preloaded))
      return nullptr;
    isNew = true;
  } else if (!getStageBackEndOutput(cache.stage(), node->second.executable)) {
    return nullptr;
  }
  cache.lastUsed = node;
  return &node->second;
}

template <typename Cache>
const CompiledVariant *resolveKey(Cache &cache, GlContext *ctx, const typename Cache::KeyType &key,
                                  ExecutableShader *preloaded, bool &isNew) {
  if constexpr (AssuredStage<Cache>::kOwnMapWithoutContexts)
    if (!cache.perContextMaps)
      return resolveInOwnMap(cache, ctx, key, preloaded, isNew);
  return resolveStageVariant(ctx, cache, &key, preloaded, isNew);
}

/// The cache's first resolution and its completion, once.
template <typename Cache> void assureCache(Cache &cache, GlContext *ctx) {
  if (cache.initialised)
    return;
  const typename Cache::KeyType key = cache.variantMap.empty()
                                          ? AssuredStage<Cache>::currentKey(gpuStateOf(ctx).hardware)
                                          : cache.firstVariant->first;
  bool isNew = false;
  const CompiledVariant *variant = resolveKey(cache, ctx, key, nullptr, isNew);
  completeStageLookup(cache, variant, isNew);
}

template <typename Cache>
void installInto(Cache &cache, GlContext *ctx, const std::vector<LoadedVariant> &variants) {
  for (const LoadedVariant &loaded : variants) {
    if (!loaded.key)
      continue;
    bool isNew = false;
    const CompiledVariant *variant =
        resolveKey(cache, ctx, *static_cast<const typename Cache::KeyType *>(loaded.key), loaded.executable, isNew);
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
  if (!stageCache || !stageCache->valid) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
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
