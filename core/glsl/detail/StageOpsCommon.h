//===- core/glsl/detail/StageOpsCommon.h - What the stage ops share -------===//
//
// What the vertex, optional-stage and fragment operations behind the draw
// validators share: reading a back-end output, a cache's record of a
// context and the variant that context used last, and the part of the
// validators' view every stage's kernel gives alike. Private to
// VertexStageOps.cpp, GeometryStageOps.cpp and FragmentStageOps.cpp.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_DETAIL_STAGEOPSCOMMON_H
#define QA_CORE_GLSL_DETAIL_STAGEOPSCOMMON_H

#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/VariantSelection.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/ShaderStageState.h"

#include <cstdint>
#include <cstring>

namespace qa {
namespace stage_ops {

/// The gather table of a kernel description.
namespace GatherField {
constexpr uint32_t Entries = 32;
constexpr uint32_t EntryCount = 40;
constexpr uint32_t BindingMask = 44;
constexpr uint32_t GatheredRegisterCount = 48;
} // namespace GatherField

template <typename T> T read(const uint8_t *bytes, uint32_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

inline KernelBuffer *kernelBufferOf(const GpuResource *resource) {
  return resource ? resource->kernelBuffer : nullptr;
}

/// The hardware context's remembered view of \p cache; null when it
/// remembers none, or another cache.
template <typename Cache> const RememberedVariantEntry *rememberedView(GlContext *ctx, const Cache &cache) {
  const RememberedVariantEntry &remembered = gpuStateOf(ctx).hardware.rememberedVariants[cache.stage()];
  return remembered.cache == &cache && remembered.cacheSerial == cache.serial() ? &remembered : nullptr;
}

/// The context's record exists: remembered by its hardware context, else
/// found in the per-context map under the cache mutex.
template <typename Cache> bool hasContextRecord(GlContext *ctx, Cache &cache) {
  if (rememberedView(ctx, cache))
    return true;
  CacheMutex *mutex = cache.mutex;
  if (mutex)
    mutex->lock(mutex->native);
  const bool found = cache.perContext.find(ctx) != cache.perContext.end();
  if (mutex)
    mutex->unlock(mutex->native);
  return found;
}

/// A context may read the cache: a shared cache, or a per-context one
/// that holds its record.
template <typename Cache> bool mayRead(GlContext *ctx, Cache &cache) {
  return ctx && (!cache.perContextMaps || hasContextRecord(ctx, cache));
}

/// The variant at the context's last-used position, or null. Every draw
/// asks, and the remembered view is the one the lookup would answer with:
/// it is read here, and only a context without one takes the lookup.
template <typename Cache> const typename Cache::VariantType *lastUsedVariant(GlContext *ctx, Cache &cache) {
  using InnerMap = typename Cache::ContextEntry::InnerMap;
  const RememberedVariantEntry *remembered = rememberedView(ctx, cache);
  const PerContextView view =
      remembered ? PerContextView{remembered->innerMap, remembered->lastUsed} : lookupPerContextVariants(cache, ctx);
  const auto &inner = *static_cast<const InnerMap *>(view.innerMap);
  const auto &last = *static_cast<const typename InnerMap::iterator *>(view.lastUsed);
  return last != inner.end() ? last->second : nullptr;
}

/// Where a stage's back-end output keeps, after its kernel description,
/// the driver's push-constant entries and the uniform registers.
struct OutputCountBytes {
  uint32_t driverEntryCount;
  uint32_t uniformRegisterCount;
};

/// \p out := the view of the kernel of \p output: the output, its kernel
/// description (returned; may be null), the counts at \p counts and the
/// gather table; every other field empty.
inline const uint8_t *describeKernel(const uint8_t *output, OutputCountBytes counts, StageVariantView &out) {
  const uint8_t *info = stageKernelInfoOf(output);
  out = StageVariantView{};
  out.backEndOutput = output;
  out.kernelInfo = info;
  out.driverEntryCount = read<uint32_t>(output, counts.driverEntryCount);
  out.uniformRegisterCount = read<uint32_t>(output, counts.uniformRegisterCount);
  if (info) {
    out.gatherEntries = read<const uint8_t *>(info, GatherField::Entries);
    out.gatherEntryCount = read<uint32_t>(info, GatherField::EntryCount);
    out.gatherBindingMask = read<uint16_t>(info, GatherField::BindingMask);
    out.gatheredRegisterCount = read<uint32_t>(info, GatherField::GatheredRegisterCount);
  }
  return info;
}

/// \p out takes the variant's expanded gather table \p table, which the
/// CPU gather reads when constant gathering uses it.
inline void describeExpandedGather(const ExpandedGatherTable &table, StageVariantView &out) {
  out.expandedGatherEntries = table.entries;
  out.expandedGatherEntryCount = table.entries ? table.count : 0;
}

} // namespace stage_ops
} // namespace qa

#endif // QA_CORE_GLSL_DETAIL_STAGEOPSCOMMON_H
