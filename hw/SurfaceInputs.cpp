//===- hw/SurfaceInputs.cpp - What the surface encoders read of GL objects -===//
#include "hw/SurfaceInputs.h"

#include "hw/HardwareContextInit.h"
#include "hw/SurfRes.h"

#include <new>
#include <type_traits>

namespace qa {

// The block is freed without running a destructor.
static_assert(std::is_trivially_destructible_v<RenderSurfaceStateBlock>);

const ImageOffsetRecord* textureLayerRecord(const TextureSurfaceFields& texture, int32_t face, int32_t level,
                                            int32_t layer) {
  // The level bound matters even inside the table: a level past levelCount would land in the next
  // face's entries.
  if (!texture.images || face < 0 || level < 0 || layer < 0 || uint32_t(face) >= texture.faceCount ||
      uint32_t(level) >= texture.levelCount)
    return nullptr;
  // Faces are stored one after another: with levelCount 4, face 2 level 1 is entry 2 * 4 + 1 = 9.
  const TextureImageLayout& image = texture.images[uint32_t(face) * texture.levelCount + uint32_t(level)];
  if (!image.layers || uint32_t(layer) >= image.layerCount)
    return nullptr;
  return &image.layers[layer];
}

SurfRes* currentPlaneSurfRes(const TextureSurfaceFields& texture) {
  return texture.selectedPlane < 2 ? texture.planes[texture.selectedPlane] : nullptr;
}

uint32_t renderSurfaceBlockStamp() { return kNoCachedGeneration; }

namespace {

void stampBlockAsNeverBuilt(RenderSurfaceStateBlock& block) {
  // This also sets the stamps to 0, which a tracking's default generation would match, so the
  // loops must come after it.
  block = RenderSurfaceStateBlock{};
  for (CachedSurfaceState& part : block.states)
    part.stamp = renderSurfaceBlockStamp();
  for (CachedDepthCommands& part : block.depth)
    part.stamp = renderSurfaceBlockStamp();
}

} // namespace

bool initRenderSurfaceBlock(RenderSurfaceFields& surface) {
  // The old block goes first, so stateBlock must be null or a block from allocateAligned16 on
  // entry; nulling it keeps a failed allocation from leaving a dangling pointer.
  freeAligned16(surface.stateBlock);
  surface.stateBlock = nullptr;
  void* memory = allocateAligned16(sizeof(RenderSurfaceStateBlock));
  if (!memory)
    return false;
  surface.stateBlock = new (memory) RenderSurfaceStateBlock;
  stampBlockAsNeverBuilt(*surface.stateBlock);
  return true;
}

void clearRenderSurfaceBlock(RenderSurfaceFields& surface) {
  if (surface.stateBlock)
    stampBlockAsNeverBuilt(*surface.stateBlock);
}

GpuResource* getPrimaryResource(const RenderSurfaceFields& surface) {
  // A storage decides alone: its null deviceResource is returned without trying surfRes, whose
  // alternate resource is ignored too.
  if (surface.storage)
    return surface.storage->deviceResource;
  return surface.surfRes ? surface.surfRes->binding.allocation() : nullptr;
}

} // namespace qa
