// Attachment resolves: bringing a framebuffer's attachments into the state
// the next draw, CPU read or presentation needs.
//
// Three things can leave an attachment's contents elsewhere than the next
// access looks: the window-system multisample colour buffer (slot 14),
// which must be resolved into the single-sampled buffer the window shows;
// a SurfaceStorage with rendering pending in a companion or second
// allocation (renderPending, preparePending); and compression tracked by a
// surface's SurfRes, which must be told how the surface is accessed next.
// OGL_forceResolve makes every step act as if rendering were pending.
//
// Slot masks have bit k for slot k. Status results are the storage
// operations' results ORed together.
#pragma once

#include <cstdint>

namespace qa {

struct FramebufferState;
struct GlContext;
struct RenderSurface;
struct TextureObject;
struct DepthStencilClearTarget;
struct RectOpRequest;

/// The depth (slot 11) and stencil (slot 12) resolves, then the colour
/// resolves of the slots in mask: through slot 14 on a multisampled
/// framebuffer (its first selected colour slot only), else every storage
/// with pending rendering unless OGL_disableResolveMask has bit 8.
uint32_t resolveFramebufferAttachments(GlContext* ctx, FramebufferState& state, uint32_t mask);

/// Stores a depth renderbuffer's pending fast clear from its
/// hierarchical-depth buffer into its depth image (a depth resolve in the
/// context's batch), before anything reads or writes the image other than
/// through that buffer. 1 when a resolve was written (the caller flushes
/// before a CPU read), else 0.
uint32_t resolvePendingDepthClear(GlContext* ctx, RenderSurface* surface);

/// The whole-surface depth-buffer operations of a depth image with a
/// hierarchical-depth buffer: a depth resolve when a fast clear is pending
/// in the buffer (resolvePendingDepthClear), then with \p hizResolve a HiZ
/// resolve, which rebuilds the buffer from the image (not made while the
/// clear could not be stored, which it would drop). Nothing for a surface
/// without such a buffer.
void runSurfaceDepthAuxOp(GlContext* ctx, RenderSurface* surface, bool hizResolve);

/// resolvePendingDepthClear for every level surface of \p texture (null:
/// nothing): before anything reads or writes its texels past a depth
/// attachment (sampling, a CPU map or upload, a copy, a texture clear,
/// mipmap generation).
void resolveTextureDepthClears(GlContext* ctx, TextureObject* texture);

/// Clears \p request's rectangle of \p surface's depth to
/// \p target.depthValue as a fast clear of its hierarchical-depth buffer.
/// False, nothing written (the caller draws the clear), when the surface
/// has no such buffer bound in \p target, OGL_disableHizFastClear is set,
/// or blocks may still hold a fast clear to another depth (the buffer
/// keeps one clear depth) and the surface is a texture level's or the
/// rectangle leaves part of the image. A texture level's clear marks the
/// texture changed (raiseTextureDirtyBits) unless the buffer already holds
/// the same pending clear.
bool fastClearDepthIntoHiz(GlContext* ctx, RenderSurface* surface, DepthStencilClearTarget& target,
                           const RectOpRequest& request);

/// One depth or stencil slot: its pending fast clear and rendering
/// resolved, then its
/// separate allocation brought up to date when the storage wants one.
uint32_t resolveDepthStencilAttachment(GlContext* ctx, FramebufferState& state, uint32_t mask,
                                       int32_t slot, uint32_t slotBit);

/// Before a CPU read of the slots in mask: slot 14 resolved when it has
/// pending rendering, tracked surfaces told of a read-write access, and
/// with resolveStorages the storage-backed slots resolved (the read slot
/// copied to its separate allocation when it reads from a copy). 1 when
/// the caller must wait or flush before reading (checkBusy asks about
/// GPU use), else 0.
uint32_t resolveFramebufferForRead(GlContext* ctx, FramebufferState& state, uint32_t mask,
                                   bool resolveStorages, bool checkBusy);

/// Slot 14 resolved for a pixel operation when it has pending rendering: 1
/// when it was, else 0.
uint32_t resolveDefaultMultisampleForRead(GlContext* ctx, FramebufferState& state, uint32_t mask);

/// Tracked colour surfaces of mask told of a read (readFlag is the read's
/// argument); with resolveStorages the storage-backed ones resolved.
uint32_t prepareColorAttachmentSurfaces(GlContext* ctx, FramebufferState& state, uint32_t mask,
                                        uint32_t readFlag, bool resolveStorages);

/// Before presentation: slot 14 resolved when it has pending rendering,
/// then the back buffers (slots 1 and 4) prepared.
void resolveFramebufferForPresent(GlContext* ctx, FramebufferState& state);

/// Tells a tracked back buffer how the window system will use it: sent as
/// it is (event 10), sampled without its aux surface (event 6) or sampled
/// (event 5 or 6 by the surface's sample mode), chosen by its layout type,
/// present modes and the two exclusive-present settings. Nothing for an
/// empty slot or an untracked surface.
void prepareColorAttachmentForPresent(GlContext* ctx, FramebufferState& state, int32_t slot);

/// After a window-system flush: the depth and stencil preparations and,
/// on a multisampled framebuffer, slot 14 resolved into the surface of draw
/// buffer 0.
uint32_t finishMultisampleFramebuffer(GlContext* ctx, FramebufferState& state, uint32_t mask);

/// Slot 14 resolved into draw buffer 0's surface, tracked surfaces told of
/// an overwrite; returns the selected slots that are empty or storage
/// backed (for finishMultisampleFramebuffer).
uint32_t resolveFramebufferColorSurfaces(GlContext* ctx, FramebufferState& state, uint32_t mask);

/// The copy callbacks storages use to resolve a surface onto itself: mode
/// 1 prepares (reads the second allocation), mode 0 resolves. 0 on success
/// (or when OGL_disableResolveMask has bit 4, colour, or bit 2, depth), 12
/// when the blit failed.
int resolveColorStorageInPlace(GlContext* ctx, RenderSurface* surface, uint32_t mode);
int resolveDepthRenderbufferInPlace(GlContext* ctx, RenderSurface* surface, uint32_t mode);

/// Maps a window-system render surface for the CPU: its separate
/// allocation when it has one (the storage's, or the linear one its
/// tracking records), else its primary allocation (flags 0 for the tiling
/// class 3, else 16). The kernel layer's map result, with the address in
/// *pointer and the pitch in *pitch; 1 when the surface has no allocation.
int mapRenderSurface(RenderSurface* surface, void** pointer, uint64_t* pitch);

/// Ends that mapping; unless flags has bit 0 (a read-only mapping) a
/// renderbuffer colour storage then takes the window's multisample buffer
/// resolved into it and a due preparation, and a tracked surface is told
/// of the overwrite. 0 on success, else the failing step's result.
int unmapRenderSurface(GlContext* ctx, FramebufferState& state, RenderSurface* surface, uint32_t flags);

/// Around a change of the draw buffers of the window-system framebuffer
/// (unless OGL_enableNonSharedMSAADefaultFbo is 1): before it, the window's
/// rendering so far is resolved; after the new mapping is in place, the
/// multisample buffer is resolved into the new draw buffer 0.
void resolveBeforeWindowDrawBufferChange(GlContext* ctx, FramebufferState& state);
void resolveAfterWindowDrawBufferChange(GlContext* ctx, FramebufferState& state);

/// Rectangles {x0, y0, x1, y1}, x1 and y1 exclusive.
struct ReadRect {
  int32_t x0, y0, x1, y1;
};

/// Clips a read rectangle to the framebuffer's size: 2 when nothing is
/// left, 1 when a bound moved, 0 when it was inside.
uint32_t clipReadRectToFramebuffer(const FramebufferState& state, const ReadRect& in, ReadRect& out);

} // namespace qa
