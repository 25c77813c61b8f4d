// glCopyPixels of colour through the 3D pipeline: the copy is drawn as one
// rectangle of the pixel draws (BitmapEntryPoint.h) sampling an image of
// the read rectangle, so every fragment operation of the GL state applies
// as it would to any draw. The state decides first whether the rectangle
// can carry the copy at all (canCopyPixelsOnGpu); glCopyPixels keeps its
// CPU route for the rest.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct RenderSurface;
struct TextureObject;

/// Whether a glCopyPixels of \p type may be drawn from the read surface:
/// GL_COLOR with no colour map and the identity colour scale and bias,
/// a read buffer that is set, a two-dimensional single-sampled read
/// surface and two-dimensional single-sampled draw buffers (GL_NONE and
/// empty ones skipped). The fragment colour clamp is the blend state's, so
/// float sources copy under any GL_CLAMP_FRAGMENT_COLOR.
bool canCopyPixelsOnGpu(const GlContext* ctx, GLenum type);

/// The read framebuffer's rectangle (x, y, width, height), already clipped
/// to it, and where its first pixel lands in the window (the raster
/// position moved by the clipping under the zoom).
struct CopyPixelsRect {
  int32_t x, y, width, height;
  double windowX, windowY;
};

/// Copies \p rect of the read surface to the draw buffers through the
/// rectangle; the caller checked canCopyPixelsOnGpu and chose the GPU
/// route. A read surface that is none of the draw buffers' is sampled in
/// place; one that is, or one whose image does not start its buffer, is
/// copied into a temporary first. GL_OUT_OF_MEMORY when an image it needs cannot be made; nothing
/// is drawn after an error the call recorded (\p clean: no error was
/// pending when the call began).
void copyPixelsOnGpu(GlContext* ctx, const CopyPixelsRect& rect, bool clean);

/// The size a copy's source coordinates are fractions of.
struct PixelCopyExtents {
  float width, height;
};

/// The extents of \p read the copy samples: its storage's when it has one;
/// for a surface its tracking alone holds, the tracked allocation's size of
/// the surface's level, width and height exchanged when that allocation
/// lies a quarter or three quarters of a turn round; else 0 x 0, which the
/// copy cannot sample (it goes through a temporary instead).
PixelCopyExtents pixelCopySourceExtents(const RenderSurface& read);

/// A 2D texture of the driver's own for one pixel draw, sampled at its
/// texel centres (nearest, clamped to the edge, its base level alone);
/// null when out of memory. The caller destroys it.
TextureObject* createPixelDrawTexture(GlContext* ctx);

} // namespace qa
