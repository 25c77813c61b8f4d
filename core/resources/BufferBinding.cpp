// Buffer names, the buffer targets and their GL entry points.
#include "core/resources/BufferBinding.h"

#include "core/context/BindingServices.h"
#include "core/context/ContextFlush.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/IndexedBindingTable.h"
#include "core/resources/TransformFeedbackObject.h"
#include "core/resources/VertexArrayObject.h"
#include "core/resources/detail/EntryChecks.h"

namespace qa {
namespace {

using detail::flushPendingVertices;
using detail::outsideBeginEnd;
using detail::checkNameCount;

/// Every buffer target, by binding-point index.
constexpr GLenum kBufferTargets[kBufferTargetCount] = {
    GL_ARRAY_BUFFER,
    GL_ELEMENT_ARRAY_BUFFER,
    GL_PIXEL_PACK_BUFFER,
    GL_PIXEL_UNPACK_BUFFER,
    GL_TRANSFORM_FEEDBACK_BUFFER,
    GL_COPY_READ_BUFFER,
    GL_COPY_WRITE_BUFFER,
    GL_UNIFORM_BUFFER,
    GL_TEXTURE_BUFFER,
    GL_DRAW_INDIRECT_BUFFER,
    GL_ATOMIC_COUNTER_BUFFER,
    GL_SHADER_STORAGE_BUFFER,
    GL_DISPATCH_INDIRECT_BUFFER,
    GL_QUERY_BUFFER,
    kGlParameterBuffer,
};
// A target's position in the table is its binding-point index. This check pins only the query
// slot, yet BufferData.cpp hard-codes others (uniform is 7, shader storage 11) and orders
// kUsageByTarget the same way, so a reordering has to change all of them together.
static_assert(kBufferTargets[kQueryBufferTargetIndex] == GL_QUERY_BUFFER, "the query-buffer index names its target");

} // namespace

// A linear search whose hit position is the answer: GL_UNIFORM_BUFFER gives 7. On failure index
// keeps the caller's value and the error is already recorded, so callers just return.
bool bufferTargetIndex(GlContext* ctx, GLenum target, uint32_t& index) {
  for (uint32_t i = 0; i < kBufferTargetCount; ++i) {
    if (kBufferTargets[i] == target) {
      index = i;
      return true;
    }
  }
  recordGlError(ctx, GL_INVALID_ENUM);
  return false;
}

namespace {

/// The vertex buffer bindings of the current vertex array object that hold
/// the buffer of name receive the name-0 object: the slots routed to them
/// are no longer buffer-backed, nor mapped for drawing.
void unbindFromCurrentVertexArray(GlContext* ctx, uint32_t name) {
  VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  if (!vao)
    return;
  for (uint32_t index = 0; index < kVertexArraySlotCount; ++index) {
    VertexBufferBinding& binding = vao->bindings[index];
    // Matching is by name, and one buffer may feed several slots, so the loop goes on after a hit.
    if (!binding.buffer || binding.buffer->name != name)
      continue;
    // Offset and stride are handed back as they were; only the buffer is replaced.
    bindVertexBufferCore(ctx, vao, index, nullptr, binding.offset, binding.stride, false);
    ctx->vertexArrayBindings.mappedArrayMask &= ~binding.attribMask;
  }
}

} // namespace

void unbindBufferName(GlContext* ctx, uint32_t name) {
  // No early exit: the same buffer can be bound to several targets at once.
  for (uint32_t index = 0; index < kBufferTargetCount; ++index) {
    BufferObject* bound = boundBuffer(ctx, index);
    if (bound && bound->name == name)
      bindBufferCore(ctx, index, 0);
  }
  unbindFromCurrentVertexArray(ctx, name);
  if (ctx->currentTransformFeedback)
    ctx->currentTransformFeedback->dropDeletedBuffer(ctx, name);
  for (IndexedBindingTable* table : ctx->indexedBufferBindings)
    if (table)
      table->unbindName(ctx, name);
}

void APIENTRY glGenBuffers(GLsizei n, GLuint* buffers) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !outsideBeginEnd(ctx) || !checkNameCount(ctx, n))
    return;
  NameTableLock lock(ctx->bufferTable);
  generateNames(ctx, ctx->bufferTable, n, buffers, FailedGeneration::WriteZeros);
}

GLboolean APIENTRY glIsBuffer(GLuint buffer) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !outsideBeginEnd(ctx) || !ctx->bufferTable)
    return GL_FALSE;
  NameTableLock lock(ctx->bufferTable);
  // A name that was generated but has no object yet answers GL_FALSE, since the lookup finds
  // objects, not reserved names.
  return buffer != 0 && findObject(ctx->bufferTable, buffer) ? GL_TRUE : GL_FALSE;
}

void APIENTRY glBindBuffer(GLenum target, GLuint buffer) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !outsideBeginEnd(ctx))
    return;
  // Vertices still pending were issued under the old binding, so they are drawn before it changes.
  // This happens even if the target then proves invalid.
  flushPendingVertices(ctx);
  uint32_t index = 0;
  if (!bufferTargetIndex(ctx, target, index))
    return;
  NameTableLock lock(ctx->bufferTable);
  bindBufferCore(ctx, index, buffer);
}

void APIENTRY glDeleteBuffers(GLsizei n, const GLuint* buffers) {
  GlContext* ctx = getLiveCurrentContext();
  // The count is tested before glBegin/glEnd, the reverse of glGenBuffers, so when both are wrong
  // the count check decides.
  if (!ctx || !checkNameCount(ctx, n) || !outsideBeginEnd(ctx))
    return;
  flushPendingVertices(ctx);
  ObjectNameTable* table = ctx->bufferTable;
  if (!table)
    return;
  NameTableLock lock(table);
  // All names are unbound before the first is deleted, under one holding of the lock. With {5, 0,
  // 7}, 5 and 7 leave their binding points, then both names go; 0 is skipped in both passes.
  for (GLsizei i = 0; i < n; ++i)
    if (buffers[i] != 0)
      unbindBufferName(ctx, buffers[i]);
  // Names are passed singly, with a count of 1, so that zeros in the array can be left out.
  for (GLsizei i = 0; i < n; ++i)
    if (buffers[i] != 0)
      deleteObjectNames(table, ctx, buffers[i], 1);
}

} // namespace qa
