// Render surfaces: their creation, the shape of their storage and release.
#include "core/resources/RenderSurface.h"

#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurfaceStates.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/SurfaceStorageHooks.h"
#include "hw/SurfRes.h"

#include <GL/glcorearb.h>

#include <cstdlib>

namespace qa {

RenderSurface* createRenderbufferSurface(Renderbuffer* owner, uint32_t name, bool windowSystem) {
  auto* surface = static_cast<RenderSurface*>(std::calloc(1, sizeof(RenderSurface)));
  if (!surface) return nullptr;
  surface->owner = owner;
  surface->renderbufferName = name;
  surface->windowSystem = windowSystem ? 1 : 0;
  surface->formatId = kNoSurfaceFormatId;
  surface->planeIndex = -1;
  // A renderbuffer's image is allocated and given back through these
  // whether it lives in a storage or is tracked.
  surface->allocateHook = allocateRenderbufferBuffer;
  surface->mapHook = mapRenderbufferStorage;
  surface->releaseHook = releaseRenderSurfaceAllocations;
  return surface;
}

void releaseSurfaceAllocation(RenderSurface* surface) {
  if (surface->storage) surface->storage->releaseAllocation(nullptr);
  surface->allocated = 0;
  surface->allocatedSamples = 0;
  surface->renderPending = 0;
  surface->preparePending = 0;
}

bool allocateSurfaceStorage(RenderSurface* surface, const PixelFormatDescriptor* format,
                            uint32_t internalFormat, int32_t width, int32_t height,
                            int32_t samples) {
  if (!format || width <= 0 || height <= 0) return false;
  surface->format = format;
  surface->internalFormat = internalFormat;
  surface->width = width;
  surface->height = height;
  surface->allocatedSamples = samples > 1 ? samples : 1;
  surface->allocated = 1;
  return true;
}

namespace {

/// The stored format of what the surface holds: its storage's, or the
/// tracked image's; null while it holds nothing.
const PixelFormatDescriptor* allocatedFormat(const RenderSurface* surface) {
  if (!surface || !surface->allocated) return nullptr;
  if (surface->storage) return surface->storage->format;
  return surface->auxSurfRes ? surface->format : nullptr;
}

/// The sample count of what the surface holds: its storage's, its
/// tracking's, else 1.
int32_t allocatedSampleCount(const RenderSurface* surface) {
  if (!surface->allocated) return 1;
  if (surface->storage) return int32_t(surface->storage->samples);
  return surface->auxSurfRes ? int32_t(surface->auxSurfRes->samples) : 1;
}

/// The surface whose format answers a depth or stencil size: the
/// matching half of split depth-stencil storage, else the surface itself.
const RenderSurface* sizeSource(const RenderSurface* surface, uint32_t pname) {
  const Renderbuffer* owner = surface->isTexture ? nullptr : surface->owner;
  if (!owner || !owner->packedInternalFormat) return surface;
  if (pname == GL_RENDERBUFFER_DEPTH_SIZE) return owner->mainSurface;
  if (pname == GL_RENDERBUFFER_STENCIL_SIZE) return owner->stencilSurface;
  return surface;
}

/// The GL internal format: the split depth-stencil format while the
/// halves live apart (the main storage then holds depth only), else the
/// storage's, else the last storage call's, else 0. An sRGB storage is
/// written linearly while GL_FRAMEBUFFER_SRGB is off, which changes the
/// storage's format but not the one the application asked for.
uint32_t reportedInternalFormat(const RenderSurface* surface) {
  const Renderbuffer* owner = surface->isTexture ? nullptr : surface->owner;
  if (owner && owner->packedInternalFormat) return owner->packedInternalFormat;
  const SurfaceStorage* storage = surface->allocated ? surface->storage : nullptr;
  if (storage && storage->isSrgb && surface->internalFormat) return surface->internalFormat;
  if (storage && storage->internalFormat) return storage->internalFormat;
  return surface->internalFormat;
}

} // namespace

int32_t RenderSurface::getFormatId() const {
  if (textureLink) {
    const TextureObject* texture = textureLink->texture;
    if (texture && texture->format)
      return texture->format->formatId;
    return formatId == kNoSurfaceFormatId ? -1 : int32_t(formatId);
  }
  if (!owner)
    return -1;
  const PixelFormatDescriptor* stored = owner->mainSurface ? owner->mainSurface->format : format;
  return stored ? int32_t(stored->formatId) : -1;
}

uint32_t RenderSurface::queryParameter(uint32_t pname, int32_t* out) const {
  switch (pname) {
  case GL_RENDERBUFFER_SAMPLES:
    if (requestedSamples == 0) *out = 0;
    else *out = allocatedSampleCount(this);
    return 0;
  case GL_RENDERBUFFER_WIDTH:
    *out = width;
    return 0;
  case GL_RENDERBUFFER_HEIGHT:
    *out = height;
    return 0;
  case GL_RENDERBUFFER_INTERNAL_FORMAT:
    *out = int32_t(reportedInternalFormat(this));
    return 0;
  default:
    break;
  }
  const PixelFormatDescriptor* sized = allocatedFormat(sizeSource(this, pname));
  switch (pname) {
  case GL_RENDERBUFFER_RED_SIZE:
    *out = sized ? sized->redBits : 0;
    return 0;
  case GL_RENDERBUFFER_GREEN_SIZE:
    *out = sized ? sized->greenBits : 0;
    return 0;
  case GL_RENDERBUFFER_BLUE_SIZE:
    *out = sized ? sized->blueBits : 0;
    return 0;
  case GL_RENDERBUFFER_ALPHA_SIZE:
    *out = sized ? sized->alphaBits : 0;
    return 0;
  case GL_RENDERBUFFER_DEPTH_SIZE:
    *out = sized ? sized->depthBits : 0;
    return 0;
  case GL_RENDERBUFFER_STENCIL_SIZE:
    *out = sized ? sized->stencilBits : 0;
    return 0;
  default:
    return GL_INVALID_ENUM;
  }
}

void releaseAuxSurface(RenderSurface* surface) {
  releaseSurfRes(surface->auxSurfRes);
  surface->auxSurfRes = nullptr;
  surface->eventMask = nullptr;
}

GpuResource* surfaceImageResource(const RenderSurface* surface) {
  if (!surface) return nullptr;
  if (const SurfaceStorage* storage = surface->storage) return storage->getDeviceResource();
  return surface->auxSurfRes ? surface->auxSurfRes->binding.altResource() : nullptr;
}

const PixelFormatDescriptor* surfaceStoredFormat(const RenderSurface* surface) {
  return surface->storage ? surface->storage->getPixelFormat() : surface->format;
}

void destroyRenderSurface(RenderSurface* surface) {
  if (!surface) return;
  leaveTextureSurfaceLists(surface);
  if (surface->storage) surface->storage->releaseAllocation(nullptr);
  delete surface->storage;
  releaseSurfaceHardware(surface);
  std::free(surface->textureLink);
  std::free(surface);
}

} // namespace qa
