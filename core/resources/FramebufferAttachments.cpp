// Attaching renderbuffers to framebuffer objects.
#include "core/context/ContextFlush.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/detail/FramebufferAttach.h"

namespace qa {

namespace detail {

// Checks run in a fixed order (begin/end, target, bound object), and the first to fail decides
// which error is recorded. A null return means the error is already set, so callers just leave.
// The target is rewritten in place: GL_FRAMEBUFFER comes back as GL_DRAW_FRAMEBUFFER, so later
// steps see only the draw or read value.
Framebuffer* attachPrologue(GlContext* ctx, GLenum& target) {
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  // Queued vertices were issued against the current attachments, so they are flushed before any
  // slot changes.
  if (ctx->flags & kContextFlagPendingVertices) flushPendingPrimitives(ctx);
  if (target == GL_FRAMEBUFFER) target = GL_DRAW_FRAMEBUFFER;
  if (target != GL_DRAW_FRAMEBUFFER && target != GL_READ_FRAMEBUFFER) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return nullptr;
  }
  Framebuffer* framebuffer =
      target == GL_READ_FRAMEBUFFER ? ctx->readFramebuffer : ctx->drawFramebuffer;
  if (!framebuffer || framebuffer->name == 0) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return framebuffer;
}

// Relies on the target rewritten by attachPrologue: a raw GL_FRAMEBUFFER would fall into the read
// branch.
void markAttachTarget(GlContext* ctx, GLenum target) {
  if (target == GL_DRAW_FRAMEBUFFER)
    markDrawFramebufferChanged(ctx);
  else
    ctx->flags |= kReadFramebufferDirty;
}

// Call before the slots in the mask are replaced, while they still hold the outgoing attachments.
// Read targets and framebuffers not marked complete are skipped.
void markReplacedInUse(Framebuffer* framebuffer, GlContext* ctx, GLenum target, uint32_t mask) {
  if (target != GL_READ_FRAMEBUFFER && framebuffer->state.complete)
    markDrawAttachmentsInUse(ctx, mask);
}

} // namespace detail

namespace {

using detail::attachPrologue;
using detail::markAttachTarget;
using detail::markReplacedInUse;

// The range test relies on the color enums being consecutive, so attachments 0 to 7 pass and
// GL_COLOR_ATTACHMENT8 is rejected.
bool isValidAttachment(GLenum attachment) {
  return (attachment >= GL_COLOR_ATTACHMENT0 && attachment <= GL_COLOR_ATTACHMENT7) ||
         attachment == GL_DEPTH_ATTACHMENT || attachment == GL_STENCIL_ATTACHMENT ||
         attachment == GL_DEPTH_STENCIL_ATTACHMENT;
}

/// One slot of the renderbuffer attach core.
void attachRenderbufferSlot(Framebuffer* framebuffer, GlContext* ctx, uint32_t name,
                            uint32_t slot) {
  if (name == 0) {
    framebuffer->detachSlot(ctx, slot);
    return;
  }
  auto* renderbuffer = static_cast<Renderbuffer*>(findObject(ctx->renderbufferTable, name));
  if (!renderbuffer) return;
  // The stencil slot of packed storage takes the stencil companion.
  RenderSurface* surface = slot == uint32_t(kStencilSlot) && renderbuffer->packedInternalFormat
                               ? renderbuffer->stencilSurface
                               : renderbuffer->mainSurface;
  // Surfaces may not exist yet and are then prepared here. A failure returns before the detach
  // below, so the slot keeps its previous attachment.
  if (!surface) {
    if (!prepareRenderbufferSurfaces(ctx, renderbuffer, false, 0, nullptr)) return;
    surface = renderbuffer->mainSurface;
  }
  // The new reference goes on first: the slot may hold this same surface.
  retainObject(renderbuffer);
  framebuffer->detachSlot(ctx, slot);
  framebuffer->attachSurface(surface, slot);
  // Balances the retain above, which was only needed across the swap.
  releaseRenderbuffer(renderbuffer, ctx);
}

} // namespace

void attachRenderbufferImage(Framebuffer* framebuffer, GlContext* ctx, GLenum target,
                             uint32_t name, GLenum attachment) {
  // Both slots are marked with one mask before either is replaced. Name 0 detaches both.
  if (attachment == GL_DEPTH_STENCIL_ATTACHMENT) {
    markReplacedInUse(framebuffer, ctx, target, kDepthStencilSlotsMask);
    attachRenderbufferSlot(framebuffer, ctx, name, kDepthSlot);
    attachRenderbufferSlot(framebuffer, ctx, name, kStencilSlot);
    return;
  }
  const uint32_t slot = uint32_t(attachmentSlot(attachment));
  // The mask has one bit per slot, so slot 3 gives 8.
  markReplacedInUse(framebuffer, ctx, target, 1u << slot);
  attachRenderbufferSlot(framebuffer, ctx, name, slot);
}

void APIENTRY glFramebufferRenderbuffer(GLenum target, GLenum attachment,
                                        GLenum renderbuffertarget, GLuint renderbuffer) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx) return;
  Framebuffer* framebuffer = attachPrologue(ctx, target);
  if (!framebuffer) return;
  if (renderbuffertarget != GL_RENDERBUFFER) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  // Held to the end of the function, so the name checked below still resolves when the slot code
  // looks it up again.
  NameTableLock lock(ctx->renderbufferTable);
  // An unknown name wins over a bad attachment.
  if (renderbuffer != 0 && !findObject(ctx->renderbufferTable, renderbuffer)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (!isValidAttachment(attachment)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  attachRenderbufferImage(framebuffer, ctx, target, renderbuffer, attachment);
  markAttachTarget(ctx, target);
}

} // namespace qa
