// The compute variant of a dispatch: the context's ComputeVariantKey, its
// writers, and the selection of the compiled variant for it.
//
// Selection, fastest first: the hardware context's memo of the last cache
// with this context's per-context record (one pointer comparison), the
// record's last-used node (one key comparison), the record's own map, and
// on a miss the cache's shared variant map under the cache mutex, where a
// key no context has compiled yet is compiled, posting "Compute shader
// recompiled due to state change." on a debug context for every key but
// the cache's first. Only the miss path takes the mutex.
#pragma once

#include "core/draw/ComputeKernelState.h"
#include "core/glsl/VariantKeys.h"

#include <cstdint>
#include <map>
#include <utility>

namespace qa {

class ComputeShaderVariantCache;
struct GlContext;
struct HardwareContext;

namespace draw {

/// The ordered-map operations of the compute variant maps, under
/// ComputeVariantKey's order.
struct ComputeVariantMap {
  using Shared = std::map<ComputeVariantKey, ComputeKernelState>;
  using PerContext = std::map<ComputeVariantKey, ComputeKernelState*>;
  static PerContext::iterator find(PerContext& map, const ComputeVariantKey& key);
  /// The node of \p key, inserted with a zero-filled state when missing;
  /// the flag tells whether it was inserted.
  static std::pair<Shared::iterator, bool> insertUnique(Shared& map, const ComputeVariantKey& key);
  static std::pair<PerContext::iterator, bool> insertUniqueFrom(PerContext& map, const ComputeVariantKey& key,
                                                                ComputeKernelState* node);
};

/// ComputeVariantKey::less: flags first; equal flags without bit 1 are one
/// key; then the presence bytes and the tables they enable.
bool computeKeyLess(const ComputeVariantKey& a, const ComputeVariantKey& b);

//===-- Key writers -------------------------------------------------------===//

/// The context's key, read from and written to the hardware context's
/// key image.
ComputeVariantKey contextComputeKey(const HardwareContext& hw);
void storeContextComputeKey(HardwareContext& hw, const ComputeVariantKey& key);

/// Bit 0 of the flags at every dispatch: an indirect dispatch of a shader
/// that reads gl_NumWorkGroups.
void setIndirectThreadGroupsFlag(ComputeVariantKey& key, bool readsNumWorkGroups, bool indirect);

/// The planar format code of an EGL image plane layout: layouts 1 to 8
/// give 2, 1, 0, 3, 0, 0, 0, 4; others 0.
uint32_t planarFormatCode(uint32_t eglPlaneLayout);

/// What the compute key needs of a texture bound at a sampler unit.
struct ComputeTextureKeyInput {
  uint32_t eglPlaneLayout;
  uint32_t eglLayoutParam;
  /// The texture has extra plane surface states.
  bool extraPlaneStates;
};

/// The sampler builder's write for the texture at \p unit of the compute
/// stage (layout non-zero): the conversion and swizzle modes, and with
/// extra planes and a non-zero format code the planar format. Sets the
/// kernel-state dirty bit when a value changed or a table was zeroed.
void writeComputeTextureKey(HardwareContext& hw, uint32_t unit, const ComputeTextureKeyInput& texture);

/// The texture-unit validation's start of a pass: the planar and
/// conversion presence and flags bit 1 cleared (with the swizzle table),
/// the kernel-state dirty bit set when either presence byte was set.
void beginComputeTextureKeyPass(HardwareContext& hw);

//===-- Selection -----------------------------------------------------------===//

enum class ComputeSelectionStatus : uint8_t {
  Selected,
  /// The compile failed, the cache is invalid or the result has no
  /// compute kernel information.
  NoKernel,
  /// The cache mutex could not be taken.
  LockFailed,
};

struct ComputeSelection {
  ComputeSelectionStatus status;
  ComputeKernelState* variant;
  /// The variant was compiled by this selection.
  bool compiled;
};

/// The variant of \p key in \p cache for \p ctx. A context without a
/// per-context record gets an empty one. The cache's selection hook runs
/// in every case.
ComputeSelection selectComputeVariant(GlContext* ctx, ComputeShaderVariantCache& cache, const ComputeVariantKey& key);

} // namespace draw
} // namespace qa
