// Client-memory vertex upload: the stream decision, the vertex range of the
// draw, the copies of client arrays and current values into upload blocks
// and the commands of the client-memory path.
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/context/Settings.h"
#include "core/draw/DrawFrontEnd.h"
#include "core/draw/DrawState.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/draw/VertexUploadRoutines.h"
#include "core/draw/detail/VertexFetchEmit.h"
#include "core/resources/BufferObject.h"
#include "core/resources/VertexFetchFormat.h"
#include "core/resources/BufferUploader.h"
#include "core/resources/TextureObject.h"
#include "core/resources/VertexArrayObject.h"
#include "hw/DrawValidation.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"

#include <algorithm>
#include <cstring>

namespace qa::draw {
namespace {

using resources::BufferStore;
using resources::StoreContext;

constexpr uint32_t kEdgeFlagBit = 1u << kSlotEdgeFlag;
/// Bytes of one current value in its stream.
constexpr uint64_t kCurrentValueBytes = 16;
/// Uploads larger than a store can describe find no memory.
constexpr uint64_t kMaxUploadBytes = 0xFFFFFFFFull - kUploadBlockBytes;

uint32_t bit(uint32_t attribute) { return attribute < 32 ? 1u << attribute : 0; }

bool inBufferObject(const VertexArrayObject& vao, uint32_t attribute) {
  const BufferObject* buffer = vao.bindings[vao.attribs[attribute].bindingIndex].buffer;
  return buffer && buffer->name;
}

/// The vertex store of the display list whose replay pointed an array
/// without a buffer object at it (the array's pointer is then an offset
/// into the store); null for every other array.
const resources::BufferStore* listVertexStoreOf(const VertexArrayObject& vao, uint32_t attribute) {
  const VertexBufferBinding& binding = vao.bindings[vao.attribs[attribute].bindingIndex];
  if ((binding.buffer && binding.buffer->name) || !binding.executionStamp || !settings().OGL_useVBOInDisplayLists)
    return nullptr;
  return static_cast<const DisplayList*>(binding.executionStamp)->vertexStore;
}

/// The array is fetched from a GPU store as it is, without an upload.
bool fetchedInPlace(const VertexArrayObject& vao, uint32_t attribute) {
  return inBufferObject(vao, attribute) || listVertexStoreOf(vao, attribute);
}

uint32_t bufferArrays(const FetchContext& fetch) {
  uint32_t mask = 0;
  for (uint32_t m = fetch.state.vertexInputsFromArrays; m; m &= m - 1) {
    const uint32_t attribute = uint32_t(__builtin_ctz(m));
    if (attribute < kUploadAttributeCount && fetchedInPlace(fetch.vao, attribute))
      mask |= bit(attribute);
  }
  return mask;
}

/// Whether this draw may append to the streams of the last one and keep its
/// commands (the primitive command then adds the stream bases).
void decideStream(FetchContext& fetch, uint32_t clientArrays, bool anyBufferArray) {
  DrawParameters& p = fetch.draw.params;
  const VertexFetchState& state = fetch.state;
  if (anyBufferArray) {
    p.zeroBaseInstance = 0;
    p.useStreamBases = 0;
    return;
  }
  p.zeroBaseInstance = 1;
  const bool elementsDirty = fetch.gpu.hardware.dirty.pipelineDirty & kPipelineDirtyVertexElements;
  const bool sameStreams = state.lastWasClient && state.lastClientArrays == clientArrays &&
                           state.lastCurrentValues == state.vertexInputsFromCurrent &&
                           state.lastAuxStreams == state.attribsFromAuxStreams && !state.lastReplayStoreActive &&
                           state.lastBufferArrays == 0;
  p.useStreamBases = sameStreams && !elementsDirty && p.baseInstance == 0 ? 1 : 0;
}

/// The indices of the draw, read where the index store keeps them, limited
/// to the indices inside the store.
bool scanDrawIndices(GlContext* ctx, uint32_t& low, uint32_t& high) {
  DrawState& draw = drawState(ctx);
  DrawParameters& p = draw.params;
  BufferStore* store = p.indexStore;
  if (!store)
    return false;
  const uint8_t* data = store->cpuPointer ? store->cpuPointer + store->dataOffset : mapStoreData(ctx, *store);
  if (!data)
    return false;
  const uint32_t size = 1u << p.indexSizeShift;
  const uint64_t available = p.indexOffset < store->length ? (store->length - p.indexOffset) / size : 0;
  const uint64_t count = std::min<uint64_t>(p.vertexCount, available);
  const uint8_t* indices = data + p.indexOffset;
  if (draw.primitiveRestartMode) {
    scanIndexRangeSkipping(indices, count, size, draw.cutIndex, low, high);
  } else if (size == 2) {
    scanIndexRange16(indices, count * 2, low, high);
  } else if (size == 4) {
    scanIndexRange32(indices, count * 4, low, high);
  } else {
    scanIndexRangeSkipping(indices, count, 1, 0x100, low, high);
  }
  return true;
}

/// n, the vertices each per-vertex array copies, as a 64-bit count: a range
/// that is empty or inverted (only restart indices) copies nothing.
uint64_t vertexRange(FetchContext& fetch, uint32_t clientArrays) {
  DrawParameters& p = fetch.draw.params;
  const bool zero = p.zeroBaseInstance;
  if (fetch.state.immediateDraw)
    return 0;
  if (!p.indexed) {
    if (zero) {
      p.vertexOffset = int64_t(p.rangeStart);
      return p.vertexCount;
    }
    return uint64_t(p.rangeStart) + p.vertexCount;
  }
  uint32_t low = p.rangeStart, high = p.rangeEnd;
  if (!p.rangeKnown) {
    if (!clientArrays || !scanDrawIndices(fetch.ctx, low, high))
      return 0;
    p.rangeStart = low;
  }
  if (low > high)
    return 0;
  if (zero) {
    p.vertexOffset = int64_t(low);
    return uint64_t(high) + 1 - low;
  }
  const int64_t n = int64_t(high) + p.baseVertex + 1;
  return n > 0 ? uint64_t(n) : 0;
}

BufferUploader* uploaderFor(FetchContext& fetch, BufferStore& store) {
  if (!store.uploader) {
    BufferUploaderFactory* factory = fetch.gpu.uploaderFactory;
    store.uploader = factory ? factory->create() : nullptr;
    fetch.draw.params.useStreamBases = 0;
  }
  return store.uploader;
}

/// A new block for \p bytes: at least the normal size, larger (and marked
/// for release after the draw) when one draw needs more.
bool allocateBlock(FetchContext& fetch, uint32_t attribute, BufferStore& store, BufferUploader& up, uint64_t bytes) {
  StoreContext stores = storeContextFor(fetch.ctx);
  const uint64_t size = std::max(kUploadBlockBytes, bytes);
  if (!resources::uploader::allocate(up, stores, uint32_t(size), resources::bufferObjectUsageKind(), nullptr))
    return false;
  if (size > kUploadBlockBytes)
    fetch.state.oversizedUpload |= bit(attribute);
  store.generation = nextGenerationStamp(resources::storeGenerationCounter);
  return true;
}

/// Room for \p bytes at the stream's write position, mapped; null when no
/// memory can be had. \p rewound is set when the stream had to start over.
uint8_t* placeInStream(FetchContext& fetch, uint32_t attribute, uint64_t bytes, bool& rewound) {
  DrawParameters& p = fetch.draw.params;
  BufferStore& store = fetch.state.uploads[attribute].store;
  BufferUploader* up = uploaderFor(fetch, store);
  rewound = false;
  if (!up || bytes > kMaxUploadBytes)
    return nullptr;
  StoreContext stores = storeContextFor(fetch.ctx);
  uint32_t access = kMapAccessWrite | kMapAccessUnsynchronised;
  if (up->resource && resources::uploader::capacity(*up) < uint64_t(up->offset) + bytes) {
    resources::uploader::unmap(*up, stores);
    access = resources::uploader::reserve(*up, stores, store, bytes) == kMapAccessDiscard
                 ? kMapAccessWrite | kMapAccessDiscard
                 : kMapAccessWrite | kMapAccessUnsynchronised;
    rewound = true;
    p.useStreamBases = 0;
  }
  if (!up->resource) {
    if (!allocateBlock(fetch, attribute, store, *up, bytes))
      return nullptr;
    access = kMapAccessWrite;
    p.useStreamBases = 0;
  }
  return resources::uploader::map(*up, stores, access);
}

/// Advances the stream past \p bytes; the offset at which they begin.
uint32_t advanceStream(BufferUploader& up, uint64_t bytes) {
  up.previousOffset = up.offset;
  up.offset = uint32_t(uint64_t(up.offset) + bytes);
  return up.previousOffset;
}

/// The vertex buffer of the stream's data at \p offset.
uint32_t streamBuffer(FetchCommands& commands, const BufferUploader& up, uint32_t offset, uint32_t pitch) {
  const uint64_t capacity = resources::uploader::capacity(up);
  KernelBuffer* block = up.resource ? up.resource->kernelBuffer : nullptr;
  const uint64_t size = offset < capacity ? capacity - offset : 0;
  return addBuffer(commands, block, (up.resource ? up.resource->offset : 0) + offset, size, pitch);
}

struct Placed {
  bool hasData;
  uint32_t bufferIndex;
};

void copyElements(uint8_t* to, const uint8_t* from, uint64_t count, uint64_t elementBytes, uint64_t stride) {
  if (stride == elementBytes) {
    std::memcpy(to, from, size_t(count * elementBytes));
    return;
  }
  kGatherRoutines[gatherTableIndex(elementBytes)](to, from, count, stride);
}

/// Copies a client array's elements for the draw into its stream.
Placed uploadClientArray(FetchContext& fetch, FetchCommands& commands, uint32_t attribute, uint64_t n) {
  DrawParameters& p = fetch.draw.params;
  VertexAttribSlot& slot = fetch.vao.attribs[attribute];
  VertexBufferBinding& binding = fetch.vao.bindings[slot.bindingIndex];
  AttributeUpload& upload = fetch.state.uploads[attribute];
  upload.previousClientPointer = upload.clientPointer;
  upload.clientPointer = reinterpret_cast<const void*>(uintptr_t(binding.offset + slot.relativeOffset));
  if (slot.changed || binding.changed) {
    slot.changed = 0;
    binding.changed = 0;
    p.useStreamBases = 0;
  }
  const uint32_t divisor = binding.divisor;
  uint64_t count = n;
  if (divisor) {
    count = (uint64_t(p.instanceCount) + divisor - 1) / divisor + (p.zeroBaseInstance ? 0 : p.baseInstance);
    p.useStreamBases = 0;
  }
  const uint64_t elementBytes = slot.elementBytes;
  const uint64_t bytes = count * elementBytes;
  if (!bytes)
    return Placed{false, addBuffer(commands, nullptr, 0, 0, 0)};
  if (fetch.state.uploadedThisDraw & bit(attribute)) {
    const BufferUploader& up = *upload.store.uploader;
    return Placed{true, streamBuffer(commands, up, up.previousOffset, uint32_t(elementBytes))};
  }
  bool rewound = false;
  uint8_t* to = placeInStream(fetch, attribute, bytes, rewound);
  if (!to) {
    recordGlError(fetch.ctx, GL_OUT_OF_MEMORY);
    return Placed{false, addBuffer(commands, nullptr, 0, 0, 0)};
  }
  int64_t start = 0;
  if (p.zeroBaseInstance)
    start = divisor ? int64_t(p.baseInstance) : int64_t(p.rangeStart) + p.baseVertex;
  if (start >= 0 && upload.clientPointer) {
    const auto* from = static_cast<const uint8_t*>(upload.clientPointer) + uint64_t(start) * uint64_t(binding.stride);
    copyElements(to, from, count, elementBytes, uint64_t(binding.stride));
  }
  BufferUploader& up = *upload.store.uploader;
  const uint32_t offset = advanceStream(up, bytes);
  fetch.state.uploadedThisDraw |= bit(attribute);
  return Placed{true, streamBuffer(commands, up, offset, uint32_t(elementBytes))};
}

/// Appends an attribute's current value to its stream; every vertex reads
/// it as an instanced element of step rate 0.
Placed uploadCurrentValue(FetchContext& fetch, FetchCommands& commands, uint32_t attribute) {
  uint8_t value[kCurrentValueBytes] = {};
  const ImmediateVertexStore& store = immediateStore(fetch.ctx);
  if (attribute == kSlotEdgeFlag)
    value[0] = store.currentEdgeFlag;
  else if (attribute < kLastWrittenEntries)
    std::memcpy(value, store.currentValues[attribute], kCurrentValueBytes);
  bool rewound = false;
  uint8_t* to = placeInStream(fetch, attribute, kCurrentValueBytes, rewound);
  if (!to) {
    recordGlError(fetch.ctx, GL_OUT_OF_MEMORY);
    return Placed{false, addBuffer(commands, nullptr, 0, 0, 0)};
  }
  if (rewound)
    fetch.state.streamRewound |= bit(attribute);
  std::memcpy(to, value, kCurrentValueBytes);
  BufferUploader& up = *fetch.state.uploads[attribute].store.uploader;
  const uint32_t offset = advanceStream(up, kCurrentValueBytes);
  return Placed{true, streamBuffer(commands, up, offset, uint32_t(kCurrentValueBytes))};
}

/// The store stream an attribute of the immediate draw reads: generic
/// attribute 0 and the position share stream 0.
uint32_t immediateStreamOf(uint32_t attribute) { return attribute == kSlotPosition ? 0 : attribute; }

/// Whether an attribute of the immediate draw takes one value per vertex
/// from its store stream: the positions always, any other attribute once
/// it was written for this batch. The rest read their current value.
bool readsImmediateStream(const ImmediateVertexStore& store, uint32_t attribute) {
  if (attribute == 0 || attribute == kSlotPosition)
    return store.lastWritten[kVertexCountEntry] != 0;
  return attribute < kEdgeFlagAttribute && store.lastWritten[attribute] != 0;
}

/// The attributes of the immediate draw's inputs read per vertex.
uint32_t immediateStreamsRead(const FetchContext& fetch) {
  const ImmediateVertexStore& store = immediateStore(fetch.ctx);
  uint32_t mask = 0;
  for (uint32_t i = 0; i < fetch.inputs.count; ++i) {
    const uint32_t attribute = fetch.attributes[i];
    if (!(fetch.inputs.inputs[i].valueFlags & kInputSystemValue) && attribute < kUploadAttributeCount &&
        readsImmediateStream(store, attribute))
      mask |= bit(attribute);
  }
  return mask;
}

/// Copies the first vertexCount elements of an immediate-mode stream into
/// the attribute's upload stream, after filling the vertices since its
/// last write with its current value.
Placed uploadImmediateStream(FetchContext& fetch, FetchCommands& commands, uint32_t attribute) {
  ImmediateVertexStore& store = immediateStore(fetch.ctx);
  const uint32_t index = immediateStreamOf(attribute);
  VertexStream& stream = store.streams[index];
  const uint32_t count = uint32_t(store.lastWritten[kVertexCountEntry]);
  if (index != 0) {
    const uint8_t* value = reinterpret_cast<const uint8_t*>(store.currentValues[index]);
    for (uint32_t i = uint32_t(store.lastWritten[index]) + 1; i < count; ++i)
      std::memcpy(stream.data + size_t(stream.stride) * i, value, stream.stride);
    store.lastWritten[index] = int32_t(count - 1);
  }
  const uint64_t bytes = uint64_t(count) * stream.stride;
  bool rewound = false;
  uint8_t* to = placeInStream(fetch, attribute, bytes, rewound);
  if (!to) {
    recordGlError(fetch.ctx, GL_OUT_OF_MEMORY);
    return Placed{false, addBuffer(commands, nullptr, 0, 0, 0)};
  }
  std::memcpy(to, stream.data, size_t(bytes));
  BufferUploader& up = *fetch.state.uploads[attribute].store.uploader;
  const uint32_t offset = advanceStream(up, bytes);
  return Placed{true, streamBuffer(commands, up, offset, stream.stride)};
}

/// The element of an attribute read per vertex from its immediate-mode
/// stream: float components as the stream holds them (16-byte elements are
/// taken whole, integer and 64-bit ones as their bits).
void addImmediateStreamInput(FetchContext& fetch, FetchCommands& commands, uint32_t attribute) {
  const VertexStream& stream = immediateStore(fetch.ctx).streams[immediateStreamOf(attribute)];
  const Placed placed = uploadImmediateStream(fetch, commands, attribute);
  const uint32_t components = std::min<uint32_t>(std::max<uint32_t>(stream.stride / 4, 1), 4);
  VertexFetchFormat format;
  const uint16_t code = components == 4 ? kFormatFourFloats
                                        : chooseVertexFetchFormat(fetch.ctx, attribute, GL_FLOAT, int32_t(components),
                                                                  false, false, format);
  const uint32_t controls = placed.hasData ? arrayComponentControls(components, code)
                                           : componentControls(kComponentZero, kComponentZero, kComponentZero,
                                                               kComponentOne);
  addValueElement(commands, code, controls, placed.bufferIndex, InstancingState{0, 0}, false);
}

constexpr uint32_t kFourFromSource =
    componentControls(kComponentSource, kComponentSource, kComponentSource, kComponentSource);
constexpr uint32_t kNoDataControls = componentControls(kComponentZero, kComponentZero, kComponentZero, kComponentOne);

void addCurrentValueElement(FetchCommands& commands, const Placed& placed, uint16_t format, bool edgeFlag) {
  if (placed.hasData)
    addValueElement(commands, format, kFourFromSource, placed.bufferIndex, InstancingState{1, 0}, edgeFlag);
  else
    addValueElement(commands, kFormatFourFloats, kNoDataControls, placed.bufferIndex, InstancingState{0, 0},
                    edgeFlag);
}

/// One input fed by an array: buffer arrays as path B programs them,
/// client arrays through their streams.
void addArrayInput(FetchContext& fetch, FetchCommands& commands, const VertexInput& input, uint32_t attribute,
                   uint64_t n) {
  VertexAttribSlot& slot = fetch.vao.attribs[attribute];
  const VertexBufferBinding& binding = fetch.vao.bindings[slot.bindingIndex];
  DrawParameters& p = fetch.draw.params;
  if (inBufferObject(fetch.vao, attribute)) {
    bool hasData = false;
    const uint32_t index = addBindingBuffer(commands, binding.buffer, binding.offset, binding.stride, hasData);
    addArrayElements(commands, input, slot, index, slot.relativeOffset, hasData, binding.divisor);
    p.mappedVertexBufferMask |= bit(attribute);
    return;
  }
  if (const resources::BufferStore* store = listVertexStoreOf(fetch.vao, attribute)) {
    bool hasData = false;
    const uint32_t index = addStoreBuffer(commands, *store, binding.offset, binding.stride, hasData);
    addArrayElements(commands, input, slot, index, slot.relativeOffset, hasData, binding.divisor);
    return;
  }
  const Placed placed = uploadClientArray(fetch, commands, attribute, n);
  addArrayElements(commands, input, slot, placed.bufferIndex, 0, placed.hasData, binding.divisor);
}

void addEdgeFlag(FetchContext& fetch, FetchCommands& commands, uint64_t n) {
  const VertexAttribSlot& slot = fetch.vao.attribs[kSlotEdgeFlag];
  const VertexBufferBinding& binding = fetch.vao.bindings[slot.bindingIndex];
  if (!(fetch.state.vertexInputsFromArrays & kEdgeFlagBit)) {
    addCurrentValueElement(commands, uploadCurrentValue(fetch, commands, kSlotEdgeFlag), kFormatEdgeFlagValue, true);
    return;
  }
  if (inBufferObject(fetch.vao, kSlotEdgeFlag)) {
    bool hasData = false;
    const uint32_t index = addBindingBuffer(commands, binding.buffer, binding.offset, binding.stride, hasData);
    addEdgeFlagElement(commands, slot, index, hasData, binding.divisor);
    fetch.draw.params.mappedVertexBufferMask |= kEdgeFlagBit;
    return;
  }
  if (const resources::BufferStore* store = listVertexStoreOf(fetch.vao, kSlotEdgeFlag)) {
    bool hasData = false;
    const uint32_t index = addStoreBuffer(commands, *store, binding.offset, binding.stride, hasData);
    addEdgeFlagElement(commands, slot, index, hasData, binding.divisor);
    return;
  }
  const Placed placed = uploadClientArray(fetch, commands, kSlotEdgeFlag, n);
  VertexAttribSlot relative = slot;
  relative.relativeOffset = 0;
  addEdgeFlagElement(commands, relative, placed.bufferIndex, placed.hasData, binding.divisor);
}

bool batchReplaced(const FetchContext& fetch, int64_t batch) { return fetch.gpu.hardware.batchCount != batch; }

/// The batch was submitted during an upload: the state written so far went
/// with it, so the whole validation runs again on the new batch.
uint32_t revalidate(FetchContext& fetch) {
  return validateDraw(fetch.gpu, fetch.gpu.hardware.savedDrawMode) ? kVertexFetchRevalidated : kVertexFetchFailed;
}

void recordClientEmission(FetchContext& fetch, uint32_t clientArrays) {
  VertexFetchState& state = fetch.state;
  state.lastClientArrays = clientArrays;
  state.lastCurrentValues = state.vertexInputsFromCurrent;
  state.lastAuxStreams = state.attribsFromAuxStreams;
  state.lastReplayStoreActive = 0;
  state.lastBufferArrays = 0;
  state.lastPathBArrays = 0;
  state.lastWasClient = 1;
}

} // namespace

uint32_t emitClientMemoryPath(FetchContext& fetch) {
  DrawParameters& p = fetch.draw.params;
  VertexFetchState& state = fetch.state;
  const int64_t batch = fetch.gpu.hardware.batchCount;
  const uint32_t buffers = bufferArrays(fetch);
  // An immediate draw's streams are those of the store read per vertex:
  // a flush that uploads the same ones as the last continues their upload
  // streams, as client arrays do, and keeps the commands.
  const uint32_t clientArrays =
      state.immediateDraw ? immediateStreamsRead(fetch) : state.vertexInputsFromArrays & ~buffers;
  decideStream(fetch, clientArrays, buffers != 0);
  const uint64_t n = state.immediateDraw ? uint64_t(immediateStore(fetch.ctx).lastWritten[kVertexCountEntry])
                                         : vertexRange(fetch, clientArrays);
  FetchCommands commands;
  beginCommands(commands);
  const InputList& inputs = fetch.inputs;
  for (uint32_t i = 0; i < inputs.count; ++i) {
    const VertexInput& input = inputs.inputs[i];
    if (input.valueFlags & kInputSystemValue) {
      addSystemValueElement(commands, input);
      continue;
    }
    const uint32_t attribute = fetch.attributes[i];
    if (attribute >= kUploadAttributeCount)
      continue;
    if (state.immediateDraw && readsImmediateStream(immediateStore(fetch.ctx), attribute))
      addImmediateStreamInput(fetch, commands, attribute);
    else if (state.vertexInputsFromArrays & bit(attribute))
      addArrayInput(fetch, commands, input, attribute, n);
    else
      addCurrentValueElement(commands, uploadCurrentValue(fetch, commands, attribute), kFormatFourFloats, false);
    if (batchReplaced(fetch, batch))
      return revalidate(fetch);
  }
  if (state.vertexInputsRequired & kEdgeFlagBit) {
    addEdgeFlag(fetch, commands, n);
    if (batchReplaced(fetch, batch))
      return revalidate(fetch);
  }
  ensureOneElement(commands);
  p.uploadedVertexCount = uint32_t(std::min<uint64_t>(n, UINT32_MAX));
  p.advanceInstanceBase = state.vertexInputsFromCurrent ? 1 : 0;
  if (!p.useStreamBases) {
    p.streamVertexBase = 0;
    p.streamInstanceBase = 0;
    writeFetchCommands(fetch, commands, true, true, false);
    writeInstancingAndSystemValues(fetch, commands);
  }
  recordClientEmission(fetch, clientArrays);
  return kVertexFetchDone;
}

} // namespace qa::draw
