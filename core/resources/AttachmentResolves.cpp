// The resolve points of framebuffer attachments: before draws that read
// them, CPU reads, presentation and window-system flushes, and the copy
// callbacks storages resolve a surface onto itself with.
#include "core/resources/AttachmentResolves.h"

#include "core/context/ContextDefaults.h"
#include "core/context/ContextFlush.h"
#include "core/context/DrawableBinding.h"
#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferRendering.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceAllocation.h"
#include "core/resources/RenderSurfaceStates.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/SurfaceRegionBlit.h"
#include "core/resources/SurfResActions.h"
#include "core/resources/SurfaceStorageHooks.h"
#include "core/resources/TextureObject.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"
#include "hw/blit/surface/AuxRecords.h"
#include "hw/rectops/DepthStencilClear.h"
#include "memory/ResourceInfoAccessors.h"

#include <algorithm>
#include <new>

namespace qa {
namespace {

constexpr int32_t kMultisampleSlot = 14;
constexpr uint32_t kMultisampleBit = 1u << kMultisampleSlot;
/// Colour slots 0-5 and slot 14: the slots a window-system colour read or
/// resolve concerns.
constexpr uint32_t kWindowColorMask = 0x403f;
/// Colour slots 0-5.
constexpr uint32_t kFirstColorSlotsMask = 0x3f;
constexpr int32_t kBackLeftSlot = 1;
constexpr int32_t kBackRightSlot = 4;

/// OGL_disableResolveMask bits.
constexpr int32_t kNoDepthCopyResolve = 2;
constexpr int32_t kNoColorCopyResolve = 4;
constexpr int32_t kNoSingleSampleColorResolve = 8;

/// What a copy callback answers when its blit was not written.
constexpr int kCopyFailed = 12;

GpuContextState* gpuOf(GlContext* ctx) {
  if (!ctx || !ctx->commandBuffer) return nullptr;
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

bool forceResolve() { return settings().OGL_forceResolve != 0; }

bool nonSharedMultisample() { return settings().OGL_enableNonSharedMSAADefaultFbo == 1; }

/// The window's colour buffers take the tracking path when the setting
/// asks for it and the multisample buffer has no storage: one on a storage
/// resolves through it.
bool windowTracked(const FramebufferState& state) {
  const RenderSurface* multisample = state.slots[kMultisampleSlot];
  return settings().OGL_surfResPathDefaultFbo != 0 && !(multisample && multisample->storage);
}

bool rendered(const RenderSurface* surface) { return forceResolve() || surface->renderPending; }
bool preparationDue(const RenderSurface* surface) { return forceResolve() || surface->preparePending; }

/// The multisample colour buffer of slot 14 without a storage of its own,
/// tracked as a multisample colour surface (path 4, layout type below 2).
RenderSurface* trackedMultisampleSurface(FramebufferState& state) {
  RenderSurface* surface = state.slots[kMultisampleSlot];
  if (!surface || surface->storage || !surface->auxSurfRes) return nullptr;
  const SurfRes& tracking = *surface->auxSurfRes;
  return tracking.path == kSurfResPathMultisampleColor && tracking.layoutType < 2 ? surface : nullptr;
}

/// The storage operations, by what they do to the surface's pending
/// bytes: a resolve clears renderPending, a preparation preparePending.
int resolveRendering(GlContext* ctx, RenderSurface* surface) {
  const int result = surface->storage->syncForSampling(ctx);
  surface->renderPending = 0;
  return result;
}
int prepareRendering(GlContext* ctx, RenderSurface* surface) {
  const int result = surface->storage->syncForRendering(ctx);
  surface->preparePending = 0;
  return result;
}
int resolveRenderingByCopy(GlContext* ctx, RenderSurface* surface) {
  return surface->storage->syncCopyForSampling(ctx);
}
int prepareRenderingByCopy(GlContext* ctx, RenderSurface* surface) {
  return surface->storage->syncCopyForRendering(ctx);
}

/// The multisample colour storage resolving into colour slot `slot`; the
/// other kinds have nothing to resolve.
int resolveIntoDrawBuffer(GlContext* ctx, FramebufferState& state, int32_t slot, RenderSurface* multisample) {
  if (multisample->storage->kind != kStorageWindowMultisampleColor) return 1;
  multisample->renderPending = 0;
  return multisample->storage->resolveMultisampleInto(ctx, &state, state.slots[slot]);
}

/// The second allocation is made by the allocation layer; until it
/// offers one, the surface keeps a single allocation and the copy steps
/// that need the second are skipped.
GpuResource* describeSurfaceAllocation(SurfaceStorageState* storageState) {
  return storageState->copyResource;
}

/// The storage's separate allocation, made when missing; null when there
/// is none.
GpuResource* separateAllocationOf(RenderSurface* surface) {
  SurfaceStorageState* storageState = surface->storage->getState();
  if (!storageState) return nullptr;
  return storageState->copyResource ? storageState->copyResource : describeSurfaceAllocation(storageState);
}

/// The read slot of a CPU read of the framebuffer.
int32_t readSlotOf(const GlContext* ctx, const FramebufferState& state) {
  const Framebuffer* read = ctx->readFramebuffer;
  return read ? read->state.readSlot : state.readSlot;
}

void clearRenderPendingOfSlot14(GlContext* ctx, FramebufferState& state, RenderSurface* surface) {
  resolveAttachmentSamples(ctx, &state, surface);
  surface->renderPending = 0;
}

void sendEvent(GlContext* ctx, SurfRes& tracking, uint32_t event) {
  const SurfaceAccessContext access = surfaceAccessContext(ctx);
  switch (event) {
  case kSurfResPresent: tracking.notifyPresent(&access, nullptr); break;
  case kSurfResSampleWithAux: tracking.notifySampleWithAux(&access, nullptr); break;
  default: tracking.notifySampleWithoutAux(&access, nullptr); break;
  }
}

/// The "sample" choice of presentation: the cached sample mode, else the
/// tracking's answer, cached.
uint32_t sampleEvent(GlContext* ctx, SurfRes& tracking) {
  if (tracking.cachedSampleMode == 3) return kSurfResSampleWithAux;
  if (tracking.cachedSampleMode == 4) return kSurfResSampleWithoutAux;
  const uint32_t mode = tracking.queryAuxSampleMode(surfaceAccessContext(ctx));
  tracking.cachedSampleMode = mode;
  return mode == 1 || mode == 3 ? kSurfResSampleWithAux : kSurfResSampleWithoutAux;
}

/// 0 when the present mode selects nothing.
constexpr uint32_t kNoPresentEvent = 0;
/// The "sample" choice, decided when the event is sent.
constexpr uint32_t kSampleEvent = 1;

/// The event of an allocation's present mode (layout type 0 and the
/// exclusive path of layout type 1).
uint32_t presentModeEvent(uint32_t mode, uint32_t unsaid, bool exclusive) {
  switch (mode) {
  case 1: return kSurfResPresent;
  case 2: return kSurfResSampleWithoutAux;
  case 3: return kSampleEvent;
  case 0: return unsaid;
  default: return exclusive ? kNoPresentEvent : unsaid;
  }
}

/// Whether the draw drawable's loader side lets an exclusive present keep
/// lossless compression; a context without one, or without the window
/// layer's answer, keeps it.
bool drawableAllowsCompressedPresent(const GlContext* ctx) {
  const auto allows = drawableBindingHooks().allowsCompressedPresent;
  return !ctx->drawDrawable || !allows || allows(ctx->drawDrawable);
}

/// The slot draw buffer 0 of the draw framebuffer writes, -1 for none.
int32_t drawBufferZeroSlot(GlContext* ctx) {
  int32_t slots[8];
  if (!ctx->drawFramebuffer || drawBufferSlotTable(ctx, ctx->drawFramebuffer, slots) == 0) return -1;
  return slots[0];
}

/// A window multisample buffer on a storage with rendering pending,
/// resolved through the storage into the buffer a read of \p mask sees: the
/// first colour slot of the mask that holds a surface, else draw buffer 0.
/// 1 when it was resolved.
uint32_t resolveStorageMultisampleForRead(GlContext* ctx, FramebufferState& state, uint32_t mask) {
  RenderSurface* multisample = state.slots[kMultisampleSlot];
  if (!multisample || !multisample->storage || !rendered(multisample)) return 0;
  int32_t target = -1;
  for (int32_t slot = 0; slot <= 5 && target < 0; ++slot)
    if ((mask & (1u << slot)) && state.slots[slot]) target = slot;
  if (target < 0) target = drawBufferZeroSlot(ctx);
  if (target < 0 || !state.slots[target]) return 0;
  resolveIntoDrawBuffer(ctx, state, target, multisample);
  return 1;
}

/// The rotation of a storage-backed surface's own state: 0 upright.
uint32_t storageRotation(const RenderSurface& surface) {
  const RenderSurfaceHardware* hardware = surface.hardware;
  return hardware ? hardware->storage.preparedStates[0].get(SurfaceField::Rotation) : 0;
}

/// Whether an exclusive present may keep lossless compression. The
/// platform feature the first setting value asks about is not one this
/// driver's SKU records carry: that value presents as usual.
bool exclusivePresentKeepsCompression(GlContext* ctx) {
  const int32_t mode = settings().OGL_exclusivePresentsLosslessCompression;
  if (mode != 2) return false;
  if (settings().OGL_exclusivePresentsLosslessCompressionOnAsyncFlip == 0 &&
      !drawableAllowsCompressedPresent(ctx))
    return false;
  return true;
}

/// Walks the slots of \p mask: storage-backed and empty slots go into the
/// answer (their resolves belong to the storage), and \p notify is called
/// for each surface that carries its own compression tracking.
template <class Notify> uint32_t visitTrackedSurfaces(FramebufferState& state, uint32_t mask, Notify notify) {
  uint32_t storageMask = 0;
  for (int32_t slot = 0; slot < int32_t(kFramebufferSlotCount); ++slot) {
    if (!(mask & (1u << slot))) continue;
    RenderSurface* surface = state.slots[slot];
    if (!surface || surface->storage) {
      storageMask |= 1u << slot;
      continue;
    }
    if (surface->auxSurfRes) notify(*surface);
  }
  return storageMask;
}

} // namespace

uint32_t resolvePendingDepthClear(GlContext* ctx, RenderSurface* surface) {
  SurfaceStorageState* state = surface && surface->storage ? surface->storage->getState() : nullptr;
  GpuContextState* gpu = gpuOf(ctx);
  if (!state || !state->hizResource || !state->hizClearPending || !gpu || !gpu->commandBuffer) return 0;
  bool rebuilt = false;
  RenderSurfaceFields* fields = publishSurfaceFields(surface, gpu->indirectState, rebuilt);
  if (!fields || !fields->storage || !fields->storage->extraAllocation) return 0;
  HizRecord record;
  record.allocation = state->hizResource;
  record.clearDepthState = kHizClearDepthOfRenderbuffer;
  record.clearDepth = state->hizClearDepth;
  emitDepthAuxOpOnSurface(*gpu, fields, &record, uint32_t(surface->width), uint32_t(surface->height), false);
  state->hizClearPending = 0;
  return 1;
}

void resolveTextureDepthClears(GlContext* ctx, TextureObject* texture) {
  const PixelFormatDescriptor* format = texture ? texture->format : nullptr;
  // Only the levels of depth-only textures of one layer keep
  // hierarchical-depth buffers (one surface each: no layers to walk).
  if (!ctx || !format || !format->depthBits || format->stencilBits || !texture->imageBlock ||
      !texturesKeepHizBuffers(texture->targetIndex))
    return;
  const uint32_t levels = ctx->info.limits.textureLevelCount;
  for (uint32_t face = 0; face < texture->faceCount; ++face) {
    TextureImage** images = texture->faces[face].levels;
    for (uint32_t level = 0; images && level < levels; ++level) {
      const TextureImage* image = images[level];
      for (int32_t layer = 0; image && image->renderSurfaces && layer < image->renderSurfaceCount; ++layer)
        resolvePendingDepthClear(ctx, image->renderSurfaces[layer]);
    }
  }
}

void runSurfaceDepthAuxOp(GlContext* ctx, RenderSurface* surface, bool hizResolve) {
  SurfaceStorageState* state = surface && surface->storage ? surface->storage->getState() : nullptr;
  GpuContextState* gpu = gpuOf(ctx);
  if (!state || !state->hizResource || !gpu || !gpu->commandBuffer) return;
  // The image lacks only a fast clear still pending in the buffer: the
  // depth resolve carrying its depth stores it, and without one a depth
  // resolve has nothing to store (the GPU reports it not done).
  resolvePendingDepthClear(ctx, surface);
  if (!hizResolve || state->hizClearPending) return;
  bool rebuilt = false;
  RenderSurfaceFields* fields = publishSurfaceFields(surface, gpu->indirectState, rebuilt);
  if (!fields || !fields->storage || !fields->storage->extraAllocation) return;
  HizRecord record;
  record.allocation = state->hizResource;
  emitDepthAuxOpOnSurface(*gpu, fields, &record, uint32_t(surface->width), uint32_t(surface->height), hizResolve);
}

bool fastClearDepthIntoHiz(GlContext* ctx, RenderSurface* surface, DepthStencilClearTarget& target,
                           const RectOpRequest& request) {
  SurfaceStorageState* state = surface && surface->storage ? surface->storage->getState() : nullptr;
  GpuContextState* gpu = gpuOf(ctx);
  if (settings().OGL_disableHizFastClear || !state || !state->hizResource || !gpu || !target.depth ||
      !target.depth->storage || !target.depth->storage->extraAllocation)
    return false;
  // Blocks still cleared to another depth (a NaN on either side counts as
  // another) keep the buffer's one clear depth: a texture level's clear,
  // and a renderbuffer's that leaves any of them, is drawn instead. A
  // renderbuffer's clear of the whole image takes the new depth.
  const bool partial = request.x0 > 0 || request.y0 > 0 || request.x1 < surface->width || request.y1 < surface->height;
  const bool sameClear = state->hizClearPending && state->hizClearDepth == target.depthValue;
  if (state->hizClearPending && !sameClear && (surface->isTexture || partial))
    return false;
  // The texels of a texture level change with a fast clear unless the
  // buffer already stands for the same one: its sampling states are built
  // again before it is next sampled.
  TextureObject* texture = surface->textureLink ? surface->textureLink->texture : nullptr;
  if (texture && !sameClear)
    raiseTextureDirtyBits(ctx, texture);
  HizRecord record;
  record.allocation = state->hizResource;
  record.clearDepthState = kHizClearDepthOfRenderbuffer;
  record.clearDepth = target.depthValue;
  target.hiz = &record;
  target.levelWidth = uint32_t(surface->width);
  target.levelHeight = uint32_t(surface->height);
  emitHizOpRect(*gpu, target, request);
  target.hiz = nullptr;
  state->hizClearDepth = target.depthValue;
  state->hizClearPending = 1;
  return true;
}

uint32_t resolveDepthStencilAttachment(GlContext* ctx, FramebufferState& state, uint32_t mask, int32_t slot,
                                       uint32_t slotBit) {
  RenderSurface* surface = state.slots[slot];
  if (!surface || !surface->storage || !(mask & slotBit)) return 0;
  uint32_t result = resolvePendingDepthClear(ctx, surface);
  bool resolved = false;
  if (rendered(surface)) {
    result = uint32_t(resolveRendering(ctx, surface));
    resolved = true;
  }
  SurfaceStorageState* storageState = surface->storage->getState();
  if (!storageState || !storageState->wantsSeparateAllocation) return result;
  const bool existed = storageState->copyResource != nullptr;
  if (!separateAllocationOf(surface)) return result;
  if (!existed || resolved) result |= uint32_t(resolveRenderingByCopy(ctx, surface));
  return result;
}

uint32_t resolveFramebufferAttachments(GlContext* ctx, FramebufferState& state, uint32_t mask) {
  uint32_t result = resolveDepthStencilAttachment(ctx, state, mask, kDepthSlot, 1u << kDepthSlot) |
                    resolveDepthStencilAttachment(ctx, state, mask, kStencilSlot, 1u << kStencilSlot);
  if (state.samples > 1 && !windowTracked(state)) {
    if (RenderSurface* multisample = state.slots[kMultisampleSlot]) {
      for (int32_t slot = 0; slot <= 5; ++slot) {
        if (!state.slots[slot] || !(mask & (1u << slot))) continue;
        if (multisample->storage && rendered(multisample))
          result |= uint32_t(resolveIntoDrawBuffer(ctx, state, slot, multisample));
        break;
      }
      return result;
    }
    for (int32_t slot = 0; slot < 8; ++slot) {
      RenderSurface* surface = state.slots[slot];
      if (!(mask & (1u << slot)) || !surface || !surface->storage) continue;
      if (separateAllocationOf(surface)) result |= uint32_t(resolveRenderingByCopy(ctx, surface));
      break;
    }
    return result;
  }
  if (settings().OGL_disableResolveMask & kNoSingleSampleColorResolve) return result;
  for (int32_t slot = 0; slot < 8; ++slot) {
    RenderSurface* surface = state.slots[slot];
    if ((mask & (1u << slot)) && surface && surface->storage && rendered(surface))
      result |= uint32_t(resolveRendering(ctx, surface));
  }
  return result;
}

uint32_t resolveFramebufferForRead(GlContext* ctx, FramebufferState& state, uint32_t mask, bool resolveStorages,
                                   bool checkBusy) {
  uint32_t result = 0;
  const uint32_t selected = mask & state.attachmentMask;
  GpuContextState* gpu = gpuOf(ctx);
  if (!nonSharedMultisample() && state.samples > 1 && (selected & kWindowColorMask)) {
    if (RenderSurface* multisample = trackedMultisampleSurface(state); multisample && rendered(multisample)) {
      clearRenderPendingOfSlot14(ctx, state, multisample);
      result = checkBusy && gpu && multisample->auxSurfRes->checkResourcesBusy(*gpu) ? 1 : 0;
    } else if (resolveStorageMultisampleForRead(ctx, state, selected)) {
      result = 1;
    }
  }
  const uint32_t storageMask = visitTrackedSurfaces(state, selected & ~kMultisampleBit, [&](RenderSurface& surface) {
    switchToContextAccessMode(ctx, *surface.auxSurfRes);
    const SurfaceAccessContext access = surfaceAccessContext(ctx);
    SurfaceSubresource part;
    surface.auxSurfRes->notifyReadWrite(&access, trackedColourPartOf(surface, part));
    if (checkBusy && result == 0 && gpu && surface.auxSurfRes->checkResourcesBusy(*gpu)) result = 1;
  });
  if (storageMask && resolveStorages) {
    resolveFramebufferAttachments(ctx, state, storageMask);
    result = 1;
    const int32_t readSlot = readSlotOf(ctx, state);
    RenderSurface* read = readSlot >= 0 && (storageMask & (1u << readSlot)) ? state.slots[readSlot] : nullptr;
    // A rotated read surface is read from an upright copy in its
    // storage's separate allocation (made on first need; without one the
    // read takes the surface as it is).
    if (read && read->storage && storageRotation(*read) != 0 && separateAllocationOf(read) &&
        unrotateReadSurface(ctx, read))
      state.readFromCopy = 1;
  }
  return result;
}

uint32_t resolveDefaultMultisampleForRead(GlContext* ctx, FramebufferState& state, uint32_t mask) {
  if (state.samples <= 1 || !(mask & kWindowColorMask)) return 0;
  RenderSurface* multisample = trackedMultisampleSurface(state);
  if (!multisample) return resolveStorageMultisampleForRead(ctx, state, mask);
  if (!rendered(multisample)) return 0;
  clearRenderPendingOfSlot14(ctx, state, multisample);
  return 1;
}

uint32_t prepareColorAttachmentSurfaces(GlContext* ctx, FramebufferState& state, uint32_t mask, uint32_t readFlag,
                                        bool resolveStorages) {
  const uint32_t storageMask = visitTrackedSurfaces(state, mask & state.attachmentMask, [&](RenderSurface& surface) {
    switchToContextAccessMode(ctx, *surface.auxSurfRes);
    const SurfaceAccessContext access = surfaceAccessContext(ctx);
    // A texture level's read reaches that level's machine.
    SurfaceSubresource part;
    surface.auxSurfRes->notifyRead(&access, trackedColourPartOf(surface, part), readFlag);
  });
  return storageMask && resolveStorages ? resolveFramebufferAttachments(ctx, state, storageMask) : 0;
}

void resolveFramebufferForPresent(GlContext* ctx, FramebufferState& state) {
  RenderSurface* multisample = state.slots[kMultisampleSlot];
  if (!nonSharedMultisample() && state.samples > 1 && multisample) {
    const SurfRes* tracking = multisample->auxSurfRes;
    const bool qualifies = multisample->storage ? tracking != nullptr : trackedMultisampleSurface(state) != nullptr;
    if (qualifies && rendered(multisample)) clearRenderPendingOfSlot14(ctx, state, multisample);
  }
  prepareColorAttachmentForPresent(ctx, state, kBackLeftSlot);
  prepareColorAttachmentForPresent(ctx, state, kBackRightSlot);
}

void prepareColorAttachmentForPresent(GlContext* ctx, FramebufferState& state, int32_t slot) {
  RenderSurface* surface = state.slots[slot];
  if (!surface || !surface->auxSurfRes) return;
  SurfRes& tracking = *surface->auxSurfRes;
  const bool multisampleShown = nonSharedMultisample() && state.samples > 1;
  const uint32_t allocationMode = tracking.binding.allocation() ? tracking.binding.allocationPresentMode : 0;
  uint32_t event = kNoPresentEvent;
  if (tracking.layoutType == 0) {
    event = presentModeEvent(allocationMode, multisampleShown ? kSurfResPresent : kSampleEvent, false);
  } else if (tracking.layoutType == 1) {
    if (multisampleShown || tracking.presentMode != 2 || !exclusivePresentKeepsCompression(ctx))
      event = kSurfResPresent;
    else
      event = presentModeEvent(allocationMode, kSurfResSampleWithoutAux, true);
  }
  if (event == kNoPresentEvent) return;
  switchToContextAccessMode(ctx, tracking);
  sendEvent(ctx, tracking, event == kSampleEvent ? sampleEvent(ctx, tracking) : event);
}

uint32_t finishMultisampleFramebuffer(GlContext* ctx, FramebufferState& state, uint32_t mask) {
  const bool depthDue = (mask & (1u << kDepthSlot)) && state.slots[kDepthSlot] &&
                        state.slots[kDepthSlot]->storage && preparationDue(state.slots[kDepthSlot]);
  const bool stencilDue = (mask & (1u << kStencilSlot)) && state.slots[kStencilSlot] &&
                          state.slots[kStencilSlot]->storage && preparationDue(state.slots[kStencilSlot]);
  uint32_t a = 0;
  if (state.samples > 1) {
    if (ctx->flags & kContextFlagPendingVertices) flushPendingPrimitives(ctx);
    a = 1;
    if (depthDue) a = uint32_t(prepareRenderingByCopy(ctx, state.slots[kDepthSlot]));
    if (stencilDue) a |= uint32_t(prepareRenderingByCopy(ctx, state.slots[kStencilSlot]));
    const int32_t drawSlot = drawBufferZeroSlot(ctx);
    RenderSurface* multisample = state.slots[kMultisampleSlot];
    if (multisample && multisample->storage && drawSlot != -1 && state.slots[drawSlot] && (mask & kWindowColorMask))
      a |= uint32_t(multisample->storage->resolveMultisampleInto(ctx, &state, state.slots[drawSlot]));
  }
  const uint32_t c = depthDue ? uint32_t(prepareRendering(ctx, state.slots[kDepthSlot])) : 1;
  const uint32_t d = stencilDue ? uint32_t(prepareRendering(ctx, state.slots[kStencilSlot])) : 1;
  return a | c | d;
}

uint32_t resolveFramebufferColorSurfaces(GlContext* ctx, FramebufferState& state, uint32_t mask) {
  mask &= state.attachmentMask;
  if (state.samples > 1 && (mask & kWindowColorMask)) {
    RenderSurface* multisample = state.slots[kMultisampleSlot];
    const int32_t drawSlot = drawBufferZeroSlot(ctx);
    // A draw buffer naming an empty slot has nothing to resolve into.
    if (multisample && !multisample->storage && drawSlot != -1 && state.slots[drawSlot] && multisample->auxSurfRes)
      resolveSurfaceSamples(ctx, multisample, state.slots[drawSlot]);
  }
  return visitTrackedSurfaces(state, mask & ~kMultisampleBit, [&](RenderSurface& surface) {
    if (!surfaceWantsEvent(&surface, kSurfResOverwrite) && settings().OGL_surfResDumpEnable == 0) return;
    const SurfaceAccessContext access = surfaceAccessContext(ctx);
    surface.auxSurfRes->notifyOverwrite(&access, nullptr);
  });
}

void resolveBeforeWindowDrawBufferChange(GlContext* ctx, FramebufferState& state) {
  if (nonSharedMultisample()) return;
  if (windowTracked(state))
    resolveFramebufferForRead(ctx, state, kMultisampleBit, false, false);
  else
    resolveFramebufferAttachments(ctx, state, kFirstColorSlotsMask);
}

void resolveAfterWindowDrawBufferChange(GlContext* ctx, FramebufferState& state) {
  if (nonSharedMultisample()) return;
  if (windowTracked(state))
    resolveFramebufferColorSurfaces(ctx, state, kMultisampleBit);
  else
    finishMultisampleFramebuffer(ctx, state, kFirstColorSlotsMask);
}

namespace {

/// The size a copy callback blits: the surface's own with a storage, else
/// its tracking's recorded size; 0 by 0 without either.
void copySize(const RenderSurface* surface, int32_t& width, int32_t& height) {
  width = height = 0;
  if (surface->storage || surface->auxSurfRes) {
    width = surface->width;
    height = surface->height;
  }
}

int copyInPlace(GlContext* ctx, RenderSurface* surface, uint32_t mode, BlitRegionOp op) {
  const uint32_t source = mode == 1 ? kSurfaceImageAlternate : kSurfaceImageMain;
  const uint32_t destination = mode == 1 ? kSurfaceImageMain : kSurfaceImageAlternate;
  int32_t width = 0, height = 0;
  copySize(surface, width, height);
  const BlitRegionEdges whole{0, 0, width, height, 0, 0, width, height};
  return blitSurfaceRegion(ctx, surface, source, surface, destination, whole, op, GL_NEAREST, nullptr) ? 0
                                                                                                   : kCopyFailed;
}

} // namespace

int resolveColorStorageInPlace(GlContext* ctx, RenderSurface* surface, uint32_t mode) {
  if (settings().OGL_disableResolveMask & kNoColorCopyResolve) return 0;
  return copyInPlace(ctx, surface, mode, BlitRegionOp::Color);
}

int resolveDepthRenderbufferInPlace(GlContext* ctx, RenderSurface* surface, uint32_t mode) {
  if (settings().OGL_disableResolveMask & kNoDepthCopyResolve) return 0;
  return copyInPlace(ctx, surface, mode, BlitRegionOp::Depth);
}

namespace {

constexpr uint32_t kMapThroughAperture = 16;
constexpr uint32_t kTilingClassMappedDirectly = 3;

/// The separate allocation of a surface, for CPU access.
GpuResource* cpuAllocationOf(const RenderSurface* surface) {
  if (surface->storage) {
    const SurfaceStorageState* storageState = surface->storage->getState();
    return storageState ? storageState->copyResource : nullptr;
  }
  return surface->auxSurfRes ? surface->auxSurfRes->binding.alternate : nullptr;
}

GpuResource* primaryAllocationOf(const RenderSurface* surface) {
  if (surface->storage) {
    const SurfaceStorageState* storageState = surface->storage->getState();
    return storageState ? storageState->resource : nullptr;
  }
  return surface->auxSurfRes ? surface->auxSurfRes->binding.primary : nullptr;
}

int mapAllocation(KernelBuffer* buffer, uint32_t flags, void** pointer, uint64_t* pitch) {
  if (!buffer || !buffer->device) return 1;
  return mapBuffer(*buffer->device, buffer, flags, pointer, pitch, nullptr);
}

} // namespace

int mapRenderSurface(RenderSurface* surface, void** pointer, uint64_t* pitch) {
  if (GpuResource* separate = cpuAllocationOf(surface))
    return mapAllocation(separate->kernelBuffer, kMapThroughAperture, pointer, pitch);
  GpuResource* primary = primaryAllocationOf(surface);
  if (!primary || !primary->kernelBuffer) return 1;
  KernelBuffer* buffer = primary->kernelBuffer;
  const bool direct = buffer->resourceInfo && getTilingMode(*buffer->resourceInfo) == kTilingClassMappedDirectly;
  return mapAllocation(buffer, direct ? 0 : kMapThroughAperture, pointer, pitch);
}

int unmapRenderSurface(GlContext* ctx, FramebufferState& state, RenderSurface* surface, uint32_t flags) {
  GpuResource* separate = cpuAllocationOf(surface);
  GpuResource* allocation = separate ? separate : primaryAllocationOf(surface);
  int result = 0;
  if (allocation && allocation->kernelBuffer) {
    KernelDevice* device = allocation->kernelBuffer->device;
    if (!surface->storage && !separate && ctx && ctx->kernelDevice) device = ctx->kernelDevice;
    // The kernel layer answers 1 for a buffer it unmapped.
    const int unmapped = device ? unmapBuffer(*device, *allocation->kernelBuffer) : 0;
    result = unmapped == 1 ? 0 : unmapped;
  }
  if (result != 0 || (flags & 1)) return result;
  if (surface->storage) {
    if (!separate) return result;
    RenderSurface* multisample = state.slots[kMultisampleSlot];
    if (surface->storage->kind == kStorageRenderbufferColor && multisample && multisample->storage)
      result = multisample->storage->resolveMultisampleInto(ctx, &state, surface);
    if (preparationDue(surface)) result = prepareRenderingByCopy(ctx, surface);
    return result;
  }
  if (surface->auxSurfRes && (surfaceWantsEvent(surface, kSurfResOverwrite) || settings().OGL_surfResDumpEnable != 0)) {
    const SurfaceAccessContext access = surfaceAccessContext(ctx);
    surface->auxSurfRes->notifyOverwrite(&access, nullptr);
  }
  return result;
}

uint32_t clipReadRectToFramebuffer(const FramebufferState& state, const ReadRect& in, ReadRect& out) {
  out.x0 = std::max(in.x0, 0);
  out.x1 = std::min(in.x1, state.width);
  out.y0 = std::max(in.y0, 0);
  out.y1 = std::min(in.y1, state.height);
  if (out.x1 <= out.x0 || out.y1 <= out.y0) return 2;
  const bool moved = out.x0 != in.x0 || out.x1 != in.x1 || out.y0 != in.y0 || out.y1 != in.y1;
  return moved ? 1 : 0;
}

} // namespace qa
