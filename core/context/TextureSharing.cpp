// The texture half of the compute-API sharing table: the buffer a texture
// is exported as, and the access events that settle its tracking first.
#include "core/context/TextureSharing.h"

#include "core/context/ComputeSharing.h"
#include "core/context/GlError.h"
#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/resources/BufferObject.h"
#include "core/resources/BufferTexture.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureStencilPlanes.h"
#include "core/resources/TextureStorage.h"
#include "core/resources/TextureTargets.h"
#include "device/KernelBuffer.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>

namespace qa {

namespace {

/// The status a buffer texture's desc carries when its store cannot be
/// described.
constexpr uint32_t kBufferStoreNotDescribed = 1;

/// Cached sample modes of a tracking (SurfRes::cachedSampleMode).
constexpr uint32_t kSampledWithAux = 3;
constexpr uint32_t kSampledAfterResolve = 4;

/// The GL base format the runtime samples a texture with: its depth
/// texture mode when it samples the depth of a depth format.
uint32_t sharedBaseFormat(const TextureObject& texture, const PixelFormatDescriptor& format) {
  if (format.depthBits && texture.depthStencilMode != GL_STENCIL_INDEX)
    return texture.depthTextureMode;
  return format.baseFormat;
}

bool hasDepthAndStencil(const PixelFormatDescriptor& format) { return format.depthBits && format.stencilBits; }

/// The plane a storage exports: depth for a depth-stencil format (whichever
/// plane the texture samples), stencil for a stencil-only one, else 0.
int32_t exportedPlane(const PixelFormatDescriptor& format) {
  return format.stencilBits && !format.depthBits ? 1 : 0;
}

/// Whether a tracking is on the multisampled colour path or the depth
/// path that follows it, where the data may live in the compression
/// buffer.
bool mayHoldCompressedSamples(const SurfRes* tracking) {
  return tracking && (tracking->path == kSurfResPathMultisampleColor || tracking->path == 5);
}

/// Whether the runtime may sample \p tracking through its compression
/// buffer: the cached mode, else a fresh answer that is cached.
bool sampledThroughAux(SurfRes& tracking, const SurfaceAccessContext& access) {
  if (tracking.cachedSampleMode == kSampledWithAux)
    return true;
  if (tracking.cachedSampleMode == kSampledAfterResolve)
    return false;
  const uint32_t mode = tracking.queryAuxSampleMode(access);
  const bool withAux = mode == 1 || mode == 3;
  tracking.cachedSampleMode = withAux ? kSampledWithAux : kSampledAfterResolve;
  return withAux;
}

KernelBuffer* bufferOfExported(const GpuResource* resource) { return resource ? resource->kernelBuffer : nullptr; }

/// Sets \p busy to 1 when the context's open batch still uses \p buffer.
void markBusyWhileUsed(GlContext* ctx, KernelBuffer& buffer, uint8_t& busy) {
  const resources::StoreContext stores = storeContextFor(ctx);
  if (stores.gpu && isBufferBusy(*stores.gpu, buffer, true))
    busy = 1;
}

/// Whether an event goes out to \p tracking: some machine listens to it,
/// or every event is sent ("OGL_surfResEventAlwaysActive").
bool eventWanted(const SurfRes& tracking, uint32_t event) {
  return settings().OGL_surfResEventAlwaysActive != 0 || hasSurfResSubscribers(tracking.eventLists, event);
}

/// A buffer texture is shared as its buffer's store, with the texels its
/// range covers of the store as it is now.
bool describeBufferTexture(GlContext* ctx, const TextureObject& texture, SharedTextureDesc& desc) {
  const BufferTextureAttachment* attachment = bufferTextureAttachment(texture);
  if (!attachment || !attachment->buffer || !texture.format) {
    desc.bufferStatus = kBufferStoreNotDescribed;
    return false;
  }
  resources::StoreContext stores = storeContextFor(ctx);
  resources::BufferStoreLocation location{};
  location.bufferName = attachment->bufferName;
  location.busy = desc.busy;
  if (!resources::getBufferStoreLocation(stores, attachment->buffer->store, location)) {
    desc.bufferStatus = kBufferStoreNotDescribed;
    return false;
  }
  desc.primeFd = location.handle;
  desc.resourceDesc = location.resourceInfo;
  desc.baseFormat = texture.format->baseFormat;
  desc.internalFormat = texture.internalFormat;
  desc.hardwareFormat = texture.format->surfaceFormat;
  desc.border = 0;
  desc.bufferTexels = effectiveTexelCount(*attachment);
  desc.bufferSize = uint32_t(location.length);
  desc.bufferOffset = uint32_t(location.offset);
  desc.busy = location.busy;
  desc.samples = 1;
  return true;
}

/// The compression buffer of a multisampled colour texture whose tracking
/// keeps samples in it: exported into the control fields. A buffer that
/// holds nothing (idle, or none made) is not handed out, and the samples
/// are read as they are.
bool exportCompressionBuffer(GlContext* ctx, const SurfRes& tracking, SharedTextureDesc& desc) {
  const AuxAllocation& aux = tracking.aux;
  if (!aux.allocation || aux.idle)
    return true;
  uint8_t unusedBusy = 0;
  return exportSharedKernelBuffer(ctx, bufferOfExported(aux.allocation), desc.controlPrimeFd, desc.controlResourceDesc,
                                  unusedBusy);
}

/// A storage of one allocation the device tracks no plane of: its buffer,
/// exported as it is.
bool describeStorageWideResource(GlContext* ctx, const TextureStorage& storage, SharedTextureDesc& desc) {
  return exportSharedKernelBuffer(ctx, bufferOfExported(storage.resource), desc.primeFd, desc.resourceDesc, desc.busy);
}

/// A new allocation of the layout of \p texture's texels, zero-filled so
/// that the bytes of each texel beside its depth and stencil read 0.
GpuResource* makeDepthStencilCopy(GlContext* ctx, TextureObject& texture) {
  const TextureImage* base = textureImage(&texture, 0, 0);
  if (!base || !base->format)
    return nullptr;
  int32_t status = StorageFailed;
  GpuResource* copy = allocateTextureStorageResource(ctx, &texture, *base, *base->format, status);
  if (!copy) {
    if (status == StorageOutOfMemory)
      recordGlError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  void* memory = copy->kernelBuffer ? resources::lockResource(*copy, nullptr, MapWaitGpu, nullptr) : nullptr;
  if (!memory) {
    copy->dispose(nullptr, copy);
    return nullptr;
  }
  std::memset(memory, 0, size_t(getBufferSize(*copy->kernelBuffer)));
  resources::unlockResource(*copy);
  return copy;
}

/// A 32-bit float depth-stencil storage is handed out as a copy of its
/// two planes combined, made at its first export and kept with the
/// storage's memory.
bool exportDepthStencilCopy(TextureExportState& state, GlContext* ctx, TextureObject& texture,
                            SharedTextureDesc& desc) {
  if (!state.copy)
    state.copy = makeDepthStencilCopy(ctx, texture);
  if (!state.copy)
    return false;
  return exportSharedKernelBuffer(ctx, bufferOfExported(state.copy), desc.primeFd, desc.resourceDesc, desc.busy);
}

/// A tracked storage: the export kind decided at the first export, the
/// tracking settled for the runtime's access, then the plane's buffer and,
/// for multisampled colour, its compression buffer.
bool describeTrackedStorage(GlContext* ctx, TextureObject& texture, const PixelFormatDescriptor& format,
                            SharedTextureDesc& desc) {
  TextureStorage& storage = *texture.storage;
  TextureExportState& state = storage.exportState;
  uint32_t kind = kTextureExportOwnBuffer;
  uint32_t multisampleColour = 0;
  if (hasDepthAndStencil(format)) {
    if (format.depthBits == 24)
      kind = kTextureExportDepthPlane;
    else if (format.depthBits == 32)
      kind = kTextureExportDepthStencilCopy;
    else
      return false;
  } else {
    multisampleColour = texture.samples >= 2 && !format.depthBits ? 1 : 0;
  }
  const bool exported = kind == kTextureExportDepthStencilCopy ? exportDepthStencilCopy(state, ctx, texture, desc)
                                                               : exportTexturePlaneBuffer(state, ctx, texture, desc);
  if (!exported)
    return false;
  if (state.kind == kTextureExportNone) {
    state.kind = kind;
    state.multisampleColour = multisampleColour;
  }
  if (!state.prepareForAccess(ctx, texture))
    return false;
  // The passes that filled the copy are in the open batch: the caller
  // flushes it before the runtime reads.
  if (state.kind == kTextureExportDepthStencilCopy && state.copy && state.copy->kernelBuffer)
    markBusyWhileUsed(ctx, *state.copy->kernelBuffer, desc.busy);
  const SurfRes* tracking = storage.planes[exportedPlane(format)];
  if (state.multisampleColour && mayHoldCompressedSamples(tracking))
    return exportCompressionBuffer(ctx, *tracking, desc);
  return true;
}

} // namespace

bool exportSharedKernelBuffer(GlContext* ctx, KernelBuffer* buffer, int32_t& primeFd, const void*& resourceDesc,
                              uint8_t& busy) {
  if (!buffer || !buffer->device)
    return false;
  int fd = -1;
  if (!getBufferPrimeFd(*buffer->device, *buffer, fd))
    return false;
  primeFd = fd;
  resourceDesc = buffer->resourceInfo;
  markBusyWhileUsed(ctx, *buffer, busy);
  return true;
}

bool exportTexturePlaneBuffer(TextureExportState&, GlContext* ctx, TextureObject& texture, SharedTextureDesc& desc) {
  const TextureStorage* storage = texture.storage;
  if (!storage || !texture.format)
    return true;
  // The depth plane whichever plane the texture samples.
  GpuResource* resource = resources::getTextureGpuResource(&texture, exportedPlane(*texture.format));
  if (!resource)
    return true;
  return exportSharedKernelBuffer(ctx, bufferOfExported(resource), desc.primeFd, desc.resourceDesc, desc.busy);
}

bool TextureExportState::prepareForAccess(GlContext* ctx, TextureObject& texture) {
  TextureStorage* storage = texture.storage;
  if (!storage || !texture.format || kind == kTextureExportNone)
    return true;
  // The copy keeps what was packed until the next preparation: it is
  // filled afresh each time, so draws since the last one reach it.
  if (kind == kTextureExportDepthStencilCopy)
    return copy && packDepthStencilForSharing(ctx, texture, *copy);
  const bool sampled = multisampleColour && mayHoldCompressedSamples(storage->planes[exportedPlane(*texture.format)]);
  if (kind == kTextureExportDepthPlane)
    return notifyTextureForSharedAccess(ctx, texture, sampled);
  SurfRes* tracking = storage->planes[exportedPlane(*texture.format)];
  if (!tracking)
    return true;
  // Each event reaches only the machines that subscribe to it, so an
  // event no machine listens to costs nothing.
  const SurfaceAccessContext access = surfaceAccessContext(ctx);
  if (sampled) {
    if (sampledThroughAux(*tracking, access))
      tracking->notifySampleWithAuxWhole(&access);
    else
      tracking->notifySampleWithoutAuxWhole(&access);
    return true;
  }
  tracking->notifyReadWriteWhole(&access);
  return true;
}

bool notifyTextureForSharedAccess(GlContext* ctx, TextureObject& texture, bool sampled) {
  TextureStorage* storage = texture.storage;
  // The depth plane, whichever plane the texture samples.
  SurfRes* tracking = storage ? storage->planes[0] : nullptr;
  if (!tracking)
    return true;
  const SurfaceAccessContext access = surfaceAccessContext(ctx);
  if (!sampled) {
    if (eventWanted(*tracking, kSurfResReadWrite))
      tracking->notifyReadWriteWhole(&access);
    return true;
  }
  if (sampledThroughAux(*tracking, access)) {
    if (eventWanted(*tracking, kSurfResSampleWithAux))
      tracking->notifySampleWithAuxWhole(&access);
  } else if (eventWanted(*tracking, kSurfResSampleWithoutAux)) {
    tracking->notifySampleWithoutAuxWhole(&access);
  }
  return true;
}

bool describeTextureForSharing(GlContext* ctx, TextureObject& texture, SharedTextureDesc& desc) {
  if (texture.targetIndex == TextureTargetBuffer)
    return describeBufferTexture(ctx, texture, desc);
  const TextureImage* base = texture.baseImage(ctx);
  const TextureStorage* storage = texture.storage;
  if (!base || !base->format || !storage || !texture.format)
    return false;
  if (storage->resource) {
    if (!describeStorageWideResource(ctx, *storage, desc))
      return false;
  } else if (!storage->planes[exportedPlane(*texture.format)] ||
             !describeTrackedStorage(ctx, texture, *texture.format, desc)) {
    return false;
  }
  desc.baseFormat = sharedBaseFormat(texture, *base->format);
  desc.internalFormat = texture.internalFormat;
  desc.hardwareFormat = base->format->surfaceFormat;
  desc.samples = uint32_t(texture.samples);
  desc.border = uint32_t(base->border);
  return true;
}

} // namespace qa
