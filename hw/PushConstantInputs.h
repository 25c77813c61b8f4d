//===- hw/PushConstantInputs.h - What the driver adds to push constants ---===//
//
// Beside the uniform registers of a stage's program, the push constants
// carry entries the driver fills itself: the user clip planes of the stage
// that clips, the vertex stage's draw parameters, the hull stage's default
// tessellation levels, the fragment stage's fog constants and its drawable
// height. A stage takes such an entry while its driver-entry flag asks for
// it and its variant left room for it. The GL side keeps these values
// here; the push-constant phase copies them into the dynamic-state heap.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

/// Floats of one 32-byte push-constant entry.
constexpr uint32_t kEntryFloats = 8;
/// User clip planes, 16 bytes of equation each.
constexpr uint32_t kUserClipPlaneCount = 8;

/// Driver-entry flag bits, by stage.
constexpr uint8_t kVertexDrawParameterEntry = 1u << 2;
constexpr uint8_t kVertexClipPlaneEntries = 1u << 3;
constexpr uint8_t kHullTessellationLevelEntry = 1u << 2;
constexpr uint8_t kDomainClipPlaneEntries = 1u << 7;
constexpr uint8_t kGeometryClipPlaneEntries = 1u << 1;
/// The fragment stage's fog bit: the fog-on bit of the fragment key image
/// (FragmentKeyFog::Enable).
constexpr uint8_t kFragmentFogEntry = 1u << 6;

/// The GL state behind the driver entries; zero-filled with the hardware
/// context, then given the starting levels by initPushConstantInputs.
struct PushConstantInputs {
  /// Driver-entry flag bytes of the vertex, hull, domain and geometry
  /// stages.
  uint8_t vertexFlags;
  uint8_t hullFlags;
  uint8_t domainFlags;
  uint8_t geometryFlags;
  /// (enabled planes + 1) / 2, and the equations of the enabled planes in
  /// plane order.
  uint8_t clipPlaneEntryCount;
  float packedClipPlanes[kUserClipPlaneCount][4];
  /// 0, 0, inner 1, inner 0, outer 3, outer 2, outer 1, outer 0.
  float tessellationLevels[kEntryFloats];
  /// Dword 0: the draw's first vertex (or base vertex); the rest zero.
  uint32_t drawParameters[kEntryFloats];
  /// The GPU writes dword 0 of the draw parameters (an indirect draw), from
  /// the base-vertex register when indexed.
  uint8_t gpuDrawParameters;
  uint8_t indexedDrawParameters;
  /// The bound fragment program asks for the height entry; the height of
  /// the draw framebuffer minus one, and the entry it goes into (float 0
  /// rewritten at each use, the rest zero).
  uint8_t heightEntryWanted;
  float drawableHeightMinusOne;
  float heightEntry[kEntryFloats];
};

/// The default tessellation levels: six times 1.0 behind two zeros.
inline void initPushConstantInputs(PushConstantInputs& in) {
  for (uint32_t i = 2; i < kEntryFloats; ++i)
    in.tessellationLevels[i] = 1.0f;
}

} // namespace qa
