// The copies between a depth-stencil texture's texels and its stencil
// allocation, and the separate stencil of multisample textures.
#include "core/resources/TextureStencilPlanes.h"

#include "core/context/GlContext.h"
#include "core/pixel/RowCopy.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceAllocation.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"
#include "memory/ResourceFlags.h"
#include "memory/ResourceInfoAccessors.h"

#include <algorithm>
#include <memory>
#include <new>

namespace qa {
namespace {

constexpr uint32_t kStencilBitsPerPixel = 8;

GpuContextState* stencilPlaneGpuOf(GlContext* ctx) {
  if (!ctx || !ctx->commandBuffer)
    return nullptr;
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

const HvqResourceInfo* layoutOf(const GpuResource* resource) {
  return resource && resource->kernelBuffer ? resource->kernelBuffer->resourceInfo : nullptr;
}

bool hasDepthAndStencil(const TextureObject& texture) {
  return texture.format && texture.format->depthBits && texture.format->stencilBits;
}

bool splitStencilPlane(const TextureObject& texture) {
  const TextureStorage* storage = texture.storage;
  return storage && !storage->resource && storage->planes[0] && storage->planes[1] && storage->splitDepthStencil();
}

/// Where one layer of one side's samples lie in its mapping: the first
/// row and byte of sample 0, the pitch and tiling, and how the samples
/// are placed: side by side in blocks of blockWidth x blockHeight texels,
/// or each in rows of its own sampleRows apart.
struct StencilSide {
  uint8_t* base;
  int64_t pitch;
  uint8_t tiling;
  int64_t firstRow;
  int64_t byteX;
  uint32_t blockWidth = 1, blockHeight = 1;
  int64_t sampleRows = 0;
};

/// A side at \p place of a mapping; a surface without a pitch (one
/// dimension) is one linear row at its place.
StencilSide sideAt(uint8_t* base, uint64_t place, uint32_t pitch, uint8_t tiling, int64_t rowBytes) {
  if (pitch == 0)
    return {base, std::max<int64_t>(rowBytes, 1), kMappedLinear, 0, int64_t(place)};
  return {base, int64_t(pitch), tiling, int64_t(place / pitch), int64_t(place % pitch)};
}

/// How the texels of a multisample resource place their samples: side by
/// side for depth (and stencil) layouts, else a slice each.
void placeTexelSamples(const HvqResourceInfo& info, uint32_t samples, StencilSide& side) {
  if (samples <= 1)
    return;
  HvqResourceFlags flags{};
  getResourceFlags(flags, info);
  if (flags.has(HvqFlag::depthSurface) || flags.has(HvqFlag::separateStencil)) {
    side.blockWidth = samples <= 4 ? 2 : 4;
    side.blockHeight = samples / side.blockWidth;
    return;
  }
  side.sampleRows = int64_t(getArrayPitch(info));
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

/// The row sample \p sample of texel row \p y lies in on a side, and the
/// step and first texel of that sample along it.
struct SampleRow {
  int64_t row;
  uint32_t step;
  uint32_t first;
};

SampleRow sampleRowOf(const StencilSide& side, uint32_t sample, uint32_t y) {
  if (side.blockWidth > 1)
    return {side.firstRow + int64_t(y) * side.blockHeight + sample / side.blockWidth, side.blockWidth,
            sample % side.blockWidth};
  return {side.firstRow + int64_t(sample) * side.sampleRows + y, 1, 0};
}

/// What one copy moves: the texel size, the stencil byte in a texel, the
/// image's width and the two staging rows.
struct StencilCopyRows {
  uint32_t width;
  uint32_t texelBytes;
  uint32_t stencilByte;
  uint8_t* texels;
  uint8_t* bytes;
};

/// Sample \p sample of texel row \p y moved between the two sides.
void copyStencilSampleRow(const StencilSide& level, const StencilSide& stencil, uint32_t sample, uint32_t y,
                          const StencilCopyRows& rows, StencilPlaneCopy direction) {
  const SampleRow texelRow = sampleRowOf(level, sample, y);
  const SampleRow byteRow = sampleRowOf(stencil, sample, y);
  const int64_t texelSpan = int64_t(rows.width) * texelRow.step * rows.texelBytes;
  const int64_t byteSpan = int64_t(rows.width) * byteRow.step;
  copySurfaceSpan(level.base, level.pitch, level.tiling, texelRow.row, level.byteX, texelSpan, rows.texels, false);
  copySurfaceSpan(stencil.base, stencil.pitch, stencil.tiling, byteRow.row, stencil.byteX, byteSpan, rows.bytes,
                  false);
  for (uint32_t x = 0; x < rows.width; ++x) {
    uint8_t& texel = rows.texels[(size_t(x) * texelRow.step + texelRow.first) * rows.texelBytes + rows.stencilByte];
    uint8_t& byte = rows.bytes[size_t(x) * byteRow.step + byteRow.first];
    if (direction == StencilPlaneCopy::IntoLevel)
      texel = byte;
    else
      byte = texel;
  }
  if (direction == StencilPlaneCopy::IntoLevel)
    copySurfaceSpan(level.base, level.pitch, level.tiling, texelRow.row, level.byteX, texelSpan, rows.texels, true);
  else
    copySurfaceSpan(stencil.base, stencil.pitch, stencil.tiling, byteRow.row, stencil.byteX, byteSpan, rows.bytes,
                    true);
}

/// Where layer \p layer of the image lies in the stencil allocation: the
/// split plane's own place of the level and layer, or the separate
/// stencil's single image with a slice per sample.
bool stencilSideOf(const TextureObject& texture, GpuResource& allocation, const HvqResourceInfo& info, uint32_t face,
                   uint32_t level, uint32_t layer, uint8_t* base, uint32_t width, StencilSide& out) {
  const uint8_t tiling = mappedTilingOf(getTilingMode(info));
  if (splitStencilPlane(texture)) {
    uint64_t place = 0;
    uint32_t pitch = 0;
    if (!placeImageLayerIn(allocation, texture, face, level, layer, place, pitch))
      return false;
    out = sideAt(base, place, pitch, tiling, width);
    return true;
  }
  out = sideAt(base, 0, uint32_t(getPitch(info)), tiling, width);
  out.sampleRows = int64_t(getArrayPitch(info));
  return true;
}

} // namespace

GpuResource* textureStencilAllocation(const TextureObject& texture) {
  if (!hasDepthAndStencil(texture) || !texture.storage)
    return nullptr;
  if (splitStencilPlane(texture))
    return texture.storage->planes[1]->binding.altResource();
  return texture.storage->resource ? texture.storage->separateStencil : nullptr;
}

bool ensureSeparateStencil(GlContext* ctx, TextureObject& texture) {
  TextureStorage* storage = texture.storage;
  if (!storage || !storage->resource || storage->separateStencil || !hasDepthAndStencil(texture) ||
      texture.samples < 2 || texture.targetIndex != TextureTarget2DMultisample)
    return true;
  const TextureImage* base = textureImage(&texture, 0, 0);
  KernelBuffer* packed = storage->resource->kernelBuffer;
  if (!base || !packed || base->width <= 0 || base->height <= 0)
    return false;
  storage->separateStencil = createSurfaceResource(packed->device, kSurfaceUsageStencil, uint32_t(base->width),
                                                   uint32_t(base->height), kStencilBitsPerPixel,
                                                   uint32_t(texture.samples));
  if (!storage->separateStencil)
    return false;
  if (syncSeparateStencil(ctx, texture, StencilPlaneCopy::IntoStencilPlane))
    return true;
  destroySurfaceResource(storage->separateStencil);
  storage->separateStencil = nullptr;
  return false;
}

bool copyStencilPlane(GlContext* ctx, TextureObject& texture, const TextureImage& image, uint8_t* levelBase,
                      uint8_t levelTiling, StencilPlaneCopy direction) {
  GpuResource* allocation = textureStencilAllocation(texture);
  if (!allocation || !levelBase || image.level < 0 || !image.format || image.width <= 0)
    return true;
  const ImageLayout& layout = image.subresourceLayout;
  if (layout.entryCount == 0)
    return true;
  const HvqResourceInfo* info = layoutOf(allocation);
  const HvqResourceInfo* texelInfo = splitStencilPlane(texture) ? nullptr : layoutOf(texture.storage->resource);
  if (!info)
    return false;
  const uint32_t width = uint32_t(image.width);
  const uint32_t height = uint32_t(std::max(image.height, 1));
  const uint32_t samples = uint32_t(std::max(texture.samples, 1));
  const uint32_t texelBytes = std::max(image.format->bitsPerPixel / 8u, 1u);
  const uint32_t stencilByte = stencilByteOfTexel(*image.format);
  if (stencilByte >= texelBytes)
    return true;
  const uint32_t face = faceOfImage(texture, image);
  const uint32_t access = direction == StencilPlaneCopy::IntoLevel ? MapRead : MapWaitGpu;
  auto* stencilBase =
      static_cast<uint8_t*>(resources::lockResource(*allocation, stencilPlaneGpuOf(ctx), access, nullptr));
  if (!stencilBase)
    return false;
  SurfRes* tracking = splitStencilPlane(texture) ? texture.storage->planes[1] : nullptr;
  if (tracking && direction == StencilPlaneCopy::IntoLevel)
    tracking->notifyRead();
  else if (tracking)
    tracking->notifyReadWrite();
  const uint32_t blockWidth = samples <= 4 ? 2 : 4;
  const size_t texelRowBytes = size_t(width) * (samples > 1 ? blockWidth : 1) * texelBytes;
  std::unique_ptr<uint8_t[]> texels(new (std::nothrow) uint8_t[texelRowBytes]);
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[width]);
  bool copied = texels && bytes;
  const StencilCopyRows rows{width, texelBytes, stencilByte, texels.get(), bytes.get()};
  for (uint32_t layer = 0; copied && layer < layout.entryCount; ++layer) {
    StencilSide stencil{};
    if (!stencilSideOf(texture, *allocation, *info, face, uint32_t(image.level), layer, stencilBase, width, stencil)) {
      copied = false;
      break;
    }
    StencilSide level = sideAt(levelBase, offsetEntry(layout, layer).lockOffset, layout.pitch, levelTiling,
                               int64_t(width) * texelBytes);
    if (texelInfo)
      placeTexelSamples(*texelInfo, samples, level);
    for (uint32_t sample = 0; sample < samples; ++sample)
      for (uint32_t y = 0; y < height; ++y)
        copyStencilSampleRow(level, stencil, sample, y, rows, direction);
  }
  resources::unlockResource(*allocation);
  if (tracking && direction == StencilPlaneCopy::IntoStencilPlane) {
    const SurfaceAccessContext surfaceAccess = surfaceAccessContext(ctx);
    tracking->notifyOverwrite(&surfaceAccess, nullptr);
  }
  return copied;
}

bool syncSeparateStencil(GlContext* ctx, TextureObject& texture, StencilPlaneCopy direction) {
  TextureStorage* storage = texture.storage;
  TextureImage* image = textureImage(&texture, 0, 0);
  if (!storage || !storage->resource || !storage->separateStencil || !image)
    return true;
  GpuResource& packed = *storage->resource;
  const uint32_t access = direction == StencilPlaneCopy::IntoLevel ? MapWaitGpu : MapRead;
  auto* base = static_cast<uint8_t*>(resources::lockResource(packed, stencilPlaneGpuOf(ctx), access, nullptr));
  if (!base)
    return false;
  const bool copied =
      copyStencilPlane(ctx, texture, *image, base, resources::mappedTilingOfResource(packed), direction);
  resources::unlockResource(packed);
  return copied;
}

} // namespace qa
