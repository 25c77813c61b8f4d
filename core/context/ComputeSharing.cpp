// The compute-API sharing table's operations on GL sync objects.
#include "core/context/ComputeSharing.h"

#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/resources/SyncObject.h"

#include <GL/glcorearb.h>

namespace qa {

namespace {

/// The sync-owning context of the calling thread: its current context, or
/// the dummy one, which has no sync names to search.
GlContext* sharingContext() { return getCurrentContextOrDummy(); }

}  // namespace

bool computeSharingNoOperation(void*, void*, void*, void*) { return true; }

bool referenceSharedSync(void*, void*, void*, void* record) {
  auto* share = static_cast<SyncShareRecord*>(record);
  GlContext* ctx = sharingContext();
  if (!share || !ctx || !ctx->syncTable) return false;
  NameTableLock lock(ctx->syncTable);
  if (share->name == 0 || !isNameGenerated(ctx->syncTable, share->name)) return false;
  NamedObjectHeader* object = findObject(ctx->syncTable, share->name);
  if (!object) return false;
  retainObject(object);
  share->sync = static_cast<SyncObject*>(object);
  return true;
}

bool releaseSharedSync(void*, void*, void*, void* sync) {
  if (!sync) return false;
  releaseObjectReference(sharingContext(), static_cast<SyncObject*>(sync));
  return true;
}

bool getSharedSyncParameter(void* sync, uint32_t pname, void* value) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx || ctx == getDummyContext()) return false;
  if (!sync || !value) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  if (!static_cast<const SyncObject*>(sync)->getParameter(ctx, pname, static_cast<GLint*>(value))) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return false;
  }
  return true;
}

}  // namespace qa
