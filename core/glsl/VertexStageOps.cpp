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
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/StageKeys.h"
#include "hw/VertexStageVariants.h"

#include <cstddef>
#include <cstring>

namespace qa {
namespace {

/// Words of the vertex stage's back-end output after its kernel
/// description: the driver's push-constant entries and the uniform
/// registers.
constexpr uint32_t kDriverEntryCountByte = 56;
constexpr uint32_t kUniformRegisterCountByte = 60;

/// The gather table of a kernel description.
namespace KernelInfoField {
constexpr uint32_t GatherEntries = 32;
constexpr uint32_t GatherEntryCount = 40;
constexpr uint32_t GatherBindingMask = 44;
constexpr uint32_t GatheredRegisterCount = 48;
} // namespace KernelInfoField

template <typename T> T read(const uint8_t *bytes, uint32_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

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

KernelBuffer *kernelBufferOf(const GpuResource *resource) { return resource ? resource->kernelBuffer : nullptr; }

/// The context's record exists: remembered by its hardware context, else
/// found in the per-context map under the cache mutex.
bool hasContextRecord(GlContext *ctx, Cache &cache) {
  const RememberedVariantEntry &remembered = gpuStateOf(ctx).hardware.rememberedVariants[kVariantStageVertex];
  if (remembered.cache == &cache && remembered.cacheSerial == cache.serial())
    return true;
  CacheMutex *mutex = cache.mutex;
  if (mutex)
    mutex->lock(mutex->native);
  const bool found = cache.perContext.find(ctx) != cache.perContext.end();
  if (mutex)
    mutex->unlock(mutex->native);
  return found;
}

/// The variant at the context's last-used position, or null.
const VertexCompiledVariant *lastUsedVariant(GlContext *ctx, Cache &cache) {
  const PerContextView view = lookupPerContextVariants(cache, ctx);
  const auto &inner = *static_cast<const InnerMap *>(view.innerMap);
  const auto &last = *static_cast<const InnerMap::iterator *>(view.lastUsed);
  return last != inner.end() ? last->second : nullptr;
}

size_t contextKeyCount(GlContext *ctx, Cache &cache) {
  return static_cast<const InnerMap *>(lookupPerContextVariants(cache, ctx).innerMap)->size();
}

/// What the validators read of a usable vertex variant; false for a
/// variant without a vertex executable of the back end.
bool describe(const VertexCompiledVariant *variant, StageVariantView &out) {
  const uint8_t *output = variant ? getVertexShaderBackEndOutput(variant->executable) : nullptr;
  if (!output)
    return false;
  const uint8_t *info = stageKernelInfoOf(output);
  out = StageVariantView{};
  out.backEndOutput = output;
  out.kernelInfo = info;
  out.driverEntryCount = read<uint32_t>(output, kDriverEntryCountByte);
  out.uniformRegisterCount = read<uint32_t>(output, kUniformRegisterCountByte);
  if (info) {
    out.gatherEntries = read<const uint8_t *>(info, KernelInfoField::GatherEntries);
    out.gatherEntryCount = read<uint32_t>(info, KernelInfoField::GatherEntryCount);
    out.gatherBindingMask = read<uint16_t>(info, KernelInfoField::GatherBindingMask);
    out.gatheredRegisterCount = read<uint32_t>(info, KernelInfoField::GatheredRegisterCount);
  }
  out.stageCommand = variant->stageCommand;
  out.secondCommand = variant->packingCommand;
  out.urbNeeds = variant->urbWords;
  out.kernelBuffer = kernelBufferOf(variant->kernelBuffer);
  out.scratchBuffer = kernelBufferOf(variant->scratchBuffer);
  return true;
}

bool fetchLast(void *drawContext, const void *boundCache, StageVariantView &out) {
  GlContext *ctx = contextOf(drawContext);
  Cache &cache = cacheOf(boundCache);
  if (!ctx || (cache.perContextMaps && !hasContextRecord(ctx, cache)))
    return false;
  return describe(lastUsedVariant(ctx, cache), out);
}

bool select(void *drawContext, const void *boundCache, StageVariantView &out, bool &newlyCompiled) {
  GlContext *ctx = contextOf(drawContext);
  Cache &cache = cacheOf(boundCache);
  newlyCompiled = false;
  if (!ctx || (cache.perContextMaps && !hasContextRecord(ctx, cache)))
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
