// Framebuffer blits: the core behind glBlitFramebuffer, which checks the
// mask and filter and copies between the read and the draw framebuffer.
//
// The core copies through the rectangle operations of the image-copy
// layer (blitSurfaceRegion, blitDepthStencilRegion); the internal blit
// engine takes it over behind the same name.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;

/// Checks mask (GL_INVALID_VALUE for bits other than colour, depth and
/// stencil) and filter (GL_INVALID_ENUM unless GL_NEAREST or GL_LINEAR;
/// GL_INVALID_OPERATION for GL_LINEAR with depth or stencil), then copies
/// the read buffer into every active draw buffer and the depth and stencil
/// attachments the mask names. flags is 1 from glBlitFramebuffer. True
/// when the arguments were accepted.
bool blitFramebufferCore(GlContext* ctx, int32_t srcX0, int32_t srcY0, int32_t srcX1, int32_t srcY1,
                         int32_t dstX0, int32_t dstY0, int32_t dstX1, int32_t dstY1, GLbitfield mask,
                         GLenum filter, uint32_t flags);

} // namespace qa
