// Sync records, their fences and queries, and the creation core.
#include "core/resources/SyncObject.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/ObjectFactories.h"
#include "device/CommandBuffer.h"

#include <cstdlib>
#include <new>

namespace qa {

SyncObject* createSyncObject(GlContext* ctx, uint32_t name, ObjectFactoryOps* factory) {
  // The memory comes from calloc and the object is constructed in place, so destroySyncObject has
  // to end it with an explicit destructor call and free, not delete.
  void* memory = std::calloc(1, sizeof(SyncObject));
  if (!memory) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  SyncObject* sync = new (memory) SyncObject();
  sync->name = name;
  sync->factory = factory;
  // No other thread can reach the record before it is returned, so this store needs no ordering.
  sync->refCount.store(1, std::memory_order_relaxed);
  sync->creatingContext = ctx;
  return sync;
}

void SyncObject::finalize() {
  if (fence)
    releaseFence(fence);
  // Both pointers are cleared after their release, so a second finalize releases nothing twice.
  fence = nullptr;
  std::free(label);
  label = nullptr;
}

void destroySyncObject(GlContext*, SyncObject* sync) {
  sync->finalize();
  sync->~SyncObject();
  std::free(sync);
}

GLenum SyncObject::insertFence(GlContext* ctx, _cl_event* withEvent) {
  // A repeated call succeeds without taking a second handle, which would overwrite and leak the
  // first. A failed attempt leaves the flag clear.
  if (fenceInserted)
    return GL_NO_ERROR;
  if (withEvent) {
    event = withEvent;
  } else {
    if (!ctx->kernelDevice || !ctx->commandBuffer)
      return GL_OUT_OF_MEMORY;
    fence = getLatestFence(*ctx->kernelDevice, ctx->commandBuffer);
    if (!fence)
      return GL_OUT_OF_MEMORY;
    hardwareContextOps().appendFenceNoop(ctx);
  }
  fenceInserted = 1;
  return GL_NO_ERROR;
}

GLenum waitSyncFence(const SyncObject* sync, GlContext* ctx, uint64_t timeoutNs) {
  // Event syncs end here, since insertFence gives them no fence.
  if (!sync->fence || !ctx->kernelDevice)
    return GL_WAIT_FAILED;
  return clientWaitFence(*ctx->kernelDevice, sync->fence, &timeoutNs);
}

bool SyncObject::getParameter(GlContext* ctx, GLenum pname, GLint* out) const {
  if (!out)
    return false;
  const bool eventBacked = event != nullptr;
  switch (pname) {
  case GL_OBJECT_TYPE:
    *out = eventBacked ? GL_SYNC_CL_EVENT_ARB : GL_SYNC_FENCE;
    return true;
  case GL_SYNC_CONDITION:
    *out = eventBacked ? GL_SYNC_CL_EVENT_COMPLETE_ARB : GL_SYNC_GPU_COMMANDS_COMPLETE;
    return true;
  // The zero timeout makes this a poll. Only GL_ALREADY_SIGNALED counts as signalled; an expired
  // or failed wait reads as GL_UNSIGNALED.
  case GL_SYNC_STATUS:
    // An event's completion is not observable here: it stays unsignalled.
    *out = !eventBacked && waitSyncFence(this, ctx, 0) == GL_ALREADY_SIGNALED ? GL_SIGNALED
                                                                               : GL_UNSIGNALED;
    return true;
  case GL_SYNC_FLAGS:
    *out = 0;
    return true;
  default:
    return false;
  }
}

uint32_t fenceSync(GlContext* ctx, GLenum condition, GLbitfield flags, _cl_event* event) {
  // The event entry passes condition 0, so the condition is checked only when there is no event.
  if (!event && condition != GL_SYNC_GPU_COMMANDS_COMPLETE) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return 0;
  }
  if (flags != 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return 0;
  }
  ObjectNameTable* table = ctx->syncTable;
  // Held until return, so glIsSync and the waits, which look names up under the same lock, cannot
  // meet a name whose insertFence has not finished.
  NameTableLock lock(table);
  const uint32_t name = reserveLowestName(table);
  if (name == 0) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return 0;
  }
  if (!insertNewObject(table, ctx, getSyncFactoryOps(), name)) {
    deleteObjectNames(table, ctx, name, 1);
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return 0;
  }
  SyncObject* sync = static_cast<SyncObject*>(findObject(table, name));
  const GLenum error = sync->insertFence(ctx, event);
  // For example, a context without a command buffer gives GL_OUT_OF_MEMORY: the reserved name is
  // deleted again and glFenceSync returns a null handle.
  if (error != GL_NO_ERROR) {
    deleteObjectNames(table, ctx, name, 1);
    recordGlError(ctx, error);
    return 0;
  }
  return name;
}

} // namespace qa
