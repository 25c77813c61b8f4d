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

#include <cmath>
#include <new>

namespace qa {
namespace {

DrawableBindingHooks gHooks = {};

// The attachment slots of the default framebuffer's colour buffers.
constexpr int32_t kFrontLeftSlot = 0;
constexpr int32_t kBackLeftSlot = 1;

// 1 - 2^-bits, the largest depth value the buffer holds; 1 without depth.
void setDepthBufferScale(GlContext* ctx, uint32_t depthBits) {
  const float scale = depthBits == 0 || depthBits >= 64
                          ? 1.0f
                          : float(1.0 - std::ldexp(1.0, -int(depthBits)));
  ctx->info.depthBufferScale = scale;
  ctx->info.depthBufferScaleInverse = 1.0f / scale;
}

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
  if (!ctx->kernelDevice) return;
  HardwareContext& hardware =
      std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion))->hardware;
  if (settings().OGL_enableNonSharedMSAADefaultFbo == 1 || !multisampled) {
    hardware.renderTargetCount = ctx->colorBuffer.drawBufferCount;
    for (uint32_t i = 0; i < kDrawBufferCount; ++i)
      hardware.renderTargetMap[i] = ctx->colorBuffer.drawBufferAttachment[i];
    return;
  }
  hardware.renderTargetCount = 1;
  hardware.renderTargetMap[0] = kMultisampleColorSlot;
  for (uint32_t i = 1; i < kDrawBufferCount; ++i)
    hardware.renderTargetMap[i] = -1;
}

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
  if (!framebuffer || framebuffer->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  framebuffer->detachAllSlots(ctx);
  if (framebuffer->owner) framebuffer->owner->framebufferReleased(framebuffer->owner, ctx, framebuffer);
}

void setDrawBufferRecordProperties(DrawBufferRecord& record, uint32_t kind, uint32_t armed) {
  record.kind = kind;
  record.armed = armed;
}

// The slots of the context's draw buffers on the window-system
// framebuffer; none for a framebuffer object.
void updateDrawBufferMask(DrawBufferRecord& record, const GlContext* ctx) {
  record.drawBufferMask = 0;
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  if (framebuffer && framebuffer->name != 0) return;
  const ColorBufferState& color = ctx->colorBuffer;
  const uint32_t count = color.drawBufferCount < kDrawBufferCount ? color.drawBufferCount : kDrawBufferCount;
  for (uint32_t i = 0; i < count; ++i)
    if (color.drawBufferAttachment[i] >= 0) record.drawBufferMask |= 1u << color.drawBufferAttachment[i];
}

} // namespace

void refreshDrawBufferState(GlContext* ctx) {
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  if (!ctx->kernelDevice || !framebuffer || !framebuffer->state.status || !framebuffer->state.status->renderable)
    return;
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::Blend, 0);
  HardwareContext& hardware =
      std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion))->hardware;
  // None of this driver's drawable configurations defines either
  // property, which then reads as 0.
  setDrawBufferRecordProperties(hardware.drawBuffers, 0, 0);
  updateDrawBufferMask(hardware.drawBuffers, ctx);
}

void refreshDrawBufferMask(GlContext* ctx) {
  if (!ctx->kernelDevice)
    return;
  HardwareContext& hardware =
      std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion))->hardware;
  updateDrawBufferMask(hardware.drawBuffers, ctx);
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
  if (!gHooks.framebuffer) return;
  if (draw && ctx->version.gles) {
    // ES renders into the back buffer whatever the window's buffering.
    Framebuffer* framebuffer = gHooks.framebuffer(draw);
    setSingleDrawAndReadBuffer(framebuffer->state, GL_BACK_LEFT);
  }
  ctx->drawDrawable = draw;
  ctx->readDrawable = read;
  {
    DriverMutexLock names(nameTableMutex);
    if (draw) {
      const DrawableFormatView format = gHooks.format(draw);
      setDepthBufferScale(ctx, format.depthBits);
      ctx->drawableMultisampled = format.multisampled ? 1 : 0;
      ctx->drawableSampleCount = format.sampleCount;
      if (!ctx->firstBindDone) {
        applyDrawableBufferDefaults(ctx->colorBuffer, format);
        mapRenderTargets(ctx, format.multisampled);
        selectSoftwareSpanFamilies(ctx, SoftwareSpanFormat{format.colorBits, format.depthBits});
      }
    }
    if (draw) bindFramebuffer(ctx->drawFramebuffer, gHooks.framebuffer(draw));
    if (read) bindFramebuffer(ctx->readFramebuffer, gHooks.framebuffer(read));
  }
  makeHardwareContextCurrent(ctx);
  ctx->flags &= ~kContextFlagRevalidateDrawable;
  if (forceRevalidate) ctx->lastDrawableStamp = 0xffffffffu;
  ctx->bindingInProgress = 1;
  gHooks.validateDraw(ctx);
  gHooks.validateRead(ctx);
  ctx->bindingInProgress = 0;
  if (draw) refreshDrawBufferState(ctx);
  if (!ctx->firstBindDone && draw) {
    setWindowViewportAndScissor(ctx, gHooks.width(draw), gHooks.height(draw));
    ctx->firstBindDone = 1;
  }
  ctx->flags |= kContextFlagRevalidateDrawable;
}

bool unbindContextDrawables(GlContext* ctx) {
  if (!ctx) return true;
  if (ctx->flags & kContextFlagInsideBeginEnd) return false;
  DriverMutexLock names(nameTableMutex);
  flushContextRendering(ctx, kFlushContextReleased);
  draw::releaseLargeIndexUpload(ctx);
  releaseHardwareContextCurrent(ctx);
  unbindWindowFramebuffer(ctx, ctx->drawFramebuffer, getDrawDrawableFramebuffer(ctx));
  unbindWindowFramebuffer(ctx, ctx->readFramebuffer, getReadDrawableFramebuffer(ctx));
  ctx->drawDrawable = nullptr;
  ctx->readDrawable = nullptr;
  return true;
}

} // namespace qa
