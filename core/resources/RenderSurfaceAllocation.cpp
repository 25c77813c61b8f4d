// Kernel buffers of surface storages: allocation, CPU mapping and release.
#include "core/resources/RenderSurfaceAllocation.h"

#include "core/context/ComputeSharing.h"
#include "core/context/GlContext.h"
#include "core/context/HardwareServices.h"
#include "core/resources/GpuResource.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/SurfaceStorage.h"
#include "memory/ResourceInfoAccessors.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>

#include <cstring>
#include <new>

namespace qa {
namespace {

/// The kernel layer's answer to a map it cannot do for lack of memory.
constexpr int32_t kMapOutOfMemory = 10;

uint32_t storageUsage(const SurfaceStorage& storage) {
  if (storage.isDepth) return kSurfaceUsageDepth;
  if (storage.baseFormat == GL_STENCIL_INDEX) return kSurfaceUsageStencil;
  return kSurfaceUsageColor;
}

void destroyStorageBuffer(KernelBuffer* buffer) {
  if (auto destroy = contextHardwareOps().destroySurfaceBuffer) destroy(buffer);
}

GpuContextState* gpuOf(GlContext* ctx) {
  if (!ctx || !ctx->commandBuffer) return nullptr;
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

/// Installs a new buffer as the storage's resource; false (the buffer
/// destroyed) when there is no room for the record.
bool installBuffer(SurfaceStorage& storage, KernelBuffer* buffer, uint32_t usage,
                   GpuResource** out) {
  if (!storage.getState() && !storage.reallocateState(false)) {
    destroyStorageBuffer(buffer);
    return false;
  }
  auto* resource = new (std::nothrow) resources::RenderSurfaceResource();
  if (!resource) {
    destroyStorageBuffer(buffer);
    return false;
  }
  resource->kernelBuffer = buffer;
  resource->allocationFlags = usage;
  storage.getState()->resource = resource;
  storage.setDeviceResource(resource);
  if (out) *out = resource;
  return true;
}

} // namespace

uint32_t surfaceUsageOf(const PixelFormatDescriptor* format) {
  if (format && format->depthBits) return kSurfaceUsageDepth;
  if (format && format->stencilBits) return kSurfaceUsageStencil;
  return kSurfaceUsageColor;
}

namespace {

/// A resource over the kernel buffer \p create makes; null, with nothing
/// left behind, when either cannot be made.
template <typename Create>
GpuResource* surfaceResourceOver(uint32_t usage, Create create) {
  auto* resource = new (std::nothrow) resources::RenderSurfaceResource();
  if (!resource) return nullptr;
  resource->kernelBuffer = create();
  if (!resource->kernelBuffer) {
    delete resource;
    return nullptr;
  }
  resource->allocationFlags = usage;
  return resource;
}

} // namespace

GpuResource* createSurfaceResource(KernelDevice* device, uint32_t usage, uint32_t width, uint32_t height,
                                   uint32_t bitsPerPixel, uint32_t samples) {
  const auto create = contextHardwareOps().createSurfaceBuffer;
  if (!device || !create) return nullptr;
  return surfaceResourceOver(usage, [&] {
    return create(*device, usage, width, height, bitsPerPixel, samples > 1 ? samples : 1);
  });
}

GpuResource* createLayeredSurfaceResource(KernelDevice* device, uint32_t usage, uint32_t width, uint32_t height,
                                          uint32_t bitsPerPixel, uint32_t samples, uint32_t layers) {
  if (layers <= 1) return createSurfaceResource(device, usage, width, height, bitsPerPixel, samples);
  const auto create = contextHardwareOps().createLayeredSurfaceBuffer;
  if (!device || !create) return nullptr;
  return surfaceResourceOver(usage, [&] {
    return create(*device, usage, width, height, bitsPerPixel, samples > 1 ? samples : 1, layers);
  });
}

void destroySurfaceResource(GpuResource* resource) {
  if (!resource) return;
  if (resource->mappedAddress) resources::unlockResource(*resource);
  if (KernelBuffer* buffer = resource->kernelBuffer) destroyStorageBuffer(buffer);
  delete resource;
}

namespace {

/// Pixels across and down one block of a hierarchical-depth buffer, which
/// keeps one byte for each.
constexpr uint32_t kHizBlockWidth = 8, kHizBlockHeight = 4;

/// The images that take a hierarchical-depth buffer, single-sampled or
/// multisampled: depth images of a renderbuffer (a depth-only one, or the
/// depth companion of a packed depth-stencil one) and of one level of a
/// 2D, rectangle or 2D multisample depth-only texture. The buffer's blocks
/// are addressed by pixel within the level a depth-buffer command names,
/// every sample of a pixel in its pixel's block, so one buffer serves one
/// level of one layer whatever the sample count: array layers, cube faces
/// and layered attachments go without. Packed depth-stencil textures keep
/// theirs in the split storage's planes.
bool takesHizBuffer(const RenderSurface& surface) {
  const SurfaceStorage& storage = *surface.storage;
  if (surface.width <= 0 || surface.height <= 0) return false;
  if (!surface.isTexture) return storage.kind == kStorageRenderbufferDepth && surface.owner;
  const TextureAttachment* link = surface.textureLink;
  const TextureObject* texture = link ? link->texture : nullptr;
  const PixelFormatDescriptor* format = storage.getPixelFormat();
  if (storage.kind != kStorageTextureDepth || !texture || link->layered || !format || !format->depthBits ||
      format->stencilBits)
    return false;
  return texturesKeepHizBuffers(texture->targetIndex);
}

/// Zeroes a new hierarchical-depth buffer: every block plain, the image
/// holding its depth. A buffer taken back from an earlier owner keeps that
/// owner's bytes, and a non-zero one would stand for a clear this image
/// never had. A buffer without a layout description has no size to clear
/// and is kept as it is; false when a described one cannot be mapped.
bool markHizBlocksPlain(GpuResource& hiz) {
  const KernelBuffer* buffer = hiz.kernelBuffer;
  if (!buffer || !buffer->resourceInfo) return true;
  void* bytes = resources::lockResource(hiz, nullptr, MapWaitGpu, nullptr);
  if (!bytes) return false;
  std::memset(bytes, 0, size_t(getTotalSize(*buffer->resourceInfo)));
  resources::unlockResource(hiz);
  return true;
}

} // namespace

bool texturesKeepHizBuffers(uint32_t targetIndex) {
  return targetIndex == TextureTarget2D || targetIndex == TextureTargetRectangle ||
         targetIndex == TextureTarget2DMultisample;
}

void attachHizBuffer(RenderSurface& surface, KernelDevice* device) {
  SurfaceStorageState* state = surface.storage ? surface.storage->getState() : nullptr;
  if (!state || !takesHizBuffer(surface)) return;
  if (state->hizResource && state->hizWidth == surface.width && state->hizHeight == surface.height) return;
  // A level given a new size has new texels: the old buffer's blocks
  // stand for none of them.
  releaseHizBuffer(*state);
  const uint32_t width = (uint32_t(surface.width) + kHizBlockWidth - 1) / kHizBlockWidth;
  const uint32_t height = (uint32_t(surface.height) + kHizBlockHeight - 1) / kHizBlockHeight;
  state->hizResource = createSurfaceResource(device, kSurfaceUsageColor, width, height, 8, 1);
  if (state->hizResource && !markHizBlocksPlain(*state->hizResource)) releaseHizBuffer(*state);
  state->hizWidth = surface.width;
  state->hizHeight = surface.height;
}

void releaseHizBuffer(SurfaceStorageState& state) {
  destroySurfaceResource(state.hizResource);
  state.hizResource = nullptr;
  state.hizWidth = state.hizHeight = 0;
  state.hizClearPending = 0;
}

bool allocateStorageBuffer(RenderSurface* surface, KernelDevice* device, GpuResource** out) {
  SurfaceStorage* storage = surface->storage;
  const auto create = contextHardwareOps().createSurfaceBuffer;
  if (!storage || !device || !create) return true;
  releaseStorageStateAllocations(nullptr, surface);
  const PixelFormatDescriptor* format = storage->getPixelFormat();
  const uint32_t samples = storage->samples > 1 ? storage->samples : 1;
  const uint32_t usage = storageUsage(*storage);
  KernelBuffer* buffer = create(*device, usage, uint32_t(surface->width),
                                uint32_t(surface->height), format ? format->bitsPerPixel : 0u,
                                samples);
  if (!buffer || !installBuffer(*storage, buffer, usage, out)) return false;
  attachHizBuffer(*surface, device);
  return true;
}

namespace {

/// The flag of the second variant of a window-system surface.
constexpr uint32_t kSecondVariantFlag = 0x10000000;

/// The storage steps after a window-system surface made a new buffer: the
/// sample configuration (reads go through a companion for a multisampled
/// buffer other than the window's multisample colour). What the colour and
/// depth kinds would allocate besides is made by no path yet, so nothing
/// here can fail.
void configureRenderSurfaceSamples(SurfaceStorage& storage, uint32_t samples) {
  SurfaceStorageState& state = *storage.getState();
  state.samplesConfigured = samples > 1 && storage.kind != kStorageWindowMultisampleColor ? 1 : 0;
}

} // namespace

bool allocateRenderSurfaceResource(GlContext* ctx, SurfaceBufferOwner* client, uint32_t flags, uint32_t width,
                                   uint32_t height, int32_t kind, uint32_t samples, RenderSurface* surface,
                                   const RenderSurfaceHandle& handle, bool secondVariant) {
  KernelDevice* device = ctx ? ctx->kernelDevice : nullptr;
  SurfaceStorage* storage = surface->storage;
  if (!device || !storage) return false;
  if (!storage->getState() && !storage->reallocateState(false)) return false;
  const PixelFormatDescriptor* format = storage->getPixelFormat();
  const uint32_t bitsPerPixel = format ? format->bitsPerPixel : 0u;
  auto* resource = new (std::nothrow) resources::RenderSurfaceResource();
  if (!resource) return false;
  storage->noteSrgbFormat(storage->internalFormat);
  const bool imported = resources::externalHandlePresent(handle.handleKind, handle.handle);
  bool obtained = false;
  if (imported) {
    obtained = resources::importSurface(*resource, *device, client, width, height, bitsPerPixel,
                                        uint32_t(handle.handle), handle.handleKind != 0, handle.externalImage);
  } else {
    const SurfaceFormatRecord record = {uint8_t(bitsPerPixel), 0};
    obtained = resources::allocate(*resource, *device, client, flags | (secondVariant ? kSecondVariantFlag : 0u),
                                   width, height, kind, 0, 1, &record);
  }
  if (!obtained || !resource->kernelBuffer) {
    delete resource;
    return false;
  }
  releaseStorageStateAllocations(ctx, surface);
  storage->getState()->resource = resource;
  storage->setDeviceResource(resource);
  if (!imported) configureRenderSurfaceSamples(*storage, samples);
  return true;
}

bool importStorageBuffer(RenderSurface* surface, KernelDevice* device, KernelBuffer& source) {
  SurfaceStorage* storage = surface->storage;
  if (!storage || !device || !contextHardwareOps().createSurfaceBuffer) return true;
  releaseStorageStateAllocations(nullptr, surface);
  KernelBuffer* buffer = wrapKernelBuffer(*device, source, nullptr);
  return buffer && installBuffer(*storage, buffer, storageUsage(*storage), nullptr);
}

int mapStorageBuffer(RenderSurface* surface, GlContext* ctx, uint32_t access) {
  GpuResource* resource = surfaceImageResource(surface);
  if (!resource || !resource->kernelBuffer) return 2;
  int32_t status = 0;
  void* address = resources::lockResource(*resource, gpuOf(ctx), (access & 1u) ? MapRead : 0u,
                                          &status);
  if (!address) return status == kMapOutOfMemory ? 4 : 2;
  surface->mappedPointer = address;
  surface->mappedBase = address;
  surface->mappedOffset = 0;
  surface->mappedPitch = resource->mappedPitch;
  const HvqResourceInfo* info = resource->kernelBuffer->resourceInfo;
  surface->mappedTiling = info ? mappedTilingOf(getTilingMode(*info)) : kMappedLinear;
  return 0;
}

void unmapStorageBuffer(RenderSurface* surface) {
  if (!surface->mappedPointer) return;
  GpuResource* resource = surfaceImageResource(surface);
  if (resource && resource->mappedAddress) resources::unlockResource(*resource);
  surface->mappedPointer = nullptr;
  surface->mappedBase = nullptr;
  surface->mappedOffset = 0;
  surface->mappedPitch = 0;
  surface->mappedTiling = kMappedLinear;
}

bool describeForSharing(RenderSurface* surface, GlContext* ctx, RenderbufferShareRecord& out) {
  SurfaceStorage* storage = surface->storage;
  SurfaceStorageState* state = storage ? storage->getState() : nullptr;
  GpuResource* resource = state && state->resource ? state->resource : surfaceImageResource(surface);
  KernelBuffer* buffer = resource ? resource->kernelBuffer : nullptr;
  int fd = -1;
  if (!buffer || !getBufferPrimeFd(*buffer->device, *buffer, fd)) return false;
  if (state && state->resource) storage->setDeviceResource(state->resource);
  out.primeFd = fd;
  out.resourceDesc = buffer->resourceInfo;
  const Renderbuffer* renderbuffer = surface->owner;
  uint32_t internalFormat = storage ? storage->internalFormat : surface->internalFormat;
  if (!internalFormat && renderbuffer) internalFormat = renderbuffer->packedInternalFormat;
  out.internalFormat = internalFormat;
  out.internalFormatAgain = internalFormat;
  const GpuContextState* gpu = gpuOf(ctx);
  out.busy = gpu && isBufferBusy(*gpu, *buffer, true) ? 1 : 0;
  return true;
}

GpuResource* allocateSingleSampleCompanion(KernelDevice* device, RenderSurface* surface) {
  SurfaceStorage* storage = surface ? surface->storage : nullptr;
  SurfaceStorageState* state = storage ? storage->getState() : nullptr;
  if (!state) return nullptr;
  if (state->copyResource) return state->copyResource;
  const PixelFormatDescriptor* format = storage->getPixelFormat();
  state->copyResource = createSurfaceResource(device, storageUsage(*storage), uint32_t(surface->width),
                                              uint32_t(surface->height), format ? format->bitsPerPixel : 0u, 1);
  return state->copyResource;
}

bool releaseStorageStateAllocations(GlContext*, RenderSurface* surface) {
  SurfaceStorage* storage = surface->storage;
  SurfaceStorageState* state = storage ? storage->getState() : nullptr;
  if (state && state->copyResource) {
    destroySurfaceResource(state->copyResource);
    state->copyResource = nullptr;
  }
  if (state) releaseHizBuffer(*state);
  if (!state || !state->resource) return true;
  GpuResource* resource = state->resource;
  unmapStorageBuffer(surface);
  if (resource->mappedAddress) resources::unlockResource(*resource);
  // A texture image's resource only shares the texture's memory.
  if (KernelBuffer* buffer = resource->kernelBuffer; buffer && !surface->isTexture) destroyStorageBuffer(buffer);
  resource->kernelBuffer = nullptr;
  delete resource;
  state->resource = nullptr;
  storage->setDeviceResource(nullptr);
  return true;
}

} // namespace qa
