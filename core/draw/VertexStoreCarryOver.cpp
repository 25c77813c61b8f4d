// The system-memory streams are the only storage the vertex store has, so
// every copy reads and writes them directly.
#include "core/draw/VertexStoreCarryOver.h"

#include "core/context/ContextSubObjects.h"
#include "core/context/GlContext.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/resources/BufferObject.h"
#include "core/resources/VertexArrayObject.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

constexpr uint32_t kGlQuadStrip = 0x0008;
constexpr uint32_t kGlPolygon = 0x0009;
// Inclusive upper bound of the attribute loops below. It stays under 32, so one attribute fits one
// bit of a 32-bit mask.
constexpr uint32_t kLastAttributeStream = 29;

// The position has no stream of its own and lives in stream 0; other attributes use the stream of
// their own number.
uint32_t streamOf(uint32_t attribute) { return attribute == kPositionAttribute ? 0 : attribute; }

bool hasWritePointer(uint32_t attribute) {
  return (attribute >= 1 && attribute <= 15) || (attribute >= 17 && attribute <= 28);
}

uint8_t* slot(VertexStream& stream, uint32_t index) { return stream.data + size_t(stream.stride) * index; }

// Callers check stream.data first. One element of stride bytes moves; equal slots need no copy.
void copySlot(VertexStream& stream, uint32_t from, uint32_t to) {
  if (from != to)
    std::memmove(slot(stream, to), slot(stream, from), stream.stride);
}

} // namespace

// Indices come out in ascending vertex order, and sources is left untouched when 0 is returned. A
// triangle strip with n = 10 gives 8 and 9; a fan with start 0 and n = 5 gives 0 and 4.
uint32_t carriedVertexSources(uint32_t mode, uint32_t n, uint32_t start, uint32_t sources[2]) {
  switch (mode) {
  case GL_LINE_LOOP:
  case GL_TRIANGLE_FAN:
  case kGlPolygon:
    if (n == 0)
      return 0;
    sources[0] = start;
    sources[1] = n - 1;
    return 2;
  case GL_TRIANGLE_STRIP:
  case kGlQuadStrip:
    if (n < 2)
      return 0;
    sources[0] = n - 2;
    sources[1] = n - 1;
    return 2;
  case GL_LINE_STRIP:
    if (n == 0)
      return 0;
    sources[0] = n - 1;
    return 1;
  default:
    return 0;
  }
}

// Works in two passes: the first moves data to the front of the streams using the old last-written
// indices, the second rewrites those indices and the write pointers. Merging them would lose the
// source positions the copies depend on.
void carryOverPrimitiveVertices(GlContext* ctx) {
  ImmediateVertexStore& store = immediateStore(ctx);
  uint32_t sources[2] = {0, 0};
  uint32_t kept = 0;
  const uint32_t mode = uint32_t(ctx->flags & kContextFlagPrimitiveModeMask);
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    ctx->flags |= kPrimitiveContinuesSplit;
    kept = carriedVertexSources(mode, uint32_t(store.lastWritten[kVertexCountEntry]), store.openPrimitiveStart,
                                sources);
  }
  uint32_t sameAsFirst = 0;
  uint32_t copiedSecond = 0;
  const uint32_t materialIndex = uint32_t(store.lastWritten[kMaterialEntry]);
  for (uint32_t e = 0; e < kept; ++e) {
    for (uint32_t attribute = 1; attribute <= kLastAttributeStream; ++attribute) {
      VertexStream& stream = store.streams[streamOf(attribute)];
      if (!stream.data)
        continue;
      // An attribute not written since slot h has the same value at the
      // source vertex.
      const uint32_t h = std::min(uint32_t(store.lastWritten[attribute]), sources[e]);
      // The second vertex shares the first one's value, so slot 1 is not filled. In a strip with n
      // = 10, an attribute last written at 3 gives h = 3 for both sources and only slot 0 is
      // copied; one written at 9 gives 8 and 9 and fills both. Line loops skip this shortcut and
      // get slot 1 filled.
      if (e == 1 && mode != GL_LINE_LOOP && h <= sources[0]) {
        sameAsFirst |= 1u << attribute;
        continue;
      }
      copySlot(stream, h, e);
      if (e == 1)
        copiedSecond |= 1u << attribute;
    }
    // With index 0 the material value already sits in slot 0, so there is nothing to move.
    if (materialIndex == 0)
      continue;
    for (uint32_t m = 0; m < kMaterialStreamCount; ++m) {
      VertexStream& stream = store.streams[kFirstMaterialStream + m];
      if (stream.data)
        copySlot(stream, std::min(materialIndex, sources[e]), e);
    }
  }
  // Slot of the last kept vertex: 1 for two, 0 for one. The test keeps kept - 1 from wrapping when
  // nothing is kept.
  const int32_t last = int32_t(kept > 0 ? kept - 1 : 0);
  for (uint32_t attribute = 1; attribute <= kLastAttributeStream; ++attribute) {
    const uint32_t bit = 1u << attribute;
    // Index 0 normally means slot 0 is already right. A line loop may still have filled slot 1
    // from it, and then the index has to move to 1.
    if (store.lastWritten[attribute] == 0 && !(copiedSecond & bit))
      continue;
    // With nothing carried, element 0 is what the next vertices take until
    // the attribute is written again: its current value, which a write after
    // the last vertex drawn has changed.
    if (kept == 0 && attribute != kPositionAttribute && store.streams[attribute].data)
      std::memcpy(slot(store.streams[attribute], 0), store.currentValues[attribute], store.streams[attribute].stride);
    // Index 0 tells readsImmediateStream that the attribute is unwritten in the new batch; if it
    // is written later, uploadImmediateStream fills onwards from the index.
    store.lastWritten[attribute] = (sameAsFirst & bit) ? 0 : last;
    VertexStream& stream = store.streams[attribute];
    if (hasWritePointer(attribute) && stream.data)
      store.writePointers[attribute] = slot(stream, uint32_t(store.lastWritten[attribute]) + 1);
  }
  // Generic attribute 0 shares stream 0 with the position: what it held
  // went with the positions.
  store.lastWritten[0] = 0;
  // Replaces the count that carriedVertexSources read above, so it must come after the copies.
  store.lastWritten[kVertexCountEntry] = int32_t(kept);
  if (store.streams[0].data)
    store.writePointers[kPositionAttribute] = slot(store.streams[0], kept);
  if (materialIndex == 0)
    return;
  // One index serves all material streams, and both slots were copied, so no per-stream case is
  // needed.
  store.lastWritten[kMaterialEntry] = last;
  if (kept == 0)
    for (uint32_t m = 0; m < kMaterialStreamCount; ++m) {
      VertexStream& stream = store.streams[kFirstMaterialStream + m];
      if (stream.data)
        std::memcpy(slot(stream, 0), store.currentMaterial[m], stream.stride);
    }
}

void resetVertexStoreAfterFlush(GlContext* ctx) {
  ImmediateVertexStore& store = immediateStore(ctx);
  if (!(ctx->flags & kContextFlagInsideBeginEnd))
    ctx->flags &= ~kContextFlagPendingVertices;
  store.flushLimit = store.capacity;
  store.openPrimitiveStart = 0;
  rewindPrimitiveRecords(ctx);
  if (store.gpuStreamMask)
    writeBackDirtyAttributes(ctx);
  store.materialGpuStreamMask = 0;
  // A reference, so the assignment at the end clears the context's own mask, even with no vertex
  // array bound.
  uint32_t& mapped = ctx->vertexArrayBindings.mappedArrayMask;
  const VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  if (mapped && vao) {
    resources::StoreContext stores = storeContextFor(ctx);
    // Visits set bits from the lowest up, clearing one per round: 0b1010 gives attributes 1 and 3.
    // The loop condition keeps zero away from __builtin_ctz, whose result would be undefined.
    for (uint32_t mask = mapped; mask; mask &= mask - 1) {
      BufferObject* buffer = vao->bindings[vao->attribs[__builtin_ctz(mask)].bindingIndex].buffer;
      if (buffer && buffer->store.isMapped())
        buffer->store.unmap(stores);
    }
  }
  mapped = 0;
}

} // namespace qa
