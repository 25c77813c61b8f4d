// Buffer names and the buffer targets' bindings.
#include "core/context/BindingServices.h"

#include "core/context/ContextSharing.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectKinds.h"

namespace qa {
namespace {

// Resolves buffer names to objects and keeps each target's binding together with its reference.
// bindBufferCore gets the object from getOrCreateBufferObject, which searches or extends the name
// table under its lock, and then replaces the slot that bufferSlot picks; boundBuffer makes the
// same choice for reading. With a current vertex array object, the element-array slot lies in that
// object, so switching objects switches this binding too.
BufferObject*& bufferSlot(GlContext* ctx, uint32_t targetIndex) {
  VertexArrayBindings& bindings = ctx->vertexArrayBindings;
  if (targetIndex == kElementArrayTargetIndex && bindings.current)
    return bindings.current->elementArrayBuffer;
  return bindings.buffers[targetIndex];
}

} // namespace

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
  // The object is looked up again after insertion, so a failed creation comes back as null and
  // bindBufferCore leaves its slot untouched.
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
  BufferObject* buffer = ctx->defaultBufferObject;
  if (name != 0) {
    buffer = getOrCreateBufferObject(ctx, name);
    if (!buffer)
      return false;
  }
  BufferObject*& slot = bufferSlot(ctx, targetIndex);
  // An empty slot counts as the name-0 buffer, so unbinding a target that has nothing bound
  // returns early.
  BufferObject* former = slot ? slot : ctx->defaultBufferObject;
  if (former == buffer)
    return true;
  // Only named buffers are reference-counted; the vertex array object
  // keeps "no element buffer" as null.
  if (buffer && buffer->name != 0)
    retainObject(buffer);
  const bool elementArray = targetIndex == kElementArrayTargetIndex && ctx->vertexArrayBindings.current;
  slot = elementArray && buffer == ctx->defaultBufferObject ? nullptr : buffer;
  // Released last: if this was the final reference, the slot already points elsewhere when the
  // object ends.
  if (former && former->name != 0)
    releaseObjectReference(ctx, former);
  return true;
}

BufferObject* boundBuffer(const GlContext* ctx, uint32_t targetIndex) {
  if (targetIndex >= kBufferTargetCount)
    return nullptr;
  const VertexArrayBindings& bindings = ctx->vertexArrayBindings;
  BufferObject* bound = bindings.buffers[targetIndex];
  if (targetIndex == kElementArrayTargetIndex && bindings.current)
    bound = bindings.current->elementArrayBuffer;
  return bound ? bound : ctx->defaultBufferObject;
}

} // namespace qa
