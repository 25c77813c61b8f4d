// Framebuffer names, binding and deletion, and their entry points.
#include "core/context/ContextFlush.h"
#include "core/context/CurrentContext.h"
#include "core/context/DebugOutput.h"
#include "core/context/DrawableBinding.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/detail/EntryChecks.h"

namespace qa {
namespace {

using detail::readyForStateChange;
using detail::checkNameCount;
using detail::outsideBeginEnd;

bool isFramebufferTarget(GLenum target) {
  return target == GL_FRAMEBUFFER || target == GL_DRAW_FRAMEBUFFER || target == GL_READ_FRAMEBUFFER;
}

Framebuffer* findFramebuffer(const GlContext* ctx, uint32_t name) {
  return static_cast<Framebuffer*>(findObject(ctx->framebufferTable, name));
}

void reportRedundantBind(GlContext* ctx, uint32_t name) {
  if (!ctx->debugOutput.debugOutputEnabled) return;
  const char* label = getLabel(ctx->framebufferTable, name);
  postDriverMessage(ctx, DriverMessage::RedundantFramebufferBind, int(name), label ? label : "");
}

/// The object of a nonzero name, created when it has none; null after
/// recording GL_OUT_OF_MEMORY.
Framebuffer* framebufferForName(GlContext* ctx, uint32_t name) {
  if (Framebuffer* found = findFramebuffer(ctx, name)) return found;
  insertNewObject(ctx->framebufferTable, ctx, getFramebufferFactoryOps(), name);
  Framebuffer* created = findFramebuffer(ctx, name);
  if (!created) recordGlError(ctx, GL_OUT_OF_MEMORY);
  return created;
}

/// A depth or stencil attachment needs its preparation before use.
bool needsPreparation(const RenderSurface* surface) {
  return surface && (settings().OGL_forceResolve != 0 || surface->preparePending);
}

/// A depth or stencil attachment the CPU wrote and its storage has not
/// yet synchronised with.
bool writtenByCpu(const RenderSurface* surface) { return surface && surface->cpuWritten; }

/// One bind of a single binding point, or of both while they hold one
/// framebuffer (target GL_FRAMEBUFFER).
void bindOnce(GlContext* ctx, GLenum target, uint32_t name, bool coreApi) {
  const bool both = target == GL_FRAMEBUFFER;
  const bool bindsRead = target != GL_DRAW_FRAMEBUFFER;
  const bool bindsDraw = target != GL_READ_FRAMEBUFFER;
  Framebuffer* current = bindsRead ? ctx->readFramebuffer : ctx->drawFramebuffer;
  Framebuffer* fallback = target == GL_DRAW_FRAMEBUFFER ? getDrawDrawableFramebuffer(ctx)
                                                        : getReadDrawableFramebuffer(ctx);
  Framebuffer* next = nullptr;
  if (name == 0) {
    next = fallback;
    if (next == current) return reportRedundantBind(ctx, name);
    // Without a window-system framebuffer, the object named 0 takes its
    // place; the framebuffer table is the one table where 0 can be held.
    if (!next && (next = framebufferForName(ctx, 0)) == nullptr) return;
    if (next == current) return reportRedundantBind(ctx, name);
  } else {
    next = findFramebuffer(ctx, name);
    if (next == current && next) return reportRedundantBind(ctx, name);
    if (!next) {
      // Made and bound even while nothing is bound (a context without
      // drawables): dropping the call would report success for a bind that
      // never happened.
      if ((next = framebufferForName(ctx, name)) == nullptr) return;
      if (fallback && fallback->state.status)
        next->state.status->value = fallback->state.status->value;
    }
  }
  if (!next->boundOnce) {
    next->boundOnce = 1;
    next->ownerContextId = coreApi && name != 0 ? contextUniqueId(ctx) : 0;
  }
  if (bindsDraw || next == ctx->drawFramebuffer) ctx->flushBeforeBlit = 1;
  // The new references go on before the old ones come off, so that
  // nothing is ended half-way through the swap.
  retainObject(next);
  if (both) retainObject(next);
  if (current) {
    if (both) releaseFramebuffer(current);
    releaseFramebuffer(current);
  }
  if (name != 0) next->state.complete = 0;
  if (bindsRead) {
    ctx->readFramebuffer = next;
    ctx->flags |= kReadFramebufferDirty;
    if (next == ctx->drawFramebuffer) ctx->flags |= kDrawFramebufferDirty | kDrawFramebufferUnchecked;
  }
  if (bindsDraw) {
    ctx->drawFramebuffer = next;
    ctx->flags |= kDrawFramebufferDirty | kDrawFramebufferUnchecked;
    if (ctx->readFramebuffer == next) ctx->flags |= kReadFramebufferDirty;
    if (needsPreparation(next->state.slots[kDepthSlot]) ||
        needsPreparation(next->state.slots[kStencilSlot]))
      ctx->flags |= kDepthStencilPrepareDirty;
    // Depth or stencil the CPU wrote while another framebuffer was bound
    // for drawing still awaits its synchronisation.
    if (writtenByCpu(next->state.slots[kDepthSlot]) || writtenByCpu(next->state.slots[kStencilSlot]))
      ctx->flags |= kDepthStencilCpuWritten | kDepthStencilPrepareDirty;
  }
  ctx->flags |= kDrawableDirty;
  // The sample count, the winding and the other hardware state that
  // follows the draw framebuffer: window-system and object framebuffers
  // are stored the opposite way up.
  hardwareContextOps().updateHwState(ctx, HwStateUpdate::DrawFramebuffer, 0);
}

void bindFramebufferWithNameCheck(GlContext* ctx, GLenum target, GLuint framebuffer,
                                  bool checkNames) {
  if (!readyForStateChange(ctx)) return;
  if (!isFramebufferTarget(target)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  ObjectNameTable* table = ctx->framebufferTable;
  NameTableLock lock(table);
  if (!checkNames) return bindFramebuffer(ctx, target, framebuffer, false);
  if (!ctx->version.gles && framebuffer != 0 && !findObject(table, framebuffer) &&
      !isNameGenerated(table, framebuffer)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  bindFramebuffer(ctx, target, framebuffer, true);
}

} // namespace

void bindFramebuffer(GlContext* ctx, GLenum target, uint32_t name, bool coreApi) {
  if (target == GL_FRAMEBUFFER) {
    const bool split = ctx->drawFramebuffer != ctx->readFramebuffer ||
                       (name == 0 && getDrawDrawableFramebuffer(ctx) != getReadDrawableFramebuffer(ctx));
    if (split) {
      bindOnce(ctx, GL_DRAW_FRAMEBUFFER, name, coreApi);
      bindOnce(ctx, GL_READ_FRAMEBUFFER, name, coreApi);
      return;
    }
  }
  bindOnce(ctx, target, name, coreApi);
}

void APIENTRY glGenFramebuffers(GLsizei n, GLuint* framebuffers) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !outsideBeginEnd(ctx) || !checkNameCount(ctx, n))
    return;
  NameTableLock lock(ctx->framebufferTable);
  generateNames(ctx, ctx->framebufferTable, n, framebuffers, FailedGeneration::WriteZeros);
}

GLboolean APIENTRY glIsFramebuffer(GLuint framebuffer) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !outsideBeginEnd(ctx)) return GL_FALSE;
  NameTableLock lock(ctx->framebufferTable);
  const Framebuffer* object = findFramebuffer(ctx, framebuffer);
  if (!object) return GL_FALSE;
  // A framebuffer first bound through glBindFramebuffer belongs to the
  // context that bound it.
  if (object->name == 0 || object->ownerContextId == 0) return GL_TRUE;
  return object->ownerContextId == contextUniqueId(ctx) ? GL_TRUE : GL_FALSE;
}

void APIENTRY glBindFramebuffer(GLenum target, GLuint framebuffer) {
  GlContext* ctx = getLiveCurrentContext();
  if (ctx) bindFramebufferWithNameCheck(ctx, target, framebuffer, true);
}

void APIENTRY glBindFramebufferEXT(GLenum target, GLuint framebuffer) {
  // The EXT form has no lost check of its own, accepts any name and
  // records no owner.
  GlContext* ctx = getCurrentGlContext();
  if (ctx) bindFramebufferWithNameCheck(ctx, target, framebuffer, false);
}

void APIENTRY glDeleteFramebuffers(GLsizei n, const GLuint* framebuffers) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx) return;
  if (n < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (n == 0 || !readyForStateChange(ctx)) return;
  ObjectNameTable* table = ctx->framebufferTable;
  NameTableLock lock(table);
  const uint32_t drawName = ctx->drawFramebuffer ? ctx->drawFramebuffer->name : 0;
  const uint32_t readName = ctx->readFramebuffer ? ctx->readFramebuffer->name : 0;
  for (GLsizei i = 0; i < n; ++i) {
    if (framebuffers[i] == 0) continue;
    if (framebuffers[i] == drawName) bindFramebuffer(ctx, GL_DRAW_FRAMEBUFFER, 0, true);
    if (framebuffers[i] == readName) bindFramebuffer(ctx, GL_READ_FRAMEBUFFER, 0, true);
  }
  for (GLsizei i = 0; i < n; ++i)
    if (framebuffers[i] != 0) deleteObjectNames(table, ctx, framebuffers[i], 1);
}

} // namespace qa
