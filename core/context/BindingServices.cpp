// The least form of the vertex-array bindings.
#include "core/context/BindingServices.h"

#include "core/context/ContextSharing.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectKinds.h"

namespace qa {
namespace {

// The object of a name in a context's table, made on first bind for a
// generated name; null (with GL_INVALID_OPERATION) for a name never
// generated or without a table. Shared tables are searched and changed
// under their lock.
NamedObjectHeader* objectForBind(GlContext* ctx, ObjectNameTable* table, ObjectFactoryOps* factory,
                                 uint32_t name) {
  NameTableLock lock(table);
  if (!table || !isNameGenerated(table, name)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  NamedObjectHeader* object = findObject(table, name);
  if (!object && insertNewObject(table, ctx, factory, name))
    object = findObject(table, name);
  return object;
}

BufferObject*& bufferSlot(GlContext* ctx, uint32_t targetIndex) {
  VertexArrayBindings& bindings = ctx->vertexArrayBindings;
  if (targetIndex == kElementArrayTargetIndex && bindings.current)
    return bindings.current->elementArrayBuffer;
  return bindings.buffers[targetIndex];
}

} // namespace

void createDefaultVertexArrayObject(GlContext* ctx) {
  ctx->defaultVertexArray = createVertexArrayObject(ctx, 0, getVertexArrayFactoryOps());
  ctx->vertexArrayBindings.current = ctx->defaultVertexArray;
}

void releaseDefaultVertexArrayObject(GlContext* ctx) {
  VertexArrayObject* vertexArray = ctx->defaultVertexArray;
  ctx->defaultVertexArray = nullptr;
  if (ctx->vertexArrayBindings.current == vertexArray)
    ctx->vertexArrayBindings.current = nullptr;
  if (vertexArray)
    destroyVertexArrayObject(ctx, vertexArray);
}

VertexArrayObject* getVertexArrayForBind(GlContext* ctx, uint32_t name) {
  VertexArrayObject* vertexArray = ctx->defaultVertexArray;
  if (name != 0) {
    vertexArray = static_cast<VertexArrayObject*>(
        objectForBind(ctx, ctx->vertexArrayTable, getVertexArrayFactoryOps(), name));
    if (!vertexArray)
      return nullptr;
  }
  ctx->vertexArrayBindings.current = vertexArray;
  return vertexArray;
}

bool requiresGeneratedNames(const GlContext* ctx) {
  return ctx->version.core33 || ctx->version.forwardCompat30;
}

BufferObject* getOrCreateBufferObject(GlContext* ctx, uint32_t name) {
  ObjectNameTable* table = ctx->bufferTable;
  NameTableLock lock(table);
  if (!table)
    return nullptr;
  if (NamedObjectHeader* object = findObject(table, name))
    return static_cast<BufferObject*>(object);
  if (requiresGeneratedNames(ctx) && !isNameGenerated(table, name)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  insertNewObject(table, ctx, getBufferFactoryOps(), name);
  return static_cast<BufferObject*>(findObject(table, name));
}

bool bindBufferCore(GlContext* ctx, uint32_t targetIndex, uint32_t name) {
  if (targetIndex >= kBufferTargetCount)
    return false;
  if (ctx->version.gles1 && targetIndex > kElementArrayTargetIndex) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return false;
  }
  BufferObject* buffer = nullptr;
  if (name != 0) {
    buffer = getOrCreateBufferObject(ctx, name);
    if (!buffer)
      return false;
  }
  BufferObject*& slot = bufferSlot(ctx, targetIndex);
  BufferObject* former = slot;
  if (former == buffer)
    return true;
  if (buffer)
    retainObject(buffer);
  slot = buffer;
  if (former)
    releaseObjectReference(ctx, former);
  return true;
}

BufferObject* boundBuffer(const GlContext* ctx, uint32_t targetIndex) {
  if (targetIndex >= kBufferTargetCount)
    return nullptr;
  const VertexArrayBindings& bindings = ctx->vertexArrayBindings;
  if (targetIndex == kElementArrayTargetIndex && bindings.current)
    return bindings.current->elementArrayBuffer;
  return bindings.buffers[targetIndex];
}

} // namespace qa
