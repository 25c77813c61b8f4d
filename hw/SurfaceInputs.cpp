//===- hw/SurfaceInputs.cpp - What the surface encoders read of GL objects -===//
#include "hw/SurfaceInputs.h"

#include "hw/SurfRes.h"

namespace qa {

const ImageOffsetRecord* textureLayerRecord(const TextureSurfaceFields& texture, int32_t face, int32_t level,
                                            int32_t layer) {
  if (!texture.images || face < 0 || level < 0 || layer < 0 || uint32_t(face) >= texture.faceCount ||
      uint32_t(level) >= texture.levelCount)
    return nullptr;
  const TextureImageLayout& image = texture.images[uint32_t(face) * texture.levelCount + uint32_t(level)];
  if (!image.layers || uint32_t(layer) >= image.layerCount)
    return nullptr;
  return &image.layers[layer];
}

SurfRes* currentPlaneSurfRes(const TextureSurfaceFields& texture) {
  return texture.selectedPlane < 2 ? texture.planes[texture.selectedPlane] : nullptr;
}

void clearSurfaceStateCache(SurfaceStateCache& cache) {
  cache = SurfaceStateCache{};
  for (CachedSurfaceState& entry : cache.states)
    entry.generation = kNoCachedGeneration;
  for (CachedDepthCommands& entry : cache.depth)
    entry.generation = kNoCachedGeneration;
}

GpuResource* getPrimaryResource(const RenderSurfaceFields& surface) {
  if (surface.storage)
    return surface.storage->deviceResource;
  return surface.surfRes ? surface.surfRes->binding.allocation() : nullptr;
}

} // namespace qa
