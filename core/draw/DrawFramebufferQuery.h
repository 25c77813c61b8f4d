// The step every query of the draw framebuffer's sample layout takes
// first: the framebuffer brought up to date as a draw would.
#pragma once

namespace qa {

struct GlContext;

/// The drawable's buffers refreshed and the completeness check run when
/// one is due; false, with GL_INVALID_FRAMEBUFFER_OPERATION (a framebuffer
/// object) or GL_OUT_OF_MEMORY (the window's) recorded, when the draw
/// framebuffer is not complete.
bool drawFramebufferComplete(GlContext* ctx);

} // namespace qa
