// The GL entry points of sync objects.
//
// The sync table's lock is held for name allocation, creation and deletion,
// and around the lookup and the reference drop of the waits and the query;
// the waits and the query themselves run without it, the extra reference
// keeping the object alive when another thread deletes the sync meanwhile.
#include "core/context/CurrentContext.h"
#include "core/context/DebugOutput.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectLabels.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/SyncObject.h"
#include "device/CommandBuffer.h"

namespace qa {
namespace {

GLsync syncHandle(uint32_t name) { return reinterpret_cast<GLsync>(uintptr_t(name)); }

bool nameInUse(const ObjectNameTable* table, uint32_t name) {
  return name != 0 && isNameGenerated(table, name);
}

/// The object of a sync name with one more reference taken under the
/// table's lock; null when the name has none.
SyncObject* referenceSync(GlContext* ctx, uint32_t name) {
  NameTableLock lock(ctx->syncTable);
  if (!nameInUse(ctx->syncTable, name))
    return nullptr;
  NamedObjectHeader* object = findObject(ctx->syncTable, name);
  if (object)
    retainObject(object);
  return static_cast<SyncObject*>(object);
}

/// Drops a reference taken by referenceSync; the last one ends the object.
void releaseSync(GlContext* ctx, SyncObject* sync) {
  NameTableLock lock(ctx->syncTable);
  releaseObjectReference(ctx, sync);
}

bool contextLost(const GlContext* ctx) {
  return __atomic_load_n(&ctx->contextLost, __ATOMIC_ACQUIRE) != 0;
}

/// Tells a debug listener that the flush of this wait goes to the current
/// context, which cannot help a fence another context is still recording.
void noteFlushInOtherContext(GlContext* ctx, const SyncObject* sync) {
  if (sync->creatingContext == ctx || !ctx->debugOutput.debugOutputEnabled)
    return;
  NameTableLock lock(ctx->syncTable);
  const char* label = getSyncLabel(ctx->syncTable, sync->name);
  postDriverMessage(ctx, DriverMessage::ClientWaitFlushOtherContext, int(sync->name),
                    label ? label : "");
}

GLenum clientWait(GlContext* ctx, const SyncObject* sync, GLbitfield flags, GLuint64 timeout) {
  const bool flush = (flags & GL_SYNC_FLUSH_COMMANDS_BIT) != 0;
  if (flush)
    noteFlushInOtherContext(ctx, sync);
  const GLenum polled = waitSyncFence(sync, ctx, 0);
  if (polled == GL_ALREADY_SIGNALED)
    return polled;
  if (flush)
    glFlush();
  return timeout == 0 ? polled : waitSyncFence(sync, ctx, timeout);
}

} // namespace

GLsync APIENTRY glFenceSync(GLenum condition, GLbitfield flags) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return nullptr;
  return syncHandle(fenceSync(ctx, condition, flags, nullptr));
}

GLsync APIENTRY glCreateSyncFromCLeventARB(_cl_context* context, _cl_event* event,
                                           GLbitfield flags) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return nullptr;
  if (!context || !event || flags != 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return nullptr;
  }
  return syncHandle(fenceSync(ctx, 0, 0, event));
}

GLboolean APIENTRY glIsSync(GLsync sync) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return GL_FALSE;
  NameTableLock lock(ctx->syncTable);
  return nameInUse(ctx->syncTable, syncHandleName(sync)) ? GL_TRUE : GL_FALSE;
}

void APIENTRY glDeleteSync(GLsync sync) {
  GlContext* ctx = getLiveCurrentContext();
  const uint32_t name = syncHandleName(sync);
  if (!ctx || name == 0)
    return;
  NameTableLock lock(ctx->syncTable);
  if (!nameInUse(ctx->syncTable, name)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  deleteObjectNames(ctx->syncTable, ctx, name, 1);
}

void APIENTRY glGetSynciv(GLsync sync, GLenum pname, GLsizei count, GLsizei* length,
                          GLint* values) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  // A lost context's work is over: its syncs read as signalled.
  if (contextLost(ctx)) {
    recordGlError(ctx, GL_CONTEXT_LOST);
    if (count > 0 && values && pname == GL_SYNC_STATUS)
      values[0] = GL_SIGNALED;
    return;
  }
  if (count < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  SyncObject* object = referenceSync(ctx, syncHandleName(sync));
  if (!object) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  GLint value = 0;
  if (!object->getParameter(ctx, pname, &value)) {
    recordGlError(ctx, GL_INVALID_ENUM);
  } else {
    if (count > 0 && values)
      values[0] = value;
    if (length)
      *length = count > 0 ? 1 : 0;
  }
  releaseSync(ctx, object);
}

void APIENTRY glWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  // An unknown name and a refused argument are the same error, with
  // nothing done: the order of the checks cannot be seen.
  const bool accepted = flags == 0 && timeout == GL_TIMEOUT_IGNORED;
  SyncObject* object = accepted ? referenceSync(ctx, syncHandleName(sync)) : nullptr;
  if (!object) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (object->fence && ctx->kernelDevice)
    serverWaitFence(*ctx->kernelDevice, object->fence, ctx->commandBuffer);
  releaseSync(ctx, object);
}

GLenum APIENTRY glClientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return GL_WAIT_FAILED;
  const bool accepted = (flags & ~GLbitfield(GL_SYNC_FLUSH_COMMANDS_BIT)) == 0;
  SyncObject* object = accepted ? referenceSync(ctx, syncHandleName(sync)) : nullptr;
  if (!object) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return GL_WAIT_FAILED;
  }
  const GLenum result = clientWait(ctx, object, flags, timeout);
  releaseSync(ctx, object);
  return result;
}

} // namespace qa
