// glGetMultisamplefv: where a sample of the draw framebuffer lies inside
// its pixel; and the coarse-fragment queries, which read back what the
// coarse-fragment setters stored.
//
// The answer depends on the draw framebuffer's sample count, so the
// framebuffer is brought up to date first, as a draw would: a query made
// right after an attachment changed must see the new count.
#include "core/context/CurrentContext.h"
#include "core/context/DrawableBinding.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawFramebufferQuery.h"
#include "core/draw/DrawState.h"
#include "core/resources/Framebuffer.h"

namespace qa {

bool drawFramebufferComplete(GlContext* ctx) {
  const DrawableBindingHooks& hooks = drawableBindingHooks();
  if (drawableRefreshDue(ctx) && hooks.validateDraw)
    hooks.validateDraw(ctx);
  if (ctx->flags & draw::kFlagFramebufferRecheck) {
    checkFramebufferComplete(ctx, GL_DRAW_FRAMEBUFFER, false, true);
    draw::flushOwedCaches(ctx, draw::derivedState(ctx));
  }
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  // A window whose new buffers could not be had stays due for its update:
  // it is incomplete whatever the check finds in the buffers it still
  // holds.
  const bool windowWithoutBuffers = framebuffer && framebuffer->name == 0 && hooks.validateDraw &&
                                    drawableRefreshDue(ctx);
  if (framebuffer && (!framebuffer->state.complete || windowWithoutBuffers)) {
    recordGlError(ctx, framebuffer->name ? GL_INVALID_FRAMEBUFFER_OPERATION : GL_OUT_OF_MEMORY);
    return false;
  }
  return true;
}

void APIENTRY glGetMultisamplefv(GLenum pname, GLuint index, GLfloat* val) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx) return;
  if (pname != GL_SAMPLE_POSITION) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (!drawFramebufferComplete(ctx)) return;
  const uint32_t samples = ctx->drawFramebuffer ? ctx->drawFramebuffer->state.samples : 1;
  if (samples <= 1 || index >= samples) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (!val) return;
  getSamplePosition(index, samples, &val[0], &val[1]);
}

namespace {

constexpr GLenum kCoarseFragmentMode = 0x9504;
constexpr GLenum kCoarseFragmentFirstParam = 0x9505;
constexpr GLenum kCoarseFragmentLastParam = 0x950D;

/// Neither coarse-fragment query tests for a lost context or the
/// extension; both refuse glBegin/glEnd.
GlContext* enterCoarseFragmentQuery() {
  GlContext* ctx = getCurrentGlContext();
  if (ctx && (ctx->flags & kContextFlagInsideBeginEnd)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return ctx;
}

} // namespace

void APIENTRY glGetCoarseFragmentParameterivZAREL(GLenum pname, GLint* params) {
  GlContext* ctx = enterCoarseFragmentQuery();
  if (!ctx)
    return;
  if (pname != kCoarseFragmentMode) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  params[0] = GLint(ctx->colorBuffer.coarseFragmentMode);
}

void APIENTRY glGetCoarseFragmentParameterfvZAREL(GLenum pname, GLfloat* params) {
  GlContext* ctx = enterCoarseFragmentQuery();
  if (!ctx)
    return;
  if (pname < kCoarseFragmentFirstParam || pname > kCoarseFragmentLastParam) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  params[0] = ctx->colorBuffer.coarseFragmentParams[pname - kCoarseFragmentFirstParam];
}

} // namespace qa
