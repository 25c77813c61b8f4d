// The CPU sides of the texture image transfers.
#include "core/pixel/detail/LevelTransfer.h"

#include "core/context/GlContext.h"
#include "core/pixel/PixelStore.h"
#include "core/pixel/RowCopy.h"
#include "core/resources/BufferObject.h"
#include "core/resources/BufferStore.h"
#include "core/resources/FormatUtilities.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"

#include <GL/glcorearb.h>

#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace qa::pixel {
namespace {

GpuContextState *gpuStateOf(GlContext *ctx) {
  if (!ctx || !ctx->commandBuffer)
    return nullptr;
  return std::launder(reinterpret_cast<GpuContextState *>(ctx->hardwareContextRegion));
}

} // namespace

LevelMapping::LevelMapping(GlContext *ctx, TextureObject *texture, const TextureImage &image, bool write) {
  layout_ = image.activeLayout;
  if (!layout_)
    return;
  if (layout_ == &image.placement) {
    base_ = static_cast<uint8_t *>(image.placement.dataBlock);
    return;
  }
  resource_ = resources::getTextureGpuResource(texture, -1);
  if (resource_)
    base_ = static_cast<uint8_t *>(
        resources::lockResource(*resource_, gpuStateOf(ctx), write ? MapWaitGpu : MapRead, nullptr));
  if (!base_)
    resource_ = nullptr;
}

LevelMapping::~LevelMapping() {
  if (resource_)
    resources::unlockResource(*resource_);
}

uint8_t *LevelMapping::slice(uint32_t slice) const {
  if (!base_ || (slice > 0 && slice >= layout_->entryCount))
    return nullptr;
  return base_ + (layout_->entryCount ? offsetEntry(*layout_, slice).lockOffset : 0);
}

BufferObject *boundPixelBuffer(const GlContext *ctx, uint32_t selector) {
  const uint32_t binding = selector == kPixelStorePack ? kPixelStorePack : kPixelStoreUnpack;
  BufferObject *buffer = ctx->vertexArrayBindings.buffers[binding];
  return buffer && buffer->name && buffer->size > 0 ? buffer : nullptr;
}

PixelBufferMapping::PixelBufferMapping(GlContext *ctx, BufferObject *buffer, uint32_t access)
    : stores_(storeContextFor(ctx)), buffer_(buffer) {
  if (buffer_)
    base_ = static_cast<uint8_t *>(resources::mapBufferStoreForAccess(stores_, buffer_->store, access));
}

PixelBufferMapping::~PixelBufferMapping() {
  if (base_)
    buffer_->store.unmap(stores_);
}

GLenum checkPixelBufferRange(const GlContext *ctx, uint32_t selector, const void *pixels, int32_t width, int32_t height,
                             int32_t depth, uint32_t formatClass, uint32_t typeCode) {
  const BufferObject *buffer =
      ctx->vertexArrayBindings.buffers[selector == kPixelStorePack ? kPixelStorePack : kPixelStoreUnpack];
  if (!buffer || !buffer->name || ctx->displayListExecution)
    return 0;
  const bool persistentlyMapped = buffer->immutable && (buffer->accessFlags & GL_MAP_PERSISTENT_BIT);
  if ((buffer->mapped && !persistentlyMapped) || buffer->size <= 0)
    return GL_INVALID_OPERATION;
  const uintptr_t offset = reinterpret_cast<uintptr_t>(pixels);
  const uint32_t element = componentTypeByteSize(typeCode);
  if (element > 1 && offset % element != 0)
    return GL_INVALID_OPERATION;
  // 64-bit throughout: huge skips or row lengths must not wrap into an
  // extent the buffer seems to hold.
  const int64_t extent = computeClientImageOffset(ctx, selector, width, height, depth, typeCode, formatClass);
  if (extent < 0 || offset > uintptr_t(std::numeric_limits<int64_t>::max() - extent) ||
      int64_t(offset) + extent > buffer->size)
    return GL_INVALID_OPERATION;
  return 0;
}

bool describeClientSlice(const GlContext *ctx, int32_t width, int32_t height, int32_t imageIndex, FormatId format,
                         uint8_t *base, PixelConvImage &out, uint32_t &swapUnit) {
  ClientImageDescription client{};
  if (!describeClientImage(ctx, width, height, imageIndex, format, 1, base, client))
    return false;
  out.format = format;
  out.width = client.width;
  out.height = client.height;
  out.rowStride = client.image.rowPitch;
  out.pixelStride = client.image.bytesPerTexel;
  out.colourSpace = 0;
  out.data = client.image.data;
  swapUnit = client.swapUnit;
  return true;
}

int32_t levelFormatId(const TextureImage &image) { return image.format ? image.format->formatId : -1; }

PixelConvImage describeLevelSlice(const TextureImage &image, const ImageLayout &layout, int32_t width, int32_t height,
                                  uint8_t *data) {
  PixelConvImage level{};
  const int32_t id = levelFormatId(image);
  const FormatInfo *info = id >= 0 ? lookupFormatInfo(uint32_t(id)) : nullptr;
  level.format = FormatId(id);
  level.width = width;
  level.height = height;
  level.rowStride = layout.pitch;
  level.pixelStride = info ? info->bytesPerPixel : 0;
  level.data = data;
  return level;
}

bool transferRows(const PixelConvImage &source, const PixelConvImage &destination, bool plainCopy, uint32_t swapUnit,
                  bool swapSource) {
  const bool sameTexels = source.pixelStride == destination.pixelStride;
  const bool copy = plainCopy && sameTexels;
  if (!copy && !canConvertFormats(source.format, destination.format))
    return false;
  const int64_t sourceRow = source.pixelStride * source.width;
  std::unique_ptr<uint8_t[]> staging;
  if (swapUnit) {
    staging.reset(new (std::nothrow) uint8_t[size_t(swapSource ? sourceRow : destination.pixelStride * source.width)]);
    if (!staging)
      return false;
  }
  PixelConvImage from = source;
  PixelConvImage into = destination;
  from.height = into.height = 1;
  for (int32_t row = 0; row < source.height; ++row) {
    uint8_t *const target = into.data;
    if (swapUnit && swapSource) {
      copyRowSwapped(staging.get(), from.data, uint64_t(sourceRow), swapUnit);
      PixelConvImage swapped = from;
      swapped.data = staging.get();
      if (copy)
        std::memcpy(into.data, swapped.data, size_t(sourceRow));
      else
        convertImage(swapped, into, false);
    } else if (swapUnit) {
      PixelConvImage staged = into;
      staged.data = staging.get();
      if (copy)
        std::memcpy(staged.data, from.data, size_t(sourceRow));
      else
        convertImage(from, staged, false);
      copyRowSwapped(target, staging.get(), uint64_t(destination.pixelStride * source.width), swapUnit);
    } else if (copy) {
      std::memcpy(into.data, from.data, size_t(sourceRow));
    } else {
      convertImage(from, into, false);
    }
    from.data += source.rowStride;
    into.data += destination.rowStride;
  }
  return true;
}

} // namespace qa::pixel
