// The checks that open most object entry points of this folder: whether the
// call comes between glBegin and glEnd, whether a glGen*/glDelete* count is
// usable, and the drawing of the immediate-mode vertices recorded so far
// before a change they must not see. Each check records the GL error the
// entry point owes.
#pragma once

#include "core/context/ContextFlush.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"

#include <GL/glcorearb.h>

namespace qa::detail {

inline bool insideBeginEnd(const GlContext* ctx) { return (ctx->flags & kContextFlagInsideBeginEnd) != 0; }

/// True outside glBegin/glEnd; GL_INVALID_OPERATION inside.
inline bool outsideBeginEnd(GlContext* ctx) {
  if (!insideBeginEnd(ctx))
    return true;
  recordGlError(ctx, GL_INVALID_OPERATION);
  return false;
}

/// Draws the immediate-mode vertices recorded so far.
inline void flushPendingVertices(GlContext* ctx) {
  if (ctx->flags & kContextFlagPendingVertices)
    flushPendingPrimitives(ctx);
}

/// outsideBeginEnd, then the pending vertices drawn: the opening of a call
/// that changes state.
inline bool readyForStateChange(GlContext* ctx) {
  if (!outsideBeginEnd(ctx))
    return false;
  flushPendingVertices(ctx);
  return true;
}

/// True for a positive count; GL_INVALID_VALUE for a negative one; false
/// without an error for 0, which does nothing.
inline bool checkNameCount(GlContext* ctx, GLsizei count) {
  if (count < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  return count != 0;
}

} // namespace qa::detail
