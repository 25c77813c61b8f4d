// The GL entry points of query objects: names, begin and end, the counter,
// and the getters. Each checks in a fixed order (a lost context, then
// glBegin/glEnd and the target, then its arguments), records one error and
// returns; the name table's lock is held from the first check that reads
// the table to the return.
#include "core/context/BindingServices.h"
#include "core/context/ContextFlush.h"
#include "core/context/CurrentContext.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/queries/QueryManager.h"
#include "core/resources/BufferBinding.h"
#include "core/resources/BufferObject.h"

#include <cstring>
#include <limits>

namespace qa {
namespace {

bool lost(const GlContext* ctx) { return __atomic_load_n(&ctx->contextLost, __ATOMIC_ACQUIRE) != 0; }

bool insideBeginEnd(const GlContext* ctx) { return (ctx->flags & kContextFlagInsideBeginEnd) != 0; }

bool compatibilityProfile(const GlContext* ctx) { return ctx->version.profile == ProfileCompatibility; }

bool timerExtension(const GlContext* ctx) {
  return ctx->info.extensions.enabled[Ext_GL_ARB_timer_query] ||
         ctx->info.extensions.enabled[Ext_GL_EXT_disjoint_timer_query];
}

bool occlusionFamily(GLenum target) {
  return target == GL_SAMPLES_PASSED || target == GL_ANY_SAMPLES_PASSED ||
         target == GL_ANY_SAMPLES_PASSED_CONSERVATIVE;
}

bool primitiveTarget(GLenum target) {
  return target == GL_PRIMITIVES_GENERATED || target == GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN;
}

/// The targets begin and end accept (\p getter false) or the getters do.
bool targetAccepted(const GlContext* ctx, GLenum target, bool getter) {
  switch (target) {
  case GL_TIME_ELAPSED:
    return timerExtension(ctx);
  case GL_TIMESTAMP:
    return getter && timerExtension(ctx);
  case GL_SAMPLES_PASSED:
    return !ctx->version.gles;
  case GL_ANY_SAMPLES_PASSED:
  case GL_ANY_SAMPLES_PASSED_CONSERVATIVE:
  case GL_PRIMITIVES_GENERATED:
  case GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN:
    return true;
  default:
    return false;
  }
}

const char* labelOrEmpty(const ObjectNameTable* table, uint32_t name) {
  const char* label = getLabel(table, name);
  return label ? label : "";
}

/// glBeginQuery's conflict with the query active on the same slot; true
/// when it recorded one.
bool beginConflicts(GlContext* ctx, QueryManager& manager, GLenum target, uint32_t index, uint32_t id) {
  QueryObject** slot = manager.slotOf(target, index);
  QueryObject* active = slot ? *slot : nullptr;
  if (!active)
    return false;
  if (occlusionFamily(target) && active->target != target) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return true;
  }
  recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, "Begin query %d, \"%s\" while query %d, \"%s\" is active",
                           int(id), labelOrEmpty(manager.nameTable, id), int(active->name),
                           labelOrEmpty(manager.nameTable, active->name));
  return true;
}

void beginQuery(GlContext* ctx, GLenum target, GLuint index, GLuint id) {
  QueryManager& manager = *ctx->queryManager;
  NameTableLock lock(manager.nameTable);
  // A name with an object is in use: only a name without one is looked up
  // among the generated ones.
  QueryObject* object = manager.findQuery(id);
  if (!object && !isNameGenerated(manager.nameTable, id)) {
    if (!compatibilityProfile(ctx)) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return;
    }
    markNameUsed(manager.nameTable, id);
  }
  if (beginConflicts(ctx, manager, target, index, id))
    return;
  if (insideBeginEnd(ctx)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (ctx->flags & kContextFlagPendingVertices)
    flushPendingPrimitives(ctx);
  manager.beginQuery(ctx, target, index, id, object);
}

/// The target (GL_INVALID_ENUM) and then the stream index
/// (GL_INVALID_VALUE) of a query call; false after recording the error.
bool targetAndIndexAccepted(GlContext* ctx, GLenum target, GLuint index, bool getter) {
  if (!targetAccepted(ctx, target, getter)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return false;
  }
  if (index >= kQueryStreamCount) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  return true;
}

/// The checks glBeginQuery and glBeginQueryIndexed share after the lost
/// test; false when one failed.
bool beginArgumentsValid(GlContext* ctx, GLenum target, GLuint index, GLuint id) {
  if (!targetAndIndexAccepted(ctx, target, index, false))
    return false;
  if (id == 0) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  return true;
}

void endQuery(GlContext* ctx, GLenum target, GLuint index) {
  if (!targetAndIndexAccepted(ctx, target, index, false))
    return;
  QueryManager& manager = *ctx->queryManager;
  NameTableLock lock(manager.nameTable);
  QueryObject* active = manager.activeQuery(target, index);
  if (!active || insideBeginEnd(ctx)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (ctx->flags & kContextFlagPendingVertices)
    flushPendingPrimitives(ctx);
  manager.endQuery(ctx, active, target, index);
}

void getQueryIndexed(GlContext* ctx, GLenum target, GLuint index, GLenum pname, GLint* params) {
  if (insideBeginEnd(ctx)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (!targetAndIndexAccepted(ctx, target, index, true))
    return;
  QueryManager& manager = *ctx->queryManager;
  NameTableLock lock(manager.nameTable);
  switch (pname) {
  case GL_QUERY_COUNTER_BITS:
    *params = 64;
    return;
  case GL_CURRENT_QUERY: {
    const QueryObject* active = manager.activeQuery(target, index);
    *params = active ? GLint(active->name) : 0;
    return;
  }
  default:
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
}

/// How a glGetQueryObject form writes its result.
struct ResultForm {
  bool narrow;
  bool isSigned;
};

/// A result in the form's type: results too large for it are clamped to
/// its largest value, as GL asks of every integer query.
uint64_t fitResult(uint64_t value, ResultForm form) {
  uint64_t largest = form.narrow ? (form.isSigned ? 0x7FFFFFFFull : 0xFFFFFFFFull)
                                 : (form.isSigned ? uint64_t(std::numeric_limits<int64_t>::max()) : ~uint64_t(0));
  return value > largest ? largest : value;
}

void writeResult(void* params, uint64_t value, ResultForm form) {
  const uint64_t fitted = fitResult(value, form);
  if (form.narrow) {
    const uint32_t narrow = uint32_t(fitted);
    std::memcpy(params, &narrow, 4);
  } else {
    std::memcpy(params, &fitted, 8);
  }
}

/// The CPU path: params is the client's memory.
void getResultToClient(GlContext* ctx, QueryObject* object, GLenum pname, void* params, ResultForm form,
                       bool lostMode) {
  if (lostMode) {
    writeResult(params, 1, form);
    return;
  }
  QueryHwState& hw = object->hw;
  switch (pname) {
  case GL_QUERY_RESULT_AVAILABLE:
    writeResult(params, hw.pollAvailable(ctx) ? 1 : 0, form);
    return;
  case GL_QUERY_RESULT_NO_WAIT: {
    uint64_t value = 0;
    if (hw.copyResultNoWait(ctx, &value, false))
      writeResult(params, value, form);
    return;
  }
  case GL_QUERY_RESULT:
    writeResult(params, hw.waitResult(ctx), form);
    return;
  default:
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
}

/// The query-buffer path: params is a byte offset into the bound buffer,
/// which the GPU writes after the query's own commands; a result not yet
/// there on the CPU is no reason to wait, so the no-wait form writes the
/// same as the waiting one.
void getResultToBuffer(GlContext* ctx, QueryObject* object, BufferObject* buffer, GLenum pname,
                       const void* params, ResultForm form, bool lostMode) {
  if (lostMode)
    return;
  const int64_t offset = int64_t(reinterpret_cast<intptr_t>(params));
  const int64_t width = form.narrow ? 4 : 8;
  if (offset < 0 || offset > buffer->size - width) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (pname != GL_QUERY_RESULT && pname != GL_QUERY_RESULT_NO_WAIT && pname != GL_QUERY_RESULT_AVAILABLE) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (!object->hw.writeToQueryBuffer(ctx, uint32_t(offset), pname == GL_QUERY_RESULT_AVAILABLE, form.narrow,
                                     form.isSigned)) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  buffer->gpuWritten = 1;
  noteBufferContentChanged(buffer);
}

void getQueryObject(GLuint id, GLenum pname, void* params, ResultForm form) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx || !ctx->queryManager)
    return;
  const bool lostMode = lost(ctx);
  if (lostMode) {
    recordGlError(ctx, GL_CONTEXT_LOST);
    if (pname != GL_QUERY_RESULT_AVAILABLE)
      return;
  }
  if (insideBeginEnd(ctx)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  QueryManager& manager = *ctx->queryManager;
  NameTableLock lock(manager.nameTable);
  QueryObject* object = manager.findQuery(id);
  if (!object || object->active) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  BufferObject* queryBuffer = boundBuffer(ctx, kQueryBufferTargetIndex);
  if (queryBuffer && queryBuffer->name != 0)
    getResultToBuffer(ctx, object, queryBuffer, pname, params, form, lostMode);
  else
    getResultToClient(ctx, object, pname, params, form, lostMode);
}

/// The current context when it has a query manager.
GlContext* queryContext() {
  GlContext* ctx = getCurrentGlContext();
  return ctx && ctx->queryManager ? ctx : nullptr;
}

/// The current query context, or null once it is lost (GL_CONTEXT_LOST
/// recorded): the object entry points stop there.
GlContext* liveQueryContext() {
  GlContext* ctx = queryContext();
  if (ctx && lost(ctx)) {
    recordGlError(ctx, GL_CONTEXT_LOST);
    return nullptr;
  }
  return ctx;
}

/// The lost and glBegin/glEnd checks of the name entry points.
bool nameCallAllowed(GlContext* ctx) {
  if (lost(ctx)) {
    recordGlError(ctx, GL_CONTEXT_LOST);
    return false;
  }
  if (insideBeginEnd(ctx)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  return true;
}

} // namespace

void APIENTRY glGenQueries(GLsizei n, GLuint* ids) {
  GlContext* ctx = queryContext();
  if (!ctx || !nameCallAllowed(ctx))
    return;
  QueryManager& manager = *ctx->queryManager;
  NameTableLock lock(manager.nameTable);
  if (compatibilityProfile(ctx) && manager.anyQueryActive()) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (n < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (n > 0)
    generateNames(ctx, manager.nameTable, n, ids, FailedGeneration::WriteZeros);
}

void APIENTRY glDeleteQueries(GLsizei n, const GLuint* ids) {
  GlContext* ctx = queryContext();
  if (!ctx || !nameCallAllowed(ctx))
    return;
  QueryManager& manager = *ctx->queryManager;
  NameTableLock lock(manager.nameTable);
  if (n < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  for (GLsizei i = 0; i < n; ++i)
    if (ids[i] != 0)
      deleteObjectNames(manager.nameTable, ctx, ids[i], 1);
}

/// The older form deletes all the names or none: while one of them is
/// active the call is refused as a whole.
void APIENTRY glDeleteQueriesARB(GLsizei n, const GLuint* ids) {
  GlContext* ctx = queryContext();
  if (!ctx)
    return;
  if (insideBeginEnd(ctx)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  QueryManager& manager = *ctx->queryManager;
  NameTableLock lock(manager.nameTable);
  if (n < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // Under the lock nothing changes between the two passes.
  for (GLsizei i = 0; i < n; ++i) {
    const QueryObject* query = ids[i] != 0 ? manager.findQuery(ids[i]) : nullptr;
    if (query && query->active) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return;
    }
  }
  for (GLsizei i = 0; i < n; ++i)
    if (ids[i] != 0 && manager.findQuery(ids[i]))
      deleteObjectNames(manager.nameTable, ctx, ids[i], 1);
}

GLboolean APIENTRY glIsQuery(GLuint id) {
  GlContext* ctx = queryContext();
  if (!ctx || !nameCallAllowed(ctx))
    return GL_FALSE;
  QueryManager& manager = *ctx->queryManager;
  NameTableLock lock(manager.nameTable);
  return id != 0 && manager.findQuery(id) ? GL_TRUE : GL_FALSE;
}

void APIENTRY glBeginQuery(GLenum target, GLuint id) {
  GlContext* ctx = liveQueryContext();
  if (!ctx)
    return;
  if (beginArgumentsValid(ctx, target, 0, id))
    beginQuery(ctx, target, 0, id);
}

void APIENTRY glBeginQueryIndexed(GLenum target, GLuint index, GLuint id) {
  GlContext* ctx = liveQueryContext();
  if (!ctx)
    return;
  if (beginArgumentsValid(ctx, target, index, id))
    beginQuery(ctx, target, primitiveTarget(target) ? index : 0, id);
}

void APIENTRY glEndQuery(GLenum target) {
  GlContext* ctx = liveQueryContext();
  if (!ctx)
    return;
  endQuery(ctx, target, 0);
}

void APIENTRY glEndQueryIndexed(GLenum target, GLuint index) {
  GlContext* ctx = liveQueryContext();
  if (!ctx)
    return;
  if (index < kQueryStreamCount && !primitiveTarget(target))
    index = 0;
  endQuery(ctx, target, index);
}

void APIENTRY glQueryCounter(GLuint id, GLenum target) {
  GlContext* ctx = liveQueryContext();
  if (!ctx)
    return;
  QueryManager& manager = *ctx->queryManager;
  if (target != GL_TIMESTAMP) {
    const char* label;
    {
      NameTableLock lock(manager.nameTable);
      label = labelOrEmpty(manager.nameTable, id);
    }
    recordGlErrorWithMessage(ctx, GL_INVALID_ENUM, "glQueryCounter query %d, \"%s\", with target not GL_TIMESTAMP",
                             int(id), label);
    return;
  }
  NameTableLock lock(manager.nameTable);
  if (id == 0 || (ctx->version.core33 && !getLabel(manager.nameTable, id))) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  manager.beginQuery(ctx, GL_TIMESTAMP, 0, id, manager.findQuery(id));
}

void APIENTRY glGetQueryiv(GLenum target, GLenum pname, GLint* params) {
  GlContext* ctx = liveQueryContext();
  if (!ctx)
    return;
  getQueryIndexed(ctx, target, 0, pname, params);
}

void APIENTRY glGetQueryIndexediv(GLenum target, GLuint index, GLenum pname, GLint* params) {
  GlContext* ctx = liveQueryContext();
  if (!ctx)
    return;
  if (index < kQueryStreamCount && !primitiveTarget(target))
    index = 0;
  getQueryIndexed(ctx, target, index, pname, params);
}

void APIENTRY glGetQueryObjectiv(GLuint id, GLenum pname, GLint* params) {
  getQueryObject(id, pname, params, {true, true});
}

void APIENTRY glGetQueryObjectuiv(GLuint id, GLenum pname, GLuint* params) {
  getQueryObject(id, pname, params, {true, false});
}

void APIENTRY glGetQueryObjecti64v(GLuint id, GLenum pname, GLint64* params) {
  getQueryObject(id, pname, params, {false, true});
}

void APIENTRY glGetQueryObjectui64v(GLuint id, GLenum pname, GLuint64* params) {
  getQueryObject(id, pname, params, {false, false});
}

} // namespace qa
