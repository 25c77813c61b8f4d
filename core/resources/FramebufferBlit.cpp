// glBlitFramebuffer and glApplyFramebufferAttachmentCMAAZAREL: the
// framebuffer steps both run before they touch pixels, the blit core and
// the post-process pass over the active draw buffers.
#include "core/resources/FramebufferBlit.h"

#include "core/context/ContextFlush.h"
#include "core/context/ContextSubObjects.h"
#include "core/context/CurrentContext.h"
#include "core/context/DrawableBinding.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/PostProcessServices.h"
#include "core/dispatch/Implementations.h"
#include "core/queries/QueryManager.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferRendering.h"
#include "core/resources/ImageCopyOperations.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/detail/EntryChecks.h"
#include "hw/BatchProgram.h"
#include "hw/GpuContextState.h"

#include <new>

namespace qa {
namespace {

constexpr GLbitfield kBlitBits = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
/// The colour mask kind and option of a framebuffer blit's copies.
constexpr uint32_t kBlitColorMaskKind = 1;
constexpr uint32_t kBlitDepthStencilMaskKind = 4;

GpuContextState* gpuOf(GlContext* ctx) {
  if (!ctx->commandBuffer) return nullptr;
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

/// The error an incomplete framebuffer leaves: a window-system framebuffer
/// is incomplete only when its buffers could not be had.
void recordIncomplete(GlContext* ctx, const Framebuffer* framebuffer) {
  recordGlError(ctx, framebuffer->name ? GL_INVALID_FRAMEBUFFER_OPERATION : GL_OUT_OF_MEMORY);
}

/// The draw side shared by blits and the post-process pass: the drawable's
/// buffers brought up to date, the completeness check when one is due and
/// the cache flush a framebuffer bind asked for.
void prepareDrawFramebuffer(GlContext* ctx) {
  const DrawableBindingHooks& hooks = drawableBindingHooks();
  if ((ctx->flags & kDrawableDirty) && hooks.validateDraw) hooks.validateDraw(ctx);
  if (ctx->flags & (kDrawFramebufferUnchecked | kDepthStencilPrepareDirty | kDrawFramebufferDirty)) {
    checkFramebufferComplete(ctx, GL_DRAW_FRAMEBUFFER, false, true);
    if (ctx->flushBeforeBlit) {
      if (GpuContextState* gpu = gpuOf(ctx)) flushCachesOrBatch(*gpu);
      ctx->flushBeforeBlit = 0;
    }
  }
}

/// The read side of a blit; false when the call ends here (with the
/// error recorded).
bool prepareReadFramebuffer(GlContext* ctx) {
  Framebuffer* read = ctx->readFramebuffer;
  const DrawableBindingHooks& hooks = drawableBindingHooks();
  if (ctx->readDrawable == ctx->drawDrawable && read && read->name == 0 && (ctx->flags & kDrawableDirty) &&
      hooks.validateRead)
    hooks.validateRead(ctx);
  if (ctx->flags & kReadFramebufferDirty) {
    const GLenum result = checkFramebufferComplete(ctx, GL_READ_FRAMEBUFFER, false, false);
    if (result != 0 && result != GL_FRAMEBUFFER_COMPLETE) return false;
  }
  if (read && !read->state.complete) {
    recordIncomplete(ctx, read);
    return false;
  }
  return true;
}

bool blitArgumentsAccepted(GlContext* ctx, GLbitfield mask, GLenum filter) {
  if (mask & ~kBlitBits) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  if (filter != GL_NEAREST && filter != GL_LINEAR) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return false;
  }
  if (filter == GL_LINEAR && (mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT))) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  return true;
}

/// The multisample flag of an attachment's storage.
bool isMultisampled(const RenderSurface* surface) {
  return surface->storage && surface->storage->multisample;
}

} // namespace

bool blitFramebufferCore(GlContext* ctx, int32_t srcX0, int32_t srcY0, int32_t srcX1, int32_t srcY1,
                         int32_t dstX0, int32_t dstY0, int32_t dstX1, int32_t dstY1, GLbitfield mask,
                         GLenum filter, uint32_t flags) {
  if (!blitArgumentsAccepted(ctx, mask, filter)) return false;
  Framebuffer* read = ctx->readFramebuffer;
  Framebuffer* draw = ctx->drawFramebuffer;
  if (!read || !draw) return true;
  if (mask & GL_COLOR_BUFFER_BIT) {
    RenderSurface* source =
        read->state.readSlot >= 0 ? read->state.slots[read->state.readSlot] : nullptr;
    int32_t slots[8];
    const uint32_t count = drawBufferSlotTable(ctx, draw, slots);
    for (uint32_t i = 0; source && i < count; ++i) {
      RenderSurface* destination = slots[i] >= 0 ? draw->state.slots[slots[i]] : nullptr;
      if (destination)
        blitSurfaceRegion(ctx, source, 0, destination, 0, srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1,
                          dstY1, kBlitColorMaskKind, filter, flags);
    }
  }
  if (mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)) {
    const int32_t sourceRect[4] = {srcX0, srcY0, srcX1, srcY1};
    const int32_t destinationRect[4] = {dstX0, dstY0, dstX1, dstY1};
    const bool depth = (mask & GL_DEPTH_BUFFER_BIT) != 0;
    const bool stencil = (mask & GL_STENCIL_BUFFER_BIT) != 0;
    blitDepthStencilRegion(ctx, sourceRect, destinationRect, filter, flags,
                           depth ? read->state.slots[kDepthSlot] : nullptr,
                           depth ? draw->state.slots[kDepthSlot] : nullptr,
                           stencil ? read->state.slots[kStencilSlot] : nullptr,
                           stencil ? draw->state.slots[kStencilSlot] : nullptr, kBlitDepthStencilMaskKind);
  }
  return true;
}

void APIENTRY glBlitFramebuffer(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0,
                                GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !conditionalRenderAllows(ctx)) return;
  NameTableLock lock(ctx->framebufferTable);
  prepareDrawFramebuffer(ctx);
  Framebuffer* draw = ctx->drawFramebuffer;
  if (!draw) return;
  if (!draw->state.complete) return recordIncomplete(ctx, draw);
  if (!prepareReadFramebuffer(ctx)) return;
  if (draw->state.status && !draw->state.status->renderable) return;
  if (!detail::readyForStateChange(ctx)) return;
  blitFramebufferCore(ctx, srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter, 1);
}

void APIENTRY glApplyFramebufferAttachmentCMAAZAREL() {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || !detail::readyForStateChange(ctx)) return;
  NameTableLock lock(ctx->framebufferTable);
  prepareDrawFramebuffer(ctx);
  Framebuffer* draw = ctx->drawFramebuffer;
  if (!draw) return;
  if (!draw->state.complete) return recordIncomplete(ctx, draw);
  int32_t slots[8];
  const uint32_t count = drawBufferSlotTable(ctx, draw, slots);
  for (uint32_t i = 0; i < count; ++i) {
    if (slots[i] < 0) continue;
    const RenderSurface* surface = draw->state.slots[slots[i]];
    if (!surface || isMultisampled(surface)) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return;
    }
    // The pass binds image units of formats only the driver's own passes
    // may use.
    ctx->internalOperationActive = 1;
    if (ctx->cmaaPostProcess) applyCmaa(*ctx->cmaaPostProcess, draw, uint32_t(slots[i]));
    ctx->internalOperationActive = 0;
  }
}

} // namespace qa
