// The immediate-mode vertex store: sizing, allocation, defaults, reset,
// flushes and the replay to select and feedback.
#include "core/draw/ImmediateVertexStore.h"

#include "core/context/ContextFlush.h"
#include "core/context/ContextSubObjects.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/Settings.h"
#include "core/draw/BboxOptState.h"
#include "core/draw/DrawState.h"
#include "core/queries/QueryManager.h"
#include "core/resources/BufferObject.h"
#include "core/resources/VertexArrayObject.h"
#include "hw/GpuResource.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QA_RECORDS_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define QA_RECORDS_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define QA_RECORDS_POISON(address, size) ((void)(address), (void)(size))
#define QA_RECORDS_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace qa {
namespace {

// Compatibility primitive modes the core-profile header lacks.
constexpr uint32_t kGlQuadStrip = 0x0008;
constexpr uint32_t kGlPolygon = 0x0009;

constexpr uint32_t kCapacityGranule = 12;
constexpr uint32_t kMinimumMaxSize = 4;
constexpr uint32_t kLowWaterMargin = 12;

/// A 64-byte aligned block of bytes with its raw allocation kept in the 8
/// bytes in front; null when out of memory.
uint8_t* allocateAligned(size_t bytes) {
  uint8_t* raw = static_cast<uint8_t*>(std::malloc(bytes + 71));
  if (!raw)
    return nullptr;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + 8 + 63) & ~uintptr_t(63);
  uint8_t* aligned = reinterpret_cast<uint8_t*>(start);
  std::memcpy(aligned - 8, &raw, sizeof(raw));
  return aligned;
}

void freeAligned(uint8_t* aligned) {
  if (!aligned)
    return;
  uint8_t* raw = nullptr;
  std::memcpy(&raw, aligned - 8, sizeof(raw));
  std::free(raw);
}

/// One step of the stream allocation order.
struct StreamAllocation {
  uint32_t stream;
  uint32_t bytesPerComponent;
  uint32_t allocComponents;
  uint32_t components;
};

// Stream 0 is allocated twice: the second block carries the first one's
// element 0 over, as every re-allocation does. The generic streams hold 32
// bytes per vertex for 16-byte elements, so that the four-component 64-bit
// forms stay inside the block for every vertex.
constexpr StreamAllocation kStreamAllocations[] = {
    {0, 4, 8, 4},  {1, 4, 8, 4},  {2, 4, 8, 4},  {3, 4, 8, 4},  {4, 4, 8, 4},  {5, 4, 8, 4},  {6, 4, 8, 4},
    {7, 4, 8, 4},  {8, 4, 8, 4},  {9, 4, 8, 4},  {10, 4, 8, 4}, {11, 4, 8, 4}, {12, 4, 8, 4}, {13, 4, 8, 4},
    {14, 4, 8, 4}, {15, 4, 8, 4}, {0, 4, 8, 4},  {17, 4, 4, 3}, {18, 4, 4, 4}, {19, 4, 4, 3}, {20, 4, 4, 1},
    {21, 4, 4, 4}, {22, 4, 4, 4}, {23, 4, 4, 4}, {24, 4, 4, 4}, {25, 4, 4, 4}, {26, 4, 4, 4}, {27, 4, 4, 4},
    {28, 4, 4, 4}, {29, 1, 1, 1}, {30, 4, 3, 3}, {31, 4, 4, 4}, {32, 4, 3, 3}, {33, 4, 3, 3}, {34, 4, 1, 1},
    {35, 4, 3, 3}, {36, 4, 4, 4}, {37, 4, 3, 3}, {38, 4, 3, 3}, {39, 4, 1, 1},
};

/// The default current value of each material stream of one face.
constexpr float kMaterialDefaults[5][4] = {
    {0.2f, 0.2f, 0.2f, 1.0f}, // ambient
    {0.8f, 0.8f, 0.8f, 1.0f}, // diffuse
    {0.0f, 0.0f, 0.0f, 1.0f}, // specular
    {0.0f, 0.0f, 0.0f, 1.0f}, // emission
    {0.0f, 0.0f, 0.0f, 0.0f}, // shininess
};

/// The stream of an attribute: position shares stream 0.
uint32_t streamOf(uint32_t attribute) { return attribute == kPositionAttribute ? 0 : attribute; }

bool hasWritePointer(uint32_t attribute) {
  return (attribute >= 1 && attribute <= 15) || (attribute >= 17 && attribute <= 28);
}

uint8_t* element(VertexStream& stream, uint32_t index) { return stream.data + size_t(stream.stride) * index; }

void setElementZero(VertexStream& stream, const float* value) {
  if (stream.data)
    std::memcpy(stream.data, value, stream.stride);
}

/// The record area is an arena: what lies past the cursor is poisoned
/// under AddressSanitizer until a record is appended there.
void freeRecordArea(ImmediateVertexStore& store) {
  if (store.records)
    QA_RECORDS_UNPOISON(store.records, size_t(store.recordEnd - store.records) * sizeof(PrimitiveRecord));
  freeAligned(reinterpret_cast<uint8_t*>(store.records));
}

void freeStreams(GlContext* ctx, ImmediateVertexStore& store) {
  resources::StoreContext stores = storeContextFor(ctx);
  for (VertexStream& stream : store.streams)
    stream.release(stores);
  freeRecordArea(store);
  store.records = store.recordCursor = store.recordEnd = nullptr;
}

/// The attribute is the texture coordinate set of a unit whose coordinates
/// are generated: its own values are never drawn, so they are not
/// stretched.
bool generatesTextureCoordinates(const GlContext* ctx, uint32_t attribute) {
  if (!(kTexCoordSlotMask >> attribute & 1))
    return false;
  const uint32_t unit = attribute - kSlotTexCoord0;
  return (ctx->texture.textureGenerationEnables >> (4 * unit) & 0xF) != 0;
}

/// Copies vertex from's value of a stream to every vertex up to end - 1.
void stretchStream(VertexStream& stream, uint32_t from, uint32_t end) {
  for (uint32_t i = from + 1; i < end; ++i)
    std::memcpy(element(stream, i), element(stream, from), stream.stride);
}

} // namespace

bool VertexStream::allocateSystemMemory(uint32_t vertices, uint32_t bytesPerComponent, uint32_t allocComponents,
                                        uint32_t components) {
  uint8_t* block = allocateAligned(size_t(vertices) * bytesPerComponent * allocComponents);
  if (!block)
    return false;
  if (data) {
    std::memcpy(block, data, 16);
  } else {
    this->components = components;
    stride = bytesPerComponent * components;
  }
  freeAligned(static_cast<uint8_t*>(store.systemData));
  store.systemData = block;
  store.cpuPointer = block;
  store.dataOffset = 0;
  store.gpuBacked = 0;
  data = block;
  return true;
}

void VertexStream::release(resources::StoreContext& stores) {
  freeAligned(static_cast<uint8_t*>(store.systemData));
  if (store.uploader)
    resources::releaseBufferStore(stores, store);
  store = resources::BufferStore{};
  data = nullptr;
}

VertexStoreSizing computeVertexStoreSizing(const SettingsValues& settings) {
  const int32_t maxSize = std::max<int32_t>(settings.OGL_pipelineArrayMaxSize, kMinimumMaxSize);
  int64_t size = std::min<int64_t>(settings.OGL_pipelineArrayInitialSize, maxSize);
  // A size of 0 or below would size the streams from a negative count: the
  // store holds at least one granule.
  size = std::max<int64_t>(size, 1);
  size = (size + kCapacityGranule - 1) / kCapacityGranule * kCapacityGranule;
  VertexStoreSizing sizing{};
  sizing.size = uint32_t(size);
  const int32_t hi = settings.OGL_flushCountHi;
  sizing.capacity = hi >= 0 && uint32_t(hi) <= sizing.size ? uint32_t(hi) : sizing.size;
  // Below one primitive of every independent mode the store would flush
  // before every vertex and never draw a triangle.
  sizing.capacity = std::max(sizing.capacity, kMinimumCapacity);
  const int32_t lo = settings.OGL_flushCountLo;
  if (lo < 0)
    sizing.threshold = sizing.capacity > kLowWaterMargin ? sizing.capacity - kLowWaterMargin : 1;
  else
    sizing.threshold = std::min(uint32_t(lo), sizing.capacity);
  return sizing;
}

bool allocateVertexStore(GlContext* ctx, uint32_t capacity) {
  ImmediateVertexStore& store = immediateStore(ctx);
  const uint32_t vertices = capacity + kCarryOverVertices;
  freeRecordArea(store);
  store.records = store.recordCursor = store.recordEnd = nullptr;
  uint8_t* area = allocateAligned(size_t(6) * vertices * 4);
  if (!area) {
    freeStreams(ctx, store);
    return false;
  }
  store.records = store.recordCursor = reinterpret_cast<PrimitiveRecord*>(area);
  store.recordEnd = reinterpret_cast<PrimitiveRecord*>(area + size_t(24) * vertices);
  for (const StreamAllocation& step : kStreamAllocations) {
    if (!store.streams[step.stream].allocateSystemMemory(vertices, step.bytesPerComponent, step.allocComponents,
                                                          step.components)) {
      freeStreams(ctx, store);
      return false;
    }
  }
  store.vertexCapacity = vertices;
  resetVertexStoreWritePointers(ctx);
  rewindPrimitiveRecords(ctx);
  std::memcpy(store.savedStreams, store.streams, sizeof(store.savedStreams));
  return true;
}

void initVertexStore(GlContext* ctx) {
  ImmediateVertexStore& store = immediateStore(ctx);
  const VertexStoreSizing sizing = computeVertexStoreSizing(settings());
  if (!allocateVertexStore(ctx, sizing.size)) {
    destroyVertexStore(ctx);
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  store.flushThreshold = sizing.threshold;
  store.flushLimit = sizing.capacity;
  store.capacity = sizing.capacity;
  ctx->vertexArrayBindings.arrayDirtyMask = kAllVertexArraySlots;
  initCurrentAttributeValues(ctx);
  store.gles = ctx->version.gles;
  store.fixedFunctionAttribMask = ctx->version.gles2OrLater ? 0 : 1u << kPositionAttribute;
  store.openPrimitiveStart = 0;
  store.gpuStreamMask = 0;
  store.materialGpuStreamMask = 0;
  store.beginError = 0;
  ctx->vertexArrayBindings.mappedArrayMask = 0;
  ctx->defaultInstanceCount = uint32_t(settings().OGL_instanceCountOverrideRender);
  initBboxOptState(ctx);
}

void initCurrentAttributeValues(GlContext* ctx) {
  ImmediateVertexStore& store = immediateStore(ctx);
  static constexpr float kZeroOne[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  static constexpr float kNormal[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  static constexpr float kColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  auto setCurrent = [&](uint32_t attribute, const float* value) {
    std::memcpy(store.currentValues[attribute], value, 4 * sizeof(float));
    setElementZero(store.streams[streamOf(attribute)], value);
  };
  for (uint32_t attribute = 0; attribute <= 28; ++attribute)
    setCurrent(attribute, kZeroOne);
  setCurrent(kSlotNormal, kNormal);
  setCurrent(kSlotColor, kColor);
  setCurrent(kSlotSecondaryColor, kZeroOne);
  if (store.streams[kEdgeFlagAttribute].data)
    store.streams[kEdgeFlagAttribute].data[0] = 1;
  // The gap fill of the edge flag copies the first byte of its current
  // value.
  std::memset(store.currentValues[kEdgeFlagAttribute], 0, sizeof(store.currentValues[kEdgeFlagAttribute]));
  reinterpret_cast<uint8_t*>(store.currentValues[kEdgeFlagAttribute])[0] = 1;
  store.currentEdgeFlag = 1;
  store.currentColorIndex = 1.0f;
  for (uint32_t i = 0; i < kMaterialStreamCount; ++i) {
    std::memcpy(store.currentMaterial[i], kMaterialDefaults[i % 5], sizeof(store.currentMaterial[i]));
    setElementZero(store.streams[kFirstMaterialStream + i], kMaterialDefaults[i % 5]);
  }
}

void destroyVertexStore(GlContext* ctx) {
  ImmediateVertexStore& store = immediateStore(ctx);
  freeStreams(ctx, store);
  std::memset(store.savedStreams, 0, sizeof(store.savedStreams));
  store.vertexCapacity = 0;
  destroyBboxOptState(ctx);
  draw::releaseDrawState(ctx);
}

void currentAttributeValue(GlContext* ctx, uint32_t attribute, uint32_t maxComponents, float out[4]) {
  static constexpr float kDefault[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  std::memcpy(out, kDefault, sizeof kDefault);
  ImmediateVertexStore& store = immediateStore(ctx);
  VertexStream& stream = store.streams[streamOf(attribute)];
  const uint32_t components = std::min<uint32_t>(stream.components, maxComponents);
  if (!stream.data || stream.stride < components * sizeof(float))
    return;
  // The current values follow every write, while the element at the
  // last-written index goes stale once a flush rewinds the store: a value
  // set after a primitive's last vertex sits past the vertices drawn.
  std::memcpy(out, store.currentValues[attribute], components * sizeof(float));
}

void currentColor(GlContext* ctx, float out[4]) { currentAttributeValue(ctx, kSlotColor, 4, out); }

void resetVertexStoreWritePointers(GlContext* ctx) {
  ImmediateVertexStore& store = immediateStore(ctx);
  std::fill(std::begin(store.lastWritten), std::end(store.lastWritten), 0);
  for (uint32_t attribute = 0; attribute < kLastWrittenEntries; ++attribute) {
    VertexStream& stream = store.streams[attribute];
    if (hasWritePointer(attribute) && stream.data)
      store.writePointers[attribute] = element(stream, 1);
  }
  // Element 0 of the position stream: the vertex count is 0. Records
  // already closed keep their vertex ranges.
  store.writePointers[kPositionAttribute] = store.streams[0].data;
}

void rewindPrimitiveRecords(GlContext* ctx) {
  ImmediateVertexStore& store = immediateStore(ctx);
  store.recordCursor = store.records;
  if (store.records)
    QA_RECORDS_POISON(store.records, size_t(store.recordEnd - store.records) * sizeof(PrimitiveRecord));
}

bool appendPrimitiveRecord(GlContext* ctx, const PrimitiveRecord& record) {
  ImmediateVertexStore& store = immediateStore(ctx);
  if (!store.recordCursor || store.recordCursor >= store.recordEnd)
    return false;
  QA_RECORDS_UNPOISON(store.recordCursor, sizeof(PrimitiveRecord));
  *store.recordCursor++ = record;
  return true;
}

uint32_t roomForWholePrimitives(uint32_t mode, uint32_t room, uint32_t patchVertices) {
  switch (mode) {
  case GL_LINES:
  case GL_TRIANGLE_STRIP:
  case kGlQuadStrip:
    return room - room % 2;
  case GL_TRIANGLES:
    return room - room % 3;
  case GL_QUADS:
    return room - room % 4;
  case GL_PATCHES:
    return patchVertices ? room - room % patchVertices : room;
  default:
    return room;
  }
}

void flushVertexStore(GlContext* ctx) {
  ImmediateVertexStore& store = immediateStore(ctx);
  if (store.beginError || conditionalRenderSkips(ctx)) {
    resetVertexStoreWritePointers(ctx);
    return;
  }
  const uint32_t count = uint32_t(store.lastWritten[kVertexCountEntry]);
  if (ctx->flags & kContextFlagInsideBeginEnd)
    appendPrimitiveRecord(ctx, PrimitiveRecord{uint32_t(ctx->flags) | kPrimitiveSplitHere, store.openPrimitiveStart,
                                               count - store.openPrimitiveStart});
  flushPendingPrimitives(ctx);
  const uint32_t carried = uint32_t(store.lastWritten[kVertexCountEntry]);
  const uint32_t room = store.capacity > carried ? store.capacity - carried : 0;
  const uint32_t mode = uint32_t(ctx->flags & kContextFlagPrimitiveModeMask);
  store.flushLimit = carried + roomForWholePrimitives(mode, room, store.patchVertices);
}

void completeSplitLineLoop(GlContext* ctx) {
  ImmediateVertexStore& store = immediateStore(ctx);
  const uint32_t end = uint32_t(store.lastWritten[kVertexCountEntry]);
  // Every attribute stream feeds the immediate draw, so each one written
  // since the split is stretched to the last vertex.
  for (uint32_t attribute = 1; attribute <= kEdgeFlagAttribute; ++attribute) {
    const uint32_t i = uint32_t(store.lastWritten[attribute]);
    if (attribute == kPositionAttribute || i == 0 || generatesTextureCoordinates(ctx, attribute))
      continue;
    stretchStream(store.streams[attribute], i, end);
  }
  const uint32_t material = uint32_t(store.lastWritten[kMaterialEntry]);
  if (material != 0 && material < end)
    for (uint32_t m = 0; m < kMaterialStreamCount; ++m)
      stretchStream(store.streams[kFirstMaterialStream + m], material, end);
  if (end == 0)
    return;
  for (uint32_t attribute = 1; attribute <= kEdgeFlagAttribute; ++attribute) {
    VertexStream& stream = store.streams[streamOf(attribute)];
    if (!stream.data)
      continue;
    std::memcpy(element(stream, end), stream.data, stream.stride);
    if (attribute == kPositionAttribute) {
      store.lastWritten[kVertexCountEntry] = int32_t(end + 1);
      store.writePointers[kPositionAttribute] = element(stream, end + 1);
      continue;
    }
    store.lastWritten[attribute] = int32_t(end);
    if (attribute <= 28)
      store.writePointers[attribute] = element(stream, end + 1);
  }
  if (store.lastWritten[kMaterialEntry] != 0) {
    for (uint32_t m = 0; m < kMaterialStreamCount; ++m) {
      VertexStream& stream = store.streams[kFirstMaterialStream + m];
      std::memcpy(element(stream, end), stream.data, stream.stride);
    }
    store.lastWritten[kMaterialEntry] = int32_t(end + 1);
  }
}

void writeBackDirtyAttributes(GlContext* ctx) {
  ImmediateVertexStore& store = immediateStore(ctx);
  resources::StoreContext stores = storeContextFor(ctx);
  for (uint32_t mask = store.gpuStreamMask; mask != 0; mask &= mask - 1) {
    const uint32_t attribute = uint32_t(__builtin_ctz(mask));
    const bool ownStream = attribute != kPositionAttribute && attribute <= kEdgeFlagAttribute;
    VertexStream& stream = store.streams[ownStream ? attribute : 0];
    stream.store.unmap(stores);
    void* mapped = stream.store.map(stores, kMapAccessWrite | kMapAccessDiscard);
    if (stream.store.gpuBacked) {
      // A fresh block: element 0 must hold the current value again.
      stream.data = mapped ? stream.store.cpuPointer + stream.store.dataOffset : nullptr;
      if (stream.data)
        std::memcpy(stream.data, store.currentValues[attribute], stream.stride);
    }
    if ((attribute == 0 || attribute == kPositionAttribute) && store.streams[0].data) {
      store.writePointers[kPositionAttribute] =
          element(store.streams[0], uint32_t(store.lastWritten[kVertexCountEntry]));
    } else if (attribute <= 28 && store.streams[attribute].data) {
      store.writePointers[attribute] =
          element(store.streams[attribute], uint32_t(store.lastWritten[attribute]) + 1);
    }
  }
  store.gpuStreamMask = 0;
}

} // namespace qa
