// The operations a surface storage installs as hooks or calls from its
// syncs: resolves of colour aux data and depth allocations, stencil blits
// and sample resolves, and the surface's allocate, map and release hooks.
// The copies between a surface's two allocations are the copy callbacks
// of AttachmentResolves.h.
//
// Every operation hands its call to an observer a test installs (without
// one it keeps nothing) and honours its bit of "OGL_disableResolveMask"
// (bit 0 stencil, bit 1 depth, bit 2 colour copy and sample resolves):
// with the bit set it returns 0 without doing, or reporting, anything.
// The two sample resolves draw through the region blits; the stencil
// copies between an image and its companion, the depth copies between an
// image and its float copy and the stencil copies of packed depth-stencil
// textures through the blit engine. The colour aux operation is a
// stand-in that succeeds (0) without touching memory. The three surface
// hooks are real: they hand their call to the same observer and allocate,
// map and release the storage's kernel buffer (RenderSurfaceAllocation.h).
#pragma once

#include <cstdint>

namespace qa {

struct FramebufferState;
struct GlContext;
struct GpuResource;
struct RenderSurface;

enum class SurfaceHookCall : uint8_t {
  ResolveColorAuxInPlace,
  SyncDepthCopy,
  SyncPackedStencil,
  BlitStorageSurfaces,
  BlitStorageSurfacesTiled,
  ResolveStencilToCompanion,
  ResolveSurfaceSamples,
  ResolveAttachmentSamples,
  AllocateRenderbufferBuffer,
  MapRenderbufferStorage,
  ReleaseRenderSurfaceAllocations,
};

/// One call: the hook, the surface it was for, the surface it
/// resolves into (null for the others) and its direction (1 for the
/// hooks that have none; for the stencil sample resolve, whether the
/// surface stands for a texture image).
struct SurfaceHookRecord {
  SurfaceHookCall call;
  RenderSurface* surface;
  RenderSurface* target;
  uint32_t direction;
};

/// Receives every call of the stand-ins and hooks below, on the calling
/// thread.
using SurfaceHookObserver = void (*)(const SurfaceHookRecord& call);

/// Installs the observer of the calls (null for none, the default).
/// Installed before any context exists: it is read unlocked.
void setSurfaceHookObserver(SurfaceHookObserver observer);

int resolveColorAuxInPlace(GlContext* ctx, RenderSurface* surface, uint32_t direction);
/// The copy between a depth storage's image and its float copy (the
/// storage's second allocation): direction 1 copies the image into the
/// float copy, 0 the float copy back into the image, by one unscaled
/// red-only draw viewing the image as format 133 and the copy as 216.
/// Without a second allocation nothing is drawn. An image with a
/// hierarchical-depth buffer first has a fast clear pending in that buffer
/// stored into it (a depth resolve), in both directions and also without
/// a float copy; after a copy into the float copy the buffer is rebuilt
/// from the image (a HiZ resolve). The depth copy of a multisample texture
/// (TextureStencilPlanes.h) is moved on the CPU instead. Always 0: a failed
/// draw is not reported to the sync that asked for the copy.
int syncDepthCopy(GlContext* ctx, RenderSurface* surface, uint32_t direction);
/// The copy between a packed depth-stencil texture image and its separate
/// stencil (the storage's second allocation): direction 1 copies the
/// stencil byte of each packed texel into the separate stencil, 0 writes
/// the separate stencil back into the channel that holds it, leaving the
/// depth bits as they were. A multisampled packed texture image with a
/// separate stencil (TextureStencilPlanes.h) is copied to or from it on
/// the CPU, sample by sample; one without resolves its stencil into its
/// companion instead (resolveStencilToCompanion). 0 when
/// written or when there is nothing to copy (no second allocation, or a
/// layout whose stencil lives elsewhere); 1 when a draw failed or the
/// layout or the sample count has no copy.
int syncPackedStencil(GlContext* ctx, RenderSurface* surface, uint32_t direction);
/// The copy of syncPackedStencil between the image the surface names and
/// its separate stencil.
int copyPackedStencilLayer(GlContext* ctx, RenderSurface* surface, bool toSeparateStencil);
/// The copies between a stencil storage's image and its single-sample
/// companion (the storage's second allocation), each one unscaled draw
/// that writes red only: 0 when written and when the storage has no
/// companion (nothing to copy), 1 when the draw failed or could not be
/// described (no context). blitStorageSurfaces copies a
/// single-sampled image into the companion (direction 0) or back (1);
/// blitStorageSurfacesTiled writes the companion into every sample of a
/// multisampled image, each pixel's samples taking its value; resolveStencilToCompanion takes sample 0 of a
/// multisampled image into the companion (\p fromSeparateStencil says the
/// surface is a texture image; its stencil is the image itself).
int blitStorageSurfaces(GlContext* ctx, RenderSurface* surface, uint32_t direction);
int blitStorageSurfacesTiled(GlContext* ctx, RenderSurface* surface);
int resolveStencilToCompanion(GlContext* ctx, RenderSurface* surface, bool fromSeparateStencil);
/// Resolves the whole of \p source onto the whole of \p target: 0, or 12
/// when the blit was not written. Reported as (target, source).
int resolveSurfaceSamples(GlContext* ctx, RenderSurface* source, RenderSurface* target);
/// Resolves \p source into \p framebuffer's surfaces: the read buffer's
/// when \p framebuffer is the read framebuffer and not also the draw one
/// (nothing without a read buffer), else every draw buffer's. The result
/// of the last resolve made, 0 when none.
int resolveAttachmentSamples(GlContext* ctx, FramebufferState* framebuffer,
                             RenderSurface* source);

/// The surface hooks createSurfaceStorage installs. The allocate hook's
/// screen is the kernel device of the context's screen; see
/// RenderSurfaceAllocation.h for what each does. A surface without a
/// storage asked with a SurfaceAllocationRequest (a tracked surface) gets
/// a new resource of that shape in *out instead (null, and true, from a
/// device that gives no surface memory).
bool allocateRenderbufferBuffer(RenderSurface* surface, void* screen,
                                FramebufferState* framebuffer, const void* request,
                                uint32_t flags, GpuResource** out);
int mapRenderbufferStorage(RenderSurface* surface, GlContext* ctx, void* request,
                           uint32_t access);
/// The release hook: a surface without storage drops its tracking
/// (releaseAuxSurface) and gives 0; a storage without a state block has
/// nothing to release (0); otherwise the state's allocations are freed
/// and the storage is left without a device resource (1).
int releaseRenderSurfaceAllocations(GlContext* ctx, RenderSurface* surface);

} // namespace qa
