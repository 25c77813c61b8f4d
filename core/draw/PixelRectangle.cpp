/*
 * Settles whether a pixel rectangle draws at all and in which write mode, and gives CPU drawing
 * its slots, bounds, fog factor and unpack buffer. The prologue may change state: it can validate
 * the drawable, recheck completeness, carry out a pending cache flush and draw queued primitives.
 * The write-mode functions only read the context. A mask from drawnSlotMask suits
 * acquireDrawSlots, and each successful acquire needs a matching releaseDrawSlots. Since acquiring
 * submits the batch, drawableWentStale tells more when asked afterwards.
 */
#include "core/draw/PixelRectangle.h"

#include "core/context/BindingServices.h"
#include "core/context/ContextFlush.h"
#include "core/context/DrawableBinding.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/draw/SpanPipeline.h"
#include "core/pixel/ReadPixels.h"
#include "core/queries/QueryManager.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/BufferObject.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferAccess.h"
#include "core/resources/FormatUtilities.h"
#include "core/resources/FramebufferRendering.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/SurfaceStorage.h"
#include "hw/BatchProgram.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>

namespace qa {
namespace {

constexpr uint32_t kPixelUnpackBinding = 3;
constexpr uint32_t kDrawSlotAccess = kFramebufferAccessRead | kFramebufferAccessWrite;
constexpr uint32_t kStageFragment = 1u << 4;
// Compatibility fog modes, which the core header lacks.
constexpr GLenum kGlExp = 0x0800, kGlExp2 = 0x0801;

/// A colour buffer the fixed pipeline's fragments cannot be written to:
/// integer or signed-normalised.
bool needsFragmentStage(const RenderSurface* surface) {
  if (!surface)
    return false;
  if (surface->storage)
    return surface->storage->isIntegerFormat() || surface->storage->isSnormFormat();
  // Without storage the format's component type decides; with no format either, 0 matches none of
  // the three types and the surface passes.
  const uint32_t type = surface->format ? surface->format->componentType : 0;
  return type == GL_INT || type == GL_UNSIGNED_INT || type == GL_SIGNED_NORMALIZED;
}

/// Whether a draw buffer needs a fragment stage that no current program
/// has.
bool drawBufferNeedsMissingStage(GlContext* ctx) {
  const draw::DrawProgramBinding& program = draw::drawState(ctx).program;
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  // A program counts only if it includes the fragment stage: one with other stages alone still has
  // its draw buffers examined.
  if ((program.hasProgram && (program.stageMask & kStageFragment)) || !framebuffer)
    return false;
  int32_t slots[8];
  const uint32_t count = drawBufferSlotTable(ctx, framebuffer, slots);
  for (uint32_t i = 0; i < count; ++i)
    if (slots[i] >= 0 && slots[i] < int32_t(kFramebufferSlotCount) &&
        needsFragmentStage(framebuffer->state.slots[slots[i]]))
      return true;
  return false;
}

/// The draw framebuffer has an attachment in \p slot.
bool hasDrawSlot(const GlContext& ctx, int32_t slot) {
  // The slot is not range-checked, so callers must pass a valid index; the two tests below pass
  // constants.
  return ctx.drawFramebuffer && ctx.drawFramebuffer->state.slots[slot] != nullptr;
}

/// Some draw buffer with an attachment has a channel glColorMask lets
/// through.
bool colourWritten(const GlContext& ctx) {
  const Framebuffer* framebuffer = ctx.drawFramebuffer;
  if (!framebuffer)
    return false;
  for (uint32_t i = 0, count = spanDrawBufferCount(ctx); i < count; ++i) {
    const int32_t slot = spanDrawBufferSlot(ctx, i);
    // The mask class belongs to the draw buffer, the attachment to the slot: if draw buffer 0
    // points at slot 2, this tests slots[2] with colorMaskClass[0].
    if (slot >= 0 && slot < int32_t(kFramebufferSlotCount) && framebuffer->state.slots[slot] &&
        ctx.colorBuffer.colorMaskClass[i] != ColorMaskClass::NoChannel)
      return true;
  }
  return false;
}

// An enabled test without its attachment counts as off, as GL lets every fragment pass then.
bool stencilTestActive(const GlContext& ctx) {
  return (ctx.raster.enables & CapStencilTest) && hasDrawSlot(ctx, kStencilSlot);
}

bool depthTestActive(const GlContext& ctx) {
  return (ctx.raster.enables & CapDepthTest) && hasDrawSlot(ctx, kDepthSlot);
}

} // namespace

int32_t colorPixelWriteMode(const GlContext& ctx) {
  const uint64_t enables = ctx.raster.enables;
  const bool tests = (enables & CapAlphaTest) || depthTestActive(ctx) || stencilTestActive(ctx);
  const bool blending = ctx.colorBuffer.blendEnableMask != 0;
  // Masked colour alone does not end the draw, since fragments may still update depth or stencil:
  // with every channel masked and an active depth test the result is 1, or 2 with texturing.
  if (!colourWritten(ctx) && !tests && !blending)
    return -1;
  if (ctx.raster.anyUnitEnabled)
    return 2;
  // The colour sum is a per-fragment operation too: a plain write would
  // drop the raster position's secondary colour.
  const bool operations = tests || blending || (enables & (CapFog | CapColorLogicOp)) || colourSumActive(ctx) ||
                          ctx.colorBuffer.colorMaskClass[0] == ColorMaskClass::SomeChannels;
  return operations ? 1 : 0;
}

int32_t depthPixelWriteMode(const GlContext& ctx) {
  if (colourWritten(ctx) || (ctx.raster.enables & CapAlphaTest) || stencilTestActive(ctx))
    return ctx.raster.anyUnitEnabled ? 2 : 1;
  // GL writes no depth while the depth test is off, so the write mask alone is not enough. With no
  // colour written, GL_LESS gives 1, GL_ALWAYS gives 0 and a disabled test gives -1.
  if (depthTestActive(ctx) && ctx.raster.depthWriteMask)
    return ctx.raster.depthFunc == GL_ALWAYS ? 0 : 1;
  return -1;
}

bool pixelRectanglePrologue(GlContext* ctx, PixelRectangleCall call) {
  // Comes before every error check below, so a discarded call records none of their errors, even
  // on an incomplete framebuffer.
  if ((ctx->raster.enables & CapRasterizerDiscard) || !conditionalRenderAllows(ctx))
    return false;
  if (call == PixelRectangleCall::CopyPixels && !readFramebufferUsable(ctx))
    return false;
  const DrawableBindingHooks& hooks = drawableBindingHooks();
  if (drawableRefreshDue(ctx) && hooks.validateDraw)
    hooks.validateDraw(ctx);
  // Only glBitmap looks at the changed-surfaces bit, which no pixel
  // rectangle clears: were glDrawPixels and glCopyPixels to look at it too,
  // each would bind the attachments as render targets again, and a CPU
  // write after that bind must resolve the whole colour surface first.
  const uint64_t recheck = call == PixelRectangleCall::Bitmap
                               ? draw::kFlagFramebufferRecheck
                               : kDepthStencilPrepareDirty | kDrawFramebufferUnchecked;
  if (ctx->flags & recheck) {
    checkFramebufferComplete(ctx, GL_DRAW_FRAMEBUFFER, call == PixelRectangleCall::Bitmap, false);
    draw::DerivedState& derived = draw::derivedState(ctx);
    // The request is cleared even when there is no GPU state to flush, so it does not linger for a
    // later call.
    if (derived.pendingCacheFlush == 1) {
      if (GpuContextState* gpu = draw::gpuState(ctx))
        flushCachesOrBatch(*gpu);
      derived.pendingCacheFlush = 0;
    }
  }
  // Read after the validation hook and the recheck, so that the test sees the completeness they
  // left behind.
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  if (framebuffer && !framebuffer->state.complete) {
    recordGlError(ctx, framebuffer->name ? GL_INVALID_FRAMEBUFFER_OPERATION : GL_OUT_OF_MEMORY);
    return false;
  }
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  // Tested before the flush: a call dropped here leaves the pending vertices queued.
  if (!ctx->raster.rasterPos.valid)
    return false;
  // Earlier primitives must reach the framebuffer before this rectangle to keep GL's drawing
  // order.
  if (ctx->flags & kContextFlagPendingVertices)
    flushPendingPrimitives(ctx);
  if (call == PixelRectangleCall::CopyPixels) {
    const Framebuffer* read = ctx->readFramebuffer;
    if (read && read->name != 0 && read->state.samples != 1) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return false;
    }
  }
  if (drawBufferNeedsMissingStage(ctx)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  return true;
}

int64_t flooredCoordinate(float v) {
  const double f = std::floor(double(v));
  // Only a NaN differs from itself. It must be caught before the clamp, because converting it to
  // an integer is undefined.
  if (!(f == f))
    return 0;
  // The limits lie inside the int64_t range (about 9.22e18), so the conversion stays defined even
  // for infinities; -2.5 simply becomes -3.
  return int64_t(std::max(-9.0e18, std::min(9.0e18, f)));
}

uint32_t drawnSlotMask(const GlContext& ctx, const Framebuffer& framebuffer) {
  uint32_t mask = 0;
  const uint32_t count = spanDrawBufferCount(ctx);
  for (uint32_t i = 0; i < count; ++i)
    if (spanDrawBufferSlot(ctx, i) >= 0)
      mask |= 1u << spanDrawBufferSlot(ctx, i);
  for (int32_t slot : {kDepthSlot, kStencilSlot})
    if (framebuffer.state.slots[slot])
      mask |= 1u << slot;
  // Drops slots with no attachment: draw buffers at slots 0 and 2 give binary 101, which becomes
  // 001 if attachmentMask lacks bit 2.
  return mask & framebuffer.state.attachmentMask;
}

void visibleBounds(const GlContext& ctx, const Framebuffer& framebuffer, int64_t bounds[4]) {
  bounds[0] = 0, bounds[1] = 0, bounds[2] = framebuffer.state.width, bounds[3] = framebuffer.state.height;
  // The result can be empty with crossed bounds: a scissor box at x 150, 20 wide, on a framebuffer
  // 100 wide gives 150 to 100. Callers must treat x0 >= x1 or y0 >= y1 as nothing visible.
  if (ctx.hints.scissorEnableMask & 1u) {
    const int32_t* box = ctx.hints.scissor[0];
    bounds[0] = std::max<int64_t>(bounds[0], box[0]);
    bounds[1] = std::max<int64_t>(bounds[1], box[1]);
    // Summed in 64 bits because origin plus width can exceed the int32_t range.
    bounds[2] = std::min<int64_t>(bounds[2], int64_t(box[0]) + box[2]);
    bounds[3] = std::min<int64_t>(bounds[3], int64_t(box[1]) + box[3]);
  }
}

bool acquireDrawSlots(GlContext* ctx, Framebuffer& framebuffer, uint32_t mask) {
  prepareColorAttachmentSurfaces(ctx, framebuffer.state, mask, 0, true);
  // Submitted before the mapping, so that queued GPU writes are not still waiting in the batch
  // when the CPU gets access.
  if (GpuContextState* gpu = draw::gpuState(ctx))
    submitContextBatch(*gpu, FlushBindings{}, kFlushInternal);
  FramebufferAccess& access = framebuffer.state.access;
  // A missing hook is handled like a failed mapping. After false there is no access to release.
  if (!access.acquire || !access.acquire(access.hookOwner, framebuffer.state, mask, kDrawSlotAccess)) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  return true;
}

bool drawableWentStale(const GlContext& ctx, const Framebuffer& framebuffer) {
  // Framebuffers with a nonzero name have no drawable behind them, so they are never stale.
  return framebuffer.name == 0 && framebuffer.state.drawableStamp != ctx.lastDrawableStamp;
}

// Call only after acquireDrawSlots returned true; the release hook is called without a null test.
void releaseDrawSlots(Framebuffer& framebuffer) { framebuffer.state.access.release(framebuffer.state, kDrawSlotAccess); }

float rasterFogFactor(const GlContext& ctx) {
  const RasterState& raster = ctx.raster;
  const float d = raster.rasterPos.distance;
  switch (raster.fogMode) {
  case kGlExp: return fogExpLookup(raster.fogDensity * d);
  case kGlExp2: {
    // Squared before the lookup: density 0.5 at distance 4 gives x = 2 and looks up 4.
    const float x = raster.fogDensity * d;
    return fogExpLookup(x * x);
  }
  default: {
    // Equal start and end would divide by zero below, so the ramp becomes a step.
    if (raster.fogEnd == raster.fogStart)
      return d <= raster.fogEnd ? 1.0f : 0.0f;
    const float f = (raster.fogEnd - d) / (raster.fogEnd - raster.fogStart);
    // A NaN fails the first comparison and yields 0. With start 2, end 10 and distance 4 the
    // factor is 6 / 8 = 0.75.
    return f >= 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f;
  }
  }
}

BufferObject* pixelUnpackBuffer(GlContext* ctx) {
  if (ctx->displayListExecution)
    return nullptr;
  BufferObject* buffer = boundBuffer(ctx, kPixelUnpackBinding);
  // A buffer object named 0 stands for no binding, so callers get null for it too.
  return buffer && buffer->name != 0 ? buffer : nullptr;
}

} // namespace qa
