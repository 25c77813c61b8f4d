// glGenVertexArrays, glIsVertexArray, glBindVertexArray and
// glDeleteVertexArrays (their ARB and OES aliases share them).
#include "core/context/ContextFlush.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/VertexArrayObject.h"
#include "core/resources/detail/EntryChecks.h"

namespace qa {
namespace {

using detail::flushPendingVertices;
using detail::outsideBeginEnd;
using detail::checkNameCount;

/// The current object is deleted: the default one becomes current and the
/// binding's reference goes.
void unbindDeletedCurrent(GlContext* ctx, uint32_t name) {
  VertexArrayObject* current = ctx->vertexArrayBindings.current;
  if (!current || current->name != name)
    return;
  markVertexArraySwitchDirty(ctx, ctx->defaultVertexArray);
  ctx->vertexArrayBindings.current = ctx->defaultVertexArray;
  releaseObjectReference(ctx, current);
}

} // namespace

void APIENTRY glGenVertexArrays(GLsizei n, GLuint* arrays) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !outsideBeginEnd(ctx) || !checkNameCount(ctx, n))
    return;
  NameTableLock lock(ctx->vertexArrayTable);
  generateNames(ctx, ctx->vertexArrayTable, n, arrays, FailedGeneration::WriteZeros);
}

GLboolean APIENTRY glIsVertexArray(GLuint array) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !outsideBeginEnd(ctx) || !ctx->vertexArrayTable || array == 0)
    return GL_FALSE;
  NameTableLock lock(ctx->vertexArrayTable);
  return findObject(ctx->vertexArrayTable, array) ? GL_TRUE : GL_FALSE;
}

void APIENTRY glBindVertexArray(GLuint array) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !outsideBeginEnd(ctx))
    return;
  flushPendingVertices(ctx);
  getVertexArrayForBind(ctx, array);
}

void APIENTRY glDeleteVertexArrays(GLsizei n, const GLuint* arrays) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !outsideBeginEnd(ctx) || !checkNameCount(ctx, n))
    return;
  flushPendingVertices(ctx);
  ObjectNameTable* table = ctx->vertexArrayTable;
  if (!table)
    return;
  for (GLsizei i = 0; i < n; ++i)
    if (arrays[i] != 0)
      unbindDeletedCurrent(ctx, arrays[i]);
  NameTableLock lock(table);
  for (GLsizei i = 0; i < n; ++i)
    if (arrays[i] != 0)
      deleteObjectNames(table, ctx, arrays[i], 1);
}

} // namespace qa
