// The copies between a split depth-stencil storage's level texels and its
// stencil plane.
#include "core/resources/TextureStencilPlanes.h"

#include "core/context/GlContext.h"
#include "core/pixel/RowCopy.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"
#include "memory/ResourceInfoAccessors.h"

#include <algorithm>
#include <memory>
#include <new>

namespace qa {
namespace {

GpuContextState* stencilPlaneGpuOf(GlContext* ctx) {
  if (!ctx || !ctx->commandBuffer)
    return nullptr;
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

/// Where one layer's rows start in a mapping: the first row, its first
/// byte, the pitch and tiling. A surface without a pitch (one dimension)
/// is one linear row at its place.
struct PlaneRows {
  uint8_t* base;
  int64_t pitch;
  uint8_t tiling;
  int64_t firstRow;
  int64_t byteX;
};

PlaneRows rowsAt(uint8_t* base, uint64_t place, uint32_t pitch, uint8_t tiling, int64_t rowBytes) {
  if (pitch == 0)
    return {base, std::max<int64_t>(rowBytes, 1), kMappedLinear, 0, int64_t(place)};
  return {base, int64_t(pitch), tiling, int64_t(place / pitch), int64_t(place % pitch)};
}

/// The byte of a depth-stencil texel that holds its stencil: after 24
/// bits of depth, or after a 32-bit float depth.
uint32_t stencilByteOfTexel(const PixelFormatDescriptor& format) { return format.depthBits == 32 ? 4u : 3u; }

/// The face \p image belongs to in \p texture (0 when not found).
uint32_t faceOfImage(TextureObject& texture, const TextureImage& image) {
  for (uint32_t f = 0; f < texture.faceCount; ++f)
    if (image.level >= 0 && textureImage(&texture, f, uint32_t(image.level)) == &image)
      return f;
  return 0;
}

/// One row of \p width texels moved between the level's texels and the
/// stencil plane, through the two staging rows.
void copyStencilRow(const PlaneRows& level, const PlaneRows& stencil, int64_t row, uint32_t width,
                    uint32_t texelBytes, uint32_t stencilByte, uint8_t* texels, uint8_t* bytes,
                    StencilPlaneCopy direction) {
  const int64_t texelRow = int64_t(width) * texelBytes;
  copySurfaceSpan(level.base, level.pitch, level.tiling, level.firstRow + row, level.byteX, texelRow, texels,
                  false);
  copySurfaceSpan(stencil.base, stencil.pitch, stencil.tiling, stencil.firstRow + row, stencil.byteX, width,
                  bytes, false);
  if (direction == StencilPlaneCopy::IntoLevel) {
    for (uint32_t x = 0; x < width; ++x)
      texels[size_t(x) * texelBytes + stencilByte] = bytes[x];
    copySurfaceSpan(level.base, level.pitch, level.tiling, level.firstRow + row, level.byteX, texelRow, texels,
                    true);
  } else {
    for (uint32_t x = 0; x < width; ++x)
      bytes[x] = texels[size_t(x) * texelBytes + stencilByte];
    copySurfaceSpan(stencil.base, stencil.pitch, stencil.tiling, stencil.firstRow + row, stencil.byteX, width,
                    bytes, true);
  }
}

} // namespace

bool hasSplitStencilPlane(const TextureObject& texture) {
  const PixelFormatDescriptor* format = texture.format;
  const TextureStorage* storage = texture.storage;
  return format && format->depthBits && format->stencilBits && storage && !storage->resource && storage->planes[0] &&
         storage->planes[1] && storage->splitDepthStencil();
}

bool copyStencilPlane(GlContext* ctx, TextureObject& texture, const TextureImage& image, uint8_t* levelBase,
                      uint8_t levelTiling, StencilPlaneCopy direction) {
  if (!hasSplitStencilPlane(texture) || !levelBase || image.level < 0 || !image.format || image.width <= 0)
    return true;
  const ImageLayout& layout = image.subresourceLayout;
  if (layout.entryCount == 0)
    return true;
  GpuResource* plane = texture.storage->planes[1]->binding.altResource();
  const HvqResourceInfo* info = plane && plane->kernelBuffer ? plane->kernelBuffer->resourceInfo : nullptr;
  if (!info)
    return false;
  const uint32_t width = uint32_t(image.width);
  const uint32_t height = uint32_t(std::max(image.height, 1));
  const uint32_t texelBytes = std::max(image.format->bitsPerPixel / 8u, 1u);
  const uint32_t stencilByte = stencilByteOfTexel(*image.format);
  if (stencilByte >= texelBytes)
    return true;
  const uint32_t face = faceOfImage(texture, image);
  const uint32_t access = direction == StencilPlaneCopy::IntoLevel ? MapRead : MapWaitGpu;
  auto* stencilBase = static_cast<uint8_t*>(resources::lockResource(*plane, stencilPlaneGpuOf(ctx), access, nullptr));
  if (!stencilBase)
    return false;
  const uint8_t stencilTiling = mappedTilingOf(getTilingMode(*info));
  SurfRes& tracking = *texture.storage->planes[1];
  if (direction == StencilPlaneCopy::IntoLevel)
    tracking.notifyRead();
  else
    tracking.notifyReadWrite();
  std::unique_ptr<uint8_t[]> texels(new (std::nothrow) uint8_t[size_t(width) * texelBytes]);
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[width]);
  bool copied = texels && bytes;
  for (uint32_t layer = 0; copied && layer < layout.entryCount; ++layer) {
    uint64_t stencilPlace = 0;
    uint32_t stencilPitch = 0;
    if (!placeImageLayerIn(*plane, texture, face, uint32_t(image.level), layer, stencilPlace, stencilPitch)) {
      copied = false;
      break;
    }
    const PlaneRows level =
        rowsAt(levelBase, offsetEntry(layout, layer).lockOffset, layout.pitch, levelTiling, int64_t(width) * texelBytes);
    const PlaneRows stencil = rowsAt(stencilBase, stencilPlace, stencilPitch, stencilTiling, width);
    for (uint32_t row = 0; row < height; ++row)
      copyStencilRow(level, stencil, row, width, texelBytes, stencilByte, texels.get(), bytes.get(), direction);
  }
  resources::unlockResource(*plane);
  if (direction == StencilPlaneCopy::IntoStencilPlane) {
    const SurfaceAccessContext surfaceAccess = surfaceAccessContext(ctx);
    tracking.notifyOverwrite(&surfaceAccess, nullptr);
  }
  return copied;
}

} // namespace qa
