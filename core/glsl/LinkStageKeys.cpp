// The link's copy of the hardware context's stage key images.
#include "core/glsl/LinkStageKeys.h"

#include "core/glsl/VariantSelection.h"
#include "hw/GpuContextState.h"
#include "hw/StageBinding.h"
#include "hw/StageKeys.h"

#include <cstring>

namespace qa {

// The copies below write a stage's full key size into the image with no check of their own, so the
// bound has to hold at compile time.
static_assert(kLinkStageKeyImageBytes >= kVertexKeyBytes && kLinkStageKeyImageBytes >= kHullKeyBytes &&
                  kLinkStageKeyImageBytes >= kDomainKeyBytes && kLinkStageKeyImageBytes >= kGeometryKeyBytes,
              "one scratch image holds each stage's");

/// The hull cache's program flag: bit 5 of its metadata's first flag byte.
constexpr uint8_t kHullProgramFlagBit = 1u << 5;

bool copyLinkStageKeyImage(GlContext* ctx, uint8_t stage, uint32_t stageMask, const ShaderMetadata* stageMetadata,
                           uint8_t (&image)[kLinkStageKeyImageBytes]) {
  if (!ctx)
    return false;
  const GpuContextState& gpu = gpuStateOf(ctx);
  if (!gpu.hardware.shadow)
    return false;
  const StageKeyImages& images = gpu.hardware.stageKeys;
  switch (stage) {
  case KeyStageVertex: {
    // The vertex key gets the link's stage mask through these inputs and returns early; only the
    // other three stages reach placeLastGeometryFlagForLink.
    StageKeyLinkInputs inputs{};
    inputs.stageMask = stageMask;
    inputs.metadata.flags = stageMetadata ? packedFlagByte(*stageMetadata, 4) : 0;
    copyStageKeyForLink(gpu, KeyStageVertex, inputs, image);
    return true;
  }
  case KeyStageHull:
    // The hull bind writes the same bits from the same metadata bytes
    // (its cache's tessellation mode and program flags).
    std::memcpy(image, images.hull, kHullKeyBytes);
    // Without metadata the image keeps the program bits the context holds, and the break still
    // leads to the last-geometry step.
    if (!stageMetadata)
      break;
    writeHullProgramKeyBits(image, packedFlagByte(*stageMetadata, 6),
                            (packedFlagByte(*stageMetadata, 0) & kHullProgramFlagBit) != 0);
    if (gpu.hardware.stageBinds.hullKeyTakesProgramFlag)
      writeHullWorkaroundKeyBit(image, packedFlagByte(*stageMetadata, 4));
    break;
  case KeyStageDomain:
    std::memcpy(image, images.domain, kDomainKeyBytes);
    break;
  case KeyStageGeometry:
    std::memcpy(image, images.geometry, kGeometryKeyBytes);
    break;
  default:
    return false;
  }
  // This must follow the copies above, since copying an image afterwards would overwrite the flag
  // with the one the context holds.
  placeLastGeometryFlagForLink(gpu, stage, stageMask, image);
  return true;
}

uint32_t linkDomainInputPatchSize(GlContext* ctx, bool hasHullStage, int32_t hullOutputVertices, uint32_t current) {
  if (!ctx || !hasHullStage || !gpuStateOf(ctx).hardware.shadow)
    return current;
  // A declared output count of 4 gives 4; a count of 0 or below falls back to the context's
  // patchVertices.
  return hullOutputVertices > 0 ? uint32_t(hullOutputVertices) : gpuStateOf(ctx).hardware.stageBinds.patchVertices;
}

} // namespace qa
