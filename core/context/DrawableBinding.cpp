// The drawable binding of a context.
#include "core/context/DrawableBinding.h"

#include "core/context/ContextFlush.h"
#include "core/context/DriverGlobals.h"
#include "core/context/GlContext.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/NeighbourServices.h"
#include "core/context/ObjectKinds.h"
#include "core/context/Settings.h"
#include "core/draw/DrawState.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>

#include <new>

namespace qa {
namespace {

// Attaches window-system drawables to a GL context and detaches them again, reaching a drawable
// solely through the hook table held here. A bind records the drawables, takes framebuffer
// references and first-bind defaults under nameTableMutex, then makes the hardware context
// current, runs both validators and derives the draw state again. An unbind flushes, releases the
// hardware context, drops the window framebuffers and finally forgets the drawables. Until the
// hooks are installed a bind returns without changing the context.
DrawableBindingHooks gHooks = {};

// The attachment slots of the default framebuffer's colour buffers.
constexpr int32_t kFrontLeftSlot = 0;
constexpr int32_t kBackLeftSlot = 1;

// The whole window as viewport 0 and scissor box 0, stored as the
// application's glViewport and glScissor would store them.
void setWindowViewportAndScissor(GlContext* ctx, uint32_t width, uint32_t height) {
  storeViewport(ctx, 0, 0, int32_t(width), int32_t(height));
  storeScissor(ctx, 0, 0, int32_t(width), int32_t(height));
}

// The hardware context's render targets: the draw buffers, or the
// multisample colour buffer alone when the default framebuffer renders
// multisampled.
void mapRenderTargets(GlContext* ctx, bool multisampled) {
  // Without a kernel device the hardware context region is left untouched.
  if (!ctx->kernelDevice) return;
  HardwareContext& hardware =
      std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion))->hardware;
  if (settings().OGL_enableNonSharedMSAADefaultFbo == 1 || !multisampled) {
    // The whole attachment array is copied, entries past drawBufferCount included.
    hardware.renderTargetCount = ctx->colorBuffer.drawBufferCount;
    for (uint32_t i = 0; i < kDrawBufferCount; ++i)
      hardware.renderTargetMap[i] = ctx->colorBuffer.drawBufferAttachment[i];
    return;
  }
  hardware.renderTargetCount = 1;
  hardware.renderTargetMap[0] = kMultisampleColorSlot;
  // The other slots are overwritten with -1 so that nothing of an earlier mapping stays behind.
  for (uint32_t i = 1; i < kDrawBufferCount; ++i)
    hardware.renderTargetMap[i] = -1;
}

// Fills an empty binding and takes one reference for it. A binding already in place, such as a
// user framebuffer, is kept and no reference is added, so repeated binds do not inflate the count.
void bindFramebuffer(Framebuffer*& binding, Framebuffer* framebuffer) {
  if (binding || !framebuffer) return;
  framebuffer->refCount.fetch_add(1, std::memory_order_acq_rel);
  binding = framebuffer;
}

// Drops a window-system framebuffer binding; the last reference empties its
// slots and hands it to its owner.
void unbindWindowFramebuffer(GlContext* ctx, Framebuffer*& binding, Framebuffer* framebuffer) {
  if (!binding || binding->name != 0) return;
  binding = nullptr;
  // fetch_sub returns the count before the decrement, so 1 means the last reference is gone. A
  // drawable bound for both draw and read holds two references here, and the second call can be
  // the one that releases.
  if (!framebuffer || framebuffer->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  framebuffer->detachAllSlots(ctx);
  if (framebuffer->owner) framebuffer->owner->framebufferReleased(framebuffer->owner, ctx, framebuffer);
}

// The GpuContextState lives in raw bytes of the context, hence the launder. Both callers test
// kernelDevice before coming here.
PendingCommandDword& pendingCommandOf(GlContext* ctx) {
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion))->hardware.pendingCommand;
}

} // namespace

// With 16 bits, whole is 65536 and the fraction 65535 / 65536 = 0.9999847, its inverse 1.0000153.
// From 25 bits up, whole - 1 rounds to whole as a float, so both results are exactly 1.
void setDrawableBitFraction(ContextInfo& record, int32_t bits) {
  // Past 63 bits the two integers no longer fit, and their floats would
  // be equal anyway.
  if (bits <= 0 || bits > 63) {
    record.depthBufferScale = 1.0f;
    record.depthBufferScaleInverse = 1.0f;
    return;
  }
  const uint64_t whole = uint64_t(1) << bits;
  const float fraction = float(whole - 1) / float(whole);
  record.depthBufferScale = fraction;
  record.depthBufferScaleInverse = 1.0f / fraction;
}

// Mask and needed are cleared first, so the early return leaves both at 0. Attachments {1, -1}
// with a count of 2 give the mask 1 << 1 = 2, since a negative entry adds no bit.
bool updateDrawBufferMask(PendingCommandDword& record, const GlContext* ctx) {
  record.drawBufferMask = 0;
  record.needed = 0;
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  const ColorBufferState& color = ctx->colorBuffer;
  if ((framebuffer && framebuffer->name != 0) || color.drawBufferCount == 0) return false;
  // The clamp keeps the loop inside the attachment array.
  const uint32_t count = color.drawBufferCount < kDrawBufferCount ? color.drawBufferCount : kDrawBufferCount;
  for (uint32_t i = 0; i < count; ++i)
    if (color.drawBufferAttachment[i] >= 0) record.drawBufferMask |= 1u << color.drawBufferAttachment[i];
  record.needed = (record.drawBufferMask & kPendingCommandSlots) && record.enableValue != 0 ? 1 : 0;
  return record.needed != 0;
}

void refreshDrawBufferState(GlContext* ctx) {
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  if (!ctx->kernelDevice || !framebuffer || !framebuffer->state.status || !framebuffer->state.status->renderable)
    return;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::Blend, 0);
  PendingCommandDword& record = pendingCommandOf(ctx);
  if (framebuffer->name == 0) {
    // A buffer object that keeps the default operations answers 0 to both.
    WinsysDrawable* drawable = ctx->drawDrawable;
    const uint32_t kind = drawable && gHooks.drawBufferKind ? gHooks.drawBufferKind(drawable) : 0;
    const uint32_t armed = drawable && gHooks.drawBufferArmed ? gHooks.drawBufferArmed(drawable) : 0;
    // Arming comes before the mask update, which reads the record's enableValue to decide whether
    // the command is needed.
    armPendingCommandDword(record, armed, kind);
  }
  updateDrawBufferMask(record, ctx);
}

void refreshDrawBufferMask(GlContext* ctx) {
  if (!ctx->kernelDevice)
    return;
  updateDrawBufferMask(pendingCommandOf(ctx), ctx);
}

void setDrawableBindingHooks(const DrawableBindingHooks& hooks) { gHooks = hooks; }

const DrawableBindingHooks& drawableBindingHooks() { return gHooks; }

Framebuffer* getDrawDrawableFramebuffer(GlContext* ctx) {
  return ctx->drawDrawable && gHooks.framebuffer ? gHooks.framebuffer(ctx->drawDrawable) : nullptr;
}

uint32_t drawDrawableFrameCount(const GlContext* ctx) {
  return ctx->drawDrawable && gHooks.frameCount ? gHooks.frameCount(ctx->drawDrawable) : 0;
}

Framebuffer* getReadDrawableFramebuffer(GlContext* ctx) {
  return ctx->readDrawable && gHooks.framebuffer ? gHooks.framebuffer(ctx->readDrawable) : nullptr;
}

// Formats without colour take the back-buffer branch too. The written mask is 1 << slot: 2 for
// back left, 1 for front left.
void applyDrawableBufferDefaults(ColorBufferState& state, const DrawableFormatView& format) {
  const bool back = format.doubleBuffered || !format.hasColor;
  state.drawBuffers[0] = state.resolvedDrawBuffers[0] = back ? GL_BACK_LEFT : GL_FRONT_LEFT;
  state.drawBufferAttachment[0] = back ? kBackLeftSlot : kFrontLeftSlot;
  state.writtenBufferMask = back ? 2 : 1;
  state.readBuffer = back ? GL_BACK : GL_FRONT;
  state.readBufferIndex = back ? kBackLeftSlot : kFrontLeftSlot;
}

void bindContextDrawables(GlContext* ctx, WinsysDrawable* draw, WinsysDrawable* read,
                          bool forceRevalidate) {
  // The framebuffer hook stands for the whole required set: the hooks called below are not tested
  // one by one.
  if (!gHooks.framebuffer) return;
  if (draw && ctx->version.gles) {
    // ES renders into the back buffer whatever the window's buffering.
    Framebuffer* framebuffer = gHooks.framebuffer(draw);
    setSingleDrawAndReadBuffer(framebuffer->state, GL_BACK_LEFT);
  }
  ctx->drawDrawable = draw;
  ctx->readDrawable = read;
  {
    // The lock covers the bindings and the format state, and is released at the end of this block,
    // before the hardware context is made current and the validators run.
    DriverMutexLock names(nameTableMutex);
    if (draw) {
      const DrawableFormatView format = gHooks.format(draw);
      setDrawableBitFraction(ctx->info, int32_t(format.depthBits));
      ctx->drawableMultisampled = format.multisampled ? 1 : 0;
      ctx->drawableSampleCount = format.sampleCount;
      // The defaults apply to the first bind with a draw drawable, so that later binds keep the
      // draw buffers the application has chosen.
      if (!ctx->firstBindDone) {
        applyDrawableBufferDefaults(ctx->colorBuffer, format);
        mapRenderTargets(ctx, format.multisampled);
      }
    }
    if (draw) bindFramebuffer(ctx->drawFramebuffer, gHooks.framebuffer(draw));
    if (read) bindFramebuffer(ctx->readFramebuffer, gHooks.framebuffer(read));
    // The first bind chooses the spans for the window it draws to, from its
    // format alone: its buffers need not exist yet.
    if (draw && !ctx->firstBindDone) selectSoftwareSpanFamilies(*ctx, drawFramebufferSpanVisual(*ctx));
  }
  makeHardwareContextCurrent(ctx);
  // The revalidation bit is off while the binding is in progress and is set again as the last
  // step.
  ctx->flags &= ~kContextFlagRevalidateDrawable;
  if (forceRevalidate) ctx->lastDrawableStamp = 0xffffffffu;
  ctx->bindingInProgress = 1;
  gHooks.validateDraw(ctx);
  gHooks.validateRead(ctx);
  ctx->bindingInProgress = 0;
  // This follows validation because it returns early unless the framebuffer's status says it is
  // renderable.
  if (draw) refreshDrawBufferState(ctx);
  if (!ctx->firstBindDone && draw) {
    setWindowViewportAndScissor(ctx, gHooks.width(draw), gHooks.height(draw));
    // Set only when a draw drawable was bound, so a bind with read alone leaves the first-bind
    // defaults for a later call.
    ctx->firstBindDone = 1;
  }
  ctx->flags |= kContextFlagRevalidateDrawable;
}

// A null context counts as already unbound and returns true.
bool unbindContextDrawables(GlContext* ctx) {
  if (!ctx) return true;
  if (ctx->flags & kContextFlagInsideBeginEnd) return false;
  DriverMutexLock names(nameTableMutex);
  flushContextRendering(ctx, kFlushContextReleased);
  draw::releaseLargeIndexUpload(ctx);
  releaseHardwareContextCurrent(ctx);
  // Both framebuffers are looked up through the context's drawable pointers, so these calls must
  // precede the two assignments that clear them.
  unbindWindowFramebuffer(ctx, ctx->drawFramebuffer, getDrawDrawableFramebuffer(ctx));
  unbindWindowFramebuffer(ctx, ctx->readFramebuffer, getReadDrawableFramebuffer(ctx));
  ctx->drawDrawable = nullptr;
  ctx->readDrawable = nullptr;
  return true;
}

} // namespace qa
