#include "core/pixel/TemporarySurfaces.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/resources/GpuResource.h"
#include "core/resources/TextureRecords.h"
#include "core/resources/TextureStorage.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "memory/ResourceInfoAccessors.h"

#include <GL/gl.h>

#include <new>

namespace qa {
namespace {

/// The kernel port of the context's command buffer, or null for a context
/// without one (the device releases the buffer itself then).
KernelPort* tempSurfaceCommandPort(GlContext* ctx) {
  if (!ctx || !ctx->commandBuffer)
    return nullptr;
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion))->commandBuffer;
}

} // namespace

bool allocateSurfaceResource(resources::ImageResource& resource, GlContext* ctx, uint32_t width, uint32_t height,
                             const PixelFormatDescriptor* format) {
  return allocateSurfaceResourceLevels(resource, ctx, width, height, 1, format);
}

bool allocateSurfaceResourceLevels(resources::ImageResource& resource, GlContext* ctx, uint32_t width,
                                   uint32_t height, uint32_t levels, const PixelFormatDescriptor* format) {
  KernelDevice* device = ctx ? ctx->kernelDevice : nullptr;
  if (format && device && width != 0 && height != 0 && levels != 0) {
    TextureLayoutRequest request{};
    request.targetIndex = TextureTarget2D;
    request.width = int32_t(width);
    request.height = int32_t(height);
    request.depth = 1;
    request.levels = int32_t(levels);
    request.samples = 1;
    request.linear = true;
    HvqResourceDesc desc = describeTextureLayout(request, *format);
    int status = 0;
    if (desc.format)
      resource.kernelBuffer = createNamedBuffer(*device, desc, "TempSurface", status);
    if (resource.kernelBuffer)
      return true;
  }
  recordGlError(ctx, GL_OUT_OF_MEMORY);
  return false;
}

void beginTempSurfaceHook(void*) {}

GpuResource* createTempSurface(void*, GlContext* ctx, uint32_t width, uint32_t height,
                               const PixelFormatDescriptor* formatRecord) {
  auto* resource = new (std::nothrow) resources::ImageResource;
  if (!resource) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  if (!allocateSurfaceResource(*resource, ctx, width, height, formatRecord)) {
    delete resource;
    return nullptr;
  }
  return resource;
}

void destroyTempSurface(void*, GlContext* ctx, GpuResource* resource) {
  if (!resource)
    return;
  GpuResource* holder = resource;
  resource->dispose(tempSurfaceCommandPort(ctx), holder);
}

uint32_t tempSurfacePitch(const GpuResource* resource) {
  if (!resource || !resource->kernelBuffer || !resource->kernelBuffer->resourceInfo)
    return 0;
  return uint32_t(getPitch(*resource->kernelBuffer->resourceInfo));
}

} // namespace qa
