// Vertex array objects: defaults, life and the binding operations.
#include "core/resources/VertexArrayObject.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectKinds.h"
#include "hw/GpuContextState.h"
#include "hw/HardwareDirtyBits.h"

#include <cstdlib>
#include <new>

namespace qa {
namespace {

/// The default format of a run of slots.
struct SlotDefault {
  uint32_t firstSlot;
  uint32_t lastSlot;
  int32_t size;
  GLenum type;
  uint8_t normalized;
  uint32_t elementBytes;
  uint16_t fetchFormat;
  int32_t bindingStride;
};

constexpr SlotDefault kSlotDefaults[] = {
    {0, 15, 4, GL_FLOAT, 0, 16, 0x000, 16},
    {kSlotPosition, kSlotPosition, 4, GL_FLOAT, 0, 16, 0x000, 16},
    {kSlotNormal, kSlotNormal, 3, GL_FLOAT, 1, 12, 0x040, 12},
    {kSlotColor, kSlotColor, 4, GL_FLOAT, 1, 16, 0x000, 16},
    {kSlotSecondaryColor, kSlotSecondaryColor, 3, GL_FLOAT, 1, 12, 0x040, 12},
    {kSlotFogCoord, kSlotFogCoord, 1, GL_FLOAT, 0, 4, 0x0D8, 4},
    {kSlotTexCoord0, kSlotTexCoord0 + 7, 4, GL_FLOAT, 0, 16, 0x000, 16},
    // One unsigned byte read as an unnormalised float.
    {kSlotEdgeFlag, kSlotEdgeFlag, 1, GL_UNSIGNED_BYTE, 0, 4, 0x14A, 1},
    {kSlotColorIndex, kSlotColorIndex, 1, GL_FLOAT, 0, 4, 0x0D8, 4},
};

bool isNamedBuffer(const BufferObject* buffer) { return buffer && buffer->name != 0; }

bool isCurrent(const GlContext* ctx, const VertexArrayObject* vao) {
  return ctx->vertexArrayBindings.current == vao;
}

/// Drops a binding's reference of a named buffer; the last one ends it.
void releaseBuffer(GlContext* ctx, BufferObject* buffer) {
  if (isNamedBuffer(buffer))
    releaseObjectReference(ctx, buffer);
}

/// The buffer step shared by both attach operations: the old buffer's
/// reference goes, the new one's comes, and mask follows the new buffer
/// into bufferBackedMask. Under the buffer table's lock when asked.
void replaceBindingBuffer(GlContext* ctx, VertexArrayObject* vao, VertexBufferBinding& binding,
                          BufferObject* buffer, uint32_t mask, bool lock) {
  NameTableLock tableLock(lock ? ctx->bufferTable : nullptr);
  releaseBuffer(ctx, binding.buffer);
  if (isNamedBuffer(buffer)) {
    retainObject(buffer);
    binding.buffer = buffer;
    vao->bufferBackedMask |= mask;
  } else {
    binding.buffer = ctx->defaultBufferObject;
    vao->bufferBackedMask &= ~mask;
  }
  vao->recomputeEnabledBufferBacked();
}

/// The same buffer: null and the name-0 object both mean none.
bool sameBuffer(const BufferObject* a, const BufferObject* b) {
  return a == b || (!isNamedBuffer(a) && !isNamedBuffer(b));
}

VertexArrayObject* allocateVertexArray(GlContext* ctx, uint32_t name, ObjectFactoryOps* factory) {
  void* memory = std::calloc(1, sizeof(VertexArrayObject));
  if (!memory) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  VertexArrayObject* vao = new (memory) VertexArrayObject();
  vao->name = name;
  vao->factory = factory;
  vao->refCount.store(1, std::memory_order_relaxed);
  for (VertexAttribSlot& slot : vao->attribs)
    slot.fetchFormat = VertexFetchFormat{};
  vao->initDefaults(ctx);
  return vao;
}

void freeVertexArray(VertexArrayObject* vao) {
  std::free(vao->label);
  std::free(vao);
}

/// Drops every buffer reference of an object that is going.
void releaseVertexArrayBuffers(GlContext* ctx, VertexArrayObject* vao) {
  for (VertexBufferBinding& binding : vao->bindings) {
    releaseBuffer(ctx, binding.buffer);
    binding.buffer = nullptr;
  }
  if (vao->elementArrayBuffer)
    releaseBuffer(ctx, vao->elementArrayBuffer);
  vao->elementArrayBuffer = nullptr;
}

} // namespace

void VertexArrayObject::initDefaults(GlContext* ctx) {
  for (const SlotDefault& row : kSlotDefaults) {
    for (uint32_t i = row.firstSlot; i <= row.lastSlot; ++i) {
      VertexAttribSlot& slot = attribs[i];
      slot.pointer = 0;
      slot.size = row.size;
      slot.userStride = 0;
      slot.type = row.type;
      slot.normalized = row.normalized;
      slot.bindingIndex = i;
      slot.relativeOffset = 0;
      slot.integer = 0;
      slot.isLong = 0;
      slot.componentOrder = GL_RGBA;
      slot.elementBytes = row.elementBytes;
      slot.elementEntry = 0;
      slot.fetchFormat.format = row.fetchFormat;
      slot.changed = 0;
      VertexBufferBinding& binding = bindings[i];
      binding.offset = 0;
      binding.stride = row.bindingStride;
      binding.divisor = 0;
      binding.buffer = ctx->defaultBufferObject;
      binding.attribMask = 1u << i;
      binding.changed = 0;
      binding.executionStamp = nullptr;
    }
  }
  elementArrayBuffer = nullptr;
  lockedFirst = 0;
  lockedCount = 0;
  enabledMask = 0;
  bufferBackedMask = 0;
  enabledBufferBackedMask = 0;
}

// The slot's bit moves with it, so that bufferBackedMask, which the
// binding masks feed, never calls a client pointer a buffer offset.
void VertexArrayObject::setAttribBinding(GlContext* ctx, uint32_t attrib, uint32_t binding) {
  VertexAttribSlot& slot = attribs[attrib];
  const uint32_t bit = 1u << attrib;
  if (slot.bindingIndex != binding) {
    bindings[slot.bindingIndex].attribMask &= ~bit;
    slot.bindingIndex = binding;
    slot.changed = 1;
    if (isCurrent(ctx, this))
      ctx->flags |= kContextFlagVertexBuffersDirty;
  }
  bindings[binding].attribMask |= bit;
  if (isNamedBuffer(bindings[binding].buffer))
    bufferBackedMask |= bit;
  else
    bufferBackedMask &= ~bit;
  recomputeEnabledBufferBacked();
}

void VertexArrayObject::setBindingDivisor(GlContext* ctx, uint32_t binding, uint32_t divisor) {
  VertexBufferBinding& target = bindings[binding];
  if (target.divisor != divisor) {
    target.divisor = divisor;
    target.changed = 1;
  }
  if (!isCurrent(ctx, this))
    return;
  ctx->vertexArrayBindings.arrayDirtyMask |= target.attribMask & enabledMask;
  ctx->flags |= kContextFlagVertexBuffersDirty;
}

VertexArrayObject* createVertexArrayObject(GlContext* ctx, uint32_t name, ObjectFactoryOps* factory) {
  return allocateVertexArray(ctx, name, factory);
}

void destroyVertexArrayObject(GlContext* ctx, VertexArrayObject* vertexArray) {
  releaseVertexArrayBuffers(ctx, vertexArray);
  ctx->vertexArrayBindings.mappedArrayMask &= ~kAllVertexArraySlots;
  freeVertexArray(vertexArray);
}

void createDefaultVertexArray(GlContext* ctx) {
  VertexArrayBindings& bindings = ctx->vertexArrayBindings;
  VertexArrayObject* vao = allocateVertexArray(ctx, 0, getVertexArrayFactoryOps());
  ctx->defaultVertexArray = vao;
  bindings.current = vao;
  bindings.drawTexVertexArray = nullptr;
}

void destroyDefaultVertexArrays(GlContext* ctx) {
  VertexArrayBindings& bindings = ctx->vertexArrayBindings;
  if (VertexArrayObject* vao = ctx->defaultVertexArray) {
    releaseVertexArrayBuffers(ctx, vao);
    freeVertexArray(vao);
  }
  if (bindings.current == ctx->defaultVertexArray)
    bindings.current = nullptr;
  ctx->defaultVertexArray = nullptr;
  if (VertexArrayObject* vao = bindings.drawTexVertexArray) {
    releaseVertexArrayBuffers(ctx, vao);
    freeVertexArray(vao);
  }
  bindings.drawTexVertexArray = nullptr;
}

VertexArrayObject* createInternalVertexArray(GlContext* ctx, uint32_t name, ObjectFactoryOps* factory) {
  return allocateVertexArray(ctx, name, factory);
}

void markVertexArraySwitchDirty(GlContext* ctx, VertexArrayObject* vertexArray) {
  const VertexArrayObject* current = ctx->vertexArrayBindings.current;
  const uint32_t slots = (current ? current->enabledMask : 0) | (vertexArray ? vertexArray->enabledMask : 0);
  ctx->vertexArrayBindings.arrayDirtyMask |= slots;
  ctx->flags |= kContextFlagArrayEnablesDirty;
  if (slots & kTexCoordSlotMask)
    ctx->flags |= kContextFlagTexCoordArraysDirty;
  ctx->flags |= kContextFlagVertexBuffersDirty | kContextFlagVertexElementsDirty;
}

VertexArrayObject* getVertexArrayForBind(GlContext* ctx, uint32_t name) {
  VertexArrayObject* found = ctx->defaultVertexArray;
  if (name != 0) {
    ObjectNameTable* table = ctx->vertexArrayTable;
    NameTableLock lock(table);
    if (!table || !isNameGenerated(table, name)) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return nullptr;
    }
    NamedObjectHeader* object = findObject(table, name);
    if (!object && insertNewObject(table, ctx, getVertexArrayFactoryOps(), name))
      object = findObject(table, name);
    if (!object)
      return nullptr;
    found = static_cast<VertexArrayObject*>(object);
    retainObject(found);
  }
  markVertexArraySwitchDirty(ctx, found);
  VertexArrayObject* previous = ctx->vertexArrayBindings.current;
  ctx->vertexArrayBindings.current = found;
  if (previous && previous->name != 0)
    releaseObjectReference(ctx, previous);
  return found;
}

VertexArrayObject* getVertexArrayForDsa(GlContext* ctx, uint32_t name) {
  ObjectNameTable* table = ctx->vertexArrayTable;
  if (name == 0 || !table || !isNameGenerated(table, name)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  NamedObjectHeader* object = findObject(table, name);
  if (!object && insertNewObject(table, ctx, getVertexArrayFactoryOps(), name))
    object = findObject(table, name);
  if (!object)
    return nullptr;
  retainObject(object);
  return static_cast<VertexArrayObject*>(object);
}

BufferObject* arrayBufferBinding(GlContext* ctx) {
  BufferObject* bound = ctx->vertexArrayBindings.buffers[0];
  return bound ? bound : ctx->defaultBufferObject;
}

void bindVertexBufferCore(GlContext* ctx, VertexArrayObject* vao, uint32_t binding, BufferObject* buffer,
                          uint64_t offset, int32_t stride, bool lock) {
  VertexBufferBinding& target = vao->bindings[binding];
  bool changed = false;
  if (target.offset != offset || target.stride != stride) {
    target.offset = offset;
    target.stride = stride;
    target.changed = 1;
    changed = true;
  }
  if (target.executionStamp != ctx->displayListExecution) {
    target.executionStamp = ctx->displayListExecution;
    changed = true;
  }
  const bool current = isCurrent(ctx, vao);
  if (sameBuffer(target.buffer, buffer)) {
    if (!current)
      return;
    ctx->vertexArrayBindings.arrayDirtyMask |= target.attribMask & vao->enabledMask;
    if (changed)
      ctx->flags |= kContextFlagVertexBuffersDirty;
    return;
  }
  replaceBindingBuffer(ctx, vao, target, buffer, target.attribMask, lock);
  if (!current)
    return;
  ctx->vertexArrayBindings.arrayDirtyMask |= target.attribMask & vao->enabledMask;
  ctx->flags |= kContextFlagVertexBuffersDirty;
}

void attachArrayBuffer(GlContext* ctx, VertexArrayObject* vao, BufferObject* buffer, uint32_t binding,
                       uint32_t slotBit, bool lock) {
  VertexBufferBinding& target = vao->bindings[binding];
  // Every pointer call stamps its binding: a list's replay points arrays
  // at its vertex store with client pointers that are offsets into it.
  target.executionStamp = ctx->displayListExecution;
  if (sameBuffer(target.buffer, buffer))
    return;
  replaceBindingBuffer(ctx, vao, target, buffer, slotBit, lock);
}

void commitVertexArrayChanges(GlContext* ctx, HardwareDirtyBits* hardwareDirty) {
  VertexArrayBindings& arrays = ctx->vertexArrayBindings;
  if (ctx->flags & kContextFlagVertexBuffersDirty) {
    const VertexArrayObject* vao = arrays.current;
    arrays.allArraysBufferBacked = vao && vao->enabledBufferBackedMask == vao->enabledMask;
    if (hardwareDirty)
      hardwareDirty->pipelineDirty |= kPipelineDirtyVertexBuffers;
  }
  if ((ctx->flags & kContextFlagVertexElementsDirty) && hardwareDirty)
    hardwareDirty->pipelineDirty |= kPipelineDirtyVertexElements;
  ctx->flags &= ~(kContextFlagVertexBuffersDirty | kContextFlagVertexElementsDirty);
}

void raiseVertexInputFlags(void* context) {
  static_cast<GlContext*>(context)->flags |= kContextFlagVertexBuffersDirty | kContextFlagVertexElementsDirty;
}

void commitVertexArrayChanges(GlContext* ctx) {
  // Only a context with a command buffer has a hardware half in its region.
  HardwareDirtyBits* dirty = nullptr;
  if (ctx->commandBuffer)
    dirty = &std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion))->hardware.dirty;
  commitVertexArrayChanges(ctx, dirty);
}

} // namespace qa
