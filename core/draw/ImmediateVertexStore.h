// The immediate-mode vertex store of a context: one system-memory stream
// per attribute (40 streams, sized for the capacity plus the 37 vertices a
// split primitive may carry over), the per-attribute write pointers and
// last-written vertex indices, the current attribute values and the list
// of recorded primitives. This file sizes, allocates and frees the store,
// puts the current values into their defaults, resets the pointers,
// flushes when the store is full, closes a line loop a flush has split,
// and writes changed current values back.
//
// The store lives in the context's immediate-store region: a zero-filled
// region is an empty store with nothing allocated.
#pragma once

#include "core/context/GlContext.h"
#include "core/resources/BufferStore.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace qa {

struct BboxDrawCache;
struct SettingsValues;

constexpr uint32_t kVertexStreamCount = 40;
/// Streams 0-29 have saved descriptors.
constexpr uint32_t kSavedStreamCount = 30;
/// Vertices every stream holds beyond the capacity, for the carry-over of
/// a split primitive.
constexpr uint32_t kCarryOverVertices = 37;
/// Entries of the last-written index array: 16 is the vertex count, 31
/// the material streams' entry.
constexpr uint32_t kLastWrittenEntries = 32;
constexpr uint32_t kVertexCountEntry = 16;
constexpr uint32_t kMaterialEntry = 31;
constexpr uint32_t kFirstMaterialStream = 30;
constexpr uint32_t kMaterialStreamCount = 10;
constexpr uint32_t kEdgeFlagAttribute = 29;
constexpr uint32_t kPositionAttribute = 16;

/// PrimitiveRecord flag bits beside the mode in the low byte.
constexpr uint32_t kPrimitiveContinuesSplit = 0x200;
constexpr uint32_t kPrimitiveSplitHere = 0x400;
/// The first word that ends the record list.
constexpr uint32_t kPrimitiveListEnd = 15;

/// One recorded primitive: mode and flags, first vertex, vertex count.
struct PrimitiveRecord {
  uint32_t flags;
  uint32_t first;
  uint32_t count;
};
static_assert(sizeof(PrimitiveRecord) == 12, "a record is 12 bytes");

/// The data store of one attribute's vertices. The store made here holds a
/// 64-byte aligned system-memory block (the raw allocation kept in the 8
/// bytes before it); the draw path may give it a GPU block.
struct VertexStream {
  resources::BufferStore store;
  /// The CPU address of element 0: the store's system block, or its GPU
  /// block's mapping while GPU-backed.
  uint8_t* data;
  uint32_t stride;
  uint32_t components;

  /// Replaces the block by one of vertices x bytesPerComponent x
  /// allocComponents bytes. A stream that had data keeps its stride and
  /// components and carries its first 16 bytes (the current value in
  /// element 0) over; a new one takes bytesPerComponent x components.
  bool allocateSystemMemory(uint32_t vertices, uint32_t bytesPerComponent, uint32_t allocComponents,
                            uint32_t components);
  /// Frees the system block and the store's GPU block.
  void release(resources::StoreContext& stores);
};

/// What the four settings give: the vertices every stream holds beyond
/// the carry-over (size), the flush limit of an empty store (capacity) and
/// the count at which glBegin flushes first (threshold).
struct VertexStoreSizing {
  uint32_t size;
  uint32_t capacity;
  uint32_t threshold;
};

/// The least capacity: one primitive of every independent mode fits.
constexpr uint32_t kMinimumCapacity = 12;
/// Bytes per vertex of the generic streams 0-15: room for four 64-bit
/// components.
constexpr uint32_t kGenericElementRoom = 32;
constexpr uint32_t kGenericAttributeCount = 16;

struct ImmediateVertexStore {
  VertexStream streams[kVertexStreamCount];
  VertexStream savedStreams[kSavedStreamCount];
  int32_t lastWritten[kLastWrittenEntries];
  /// Write pointers of attributes 1-15 and 17-28; entry 16 is the position
  /// pointer.
  uint8_t* writePointers[kLastWrittenEntries];
  /// Four components used of each 32-byte value.
  float currentValues[kLastWrittenEntries][8];
  float currentMaterial[kMaterialStreamCount][4];
  uint8_t currentEdgeFlag;
  /// The current colour index (glIndex), 1 at the start.
  float currentColorIndex;
  /// Attribute and material streams the draw pointed at GPU blocks: their
  /// element 0 is written again after the flush.
  uint32_t gpuStreamMask;
  uint32_t materialGpuStreamMask;
  /// What fixed-function processing reads besides the program's inputs.
  uint32_t fixedFunctionAttribMask;
  uint8_t gles;
  /// Vertices per stream: capacity + kCarryOverVertices.
  uint32_t vertexCapacity;
  uint32_t openPrimitiveStart;
  /// glBegin flushes first when the vertex count has reached it.
  uint32_t flushThreshold;
  /// Appending a vertex at this count fills the store.
  uint32_t flushLimit;
  /// The flush limit of an empty store.
  uint32_t capacity;
  /// Arrays feed the draws (derived vertex state); glBegin clears it.
  uint8_t arraysAreVertexSource;
  /// Vertices of the last patch-mode glBegin.
  uint32_t patchVertices;
  /// 64-byte aligned, 2 x vertexCapacity records.
  PrimitiveRecord* records;
  PrimitiveRecord* recordCursor;
  PrimitiveRecord* recordEnd;
  /// The GL error of the last glBegin, 0 after an accepted one: the
  /// vertices of a refused primitive are never drawn.
  uint32_t beginError;
  /// The bounding-box optimisation's draw cache (BboxOptState.h); made
  /// with the store, null while the optimisation is off.
  BboxDrawCache* bboxDrawCache;
};

static_assert(sizeof(ImmediateVertexStore) <= sizeof(GlContext::immediateStoreRegion),
              "the store fits the context's region");

/// The store of a context. Inline: every vertex and attribute call starts
/// here.
inline ImmediateVertexStore& immediateStore(GlContext* ctx) {
  return *std::launder(reinterpret_cast<ImmediateVertexStore*>(ctx->immediateStoreRegion));
}

/// Size: OGL_pipelineArrayInitialSize, at most OGL_pipelineArrayMaxSize
/// (itself at least 4), raised to a multiple of 12 (12 at least). Capacity:
/// OGL_flushCountHi when it lies in [0, size], else the size, and never
/// below 12, so that a primitive always fits. Threshold: OGL_flushCountLo
/// clamped to the capacity, or capacity - 12 (1 when that is not positive)
/// for a negative value.
VertexStoreSizing computeVertexStoreSizing(const SettingsValues& settings);

/// Sizes and allocates the store at context creation; GL_OUT_OF_MEMORY
/// (with everything freed) when it cannot.
void initVertexStore(GlContext* ctx);
/// The record area and every stream for capacity vertices; false (with
/// everything freed) on failure.
bool allocateVertexStore(GlContext* ctx, uint32_t capacity);
void initCurrentAttributeValues(GlContext* ctx);
/// Frees everything at context destruction; an empty store is left.
void destroyVertexStore(GlContext* ctx);
/// Rewinds the store: every last-written index, the vertex count and the
/// material index 0, the write pointers at slot 1 (the position pointer at
/// slot 0). The primitive start and the record list are left alone.
void resetVertexStoreWritePointers(GlContext* ctx);
/// Empties the record list (after a flush has drawn it).
void rewindPrimitiveRecords(GlContext* ctx);
/// The current value of \p attribute: at most \p maxComponents of the
/// components its stream holds, the others from (0, 0, 0, 1).
void currentAttributeValue(GlContext* ctx, uint32_t attribute, uint32_t maxComponents, float out[4]);
/// The current colour, as currentAttributeValue reads it.
void currentColor(GlContext* ctx, float out[4]);

/// glBegin's check of the current program stages and colour buffers: the
/// stages must have passed validation, and without a fragment stage no
/// selected colour buffer may be integer or signed-normalised
/// (GL_INVALID_OPERATION, false).
bool checkBeginProgramState(GlContext* ctx);

/// Appends a record at the cursor; false when the area is full.
bool appendPrimitiveRecord(GlContext* ctx, const PrimitiveRecord& record);

/// room cut down to whole primitives of mode (GL_PATCHES by
/// patchVertices).
uint32_t roomForWholePrimitives(uint32_t mode, uint32_t room, uint32_t patchVertices);
/// Called when the vertex count reaches the flush limit.
void flushVertexStore(GlContext* ctx);
/// glEnd of a GL_LINE_LOOP that a flush split: stretches every attribute
/// written since the split to the last vertex and appends a copy of the
/// loop's first vertex (slot 0).
void completeSplitLineLoop(GlContext* ctx);
/// For each stream in the GPU-stream mask: maps its store again for
/// writing with discard; a store still GPU-backed gets the attribute's
/// current value in its first element. Refreshes the write pointers and
/// clears the mask.
void writeBackDirtyAttributes(GlContext* ctx);

} // namespace qa
