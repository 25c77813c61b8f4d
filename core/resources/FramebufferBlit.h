// Framebuffer blits: the core behind glBlitFramebuffer, which checks the
// request against the read and draw framebuffers and copies between them:
// one region blit per draw buffer (SurfaceRegionBlit.h), then the depth
// and stencil parts.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct RenderSurface;

/// glBlitFramebuffer's rules, all checked before anything is drawn (an
/// error leaves every framebuffer as it was): the mask (GL_INVALID_VALUE)
/// and filter (GL_INVALID_ENUM; GL_LINEAR with depth or stencil
/// GL_INVALID_OPERATION), in ES no blit onto the surface read, the
/// multisample size and sample-count rules (in ES also no multisampled
/// destination and no moved rectangle), the colour component classes, and
/// matching depth and stencil formats. GL_LINEAR between identical
/// rectangles is carried out as GL_NEAREST; an empty mask or rectangle
/// draws nothing. \p applyScissor cuts the blits to the scissor box while
/// the scissor test is on. True when the request was accepted.
bool blitFramebufferCore(GlContext* ctx, int32_t srcX0, int32_t srcY0, int32_t srcX1, int32_t srcY1,
                         int32_t dstX0, int32_t dstY0, int32_t dstX1, int32_t dstY1, GLbitfield mask,
                         GLenum filter, bool applyScissor);

/// The ES format rule between a multisampled read surface and a draw
/// surface: the same internal format, or the same channel sizes and
/// integer-ness. False with GL_INVALID_OPERATION recorded.
bool checkMultisampleBlitFormats(GlContext* ctx, const RenderSurface* read, const RenderSurface* draw);

/// The depth or stencil formats of two surfaces match for a blit: equal
/// internal formats between renderbuffers, else equal depth (depth
/// surfaces) or stencil (stencil surfaces) bit counts.
bool blitDepthStencilFormatsMatch(const RenderSurface* src, const RenderSurface* dst);

} // namespace qa
