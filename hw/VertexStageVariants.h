//===- hw/VertexStageVariants.h - The vertex block of the draw validators --===//
//
// Every draw validator makes sure the bound vertex program has a compiled
// variant for the draw state, in three tiers, cheapest first: while the
// vertex key is unchanged (bit 10 clear) it only fetches the variant the
// context chose last; when the key changed it asks the stage cache, which
// compares the key with the last one, looks it up in the context's own
// keys and in the cache's shared map, and compiles and uploads only a key
// the cache has never seen. The cache and its variants belong to the
// shader compiler, a layer above: its operations are installed at driver
// load.
//
// A variant the block accepts is then published in the hardware context
// when its kernel description is not the one published last: its
// push-constant figures, the gather command images and the URB needs, with
// the vertex-stage command and, when the URB allocation must change, the
// vertex URB allocation marked dirty.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/ShaderStageState.h"

#include <atomic>
#include <cstdint>

namespace qa {

struct GpuContextState;

/// The fields of a vertex stage cache the publishing step writes.
struct VertexCacheFields {
  /// The slots every variant compiled for the cache gathers from.
  std::atomic<uint32_t>* gatherBindingMask;
  /// The default uniform block's binding slot; -1 none.
  int32_t defaultBindingSlot;
  /// Set when a variant gathers from slots other than the default one.
  std::atomic<uint8_t>* nonDefaultBinding;
};

/// The shader compiler's side of the vertex block. \p drawContext is the GL
/// context being drawn with, \p cache the bound vertex stage cache.
struct VertexStageOps {
  /// The variant the context chose last in \p cache, written whole into
  /// \p out, or left as it is when \p out already describes it (its build
  /// stamp): a variant's description never changes after its build. False
  /// (nothing written) when there is none or it is not a usable vertex
  /// variant.
  bool (*fetchLast)(void* drawContext, const void* cache, StageVariantView& out);
  /// The variant of the hardware context's current vertex key, compiled
  /// and uploaded when the cache has never seen the key (\p newlyCompiled
  /// then true). False when there is no usable variant: the key's compile
  /// or upload failed, now or in an earlier draw, or the context has no
  /// record in a per-context cache.
  bool (*select)(void* drawContext, const void* cache, StageVariantView& out, bool& newlyCompiled);
  VertexCacheFields (*cacheFields)(const void* cache);
};

/// Installs the operations every later vertex block uses.
void setVertexStageOps(const VertexStageOps& ops);

/// The vertex block: false when the bound vertex program has no usable
/// variant for the draw, and the validation ends with 0 (nothing is
/// published and no dirty bit cleared). Without a bound vertex program,
/// or before the operations are installed, there is nothing to select.
bool selectVertexVariant(GpuContextState& gpu);

/// A variant's figures keep the limits every stage's variant keeps
/// (brokenStageVariantLimit), with the vertex stage's push-constant space
/// of the current pipeline shape.
bool vertexVariantWithinLimits(const GpuContextState& gpu, const StageVariantView& variant);

} // namespace qa
