// The depth and stencil of glCopyPixels and glDrawPixels written on the
// GPU: the source rectangle (of the read framebuffer's depth or stencil
// image, or of a temporary texture the client image is loaded into) is
// copied by one region blit per plane into the draw framebuffer's image,
// which writes depth through the depth buffer (its HiZ kept) and stencil
// as 8-bit integers. A blit applies no per-fragment operation and no
// pixel transfer, so it carries a rectangle only when GL's fragments would
// store the source values unchanged (canGpuDrawDepthStencilPixels); every
// other one keeps the CPU route.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct RenderSurface;

/// Whether a blit may stand for the fragments of a depth or stencil pixel
/// draw of \p formatClass (GL_STENCIL_INDEX, GL_DEPTH_COMPONENT or
/// GL_DEPTH_STENCIL) into \p destination: zoom (1, 1); no texture unit
/// enabled and no separate specular colour; none of GL_ALPHA_TEST, GL_FOG,
/// GL_SCISSOR_TEST and GL_STENCIL_TEST; the front and back stencil write
/// masks each cover every stencil bit (the back one need not when both
/// faces' records agree); and a destination that is no texture image and
/// has at most one sample. Asked for every destination, so that no draw
/// skips a test or a mask. Beyond those, a depth half must be one the depth
/// write mode says is a plain store (no colour written, the depth test
/// GL_ALWAYS with writes on) or, in GL_DEPTH_STENCIL, one that writes
/// nothing; depth scale and bias must be the identity for depth, and the
/// index shift, offset and GL_MAP_STENCIL off for stencil: the blit
/// applies none of them.
bool canGpuDrawDepthStencilPixels(const GlContext* ctx, uint32_t formatClass, const RenderSurface* destination);

/// glCopyPixels of \p type (GL_DEPTH, GL_STENCIL or GL_DEPTH_STENCIL) of
/// the read rectangle (x, y, width, height), clipped to the read
/// framebuffer, to window (windowX, windowY) by region blits: depth first,
/// then stencil. False, with nothing written, when the state or the
/// surfaces need the CPU route: the gate refuses, a source or destination
/// is missing or multisampled, the two images' formats differ, or the
/// source and destination rectangles overlap in one image. True when the
/// copy was written, or when it wrote nothing because nothing of it lands
/// inside the draw framebuffer.
bool copyDepthStencilPixelsOnGpu(GlContext* ctx, GLenum type, int32_t x, int32_t y, int32_t width, int32_t height,
                                 double windowX, double windowY);

/// glDrawPixels of a GL_DEPTH_COMPONENT image (\p typeCode; client memory,
/// or the unpack buffer's bytes at offset \p pixels) at the raster
/// position: the image is loaded under the unpack state into a temporary
/// depth texture of the depth attachment's internal format, whose depth
/// image is then blitted. False, with nothing written, when the CPU route
/// must draw it: another format, the gate refuses, the depth attachment is
/// missing or multisampled, or the temporary cannot be loaded or blitted
/// from. True when drawn, when nothing lands in the draw framebuffer, and
/// when the load recorded an error (\p clean: no error was pending when
/// the call began), after which nothing is drawn.
bool drawDepthStencilPixelsOnGpu(GlContext* ctx, int32_t width, int32_t height, uint32_t formatClass,
                                 uint32_t typeCode, const void* pixels, bool clean);

} // namespace qa
