// Region copies between render surfaces: one rectangle of one image of a
// source surface drawn into a rectangle of one image of a destination
// surface by one internal blit. They serve framebuffer blits (colour,
// depth and stencil), multisample resolves and the copies between a
// surface's main image and its second allocation.
#pragma once

#include "hw/blit/BlitRegion.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct KernelBuffer;
struct RenderSurface;

/// Which image of a surface a region copy reads or writes.
enum SurfaceImageKind : uint32_t {
  kSurfaceImageMain = 1,
  /// The storage's second allocation (the single-sample companion), seen
  /// single-sampled in its own rows.
  kSurfaceImageAlternate = 2,
};

/// The GL internal format of the surface's image: its storage's, else the
/// one it was allocated with; 0 for none.
uint32_t renderSurfaceInternalFormat(const RenderSurface* surface);

/// The resolve class of a GL internal format.
BlitFormatClass blitFormatClassOf(uint32_t internalFormat);

/// Copies the rectangle (srcX0, srcY0)-(srcX1, srcY1) of \p src's image
/// \p srcKind into (dstX0, dstY0)-(dstX1, dstY1) of \p dst's image
/// \p dstKind (pixels; a reversed pair flips), the source clipped to its
/// image with the scale kept, sampled with \p filter (GL_NEAREST or
/// GL_LINEAR) and cut to \p scissor (destination pixels) when given.
/// Multisampled sources into single-sampled images are resolved. True
/// when the blit was written, and when there was nothing to draw (an
/// empty rectangle); false, with nothing written, when an image is
/// missing or the engine refused the blit.
bool blitSurfaceRegion(GlContext* ctx, RenderSurface* src, uint32_t srcKind, RenderSurface* dst, uint32_t dstKind,
                       const BlitRegionEdges& edges, BlitRegionOp op, GLenum filter, const BlitRect* scissor);

/// The depth part (when \p depthSrc is given) or else the stencil part of
/// a framebuffer blit, each a region blit: depth written through the
/// destination's depth buffer (the source read through its HiZ buffer when
/// canSampleDepthThroughHiz, else after runStorageSyncHooks; the
/// destination and a packed destination's stencil listed for their
/// texture to resolve), stencil between single-sampled images viewed
/// as 8-bit integer colour. A texture image written is listed for its
/// texture to resolve. True when the copy was written or there was no
/// source; false when it could not be. A stencil copy into a multisampled
/// image copies the whole image (copyStencilSurfaceRaw), ignoring the
/// rectangles, except when exactly one side is a window-system buffer or a
/// scissor is given: then the rectangle is kept by drawing it into the
/// destination's single-sample companion (made on first need, as the
/// source's is when it is read through one) and writing that back into
/// the samples.
bool blitDepthStencilRegion(GlContext* ctx, const BlitRegionEdges& edges, GLenum filter, const BlitRect* scissor,
                            RenderSurface* depthSrc, RenderSurface* depthDst, RenderSurface* stencilSrc,
                            RenderSurface* stencilDst);

/// Brings the destination and then (when another surface) the source up
/// to date before a copy reads or writes them: a storage-backed surface
/// listed for its texture to resolve (or every one under
/// "OGL_forceResolve") runs its storage's sampling sync.
void runStorageSyncHooks(GlContext* ctx, RenderSurface* src, RenderSurface* dst);

/// True when the depth image of \p surface may be read through its HiZ
/// buffer: a single-sampled GL_DEPTH_COMPONENT storage with a primary
/// allocation, not on the one product family that cannot, of a hardware
/// format whose size threshold the allocation reaches
/// (hizSamplingSizeAllowed), and neither one-dimensional nor 3D.
bool canSampleDepthThroughHiz(GlContext* ctx, RenderSurface* surface);

/// One image of a surface as a whole-image copy draws it: its buffer, the
/// SurfaceState it is read or written through, size and sample count.
struct SurfaceImageView {
  KernelBuffer* buffer = nullptr;
  /// The compression side of an image whose state has an aux mode
  /// (describeSampledSurfaceImage only).
  KernelBuffer* auxBuffer = nullptr;
  SurfaceState state{};
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t samples = 1;
};

/// Describes image \p kind of a storage-backed \p surface (the second
/// allocation is single-sampled and laid out like the image). A
/// stencil-only texture image, which draws never bind, is described for
/// its copies alone, from \p firstLayer to its last layer (-1: from the
/// surface's own first layer); other images ignore \p firstLayer. False
/// when the surface has no storage, no GPU state or no such allocation.
bool describeStorageImage(GlContext* ctx, RenderSurface* surface, uint32_t kind, SurfaceImageView& out,
                          int32_t firstLayer = -1);

/// Describes the main image of a colour \p surface, storage-backed or held
/// by its compression tracking (a window-system buffer), as a sampled
/// source. False when the surface has neither or no GPU state.
bool describeSampledSurfaceImage(GlContext* ctx, RenderSurface* surface, SurfaceImageView& out);

/// Copies the whole stencil image of \p src into \p dst, both viewed as
/// single-sampled surfaces of four stencil bytes per texel spread over the
/// samples (StencilRawCopy.h). False, with nothing written, when an image
/// is missing, no shader moves the samples between the two counts or the
/// draw was refused (a multisampled source into a single-sampled image).
bool copyStencilSurfaceRaw(GlContext* ctx, RenderSurface* src, RenderSurface* dst);

} // namespace qa
