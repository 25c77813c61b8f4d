/*
 * Allocates, measures and frees linear GPU surfaces that serve copies as scratch space. The
 * allocation functions fill a layout request, 2D or 3D and always linear with one sample, and meet
 * in one shared routine that turns it into a kernel buffer or records GL_OUT_OF_MEMORY.
 * createTempSurface puts such a buffer into a new resource object that the caller owns, and
 * destroyTempSurface ends both through the context's command port. No state is kept here between
 * calls, so several temporaries can exist at once.
 */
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
  // The state object lives inside the context's raw region, so launder is needed to reach it
  // through a cast pointer. The test above keeps a context without a command buffer from reading
  // it.
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion))->commandBuffer;
}

/// A linear layout of \p request's shape in \p format on the context's
/// device, allocated as texture storage is (a cached buffer when reuse is
/// allowed, one more try after a submit when memory ran out);
/// GL_OUT_OF_MEMORY when it cannot be had.
bool allocateTempLayout(resources::ImageResource& resource, GlContext* ctx, const TextureLayoutRequest& request,
                        const PixelFormatDescriptor* format) {
  // Callers cast unsigned sizes to int32_t, so 0 and anything from 2^31 up arrive as non-positive
  // and are refused here before a layout is described.
  if (format && ctx && ctx->kernelDevice && request.width > 0 && request.height > 0 && request.depth > 0 &&
      request.levels > 0) {
    HvqResourceDesc desc = describeTextureLayout(request, *format);
    int32_t status = StorageFailed;
    if (desc.format)
      resource.kernelBuffer = allocateTextureKernelBuffer(ctx, desc, "Texture", true, status);
    if (resource.kernelBuffer)
      return true;
  }
  recordGlError(ctx, GL_OUT_OF_MEMORY);
  return false;
}

} // namespace

bool allocateSurfaceResourceLevels(resources::ImageResource& resource, GlContext* ctx, uint32_t width,
                                   uint32_t height, uint32_t levels, const PixelFormatDescriptor* format) {
  TextureLayoutRequest request{};
  request.targetIndex = TextureTarget2D;
  request.width = int32_t(width);
  request.height = int32_t(height);
  request.depth = 1;
  request.levels = int32_t(levels);
  request.samples = 1;
  request.linear = true;
  return allocateTempLayout(resource, ctx, request, format);
}

bool allocateVolumeSurfaceResource(resources::ImageResource& resource, GlContext* ctx, uint32_t width,
                                   uint32_t height, uint32_t depth, uint32_t levels,
                                   const PixelFormatDescriptor* format) {
  TextureLayoutRequest request{};
  request.targetIndex = TextureTarget3D;
  request.width = int32_t(width);
  request.height = int32_t(height);
  request.depth = int32_t(depth);
  request.levels = int32_t(levels);
  request.samples = 1;
  request.linear = true;
  return allocateTempLayout(resource, ctx, request, format);
}

bool allocateSurfaceResource(resources::ImageResource& resource, GlContext* ctx, uint32_t width, uint32_t height,
                             const PixelFormatDescriptor* format) {
  return allocateSurfaceResourceLevels(resource, ctx, width, height, 1, format);
}

void beginTempSurfaceHook(void*) {}

GpuResource* createTempSurface(void*, GlContext* ctx, uint32_t width, uint32_t height,
                               const PixelFormatDescriptor* formatRecord) {
  auto* resource = new (std::nothrow) resources::ImageResource;
  if (!resource) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  // The failed allocation has already recorded the error, so only the empty resource is removed.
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
  // Each link is tested in turn, so a resource without a buffer or layout reports 0 instead of
  // following a null pointer.
  if (!resource || !resource->kernelBuffer || !resource->kernelBuffer->resourceInfo)
    return 0;
  return uint32_t(getPitch(*resource->kernelBuffer->resourceInfo));
}

} // namespace qa
