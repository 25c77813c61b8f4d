// The transform feedback name entry points and the indexed integer rows of
// the transform-feedback binding points.
//
// The table is the context's own: none of these calls takes its mutex.
#include "core/resources/TransformFeedbackObject.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectLabels.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/detail/EntryChecks.h"

namespace qa {
namespace {

using detail::checkNameCount;

constexpr const char* kDeletingActive = "deleting active transform feedback %d, \"%s\"";

TransformFeedbackObject* objectOf(const ObjectNameTable* table, uint32_t name) {
  return static_cast<TransformFeedbackObject*>(findObject(table, name));
}

/// Makes obj the bound object; the former one, unless it is the name-0
/// object, loses its binding reference. obj's own reference is the
/// caller's.
void setBoundObject(GlContext* ctx, TransformFeedbackObject* obj) {
  TransformFeedbackObject* former = ctx->currentTransformFeedback;
  ctx->currentTransformFeedback = obj;
  if (former && former->name != 0)
    releaseTransformFeedbackObject(ctx, former);
}

/// The object of a non-zero name with one more reference, created on its
/// first bind; null with the error recorded when the name was never
/// generated or the object cannot be made.
TransformFeedbackObject* objectForBind(GlContext* ctx, uint32_t id) {
  ObjectNameTable* table = ctx->transformFeedbackTable;
  TransformFeedbackObject* obj = objectOf(table, id);
  if (!obj) {
    if (!isNameGenerated(table, id)) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return nullptr;
    }
    insertNewObject(table, ctx, getTransformFeedbackFactoryOps(), id);
    obj = objectOf(table, id);
    if (!obj) {
      recordGlError(ctx, GL_OUT_OF_MEMORY);
      return nullptr;
    }
  }
  retainObject(obj);
  return obj;
}

/// The first pass of a deletion: a name whose object is capturing stops
/// the whole call.
bool noneCapturing(GlContext* ctx, GLsizei n, const GLuint* ids) {
  ObjectNameTable* table = ctx->transformFeedbackTable;
  for (GLsizei i = 0; i < n; ++i) {
    TransformFeedbackObject* obj = ids[i] ? objectOf(table, ids[i]) : nullptr;
    if (!obj || !obj->capturing())
      continue;
    const char* label = getTransformFeedbackLabel(table, ids[i]);
    recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, kDeletingActive, int(ids[i]),
                             label ? label : "");
    return false;
  }
  return true;
}

/// The bound object and the object whose write offsets wait to be saved
/// let go of a name about to be deleted; the offsets are not saved.
void forgetDeletedName(GlContext* ctx, uint32_t id) {
  TransformFeedbackObject* pending = ctx->lastDrawTransformFeedback;
  if (pending && pending->name == id) {
    ctx->lastDrawTransformFeedback = nullptr;
    releaseTransformFeedbackObject(ctx, pending);
  }
  TransformFeedbackObject* bound = ctx->currentTransformFeedback;
  if (bound && bound->name == id)
    setBoundObject(ctx, objectOf(ctx->transformFeedbackTable, 0));
}

} // namespace

void APIENTRY glGenTransformFeedbacks(GLsizei n, GLuint* ids) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !checkNameCount(ctx, n))
    return;
  generateNames(ctx, ctx->transformFeedbackTable, n, ids, FailedGeneration::WriteZeros);
}

void APIENTRY glBindTransformFeedback(GLenum target, GLuint id) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  if (target != GL_TRANSFORM_FEEDBACK) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  TransformFeedbackObject* bound = ctx->currentTransformFeedback;
  if (!bound || bound->state == kTransformFeedbackActive || !ctx->transformFeedbackTable) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  TransformFeedbackObject* obj =
      id == 0 ? objectOf(ctx->transformFeedbackTable, 0) : objectForBind(ctx, id);
  if (obj)
    setBoundObject(ctx, obj);
}

void APIENTRY glDeleteTransformFeedbacks(GLsizei n, const GLuint* ids) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !checkNameCount(ctx, n) || !ctx->transformFeedbackTable)
    return;
  if (!noneCapturing(ctx, n, ids))
    return;
  for (GLsizei i = 0; i < n; ++i) {
    if (ids[i] == 0)
      continue;
    forgetDeletedName(ctx, ids[i]);
    deleteObjectNames(ctx->transformFeedbackTable, ctx, ids[i], 1);
  }
}

GLboolean APIENTRY glIsTransformFeedback(GLuint id) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || id == 0 || !ctx->transformFeedbackTable)
    return GL_FALSE;
  return objectOf(ctx->transformFeedbackTable, id) ? GL_TRUE : GL_FALSE;
}

} // namespace qa
