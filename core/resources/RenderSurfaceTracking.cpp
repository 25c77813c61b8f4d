// Render surfaces on the tracked path: their SurfRes allocations, the
// replacement of an unmappable tracked resource, and their notices.
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/TextureFastClears.h"

#include "core/context/ContextDefaults.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareServices.h"
#include "core/context/Settings.h"
#include "core/draw/ClearEngine.h"
#include "core/draw/DrawState.h"
#include "core/glsl/SamplerBinding.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/InternalBlitRequest.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceAllocation.h"
#include "core/resources/RenderSurfaceStates.h"
#include "core/resources/Subresource.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureObject.h"
#include "core/resources/WindowSystemSurface.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/aux/AuxRules.h"
#include "memory/ResourceInfoAccessors.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace qa {
namespace {

/// The flag a replacement resource is made with: the CPU maps it.
constexpr uint32_t kCpuMappableResource = 0x20000000;
/// The tiling class of a resource that is left out of sampling through
/// its aux surface when it leaves a slot.
constexpr uint32_t kDetachSampledLayout = 2;

GpuContextState* gpuOf(GlContext* ctx) {
  if (!ctx || !ctx->commandBuffer) return nullptr;
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

bool srgbEnabled(const GlContext* ctx) { return ctx && (ctx->raster.enables & CapFramebufferSrgb); }

/// The packed id of the subresource a surface stands for: its texture
/// image's level, face and layer, 0 for a renderbuffer or window buffer.
uint32_t surfacePackedId(const RenderSurface* surface) {
  const TextureAttachment* link = surface->textureLink;
  if (!link) return 0;
  Subresource record{};
  record.level = link->level;
  record.face = link->face;
  record.layer = link->layer;
  record.firstLayer = link->layer > 0 ? link->layer : 0;
  return packSubresourceId(record);
}

/// The tracking follows the surface's subresource: the surface takes the
/// reference the caller holds and the machine's event mask. False, with
/// nothing taken, when the tracking has no machine for it.
bool followTracking(RenderSurface* surface, SurfRes* tracking) {
  if (TextureAttachment* link = surface->textureLink)
    if (link->texture) link->textureStamp = link->texture->changeCount;
  const SurfResStateMachine* machine = tracking->findStateMachine(surfacePackedId(surface));
  if (!machine) return false;
  surface->auxSurfRes = tracking;
  surface->eventMask = &machine->eventMask;
  return true;
}

/// Gives back and deletes a storage the surface no longer uses.
void dropStorage(RenderSurface* surface, SurfaceStorage* storage, GlContext* ctx) {
  if (!storage) return;
  SurfaceStorage* kept = surface->storage;
  surface->storage = storage;
  storage->releaseAllocation(ctx);
  surface->storage = kept;
  delete storage;
}

/// The surface's shape once a tracked allocation succeeded.
void takeShape(RenderSurface* surface, const PixelFormatDescriptor* format, uint32_t internalFormat,
               int32_t width, int32_t height, uint32_t samples) {
  surface->format = format;
  surface->formatId = format && format->formatId >= 0 ? uint16_t(format->formatId) : kNoSurfaceFormatId;
  surface->internalFormat = internalFormat;
  surface->width = width;
  surface->height = height;
  surface->allocatedSamples = int32_t(samples > 1 ? samples : 1);
  surface->allocated = 1;
}

/// What a tracking of a surface of \p resourceKind and \p glInternalFormat
/// is made with; \p fields holds the format record until the tracking
/// copies it.
SurfResCreateInfo trackingInfo(GlContext* ctx, int32_t resourceKind, uint32_t glInternalFormat,
                               const PixelFormatDescriptor* format, uint32_t samples, GpuResource* resource,
                               PixelFormatFields& fields) {
  SurfResCreateInfo info{};
  fields = formatFieldsOf(format);
  info.resourceKind = resourceKind;
  info.glInternalFormat = glInternalFormat;
  info.format = format ? &fields : nullptr;
  info.samples = samples;
  info.srgbEnable = srgbEnabled(ctx) ? 1 : 0;
  info.resource = resource;
  return info;
}

/// A new tracking of \p info followed by \p surface, its previous tracking
/// released and its storage set aside in \p oldStorage. False (the
/// storage put back) when the surface is not tracked or the tracking
/// cannot be made (GL_OUT_OF_MEMORY) or followed.
bool startTracking(GlContext* ctx, RenderSurface* surface, const SurfResCreateInfo& info,
                   SurfaceStorage*& oldStorage) {
  oldStorage = surface->storage;
  surface->storage = nullptr;
  releaseAuxSurface(surface);
  SurfResCreateStatus status = kSurfResCreated;
  SurfRes* tracking = createSurfRes(info, &status);
  if (status == kSurfResOutOfMemory) recordGlError(ctx, GL_OUT_OF_MEMORY);
  if (status == kSurfResInvalidKind) recordGlError(ctx, GL_INVALID_OPERATION);
  if (tracking && followTracking(surface, tracking)) return true;
  releaseSurfRes(tracking);
  surface->storage = oldStorage;
  return false;
}

/// Undoes startTracking after a later step failed.
void abandonTracking(RenderSurface* surface, SurfaceStorage* oldStorage) {
  releaseAuxSurface(surface);
  surface->storage = oldStorage;
}

/// The descriptor a window buffer of \p glFormat is stored with.
const PixelFormatDescriptor* windowBufferDescriptor(const GlContext* ctx, const WindowVisual& visual,
                                                    uint32_t glFormat) {
  switch (glFormat) {
  case GL_STENCIL_INDEX: return visual.stencil;
  case GL_DEPTH_COMPONENT:
  case GL_DEPTH_STENCIL: return visual.depth;
  default: return windowColorDescriptor(visual.color, visual.srgbCapable, ctx && ctx->version.gles);
  }
}

/// Moves the contents of \p from into \p to through CPU mappings of both;
/// false, nothing moved, when either cannot be mapped.
bool copyResourceContents(GlContext* ctx, GpuResource& from, GpuResource& to, uint32_t rows) {
  for (const GpuResource* resource : {&from, &to})
    if (!resource->kernelBuffer || !resource->kernelBuffer->device) return false;
  GpuContextState* gpu = gpuOf(ctx);
  int32_t status = 0;
  auto* source = static_cast<const uint8_t*>(resources::lockResource(from, gpu, MapRead, &status));
  if (!source) return false;
  auto* destination = static_cast<uint8_t*>(resources::lockResource(to, gpu, 0, &status));
  if (!destination) {
    resources::unlockResource(from);
    return false;
  }
  const uint32_t rowBytes = std::min(from.mappedPitch, to.mappedPitch);
  for (uint32_t row = 0; row < rows; ++row)
    std::memcpy(destination + size_t(row) * to.mappedPitch, source + size_t(row) * from.mappedPitch, rowBytes);
  resources::unlockResource(to);
  resources::unlockResource(from);
  return true;
}

/// The least form of the tracking's resource replacement: the contents
/// copied into the new resource, which becomes the primary one; the old
/// one is given back when the tracking owned it.
bool replaceStorageResource(GlContext* ctx, SurfRes& tracking, GpuResource& replacement, uint32_t rows) {
  GpuResource* old = tracking.binding.primary;
  if (!old || !copyResourceContents(ctx, *old, replacement, rows)) return false;
  tracking.binding.primary = &replacement;
  if (tracking.releasePrimary) tracking.releasePrimary(old);
  tracking.releasePrimary = destroySurfaceResource;
  return true;
}

} // namespace

SurfaceAccessContext surfaceAccessContext(GlContext* ctx) {
  SurfaceAccessContext access{};
  access.srgbWrite = srgbEnabled(ctx) ? 1 : 0;
  if (!ctx) return access;
  access.samplingSink = TextureSamplingSink{refreshSampledTextureState, ctx};
  for (uint32_t i = 0; i < 8; ++i) access.drawBufferColorMasks[i] = uint8_t(drawBufferColorMask(ctx, i));
  // The actions write into the context's batch, their rectangle pipelines
  // undoing what the last draw left on as every rectangle pipeline does.
  if (ctx->kernelDevice && contextHardwareOps().deviceFacts)
    access.auxCapabilityA = contextHardwareOps().deviceFacts(*ctx->kernelDevice).auxCapabilityA;
  if (GpuContextState* gpu = gpuOf(ctx)) {
    access.gpu = gpu;
    access.indirectState = &gpu->indirectState;
    access.rectLinks = rectPipelineLinks(draw::drawState(ctx));
  }
  return access;
}

bool surfaceWantsEvent(const RenderSurface* surface, uint32_t event) {
  return surface->eventMask && (*surface->eventMask & (1u << (event - 2))) != 0;
}

const SurfaceSubresource* trackedColourPartOf(const RenderSurface& surface, SurfaceSubresource& out) {
  const TextureAttachment* link = surface.textureLink;
  if (!link || !surface.auxSurfRes || surface.auxSurfRes->path > kSurfResPathMultisampleColor) return nullptr;
  out = SurfaceSubresource{};
  out.level = link->level;
  out.face = link->face;
  out.layer = link->layer;
  out.depth = 1;
  out.firstLayer = link->layer > 0 ? uint32_t(link->layer) : 0;
  // A layered attachment stands for every layer (or face) of its level.
  const uint32_t level = link->level > 0 ? uint32_t(link->level) : 0;
  const uint32_t layers = link->layered && level < kSurfResMaxLevels ? surface.auxSurfRes->levelRuns[level].count : 0;
  if (layers > 1) {
    out.layered = 1;
    out.firstLayer = 0;
    out.layerCountMinusOne = layers - 1;
  }
  return &out;
}

namespace {

/// The colour tracking of a texture and the part naming one of its
/// images, when the texture's memory is tracked as colour.
SurfRes* colourTrackingOfImage(TextureObject& texture, uint32_t level, uint32_t layer, SurfaceSubresource& part) {
  TextureStorage* storage = texture.storage;
  if (!storage || !storage->tracksColour() || storage->planes[0]->path == kSurfResPathMultisampleColor) return nullptr;
  const bool cube = texture.targetIndex == TextureTargetCubeMap;
  part = SurfaceSubresource{};
  part.level = int32_t(level);
  part.face = cube ? int32_t(layer) : 0;
  part.layer = cube ? 0 : int32_t(layer);
  part.depth = 1;
  part.firstLayer = cube ? 0 : layer;
  return storage->planes[0];
}

/// The machine of \p part subscribes to \p event.
bool colourImageMachineWants(const SurfRes& tracking, const SurfaceSubresource& part, uint32_t event) {
  const SurfResStateMachine* machine =
      tracking.findStateMachine(makeSubresourceId(uint32_t(part.level), uint32_t(part.face), uint32_t(part.layer)));
  return machine && machine->subscribes(event);
}

/// A multisampled colour texture reached past its render target: its
/// readers and writers here see the samples as they lie in memory, so the
/// compressed and fast-cleared samples are decompressed in place and the
/// compression surface is no longer used. (Its machines would otherwise
/// route such accesses through a copy surface these callers never read.)
void settleMultisampleColourTexture(GlContext* ctx, TextureObject& texture) {
  TextureStorage* storage = texture.storage;
  if (!storage || !storage->tracksColour() || storage->planes[0]->path != kSurfResPathMultisampleColor) return;
  const SurfaceAccessContext access = surfaceAccessContext(ctx);
  TextureSurfaceFields fields{};
  fields.owner = &texture;
  storage->planes[0]->notifyExternalAccessWhole(&access, &fields);
}

} // namespace

void settleTrackedColourImage(GlContext* ctx, TextureObject& texture, uint32_t level, uint32_t layer) {
  resolveTextureFastClears(ctx, &texture);
  settleMultisampleColourTexture(ctx, texture);
  SurfaceSubresource part;
  SurfRes* tracking = colourTrackingOfImage(texture, level, layer, part);
  if (!tracking) return;
  switchToContextAccessMode(ctx, *tracking);
  if (!colourImageMachineWants(*tracking, part, kSurfResRead)) return;
  const SurfaceAccessContext access = surfaceAccessContext(ctx);
  tracking->notifyRead(&access, &part, 0);
}

void forgetTrackedColourImage(GlContext* ctx, TextureObject& texture, uint32_t level, uint32_t layer) {
  resolveTextureFastClears(ctx, &texture);
  settleMultisampleColourTexture(ctx, texture);
  SurfaceSubresource part;
  SurfRes* tracking = colourTrackingOfImage(texture, level, layer, part);
  if (!tracking || !colourImageMachineWants(*tracking, part, kSurfResRead)) return;
  const SurfaceAccessContext access = surfaceAccessContext(ctx);
  tracking->notifyRead(&access, &part, 1);
}

void handTexturePlanesOutside(GlContext* ctx, TextureObject& texture) {
  if (!texture.storage) return;
  const SurfaceAccessContext access = surfaceAccessContext(ctx);
  TextureSurfaceFields fields{};
  fields.owner = &texture;
  for (SurfRes* plane : texture.storage->planes)
    if (plane) plane->notifyExternalAccessWhole(&access, &fields, true);
}

void noteTrackedColourImageWritten(GlContext* ctx, TextureObject& texture, uint32_t level, uint32_t layer) {
  SurfaceSubresource part;
  SurfRes* tracking = colourTrackingOfImage(texture, level, layer, part);
  if (!tracking || !(colourImageMachineWants(*tracking, part, kSurfResOverwrite) || settings().OGL_surfResDumpEnable != 0)) return;
  const SurfaceAccessContext access = surfaceAccessContext(ctx);
  tracking->notifyOverwrite(&access, &part);
}

void switchToContextAccessMode(GlContext* ctx, SurfRes& tracking) {
  const SurfaceAccessContext access = surfaceAccessContext(ctx);
  if (tracking.accessMode != 0 && tracking.accessMode != wantedAccessMode(access))
    tracking.switchAccessMode(access, wantedAccessMode(access), nullptr);
}

bool allocateStorage(RenderSurface* surface, GlContext* ctx, FramebufferState* framebuffer, uint32_t samples,
                     bool multisample, uint32_t internalFormat, int32_t width, int32_t height,
                     const PixelFormatDescriptor* descriptor) {
  SurfaceStorage* oldStorage = nullptr;
  PixelFormatFields fields{};
  const SurfResCreateInfo info =
      trackingInfo(ctx, kSurfResRenderbuffer, internalFormat, descriptor, multisample ? samples : 1, nullptr, fields);
  if (!startTracking(ctx, surface, info, oldStorage)) return false;
  const SurfaceAllocationRequest request = {descriptor, internalFormat, width, height, samples};
  GpuResource* resource = nullptr;
  if (!surface->allocateHook ||
      !surface->allocateHook(surface, ctx ? ctx->kernelDevice : nullptr, framebuffer, &request, 0, &resource)) {
    // The image was not made: the storage call must not look as if it
    // succeeded.
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    abandonTracking(surface, oldStorage);
    return false;
  }
  // Without surface memory on the device the tracking starts without a
  // resource.
  SurfRes& tracking = *surface->auxSurfRes;
  tracking.binding.primary = resource;
  tracking.releasePrimary = destroySurfaceResource;
  const SurfaceAccessContext access = surfaceAccessContext(ctx);
  // A renderbuffer is accessed through its own format while sRGB writes
  // were on at its creation, and may be viewed through either.
  const ColorAuxQuery color = colorAuxQueryOf(tracking, &access, info.srgbEnable != 0, false);
  tracking.initStates(&access, false, &color);
  dropStorage(surface, oldStorage, ctx);
  takeShape(surface, descriptor, internalFormat, width, height, samples);
  return true;
}

bool allocateWindowSystemBuffer(RenderSurface* surface, GlContext* ctx, const WindowVisual& visual,
                                uint32_t glFormat, uint32_t internalFormat, uint32_t slot,
                                FramebufferState* framebuffer, GpuResource* existing) {
  if (settings().OGL_surfResPathDefaultFbo == 0) return false;
  const PixelFormatDescriptor* descriptor = windowBufferDescriptor(ctx, visual, glFormat);
  const uint32_t samples = windowBufferSampleCount(slot, glFormat, visual.samples);
  GpuResource* resource = existing;
  if (!resource) {
    const SurfaceAllocationRequest request = {descriptor, internalFormat, surface->width, surface->height, samples};
    SurfaceStorage* kept = surface->storage;
    surface->storage = nullptr;
    const bool made = surface->allocateHook &&
                      surface->allocateHook(surface, ctx ? ctx->kernelDevice : nullptr, framebuffer, &request,
                                            0, &resource);
    surface->storage = kept;
    if (!made || !resource) return false;
  }
  SurfaceStorage* oldStorage = nullptr;
  PixelFormatFields fields{};
  const SurfResCreateInfo info =
      trackingInfo(ctx, kSurfResWindowBuffer, glFormat, descriptor, samples, resource, fields);
  if (!startTracking(ctx, surface, info, oldStorage)) {
    if (!existing) destroySurfaceResource(resource);
    return false;
  }
  if (!existing) surface->auxSurfRes->releasePrimary = destroySurfaceResource;
  SurfRes& tracking = *surface->auxSurfRes;
  const SurfaceAccessContext access = surfaceAccessContext(ctx);
  const ColorAuxQuery color = colorAuxQueryOf(tracking, &access, info.srgbEnable != 0, false);
  tracking.initStates(&access, false, &color);
  dropStorage(surface, oldStorage, ctx);
  takeShape(surface, descriptor, internalFormat, surface->width, surface->height, samples);
  return true;
}

bool replaceSurfResResource(RenderSurface* surface, GlContext* ctx) {
  if (!ctx || !ctx->kernelDevice) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  SurfRes* tracking = surface->auxSurfRes;
  GpuResource* old = tracking ? tracking->binding.primary : nullptr;
  GpuResource* replacement =
      old && old->kernelBuffer
          ? createSurfaceResource(ctx->kernelDevice, surfaceUsageOf(surface->format) | kCpuMappableResource,
                                  uint32_t(surface->width), uint32_t(surface->height),
                                  surface->format ? surface->format->bitsPerPixel : 0u,
                                  uint32_t(surface->allocatedSamples))
          : nullptr;
  if (!replacement) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  // A resource whose contents cannot be moved is not installed: mapping
  // the old one would fail, so the caller must hear of it.
  if (!replaceStorageResource(ctx, *tracking, *replacement, uint32_t(surface->height))) {
    destroySurfaceResource(replacement);
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  return true;
}

void syncAuxSurfaceState(RenderSurface* surface, GlContext* ctx) {
  SurfRes* tracking = surface->auxSurfRes;
  if (!tracking) return;
  switchToContextAccessMode(ctx, *tracking);
  uint32_t mode = tracking->cachedSampleMode;
  if (mode != 3 && mode != 4) {
    mode = tracking->queryAuxSampleMode(surfaceAccessContext(ctx));
    tracking->cachedSampleMode = mode;
  }
  const bool withAux = mode == 1 || mode == 3;
  const SurfaceAccessContext access = surfaceAccessContext(ctx);
  // A texture image read past its texture's tracking is told to its own
  // level's machine, whose event mask the surface was tested against.
  SurfaceSubresource part;
  const SurfaceSubresource* read = trackedColourPartOf(*surface, part);
  if (withAux && surfaceWantsEvent(surface, kSurfResSampleWithAux))
    tracking->notifySampleWithAux(&access, read);
  else if (!withAux && surfaceWantsEvent(surface, kSurfResSampleWithoutAux))
    tracking->notifySampleWithoutAux(&access, read);
}

void settleTrackedSurfaceForCpu(RenderSurface* surface, GlContext* ctx) {
  SurfRes* tracking = surface ? surface->auxSurfRes : nullptr;
  if (!tracking) return;
  const SurfaceAccessContext access = surfaceAccessContext(ctx);
  if (surfaceWantsEvent(surface, kSurfResBindRenderTarget)) tracking->notifyBindRenderTarget(&access, nullptr);
  tracking->notifyExternalAccessWhole(&access, nullptr);
}

void prepareForDetach(RenderSurface* surface, GlContext* ctx) {
  SurfRes* tracking = surface->auxSurfRes;
  if (!tracking) return;
  GpuResource* resource = tracking->binding.primary ? tracking->binding.primary : tracking->secondary.primary;
  const KernelBuffer* buffer = resource ? resource->kernelBuffer : nullptr;
  if (!buffer || !buffer->resourceInfo || getTilingMode(*buffer->resourceInfo) != kDetachSampledLayout) return;
  switchToContextAccessMode(ctx, *tracking);
  if (surfaceWantsEvent(surface, kSurfResSampleWithoutAux)) {
    const SurfaceAccessContext access = surfaceAccessContext(ctx);
    tracking->notifySampleWithoutAux(&access, nullptr);
  }
}

void swapSurfResContent(RenderSurface* a, RenderSurface* b) {
  std::swap(a->auxSurfRes, b->auxSurfRes);
  // Each surface follows the machine of its own subresource.
  for (RenderSurface* surface : {a, b}) {
    const SurfResStateMachine* machine =
        surface->auxSurfRes ? surface->auxSurfRes->findStateMachine(surfacePackedId(surface)) : nullptr;
    surface->eventMask = machine ? &machine->eventMask : nullptr;
  }
}

} // namespace qa
