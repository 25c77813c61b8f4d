// The texture clear core: the value packed once, replicated into every
// texel of the region on the CPU.
#include "core/resources/TextureClear.h"

#include "core/context/GlContext.h"
#include "core/resources/ClearValue.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"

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

} // namespace

bool clearTextureImageCommon(GlContext* ctx, TextureObject* texture, uint32_t level, int32_t x, int32_t y,
                             int32_t z, int32_t width, int32_t height, int32_t depth, uint32_t format,
                             uint32_t type, const void* data) {
  uint8_t texel[kClearValueBytes] = {};
  const uint32_t bytes = clearTexelBytes(texture->internalFormat);
  if (data)
    packClearValue(format, type, texture->internalFormat, texel, data);
  GpuResource* resource = resources::getTextureGpuResource(texture, -1);
  // Storage the device did not lay out holds nothing to clear.
  if (!resource || !resource->kernelBuffer || bytes == 0 || width <= 0 || height <= 0 || depth <= 0)
    return true;
  // Layouts in GPU memory keep no border texels.
  if (x < 0 || y < 0 || z < 0)
    return true;
  auto* base = static_cast<uint8_t*>(resources::lockResource(*resource, hardwareOf(ctx), MapWaitGpu, nullptr));
  if (!base)
    return false;
  for (int32_t slice = 0; slice < depth; ++slice) {
    const ClearTarget target = targetOf(*texture, z + slice);
    const ImageLayout& layout = textureImage(texture, target.face, level)->subresourceLayout;
    if (target.layer >= layout.entryCount)
      continue;
    uint8_t* layer = base + offsetEntry(layout, target.layer).lockOffset;
    for (int32_t row = 0; row < height; ++row) {
      uint8_t* out = layer + uint64_t(y + row) * layout.pitch + uint64_t(x) * bytes;
      for (int32_t column = 0; column < width; ++column, out += bytes)
        std::memcpy(out, texel, bytes);
    }
  }
  resources::unlockResource(*resource);
  return true;
}

} // namespace qa
