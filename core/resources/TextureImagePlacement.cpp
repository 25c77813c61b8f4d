// Image offsets of a texture from the layout of its storage's allocation.
#include "core/resources/TextureImagePlacement.h"

#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"
#include "device/KernelBuffer.h"
#include "hw/GpuResource.h"
#include "memory/ResourceInfoAccessors.h"
#include "memory/SubresourceOffsets.h"

#include <cstdlib>
#include <cstring>

namespace qa {
namespace {

constexpr uint32_t kCubeFaces = 6;
// The face number of resources that are not cube maps.
constexpr uint32_t kNoCubeFace = 7;

/// Where layer (or slice) \p layer of storage level \p level lies in an
/// allocation laid out for \p owner's target.
HvqOffsetRequest offsetRequest(uint32_t ownerIndex, uint32_t level, uint32_t layer) {
  HvqOffsetRequest request{};
  request.requestFlags = HvqWantLockOffset | HvqWantRenderOffset;
  request.lod = level;
  request.cubeFace = kNoCubeFace;
  if (ownerIndex == TextureTargetCubeMap || ownerIndex == TextureTargetCubeMapArray) {
    request.arraySlice = layer / kCubeFaces;
    request.cubeFace = layer % kCubeFaces;
  } else if (ownerIndex == TextureTarget3D) {
    request.depthSlice = layer;
  } else {
    request.arraySlice = layer;
  }
  return request;
}

/// Layers (or slices) image \p level of face \p face spans in the storage.
/// A level not yet defined when the storage is placed takes the span the
/// storage gives it: the layers of level 0 for an array, level 0's depth
/// halved per level for 3D. Placed with one slice, its later layers would
/// all land on its first.
uint32_t imageLayers(const TextureObject& texture, const TextureImage& image, uint32_t face, uint32_t level) {
  if (texture.targetIndex == TextureTargetCubeMap)
    return 1;
  if (image.depth > 0)
    return uint32_t(image.depth);
  const TextureImage* first = textureImage(&texture, face, 0);
  const uint32_t depth = first && first->depth > 0 ? uint32_t(first->depth) : 1;
  if (texture.targetIndex == TextureTarget3D)
    return level < 32 && (depth >> level) > 1 ? depth >> level : 1;
  return isArrayTargetIndex(texture.targetIndex) ? depth : 1;
}

bool placeImage(HvqResourceInfo& info, uint32_t ownerIndex, const TextureObject& texture, TextureImage& image,
                uint32_t face, uint32_t level) {
  const uint32_t layers = imageLayers(texture, image, face, level);
  ImageLayout& layout = image.subresourceLayout;
  if (!resizeOffsetTable(layout, layers))
    return false;
  const uint32_t firstLayer = uint32_t(texture.viewMinLayer) + face;
  for (uint32_t l = 0; l < layers; ++l) {
    HvqOffsetRequest request = offsetRequest(ownerIndex, level, firstLayer + l);
    if (getSubresourceOffset(info, request) != 0)
      return false;
    const ImageOffsetEntry entry{request.lockOffset, request.renderOffset, request.renderX, request.renderY};
    std::memcpy(layout.entries + sizeof(ImageOffsetEntry) * l, &entry, sizeof entry);
    layout.pitch = request.lockPitch;
  }
  image.activeLayout = &layout;
  return true;
}

} // namespace

bool resizeOffsetTable(ImageLayout& layout, uint32_t count) {
  if (count <= 1) {
    if (layout.entries && layout.entries != layout.inlineEntry)
      std::free(layout.entries);
    layout.entries = layout.inlineEntry;
    layout.entryCount = count;
    return true;
  }
  if (count == layout.entryCount && layout.entries != layout.inlineEntry)
    return true;
  auto* entries = static_cast<uint8_t*>(std::calloc(count, sizeof(ImageOffsetEntry)));
  if (!entries)
    return false;
  if (layout.entries && layout.entries != layout.inlineEntry)
    std::free(layout.entries);
  layout.entries = entries;
  layout.entryCount = count;
  return true;
}

ImageOffsetEntry offsetEntry(const ImageLayout& layout, uint32_t index) {
  ImageOffsetEntry entry{};
  if (layout.entries && index < layout.entryCount)
    std::memcpy(&entry, layout.entries + sizeof(ImageOffsetEntry) * index, sizeof entry);
  return entry;
}

bool placeTextureImages(GpuResource& resource, TextureObject& texture) {
  // Memory the device did not lay out (the test allocators' stand-ins)
  // has no places to compute.
  if (!resource.kernelBuffer || !resource.kernelBuffer->resourceInfo)
    return true;
  HvqResourceInfo& info = *resource.kernelBuffer->resourceInfo;
  const TextureStorage* storage = texture.storage;
  const uint32_t ownerIndex = storage && storage->owner ? storage->owner->targetIndex : texture.targetIndex;
  const int32_t levels = texture.immutable ? texture.immutableLevels : texture.storageLevels;
  for (uint32_t f = 0; f < texture.faceCount; ++f)
    for (int32_t n = 0; n < levels; ++n) {
      TextureImage& image = *textureImage(&texture, f, uint32_t(n));
      if (!placeImage(info, ownerIndex, texture, image, f, uint32_t(texture.viewMinLevel + n)))
        return false;
    }
  return true;
}

bool placeImageLayerIn(const GpuResource& resource, const TextureObject& texture, uint32_t face, uint32_t level,
                       uint32_t layer, uint64_t& lockOffset, uint32_t& pitch) {
  if (!resource.kernelBuffer || !resource.kernelBuffer->resourceInfo)
    return false;
  const TextureStorage* storage = texture.storage;
  const uint32_t ownerIndex = storage && storage->owner ? storage->owner->targetIndex : texture.targetIndex;
  HvqOffsetRequest request = offsetRequest(ownerIndex, uint32_t(texture.viewMinLevel) + level,
                                           uint32_t(texture.viewMinLayer) + face + layer);
  if (getSubresourceOffset(*resource.kernelBuffer->resourceInfo, request) != 0)
    return false;
  lockOffset = request.lockOffset;
  pitch = request.lockPitch;
  return true;
}

} // namespace qa
