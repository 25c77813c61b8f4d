// The copy operations of image copies, their call observer, and the CPU copy
// between two texture storages.
#include "core/resources/ImageCopyOperations.h"

#include "core/context/GlContext.h"
#include "core/pixel/RowCopy.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/ImageCopyOnGpu.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureStencilPlanes.h"
#include "core/resources/TextureStorage.h"
#include "memory/ResourceFlags.h"
#include "memory/ResourceInfoAccessors.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/SurfaceRegionBlit.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"

#include <algorithm>
#include <memory>
#include <new>

namespace qa {
namespace {

ImageCopyObserver gObserver = nullptr;

void record(const ImageCopyRecord& entry) {
  if (gObserver)
    gObserver(entry);
}

/// The hardware half of a context that has one; null otherwise.
GpuContextState* hardwareOf(GlContext* ctx) {
  if (!ctx || !ctx->commandBuffer)
    return nullptr;
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

/// One side of a CPU copy: where the image's layer starts in its mapped
/// storage, and how it is addressed: rows \p pitch bytes apart, laid out
/// as \p tiling (a SurfaceTiling) says.
/// A texture side also names its texture and level, whose texels are
/// kept in step with the allocations beside them around the copy.
struct CopySide {
  GpuResource* resource;
  uint64_t layerOffset;
  uint32_t pitch;
  uint8_t tiling;
  uint32_t blockWidth, blockHeight;
  TextureObject* texture;
  const TextureImage* image;
  /// A multisample texture's samples: side by side in blocks of
  /// sampleBlockWidth x sampleBlockHeight elements, or sampleSlices
  /// slices sampleRows rows apart.
  uint32_t sampleBlockWidth = 1, sampleBlockHeight = 1, sampleSlices = 1;
  int64_t sampleRows = 0;
};

/// How the texels of a multisample texture's allocation place their
/// samples: side by side for depth and stencil layouts, else a slice each.
void placeSideSamples(const HvqResourceInfo& info, uint32_t samples, CopySide& side) {
  if (samples <= 1)
    return;
  HvqResourceFlags flags{};
  getResourceFlags(flags, info);
  if (flags.has(HvqFlag::depthSurface) || flags.has(HvqFlag::separateStencil)) {
    side.sampleBlockWidth = samples <= 4 ? 2 : 4;
    side.sampleBlockHeight = samples / side.sampleBlockWidth;
    return;
  }
  side.sampleSlices = samples;
  side.sampleRows = int64_t(getArrayPitch(info));
}

bool describeSide(TextureObject* texture, uint32_t face, uint32_t level, uint32_t layer, CopySide& side) {
  // The level lives in the resource its layout was placed in, whichever
  // plane of a split depth-stencil storage is sampled.
  side.resource = resources::getTextureLevelResource(texture);
  if (!side.resource || !side.resource->kernelBuffer || !texture->format)
    return false;
  const TextureImage& image = *textureImage(texture, face, level);
  side.texture = texture;
  side.image = &image;
  if (const HvqResourceInfo* info = side.resource->kernelBuffer->resourceInfo)
    placeSideSamples(*info, uint32_t(std::max(texture->samples, 1)), side);
  const ImageLayout& layout = image.subresourceLayout;
  if (layer >= layout.entryCount)
    return false;
  side.layerOffset = offsetEntry(layout, layer).lockOffset;
  side.pitch = layout.pitch;
  side.tiling = resources::mappedTilingOfResource(*side.resource);
  const bool compressed = isCompressedPixelFormat(*texture->format);
  side.blockWidth = compressed ? texture->format->blockWidth : 1;
  side.blockHeight = compressed ? texture->format->blockHeight : 1;
  return true;
}

uint32_t elementBytes(const PixelFormatDescriptor& format) {
  return isCompressedPixelFormat(format) ? compressedBlockBits(format) / 8 : format.bitsPerPixel / 8u;
}

/// One side of a copy for a renderbuffer's surface: its storage's device
/// allocation, or its tracking's (first made to hold the surface's
/// contents, a pending clear carried out), addressed from its start with
/// the allocation's own pitch, its samples placed as that allocation
/// places them.
bool describeSurfaceSide(GlContext* ctx, RenderSurface* surface, CopySide& side) {
  settleTrackedSurfaceForCpu(surface, ctx);
  side.resource = surfaceImageResource(surface);
  if (!side.resource || !side.resource->kernelBuffer || !side.resource->kernelBuffer->resourceInfo ||
      !surface->format)
    return false;
  const HvqResourceInfo& info = *side.resource->kernelBuffer->resourceInfo;
  placeSideSamples(info, uint32_t(std::max(surface->allocatedSamples, 1)), side);
  const uint64_t pitch = getPitch(info);
  if (pitch == 0 || pitch > UINT32_MAX)
    return false;
  side.layerOffset = 0;
  side.pitch = uint32_t(pitch);
  side.tiling = resources::mappedTilingOfResource(*side.resource);
  side.blockWidth = side.blockHeight = 1;
  return true;
}

/// Row \p row of a side's layer and its byte \p byteX, as the mapping
/// addresses them from its start.
struct SideSpan {
  int64_t row, byteX;
};

SideSpan spanOf(const CopySide& side, uint64_t row, uint64_t byteX) {
  if (side.pitch == 0)
    return {0, int64_t(side.layerOffset + byteX)};
  return {int64_t(side.layerOffset / side.pitch + row), int64_t(side.layerOffset % side.pitch + byteX)};
}

/// Copies the region between the two mappings through \p staging (the
/// whole region): every source row is read before any destination row is
/// written, so overlapping regions of one image move as one.
void copyRows(uint8_t* sourceBase, const CopySide& source, int32_t sourceX, int32_t sourceY, uint8_t* destinationBase,
              const CopySide& destination, int32_t destinationX, int32_t destinationY, uint32_t elementsWide,
              uint32_t rows, uint32_t bytes, uint8_t* staging) {
  const uint64_t sourceColumn = uint64_t(sourceX / int32_t(source.blockWidth)) * bytes;
  const uint64_t destinationColumn = uint64_t(destinationX / int32_t(destination.blockWidth)) * bytes;
  const uint64_t sourceRow = uint64_t(sourceY / int32_t(source.blockHeight));
  const uint64_t destinationRow = uint64_t(destinationY / int32_t(destination.blockHeight));
  const int64_t rowBytes = int64_t(elementsWide) * bytes;
  for (uint32_t r = 0; r < rows; ++r) {
    const SideSpan from = spanOf(source, sourceRow + r, sourceColumn);
    copySurfaceSpan(sourceBase, source.pitch, source.tiling, from.row, from.byteX, rowBytes,
                    staging + int64_t(r) * rowBytes, false);
  }
  for (uint32_t r = 0; r < rows; ++r) {
    const SideSpan to = spanOf(destination, destinationRow + r, destinationColumn);
    copySurfaceSpan(destinationBase, destination.pitch, destination.tiling, to.row, to.byteX, rowBytes,
                    staging + int64_t(r) * rowBytes, true);
  }
}

/// Maps both sides (one mapping when they share an allocation) and copies
/// the region of elements of \p bytes bytes; false when a mapping fails.
bool copyBetweenSides(GlContext* ctx, const CopySide& from, int32_t sourceX, int32_t sourceY, const CopySide& to,
                      int32_t destinationX, int32_t destinationY, int32_t width, int32_t height, uint32_t bytes) {
  // Samples placed alike on both sides move with their texels: a block of
  // samples side by side is that many elements, slices are copied each.
  const bool samplesAlike = from.sampleBlockWidth == to.sampleBlockWidth &&
                            from.sampleBlockHeight == to.sampleBlockHeight && from.sampleSlices == to.sampleSlices;
  const uint32_t blockWidth = samplesAlike ? from.sampleBlockWidth : 1;
  const uint32_t blockHeight = samplesAlike ? from.sampleBlockHeight : 1;
  const uint32_t slices = samplesAlike ? from.sampleSlices : 1;
  sourceX *= int32_t(blockWidth);
  destinationX *= int32_t(blockWidth);
  width *= int32_t(blockWidth);
  sourceY *= int32_t(blockHeight);
  destinationY *= int32_t(blockHeight);
  height *= int32_t(blockHeight);
  const uint32_t elementsWide = uint32_t(width) / from.blockWidth;
  const uint32_t rows = uint32_t(height) / from.blockHeight;
  if (elementsWide == 0 || rows == 0 || bytes == 0)
    return true;
  std::unique_ptr<uint8_t[]> staging(new (std::nothrow) uint8_t[size_t(elementsWide) * bytes * rows]);
  if (!staging)
    return false;
  GpuContextState* gpu = hardwareOf(ctx);
  const bool oneResource = from.resource->kernelBuffer == to.resource->kernelBuffer;
  auto* target = static_cast<uint8_t*>(resources::lockResource(*to.resource, gpu, MapWaitGpu, nullptr));
  if (!target)
    return false;
  auto* origin = oneResource ? target : static_cast<uint8_t*>(resources::lockResource(*from.resource, gpu, MapRead, nullptr));
  if (!origin) {
    resources::unlockResource(*to.resource);
    return false;
  }
  // The stencil (and float depth) the GPU wrote beside the texels reach
  // the source's texels and the destination's, which the copy rewrites
  // only in part; the written texels then go back beside the destination.
  bool synced = !from.texture ||
                copyStencilPlane(ctx, *from.texture, *from.image, origin, from.tiling, BesideTexelsCopy::IntoTexels);
  synced = synced && (!to.texture || copyStencilPlane(ctx, *to.texture, *to.image, target, to.tiling,
                                                      BesideTexelsCopy::IntoTexels));
  for (uint32_t slice = 0; synced && slice < slices; ++slice) {
    CopySide fromSlice = from, toSlice = to;
    fromSlice.layerOffset += uint64_t(slice) * uint64_t(from.sampleRows) * from.pitch;
    toSlice.layerOffset += uint64_t(slice) * uint64_t(to.sampleRows) * to.pitch;
    copyRows(origin, fromSlice, sourceX, sourceY, target, toSlice, destinationX, destinationY, elementsWide, rows,
             bytes, staging.get());
  }
  if (synced) {
    if (to.texture)
      copyStencilPlane(ctx, *to.texture, *to.image, target, to.tiling, BesideTexelsCopy::OutOfTexels);
  }
  if (!oneResource)
    resources::unlockResource(*from.resource);
  resources::unlockResource(*to.resource);
  return synced;
}

/// The bytes of one element both sides hold; 0 (nothing to copy) when a
/// side has no format or the two sizes differ, as a depth-stencil texture
/// against one plane's surface does.
uint32_t sharedElementBytes(const PixelFormatDescriptor* a, const PixelFormatDescriptor* b) {
  if (!a || !b)
    return 0;
  const uint32_t bytes = elementBytes(*a);
  return bytes == elementBytes(*b) ? bytes : 0;
}

} // namespace

void setImageCopyObserver(ImageCopyObserver observer) { gObserver = observer; }

bool copyImageTextureLayer(GlContext* ctx, TextureObject* source, uint32_t sourceFace, uint32_t sourceLevel,
                           int32_t sourceX, int32_t sourceY, uint32_t sourceLayer, TextureObject* destination,
                           RenderSurface**, uint32_t destinationFace, uint32_t destinationLevel,
                           int32_t destinationX, int32_t destinationY, uint32_t destinationLayer, int32_t width,
                           int32_t height, bool border) {
  record({ImageCopyCall::TextureLayer, source, destination, nullptr, nullptr, int32_t(sourceFace),
          int32_t(sourceLevel), sourceX, sourceY, int32_t(sourceLayer), int32_t(destinationFace),
          int32_t(destinationLevel), destinationX, destinationY, int32_t(destinationLayer), width, height, border,
          source->depthStencilPlane});
  if (!border && copyTextureToTextureOnGpu(ctx, source, sourceFace, sourceLevel, sourceX, sourceY, int32_t(sourceLayer),
                                           destination, destinationFace, destinationLevel, destinationX, destinationY,
                                           int32_t(destinationLayer), width, height))
    return true;
  CopySide from{}, to{};
  // Storages the device did not place hold nothing to copy.
  if (!describeSide(source, sourceFace, sourceLevel, sourceLayer, from) ||
      !describeSide(destination, destinationFace, destinationLevel, destinationLayer, to))
    return true;
  return copyBetweenSides(ctx, from, sourceX, sourceY, to, destinationX, destinationY, width, height,
                          elementBytes(*source->format));
}

bool copyImageRenderbufferToTexture(GlContext* ctx, RenderSurface* source, int32_t sourceX, int32_t sourceY,
                                    TextureObject* destination, RenderSurface**, uint32_t face, uint32_t level,
                                    int32_t destinationX, int32_t destinationY, uint32_t layer, int32_t width,
                                    int32_t height) {
  record({ImageCopyCall::RenderbufferToTexture, source, destination, nullptr, nullptr, 0, 0, sourceX, sourceY, 0,
          int32_t(face), int32_t(level), destinationX, destinationY, int32_t(layer), width, height, false,
          destination->depthStencilPlane});
  if (source && copySurfaceRegionOnGpu(ctx, source, source->format, sourceX, sourceY,
                                       textureImageForSurfaceCopy(ctx, destination, face, level), destination->format,
                                       destinationX, destinationY, width, height))
    return true;
  CopySide from{}, to{};
  const uint32_t bytes = sharedElementBytes(source ? source->format : nullptr, destination->format);
  if (bytes == 0 || !describeSurfaceSide(ctx, source, from) || !describeSide(destination, face, level, layer, to))
    return true;
  return copyBetweenSides(ctx, from, sourceX, sourceY, to, destinationX, destinationY, width, height, bytes);
}

bool copyImageTextureToRenderbuffer(GlContext* ctx, TextureObject* source, RenderSurface**, int32_t, uint32_t face,
                                    uint32_t level, int32_t sourceX, int32_t sourceY, uint32_t layer,
                                    RenderSurface* destination, int32_t destinationX, int32_t destinationY,
                                    int32_t width, int32_t height, bool border) {
  record({ImageCopyCall::TextureToRenderbuffer, source, destination, nullptr, nullptr, int32_t(face), int32_t(level),
          sourceX, sourceY, int32_t(layer), 0, 0, destinationX, destinationY, 0, width, height, border,
          source->depthStencilPlane});
  if (!border && destination &&
      copySurfaceRegionOnGpu(ctx, textureImageForSurfaceCopy(ctx, source, face, level), source->format, sourceX,
                             sourceY, destination, destination->format, destinationX, destinationY, width, height))
    return true;
  CopySide from{}, to{};
  const uint32_t bytes = sharedElementBytes(source->format, destination ? destination->format : nullptr);
  if (bytes == 0 || !describeSide(source, face, level, layer, from) || !describeSurfaceSide(ctx, destination, to))
    return true;
  return copyBetweenSides(ctx, from, sourceX, sourceY, to, destinationX, destinationY, width, height, bytes);
}

bool copyImageSurfaceRegion(GlContext* ctx, RenderSurface* source, int32_t sourceX, int32_t sourceY,
                            RenderSurface* destination, int32_t destinationX, int32_t destinationY, int32_t width,
                            int32_t height) {
  record({ImageCopyCall::SurfaceRegion, source, destination, nullptr, nullptr, 0, 0, sourceX, sourceY, 0, 0, 0,
          destinationX, destinationY, 0, width, height, false, 0});
  if (source && destination &&
      copySurfaceRegionOnGpu(ctx, source, source->format, sourceX, sourceY, destination, destination->format,
                             destinationX, destinationY, width, height))
    return true;
  CopySide from{}, to{};
  const uint32_t bytes = sharedElementBytes(source ? source->format : nullptr, destination ? destination->format : nullptr);
  if (bytes == 0 || !describeSurfaceSide(ctx, source, from) || !describeSurfaceSide(ctx, destination, to))
    return true;
  return copyBetweenSides(ctx, from, sourceX, sourceY, to, destinationX, destinationY, width, height, bytes);
}

void copyImageDepthStencilRegion(GlContext* ctx, const int32_t sourceRect[4], const int32_t destinationRect[4],
                                 GLenum filter, uint32_t, RenderSurface* sourceDepth, RenderSurface* destinationDepth,
                                 RenderSurface* sourceStencil, RenderSurface* destinationStencil, uint32_t) {
  record({ImageCopyCall::DepthStencilRegion, sourceDepth, destinationDepth, sourceStencil, destinationStencil, 0, 0,
          sourceRect[0], sourceRect[1], 0, 0, 0, destinationRect[0], destinationRect[1], 0,
          int64_t(sourceRect[2]) - sourceRect[0], int64_t(sourceRect[3]) - sourceRect[1], false, 0});
  const BlitRegionEdges edges{sourceRect[0],      sourceRect[1],      sourceRect[2],      sourceRect[3],
                              destinationRect[0], destinationRect[1], destinationRect[2], destinationRect[3]};
  // The copy writes its rectangle alone: cut to it, a multisampled stencil
  // destination keeps the samples around it instead of taking a copy of
  // the whole image.
  const BlitRect kept{destinationRect[0], destinationRect[1], destinationRect[2] - destinationRect[0],
                      destinationRect[3] - destinationRect[1]};
  if (sourceDepth && destinationDepth)
    blitDepthStencilRegion(ctx, edges, filter, &kept, sourceDepth, destinationDepth, nullptr, nullptr);
  if (sourceStencil && destinationStencil)
    blitDepthStencilRegion(ctx, edges, filter, &kept, nullptr, nullptr, sourceStencil, destinationStencil);
}

} // namespace qa
