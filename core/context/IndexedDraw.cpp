// Indexed draw set-up.
#include "core/context/IndexedDraw.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "hw/GpuResource.h"

namespace qa {

namespace {

/// Where one draw's indices come from.
struct ChosenSource {
  const void* descriptor;
  uint8_t offsetMode;
  uint64_t offset;
};

void setClientIndices(IndexedDrawState& draw, const void* data, uint64_t bytes) {
  draw.clientIndices = {data, data, 0, bytes, 0};
}

/// Whether the bytes at offset lie inside the store, compared in 64 bits:
/// the application's offset is a pointer-sized value.
bool rangeInsideStore(const resources::BufferStore* store, uint64_t offset, uint64_t bytes) {
  return offset <= store->length && bytes <= store->length - offset;
}

/// Indices at a misaligned offset of a store are read through a CPU
/// mapping, so the hardware never sees a misaligned index offset. The range
/// must lie inside the store. False when nothing can be drawn.
bool mapMisalignedIndices(GlContext* ctx, resources::BufferStore* store, uint64_t offset, uint64_t bytes) {
  if (!rangeInsideStore(store, offset, bytes))
    return false;
  resources::StoreContext stores = storeContextFor(ctx);
  const uint8_t* mapping =
      store->uploader ? static_cast<const uint8_t*>(store->map(stores, kMapAccessReadWrite)) : store->cpuPointer;
  if (!mapping) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  setClientIndices(ctx->indexedDraw, mapping + offset, bytes);
  return true;
}

/// The store the indices are read from: the bound element buffer's (null
/// with no storage), else an active captured index buffer's, else none for
/// client memory.
bool findIndexStore(const IndexedDrawState& draw, BufferObject* elements,
                    resources::BufferStore*& store) {
  store = nullptr;
  if (elements && elements->name != 0) {
    store = &elements->store;
    return store->uploader || store->cpuPointer || store->length;
  }
  const IndexBufferCapture& capture = draw.capturedIndexBuffer;
  if (capture.active == 1 && capture.store)
    store = capture.store;
  return true;
}

/// Chooses the index source; false when nothing can be drawn.
bool chooseIndexSource(GlContext* ctx, BufferObject* elements, const void* indices,
                       uint64_t bytes, uint32_t indexSize, ChosenSource& out) {
  IndexedDrawState& draw = ctx->indexedDraw;
  resources::BufferStore* store;
  if (!findIndexStore(draw, elements, store))
    return false;
  if (!store) {
    if (!indices)
      return false;
    setClientIndices(draw, indices, bytes);
    out = {&draw.clientIndices, 0, 0};
    return true;
  }
  const uint64_t offset = reinterpret_cast<uintptr_t>(indices);
  if ((offset & (indexSize - 1)) == 0) {
    // Like a misaligned range, an aligned one must lie inside the store.
    if (!rangeInsideStore(store, offset, bytes))
      return false;
    out = {store, 1, offset};
    return true;
  }
  if (!mapMisalignedIndices(ctx, store, offset, bytes))
    return false;
  out = {&draw.clientIndices, 0, 0};
  return true;
}

void markIndexStateDirty(GlContext* ctx) { ctx->flags |= kContextFlagIndexStateDirty; }

/// The draw-parameter bytes and the base vertex of the hardware context.
void updateDrawParameters(VertexDrawParameters& parameters, int32_t baseVertex) {
  parameters.bytes[0] = 0;
  if (!parameters.programReadsDrawParameters)
    return;
  parameters.bytes[1] = 0;
  if (baseVertex == parameters.baseVertex)
    return;
  parameters.baseVertex = baseVertex;
  parameters.dirty |= kDrawParametersBaseVertexDirty;
}

} // namespace

void drawElementsCore(GlContext* ctx, GLenum mode, GLsizei count, GLenum type, uint32_t indexSize,
                      uint32_t indexFormat, uint32_t fixedRestartIndex, GLsizei drawCount,
                      const void* indices, GLint baseVertex) {
  const VertexArrayObject* vertexArray = ctx->vertexArrayBindings.current;
  BufferObject* elements = vertexArray ? vertexArray->elementArrayBuffer : nullptr;
  // A mapped element buffer can be drawn from only while the mapping is
  // persistent.
  if (elements && elements->mapped && !(elements->accessFlags & GL_MAP_PERSISTENT_BIT)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (count == 0)
    return;
  IndexedDrawState& draw = ctx->indexedDraw;
  draw.perDrawWord = 0;
  // In 64 bits: no element count overflows the byte count.
  uint64_t bytes = uint64_t(uint32_t(count)) * indexSize;
  ChosenSource chosen;
  if (!chooseIndexSource(ctx, elements, indices, bytes, indexSize, chosen))
    return;

  if (type != draw.indexType) {
    draw.indexType = type;
    draw.indexFormat = indexFormat;
    markIndexStateDirty(ctx);
  }
  draw.source = chosen.descriptor;
  draw.offsetMode = chosen.offsetMode;
  draw.offset = chosen.offset;
  draw.indexByteCount = bytes;
  draw.inProgress = 1;
  draw.elementCount = count;
  draw.baseVertex = baseVertex;
  if (draw.source != draw.previousSource) {
    markIndexStateDirty(ctx);
    draw.previousSource = draw.source;
  }
  draw.clearedWord = 0;
  draw.clearedByte = 0;
  draw.drawCount = drawCount;

  bool fixedRestart =
      (ctx->vertexArrayBindings.clientStateWord & kClientStateFixedRestartIndex) != 0;
  draw.restartIndex = fixedRestart ? fixedRestartIndex : draw.primitiveRestartIndex;
  updateDrawParameters(ctx->vertexDrawParameters, baseVertex);
  submitIndexedDraw(ctx, mode, count);
}

} // namespace qa
