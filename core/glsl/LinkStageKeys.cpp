// The link's copy of the hardware context's stage key images.
#include "core/glsl/LinkStageKeys.h"

#include "core/glsl/VariantSelection.h"
#include "hw/GpuContextState.h"
#include "hw/StageBinding.h"
#include "hw/StageKeys.h"

#include <cstring>

namespace qa {

static_assert(kLinkStageKeyImageBytes >= kVertexKeyBytes && kLinkStageKeyImageBytes >= kHullKeyBytes &&
                  kLinkStageKeyImageBytes >= kDomainKeyBytes && kLinkStageKeyImageBytes >= kGeometryKeyBytes,
              "one scratch image holds each stage's");

bool copyLinkStageKeyImage(GlContext* ctx, uint8_t stage, uint8_t (&image)[kLinkStageKeyImageBytes]) {
  if (!ctx)
    return false;
  const GpuContextState& gpu = gpuStateOf(ctx);
  if (!gpu.hardware.shadow)
    return false;
  const StageKeyImages& images = gpu.hardware.stageKeys;
  switch (stage) {
  case KeyStageVertex:
    std::memcpy(image, images.vertex, kVertexKeyBytes);
    return true;
  case KeyStageHull:
    std::memcpy(image, images.hull, kHullKeyBytes);
    return true;
  case KeyStageDomain:
    std::memcpy(image, images.domain, kDomainKeyBytes);
    return true;
  case KeyStageGeometry:
    std::memcpy(image, images.geometry, kGeometryKeyBytes);
    return true;
  default:
    return false;
  }
}

uint32_t linkDomainInputPatchSize(GlContext* ctx, bool hasHullStage, int32_t hullOutputVertices, uint32_t current) {
  if (!ctx || !hasHullStage || !gpuStateOf(ctx).hardware.shadow)
    return current;
  return hullOutputVertices > 0 ? uint32_t(hullOutputVertices) : gpuStateOf(ctx).hardware.stageBinds.patchVertices;
}

} // namespace qa
