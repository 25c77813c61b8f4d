//===- core/resources/TextureLevelViews.cpp - One level of a texture for a blit ===//
#include "core/resources/TextureLevelViews.h"

#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"
#include "device/KernelBuffer.h"
#include "hw/GpuResource.h"
#include "hw/KernelPort.h"
#include "hw/SurfaceStates.h"
#include "hw/blit/CopyFormats.h"
#include "memory/ResourceInfoAccessors.h"

#include <cstring>

namespace qa {

// On false, out may already hold a buffer or info pointer, so callers must use it only after a
// true result.
bool untrackedStorageOf(const TextureObject& texture, UntrackedStorage& out) {
  const TextureStorage* storage = texture.storage;
  if (texture.isView || !storage || storage->splitDepthStencil())
    return false;
  GpuResource* resource = storage->wholeResource();
  out.buffer = resource ? resource->kernelBuffer : nullptr;
  out.info = resourceInfoOf(resource);
  if (!out.buffer || !out.info)
    return false;
  out.bitsPerPixel = uint32_t(getBitsPerPixel(*out.info));
  return true;
}

bool levelInGpuMemory(const TextureObject& texture, uint32_t face, uint32_t level) {
  if (face >= texture.faceCount)
    return false;
  const TextureImage* image = textureImage(&texture, face, level);
  // The image's active pointer selects one of its two layouts, so comparing addresses tells where
  // the level lives without reading either layout.
  return image && image->format && image->activeLayout == &image->subresourceLayout;
}

BlitSurfaceDesc textureLevelView(const TextureObject& texture, const UntrackedStorage& storage, uint32_t level,
                                 uint32_t format, bool sampled) {
  using F = SurfaceField;
  BlitSurfaceDesc state;
  // Edits go to this copy, so the state the texture is sampled through keeps its own level range
  // and format.
  std::memcpy(state.dwords, texture.hardwareState.binding.primaryState, sizeof(state.dwords));
  state.set(F::ViewExtentMinusOne, 0);
  // The level goes into just one of the two fields: level 3 gives 3 and 0 for a render target, 0
  // and 3 when sampled.
  state.set(F::MipCountOrLod, sampled ? 0 : level);
  state.set(F::MinLod, sampled ? level : 0);
  state.set(F::TileMode, getResourceTileMode(*storage.info) & 3);
  state.set(F::QPitch, (getArrayPitch(*storage.info) / 4) & 0x7FFF);
  state.setFormat(format);
  state.clearAuxMode();
  setCopyChannelBits(state);
  if (state.get(F::SurfaceType) == kSurfaceTypeCube) {
    // The field counts whole cubes less one, so two cubes, stored as 1, become (1 + 1) * 6 - 1 =
    // 11, which is twelve layers.
    state.set(F::DepthMinusOne, (state.get(F::DepthMinusOne) + 1) * kBlitCubeFaceCount - 1);
    state.set(F::SurfaceType, kSurfaceType2D);
  }
  // Cubes turned 2D above get the array bit here too, because the test uses the texture's target,
  // not the rewritten surface type.
  if (texture.targetIndex != TextureTarget1D && texture.targetIndex != TextureTarget2D &&
      texture.targetIndex != TextureTargetRectangle)
    state.set(F::SurfaceArray, 1);
  return state;
}

} // namespace qa
