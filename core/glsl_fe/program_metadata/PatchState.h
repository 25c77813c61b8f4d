//===- core/glsl_fe/program_metadata/PatchState.h - Patch and box state ---===//
//
// PatchAndBoundingBoxState is a context's record of the tessellation patch
// parameters and the primitive bounding box: the vertices per patch, the
// default tessellation levels used when no control stage writes them, and
// the box of glPrimitiveBoundingBox. Context creation fills it with the GL
// defaults; the linker keeps a record of its own, filled the same way.
//
// The reversed levels always mirror the inner and outer levels, last inner
// first, so that the hardware state code can copy either order.
//
// The setters mark a change in the context's 64-bit state-change word
// (passed in by the caller) so that draw-time validation re-reads the
// record.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PROGRAM_METADATA_PATCHSTATE_H
#define QA_CORE_GLSL_FE_PROGRAM_METADATA_PATCHSTATE_H

#include <cstdint>

namespace qa {

/// The state-change bits a patch-parameter change sets.
constexpr uint64_t kPatchStateChangeFlags = (1ull << 41) | (1ull << 51);

/// The largest vertex count of a patch.
constexpr uint32_t kMaxPatchVertices = 32;

struct PatchAndBoundingBoxState {
  uint8_t leadingByte;
  uint32_t mPatchVertices;
  uint8_t secondByte;
  float mDefaultInnerLevel[2];
  float mDefaultOuterLevel[4];
  /// Owned by other parts of the context; the operations here leave them.
  uint32_t otherWords[5];
  /// Inner 1, inner 0, outer 3, outer 2, outer 1, outer 0.
  float mReversedLevels[6];
  float mBoundingBoxMin[4];
  float mBoundingBoxMax[4];
  uint32_t trailingWords[2];

  /// Stores \p n when it lies in 1..32 and marks the state when it differs
  /// from the stored count. False (nothing changed) outside that range.
  static bool setPatchVertices(PatchAndBoundingBoxState &record, uint64_t &stateFlags, uint32_t n);
  /// Stores inner level \p i (below 2) and its mirror when it differs; a
  /// NaN always counts as a change. Larger indices are ignored.
  static void setDefaultInnerLevel(PatchAndBoundingBoxState &record, uint64_t &stateFlags, uint32_t i, float v);
  /// The same for outer level \p i (below 4).
  static void setDefaultOuterLevel(PatchAndBoundingBoxState &record, uint64_t &stateFlags, uint32_t i, float v);
  /// Stores the box corners; marks nothing.
  static void setBoundingBox(PatchAndBoundingBoxState &record, float minX, float minY, float minZ, float minW,
                             float maxX, float maxY, float maxZ, float maxW);
};

/// A context's patch and bounding-box record under the name the linker's
/// interfaces declare; initDefaultStateRecord fills it.
struct DefaultStateRecord : PatchAndBoundingBoxState {};

/// Writes the GL defaults: 3 vertices per patch, every level 1.0, the box
/// (-1, -1, -1, 1) to (1, 1, 1, 1), the trailing words 1 and 0 and the two
/// leading bytes 0. The five words owned elsewhere are left as they are.
void initDefaultStateRecord(PatchAndBoundingBoxState &record);

} // namespace qa

#endif
