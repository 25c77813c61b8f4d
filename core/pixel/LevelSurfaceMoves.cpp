// Level moves from system-memory copies into the GPU surface.
#include "core/pixel/LevelSurfaceMoves.h"

#include "core/context/GlContext.h"
#include "core/pixel/LevelStorage.h"
#include "core/pixel/RowCopy.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/GpuResource.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureFastClears.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureStencilPlanes.h"
#include "core/resources/TextureStorage.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/SurfRes.h"
#include "memory/ResourceInfoAccessors.h"

#include <algorithm>
#include <new>

namespace qa {
namespace {

constexpr uint32_t kMaxLevels = 32;

GpuContextState* hardwareOfContext(GlContext* ctx) {
  if (!ctx || !ctx->commandBuffer)
    return nullptr;
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

uint32_t levelCount(const GlContext* ctx) {
  const uint32_t count = ctx->info.limits.textureLevelCount;
  return count < kMaxLevels ? count : kMaxLevels;
}

/// The storage was made for another level-0 size or internal format.
bool storageIsStale(const TextureObject& texture) {
  return texture.allocatedWidth != texture.width || texture.allocatedHeight != texture.height ||
         texture.allocatedDepth != texture.depth || texture.allocatedInternalFormat != texture.internalFormat;
}

/// Levels that lived in the released surface fall back to their copies.
void forgetSurfaceLevels(const GlContext* ctx, TextureObject& texture) {
  for (uint32_t f = 0; f < texture.faceCount; ++f) {
    TextureFace& face = texture.faces[f];
    for (uint32_t n = 0; n < levelCount(ctx); ++n) {
      if (!((face.allocatedLevelMask >> n) & 1u))
        continue;
      TextureImage& image = *textureImage(&texture, f, n);
      image.activeLayout = image.placement.dataBlock ? &image.placement : nullptr;
    }
    face.allocatedLevelMask = 0;
  }
}

/// A render surface of an image and its depth and stencil companions let
/// go of the memory they alias.
void dropSurfaceAlias(RenderSurface* surface) {
  if (!surface || !surface->storage)
    return;
  SurfaceStorage& storage = *surface->storage;
  storage.setDeviceResource(nullptr);
  for (RenderSurface* companion : {storage.getDepthSurface(), storage.getStencilSurface()})
    if (companion && companion != surface && companion->storage)
      companion->storage->setDeviceResource(nullptr);
}

/// Releases the storage's single allocation. The render surfaces of the
/// texture's images alias it (an attachment keeps them): they let go of it
/// first, so that nothing reaches the released memory; the next attachment
/// binds them to the memory that replaces it.
void disposeStorageResource(const GlContext* ctx, TextureObject& texture) {
  TextureStorage& storage = *texture.storage;
  if (!storage.wholeResource())
    return;
  for (uint32_t f = 0; f < texture.faceCount; ++f)
    for (uint32_t n = 0; n < levelCount(ctx); ++n) {
      TextureImage& image = *textureImage(&texture, f, n);
      for (int32_t i = 0; image.renderSurfaces && i < image.renderSurfaceCount; ++i)
        dropSurfaceAlias(image.renderSurfaces[i]);
      dropSurfaceAlias(image.layeredSurface);
    }
  // A tracked colour allocation goes with its tracking.
  if (storage.resource)
    storage.resource->dispose(nullptr, storage.resource);
  storage.importedPlacement = {};
}

void releaseStaleStorage(const GlContext* ctx, TextureObject& texture) {
  TextureStorage& storage = *texture.storage;
  if (!storage.resource && !storage.planes[0] && !storage.planes[1])
    return;
  disposeStorageResource(ctx, texture);
  releaseTexturePlanes(storage);
  forgetSurfaceLevels(ctx, texture);
  texture.singleLevelMode = 0;
}

/// Placing the images points every level at the surface; those still in
/// their copies read from the copies until they are flushed.
void keepCopiesActive(const GlContext* ctx, TextureObject& texture) {
  for (uint32_t f = 0; f < texture.faceCount; ++f)
    for (uint32_t n = 0; n < levelCount(ctx); ++n) {
      TextureImage& image = *textureImage(&texture, f, n);
      if (image.placement.dataBlock)
        image.activeLayout = &image.placement;
    }
}

void stepChangeCount(TextureObject& texture) {
  if (++texture.changeCount == 0)
    texture.changeCount = 1;
}

bool anyLevelInSurface(const TextureObject& texture) {
  for (uint32_t f = 0; f < texture.faceCount; ++f)
    if (texture.faces[f].allocatedLevelMask != 0)
      return true;
  return false;
}

/// The layout the CPU sees a locked resource's memory in.
uint8_t lockedTiling(const GpuResource& resource) {
  const HvqResourceInfo* info = resource.kernelBuffer ? resource.kernelBuffer->resourceInfo : nullptr;
  return info ? mappedTilingOf(getTilingMode(*info)) : kMappedLinear;
}

/// Copies \p image between its system-memory copy and its place in the
/// surface locked at \p base, slice by slice: into the surface when
/// \p toSurface. A tiled surface is walked in its tiling, each row of the
/// copy to the surface row its place starts on.
void moveLevelRows(const TextureImage& image, ImageLayout& copy, const ImageLayout& surfaceLayout, uint8_t* base,
                   uint8_t tiling, bool toSurface) {
  ImageLayout mapped = surfaceLayout;
  mapped.dataBlock = base;
  if (tiling == kMappedLinear) {
    if (toSurface)
      copyLevelMemory(image, mapped, copy);
    else
      copyLevelMemory(image, copy, mapped);
    return;
  }
  const int64_t pitch = surfaceLayout.pitch;
  if (!copy.dataBlock || pitch <= 0)
    return;
  const uint32_t slices = std::min(std::max(copy.entryCount, 1u), std::max(surfaceLayout.entryCount, 1u));
  for (uint32_t s = 0; s < slices; ++s) {
    const uint64_t place = surfaceLayout.entryCount ? offsetEntry(surfaceLayout, s).lockOffset : 0;
    const int64_t firstRow = int64_t(place / uint64_t(pitch));
    const int64_t byteX = int64_t(place % uint64_t(pitch));
    const int64_t rowBytes = std::min(int64_t(copy.pitch), pitch - byteX);
    auto* rows = static_cast<uint8_t*>(copy.dataBlock) + (copy.entryCount ? offsetEntry(copy, s).lockOffset : 0);
    for (int32_t r = 0; r < image.heightBlocks; ++r)
      copySurfaceSpan(base, pitch, tiling, firstRow + r, byteX, rowBytes, rows + int64_t(r) * copy.pitch, toSurface);
  }
}

/// Reads the surface's texels of \p image into its system-memory copy,
/// allocating the copy first when it has none.
bool saveLevelToSystemCopy(GlContext* ctx, TextureObject* texture, uint32_t face, TextureImage& image) {
  resolveTextureFastClears(ctx, texture);
  resolveTextureDepthClears(ctx, texture);
  if (!image.placement.dataBlock && !allocateLevelSystemCopy(*texture, texture->faces[face], image))
    return false;
  GpuResource* resource = resources::getTextureLevelResource(texture);
  auto* base = resource ? static_cast<uint8_t*>(
                              resources::lockResource(*resource, hardwareOfContext(ctx), MapRead, nullptr))
                        : nullptr;
  if (!base)
    return false;
  const uint8_t tiling = lockedTiling(*resource);
  // The saved texels carry the stencil the stencil plane holds.
  const bool pulled = copyStencilPlane(ctx, *texture, image, base, tiling, BesideTexelsCopy::IntoTexels);
  if (pulled)
    moveLevelRows(image, image.placement, image.subresourceLayout, base, tiling, false);
  resources::unlockResource(*resource);
  if (!pulled)
    return false;
  image.activeLayout = &image.placement;
  return true;
}

bool isMultisampleTarget(uint32_t index) {
  return index == TextureTarget2DMultisample || index == TextureTarget2DMultisampleArray ||
         index == TextureTargetProxy2DMultisample || index == TextureTargetProxy2DMultisampleArray;
}

bool giveLevelSystemCopy(TextureObject* texture, uint32_t face, TextureImage& image) {
  if (isMultisampleTarget(texture->targetIndex))
    return false;
  if (!image.placement.dataBlock && !allocateLevelSystemCopy(*texture, texture->faces[face], image))
    return false;
  image.activeLayout = &image.placement;
  return true;
}

bool hasSurface(const TextureObject& texture) {
  const TextureStorage& storage = *texture.storage;
  return storage.resource || storage.planes[texture.selectedDepthStencilPlane()];
}

/// Whether the storage about to be made for \p base (level 0) holds that
/// level alone: a mutable 1D array whose level is larger than the layout
/// rule's single-level size, of a colour format, with no level above 0
/// defined yet (one would regrow the storage at once).
bool takesSingleLevel(const GlContext* ctx, const TextureObject& texture, const TextureImage& base) {
  if (texture.immutable || texture.targetIndex != TextureTarget1DArray || !base.format)
    return false;
  for (uint32_t n = 1; n < levelCount(ctx); ++n)
    if (textureImage(&texture, 0, n)->width > 0)
      return false;
  bool singleLevel = false;
  chooseLayoutTemplate(texture.targetIndex, *base.format, levelSystemCopySize(texture.targetIndex, base).size, false,
                       false, &singleLevel);
  return singleLevel;
}

/// Allocates the GPU surface of a texture's chain from its level-0 image
/// and places every image in it; levels that have copies keep reading
/// them. Unless \p wholeChain, a storage that takesSingleLevel holds level
/// 0 alone (single-level mode). The allocation's status;
/// StorageNotAttached when the images cannot be placed (the surface is
/// released again).
int32_t makeSurface(GlContext* ctx, TextureObject* texture, bool wholeChain) {
  const TextureImage* base = textureImage(texture, 0, 0);
  if (!base || !base->format || base->width <= 0)
    return StorageFailed;
  stepChangeCount(*texture);
  // A mutable texture's storage holds the chain from its level-0 image.
  if (!texture->immutable) {
    texture->singleLevelMode = !wholeChain && takesSingleLevel(ctx, *texture, *base) ? 1 : 0;
    texture->storageLevels = texture->singleLevelMode ? 1 : base->levelsFromHere > 0 ? base->levelsFromHere : 1;
  }
  const int32_t status = allocateTextureStorage(ctx, texture, *base);
  if (status != StorageAllocated) {
    texture->singleLevelMode = 0;
    return status;
  }
  GpuResource* resource = resources::getTextureLevelResource(texture);
  if (resource && !placeTextureImages(*resource, *texture)) {
    releaseStaleStorage(ctx, *texture);
    return StorageNotAttached;
  }
  keepCopiesActive(ctx, *texture);
  return StorageAllocated;
}

/// Whether a level of \p levelMask lies beyond a single-level storage.
bool needsLevelsBeyondStorage(const TextureObject& texture, uint32_t levelMask) {
  return texture.singleLevelMode && (levelMask & ~1u) != 0;
}

} // namespace

bool regrowTextureStorage(GlContext* ctx, TextureObject* texture) {
  // Level 0 of every face in the old storage is read out into its copy,
  // the one place that outlives the release.
  for (uint32_t f = 0; f < texture->faceCount; ++f)
    if ((texture->faces[f].allocatedLevelMask & 1u) &&
        !saveLevelToSystemCopy(ctx, texture, f, *textureImage(texture, f, 0)))
      return false;
  releaseStaleStorage(ctx, *texture);
  if (makeSurface(ctx, texture, true) != StorageAllocated)
    return false;
  // Each saved level 0 moves into the new storage; one that cannot stays in
  // its copy and moves at the next check.
  for (uint32_t f = 0; f < texture->faceCount; ++f) {
    TextureImage& image = *textureImage(texture, f, 0);
    if (image.placement.dataBlock)
      copyLevelSystemCopyToSurface(ctx, texture, f, image);
  }
  return true;
}

bool extendTextureLevelChain(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level) {
  return regrowTextureStorage(ctx, texture);
}

bool ensureTextureLevelStorage(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level) {
  TextureImage& image = *textureImage(texture, face, level);
  TextureFace& record = texture->faces[face];
  const uint32_t bit = 1u << level;
  if (image.activeLayout) {
    if (image.placement.dataBlock && (record.allocatedLevelMask & bit))
      releaseLevelSurfaceUse(ctx, texture, face, level);
    return true;
  }
  if (!(record.placeInSurfaceMask & bit))
    return giveLevelSystemCopy(texture, face, image);
  if (!hasSurface(*texture)) {
    const int32_t status = makeSurface(ctx, texture, false);
    if (status == StorageFailed)
      return false;
    if (status != StorageAllocated)
      return giveLevelSystemCopy(texture, face, image);
    for (uint32_t f = 0; f < texture->faceCount; ++f)
      texture->faces[f].allocatedLevelMask |= 1u;
  }
  if (needsLevelsBeyondStorage(*texture, bit) && !extendTextureLevelChain(ctx, texture, face, level))
    return false;
  image.activeLayout = &image.subresourceLayout;
  record.allocatedLevelMask |= bit;
  return true;
}

void releaseLevelSurfaceUse(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level) {
  TextureFace& record = texture->faces[face];
  TextureImage& image = *textureImage(texture, face, level);
  if ((record.allocatedLevelMask >> level) & 1u) {
    image.activeLayout = image.placement.dataBlock ? &image.placement : nullptr;
    record.allocatedLevelMask &= ~(1u << level);
  }
  TextureStorage& storage = *texture->storage;
  if (!storage.resource && !storage.planes[texture->selectedDepthStencilPlane()])
    return;
  if (anyLevelInSurface(*texture))
    return;
  resizeOffsetTable(image.subresourceLayout, 0);
  disposeStorageResource(ctx, *texture);
  releaseTexturePlanes(storage);
  texture->singleLevelMode = 0;
}

void releaseTextureLevel(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level) {
  releaseLevelSurfaceUse(ctx, texture, face, level);
  TextureImage& image = *textureImage(texture, face, level);
  freeLevelSystemCopy(texture->faces[face], image);
  image.activeLayout = nullptr;
}

bool moveLevelsToSystemCopies(GlContext* ctx, TextureObject* texture) {
  for (uint32_t f = 0; f < texture->faceCount; ++f) {
    const uint32_t inSurface = texture->faces[f].allocatedLevelMask;
    for (uint32_t n = 1; n < levelCount(ctx); ++n) {
      if (!((inSurface >> n) & 1u))
        continue;
      if (!saveLevelToSystemCopy(ctx, texture, f, *textureImage(texture, f, n)))
        return false;
    }
    for (uint32_t n = 0; n < levelCount(ctx); ++n)
      if ((inSurface >> n) & 1u)
        releaseLevelSurfaceUse(ctx, texture, f, n);
  }
  return true;
}

namespace {

/// Moves \p image's copy into the surface; with \p besidePlanes, the
/// texels' stencil and float depth go on into the planes beside them.
bool moveSystemCopyIntoSurface(GlContext* ctx, TextureObject* texture, uint32_t face, TextureImage& image,
                               bool besidePlanes) {
  if (!image.placement.dataBlock)
    return false;
  resolveTextureFastClears(ctx, texture);
  resolveTextureDepthClears(ctx, texture);
  GpuResource* resource = resources::getTextureLevelResource(texture);
  if (!resource)
    return false;
  auto* base = static_cast<uint8_t*>(resources::lockResource(*resource, hardwareOfContext(ctx), MapWaitGpu, nullptr));
  if (!base)
    return false;
  moveLevelRows(image, image.placement, image.subresourceLayout, base, lockedTiling(*resource), true);
  if (besidePlanes)
    copyStencilPlane(ctx, *texture, image, base, lockedTiling(*resource), BesideTexelsCopy::OutOfTexels);
  resources::unlockResource(*resource);
  TextureFace& record = texture->faces[face];
  record.allocatedLevelMask |= 1u << uint32_t(image.level);
  freeLevelSystemCopy(record, image);
  image.activeLayout = &image.subresourceLayout;
  return true;
}

bool hasDepthAndStencilTexels(const TextureImage& image) {
  return image.format && image.format->depthBits && image.format->stencilBits;
}

} // namespace

bool copyLevelSystemCopyToSurface(GlContext* ctx, TextureObject* texture, uint32_t face, TextureImage& image) {
  return moveSystemCopyIntoSurface(ctx, texture, face, image, false);
}

void flushDepthStencilSystemCopy(GlContext* ctx, TextureObject* texture, uint32_t face, TextureImage& image) {
  moveSystemCopyIntoSurface(ctx, texture, face, image, true);
}

void flushPendingLevelsToSurface(GlContext* ctx, TextureObject* texture, uint32_t levelMask) {
  for (uint32_t f = 0; f < texture->faceCount; ++f) {
    TextureFace& face = texture->faces[f];
    for (uint32_t n = 0; n < levelCount(ctx); ++n) {
      if (!((levelMask >> n) & 1u) || ((face.allocatedLevelMask >> n) & 1u))
        continue;
      // The storage's first plane holds a depth-stencil level's whole
      // texel, as its copy does.
      TextureImage& image = *textureImage(texture, f, n);
      if (image.placement.dataBlock && hasDepthAndStencilTexels(image))
        flushDepthStencilSystemCopy(ctx, texture, f, image);
      else if (image.placement.dataBlock)
        copyLevelSystemCopyToSurface(ctx, texture, f, image);
      else
        image.activeLayout = &image.subresourceLayout;
    }
    face.allocatedLevelMask |= levelMask;
  }
}

bool validateLevelStorage(GlContext* ctx, TextureObject* texture, uint32_t levelMask) {
  if (!texture || !texture->storage)
    return false;
  if (storageIsStale(*texture))
    releaseStaleStorage(ctx, *texture);
  if (!hasSurface(*texture)) {
    // A second attempt after a failed first: the first may have let a
    // submission free what the GPU held. Levels above 0 asked for now
    // leave no room for a single-level storage.
    const bool wholeChain = (levelMask & ~1u) != 0;
    if (makeSurface(ctx, texture, wholeChain) != StorageAllocated &&
        makeSurface(ctx, texture, wholeChain) != StorageAllocated)
      return false;
  } else if (needsLevelsBeyondStorage(*texture, levelMask) && !regrowTextureStorage(ctx, texture)) {
    return false;
  }
  flushPendingLevelsToSurface(ctx, texture, levelMask);
  return true;
}

} // namespace qa
