// The texture clear core: the value packed once, drawn into the region by
// the GPU where it can, else replicated into every stored texel of the
// region on the CPU, in the level's system-memory copy or in the storage's
// memory.
#include "core/resources/TextureClear.h"

#include "core/context/GlContext.h"
#include "core/resources/ClearValue.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureClearOnGpu.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/SurfaceStates.h"
#include "memory/ResourceInfoAccessors.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qa {
namespace {

GpuContextState* hardwareOf(GlContext* ctx) {
  if (!ctx || !ctx->commandBuffer)
    return nullptr;
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

/// The image and layer z of a region addresses.
struct ClearTarget {
  uint32_t face;
  uint32_t layer;
};

ClearTarget targetOf(const TextureObject& texture, int32_t z) {
  if (texture.targetIndex == TextureTargetCubeMap)
    return {uint32_t(z), 0};
  return {0, uint32_t(z)};
}

bool levelInCopy(const TextureImage& image) {
  return image.activeLayout == &image.placement && image.placement.dataBlock;
}

/// The bytes one stored texel of the image takes: its layout's, else the
/// packed value's.
uint32_t storedTexelBytes(const TextureImage& image, uint32_t packedBytes) {
  const FormatInfo* info = image.format && image.format->formatId >= 0
                               ? lookupFormatInfo(uint32_t(image.format->formatId))
                               : nullptr;
  return info && info->bytesPerPixel ? info->bytesPerPixel : packedBytes;
}

/// A region within the stored texels of a level.
struct StoredBox {
  int32_t x, y, z, width, height, depth;
};

/// One axis of a region clipped to [0, limit).
void clipSpan(int32_t& offset, int32_t& size, int32_t limit) {
  if (offset < 0) {
    size += offset;
    offset = 0;
  }
  size = std::min(size, limit - offset);
}

/// The region clipped to the stored image: a bordered level is named from
/// -border on, but its border texels are never stored. Along z a cube
/// map counts faces.
StoredBox clipToStoredImage(const TextureObject& texture, const TextureImage& image, int32_t x, int32_t y,
                            int32_t z, int32_t width, int32_t height, int32_t depth) {
  StoredBox box{x, y, z, width, height, depth};
  clipSpan(box.x, box.width, image.width);
  clipSpan(box.y, box.height, image.height);
  clipSpan(box.z, box.depth, texture.targetIndex == TextureTargetCubeMap ? int32_t(kMaxTextureFaces) : image.depth);
  return box;
}

/// Writes the value's \p valueBytes bytes into every texel of the box's
/// rows of one slice at \p slice, texels \p step bytes apart.
void fillBox(uint8_t* slice, uint32_t pitch, uint32_t step, uint32_t valueBytes, const uint8_t* value,
             const StoredBox& box) {
  for (int32_t row = 0; row < box.height; ++row) {
    uint8_t* out = slice + uint64_t(box.y + row) * pitch + uint64_t(box.x) * step;
    for (int32_t column = 0; column < box.width; ++column, out += step)
      std::memcpy(out, value, valueBytes);
  }
}

/// The GPU stores whole texels: only a value that fills the storage's
/// texel is drawn, so that no byte the CPU path would keep is written.
bool fillsStoredTexel(const TextureObject& texture, uint32_t packedBytes) {
  const HvqResourceInfo* info = texture.storage ? resourceInfoOf(texture.storage->resource) : nullptr;
  return info && uint32_t(getBitsPerPixel(*info)) == packedBytes * 8;
}

/// The box drawn on the GPU.
bool clearBoxOnGpu(GlContext* ctx, TextureObject* texture, uint32_t level, const StoredBox& box,
                   const uint8_t (&texel)[kClearValueBytes], uint32_t packedBytes) {
  if (!fillsStoredTexel(*texture, packedBytes))
    return false;
  return clearTextureRegionOnGpu(ctx, texture, box.width, box.height, box.depth, level, box.x, box.y, box.z, texel);
}

} // namespace

bool clearTextureImageCommon(GlContext* ctx, TextureObject* texture, uint32_t level, int32_t x, int32_t y,
                             int32_t z, int32_t width, int32_t height, int32_t depth, uint32_t format,
                             uint32_t type, const void* data) {
  uint8_t texel[kClearValueBytes] = {};
  const uint32_t bytes = clearTexelBytes(texture->internalFormat);
  if (data)
    packClearValue(format, type, texture->internalFormat, texel, data);
  const TextureImage& first = *textureImage(texture, 0, level);
  const StoredBox box = clipToStoredImage(*texture, first, x, y, z, width, height, depth);
  if (bytes == 0 || box.width <= 0 || box.height <= 0 || box.depth <= 0)
    return true;
  if (clearBoxOnGpu(ctx, texture, level, box, texel, bytes))
    return true;
  GpuResource* resource = resources::getTextureGpuResource(texture, -1);
  uint8_t* base = nullptr;
  bool mapped = true;
  for (int32_t slice = 0; slice < box.depth; ++slice) {
    const ClearTarget target = targetOf(*texture, box.z + slice);
    const TextureImage& image = *textureImage(texture, target.face, level);
    const ImageLayout* layout = levelInCopy(image) ? &image.placement : &image.subresourceLayout;
    uint8_t* memory = static_cast<uint8_t*>(image.placement.dataBlock);
    if (layout == &image.subresourceLayout) {
      // Storage the device did not lay out holds nothing to clear.
      if (!resource || !resource->kernelBuffer)
        continue;
      if (!base)
        base = static_cast<uint8_t*>(resources::lockResource(*resource, hardwareOf(ctx), MapWaitGpu, nullptr));
      if (!base) {
        mapped = false;
        continue;
      }
      memory = base;
    }
    if (target.layer >= std::max(layout->entryCount, 1u))
      continue;
    fillBox(memory + (layout->entryCount ? offsetEntry(*layout, target.layer).lockOffset : 0), layout->pitch,
            storedTexelBytes(image, bytes), std::min(bytes, storedTexelBytes(image, bytes)), texel, box);
  }
  if (base)
    resources::unlockResource(*resource);
  return mapped;
}

} // namespace qa
