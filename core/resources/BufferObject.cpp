//===- core/resources/BufferObject.cpp - GL buffer objects ----------------===//
#include "core/resources/BufferObject.h"

#include "core/context/BindingServices.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectKinds.h"
#include "core/resources/BufferGpuCopies.h"
#include "core/resources/IndexedBindingTable.h"
#include "core/resources/TextureObject.h"
#include "hw/BindingTables.h"
#include "hw/GpuContextState.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace qa {
namespace {

/// The notification of each numbered binding table, in the order of
/// GlContext::indexedBufferBindings.
constexpr void (*kIndexedTableNotifications[kIndexedBindingTargetCount])(GlContext*) = {
    flagUniformBlocksDirty,
    flagAtomicCounterBuffersDirty,
    flagBufferBackedBlocksDirty,
};

// The region in the context is raw storage, and it is treated as a GpuContextState only once the
// command buffer exists. Callers must accept null before that.
GpuContextState* gpuOf(GlContext* ctx) {
  if (!ctx->commandBuffer)
    return nullptr;
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

// Entries of the table may be null, so each is tested before its buffer is compared.
bool tableHolds(const IndexedBindingTable& table, const BufferObject* buffer) {
  for (int32_t i = 0; i < table.count; ++i) {
    const IndexedBufferBinding* binding = table.bindings[i];
    if (binding && binding->buffer == buffer)
      return true;
  }
  return false;
}

/// An enabled, buffer-backed attribute slot of the vertex array object
/// reads from a binding that holds the buffer.
bool feedsEnabledArray(const VertexArrayObject* vertexArray, const BufferObject* buffer) {
  if (!vertexArray)
    return false;
  // Clearing the lowest set bit visits only the enabled slots: a mask of binary 10100 gives slots
  // 2 and then 4. Each slot leads to its buffer through its binding index, which is range-checked
  // before use.
  for (uint32_t mask = vertexArray->enabledBufferBackedMask; mask; mask &= mask - 1) {
    const uint32_t binding = vertexArray->attribs[__builtin_ctz(mask)].bindingIndex;
    if (binding < kVertexArraySlotCount && vertexArray->bindings[binding].buffer == buffer)
      return true;
  }
  return false;
}

} // namespace

// The record lives in calloc memory with the object constructed in place, so it must end through
// destroyBufferObject, which runs the destructor and then free; a plain delete would not match.
BufferObject* createBufferObject(GlContext* ctx, uint32_t name, ObjectFactoryOps* factory) {
  void* memory = std::calloc(1, sizeof(BufferObject));
  if (!memory) {
    if (ctx)
      recordGlError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  BufferObject* buffer = new (memory) BufferObject();
  buffer->name = name;
  buffer->factory = factory;
  // This is the creator's reference. Relaxed order is enough because no other thread can reach the
  // object yet.
  buffer->refCount.store(1, std::memory_order_relaxed);
  buffer->usage = GL_STATIC_DRAW;
  buffer->access = ctx && ctx->version.gles ? GL_WRITE_ONLY : GL_READ_WRITE;
  noteBufferContentChanged(buffer);
  return buffer;
}

// One counter serves the buffers of every context, since contexts share buffer objects. It is
// separate from the counter of store generations, which tracks where the data lies rather than
// what it holds.
void noteBufferContentChanged(BufferObject* buffer) {
  static std::atomic<uint32_t> contentCounter{0};
  buffer->contentGeneration = nextGenerationStamp(contentCounter);
}

void destroyBufferObject(GlContext* ctx, BufferObject* buffer) {
  // Without a context an empty StoreContext is used, so the store is still released, only with no
  // command buffer to hand over.
  resources::StoreContext stores = ctx ? storeContextFor(ctx) : resources::StoreContext{};
  resources::releaseBufferStore(stores, buffer->store);
  std::free(buffer->label);
  buffer->~BufferObject();
  std::free(buffer);
}

void createDefaultBufferObject(GlContext* ctx) {
  BufferObject* buffer = createBufferObject(ctx, 0, getBufferFactoryOps());
  ctx->defaultBufferObject = buffer;
  if (!buffer)
    return;
  for (BufferObject*& point : ctx->vertexArrayBindings.buffers)
    point = buffer;
}

// The result borrows the address of the context's flag word and the context itself, so it must not
// outlive the context. The copy functions are set only with a hardware half; while they are null
// the store layer moves bytes through CPU maps.
resources::StoreContext storeContextFor(GlContext* ctx) {
  resources::StoreContext stores{};
  stores.gpu = gpuOf(ctx);
  stores.computeSharing = ctx->computeSharing;
  stores.invalidateOrphans = !ctx->version.gles || ctx->version.gles3x;
  stores.flags = &ctx->flags;
  if (stores.gpu)
    stores.copies = {resources::copyBufferOnGpu, resources::writeBufferThroughStaging, ctx};
  return stores;
}

bool isBufferBoundToActiveStage(const GlContext* ctx, const GpuResource* previousBlock) {
  const GpuContextState* gpu = gpuOf(const_cast<GlContext*>(ctx));
  return gpu && activeStageSurfacesReference(*gpu, previousBlock);
}

void notifyBufferStorageChanged(GlContext* ctx, BufferObject* buffer, const GpuResource* previousBlock) {
  // Buffer textures are refreshed first and regardless of the stage test below, which looks only
  // at buffer surface entries.
  if (refreshBufferTexturesOfStore(ctx, buffer))
    ctx->flags |= kBufferTextureChanged | kBufferTextureSurfaceDirty;
  if (isBufferBoundToActiveStage(ctx, previousBlock)) {
    for (uint32_t i = 0; i < kIndexedBindingTargetCount; ++i) {
      const IndexedBindingTable* table = ctx->indexedBufferBindings[i];
      // The position in the context's tables picks the notification, so both arrays must keep the
      // same order.
      if (table && tableHolds(*table, buffer))
        kIndexedTableNotifications[i](ctx);
    }
  }
  if (boundBuffer(ctx, kElementArrayTargetIndex) == buffer)
    ctx->flags |= resources::kElementArrayBufferDirty;
  // Once the bit is set the walk over the attributes could add nothing, so it is skipped.
  if (!(ctx->flags & kContextFlagVertexBuffersDirty) && feedsEnabledArray(ctx->vertexArrayBindings.current, buffer))
    ctx->flags |= kContextFlagVertexBuffersDirty;
}

} // namespace qa
