// The sample resolves of surface storages, which draw through the region
// blits; stand-ins for their other blit and aux operations (they report
// the call and succeed); and the surface hooks, which report the call and
// reach the storage's GPU memory.
#include "core/resources/SurfaceStorageHooks.h"

#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferRendering.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceAllocation.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/SurfaceRegionBlit.h"
#include "core/resources/SurfaceStorage.h"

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

} // namespace

void setSurfaceHookObserver(SurfaceHookObserver observer) { gObserver = observer; }

int resolveColorAuxInPlace(GlContext*, RenderSurface* surface, uint32_t direction) {
  return resolveStandIn(kColorHooksBit, SurfaceHookCall::ResolveColorAuxInPlace, surface,
                        direction);
}

int resolveDepthAllocations(GlContext*, RenderSurface* surface, uint32_t direction) {
  return resolveStandIn(kDepthHooksBit, SurfaceHookCall::ResolveDepthAllocations, surface,
                        direction);
}

int syncStencilTexture(GlContext*, RenderSurface* surface, uint32_t direction) {
  return resolveStandIn(kStencilHooksBit, SurfaceHookCall::SyncStencilTexture, surface,
                        direction);
}

int blitStorageSurfaces(GlContext*, RenderSurface* surface, uint32_t direction) {
  return resolveStandIn(kStencilHooksBit, SurfaceHookCall::BlitStorageSurfaces, surface,
                        direction);
}

int blitStorageSurfacesTiled(GlContext*, RenderSurface* surface) {
  return resolveStandIn(kStencilHooksBit, SurfaceHookCall::BlitStorageSurfacesTiled, surface,
                        1);
}

int resolveStencilSamples(GlContext*, RenderSurface* surface, bool hasSubresource) {
  return resolveStandIn(kStencilHooksBit, SurfaceHookCall::ResolveStencilSamples, surface,
                        hasSubresource ? 1 : 0);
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
  // tracking takes.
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
