// Render surfaces followed by a compression tracking (SurfRes): the
// allocations that put a renderbuffer or a window-system buffer on the
// tracked path instead of a storage, the replacement of a tracked
// resource the CPU cannot map, the access-mode and sampling notices of a
// tracked surface, and the exchange of two window buffers' tracking.
//
// A tracked surface holds one reference on its SurfRes (auxSurfRes) and
// points at the event mask of the machine that follows its subresource; a
// sender tests bit (event - 2) of that mask first.
#pragma once

#include "hw/SurfRes.h"

#include <cstdint>

namespace qa {

struct FramebufferState;
struct GlContext;
struct PixelFormatDescriptor;
struct RenderSurface;
struct TextureObject;

/// What a tracked access learns of the context: the access mode follows
/// GL_FRAMEBUFFER_SRGB; a colour clear of draw buffer i writes the channels
/// of the context's colour mask for it; with a hardware half, the actions
/// write into its batch through its encoder tables and the draw state's
/// rectangle links. Made afresh for each access: the links follow the
/// context's last draw.
SurfaceAccessContext surfaceAccessContext(GlContext* ctx);

/// The surface's subresource wants \p event.
bool surfaceWantsEvent(const RenderSurface* surface, uint32_t event);

/// The level, face and layer a texture surface following its texture's
/// colour tracking stands for, written into \p out; null for any other
/// surface, whose tracking follows one subresource.
const SurfaceSubresource* trackedColourPartOf(const RenderSurface& surface, SurfaceSubresource& out);

/// A GPU access to one image of a tracked colour texture that does not
/// go through the tracking (a copy, a texture clear or a mipmap level
/// drawn straight into the texture's memory, or a level read by one) is
/// bracketed by these: before it, the image's machine makes the memory
/// hold what the image reads as (a recorded clear drawn, an aux
/// resolved), so a read sees it and a write is not later overwritten;
/// after a write, the machine learns its memory was overwritten. \p layer
/// is the cube face for a cube map. Other textures, and multisample ones,
/// are left alone by the tracking; before either, every colour fast clear
/// waiting in the texture's memory is resolved (TextureFastClears.h).
void settleTrackedColourImage(GlContext* ctx, TextureObject& texture, uint32_t level, uint32_t layer);
void noteTrackedColourImageWritten(GlContext* ctx, TextureObject& texture, uint32_t level, uint32_t layer);
/// Before a write that replaces the whole image: its machine drops what it
/// recorded (a clear) unread, so that nothing recorded for the old
/// contents comes back over the write.
void forgetTrackedColourImage(GlContext* ctx, TextureObject& texture, uint32_t level, uint32_t layer);

/// Before \p texture's memory is handed to a user outside the driver's
/// tracking (an exported image): every plane tracking of its storage is
/// told of the untracked access, which resolves what its aux holds into
/// the memory and gives the aux up. Nothing for an untracked storage.
void handTexturePlanesOutside(GlContext* ctx, TextureObject& texture);

/// A tracking that has an access mode is switched to the one the context
/// wants (1 with GL_FRAMEBUFFER_SRGB enabled, 2 without) when it differs.
void switchToContextAccessMode(GlContext* ctx, SurfRes& tracking);

/// What a tracked allocation asks the surface's allocate hook for.
struct SurfaceAllocationRequest {
  const PixelFormatDescriptor* format;
  uint32_t internalFormat;
  int32_t width;
  int32_t height;
  uint32_t samples;
};

/// Puts a renderbuffer surface on the tracked path: its previous tracking
/// released, a new SurfRes of the descriptor and sample count followed
/// from the machine of the surface's subresource, the image allocated
/// through the surface's allocate hook (with a SurfaceAllocationRequest)
/// and bound as the tracking's primary resource, which the tracking then
/// owns and starts its states for. On success the previous storage is
/// given back and deleted and the surface takes the shape; false leaves
/// the surface exactly as it was (its storage kept, the new tracking
/// released), after GL_OUT_OF_MEMORY when the image could not be made. A
/// device that gives no surface memory leaves the tracking without a
/// resource.
bool allocateStorage(RenderSurface* surface, GlContext* ctx, FramebufferState* framebuffer, uint32_t samples,
                     bool multisample, uint32_t internalFormat, int32_t width, int32_t height,
                     const PixelFormatDescriptor* descriptor);

/// The visual a window-system buffer is made for.
struct WindowVisual {
  const PixelFormatDescriptor* color;
  const PixelFormatDescriptor* depth;
  const PixelFormatDescriptor* stencil;
  uint32_t samples;
  bool srgbCapable;
};

/// Puts a window-system buffer on the tracked path while
/// "OGL_surfResPathDefaultFbo" is non-zero (at 0: false, nothing made):
/// stencil buffers take the visual's stencil descriptor, depth buffers its
/// depth descriptor, colour buffers its colour descriptor (the sRGB twin
/// of an 8-bit layout on an sRGB-capable visual outside OpenGL ES); the
/// sample count follows windowBufferSampleCount. \p existing (kept by its
/// owner) is tracked when given, else the allocate hook makes a resource
/// the tracking owns. False, with the surface as it was, when allocation
/// or tracking fails.
bool allocateWindowSystemBuffer(RenderSurface* surface, GlContext* ctx, const WindowVisual& visual,
                                uint32_t glFormat, uint32_t internalFormat, uint32_t slot,
                                FramebufferState* framebuffer, GpuResource* existing);

/// Gives a tracked surface whose resource the CPU cannot map a new
/// resource of the same shape that it can, with the contents copied over.
/// Without the context's kernel device GL_INVALID_OPERATION and false; a
/// resource that cannot be made, or contents that cannot be moved into it,
/// GL_OUT_OF_MEMORY and false, the old resource kept.
bool replaceSurfResResource(RenderSurface* surface, GlContext* ctx);

/// Before a tracked surface is read: its tracking in the context's access
/// mode, then told whether the read samples through the aux surface
/// (event 5) or without it (event 6), by the tracking's cached sampling
/// class, computed and cached when not yet known. A texture image of its
/// texture's colour tracking is told for its own level, face and layer.
void syncAuxSurfaceState(RenderSurface* surface, GlContext* ctx);

/// Before the CPU reads or writes a tracked surface's memory: a clear its
/// tracking recorded is drawn (event 3), then the tracking is told of an
/// access past it (event 11), which carries a clear still held by the aux
/// surface into every sample of the image; the memory then holds the
/// surface's contents, so a read sees the clear and a write is not later
/// covered by it.
void settleTrackedSurfaceForCpu(RenderSurface* surface, GlContext* ctx);

/// Before a tracked surface leaves a framebuffer slot: when its resource
/// uses layout 2, the tracking is brought to the context's access mode and
/// told the surface will be sampled without its aux surface (event 6).
void prepareForDetach(RenderSurface* surface, GlContext* ctx);

/// Exchanges the tracking (reference, event mask) and hardware records of
/// two surfaces: the window's front and back buffers at a swap.
void swapSurfResContent(RenderSurface* a, RenderSurface* b);

} // namespace qa
