// GL sync objects: the record a sync name holds, its creation and end, the
// fence it takes of the batch being recorded, and its queries.
//
// A fence sync holds one handle on the fence of the batch that was being
// recorded when it was made; the kernel layer tells whether that batch has
// run. An event-backed sync (made from a compute-API event) takes no fence:
// the driver cannot observe the event, so such a sync reads as unsignalled
// and its client waits fail.
//
// Sync names live in the share group's sync table; the GLsync handle an
// application holds is the name in a pointer-sized value, of which only
// the low 32 bits count.
#pragma once

#include "core/context/ObjectNameTable.h"

#include <GL/glcorearb.h>

#include <cstdint>

struct _cl_context;
struct _cl_event;

namespace qa {

struct GlContext;
struct FenceRef;
class ObjectFactoryOps;

struct SyncObject : NamedObjectHeader {
  /// The context in which the sync was made; compared, never followed.
  GlContext* creatingContext;
  /// The fence handle, null until the fence is taken and for event syncs;
  /// released when the object ends.
  FenceRef* fence;
  /// The compute-API event of an event-backed sync, null for fence syncs.
  _cl_event* event;
  /// Set once the fence has been taken.
  uint8_t fenceInserted;

  /// Takes the fence once: with an event, records the event; without one,
  /// takes the fence of ctx's batch being recorded, appends a no-op to that
  /// batch and marks GPU work started, so that the next flush submits the
  /// batch. 0, or the GL error to record (GL_OUT_OF_MEMORY when the context
  /// has no batch to fence).
  GLenum insertFence(GlContext* ctx, _cl_event* withEvent);

  /// The value of one glGetSynciv parameter; false for an unknown pname or
  /// a null out. GL_SYNC_STATUS polls the fence and never flushes.
  bool getParameter(GlContext* ctx, GLenum pname, GLint* out) const;

  /// Releases what the object holds (the fence handle and the label).
  void finalize();
};

/// A new sync record of name with reference count 1 and the creating
/// context; GL_OUT_OF_MEMORY and null when it cannot be allocated.
SyncObject* createSyncObject(GlContext* ctx, uint32_t name, ObjectFactoryOps* factory);

/// SyncObject::finalize, then frees the record.
void destroySyncObject(GlContext* ctx, SyncObject* sync);

/// The creation core of glFenceSync (event null) and of the compute-API
/// entry (with its event): checks the condition and flags, then under the
/// sync table's lock allocates the lowest free name, makes its object and
/// takes the fence. The name, or 0 with the error recorded and the name
/// free again.
uint32_t fenceSync(GlContext* ctx, GLenum condition, GLbitfield flags, _cl_event* event);

/// The client wait on a sync's fence: GL_ALREADY_SIGNALED,
/// GL_TIMEOUT_EXPIRED, GL_CONDITION_SATISFIED or GL_WAIT_FAILED (event
/// syncs, and fences whose batch never ran).
GLenum waitSyncFence(const SyncObject* sync, GlContext* ctx, uint64_t timeoutNs);

/// The sync name of a GLsync handle.
inline uint32_t syncHandleName(GLsync sync) {
  return uint32_t(reinterpret_cast<uintptr_t>(sync));
}

} // namespace qa
