// Render surfaces: their creation, the shape of their storage and release.
#include "core/resources/RenderSurface.h"

#include "core/resources/SurfaceStorage.h"

#include <cstdlib>

namespace qa {

RenderSurface* createRenderbufferSurface(Renderbuffer* owner, uint32_t name, bool windowSystem) {
  auto* surface = static_cast<RenderSurface*>(std::calloc(1, sizeof(RenderSurface)));
  if (!surface) return nullptr;
  surface->owner = owner;
  surface->renderbufferName = name;
  surface->windowSystem = windowSystem ? 1 : 0;
  surface->formatId = kNoSurfaceFormatId;
  return surface;
}

void releaseSurfaceAllocation(RenderSurface* surface) {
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

void destroyRenderSurface(RenderSurface* surface) {
  if (!surface) return;
  delete surface->storage;
  std::free(surface->textureLink);
  std::free(surface);
}

} // namespace qa
