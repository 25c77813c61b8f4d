// The sample resolves of surface storages, which draw through the region
// blits; the stencil copies between an image and its companion and the
// depth copies between an image and its float copy, drawn by the blit
// engine; stand-ins for the other sync and aux operations (they
// report the call and succeed); and the surface hooks, which report the
// call and reach the storage's GPU memory.
#include "core/resources/SurfaceStorageHooks.h"

#include "core/context/GlContext.h"
#include "core/context/HardwareServices.h"
#include "core/context/Settings.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferRendering.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceAllocation.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/SurfaceRegionBlit.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureStencilPlanes.h"
#include "core/resources/InternalBlitRequest.h"
#include "hw/blit/DepthCopyStates.h"
#include "hw/blit/PackedStencilCopy.h"
#include "hw/blit/StencilCopyStates.h"

namespace qa {
namespace {

constexpr uint32_t kStencilHooksBit = 1u << 0;
constexpr uint32_t kDepthHooksBit = 1u << 1;
constexpr uint32_t kColorHooksBit = 1u << 2;

SurfaceHookObserver gObserver = nullptr;

void record(SurfaceHookCall call, RenderSurface* surface, uint32_t direction,
            RenderSurface* target = nullptr) {
  if (gObserver) gObserver({call, surface, target, direction});
}

bool disabled(uint32_t bit) {
  return (static_cast<uint32_t>(settings().OGL_disableResolveMask) & bit) != 0;
}

/// Reports a resolve or blit unless its bit of the disable mask is set.
int resolveStandIn(uint32_t bit, SurfaceHookCall call, RenderSurface* surface,
                   uint32_t direction, RenderSurface* target = nullptr) {
  if (!disabled(bit)) record(call, surface, direction, target);
  return 0;
}

/// One sample resolve of the whole source image onto the whole target:
/// 0, or 12 when the blit was not written.
int resolveInto(GlContext* ctx, RenderSurface* source, RenderSurface* target) {
  constexpr int kResolveFailed = 12;
  if (!source || !target) return kResolveFailed;
  const BlitRegionEdges whole{0, 0, source->width, source->height, 0, 0, target->width, target->height};
  return blitSurfaceRegion(ctx, source, kSurfaceImageMain, target, kSurfaceImageMain, whole, BlitRegionOp::Color,
                           GL_NEAREST, nullptr)
             ? 0
             : kResolveFailed;
}

/// The result of a storage copy whose draw was not written.
constexpr int kStencilCopyFailed = 1;

/// A storage without its second allocation keeps one image: its copies
/// have nothing to do.
bool hasCompanion(const RenderSurface* surface) {
  const SurfaceStorageState* state = surface && surface->storage ? surface->storage->getState() : nullptr;
  return state && state->copyResource;
}

/// A stencil storage's image and its single-sample companion.
bool describeStencilPair(GlContext* ctx, RenderSurface* surface, SurfaceImageView& primary,
                         SurfaceImageView& companion, int32_t firstLayer = -1) {
  return describeStorageImage(ctx, surface, kSurfaceImageMain, primary, firstLayer) &&
         describeStorageImage(ctx, surface, kSurfaceImageAlternate, companion, firstLayer);
}

/// The sizes of a whole image: its single level is both level 0 and the
/// base.
StencilImageSizes sizesOf(const SurfaceImageView& image) {
  return {image.samples, image.width, image.height, image.width, image.height};
}

bool isOneDimensional(const SurfaceState& state) {
  return state.get(SurfaceField::SurfaceType) == kSurfaceType1D;
}

/// The channel writes a copy switches off, in the engine's order.
struct WriteDisables {
  bool alpha, red, green, blue;
};
constexpr WriteDisables kRedOnly{true, false, true, true};

WriteDisables writingOnly(PackedStencilChannel channel) {
  switch (channel) {
  case PackedStencilChannel::Green: return {true, true, false, true};
  case PackedStencilChannel::Alpha: return {false, true, true, true};
  case PackedStencilChannel::Red: break;
  }
  return kRedOnly;
}

/// One unscaled copy between two images of \p surface, red only unless
/// told otherwise: 0 when it was written, else kStencilCopyFailed.
int drawStencilCopy(GlContext* ctx, const SurfaceImageView& from, const SurfaceImageView& to,
                    const BlitTransform& vertices, uint32_t shaderId, const RenderSurface& surface,
                    WriteDisables writes = kRedOnly) {
  const bool flip = surface.windowSystem != 0;
  const bool written = executeInternalBlitSimple(ctx, nullptr, from.buffer, nullptr, &from.state, to.buffer, nullptr,
                                                 &to.state, nullptr, nullptr, vertices, writes.alpha, writes.red,
                                                 writes.green, writes.blue, GL_NEAREST, nullptr, shaderId, nullptr, 0,
                                                 flip, flip, nullptr);
  return written ? 0 : kStencilCopyFailed;
}

/// The surface layout of \p surface: its texture's, else its own.
int32_t surfaceLayoutOf(const RenderSurface& surface) {
  const TextureAttachment* link = surface.textureLink;
  if (link && link->texture && link->texture->format && link->texture->format->formatId >= 0)
    return link->texture->format->formatId;
  return int32_t(surface.formatId);
}

/// The surface whose layout says where a packed image keeps its stencil:
/// the depth companion of a storage with depth bits (or without stencil
/// bits), else the surface itself.
const RenderSurface* stencilLayoutOwner(const RenderSurface& surface) {
  const SurfaceStorage& storage = *surface.storage;
  const PixelFormatDescriptor* format = storage.getPixelFormat();
  if (!format || !format->stencilBits || format->depthBits)
    return storage.getDepthSurface();
  return &surface;
}

/// One unscaled red-only copy of a depth image into or out of its float
/// copy; whether it was written is not reported (a sampling path that
/// finds the copy stale reads the image instead).
void drawDepthCopy(GlContext* ctx, RenderSurface& surface, bool toDepthCopy) {
  SurfaceImageView image, floatCopy;
  if (!describeStorageImage(ctx, &surface, kSurfaceImageMain, image) ||
      !describeStorageImage(ctx, &surface, kSurfaceImageAlternate, floatCopy))
    return;
  image.state.set(SurfaceField::SurfaceFormat, kDepthImageCopyFormat);
  floatCopy.state.set(SurfaceField::SurfaceFormat, kDepthFloatCopyFormat);
  viewSingleSampled(floatCopy.state);
  const SurfaceImageView& from = toDepthCopy ? image : floatCopy;
  const SurfaceImageView& to = toDepthCopy ? floatCopy : image;
  const BlitTransform vertices =
      depthCopyVertices(uint32_t(surface.width), uint32_t(surface.height), image.samples);
  drawStencilCopy(ctx, from, to, vertices, depthCopyShader(image.samples), surface);
}

/// copyPackedStencilLayer with the image viewed from \p firstLayer (-1:
/// the surface's own first layer).
int copyStencilLayerFrom(GlContext* ctx, RenderSurface* surface, bool toSeparateStencil, int32_t firstLayer) {
  if (disabled(kStencilHooksBit) || !surface || !surface->storage) return 0;
  const RenderSurface* owner = stencilLayoutOwner(*surface);
  const int32_t layout = owner ? surfaceLayoutOf(*owner) : -1;
  if (packedLayoutHasNoStencilCopy(layout) || !hasCompanion(surface)) return 0;
  SurfaceImageView packed, separate;
  if (!describeStencilPair(ctx, surface, packed, separate, firstLayer)) return kStencilCopyFailed;
  separate.state.set(SurfaceField::SurfaceFormat, kStencilCopyFormat);
  PackedStencilCopyPlan plan{};
  const bool planned = toSeparateStencil
                           ? planPackedStencilIntoSeparate(layout, isOneDimensional(packed.state), plan)
                           : planPackedStencilFromSeparate(layout, separate.samples, isOneDimensional(separate.state),
                                                           plan);
  if (!planned) return kStencilCopyFailed;
  packed.state.set(SurfaceField::SurfaceFormat, plan.packedFormat);
  if (!toSeparateStencil && plan.channel == PackedStencilChannel::Red)
    packed.state.set(SurfaceField::DepthStencilLayout, 0);
  const SurfaceImageView& from = toSeparateStencil ? packed : separate;
  const SurfaceImageView& to = toSeparateStencil ? separate : packed;
  const float level = float(separate.state.get(SurfaceField::MipCountOrLod));
  const BlitTransform vertices = stencilCopyVertices(to.width, to.height, isOneDimensional(from.state), 0, level);
  return drawStencilCopy(ctx, from, to, vertices, plan.shaderId, *surface,
                         toSeparateStencil ? kRedOnly : writingOnly(plan.channel));
}

} // namespace

void setSurfaceHookObserver(SurfaceHookObserver observer) { gObserver = observer; }

int resolveColorAuxInPlace(GlContext*, RenderSurface* surface, uint32_t direction) {
  return resolveStandIn(kColorHooksBit, SurfaceHookCall::ResolveColorAuxInPlace, surface,
                        direction);
}

int syncDepthCopy(GlContext* ctx, RenderSurface* surface, uint32_t direction) {
  if (disabled(kDepthHooksBit)) return 0;
  record(SurfaceHookCall::SyncDepthCopy, surface, direction);
  if (!surface || !surface->storage || !surface->storage->getState()) return 0;
  const bool toDepthCopy = direction != 0;
  // A multisample texture's depth copy is moved on the CPU, sample by
  // sample: the texels are 8 bytes wide, the copy 4.
  TextureObject* texture = surface->textureLink ? surface->textureLink->texture : nullptr;
  if (texture && texture->storage && texture->storage->depthCopy) {
    syncSeparateDepthStencil(ctx, *texture,
                             toDepthCopy ? BesideTexelsCopy::OutOfTexels : BesideTexelsCopy::IntoTexels);
    return 0;
  }
  if (toDepthCopy) {
    // The copy reads the image: a fast clear still held by the
    // hierarchical-depth buffer is stored into it first.
    runSurfaceDepthAuxOp(ctx, surface, false);
    if (hasCompanion(surface)) drawDepthCopy(ctx, *surface, true);
    runSurfaceDepthAuxOp(ctx, surface, true);
    return 0;
  }
  // The image is brought up to date from its hierarchical-depth buffer
  // before the copy overwrites it.
  runSurfaceDepthAuxOp(ctx, surface, false);
  if (hasCompanion(surface)) drawDepthCopy(ctx, *surface, false);
  return 0;
}

int syncPackedStencil(GlContext* ctx, RenderSurface* surface, uint32_t direction) {
  if (disabled(kStencilHooksBit)) return 0;
  record(SurfaceHookCall::SyncPackedStencil, surface, direction);
  if (!surface || !surface->storage) return 0;
  const bool toSeparateStencil = direction != 0;
  const SurfaceStorage& storage = *surface->storage;
  const PixelFormatDescriptor* format = storage.getPixelFormat();
  const TextureAttachment* link = surface->textureLink;
  if (format && format->depthBits && storage.samples > 1) {
    // A multisampled packed texture image renders its stencil into the
    // texture's separate stencil, sample by sample: the texels are
    // brought up to date from it, or it from them. Resolving sample 0
    // into a single-sampled companion would drop the other samples and
    // leave the texels the sampler reads as they were.
    TextureObject* texture = link ? link->texture : nullptr;
    const BesideTexelsCopy copy = toSeparateStencil ? BesideTexelsCopy::OutOfTexels : BesideTexelsCopy::IntoTexels;
    if (texture && texture->storage && (texture->storage->separateStencil || texture->storage->depthCopy))
      return syncSeparateDepthStencil(ctx, *texture, copy) ? 0 : kStencilCopyFailed;
    return resolveStencilToCompanion(ctx, surface, true);
  }
  if (!link || !link->layered || !link->texture) return copyPackedStencilLayer(ctx, surface, toSeparateStencil);
  // A layered image is copied one layer at a time, each copy viewing the
  // image from that layer; the surface itself keeps naming all of them.
  int result = 0;
  for (int32_t layer = 0; layer < link->texture->depth; ++layer)
    result |= copyStencilLayerFrom(ctx, surface, toSeparateStencil, layer);
  return result;
}

int copyPackedStencilLayer(GlContext* ctx, RenderSurface* surface, bool toSeparateStencil) {
  return copyStencilLayerFrom(ctx, surface, toSeparateStencil, -1);
}

int blitStorageSurfaces(GlContext* ctx, RenderSurface* surface, uint32_t direction) {
  if (disabled(kStencilHooksBit)) return 0;
  record(SurfaceHookCall::BlitStorageSurfaces, surface, direction);
  const bool toPrimary = direction != 0;
  if (!hasCompanion(surface)) return 0;
  SurfaceImageView primary, companion;
  if (!describeStencilPair(ctx, surface, primary, companion)) return kStencilCopyFailed;
  describeStencilView(primary.state, sizesOf(primary), false, false, nullptr);
  describeStencilView(companion.state, sizesOf(companion), false, false, nullptr);
  const SurfaceImageView& from = toPrimary ? companion : primary;
  const SurfaceImageView& to = toPrimary ? primary : companion;
  const bool oneDimensional = isOneDimensional(from.state);
  const float level = float(primary.state.get(SurfaceField::MipCountOrLod));
  return drawStencilCopy(ctx, from, to, stencilCopyVertices(to.width, to.height, oneDimensional, 0, level),
                         storageStencilCopyShader(toPrimary, oneDimensional), *surface);
}

int blitStorageSurfacesTiled(GlContext* ctx, RenderSurface* surface) {
  if (disabled(kStencilHooksBit)) return 0;
  record(SurfaceHookCall::BlitStorageSurfacesTiled, surface, 1);
  if (!hasCompanion(surface)) return 0;
  SurfaceImageView primary, companion;
  if (!describeStencilPair(ctx, surface, primary, companion)) return kStencilCopyFailed;
  describeStencilView(companion.state, sizesOf(companion), false, false, nullptr);
  // Every sample of a pixel takes the companion's value there: the draw
  // covers the multisampled image whole, so each pixel's samples are all
  // written, in the layout the image's own state gives them.
  primary.state.set(SurfaceField::SurfaceFormat, kStencilCopyFormat);
  return drawStencilCopy(ctx, companion, primary, stencilCopyVertices(primary.width, primary.height, false, 0, 0),
                         storageStencilCopyShader(true, false), *surface);
}

int resolveStencilToCompanion(GlContext* ctx, RenderSurface* surface, bool fromSeparateStencil) {
  if (disabled(kStencilHooksBit)) return 0;
  record(SurfaceHookCall::ResolveStencilToCompanion, surface, fromSeparateStencil ? 1 : 0);
  if (!hasCompanion(surface)) return 0;
  SurfaceImageView primary, companion;
  if (!describeStencilPair(ctx, surface, primary, companion)) return kStencilCopyFailed;
  // Sample 0 is read where the image's own state lays its samples, as the
  // draws that wrote them did, not where the packed depth layout would.
  const uint32_t sampleLayout = primary.state.get(SurfaceField::DepthStencilLayout);
  describeStencilView(primary.state, sizesOf(primary), false, false, nullptr);
  primary.state.set(SurfaceField::DepthStencilLayout, sampleLayout);
  companion.state.set(SurfaceField::SurfaceFormat, kStencilCopyFormat);
  viewSingleSampled(companion.state);
  return drawStencilCopy(ctx, primary, companion, stencilCopyVertices(companion.width, companion.height, false, 0, 0),
                         companionStencilResolveShader(primary.samples), *surface);
}

int resolveSurfaceSamples(GlContext* ctx, RenderSurface* source, RenderSurface* target) {
  if (disabled(kColorHooksBit)) return 0;
  record(SurfaceHookCall::ResolveSurfaceSamples, target, 1, source);
  return resolveInto(ctx, source, target);
}

int resolveAttachmentSamples(GlContext* ctx, FramebufferState* framebuffer, RenderSurface* source) {
  if (disabled(kColorHooksBit)) return 0;
  record(SurfaceHookCall::ResolveAttachmentSamples, source, 1);
  if (!ctx || !framebuffer) return 0;
  const Framebuffer* read = ctx->readFramebuffer;
  if (read && &read->state == framebuffer && read != ctx->drawFramebuffer) {
    const int32_t slot = read->name != 0 ? read->state.readSlot
                         : ctx->colorBuffer.readBuffer == GL_NONE ? -1
                                                                   : int32_t(ctx->colorBuffer.readBufferIndex);
    if (slot < 0 || uint32_t(slot) >= kFramebufferSlotCount) return 0;
    return resolveInto(ctx, source, framebuffer->slots[slot]);
  }
  int32_t slots[8];
  const uint32_t count = drawBufferSlotTable(ctx, ctx->drawFramebuffer, slots);
  int result = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (slots[i] >= 0 && framebuffer->slots[slots[i]]) result = resolveInto(ctx, source, framebuffer->slots[slots[i]]);
  return result;
}

bool allocateRenderbufferBuffer(RenderSurface* surface, void* screen, FramebufferState*,
                                const void* request, uint32_t, GpuResource** out) {
  record(SurfaceHookCall::AllocateRenderbufferBuffer, surface, 0);
  auto* device = static_cast<KernelDevice*>(screen);
  if (surface->storage || !request) return allocateStorageBuffer(surface, device, out);
  // A tracked surface gets a resource of the request's shape, which its
  // tracking takes; a device that gives no surface memory makes none.
  if (out) *out = nullptr;
  if (!device || !contextHardwareOps().createSurfaceBuffer) return true;
  const auto& shape = *static_cast<const SurfaceAllocationRequest*>(request);
  GpuResource* resource =
      createSurfaceResource(device, surfaceUsageOf(shape.format), uint32_t(shape.width), uint32_t(shape.height),
                            shape.format ? shape.format->bitsPerPixel : 0u, shape.samples);
  if (out) *out = resource;
  return resource != nullptr;
}

int mapRenderbufferStorage(RenderSurface* surface, GlContext* ctx, void*, uint32_t access) {
  record(SurfaceHookCall::MapRenderbufferStorage, surface, access);
  return mapStorageBuffer(surface, ctx, access);
}

int releaseRenderSurfaceAllocations(GlContext* ctx, RenderSurface* surface) {
  record(SurfaceHookCall::ReleaseRenderSurfaceAllocations, surface, 0);
  if (!surface->storage) {
    releaseAuxSurface(surface);
    return 0;
  }
  if (!surface->storage->getState()) return 0;
  const bool released = releaseStorageStateAllocations(ctx, surface);
  surface->storage->setDeviceResource(nullptr);
  return released ? 1 : 0;
}

} // namespace qa
