// The renderbuffer entry points: names, binding, storage and queries.
#include "core/context/ContextFlush.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/detail/EntryChecks.h"

namespace qa {
namespace {

using detail::readyForStateChange;
using detail::checkNameCount;
using detail::outsideBeginEnd;

/// The checks every storage call shares; the bound renderbuffer, or null
/// after recording an error.
Renderbuffer* storageTarget(GlContext* ctx, GLenum target) {
  // Callers hold the renderbuffer table's lock while this runs and while they use the result, so
  // the bound object stays put in between.
  if (!readyForStateChange(ctx)) return nullptr;
  if (target != GL_RENDERBUFFER) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return nullptr;
  }
  if (!ctx->boundRenderbuffer) recordGlError(ctx, GL_INVALID_OPERATION);
  return ctx->boundRenderbuffer;
}

// The shared body of both bind calls. With checkNames, desktop GL refuses a name that was neither
// generated nor already has an object; ES contexts, and callers that pass false, get the object
// created by the bind.
void bindRenderbufferEntry(GlContext* ctx, GLenum target, GLuint renderbuffer, bool checkNames) {
  if (!readyForStateChange(ctx)) return;
  if (target != GL_RENDERBUFFER) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  ObjectNameTable* table = ctx->renderbufferTable;
  // Held from the name check through bindRenderbuffer, which requires it; otherwise a sharing
  // context could delete the name between the check and the bind.
  NameTableLock lock(table);
  if (checkNames && !ctx->version.gles && renderbuffer != 0 && !findObject(table, renderbuffer) &&
      !isNameGenerated(table, renderbuffer)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  bindRenderbuffer(ctx, renderbuffer);
}

/// Empties the slots of the bound framebuffer objects that hold one of the
/// renderbuffers; other framebuffers keep theirs.
void detachFromBoundFramebuffers(GlContext* ctx, GLsizei n, const GLuint* names) {
  // Framebuffer 0 is skipped, as its slots belong to the window system. One framebuffer bound to
  // both targets is searched once, through the draw branch.
  Framebuffer* draw = ctx->drawFramebuffer;
  Framebuffer* read = ctx->readFramebuffer;
  if (draw && draw->name != 0 && draw->detachRenderbufferNames(ctx, n, names))
    markDrawFramebufferChanged(ctx);
  if (read && read != draw && read->name != 0 && read->detachRenderbufferNames(ctx, n, names))
    ctx->flags |= kReadFramebufferDirty;
}

// Null until setEglImageLookup is called; until then lookupExternalEglImage answers with an error.
EglImageLookup gEglImageLookup = nullptr;

} // namespace

void setEglImageLookup(EglImageLookup lookup) { gEglImageLookup = lookup; }

// The error is returned, not recorded, which lets each caller choose the error the application
// sees.
uint32_t lookupExternalEglImage(void* eglImage, ExternalImageDesc& out) {
  return gEglImageLookup ? gEglImageLookup(eglImage, out) : GL_INVALID_OPERATION;
}

void APIENTRY glGenRenderbuffers(GLsizei n, GLuint* renderbuffers) {
  GlContext* ctx = getLiveCurrentContext();
  // The order matters: the context test must come first, since the later checks dereference or
  // record on it.
  if (!ctx || !outsideBeginEnd(ctx) || !checkNameCount(ctx, n))
    return;
  NameTableLock lock(ctx->renderbufferTable);
  generateNames(ctx, ctx->renderbufferTable, n, renderbuffers, FailedGeneration::WriteZeros);
}

GLboolean APIENTRY glIsRenderbuffer(GLuint renderbuffer) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !outsideBeginEnd(ctx)) return GL_FALSE;
  NameTableLock lock(ctx->renderbufferTable);
  // A name that was generated but not yet bound has no object and gives GL_FALSE; the first bind
  // changes that.
  return renderbuffer != 0 && findObject(ctx->renderbufferTable, renderbuffer) ? GL_TRUE
                                                                                : GL_FALSE;
}

void APIENTRY glBindRenderbuffer(GLenum target, GLuint renderbuffer) {
  GlContext* ctx = getLiveCurrentContext();
  if (ctx) bindRenderbufferEntry(ctx, target, renderbuffer, true);
}

void APIENTRY glBindRenderbufferEXT(GLenum target, GLuint renderbuffer) {
  // The EXT form has no lost check of its own and creates any name.
  GlContext* ctx = getCurrentGlContext();
  if (ctx) bindRenderbufferEntry(ctx, target, renderbuffer, false);
}

void APIENTRY glDeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx) return;
  if (n < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // Deleting zero names is a silent no-op, even in a state where readyForStateChange would refuse.
  if (n == 0 || !readyForStateChange(ctx)) return;
  ObjectNameTable* table = ctx->renderbufferTable;
  NameTableLock lock(table);
  // Attachments and the binding give up their references before the names go. A renderbuffer
  // attached to an unbound framebuffer lives on through that slot's reference.
  detachFromBoundFramebuffers(ctx, n, renderbuffers);
  // A name listed twice is harmless: the first hit sets renderbufferBound to 0, and nonzero names
  // no longer match it.
  for (GLsizei i = 0; i < n; ++i)
    if (renderbuffers[i] != 0 && renderbuffers[i] == ctx->renderbufferBound)
      bindRenderbuffer(ctx, 0);
  // Zeros in the list are ignored without an error.
  for (GLsizei i = 0; i < n; ++i)
    if (renderbuffers[i] != 0) deleteObjectNames(table, ctx, renderbuffers[i], 1);
}

void APIENTRY glRenderbufferStorage(GLenum target, GLenum internalformat, GLsizei width,
                                    GLsizei height) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx) return;
  // Under the table's lock: a sharing context's query must not read the
  // surfaces while this call replaces them.
  NameTableLock lock(ctx->renderbufferTable);
  if (Renderbuffer* renderbuffer = storageTarget(ctx, target))
    renderbufferStorage(ctx, renderbuffer, 0, internalformat, width, height);
}

void APIENTRY glRenderbufferStorageMultisample(GLenum target, GLsizei samples,
                                               GLenum internalformat, GLsizei width,
                                               GLsizei height) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx) return;
  // Held for the same reason as in glRenderbufferStorage.
  NameTableLock lock(ctx->renderbufferTable);
  if (Renderbuffer* renderbuffer = storageTarget(ctx, target))
    renderbufferStorage(ctx, renderbuffer, samples, internalformat, width, height);
}

void APIENTRY glGetRenderbufferParameteriv(GLenum target, GLenum pname, GLint* params) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx) return;
  // Queries do not go through storageTarget, so the target and the binding are checked here, with
  // the same errors.
  if (target != GL_RENDERBUFFER) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  NameTableLock lock(ctx->renderbufferTable);
  const Renderbuffer* renderbuffer = ctx->boundRenderbuffer;
  if (!renderbuffer) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  // The query returns its error, and params keeps its old content when pname is not known for a
  // renderbuffer without a surface.
  if (uint32_t error = getRenderbufferParameter(ctx, renderbuffer, pname, params))
    recordGlError(ctx, error);
}

void APIENTRY glEGLImageTargetRenderbufferStorageOES(GLenum target, GLeglImageOES image) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx) return;
  // Zeroed first, so a field the lookup leaves alone reads as null or 0; a null descriptor, for
  // example, makes renderbufferStorage choose the format from internalFormat.
  ExternalImageDesc external = {};
  // An image no screen knows is an invalid argument here, unlike on the
  // texture path.
  if (lookupExternalEglImage(image, external) != 0) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  // Taken after the lookup, which therefore runs without this lock. It also means an unknown image
  // is reported before a wrong target.
  NameTableLock lock(ctx->renderbufferTable);
  Renderbuffer* renderbuffer = storageTarget(ctx, target);
  if (!renderbuffer) return;
  // Size and format come from the image, and 0 samples asks for single-sampled storage. The
  // pointer to external is needed just for the duration of the call here, as external is a local.
  renderbufferStorage(ctx, renderbuffer, 0, external.internalFormat, external.width,
                      external.height, &external);
  // The image's pixels are shared with whoever else holds the buffer.
  if (renderbuffer->mainSurface) renderbuffer->mainSurface->externallyShared = 1;
}

} // namespace qa
