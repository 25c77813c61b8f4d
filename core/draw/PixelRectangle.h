// What glBitmap, glDrawPixels and glCopyPixels share: the prologue of
// checks they run in one order, and the CPU side of drawing fragments at
// the raster position (the attachments mapped once the GPU is done with
// them, the visible window rectangle, the bound unpack buffer).
#pragma once

#include <cstdint>

namespace qa {

struct BufferObject;
struct Framebuffer;
struct GlContext;

/// Which entry point runs the prologue: glCopyPixels checks its read
/// framebuffer too.
enum class PixelRectangleCall : uint8_t { Bitmap, DrawPixels, CopyPixels };

/// The prologue: false to return, after recording the error when there is
/// one. Rasterizer discard, a failed conditional render and an invalid
/// raster position return silently.
bool pixelRectanglePrologue(GlContext* ctx, PixelRectangleCall call);

/// How a pixel rectangle's fragments are written, decided before anything
/// is read or mapped: -1 nothing the draw could change, so it returns
/// silently; 0 a plain write; 1 through per-fragment operations; 2 with
/// texturing as well. Every mode but -1 takes the same span pipeline,
/// whose stage list already follows the state.
///
/// Colour images: -1 when no colour can be written (no draw buffer with an
/// attachment, or every channel of every such buffer masked) and neither
/// the alpha test, the depth test on a framebuffer with depth, the stencil
/// test on one with stencil, nor blending is on.
int32_t colorPixelWriteMode(const GlContext& ctx);
/// Depth images: 1 (2 with texturing) when colour is written or the alpha
/// or stencil test is on; otherwise, with the depth test on a framebuffer
/// with depth and depth writes on, 0 for GL_ALWAYS and 1 for any other
/// function; otherwise -1.
int32_t depthPixelWriteMode(const GlContext& ctx);

/// floor(v) as an integer, saturating: glWindowPos can place the raster
/// position anywhere a float reaches.
int64_t flooredCoordinate(float v);

/// The draw framebuffer's slots fragments may reach: the draw buffers',
/// depth and stencil.
uint32_t drawnSlotMask(const GlContext& ctx, const Framebuffer& framebuffer);

/// The window rectangle fragments may cover (x0, y0, x1, y1; upper bounds
/// exclusive): the framebuffer, within the scissor box of viewport 0 when
/// the test is on.
void visibleBounds(const GlContext& ctx, const Framebuffer& framebuffer, int64_t bounds[4]);

/// Maps the slots of \p mask of the draw framebuffer for reading and
/// writing after the batch that may still write them is submitted; false,
/// GL_OUT_OF_MEMORY recorded, when they cannot be mapped.
bool acquireDrawSlots(GlContext* ctx, Framebuffer& framebuffer, uint32_t mask);
/// Whether \p framebuffer is a window-system one whose drawable moved on
/// from the revision the context last saw (during the flush before a
/// mapping, say): what the call was to draw into is gone, so it draws
/// nothing.
bool drawableWentStale(const GlContext& ctx, const Framebuffer& framebuffer);

/// Ends the access acquireDrawSlots began.
void releaseDrawSlots(Framebuffer& framebuffer);

/// The fog factor of the raster position's fragments under GL_FOG_MODE, in
/// [0, 1]: GL_LINEAR with the end at the start is 1 up to that distance and
/// 0 beyond; a NaN distance gives 0.
float rasterFogFactor(const GlContext& ctx);

/// The bound pixel-unpack buffer with a name, or null (always null while
/// a display list replays: its data are in the list).
BufferObject* pixelUnpackBuffer(GlContext* ctx);

} // namespace qa
