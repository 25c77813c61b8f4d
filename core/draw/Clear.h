// glClear and the glClearBuffer entry points decide what is cleared and
// over which rectangle; the clear engine does the clearing, except for the
// accumulation buffer, which lives in system memory and is filled here.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;

/// A clear rectangle in framebuffer coordinates, x1 and y1 exclusive.
struct ClearRect {
  int32_t x0, y0, x1, y1;
};

/// The rectangle a clear covers: the scissor box within the framebuffer
/// when the scissor test is on, else the whole framebuffer; computed
/// without overflow whatever the box.
ClearRect clearRectangle(const GlContext* ctx, int32_t width, int32_t height);

/// The stencil-bits mask of the bound draw framebuffer: (1 << its stencil
/// bits) - 1, the window's format's bits for the window-system
/// framebuffer; 0 without a stencil buffer.
uint32_t drawFramebufferStencilBitsMask(const GlContext* ctx);

/// The stencil write mask of the face glClear writes (the active face).
uint32_t clearStencilWriteMask(const GlContext* ctx);

/// The accumulation buffer's 16-bit fill of one clear value: -32767 below
/// -1, 32767 from 1 on, else value x 32767 rounded to nearest, ties to even.
int16_t accumulationClearValue(float value);

/// The attachment slots a draw buffer of the bound draw framebuffer
/// writes: index 8, or 0 when it draws one buffer, gives every active draw
/// buffer's slot; a draw buffer of GL_NONE or past the count gives none.
uint32_t drawBufferAttachmentMask(const GlContext* ctx, uint32_t drawBuffer);

/// Clears the buffers of mask over rect on the bound draw framebuffer
/// (the clear core behind glClear; the mask is already checked and reduced
/// to the buffers that exist and are writable).
void clearFramebuffer(GlContext* ctx, uint32_t mask, const ClearRect& rect);

} // namespace qa
