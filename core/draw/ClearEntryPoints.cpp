// glClear, the glClearBuffer entry points and the clear-value setters.
//
// The entry points share a prologue (lost context, rasterizer discard,
// conditional rendering), drop the buffers a clear would not change, and
// hand colour and depth-stencil work to the clear engine. The
// accumulation buffer is filled on the CPU after the pending batch is
// submitted, so that the GPU's accumulation work lands first.
#include "core/draw/Clear.h"

#include "core/context/ContextDefaults.h"
#include "core/context/ContextFlush.h"
#include "core/context/ContextSubObjects.h"
#include "core/context/DrawableBinding.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/ClearEngine.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/draw/StateSetters.h"
#include "core/queries/QueryManager.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "hw/BatchProgram.h"
#include "hw/GpuContextState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qa {
namespace {

using draw::derivedState;
using draw::DerivedState;
using draw::gpuState;
using draw::kFlagFramebufferRecheck;

// The compatibility profile's accumulation-buffer bit, which the core
// header lacks.
constexpr uint32_t kAccumBufferBit = 0x0200;
constexpr uint32_t kClearBitsAccepted = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
constexpr uint32_t kDrawBufferAll = 8;
constexpr uint32_t kDepthStencilBits = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

/// The steps every clear entry point starts with; null when the call ends
/// here (lost context, with its error; rasterizer discard or a failing
/// conditional render, silently).
GlContext* beginClear() {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || (ctx->raster.enables & CapRasterizerDiscard))
    return nullptr;
  if (!conditionalRenderAllows(ctx))
    return nullptr;
  return ctx;
}

/// The draw framebuffer's facts a clear depends on.
struct ClearTarget {
  Framebuffer* framebuffer;
  bool hasDepth, hasStencil, hasAccumulation;
  uint32_t stencilBitsMask;
  int32_t width, height;
};

uint32_t bitsMask(uint32_t bits) { return bits >= 32 ? ~0u : (1u << bits) - 1; }

/// The window-system framebuffer bound for drawing with its drawable.
bool windowDrawable(const GlContext* ctx) {
  return ctx->drawFramebuffer && ctx->drawFramebuffer->name == 0 && ctx->drawDrawable;
}

ClearTarget clearTarget(const GlContext* ctx) {
  ClearTarget target = {};
  target.framebuffer = ctx->drawFramebuffer;
  if (!target.framebuffer)
    return target;
  const FramebufferState& state = target.framebuffer->state;
  target.hasDepth = state.slots[kDepthSlot] != nullptr;
  target.hasStencil = state.slots[kStencilSlot] != nullptr;
  target.hasAccumulation = target.framebuffer->name == 0 && state.slots[kAccumulationSlot] != nullptr;
  target.stencilBitsMask = drawFramebufferStencilBitsMask(ctx);
  target.width = state.width;
  target.height = state.height;
  // The window-system framebuffer is as large as its window, which its
  // drawable knows; its surfaces do not.
  const DrawableBindingHooks& hooks = drawableBindingHooks();
  if (windowDrawable(ctx) && hooks.width && hooks.height) {
    target.width = int32_t(hooks.width(ctx->drawDrawable));
    target.height = int32_t(hooks.height(ctx->drawDrawable));
  }
  return target;
}

/// Whether every slot the clear writes has an allocation, as the last
/// draw-time validation found it. Only framebuffer objects are asked: the
/// window-system framebuffer's buffers are kept allocated by its drawable,
/// and the draw-time validation never records readiness for it, so asking
/// would drop every window clear.
bool framebufferReady(const Framebuffer* framebuffer) {
  if (!framebuffer || framebuffer->name == 0)
    return true;
  const FramebufferStatus* status = framebuffer->state.status;
  return !status || status->renderable != 0;
}

bool anyColorChannelWritable(GlContext* ctx) {
  GpuContextState* gpu = gpuState(ctx);
  return !gpu || gpu->hardware.anyChannelWritable;
}


/// The buffers of mask that a clear would change.
uint32_t dropIneffectiveBits(GlContext* ctx, const ClearTarget& target, uint32_t mask) {
  if (!target.hasDepth || !ctx->raster.depthWriteMask)
    mask &= ~uint32_t(GL_DEPTH_BUFFER_BIT);
  if (!anyColorChannelWritable(ctx))
    mask &= ~uint32_t(GL_COLOR_BUFFER_BIT);
  if (!target.hasStencil || (clearStencilWriteMask(ctx) & target.stencilBitsMask) == 0)
    mask &= ~uint32_t(GL_STENCIL_BUFFER_BIT);
  if (!target.hasAccumulation)
    mask &= ~kAccumBufferBit;
  return mask;
}

/// Ends the call inside glBegin/glEnd (GL_INVALID_OPERATION); draws the
/// pending immediate-mode vertices otherwise.
bool settleImmediateMode(GlContext* ctx) {
  if (refuseInsideBeginEnd(ctx))
    return false;
  flushPendingVertices(ctx);
  return true;
}

/// glClear's framebuffer steps: the drawable's buffers brought up to date,
/// the completeness check when one is due (with the cache flush it owes),
/// and the error of an incomplete framebuffer.
bool checkClearFramebuffer(GlContext* ctx) {
  const DrawableBindingHooks& hooks = drawableBindingHooks();
  if (drawableRefreshDue(ctx) && hooks.validateDraw)
    hooks.validateDraw(ctx);
  // The same due bits as a draw's check: the window-system framebuffer is
  // marked changed (bit 31) by the binding and by its drawable's updates.
  if (ctx->flags & kFlagFramebufferRecheck) {
    checkFramebufferComplete(ctx, GL_DRAW_FRAMEBUFFER, false, false);
    DerivedState& derived = derivedState(ctx);
    if (derived.pendingCacheFlush == 1) {
      if (GpuContextState* gpu = gpuState(ctx))
        flushCachesOrBatch(*gpu);
      derived.pendingCacheFlush = 0;
    }
  }
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  if (framebuffer && !framebuffer->state.complete) {
    recordGlError(ctx, framebuffer->name ? GL_INVALID_FRAMEBUFFER_OPERATION : GL_OUT_OF_MEMORY);
    return false;
  }
  return true;
}

/// glClear's mask check: colour, depth and stencil everywhere, the
/// accumulation buffer only in a compatibility desktop context.
bool clearMaskAccepted(const GlContext* ctx, uint32_t mask) {
  uint32_t accepted = kClearBitsAccepted;
  if (!ctx->version.core32 && !ctx->version.gles)
    accepted |= kAccumBufferBit;
  return (mask & ~accepted) == 0;
}

/// The rectangle as the surfaces see it: y counted from the other edge
/// when rendering is flipped.
void surfaceRectangle(const GlContext* ctx, const ClearTarget& target, const ClearRect& rect,
                      int32_t& x, int32_t& y, int32_t& width, int32_t& height) {
  x = rect.x0;
  width = rect.x1 - rect.x0;
  height = rect.y1 - rect.y0;
  y = target.framebuffer && target.framebuffer->isYFlipped(ctx) ? target.height - rect.y1 : rect.y0;
}

void clearAccumulation(GlContext* ctx, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (GpuContextState* gpu = gpuState(ctx))
    submitContextBatch(*gpu, FlushBindings{}, kFlushInternal);
  uint64_t packed = 0;
  for (uint32_t c = 0; c < 4; ++c) {
    const uint16_t v = uint16_t(accumulationClearValue(ctx->colorBuffer.accumClearValue[c]));
    packed |= uint64_t(v) << (16 * c);
  }
  const DrawableBindingHooks& hooks = drawableBindingHooks();
  if (ctx->drawDrawable && hooks.fillAttachmentRect)
    hooks.fillAttachmentRect(ctx->drawDrawable, kAccumulationSlot, packed, x, y, width, height);
}

/// The glClearBuffer forms' common steps after their argument checks; the
/// colour value and the depth-stencil values go to the engine as given.
void clearBuffer(GlContext* ctx, uint32_t bits, uint32_t attachmentMask, const void* color, uint32_t kind,
                 double depth, int32_t stencil) {
  if (validateDrawFramebufferForClear(ctx, attachmentMask) != 0)
    return;
  if (!settleImmediateMode(ctx))
    return;
  const ClearTarget target = clearTarget(ctx);
  bits = dropIneffectiveBits(ctx, target, bits);
  if (!framebufferReady(target.framebuffer))
    return;
  ClearRect rect = clearRectangle(ctx, target.width, target.height);
  if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1)
    return;
  int32_t x, y, width, height;
  surfaceRectangle(ctx, target, rect, x, y, width, height);
  if (bits & GL_COLOR_BUFFER_BIT)
    clearColorBuffers(ctx, GL_COLOR_BUFFER_BIT, x, y, width, height, attachmentMask, color, kind);
  if (bits & kDepthStencilBits)
    clearDepthStencilBuffers(ctx, bits & kDepthStencilBits, x, y, width, height, depth, stencil);
}

/// The colour value of the depth and stencil forms, which have none.
constexpr uint8_t kNoColor[16] = {};

/// A glClearBuffer colour clear of one draw buffer: the four components
/// of 4 bytes each go to the engine as given.
template <typename T> void clearColorBuffer(GlContext* ctx, GLint drawBuffer, const T* value, uint32_t kind) {
  uint8_t color[16];
  std::memcpy(color, value, sizeof color);
  clearBuffer(ctx, GL_COLOR_BUFFER_BIT, drawBufferAttachmentMask(ctx, uint32_t(drawBuffer)), color, kind, 0.0, 0);
}

bool drawBufferInRange(GlContext* ctx, GLint drawBuffer) {
  if (drawBuffer >= 0 && drawBuffer <= 7)
    return true;
  recordGlError(ctx, GL_INVALID_VALUE);
  return false;
}

/// Depth and stencil belong to draw buffer 0 alone; another records
/// GL_INVALID_VALUE.
bool onlyDrawBufferZero(GlContext* ctx, GLint drawBuffer) {
  if (drawBuffer == 0)
    return true;
  recordGlError(ctx, GL_INVALID_VALUE);
  return false;
}

/// Within [0, 1]; NaN is stored as 1.
void storeClearDepth(double depth) {
  if (GlContext* ctx = beginStateSetter(setterPrologue::ClearDepth))
    ctx->raster.depthClearValue = depth < 0.0 ? 0.0 : (depth < 1.0 ? depth : 1.0);
}

} // namespace

ClearRect clearRectangle(const GlContext* ctx, int32_t width, int32_t height) {
  if (!(ctx->hints.scissorEnableMask & 1u))
    return ClearRect{0, 0, width, height};
  const int32_t* box = ctx->hints.scissor[0];
  const int64_t x1 = std::min<int64_t>(int64_t(box[0]) + box[2], width);
  const int64_t y1 = std::min<int64_t>(int64_t(box[1]) + box[3], height);
  return ClearRect{std::max(box[0], 0), std::max(box[1], 0), int32_t(x1), int32_t(y1)};
}

int16_t accumulationClearValue(float value) {
  if (value < -1.0f)
    return -32767;
  if (value >= 1.0f)
    return 32767;
  return int16_t(std::nearbyint(double(value) * 32767.0));
}

uint32_t drawFramebufferStencilBitsMask(const GlContext* ctx) {
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  if (!framebuffer)
    return 0;
  // The window-system framebuffer has the stencil bits of its format,
  // which its drawable knows; its surfaces do not carry them.
  const DrawableBindingHooks& hooks = drawableBindingHooks();
  if (windowDrawable(ctx) && hooks.format)
    return bitsMask(hooks.format(ctx->drawDrawable).stencilBits);
  const RenderSurface* stencil = framebuffer->state.slots[kStencilSlot];
  return bitsMask(stencil && stencil->format ? stencil->format->stencilBits : 0);
}

uint32_t clearStencilWriteMask(const GlContext* ctx) {
  return ctx->raster.stencil[ctx->raster.activeStencilFace].writeMask;
}

uint32_t drawBufferAttachmentMask(const GlContext* ctx, uint32_t drawBuffer) {
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  if (!framebuffer)
    return 0;
  const FramebufferState& state = framebuffer->state;
  const uint32_t count = std::min(state.drawBufferCount, kDrawBufferCount);
  const auto slotBit = [&](uint32_t i) {
    const int32_t slot = attachmentSlot(state.drawBuffers[i]);
    return slot >= 0 ? 1u << slot : 0u;
  };
  if (drawBuffer == kDrawBufferAll || (drawBuffer == 0 && count <= 1)) {
    uint32_t mask = 0;
    for (uint32_t i = 0; i < count; ++i)
      mask |= slotBit(i);
    return mask;
  }
  return drawBuffer < count ? slotBit(drawBuffer) : 0;
}

void clearFramebuffer(GlContext* ctx, uint32_t mask, const ClearRect& rect) {
  const ClearTarget target = clearTarget(ctx);
  int32_t x, y, width, height;
  surfaceRectangle(ctx, target, rect, x, y, width, height);
  if ((mask & GL_COLOR_BUFFER_BIT) && !settings().OGL_disableClearColor)
    clearColorBuffers(ctx, mask, x, y, width, height, drawBufferAttachmentMask(ctx, kDrawBufferAll),
                      ctx->colorBuffer.clearColor, ClearValueFloat);
  if (mask & kDepthStencilBits)
    clearDepthStencilBuffers(ctx, mask, x, y, width, height, ctx->raster.depthClearValue,
                             ctx->raster.stencilClearValue & int32_t(target.stencilBitsMask));
  if (mask & kAccumBufferBit)
    clearAccumulation(ctx, x, y, width, height);
}

void APIENTRY glClear(GLbitfield mask) {
  GlContext* ctx = beginClear();
  if (!ctx || !checkClearFramebuffer(ctx) || !settleImmediateMode(ctx))
    return;
  if (!clearMaskAccepted(ctx, mask)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  const ClearTarget target = clearTarget(ctx);
  mask = dropIneffectiveBits(ctx, target, mask);
  if (!framebufferReady(target.framebuffer))
    return;
  const ClearRect rect = clearRectangle(ctx, target.width, target.height);
  if (rect.x0 >= rect.x1 || rect.y0 >= rect.y1 || mask == 0)
    return;
  if (ctx->renderMode == kRenderModeRender)
    clearFramebuffer(ctx, mask, rect);
}

void APIENTRY glClearBufferiv(GLenum buffer, GLint drawbuffer, const GLint* value) {
  GlContext* ctx = beginClear();
  if (!ctx || !drawBufferInRange(ctx, drawbuffer))
    return;
  switch (buffer) {
  case GL_COLOR:
    clearColorBuffer(ctx, drawbuffer, value, ClearValueSignedInteger);
    return;
  case GL_STENCIL:
    if (onlyDrawBufferZero(ctx, drawbuffer))
      clearBuffer(ctx, GL_STENCIL_BUFFER_BIT, 1u << kStencilSlot, kNoColor, ClearValueSignedInteger, 0.0, value[0]);
    return;
  default:
    recordGlError(ctx, GL_INVALID_ENUM);
  }
}

void APIENTRY glClearBufferuiv(GLenum buffer, GLint drawbuffer, const GLuint* value) {
  GlContext* ctx = beginClear();
  if (!ctx || !drawBufferInRange(ctx, drawbuffer))
    return;
  if (buffer == GL_COLOR)
    clearColorBuffer(ctx, drawbuffer, value, ClearValueUnsignedInteger);
  else
    recordGlError(ctx, GL_INVALID_ENUM);
}

void APIENTRY glClearBufferfv(GLenum buffer, GLint drawbuffer, const GLfloat* value) {
  GlContext* ctx = beginClear();
  if (!ctx || !drawBufferInRange(ctx, drawbuffer))
    return;
  switch (buffer) {
  case GL_COLOR:
    clearColorBuffer(ctx, drawbuffer, value, ClearValueFloat);
    return;
  case GL_DEPTH:
    if (onlyDrawBufferZero(ctx, drawbuffer))
      clearBuffer(ctx, GL_DEPTH_BUFFER_BIT, 1u << kDepthSlot, kNoColor, ClearValueFloat, double(value[0]), 0);
    return;
  default:
    recordGlError(ctx, GL_INVALID_ENUM);
  }
}

void APIENTRY glClearBufferfi(GLenum buffer, GLint drawbuffer, GLfloat depth, GLint stencil) {
  GlContext* ctx = beginClear();
  if (!ctx || !drawBufferInRange(ctx, drawbuffer))
    return;
  if (buffer != GL_DEPTH_STENCIL) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (!onlyDrawBufferZero(ctx, drawbuffer))
    return;
  const ClearTarget target = clearTarget(ctx);
  uint32_t bits = GL_STENCIL_BUFFER_BIT;
  if (target.hasDepth && ctx->raster.depthWriteMask)
    bits |= GL_DEPTH_BUFFER_BIT;
  clearBuffer(ctx, bits, kDepthStencilSlotsMask, kNoColor, ClearValueFloat, double(depth), stencil);
}

void APIENTRY glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
  GlContext* ctx = beginStateSetter(setterPrologue::ClearColor);
  if (!ctx)
    return;
  float* color = ctx->colorBuffer.clearColor;
  color[0] = red;
  color[1] = green;
  color[2] = blue;
  color[3] = alpha;
}

void APIENTRY glClearColorx(GLfixed red, GLfixed green, GLfixed blue, GLfixed alpha) {
  glClearColor(fixedToFloat(red), fixedToFloat(green), fixedToFloat(blue), fixedToFloat(alpha));
}

void APIENTRY glClearColorIiEXT(GLint red, GLint green, GLint blue, GLint alpha) {
  glClearColorIuiEXT(GLuint(red), GLuint(green), GLuint(blue), GLuint(alpha));
}

void APIENTRY glClearColorIuiEXT(GLuint red, GLuint green, GLuint blue, GLuint alpha) {
  GlContext* ctx = beginStateSetter(setterPrologue::ClearColorInteger);
  if (!ctx)
    return;
  uint32_t* color = ctx->colorBuffer.integerClearColor;
  color[0] = red;
  color[1] = green;
  color[2] = blue;
  color[3] = alpha;
}

void APIENTRY glClearDepth(GLdouble depth) { storeClearDepth(depth); }

void APIENTRY glClearDepthf(GLfloat depth) { storeClearDepth(double(depth)); }

void APIENTRY glClearDepthx(GLfixed depth) { storeClearDepth(double(fixedToFloat(depth))); }

void APIENTRY glClearStencil(GLint s) {
  if (GlContext* ctx = beginStateSetter(setterPrologue::ClearStencil))
    ctx->raster.stencilClearValue = s;
}

void APIENTRY glClearIndex(GLfloat c) {
  if (GlContext* ctx = beginStateSetter(SetterPrologue::BeginEndOnly))
    ctx->colorBuffer.indexClearValue = c;
}

void APIENTRY glClearAccum(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
  GlContext* ctx = beginStateSetter(setterPrologue::ClearAccum);
  if (!ctx)
    return;
  // Clamped to [-1, 1]; a NaN is 1, so the clear never converts a NaN.
  auto clamped = [](float v) { return v < -1.0f ? -1.0f : v <= 1.0f ? v : 1.0f; };
  float* accum = ctx->colorBuffer.accumClearValue;
  accum[0] = clamped(red);
  accum[1] = clamped(green);
  accum[2] = clamped(blue);
  accum[3] = clamped(alpha);
}

} // namespace qa
