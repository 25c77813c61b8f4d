// The least form of the texture-unit and vertex-array bindings.
#include "core/context/BindingServices.h"

#include "core/context/ContextSharing.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectKinds.h"

namespace qa {
namespace {

// The object of a name in a context's table, made on first bind for a
// generated name, with one reference taken for the binding when asked;
// null (with GL_INVALID_OPERATION) for a name never generated or without a
// table. Shared tables are searched and changed under their lock.
NamedObjectHeader* objectForBind(GlContext* ctx, ObjectNameTable* table, ObjectFactoryOps* factory,
                                 uint32_t name, bool retain) {
  NameTableLock lock(table);
  if (!table || !isNameGenerated(table, name)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  NamedObjectHeader* object = findObject(table, name);
  if (!object && insertNewObject(table, ctx, factory, name))
    object = findObject(table, name);
  if (object && retain)
    retainObject(object);
  return object;
}

BufferObject*& bufferSlot(GlContext* ctx, uint32_t targetIndex) {
  VertexArrayBindings& bindings = ctx->vertexArrayBindings;
  if (targetIndex == kElementArrayTargetIndex && bindings.current)
    return bindings.current->elementArrayBuffer;
  return bindings.buffers[targetIndex];
}

} // namespace

void initTextureUnitDefaults(GlContext* ctx) {
  TextureUnitState& units = ctx->textureUnits;
  units.activeUnit = 0;
  for (uint32_t target = 0; target < kTextureTargetCount; ++target) {
    TextureObject* texture = createTextureObject(ctx, 0, getTextureFactoryOps());
    units.defaultTextures[target] = texture;
    if (!texture) {
      recordGlError(ctx, GL_OUT_OF_MEMORY);
      continue;
    }
    texture->target = kTextureTargets[target];
    for (uint32_t unit = 0; unit < kTextureUnitCount; ++unit) {
      retainObject(texture);
      units.bindings[unit][target] = texture;
    }
  }
  for (SamplerObject*& sampler : units.samplers)
    sampler = nullptr;
}

void releaseTextureUnitBindings(GlContext* ctx) {
  TextureUnitState& units = ctx->textureUnits;
  for (auto& unit : units.bindings) {
    for (TextureObject*& binding : unit) {
      if (binding)
        releaseTextureReference(binding, ctx);
      binding = nullptr;
    }
  }
  for (TextureObject*& texture : units.defaultTextures) {
    if (texture)
      releaseTextureReference(texture, ctx);
    texture = nullptr;
  }
}

void releaseSamplerBindings(GlContext* ctx) {
  for (SamplerObject*& sampler : ctx->textureUnits.samplers) {
    if (sampler)
      releaseObjectReference(ctx, sampler);
    sampler = nullptr;
  }
}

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
        objectForBind(ctx, ctx->vertexArrayTable, getVertexArrayFactoryOps(), name, false));
    if (!vertexArray)
      return nullptr;
  }
  ctx->vertexArrayBindings.current = vertexArray;
  return vertexArray;
}

void bindBufferCore(GlContext* ctx, uint32_t targetIndex, uint32_t name) {
  if (targetIndex >= kBufferTargetCount)
    return;
  BufferObject* buffer = nullptr;
  if (name != 0) {
    buffer = static_cast<BufferObject*>(
        objectForBind(ctx, ctx->bufferTable, getBufferFactoryOps(), name, true));
    if (!buffer)
      return;
  }
  BufferObject*& slot = bufferSlot(ctx, targetIndex);
  BufferObject* former = slot;
  slot = buffer;
  if (former)
    releaseObjectReference(ctx, former);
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
