//===- core/glsl/VertexStageOps.cpp - The vertex caches behind the validators ===//
//
// A draw's vertex variant is the context's variant of the hardware
// context's current vertex key, resolved with the caches' own three tiers.
// A per-context cache that holds no record of the drawing context gives no
// variant: program use makes that record before any draw, so a missing one
// means the context may not draw from the cache.
//
//===----------------------------------------------------------------------===//
#include "core/glsl/VertexStageOps.h"

#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl/detail/StageOpsCommon.h"
#include "hw/GpuContextState.h"
#include "hw/StageKeys.h"
#include "hw/VertexStageVariants.h"

#include <cstddef>

namespace qa {
namespace {

using namespace stage_ops;

/// Where the vertex stage's back-end output keeps its counts.
constexpr OutputCountBytes kVertexCountBytes = {56, 60};

// The validators read the key from the hardware context's image, which
// the vertex fetch writes through hw/StageKeys.h.
static_assert(offsetof(VertexVariantKey, attributeFormats) == kVertexKeyAttributeFormatsByte &&
                  kConvertedAttributeCount == kVertexKeyAttributeFormatCount &&
                  VertexKeyFlag::AttributeConversion == kVertexKeyAttributeConversionBit,
              "the vertex key image and the key agree on the attribute formats");

using Cache = VertexShaderVariantCache;
using InnerMap = Cache::ContextEntry::InnerMap;

Cache &cacheOf(const void *cache) { return *static_cast<Cache *>(const_cast<void *>(cache)); }
GlContext *contextOf(void *drawContext) { return static_cast<GlContext *>(drawContext); }

size_t contextKeyCount(GlContext *ctx, Cache &cache) {
  return static_cast<const InnerMap *>(lookupPerContextVariants(cache, ctx).innerMap)->size();
}

/// What the validators read of a usable vertex variant; false for a
/// variant without a vertex executable of the back end.
bool describe(const VertexCompiledVariant *variant, StageVariantView &out) {
  const uint8_t *output = variant ? getVertexShaderBackEndOutput(variant->executable) : nullptr;
  if (!output)
    return false;
  describeKernel(output, kVertexCountBytes, out);
  describeExpandedGather(variant->expandedGather, out);
  out.stageCommand = variant->stageCommand;
  out.secondCommand = variant->packingCommand;
  out.urbNeeds = variant->urbWords;
  out.kernelBuffer = kernelBufferOf(variant->kernelBuffer);
  out.scratchBuffer = kernelBufferOf(variant->scratchBuffer);
  out.buildStamp = variant->buildStamp;
  return true;
}

bool fetchLast(void *drawContext, const void *boundCache, StageVariantView &out) {
  GlContext *ctx = contextOf(drawContext);
  Cache &cache = cacheOf(boundCache);
  if (!mayRead(ctx, cache))
    return false;
  const VertexCompiledVariant *variant = lastUsedVariant(ctx, cache);
  if (variant && variant->buildStamp == out.buildStamp)
    return true;
  return describe(variant, out);
}

bool select(void *drawContext, const void *boundCache, StageVariantView &out, bool &newlyCompiled) {
  GlContext *ctx = contextOf(drawContext);
  Cache &cache = cacheOf(boundCache);
  newlyCompiled = false;
  if (!mayRead(ctx, cache))
    return false;
  // A key the context adds to its own set came from the shared map: made
  // by this call, or by another context, whose gather slots the cache
  // already holds (adding them again changes nothing).
  const size_t before = contextKeyCount(ctx, cache);
  if (!resolveVertexVariant(ctx, cache, currentVertexKey(gpuStateOf(ctx).hardware)))
    return false;
  newlyCompiled = contextKeyCount(ctx, cache) > before;
  return describe(lastUsedVariant(ctx, cache), out);
}

VertexCacheFields cacheFields(const void *boundCache) {
  Cache &cache = cacheOf(boundCache);
  return VertexCacheFields{&cache.constantBufferMask, cache.defaultBindingSlot, &cache.usesExtraConstantSlots};
}

} // namespace

void installVertexStageOps() { setVertexStageOps({fetchLast, select, cacheFields}); }

} // namespace qa
