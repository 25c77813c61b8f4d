// Render surfaces of texture images on the single-allocation path: one
// surface with a storage per level, face and layer, kept in the image's
// surface table, whose storage state shares the texture's allocation.
#include "core/resources/RenderSurface.h"

#include "core/context/ContextFlagWord.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/resources/GpuResource.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurfaceAllocation.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureStencilPlanes.h"
#include "core/resources/TextureRenderability.h"
#include "device/KernelBuffer.h"
#include "hw/SurfRes.h"

#include <GL/glcorearb.h>
#include <GL/glext.h>

#include <cstdlib>
#include <initializer_list>
#include <new>

namespace qa {
namespace {

/// The base internal format of the image formats no surface can render.
constexpr uint16_t kNeverRenderedBase = 0x1C;

bool isPackedDepthStencil(uint32_t internalFormat) {
  return internalFormat == GL_DEPTH_STENCIL || internalFormat == GL_DEPTH24_STENCIL8 ||
         internalFormat == GL_DEPTH32F_STENCIL8;
}

bool isSrgb(uint32_t internalFormat) {
  return internalFormat >= GL_SRGB && internalFormat <= GL_SRGB8_ALPHA8;
}

/// Some framebuffer slot holds the surface or one of its companions.
bool isAttached(const RenderSurface* surface) {
  const SurfaceStorage& storage = *surface->storage;
  for (const RenderSurface* held : {surface, static_cast<const RenderSurface*>(storage.getDepthSurface()),
                                    static_cast<const RenderSurface*>(storage.getStencilSurface())})
    if (held && held->storage && held->storage->attachCount != 0) return true;
  return false;
}

/// The surface table of an image, rebuilt when the image now has more
/// layers than it holds: the old surfaces that are attached become
/// transient (their attachments destroy them), the others go now, since
/// nothing would hold them any more. When no table can be made the image
/// keeps none.
void ensureSurfaceTable(TextureImage& image) {
  const int32_t layers = image.depth > 1 ? image.depth : 1;
  if (image.renderSurfaces && image.renderSurfaceCount < layers) {
    for (int32_t i = 0; i < image.renderSurfaceCount; ++i) {
      RenderSurface* cached = image.renderSurfaces[i];
      if (!cached || !cached->storage) continue;
      if (isAttached(cached))
        cached->storage->markTransient();
      else
        destroyTextureRenderSurface(cached);
    }
    std::free(image.renderSurfaces);
    image.renderSurfaces = nullptr;
    image.renderSurfaceCount = 0;
  }
  if (image.renderSurfaces) return;
  image.renderSurfaces = static_cast<RenderSurface**>(std::calloc(size_t(layers), sizeof(RenderSurface*)));
  image.renderSurfaceCount = image.renderSurfaces ? layers : 0;
}

/// The surface's storage describes the image as it is now.
void describeImage(RenderSurface* surface, const TextureObject& texture, const TextureImage& image) {
  SurfaceStorage& storage = *surface->storage;
  surface->width = image.widthBlocks;
  surface->height = image.heightBlocks;
  surface->formatId = image.format && image.format->formatId >= 0 ? uint16_t(image.format->formatId)
                                                                   : kNoSurfaceFormatId;
  storage.internalFormat = image.internalFormat;
  storage.setPixelFormat(image.format);
  storage.samples = uint32_t(image.samples > 1 ? image.samples : 1);
  storage.multisample = texture.multisample;
  if (isSrgb(image.internalFormat)) storage.isSrgb = 1;
}

/// A new surface with a storage of the image's kind; null when out of
/// memory.
RenderSurface* createImageSurface(const TextureObject& texture, const TextureImage& image) {
  RenderSurface* surface = createRenderbufferSurface(nullptr, 0, false);
  if (!surface) return nullptr;
  if (!createSurfaceStorage(surface, textureStorageKind(image.internalFormat))) {
    destroyRenderSurface(surface);
    return nullptr;
  }
  surface->isTexture = 1;
  describeImage(surface, texture, image);
  surface->storage->installHooks();
  return surface;
}

/// The record of the image the surface stands for; made when missing.
bool ensureImageRecord(RenderSurface* surface, TextureObject* texture, int32_t level, int32_t face, int32_t layer,
                       bool layered) {
  if (surface->textureLink) return true;
  auto* link = static_cast<TextureAttachment*>(std::calloc(1, sizeof(TextureAttachment)));
  if (!link) return false;
  link->level = level;
  link->face = face;
  link->layer = layer;
  link->texture = texture;
  link->textureName = texture->name;
  link->layered = layered ? 1 : 0;
  link->textureStamp = texture->changeCount;
  link->surface = surface;
  surface->textureLink = link;
  return true;
}

/// Whether the image can be rendered: never for the formats without a
/// renderable base; in OpenGL ES also not an unsized colour image stored as
/// float in an ES 3.0 context, nor a format ES does not render.
bool imageRenderable(const GlContext* ctx, const RenderSurface* surface, const TextureImage& image) {
  if (image.format && image.format->baseInternalFormat == kNeverRenderedBase) return false;
  if (!ctx->version.gles2OrLater) return true;
  const PixelFormatDescriptor* stored = surface->storage->getPixelFormat();
  const bool unsizedColor = image.internalFormat == GL_RGB || image.internalFormat == GL_RGBA;
  if (unsizedColor && ctx->version.requestedMajor >= 3 && stored && stored->componentType == GL_FLOAT) return false;
  return isInternalFormatRenderable(ctx, image.internalFormat, image.unsizedType);
}

/// Where the image starts in the texture's allocation: a cube face's image
/// is offset from face 0's first level, any other image binds at 0.
uint64_t imageOffset(const TextureObject& texture, const TextureImage& image) {
  if (texture.targetIndex != TextureTargetCubeMap) return 0;
  const TextureImage* first = textureImage(&texture, 0, 0);
  if (!first) return 0;
  return offsetEntry(image.subresourceLayout, 0).lockOffset - offsetEntry(first->subresourceLayout, 0).lockOffset;
}

/// The storage state's resource shares \p memory at \p offset; false when
/// the record cannot be made. \p created says whether it was made now.
bool aliasTextureMemory(SurfaceStorage& storage, GpuResource& memory, uint64_t offset, bool& created) {
  SurfaceStorageState* state = storage.getState();
  if (!state) return false;
  created = state->resource == nullptr;
  if (created) {
    state->resource = new (std::nothrow) resources::RenderSurfaceResource();
    if (!state->resource) return false;
  }
  resources::initView(*static_cast<resources::RenderSurfaceResource*>(state->resource), memory, offset);
  storage.setDeviceResource(state->resource);
  return true;
}

/// The allocation of plane \p plane of a split storage; null without one.
GpuResource* planeMemory(const TextureStorage& storage, uint32_t plane) {
  const SurfRes* tracking = storage.planes[plane];
  if (!tracking) return nullptr;
  return tracking->binding.primary ? tracking->binding.primary : tracking->secondary.primary;
}

/// The resource a split storage's plane holds for the texture's format.
GpuResource* planeResource(const TextureObject& texture) {
  const PixelFormatDescriptor* format = texture.format;
  const bool stencilOnly = format && format->stencilBits && !format->depthBits;
  const bool both = format && format->stencilBits && format->depthBits;
  return planeMemory(*texture.storage, stencilOnly ? 1 : both ? texture.depthStencilPlane : 0);
}

} // namespace

RenderSurface* textureImageSlotSurface(RenderSurface* surface, int32_t slot) {
  const SurfaceStorage& storage = *surface->storage;
  if (!isPackedDepthStencil(storage.internalFormat)) return surface;
  if (slot == 11) return storage.getDepthSurface();
  if (slot == 12) return storage.getStencilSurface();
  return surface;
}

bool bindTextureResource(RenderSurface* surface, GlContext* ctx, TextureObject* texture, uint64_t offset,
                         int32_t) {
  if (!texture || !texture->storage) return false;
  SurfaceStorage& storage = *surface->storage;
  const TextureStorage& split = *texture->storage;
  GpuResource* memory = split.resource                        ? split.resource
                        : storage.baseFormat == GL_DEPTH_COMPONENT ? planeMemory(split, 0)
                        : storage.baseFormat == GL_STENCIL_INDEX   ? planeMemory(split, 1)
                                                                   : planeResource(*texture);
  if (!memory) return true;
  bool created = false;
  if (!aliasTextureMemory(storage, *memory, offset, created)) return false;
  attachHizBuffer(*surface, memory->kernelBuffer ? memory->kernelBuffer->device : nullptr);
  RenderSurface* stencil = storage.baseFormat == GL_DEPTH_COMPONENT ? storage.getStencilSurface() : nullptr;
  // The stencil companion of a split storage renders into the stencil
  // plane's own allocation.
  GpuResource* stencilMemory = split.resource ? split.resource : planeMemory(split, 1);
  if (stencil && stencil->storage && stencilMemory) {
    bool stencilCreated = false;
    if (!aliasTextureMemory(*stencil->storage, *stencilMemory, offset, stencilCreated)) return false;
  }
  const bool depthOrStencil = storage.baseFormat == GL_DEPTH_COMPONENT || storage.baseFormat == GL_STENCIL_INDEX;
  if (!depthOrStencil) return true;
  // A multisample depth-stencil image renders its stencil into the
  // texture's separate stencil (and a float depth into its depth copy);
  // without them, draws bind no stencil (or no depth).
  ensureSeparateDepthStencil(ctx, *texture);
  const bool singleSampled = texture->samples < 2;
  if (!created) {
    const PixelFormatDescriptor* format = storage.getPixelFormat();
    if (!singleSampled || (format && format->depthBits)) return true;
    noteTextureWritten(surface);
    return true;
  }
  if (singleSampled) {
    noteTextureWritten(surface);
    if (stencil) noteTextureWritten(stencil);
    if (ctx) ctx->flags |= kFlagWordFramebufferCheckEnables;
  }
  return true;
}

RenderSurface* getTextureImageRenderSurface(GlContext* ctx, TextureObject* texture, int32_t level, int32_t face,
                                            int32_t layer, bool layered, int32_t slot) {
  TextureImage* found = texture && level >= 0 && face >= 0 ? textureImage(texture, uint32_t(face), uint32_t(level))
                                                           : nullptr;
  if (!found) return nullptr;
  TextureImage& image = *found;
  ensureSurfaceTable(image);
  const bool inTable = layer >= 0 && layer < image.renderSurfaceCount;
  RenderSurface** cached = layered ? &image.layeredSurface : inTable ? &image.renderSurfaces[layer] : nullptr;
  RenderSurface* surface = cached ? *cached : nullptr;
  if (surface) {
    describeImage(surface, *texture, image);
  } else {
    surface = createImageSurface(*texture, image);
    if (!surface) {
      texture->attachedWithStorage = 0;
      recordGlError(ctx, GL_OUT_OF_MEMORY);
      return nullptr;
    }
    // A layer outside the table gets a surface of its own that is not
    // kept: its attachment destroys it when it lets go.
    if (cached)
      *cached = surface;
    else
      surface->storage->markTransient();
  }
  const bool transient = !cached;
  SurfaceStorage& storage = *surface->storage;
  const bool packed = isPackedDepthStencil(image.internalFormat);
  auto fail = [&](bool outOfMemory) -> RenderSurface* {
    texture->attachedWithStorage = 0;
    if (outOfMemory) recordGlError(ctx, GL_OUT_OF_MEMORY);
    if (transient) destroyTextureRenderSurface(surface);
    return nullptr;
  };
  if (!ensureImageRecord(surface, texture, level, face, layer, layered)) return fail(true);
  if (packed) {
    storage.ensureTextureDepthCompanion(ctx, texture);
    storage.ensureTextureStencilCompanion(texture);
  }
  if (image.activeLayout && !imageRenderable(ctx, surface, image)) {
    storage.setPixelFormat(placeholderPixelFormat);
    return fail(false);
  }
  if (!storage.getState()) storage.reallocateState(false);
  RenderSurface* bound = textureImageSlotSurface(surface, slot);
  if (!bound || !bound->storage || !bound->storage->getState()) return fail(true);
  bound->storage->getState()->samplesConfigured = texture->samples > 1 ? 1 : 0;
  if (!bindTextureResource(bound, ctx, texture, imageOffset(*texture, image), level)) return fail(true);
  if (transient && bound != surface) bound->storage->transientParent = surface;
  return surface;
}

} // namespace qa
