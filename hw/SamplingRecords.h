//===- hw/SamplingRecords.h - Per-context records of the sampler binders ---===//
//
// What the sampler binders keep beside the shadow block: the compute
// stage's sampler table with its own dirty byte (the compute stage's unit
// records and changed-unit mask are the sixth rows of the shadow block's
// textureSlots and changedSlots), the per-stage key inputs of textures on
// external multi-planar images, and the flag that some sampled buffer
// texture has GPU storage, and the requests on the sampler tables that
// the next texture binding folds in.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

constexpr uint32_t kSamplingUnits = 32;
/// Stages with sampler bindings: the five graphics stages and compute, in
/// HardwareStage order.
constexpr uint32_t kSamplingStages = 6;

/// Bits of ComputeStateBlock::computeDirty.
enum ComputeStateDirtyBit : uint8_t {
  kComputeStateSamplers = 1u << 0,
  kComputeStateSurfaces = 1u << 1,
  kComputeStateProgramKey = 1u << 2,
};

/// The compute stage's counterpart of the per-stage sampler parts of the
/// shadow block.
struct ComputeStateBlock {
  uint32_t samplers[kSamplingUnits][4];
  uint32_t borderColors[kSamplingUnits * 4];
  /// The sampler stamp last copied into each slot.
  uint32_t samplerStamps[kSamplingUnits];
  uint8_t computeDirty;
};

/// One stage's key inputs for textures attached to external multi-planar
/// images, read by the variant lookup.
struct PlanarSamplingKey {
  uint8_t subKinds[kSamplingUnits];
  /// 1 when the unit's layout is 4 (or its plane code is 3).
  uint8_t layoutFlags[kSamplingUnits];
  int32_t planeCodes[kSamplingUnits];
  uint8_t bytesValid;
  uint8_t codesValid;
  /// The stage key's planar bit.
  uint8_t planarBit;
};

/// Requests on the stages' sampler tables (HardwareStage order) made away
/// from the draw-time texture binding, which folds them in before it binds
/// anything. A pending table has its stage's sampler states and texture
/// entries sent again; a table flagged for reset forgets its unit records
/// first, so that every unit is bound afresh and no record names a texture
/// that is gone. A reset is always pending as well.
struct SamplerTableRequests {
  uint8_t pending[kSamplingStages];
  uint8_t reset[kSamplingStages];
};

struct SamplingBindState {
  ComputeStateBlock compute;
  SamplerTableRequests tableRequests;
  PlanarSamplingKey planarKeys[kSamplingStages];
  /// Set when a sampled buffer texture has GPU storage; the per-draw
  /// texture passes clear it before they start.
  uint8_t bufferTextureInUse;
  /// How many textures gone in any context this context's tables were
  /// checked against (forgetSampledTexture).
  uint64_t forgottenTexturesSeen;
};

} // namespace qa
