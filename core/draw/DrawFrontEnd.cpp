// The draw front end: array draws, the indexed set-up and submission, the
// client-index upload and the buffer accounting around every draw.
#include "core/draw/DrawFrontEnd.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/Settings.h"
#include "core/draw/DrawEmission.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/draw/DrawValidation.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/draw/RenderModeCapture.h"
#include "core/draw/VertexFetch.h"
#include "core/resources/BufferObject.h"
#include "core/resources/BufferUploader.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TransformFeedbackObject.h"
#include "core/resources/TransformFeedbackProgram.h"
#include "core/resources/VertexArrayObject.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"

#include <algorithm>
#include <cstring>

namespace qa::draw {
namespace {

using resources::BufferStore;
using resources::StoreContext;

/// Client indices share blocks of at least this size.
constexpr uint64_t kIndexBlockBytes = 0x60000;
/// Allocation usage of index upload blocks.
constexpr uint32_t kIndexUploadUsage = 41;
// Store lengths and index offsets are kept in 32 bits. Sizes are computed in 64 bits and compared
// with this limit before they are narrowed, so that they cannot wrap.
constexpr uint64_t kMaxStoreBytes = 0xFFFFFFFFull;

// While either setting is on, the second half of a split array draw goes through validation again
// and does not reuse that of the first half.
bool perPrimitiveFlushes() {
  const SettingsValues& s = settings();
  return s.OGL_finishPerPrimitive || s.OGL_flushCommandBufferPerPrimitive;
}

VertexArrayObject* currentVertexArray(GlContext* ctx) { return ctx->vertexArrayBindings.current; }

/// The attributes the vertex stage reads: the enabled arrays of the current
/// object, until the programs report their inputs.
uint32_t vertexInputMask(GlContext* ctx) {
  const VertexArrayObject* vao = currentVertexArray(ctx);
  return vao ? vao->enabledMask : 0;
}

// Memory behind a client array can change without any GL call, so no state change would announce
// it. The vertex buffers are therefore marked dirty on every draw that reads such an array. With
// enabled arrays 0b0111 and buffer-backed ones 0b0101, attribute 1 remains and sets the flag.
void markClientArraysDirty(GlContext* ctx) {
  const VertexArrayObject* vao = currentVertexArray(ctx);
  const uint32_t bufferArrays = vao ? vao->enabledBufferBackedMask : 0;
  if (vertexInputMask(ctx) & ~bufferArrays)
    ctx->flags |= kFlagVertexBuffersDirty;
}

void setDrawParameterBase(GlContext* ctx, int32_t value, bool indexed) {
  VertexDrawParameters& hw = ctx->vertexDrawParameters;
  hw.bytes[0] = 0;
  // Programs that don't read the base vertex stop here, so their draws neither touch the stored
  // value nor make it dirty. For the others only a changed value sets the dirty bit, and repeated
  // draws with the same base cost no update.
  if (!drawState(ctx).program.readsBaseVertex)
    return;
  hw.bytes[1] = indexed ? 1 : 0;
  if (hw.baseVertex != value) {
    hw.baseVertex = value;
    hw.dirty |= kDrawParametersBaseVertexDirty;
  }
}

// Must run before endDrawBufferAccess, which zeroes both uploadedVertexCount and
// advanceInstanceBase; in the other order the stream positions would stand still.
void advanceStreamCounters(DrawParameters& p) {
  p.streamVertexBase += p.uploadedVertexCount;
  if (p.advanceInstanceBase)
    p.streamInstanceBase += 1;
}

// Points the store at the caller's memory without copying or owning it. Clearing gpuBacked is what
// makes submitIndexedDraw upload the data. The caller keeps length within kMaxStoreBytes, as it is
// narrowed to 32 bits here.
void describeClientMemory(BufferStore& store, const void* pointer, uint64_t length) {
  store.systemData = const_cast<void*>(pointer);
  store.cpuPointer = static_cast<uint8_t*>(store.systemData);
  store.gpuBacked = 0;
  store.dataOffset = 0;
  store.length = uint32_t(length);
}

void returnToClientMemory(BufferStore& store) {
  store.gpuBacked = 0;
  store.cpuPointer = static_cast<uint8_t*>(store.systemData);
  store.dataOffset = 0;
}

/// The element-by-element copy that skips restart indices in the range.
template <typename Index>
void copySkippingRestart(uint8_t* to, const uint8_t* from, uint64_t bytes, uint32_t cut, uint32_t& low,
                         uint32_t& high) {
  // The scan starts with the range inside out, low at the largest index value and high at 0. The
  // first ordinary index corrects both, so low > high afterwards means that none was found. For 5,
  // 0xFFFF, 2 with a cut of 0xFFFF the result is 2 to 5.
  low = uint32_t(Index(~Index(0)));
  high = 0;
  for (uint64_t at = 0; at + sizeof(Index) <= bytes; at += sizeof(Index)) {
    Index value;
    // Client index pointers need not be aligned to the index size, so the values are moved with
    // memcpy and not read through an Index pointer.
    std::memcpy(&value, from + at, sizeof(Index));
    std::memcpy(to + at, &value, sizeof(Index));
    // The restart index is copied like the others, since the hardware has to see it, but it names
    // no vertex and would stretch the range to its own value.
    if (uint32_t(value) == cut)
      continue;
    low = std::min<uint32_t>(low, value);
    high = std::max<uint32_t>(high, value);
  }
}

/// Copies the indices into the upload position and records their range.
IndexUpload copyIndices(GlContext* ctx, uint8_t* to, const uint8_t* from, uint64_t bytes) {
  DrawState& state = drawState(ctx);
  DrawParameters& p = state.params;
  // Needs no scan when the caller supplied the range, and does none for byte indices. Ready is
  // then returned even if the data holds nothing but restart indices.
  if (p.rangeKnown || p.indexType == GL_UNSIGNED_BYTE) {
    std::memcpy(to, from, size_t(bytes));
    return IndexUpload::Ready;
  }
  uint32_t low = 0, high = 0;
  const bool sixteen = p.indexType == GL_UNSIGNED_SHORT;
  if (state.primitiveRestartMode) {
    if (sixteen)
      copySkippingRestart<uint16_t>(to, from, bytes, state.cutIndex, low, high);
    else
      copySkippingRestart<uint32_t>(to, from, bytes, state.cutIndex, low, high);
  } else if (sixteen) {
    resources::copyIndicesWithRange16(to, from, bytes, low, high);
  } else {
    resources::copyIndicesWithRange32(to, from, bytes, low, high);
  }
  // Only restart indices: the scan's start values are no range, and the
  // client-array upload must not read from them.
  if (low > high)
    return IndexUpload::NothingToDraw;
  // The upload runs before the vertex arrays are committed, so the range found here is already in
  // place for that step.
  p.rangeStart = low;
  p.rangeEnd = high;
  p.rangeKnown = 1;
  return IndexUpload::Ready;
}

/// The indexed set-up's index source; false when nothing is drawn (an
/// error is then recorded where one is due).
bool chooseIndexSource(GlContext* ctx, uint32_t& count, uint32_t size, const void* indices) {
  DrawParameters& p = drawState(ctx).params;
  BufferObject* elements = currentVertexArray(ctx)->elementArrayBuffer;
  const uint64_t offset = uint64_t(reinterpret_cast<uintptr_t>(indices));
  if (elements && elements->name) {
    // An empty element buffer draws nothing and records no error, and neither does an offset
    // beyond 32 bits. The caller sees only false.
    if (elements->store.length == 0)
      return false;
    if (offset > kMaxStoreBytes)
      return false;
    p.indicesInBuffer = 1;
    p.indexOffset = uint32_t(offset);
    p.indexSource = &elements->store;
    return true;
  }
  if (!indices)
    return false;
  // Widened before multiplying: 0x40000000 indices of 4 bytes make 0x100000000, which is over the
  // limit and gives GL_OUT_OF_MEMORY. In 32 bits the product would be 0 and pass.
  const uint64_t bytes = uint64_t(count) * size;
  if (bytes > kMaxStoreBytes) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  describeClientMemory(p.clientIndexStore, indices, bytes);
  p.indicesInBuffer = 0;
  p.indexOffset = 0;
  p.indexSource = &p.clientIndexStore;
  return true;
}

/// Buffer indices at an offset that is not a multiple of the index size
/// are read through a CPU mapping, as client memory: only the whole indices
/// before the end of the store are taken.
bool realignBufferIndices(GlContext* ctx, uint32_t& count, uint32_t size) {
  DrawParameters& p = drawState(ctx).params;
  BufferStore& source = *p.indexSource;
  uint8_t* data = source.cpuPointer ? source.cpuPointer + source.dataOffset : mapStoreData(ctx, source);
  if (!data) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  // The division drops a trailing partial index. A store of 10 bytes read from offset 3 with
  // 2-byte indices has 7 bytes left, which is 3 whole indices. An offset at or past the end leaves
  // 0 and avoids the unsigned underflow of the subtraction.
  const uint64_t available = p.indexOffset < source.length ? (source.length - p.indexOffset) / size : 0;
  count = uint32_t(std::min<uint64_t>(count, available));
  if (count == 0)
    return false;
  describeClientMemory(p.clientIndexStore, data + p.indexOffset, uint64_t(count) * size);
  p.indicesInBuffer = 0;
  p.indexOffset = 0;
  p.indexSource = &p.clientIndexStore;
  // The count may have shrunk, so the byte size and vertex count that the set-up stored before
  // this call are written again. The caller's count shrinks too, through the reference.
  p.indexBytes = uint64_t(count) * size;
  p.vertexCount = count;
  return true;
}

/// Advances the index upload stream past the indices just drawn; the store
/// describes client memory again.
void commitIndexUpload(DrawParameters& p) {
  BufferStore& store = p.clientIndexStore;
  if (BufferUploader* up = store.uploader) {
    up->previousOffset = up->offset;
    // The next upload starts on a multiple of 4, which suits each index size. Three 16-bit indices
    // from offset 0 take 6 bytes, and (0 + 6 + 3) rounded down to a multiple of 4 gives 8.
    up->offset = uint32_t((uint64_t(up->offset) + p.indexBytes + 3) & ~uint64_t(3));
  }
  returnToClientMemory(store);
}

// Creates the uploader on first use and keeps it in the store for later draws. Null, when there is
// no hardware half or no factory, is for the caller to handle; the next call then tries again.
BufferUploader* uploaderFor(GlContext* ctx, BufferStore& store) {
  if (!store.uploader) {
    GpuContextState* gpu = gpuState(ctx);
    BufferUploaderFactory* factory = gpu ? gpu->uploaderFactory : nullptr;
    store.uploader = factory ? factory->create() : nullptr;
  }
  return store.uploader;
}

} // namespace

void beginInstancedDraw(GlContext* ctx, uint32_t instanceCount, uint32_t baseInstance) {
  DrawParameters& p = drawState(ctx).params;
  // With the setting off the count handed in is ignored and 0 is stored. endInstancedDraw goes
  // back to the setting's own value, so both functions must read the same setting.
  p.instanceCount = settings().OGL_instanceCountOverrideRender ? instanceCount : 0;
  p.baseInstance = baseInstance;
}

void endInstancedDraw(GlContext* ctx) {
  DrawParameters& p = drawState(ctx).params;
  p.instanceCount = uint32_t(settings().OGL_instanceCountOverrideRender);
  p.baseInstance = 0;
}

namespace {

bool capturing(const GlContext* ctx) {
  const TransformFeedbackObject* bound = ctx->currentTransformFeedback;
  return bound && bound->state == kTransformFeedbackActive;
}

/// While capture runs, the CPU-side write positions advance by what the
/// draw captured.
void countCapturedVertices(GlContext* ctx, uint32_t mode, uint32_t count) {
  TransformFeedbackObject* bound = ctx->currentTransformFeedback;
  if (bound && bound->state == kTransformFeedbackActive)
    accumulateTransformFeedbackVertices(bound, mode, count, drawState(ctx).params.instanceCount);
}

} // namespace

// Uses the current transform feedback object without a null test, so callers ask capturing first.
// The result is true in every case.
bool unmapTransformFeedbackBuffers(GlContext* ctx) {
  StoreContext stores = storeContextFor(ctx);
  for (TransformFeedbackBinding& binding : ctx->currentTransformFeedback->bindings)
    if (binding.buffer)
      binding.buffer->store.unmap(stores);
  return true;
}

void drawArraysFrontEnd(GlContext* ctx, uint32_t mode, int32_t first, int32_t count) {
  DrawState& state = drawState(ctx);
  DrawParameters& p = state.params;
  if (capturing(ctx))
    unmapTransformFeedbackBuffers(ctx);
  // An array draw knows its vertex range from the start: rangeStart is first and vertexCount gives
  // its length. It has to be stored before commitVertexArrayChanges, which prepares the arrays for
  // this draw.
  p.vertexCount = uint32_t(count);
  p.rangeStart = uint32_t(first);
  p.rangeKnown = 1;
  p.indexed = 0;
  p.baseVertex = 0;
  setDrawParameterBase(ctx, first, false);
  markClientArraysDirty(ctx);
  draw::commitVertexArrayChanges(ctx);
  const uint32_t start = uint32_t(first);
  const uint32_t n = uint32_t(count);
  const bool capture = renderModeCaptureDelivers(ctx);
  if (capture && !prepareCapturedDraw(ctx, n))
    return;
  // Array draws have no index stream for the hardware to compare, so the restart index is applied
  // here by splitting the draw. Vertices 10 to 19 with restart index 14 become 10 to 13 and 15 to
  // 19, and vertex 14 is left out. A restart index at either end yields one piece.
  if (state.primitiveRestartMode == kRestartEnabled) {
    const uint32_t restart = restartIndex(ctx);
    const uint32_t end = start + n;
    if (restart >= end || restart < start) {
      if (n)
        emitDrawArrays(ctx, start, n, mode);
    } else {
      if (restart != start) {
        emitDrawArrays(ctx, start, restart - start, mode);
        // The second piece has the same state as the first, so its validation can be skipped
        // unless something is flushed per primitive. The flag is cleared below even if no second
        // piece follows, since the next draw must validate.
        p.skipDrawValidation = perPrimitiveFlushes() ? 0 : 1;
      }
      if (end - restart - 1)
        emitDrawArrays(ctx, restart + 1, end - restart - 1, mode);
      p.skipDrawValidation = 0;
    }
  } else {
    emitDrawArrays(ctx, start, n, mode);
  }
  advanceStreamCounters(p);
  if (capture)
    deliverCapturedDraw(ctx, mode, n);
  endDrawBufferAccess(ctx);
  countCapturedVertices(ctx, mode, n);
  p.indexed = 0;
}

// The type must already have been accepted by the caller, because the result of indexTypeInfo
// isn't looked at here. The steps choose the index source, record the draw's parameters, realign
// the source if needed and end in submitIndexedDraw.
void setupIndexedDraw(GlContext* ctx, uint32_t mode, int32_t count, GLenum type, const IndexRange& range,
                      const void* indices, int32_t baseVertex) {
  IndexTypeInfo info{};
  indexTypeInfo(type, info);
  DrawState& state = drawState(ctx);
  DrawParameters& p = state.params;
  if (mappedWithoutPersistence(currentVertexArray(ctx)->elementArrayBuffer)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  uint32_t n = uint32_t(count);
  if (n == 0 || !chooseIndexSource(ctx, n, info.size, indices))
    return;
  if (type != p.indexType) {
    p.indexType = type;
    p.indexSizeShift = info.shift;
    ctx->flags |= kFlagIndexBufferDirty;
  }
  p.indexBytes = uint64_t(n) * info.size;
  p.indexed = 1;
  p.vertexCount = n;
  p.baseVertex = baseVertex;
  // Index sizes are powers of two: the low bits say whether the offset is
  // aligned, without a division on every draw.
  if (p.indicesInBuffer && (p.indexOffset & (info.size - 1)) && !realignBufferIndices(ctx, n, info.size)) {
    p.indexed = 0;
    return;
  }
  // Taken only now because realignBufferIndices may have switched the source from the element
  // buffer to the client store.
  p.indexStore = p.indexSource;
  // The validators' index-buffer command names the store it was sent for.
  const GpuContextState* gpu = gpuState(ctx);
  if (!gpu || p.indexStore != gpu->hardware.indexDraw.lastEmittedStore)
    ctx->flags |= kFlagIndexBufferDirty;
  p.rangeStart = range.start;
  p.rangeEnd = range.end;
  p.rangeKnown = range.known;
  // The fixed-index mode takes the restart value that belongs to the index type and wins over the
  // value set by the application. The copy of client indices compares against cutIndex, so it has
  // to be set before the draw is submitted.
  state.cutIndex = (state.primitiveRestartMode & kRestartFixedIndex) ? info.fixedRestartIndex : restartIndex(ctx);
  setDrawParameterBase(ctx, baseVertex, true);
  submitIndexedDraw(ctx, mode, n);
}

void submitIndexedDraw(GlContext* ctx, uint32_t mode, uint32_t count) {
  DrawState& state = drawState(ctx);
  DrawParameters& p = state.params;
  if (capturing(ctx))
    unmapTransformFeedbackBuffers(ctx);
  // Indices the GPU can't read yet are uploaded first, since the upload may find the vertex range
  // and may mark the index buffer dirty. Both are needed by the commits below. If all indices are
  // restarts the draw ends here without an error; only a failed upload records GL_OUT_OF_MEMORY.
  if (p.indexStore && !p.indexStore->gpuBacked) {
    const IndexUpload upload = uploadClientIndices(ctx);
    if (upload != IndexUpload::Ready) {
      if (upload == IndexUpload::Failed)
        recordGlError(ctx, GL_OUT_OF_MEMORY);
      if (p.indexStore == &p.clientIndexStore)
        returnToClientMemory(p.clientIndexStore);
      p.indexed = 0;
      return;
    }
  }
  commitIndexBufferChange(ctx);
  markClientArraysDirty(ctx);
  draw::commitVertexArrayChanges(ctx);
  const bool capture = renderModeCaptureDelivers(ctx);
  if (capture && !prepareCapturedDraw(ctx, count)) {
    p.indexed = 0;
    return;
  }
  if (state.primitiveRestartMode)
    emitIndexedDrawWithRestart(ctx, 0, count, mode);
  else
    emitIndexedDraw(ctx, 0, count, mode);
  if (capture)
    deliverCapturedDraw(ctx, mode, count);
  // Done after the emission, which still needs the store to describe the uploaded copy. Only the
  // shared client store goes back to client memory; an application's buffer keeps its GPU copy.
  if (p.indexStore == &p.clientIndexStore)
    commitIndexUpload(p);
  advanceStreamCounters(p);
  endDrawBufferAccess(ctx);
  countCapturedVertices(ctx, mode, count);
  p.indexed = 0;
}

uint8_t* mapStoreData(GlContext* ctx, BufferStore& store) {
  StoreContext stores = storeContextFor(ctx);
  auto* mapped = static_cast<uint8_t*>(store.map(stores, 0));
  return mapped ? mapped + store.dataOffset : nullptr;
}

IndexUpload uploadClientIndices(GlContext* ctx) {
  DrawParameters& p = drawState(ctx).params;
  BufferStore& store = *p.indexStore;
  BufferUploader* up = uploaderFor(ctx, store);
  if (!up)
    return IndexUpload::Failed;
  StoreContext stores = storeContextFor(ctx);
  const uint64_t length = store.length;
  // Client indices get a block of at least 0x60000 bytes, so many small draws can follow one
  // another in it; 600 bytes of indices still allocate the full block. A buffer object's own store
  // is allocated at its exact length.
  const uint64_t size = p.indicesInBuffer ? length : std::max(length, kIndexBlockBytes);
  if (size > kMaxStoreBytes)
    return IndexUpload::Failed;
  // Client uploads are appended behind earlier ones, as commitIndexUpload moves the offset on
  // after each draw. They can therefore be mapped unsynchronised, without waiting for the GPU to
  // finish with the earlier ranges.
  uint32_t access = p.indicesInBuffer ? kMapAccessWrite : kMapAccessWrite | kMapAccessUnsynchronised;
  // The sum is made in 64 bits so that an offset near the limit cannot wrap and appear to fit.
  // When the data doesn't fit, reserve decides how to go on, and the index buffer is marked dirty
  // because its storage may differ.
  if (up->resource && resources::uploader::capacity(*up) < uint64_t(up->offset) + length) {
    store.unmap(stores);
    if (resources::uploader::reserve(*up, stores, store, length) == kMapAccessDiscard)
      access = kMapAccessWrite | kMapAccessDiscard;
    returnToClientMemory(store);
    ctx->flags |= kFlagIndexBufferDirty;
  }
  if (!up->resource) {
    if (!resources::uploader::allocate(*up, stores, uint32_t(size), kIndexUploadUsage, nullptr))
      return IndexUpload::Failed;
    if (!p.indicesInBuffer && size > kIndexBlockBytes)
      p.largeIndexUpload = 1;
    store.generation = nextGenerationStamp(resources::storeGenerationCounter);
    ctx->flags |= kFlagIndexBufferDirty;
    access = kMapAccessWrite;
  }
  const uint8_t* from = store.cpuPointer ? store.cpuPointer + store.dataOffset : mapStoreData(ctx, store);
  auto* to = static_cast<uint8_t*>(resources::uploader::map(*up, stores, access));
  if (!to || !from)
    return IndexUpload::Failed;
  const IndexUpload copied = copyIndices(ctx, to, from, length);
  if (copied != IndexUpload::Ready)
    return copied;
  // The store is attached only after the copy has succeeded, so a failed or empty upload never
  // leaves it describing data that was not written.
  resources::uploader::attachStore(*up, store);
  return IndexUpload::Ready;
}

// The caller sets p.indexed beforehand to choose between array and element draws. Vertex counts
// lie in GPU memory, so the CPU-side capture positions are not advanced here as they are for
// direct draws.
void submitIndirectDraw(GlContext* ctx, uint32_t mode, BufferObject* buffer, uint64_t offset, uint32_t drawCount,
                        uint32_t stride) {
  DrawParameters& p = drawState(ctx).params;
  if (capturing(ctx))
    unmapTransformFeedbackBuffers(ctx);
  markClientArraysDirty(ctx);
  draw::commitVertexArrayChanges(ctx);
  BufferUploader* up = buffer->store.uploader;
  GpuResource* resource = up ? up->resource : nullptr;
  if (!p.indexed) {
    emitDrawArraysIndirect(ctx, mode, resource, uint32_t(offset), drawCount, stride);
  } else if (drawState(ctx).primitiveRestartMode) {
    GpuContextState* gpu = gpuState(ctx);
    uint32_t* vertexFetch = gpu ? gpu->hardware.shadow->vertexFetch : nullptr;
    if (vertexFetch) {
      // Restart is switched on in the shadow vertex-fetch state for this draw alone, with the cut
      // index in the second word. The dirty bit is set so that the change is sent, and set again
      // below when both are cleared, or later draws would inherit the restart.
      vertexFetch[0] |= 1u << 8;
      vertexFetch[1] = drawState(ctx).cutIndex;
      gpu->hardware.dirty.fixedFunctionDirty |= kFixedFunctionDirtyVertexFetch;
    }
    emitDrawElementsIndirect(ctx, mode, resource, uint32_t(offset), drawCount, stride);
    if (vertexFetch) {
      vertexFetch[0] &= ~(1u << 8);
      vertexFetch[1] = 0;
      gpu->hardware.dirty.fixedFunctionDirty |= kFixedFunctionDirtyVertexFetch;
    }
  } else {
    emitDrawElementsIndirect(ctx, mode, resource, uint32_t(offset), drawCount, stride);
  }
  advanceStreamCounters(p);
  endDrawBufferAccess(ctx);
  p.indexed = 0;
}

void endDrawBufferAccess(GlContext* ctx) {
  DrawParameters& p = drawState(ctx).params;
  // Both values describe one draw only. Left standing, they would be added to the stream positions
  // again by the next draw.
  p.uploadedVertexCount = 0;
  p.advanceInstanceBase = 0;
  if (p.pendingAttribWriteBack)
    writeBackDirtyAttributes(ctx);
  if (p.mappedVertexBufferMask)
    unmapSourcedVertexBuffers(ctx);
}

void unmapVertexBuffersForSubmit(GlContext* ctx) {
  unmapSourcedVertexBuffers(ctx);
  DrawParameters& p = drawState(ctx).params;
  // The index store is unmapped only while an indexed draw is in progress, because indexStore
  // keeps its pointer from an earlier draw after p.indexed has been cleared.
  if (p.indexed && p.indexStore) {
    StoreContext stores = storeContextFor(ctx);
    p.indexStore->unmap(stores);
  }
}

void unmapSourcedVertexBuffers(GlContext* ctx) {
  DrawParameters& p = drawState(ctx).params;
  if (!p.mappedVertexBufferMask)
    return;
  VertexArrayObject* vao = currentVertexArray(ctx);
  // Attributes interleaved in one buffer name it one after another: once
  // unmapped it stays so for the next.
  const BufferObject* previous = nullptr;
  // Each step clears the lowest set bit, so 0b10110 visits attributes 1, 2 and 4. The bits number
  // attributes, not buffers, and the buffer is found through the attribute's binding index.
  for (uint32_t mask = p.mappedVertexBufferMask; mask && vao; mask &= mask - 1) {
    const uint32_t attribute = uint32_t(__builtin_ctz(mask));
    BufferObject* buffer = vao->bindings[vao->attribs[attribute].bindingIndex].buffer;
    if (buffer == previous)
      continue;
    previous = buffer;
    // The same buffer can come up again after a different one, where the comparison with previous
    // doesn't catch it. This test then keeps it from being unmapped twice.
    if (buffer && buffer->store.isMapped()) {
      StoreContext stores = storeContextFor(ctx);
      buffer->store.unmap(stores);
    }
  }
  p.mappedVertexBufferMask = 0;
}

} // namespace qa::draw
