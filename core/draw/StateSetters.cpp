// The setter steps shared by the state setters and the viewport store.
#include "core/draw/StateSetters.h"

#include "core/context/ContextDefaults.h"
#include "core/context/ContextFlush.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"

#include <algorithm>

namespace qa {

bool refuseInsideBeginEnd(GlContext* ctx) {
  if ((ctx->flags & kContextFlagInsideBeginEnd) == 0)
    return false;
  recordGlError(ctx, GL_INVALID_OPERATION);
  return true;
}

void flushPendingVertices(GlContext* ctx) {
  if (ctx->flags & kContextFlagPendingVertices)
    flushPendingPrimitives(ctx);
}

GlContext* beginStateSetter() {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || refuseInsideBeginEnd(ctx))
    return nullptr;
  flushPendingVertices(ctx);
  return ctx;
}

// Beyond these the hardware's viewport transform loses precision.
constexpr float kViewportBoundsLimit = 32768.0f;
constexpr float kViewportSizeLimit = 16384.0f;

void setViewportIndexed(GlContext* ctx, uint32_t index, float x, float y, float width, float height) {
  if (index >= kViewportCount) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  Viewport& viewport = ctx->raster.viewports[index];
  viewport.x = x;
  viewport.y = y;
  viewport.clampedX = std::clamp(x, -kViewportBoundsLimit, kViewportBoundsLimit);
  viewport.clampedY = std::clamp(y, -kViewportBoundsLimit, kViewportBoundsLimit);
  viewport.width = std::min(width, kViewportSizeLimit);
  viewport.height = std::min(height, kViewportSizeLimit);
}

} // namespace qa
