// The context layer's flush of a context's rendering.
#include "core/context/ContextFlush.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/dispatch/Implementations.h"

namespace qa {
namespace {

// Turns glFlush, glFinish and loader flushes into one sequence of drawing, submitting, waiting and
// notifying, with a single set of drawable hooks shared by all contexts.
DrawableFlushHooks gHooks = {};

} // namespace

void setDrawableFlushHooks(const DrawableFlushHooks& hooks) { gHooks = hooks; }

const DrawableFlushHooks& drawableFlushHooks() { return gHooks; }

void flushContextRendering(GlContext* ctx, uint32_t flags) {
  if (!ctx || !ctx->kernelDevice)
    return;
  // Recorded vertices have to be drawn before the submit, or they would miss this batch.
  if (ctx->flags & kContextFlagPendingVertices)
    flushPendingPrimitives(ctx);
  const HardwareContextOps& hardware = hardwareContextOps();
  hardware.submitBatch(ctx, flags | kFlushLoaderMarker);
  // The submitted batch ends with the caches flushed.
  ctx->pixelTransfer.gpuCopyFlushPending = 0;
  // glFinish passes 0x04, which is in both masks, so it waits and then notifies; glFlush passes
  // 0x40 and only notifies.
  if (flags & kFlushFlagsThatWait)
    hardware.waitForGpuIdle(ctx);
  if ((flags & kFlushFlagsThatNotify) && gHooks.notifyDrawableFlushed)
    gHooks.notifyDrawableFlushed(ctx);
}

void APIENTRY glFlush() {
  if (GlContext* ctx = getLiveContextOutsideBeginEnd())
    flushContextRendering(ctx, kFlushApplication);
}

void APIENTRY glFinish() {
  if (GlContext* ctx = getLiveContextOutsideBeginEnd())
    flushContextRendering(ctx, kFlushWaitFinish);
}

} // namespace qa
