// The map hook of texture-image surfaces.
#include "core/resources/TextureImageMapping.h"

#include "core/context/GlContext.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureFastClears.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureStencilPlanes.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"

#include <new>
#include <type_traits>

namespace qa {

// Installed as the map hook of texture-image surfaces.
static_assert(std::is_same_v<decltype(&mapTextureImageSurface), SurfaceMapHook>);

namespace {

constexpr uint32_t kAccessWrite = 1;
constexpr uint32_t kLockAttempts = 2;

/// The plane of a split storage the texture's levels are laid out in:
/// plane 1 for stencil-only formats, else plane 0, which holds a
/// depth-stencil level's whole texel whichever plane is sampled. The
/// images' layouts describe this plane, so a surface maps no other.
SurfRes* levelPlaneOf(const TextureObject& texture) {
  const PixelFormatDescriptor* format = texture.format;
  const bool stencilOnly = format && format->stencilBits && !format->depthBits;
  return texture.storage->planes[stencilOnly ? 1 : 0];
}

GpuContextState* hardwareOf(GlContext* ctx) {
  if (!ctx || !ctx->commandBuffer)
    return nullptr;
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

/// What a map of image \p image (of cube face \p face) reaches in its
/// plane's tracking: the image's level and face, and every layer (the
/// rows of a 1D array) or depth slice it has, for the machines of exactly
/// those to hear of the access.
SurfaceSubresource mappedImagePart(const TextureObject& texture, const TextureImage& image, uint32_t face) {
  SurfaceSubresource part{};
  part.level = image.level;
  part.face = texture.targetIndex == TextureTargetCubeMap ? int32_t(face) : 0;
  const int32_t layers = texture.targetIndex == TextureTarget1DArray ? image.height : image.depth;
  const uint32_t slices = layers > 1 ? uint32_t(layers) : 1;
  part.depth = uint16_t(slices);
  part.layered = slices > 1 ? 1 : 0;
  part.layerCountMinusOne = slices - 1;
  return part;
}

/// The first map of an image with GPU storage: tells a plane's tracking of
/// the access (with the context, so what a machine draws in answer, a
/// recorded clear, lands in its batch before the lock waits for it) and
/// locks the memory. False when the lock fails twice.
bool mapImageStorage(GlContext* ctx, TextureObject& texture, uint32_t face, TextureImage& image, uint32_t access,
                     ImageMapNotice notice) {
  resolveTextureFastClears(ctx, &texture);
  // A depth fast clear still held by a level's hierarchical-depth buffer
  // is stored first, or a read misses it and the cleared blocks would hide
  // a write.
  resolveTextureDepthClears(ctx, &texture);
  TextureStorage& storage = *texture.storage;
  image.mapAccess = access;
  GpuResource* resource = storage.resource;
  if (!resource) {
    SurfRes* plane = levelPlaneOf(texture);
    if (!plane)
      return false;
    const SurfaceAccessContext context = surfaceAccessContext(ctx);
    const SurfaceSubresource part = mappedImagePart(texture, image, face);
    const bool writes = (access & kAccessWrite) != 0;
    if (writes == (notice == ImageMapNotice::WritesReadWrite))
      plane->notifyReadWrite(&context, &part);
    else
      plane->notifyRead(&context, &part, 0);
    resource = plane->binding.altResource();
    if (!resource)
      return false;
  }
  // The surface's write bit asks for a map the open batch's reads must not
  // overtake; a read map only waits for the batch's writes.
  const uint32_t mapFlags = (access & kAccessWrite) ? MapWaitGpu : MapRead;
  TextureImage* first = textureImage(&texture, 0, 0);
  uint8_t* pointer = nullptr;
  for (uint32_t attempt = 0; attempt < kLockAttempts && !(pointer && first); ++attempt)
    pointer = static_cast<uint8_t*>(resources::lockResource(*resource, hardwareOf(ctx), mapFlags, nullptr));
  if (!pointer || !first)
    return false;
  // The level's texels carry the stencil the stencil plane holds, for a
  // read and for the texels a write leaves as they are.
  if (!copyStencilPlane(ctx, texture, image, pointer, resources::mappedTilingOfResource(*resource),
                        BesideTexelsCopy::IntoTexels)) {
    resources::unlockResource(*resource);
    return false;
  }
  image.mappedBase = pointer;
  if (first != &image)
    first->mappedBase = pointer;
  return true;
}

/// The GPU memory the texture keeps its images in: its storage's, else
/// its levels' plane's; null for none.
const GpuResource* gpuStorageOf(const TextureObject& texture) {
  const TextureStorage& storage = *texture.storage;
  if (storage.resource)
    return storage.resource;
  const SurfRes* plane = levelPlaneOf(texture);
  return plane ? plane->binding.altResource() : nullptr;
}

/// Whether the image's texture keeps it in GPU memory.
bool hasGpuStorage(const TextureObject& texture) { return gpuStorageOf(texture) != nullptr; }

/// The surface's GPU memory: its storage's, else (a surface without a
/// storage) the resource of its compression tracking's first binding, or
/// of the second.
const GpuResource* surfaceDeviceResource(const RenderSurface& surface) {
  if (surface.storage)
    return surface.storage->getDeviceResource();
  const SurfRes* tracking = surface.auxSurfRes;
  if (!tracking)
    return nullptr;
  const GpuResource* first = tracking->binding.altResource();
  return first ? first : tracking->secondary.altResource();
}

} // namespace

int mapTextureImageSurface(RenderSurface* surface, GlContext* ctx, void*, uint32_t access) {
  if (!surface || !surfaceDeviceResource(*surface))
    return kSurfaceMapFailed;
  const TextureAttachment* link = surface->textureLink;
  if (!surface->isTexture || !link || !link->texture || !link->texture->storage || link->level < 0)
    return kSurfaceMapFailed;
  TextureObject& texture = *link->texture;
  const uint32_t face = texture.targetIndex == TextureTargetCubeMap ? uint32_t(link->face) : 0;
  if (face >= texture.faceCount || uint32_t(link->level) >= ctx->info.limits.textureLevelCount)
    return kSurfaceMapFailed;
  TextureImage& image = *textureImage(&texture, face, uint32_t(link->level));
  if (!mapTextureImage(ctx, texture, face, image, access, ImageMapNotice::WritesReadWrite))
    return kSurfaceMapFailed;
  const ImageLayout& layout = image.activeLayout ? *image.activeLayout : image.subresourceLayout;
  const uint32_t layer = link->layer > 0 ? uint32_t(link->layer) : 0;
  surface->mappedBase = image.mappedBase;
  surface->mappedPointer = image.mappedBase ? image.mappedBase + offsetEntry(layout, layer).lockOffset : nullptr;
  surface->mappedPitch = layout.pitch;
  surface->mappedOffset = 0;
  const GpuResource* gpuMemory = gpuStorageOf(texture);
  surface->mappedTiling = gpuMemory && image.mappedBase != image.placement.dataBlock
                              ? resources::mappedTilingOfResource(*gpuMemory)
                              : kMappedLinear;
  return kSurfaceMapDone;
}

bool mapTextureImage(GlContext* ctx, TextureObject& texture, uint32_t face, TextureImage& image, uint32_t access,
                     ImageMapNotice notice) {
  if (image.mapCount > 0) {
    // The unmap writes a split storage's stencil plane back when any of
    // the mappings sharing the image was for writing.
    image.mapAccess |= access;
    ++image.mapCount;
    return true;
  }
  const bool ownBlock = image.activeLayout == &image.placement && image.placement.dataBlock;
  if (!ownBlock && !texture.storage)
    return false;
  if (ownBlock || !hasGpuStorage(texture)) {
    // The image lives in a block of its own.
    image.mappedBase = static_cast<uint8_t*>(image.placement.dataBlock);
    image.mapAccess = access;
    image.mapCount = 1;
    return true;
  }
  if (!mapImageStorage(ctx, texture, face, image, access, notice))
    return false;
  image.mapCount = 1;
  return true;
}

void releaseTextureSurfaceImage(GlContext* ctx, RenderSurface* surface) {
  const TextureAttachment* link = surface ? surface->textureLink : nullptr;
  TextureObject* texture = link ? link->texture : nullptr;
  if (!texture || !surface->mappedBase || !surface->isTexture || !texture->storage || link->level < 0)
    return;
  const uint32_t face = texture->targetIndex == TextureTargetCubeMap ? uint32_t(link->face) : 0;
  if (face >= texture->faceCount || uint32_t(link->level) >= ctx->info.limits.textureLevelCount)
    return;
  if (TextureImage* image = textureImage(texture, face, uint32_t(link->level)))
    releaseTextureImage(ctx, texture, face, image);
}

int releaseTextureImage(GlContext* ctx, TextureObject* texture, uint32_t face, TextureImage* image) {
  if (image->mapCount > 1) {
    --image->mapCount;
    return 1;
  }
  if (image->mapCount < 1) return 1;
  return finishTextureImageMapping(ctx, texture, face, image);
}

int finishTextureImageMapping(GlContext* ctx, TextureObject* texture, uint32_t face, TextureImage* image) {
  image->mapCount = 0;
  if (image->mappedBase && image->mappedBase == image->placement.dataBlock) {
    // The image was mapped in its own block: nothing was locked.
    image->mappedBase = nullptr;
    image->mapAccess = 0;
    return 1;
  }
  if (!texture->storage) {
    image->mappedBase = nullptr;
    image->mapAccess = 0;
    return 1;
  }
  TextureStorage& storage = *texture->storage;
  SurfRes* plane = storage.resource ? nullptr : levelPlaneOf(*texture);
  GpuResource* resource = storage.resource ? storage.resource : plane ? plane->binding.altResource() : nullptr;
  if (!resource) return 1;
  if ((image->mapAccess & kAccessWrite) && image->mappedBase)
    copyStencilPlane(ctx, *texture, *image, image->mappedBase, resources::mappedTilingOfResource(*resource),
                     BesideTexelsCopy::OutOfTexels);
  const int result = resources::unlockResource(*resource) ? 1 : 0;
  // The image's layout keeps offsets; only the bases held the mapping.
  image->mappedBase = nullptr;
  TextureImage* first = textureImage(texture, 0, 0);
  if (first && first != image) first->mappedBase = nullptr;
  if (plane && (image->mapAccess & kAccessWrite)) {
    const SurfaceAccessContext access = surfaceAccessContext(ctx);
    const SurfaceSubresource part = mappedImagePart(*texture, *image, face);
    plane->notifyOverwrite(&access, &part);
  }
  image->mapAccess = 0;
  return result;
}

} // namespace qa
