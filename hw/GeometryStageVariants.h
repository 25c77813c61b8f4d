//===- hw/GeometryStageVariants.h - The optional stages' variant block ----===//
//
// Every draw validator whose pipeline shape has a geometry, domain or hull
// stage makes sure each such stage has a usable variant, in the order
// geometry, domain, hull (the stages its shape lacks are never looked at).
// While a stage's key is unchanged (its bit 13, 12 or 11 clear) the
// variant the context chose last is fetched without comparing keys; when
// the key changed the stage cache selects, and compiles only a key it has
// never seen. A stage with a bound program and no usable variant ends the
// validation with 0; a stage without a program has no variant and gets
// its disabled command.
//
// A variant whose kernel description is not the stage's current one is
// published: its push-constant figures, its gather command images, the
// stage command marked dirty, and the stage's URB allocation marked dirty
// when it no longer fits. The caches belong to the shader compiler, a
// layer above: its operations are installed at driver load.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/ShaderStageState.h"

#include <atomic>
#include <cstdint>

namespace qa {

struct GpuContextState;

/// The optional stages, in the order of their gather images.
enum OptionalStage : uint32_t { kStageHull = kGatherHull, kStageDomain = kGatherDomain,
                                kStageGeometry = kGatherGeometry };

/// The fields of an optional stage cache the publishing step writes.
struct OptionalCacheFields {
  /// The slots every variant compiled for the cache gathers from.
  uint32_t gatherBindingMask;
  /// The default uniform block's binding slot; -1 none.
  int32_t defaultBindingSlot;
  /// Set when a variant gathers from slots other than the default one.
  std::atomic<uint8_t>* nonDefaultBinding;
};

/// The shader compiler's side of the block. \p drawContext is the GL
/// context being drawn with, \p cache the stage's bound cache.
struct OptionalStageOps {
  /// The variant the context chose last in \p cache; false (nothing in
  /// \p out) when there is none or it is not a usable variant of \p stage.
  bool (*fetchLast)(void* drawContext, OptionalStage stage, const void* cache, StageVariantView& out);
  /// The variant of the hardware context's current key of \p stage,
  /// compiled, uploaded and built when the cache has never seen the key.
  /// False when there is no usable variant: the key's compile, upload or
  /// build failed, now or in an earlier draw, or the context has no record
  /// in the cache.
  bool (*select)(void* drawContext, OptionalStage stage, const void* cache, StageVariantView& out);
  OptionalCacheFields (*cacheFields)(const void* cache);
};

/// Installs the operations every later block uses.
void setOptionalStageOps(const OptionalStageOps& ops);

/// The block for the stages of a shape with a geometry stage
/// (\p geometry) and with the tessellation stages (\p tessellation):
/// false when a bound stage has no usable variant, and the validation ends
/// with 0 (no dirty bit is cleared). The chosen variants are left in the
/// stage-command state for the stage commands.
bool selectOptionalStageVariants(GpuContextState& gpu, bool geometry, bool tessellation);

} // namespace qa
