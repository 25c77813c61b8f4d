// The object entry points of the performance-query extension: create,
// delete, begin, end, the data read and the register configuration. Each
// checks in a fixed order (a lost context, the pointers that come first,
// the extension, then glBegin/glEnd), records one error and returns; the
// cores run under the name table's lock.
#include "core/context/ContextFlush.h"
#include "core/context/CurrentContext.h"
#include "core/context/DriverMutexes.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/queries/PerfQueryCatalogue.h"
#include "core/queries/PerfQueryManager.h"
#include "metrics/MetricsClientOperations.h"

namespace qa {
namespace {

/// The leading id of glSetPerfQueryConfigZAREL that makes the rest read
/// registers.
constexpr GLint kReadRegistersId = -2;

/// The current context unless it is lost (GL_CONTEXT_LOST recorded).
GlContext* liveContext() {
  GlContext* ctx = getCurrentGlContext();
  if (ctx && __atomic_load_n(&ctx->contextLost, __ATOMIC_ACQUIRE)) {
    recordGlError(ctx, GL_CONTEXT_LOST);
    return nullptr;
  }
  return ctx;
}

bool extensionEnabled(GlContext* ctx) {
  if (ctx->info.extensions.enabled[Ext_GL_ZAREL_performance_query])
    return true;
  recordGlError(ctx, GL_INVALID_OPERATION);
  return false;
}

/// The checks of begin and end after the extension's.
bool outsideBeginEnd(GlContext* ctx) {
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  if (ctx->flags & kContextFlagPendingVertices)
    flushPendingPrimitives(ctx);
  return true;
}

/// The context's manager; GL_OUT_OF_MEMORY when the context could not
/// make one.
PerfQueryManager* managerOf(GlContext* ctx) {
  if (!ctx->perfQueryManager)
    recordGlError(ctx, GL_OUT_OF_MEMORY);
  return ctx->perfQueryManager;
}

/// The manager of a context whose extension is on, for begin and end too
/// past their glBegin/glEnd check.
PerfQueryManager* objectManager(GlContext* ctx, bool beginOrEnd) {
  if (!extensionEnabled(ctx) || (beginOrEnd && !outsideBeginEnd(ctx)))
    return nullptr;
  return managerOf(ctx);
}

} // namespace

void APIENTRY glCreatePerfQueryZAREL(GLuint queryId, GLuint* queryHandle) {
  GlContext* ctx = liveContext();
  if (!ctx)
    return;
  if (!queryHandle) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (!extensionEnabled(ctx)) {
    *queryHandle = 0;
    return;
  }
  if (queryId == 0 || !perfQueryCatalogueHolds(ctx->perfQueryCatalogue, queryId)) {
    *queryHandle = 0;
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  PerfQueryManager* manager = managerOf(ctx);
  if (!manager) {
    *queryHandle = 0;
    return;
  }
  NameTableLock lock(manager->nameTable);
  manager->createObject(ctx, queryId, queryHandle);
}

void APIENTRY glDeletePerfQueryZAREL(GLuint queryHandle) {
  GlContext* ctx = liveContext();
  PerfQueryManager* manager = ctx ? objectManager(ctx, false) : nullptr;
  if (!manager)
    return;
  NameTableLock lock(manager->nameTable);
  manager->deleteObject(ctx, queryHandle);
}

void APIENTRY glBeginPerfQueryZAREL(GLuint queryHandle) {
  GlContext* ctx = liveContext();
  PerfQueryManager* manager = ctx ? objectManager(ctx, true) : nullptr;
  if (!manager)
    return;
  NameTableLock lock(manager->nameTable);
  manager->beginObject(ctx, queryHandle);
}

void APIENTRY glEndPerfQueryZAREL(GLuint queryHandle) {
  GlContext* ctx = liveContext();
  PerfQueryManager* manager = ctx ? objectManager(ctx, true) : nullptr;
  if (!manager)
    return;
  NameTableLock lock(manager->nameTable);
  manager->endObject(ctx, queryHandle);
}

void APIENTRY glGetPerfQueryDataZAREL(GLuint queryHandle, GLuint flags, GLsizei dataSize, void* data,
                                      GLuint* bytesWritten) {
  GlContext* ctx = liveContext();
  if (!ctx)
    return;
  if (!data || !bytesWritten) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  PerfQueryManager* manager = objectManager(ctx, false);
  if (!manager)
    return;
  NameTableLock lock(manager->nameTable);
  manager->getObjectData(ctx, queryHandle, flags, dataSize, data, bytesWritten);
}

void APIENTRY glSetPerfQueryConfigZAREL(GLsizei count, const GLint* registerIds, const GLuint* values) {
  GlContext* ctx = liveContext();
  if (!ctx || !extensionEnabled(ctx))
    return;
  if (!values || count <= 0 || !registerIds || (registerIds[0] == kReadRegistersId && count == 1)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // The metrics device takes one caller at a time: the queries make their
  // metrics calls under the same lock.
  DriverMutexLock lock(perfQueryCountMutex);
  const uint32_t* ids = reinterpret_cast<const uint32_t*>(registerIds);
  const bool accepted = registerIds[0] == kReadRegistersId ? submitReadRegs(uint32_t(count - 1), ids + 1, values + 1)
                                                           : submitPmRegs(uint32_t(count), ids, values);
  if (!accepted)
    recordGlError(ctx, GL_INVALID_VALUE);
}

} // namespace qa
