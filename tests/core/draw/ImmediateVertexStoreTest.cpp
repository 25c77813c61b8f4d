// The immediate-mode vertex store of whole contexts: its sizing from the
// four settings, its layout, the vertices a split primitive keeps and the
// flush limit after the split, the closing of a split line loop, the
// replay to select and feedback, and an allocation failure part-way
// through.
#include "../context/AllocationFaults.h"
#include "../context/CurrentContextFixture.h"

#include "core/context/ContextSubObjects.h"
#include "core/context/GlContext.h"
#include "core/context/NeighbourServices.h"
#include "core/context/Settings.h"
#include "core/draw/BboxOptState.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/draw/SelectionFeedback.h"
#include "core/queries/QueryManager.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace qa {
namespace {

// The core-profile GL header has no names for these two compatibility modes, so their values are
// spelled out. GL_QUADS needs no such help, because the core header has it as a tessellation mode.
constexpr uint32_t kGlQuadStrip = 0x0008;
constexpr uint32_t kGlPolygon = 0x0009;

// Fixture for tests that fill, flush and rebuild the vertex store of a real current context.
// Several tests arm allocation faults, which act outside the context, so ending them is the
// fixture's job as well.
class ImmediateVertexStoreTest : public CurrentContextTest {
protected:
  // Faults are disarmed before the base class tears down, so that anything it allocates while it
  // ends the context can't fail from a fault left armed.
  void TearDown() override {
    disarmAllocationFaults();
    CurrentContextTest::TearDown();
  }
};

// The rules the table pins down: the size is the smaller of the initial and maximum settings,
// rounded up to a multiple of 12 and never below 12. The capacity is the high flush count held
// between 12 and the size, and the threshold is the low count held to the capacity. A setting of
// -1 means the capacity equals the size, or the threshold is the capacity less 12 but at least 1.
TEST_F(ImmediateVertexStoreTest, SizingFollowsTheFourSettings) {
  struct Case {
    const char* what;
    int32_t initial, max, hi, lo;
    uint32_t size, capacity, threshold;
  };
  // Traced through the second row: 1000 rounds up to 84 * 12 = 1008, the flush count 600 fits
  // below it and becomes the capacity, and 600 - 12 = 588 is the threshold. In the flush count 13
  // row the same subtraction leaves 1, the lowest threshold.
  const Case cases[] = {
      {"defaults", 1200, 1200, -1, -1, 1200, 1200, 1188},
      {"initial 1000, flush count 600", 1000, 1200, 600, -1, 1008, 600, 588},
      {"tiny maximum", 100, 2, -1, -1, 12, 12, 1},
      {"not a multiple of 12", 1201, 2000, -1, -1, 1212, 1212, 1200},
      {"flush count above the size", 1200, 1200, 5000, -1, 1200, 1200, 1188},
      {"low-water above the capacity", 1200, 1200, 600, 2000, 1200, 600, 600},
      {"low-water given", 1200, 1200, -1, 100, 1200, 1200, 100},
      // A flush count below one primitive of every mode would flush before
      // each vertex: it counts as 12.
      {"flush count 0", 1200, 1200, 0, -1, 1200, 12, 1},
      {"flush count 11", 1200, 1200, 11, -1, 1200, 12, 1},
      {"flush count 12", 1200, 1200, 12, -1, 1200, 12, 1},
      {"flush count 13", 1200, 1200, 13, -1, 1200, 13, 1},
      {"flush count 24", 1200, 1200, 24, 5, 1200, 24, 5},
      {"negative request", -50, 1200, -1, -1, 12, 12, 1},
      {"negative request and flush count 5", -50, -7, 5, -1, 12, 12, 1},
  };
  for (const Case& c : cases) {
    // Each row starts from the defaults and changes a local copy, so the process-wide settings
    // stay as they were and nothing needs restoring.
    SettingsValues values = defaultSettings();
    values.OGL_pipelineArrayInitialSize = c.initial;
    values.OGL_pipelineArrayMaxSize = c.max;
    values.OGL_flushCountHi = c.hi;
    values.OGL_flushCountLo = c.lo;
    const VertexStoreSizing sizing = computeVertexStoreSizing(values);
    EXPECT_EQ(sizing.size, c.size) << c.what;
    EXPECT_EQ(sizing.capacity, c.capacity) << c.what;
    EXPECT_EQ(sizing.threshold, c.threshold) << c.what;
  }
}

TEST_F(ImmediateVertexStoreTest, ADefaultStoreHoldsCapacityPlusThirtySevenVertices) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  ImmediateVertexStore& store = immediateStore(ctx);
  // The arrays have room for 1200 + 37 vertices, while flushing is governed by the capacity of
  // 1200. The record area holds two records for each vertex, 2 * 1237 = 2474.
  EXPECT_EQ(store.vertexCapacity, 1237u);
  EXPECT_EQ(store.recordEnd - store.records, 2474);
  EXPECT_EQ(store.flushLimit, 1200u);
  EXPECT_EQ(store.capacity, 1200u);
  EXPECT_EQ(store.flushThreshold, 1188u);
  EXPECT_EQ(ctx->vertexArrayBindings.arrayDirtyMask, 0x7FFFFFFFu);
  // Bit 16 is the position attribute, the only one marked in a store that has just been made.
  EXPECT_EQ(store.fixedFunctionAttribMask, 1u << 16);
  // A row covers the streams first to last inclusive. Together the rows reach every index from 0
  // to 39 except 16, which has no storage of its own.
  struct Stream {
    uint32_t first, last, stride, components;
  };
  // A stride is in bytes and is four times the component count, since the components are floats.
  // Stream 29 is the exception: it holds edge flags of one byte each.
  const Stream streams[] = {{0, 15, 16, 4},  {17, 17, 12, 3}, {18, 18, 16, 4}, {19, 19, 12, 3}, {20, 20, 4, 1},
                            {21, 28, 16, 4}, {29, 29, 1, 1},  {30, 30, 12, 3}, {31, 31, 16, 4}, {32, 33, 12, 3},
                            {34, 34, 4, 1},  {35, 35, 12, 3}, {36, 36, 16, 4}, {37, 38, 12, 3}, {39, 39, 4, 1}};
  for (const Stream& s : streams)
    for (uint32_t i = s.first; i <= s.last; ++i) {
      ASSERT_NE(store.streams[i].data, nullptr) << i;
      // The 64-byte alignment is required of each stream separately, not just of the first one in
      // a larger block.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(store.streams[i].data) % 64, 0u) << i;
      EXPECT_EQ(store.streams[i].stride, s.stride) << i;
      EXPECT_EQ(store.streams[i].components, s.components) << i;
    }
  EXPECT_EQ(store.streams[16].data, nullptr) << "position uses stream 0";
  // With no vertices stored, the position pointer stands at element 0.
  EXPECT_EQ(store.writePointers[16], store.streams[0].data);
  // Other attributes start one element further on, here 16 bytes for a four-float stream. Element
  // 0 already holds the current value, so the write pointer is one past the last written element.
  EXPECT_EQ(store.writePointers[5], store.streams[5].data + 16);
  // The current values' defaults, in element 0 of the streams as well.
  const float* normal = reinterpret_cast<const float*>(store.streams[17].data);
  EXPECT_EQ(std::vector<float>(normal, normal + 3), (std::vector<float>{0, 0, 1}));
  const float* color = reinterpret_cast<const float*>(store.streams[18].data);
  EXPECT_EQ(std::vector<float>(color, color + 4), (std::vector<float>{1, 1, 1, 1}));
  const float* backDiffuse = reinterpret_cast<const float*>(store.streams[36].data);
  EXPECT_EQ(std::vector<float>(backDiffuse, backDiffuse + 4), (std::vector<float>{0.8f, 0.8f, 0.8f, 1}));
  EXPECT_EQ(store.streams[29].data[0], 1) << "edge flags start true";
}

TEST_F(ImmediateVertexStoreTest, AStoreThatCannotBeAllocatedIsFreedAndReportsOutOfMemory) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  // The fixture's context already has a complete store. It is ended and any pending error is taken
  // first, so that the error read below can come only from the second initialisation.
  destroyVertexStore(ctx);
  takeGlError(ctx);
  {
    // The record area and a few streams succeed, then memory runs out.
    ScopedAllocationFaults faults(5);
    initVertexStore(ctx);
  }
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
  ImmediateVertexStore& store = immediateStore(ctx);
  // The streams allocated before the failure must be null as well as those after it, and so must
  // the record area, which was allocated successfully. A half-built store would leave pointers for
  // later code to write through.
  for (const VertexStream& stream : store.streams)
    EXPECT_EQ(stream.data, nullptr);
  EXPECT_EQ(store.records, nullptr);
}

// The cache lives and dies with the vertex store, so each row ends the store, changes the settings
// and makes it again. An enable of 0 makes no cache. With -1 the mode depends on whether there is
// hardware, and 1 gives mode 1 even without it.
TEST_F(ImmediateVertexStoreTest, TheStoreMakesAndEndsTheBoundingBoxDrawCache) {
  struct Case {
    const char* what;
    int32_t enable, nullHardware, splitSize, minVertexCount;
    bool made;
    // The split size and the minimum vertex count are cut down to multiples of three: 200 becomes
    // 198, 1000 becomes 999, 5 becomes 3 and 2 becomes 0. Values such as 198 and 999 pass
    // unchanged.
    int32_t mode, cutSplitSize, cutMinVertexCount;
  };
  const Case cases[] = {
      {"off", 0, 0, 198, 999, false, 0, 0, 0},
      {"default on hardware", -1, 0, 198, 999, true, 1, 198, 999},
      {"default without hardware", -1, 1, 200, 1000, true, 2, 198, 999},
      {"forced", 1, 1, 5, 2, true, 1, 3, 0},
  };
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  // settings() refers to values shared by the whole process, so a copy is taken here and put back
  // after the loop. Otherwise later tests would run with the last row's values.
  const SettingsValues saved = settings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    destroyVertexStore(ctx);
    EXPECT_EQ(bboxDrawCache(ctx), nullptr);
    settings().OGL_bboxOptEnable = c.enable;
    settings().OGL_nullHardware = c.nullHardware;
    settings().OGL_bboxOptSplitSize = c.splitSize;
    settings().OGL_bboxOptMinVertexCount = c.minVertexCount;
    // The settings are read during this call, so they have to be in place before it.
    initVertexStore(ctx);
    const BboxDrawCache* cache = bboxDrawCache(ctx);
    EXPECT_EQ(cache != nullptr, c.made);
    if (!cache)
      continue;
    EXPECT_EQ(cache->mode, c.mode);
    EXPECT_EQ(cache->splitSize, c.cutSplitSize);
    EXPECT_EQ(cache->minVertexCount, c.cutMinVertexCount);
    EXPECT_EQ(cache->trace, stdout);
  }
  settings() = saved;
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(ImmediateVertexStoreTest, ACacheThatCannotBeMadeSwitchesTheOptimisationOffForTheProcess) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  const SettingsValues saved = settings();
  // The cache made along with the context is removed first, so the next initialisation has to
  // allocate.
  destroyBboxOptState(ctx);
  settings().OGL_bboxOptEnable = -1;
  {
    ScopedAllocationFaults faults;
    initBboxOptState(ctx);
  }
  EXPECT_EQ(bboxDrawCache(ctx), nullptr);
  // The failure is remembered by writing 0 into the shared setting, not in the context. That is
  // why the next call makes nothing although allocation works again by then.
  EXPECT_EQ(settings().OGL_bboxOptEnable, 0);
  initBboxOptState(ctx);
  EXPECT_EQ(bboxDrawCache(ctx), nullptr) << "later contexts make none either";
  settings() = saved;
}

// List modes keep no vertices, because the limit is cut so that a flush falls between whole
// primitives: for patches of 7, 1200 / 7 gives 171 patches, or 1197 vertices. A line strip keeps
// its last vertex and triangle and quad strips their last two. Loops, fans and polygons keep their
// first and last, the first being taken from the open primitive's start and not from slot 0.
TEST_F(ImmediateVertexStoreTest, AFlushInsideAPrimitiveKeepsWhatItNeedsAndCutsTheLimitToWholePrimitives) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  struct Case {
    uint32_t mode, patchVertices, start;
    std::vector<float> keptX;
    uint32_t limit;
  };
  // Five vertices with x = 10 + index are in the store when it flushes;
  // the open primitive starts at vertex start. The limit leaves room for
  // whole primitives of 1200 - kept vertices.
  const Case cases[] = {
      {GL_POINTS, 0, 0, {}, 1200},
      {GL_LINES, 0, 0, {}, 1200},
      {GL_TRIANGLES, 0, 0, {}, 1200},
      {GL_QUADS, 0, 0, {}, 1200},
      {GL_LINE_STRIP, 0, 0, {14}, 1200},
      {GL_TRIANGLE_STRIP, 0, 0, {13, 14}, 1200},
      {kGlQuadStrip, 0, 0, {13, 14}, 1200},
      {GL_LINE_LOOP, 0, 1, {11, 14}, 1200},
      {GL_TRIANGLE_FAN, 0, 2, {12, 14}, 1200},
      {kGlPolygon, 0, 0, {10, 14}, 1200},
      {GL_PATCHES, 7, 0, {}, 1197},
  };
  ImmediateVertexStore& store = immediateStore(ctx);
  VertexStream& positions = store.streams[0];
  // Reads the first float of a position. Strides are in bytes, so the slot is scaled on the byte
  // pointer and the value copied out.
  auto x = [&](uint32_t slot) {
    float value;
    std::memcpy(&value, positions.data + size_t(positions.stride) * slot, sizeof(value));
    return value;
  };
  for (const Case& c : cases) {
    resetVertexStoreWritePointers(ctx);
    for (uint32_t v = 0; v < 5; ++v) {
      const float value = 10.0f + float(v);
      std::memcpy(positions.data + size_t(positions.stride) * v, &value, sizeof(value));
    }
    // The mode sits in the low bits of the flags. The old mode and the continuation bit are
    // cleared first, because the previous row's flush set that bit and it would make this row look
    // like a later piece.
    ctx->flags = (ctx->flags & ~(kContextFlagPrimitiveModeMask | kPrimitiveContinuesSplit)) | c.mode |
                 kContextFlagInsideBeginEnd | kContextFlagPendingVertices;
    store.patchVertices = c.patchVertices;
    store.openPrimitiveStart = c.start;
    // This entry holds a vertex count, unlike the entries of other attributes, which hold the
    // index of the last written element.
    store.lastWritten[kVertexCountEntry] = 5;
    flushVertexStore(ctx);
    EXPECT_EQ(store.flushLimit, c.limit) << c.mode;
    EXPECT_EQ(store.recordCursor, store.records) << "the drawn records are gone";
    // After the flush the store counts only the kept vertices, moved down to slots 0 and up, so
    // new vertices are appended behind them.
    ASSERT_EQ(uint32_t(store.lastWritten[kVertexCountEntry]), c.keptX.size()) << c.mode;
    for (size_t e = 0; e < c.keptX.size(); ++e)
      EXPECT_EQ(x(uint32_t(e)), c.keptX[e]) << c.mode << " slot " << e;
    // The position pointer is the count times the stride, without the extra element other
    // attributes have.
    EXPECT_EQ(store.writePointers[kPositionAttribute], positions.data + size_t(positions.stride) * c.keptX.size());
    EXPECT_NE(ctx->flags & kPrimitiveContinuesSplit, 0u) << "the next piece continues the primitive";
    EXPECT_NE(ctx->flags & kContextFlagPendingVertices, 0u) << "the open primitive stays pending";
  }
  // The context is taken out of the open primitive and the patch size cleared before the fixture
  // ends it.
  ctx->flags &= ~(kContextFlagInsideBeginEnd | kPrimitiveContinuesSplit);
  store.patchVertices = 0;
  resetVertexStoreWritePointers(ctx);
}

// An attribute need not be written at every vertex: a vertex takes the value last written at or
// before it. When vertices are moved to the front by a flush, those values have to be resolved and
// moved with them.
TEST_F(ImmediateVertexStoreTest, AnAttributeKeepsTheValueItHadAtTheKeptVertex) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  ImmediateVertexStore& store = immediateStore(ctx);
  // The same index picks the stream, the last-written entry and the write pointer of this
  // attribute.
  constexpr uint32_t kColor = 3;
  VertexStream& color = store.streams[kColor];
  ASSERT_NE(color.data, nullptr);
  auto set = [&](uint32_t slot, float value) {
    std::memcpy(color.data + size_t(color.stride) * slot, &value, sizeof(value));
  };
  auto at = [&](uint32_t slot) {
    float value;
    std::memcpy(&value, color.data + size_t(color.stride) * slot, sizeof(value));
    return value;
  };
  struct Case {
    uint32_t mode;
    int32_t lastWritten;
    float slot0;
    int32_t lastWrittenAfter;
  };
  // Six vertices in the store; the colour was last written at slot
  // lastWritten and holds 100 + slot there. A strip keeps vertices 4 and
  // 5; a loop keeps 0 and 5.
  const Case cases[] = {
      {GL_TRIANGLE_STRIP, 5, 104, 1}, // written at both kept vertices
      {GL_TRIANGLE_STRIP, 2, 102, 0}, // the same value at both: only slot 0
      {GL_LINE_LOOP, 2, 100, 1},      // a loop copies the second one anyway
  };
  // For a strip last written at 2, vertices 4 and 5 both resolve to slot 2, so 102 goes to slot 0
  // and the last written index becomes 0. Last written at 5, they resolve to 104 and 105 in slots
  // 0 and 1.
  for (const Case& c : cases) {
    resetVertexStoreWritePointers(ctx);
    for (uint32_t slot = 0; slot < 6; ++slot)
      set(slot, 100.0f + float(slot));
    ctx->flags = (ctx->flags & ~(kContextFlagPrimitiveModeMask | kPrimitiveContinuesSplit)) | c.mode |
                 kContextFlagInsideBeginEnd | kContextFlagPendingVertices;
    store.openPrimitiveStart = 0;
    store.lastWritten[kVertexCountEntry] = 6;
    store.lastWritten[kColor] = c.lastWritten;
    flushVertexStore(ctx);
    EXPECT_EQ(at(0), c.slot0) << c.mode << " " << c.lastWritten;
    EXPECT_EQ(store.lastWritten[kColor], c.lastWrittenAfter) << c.mode << " " << c.lastWritten;
    if (c.lastWrittenAfter == 1) {
      // The second kept vertex is 5, so its value comes from the smaller of 5 and the last written
      // slot: 105 for the first row, 102 for the loop.
      EXPECT_EQ(at(1), float(100 + std::min(c.lastWritten, 5))) << c.mode;
    }
    EXPECT_EQ(store.writePointers[kColor], color.data + size_t(color.stride) * (c.lastWrittenAfter + 1));
  }
  ctx->flags &= ~(kContextFlagInsideBeginEnd | kPrimitiveContinuesSplit);
  resetVertexStoreWritePointers(ctx);
}

// The last piece of a split loop is closed by appending a copy of its first vertex. Attributes
// that lag behind the vertex count must be filled up first, or the gap between their last written
// element and the appended one would hold stale data.
TEST_F(ImmediateVertexStoreTest, ASplitLineLoopClosesOnItsFirstVertex) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  ImmediateVertexStore& store = immediateStore(ctx);
  float* positions = reinterpret_cast<float*>(store.streams[0].data);
  float* colors = reinterpret_cast<float*>(store.streams[18].data);
  // Both streams have a stride of 16 bytes, which is four floats, so index v * 4 is the first
  // component of vertex v.
  for (int v = 0; v < 5; ++v) {
    positions[v * 4] = float(v + 10);
    colors[v * 4] = float(v + 100);
  }
  store.lastWritten[kVertexCountEntry] = 5;
  // The colour was last written at vertex 2: vertices 3 and 4 take it.
  store.lastWritten[18] = 2;
  completeSplitLineLoop(ctx);
  EXPECT_EQ(store.lastWritten[kVertexCountEntry], 6);
  EXPECT_EQ(positions[5 * 4], 10.0f) << "the appended vertex is the first one";
  EXPECT_EQ(colors[3 * 4], 102.0f);
  EXPECT_EQ(colors[4 * 4], 102.0f);
  // The closing vertex takes the colour of vertex 0, 100, and not 102, the value current at the
  // end of the loop.
  EXPECT_EQ(colors[5 * 4], 100.0f);
  EXPECT_EQ(store.writePointers[16], store.streams[0].data + 6 * 16);
  // The colour has caught up with the positions: its last written element is now 5, so both
  // pointers stand at element 6.
  EXPECT_EQ(store.writePointers[18], store.streams[18].data + 6 * 16);
}

// Texture coordinates of a unit that generates them are not stretched
// across the rest of a split loop; the loop still closes on its first
// vertex.
TEST_F(ImmediateVertexStoreTest, ASplitLineLoopLeavesGeneratedTextureCoordinatesAlone) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  ImmediateVertexStore& store = immediateStore(ctx);
  constexpr uint32_t kTexCoord0 = 21;
  struct Case {
    const char* what;
    // Four bits for each texture unit, with unit 0 in the lowest four. Any one of a unit's bits is
    // enough to exempt its coordinates, while 0xF0 belongs to unit 1 and leaves unit 0 treated as
    // usual.
    uint32_t generation;
    float third, fourth;
  } cases[] = {
      {"no unit generates", 0, 202.0f, 202.0f},
      {"unit 0 generates S", 0x1, 203.0f, 204.0f},
      {"unit 0 generates Q", 0x8, 203.0f, 204.0f},
      {"only unit 1 generates", 0xF0, 202.0f, 202.0f},
  };
  for (const Case& c : cases) {
    resetVertexStoreWritePointers(ctx);
    float* coords = reinterpret_cast<float*>(store.streams[kTexCoord0].data);
    for (int v = 0; v < 5; ++v)
      coords[v * 4] = float(v + 200);
    store.lastWritten[kVertexCountEntry] = 5;
    // Coordinates were last written at vertex 2. Filling would overwrite 203 and 204 with 202, so
    // the values set above show whether it took place.
    store.lastWritten[kTexCoord0] = 2;
    ctx->texture.textureGenerationEnables = c.generation;
    completeSplitLineLoop(ctx);
    EXPECT_EQ(coords[3 * 4], c.third) << c.what;
    EXPECT_EQ(coords[4 * 4], c.fourth) << c.what;
    EXPECT_EQ(coords[5 * 4], 200.0f) << c.what << ": the loop closes";
  }
  ctx->texture.textureGenerationEnables = 0;
  resetVertexStoreWritePointers(ctx);
}

// A flush drops what is buffered, drawing nothing and keeping nothing,
// after a rejected glBegin and while a failed conditional render runs.
TEST_F(ImmediateVertexStoreTest, AFlushDropsTheVerticesOfARejectedOrConditionallyFailedDraw) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  ASSERT_NE(ctx->queryManager, nullptr);
  ImmediateVertexStore& store = immediateStore(ctx);
  // A query on the stack is enough for the flush to see a conditional render in progress. The
  // query manager keeps its address, so the pointer has to be cleared before this function
  // returns.
  QueryObject followed{};
  ctx->queryManager->conditionalRenderQuery = &followed;
  struct Case {
    const char* what;
    // State 1 is a condition known to have failed, so the vertices can be dropped. In state 2 the
    // result isn't known on the CPU, so the flush must go on as usual and keep the strip's last
    // two vertices.
    uint8_t rejected, conditionalState;
    int32_t kept;
  } cases[] = {
      {"a draw that goes ahead", 0, 0, 2},
      {"a rejected glBegin", 1, 0, 0},
      {"a failed conditional render", 0, 1, 0},
      {"a conditional render the GPU decides", 0, 2, 2},
  };
  for (const Case& c : cases) {
    resetVertexStoreWritePointers(ctx);
    ctx->flags = (ctx->flags & ~(kContextFlagPrimitiveModeMask | kPrimitiveContinuesSplit)) | GL_TRIANGLE_STRIP |
                 kContextFlagInsideBeginEnd | kContextFlagPendingVertices;
    store.openPrimitiveStart = 0;
    store.lastWritten[kVertexCountEntry] = 5;
    // Any nonzero error recorded by glBegin marks the primitive as rejected.
    store.beginError = c.rejected ? GL_INVALID_ENUM : 0;
    ctx->queryManager->conditionalRenderState = c.conditionalState;
    flushVertexStore(ctx);
    EXPECT_EQ(store.lastWritten[kVertexCountEntry], c.kept) << c.what;
    EXPECT_EQ(store.recordCursor, store.records) << c.what;
    EXPECT_EQ(store.writePointers[kPositionAttribute],
              store.streams[0].data + size_t(store.streams[0].stride) * uint32_t(c.kept))
        << c.what;
  }
  store.beginError = 0;
  ctx->queryManager->conditionalRenderQuery = nullptr;
  ctx->queryManager->conditionalRenderState = kConditionalRender;
  ctx->flags &= ~(kContextFlagInsideBeginEnd | kPrimitiveContinuesSplit);
  resetVertexStoreWritePointers(ctx);
}

// The callbacks receive only the context and vertex numbers, so they report through this global.
// The thousands digit tells which callback ran and the rest is the record's first vertex. It has
// to be cleared before each walk.
std::vector<uint32_t> gDelivered;
void deliverPoint(GlContext*, uint32_t first, uint32_t, uint32_t) { gDelivered.push_back(1000 + first); }
void deliverLine(GlContext*, uint32_t first, uint32_t, uint32_t) { gDelivered.push_back(2000 + first); }
void deliverTriangle(GlContext*, uint32_t first, uint32_t, uint32_t) { gDelivered.push_back(3000 + first); }
void deliverPatch(GlContext*, uint32_t first, uint32_t, uint32_t) { gDelivered.push_back(4000 + first); }

TEST_F(ImmediateVertexStoreTest, WalkSkipsAdjacencyRecordsAndStopsAtTheEndWord) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  ImmediateVertexStore& store = immediateStore(ctx);
  // Each record is a mode, a first vertex and a count. The first vertices are all different, so a
  // delivered number identifies its record. The split flag on the line loop must not hide its
  // mode, and the last record lies behind the end word, where the walk mustn't reach.
  const PrimitiveRecord recorded[] = {{GL_POINTS, 1, 1},         {GL_LINES_ADJACENCY, 2, 4},
                                      {GL_TRIANGLE_FAN, 3, 5},   {GL_LINE_LOOP | kPrimitiveSplitHere, 4, 3},
                                      {GL_PATCHES, 5, 3},        {kPrimitiveListEnd, 0, 0},
                                      {GL_POINTS, 6, 1}};
  resetVertexStoreWritePointers(ctx);
  for (const PrimitiveRecord& record : recorded)
    ASSERT_TRUE(appendPrimitiveRecord(ctx, record));
#if defined(__SANITIZE_ADDRESS__)
  // Appending a record has to unpoison its place, so the byte at the cursor is still off limits
  // while the one just before it can be read.
  EXPECT_TRUE(__asan_address_is_poisoned(store.recordCursor)) << "the arena past the cursor is poisoned";
  EXPECT_FALSE(__asan_address_is_poisoned(store.recordCursor - 1));
#endif
  const RenderModeCallbacks saved = ctx->activeCallbacks;
  ctx->activeCallbacks = RenderModeCallbacks{deliverPoint, deliverLine, deliverTriangle, deliverPatch};
  gDelivered.clear();
  walkCapturedPrimitives(ctx);
  EXPECT_EQ(gDelivered, (std::vector<uint32_t>{1001, 3003, 2004, 4005}));
  // Without an end word the walk stops at what was recorded.
  store.recordCursor = store.records + 1;
  // The cursor was moved back to just after the first record. The later records are still in
  // memory, but the walk must not go past the cursor.
  gDelivered.clear();
  walkCapturedPrimitives(ctx);
  EXPECT_EQ(gDelivered, (std::vector<uint32_t>{1001}));
  // Without a patches callback patch records are skipped.
  ctx->activeCallbacks.patches = nullptr;
  store.recordCursor = store.records + 5;
  // Five records are in range here, ending with the patches and leaving out the end word. Only the
  // patch delivery, 4005, disappears from the first result.
  gDelivered.clear();
  walkCapturedPrimitives(ctx);
  EXPECT_EQ(gDelivered, (std::vector<uint32_t>{1001, 3003, 2004}));
  ctx->activeCallbacks = saved;
}

TEST_F(ImmediateVertexStoreTest, BinomialRowsAreExactIntegers) {
  // This test makes no context, so it fills the table itself before reading it.
  initBinomialTable();
  for (uint32_t n = 0; n < 32; ++n) {
    // C(n, k) = C(n, k - 1) * (n - k + 1) / k, exact in 64 bits up to n = 31.
    uint64_t value = 1;
    for (uint32_t k = 0; k <= n; ++k) {
      // Multiplying before dividing keeps the division exact, since the product is k times the new
      // coefficient. Row 4 runs 1, 4, 4 * 3 / 2 = 6, 6 * 2 / 3 = 4, 1.
      if (k > 0)
        value = value * (n - k + 1) / k;
      // Exact comparison is right here: the coefficients up to row 31 are far below 2^53, so a
      // double holds each without rounding.
      ASSERT_EQ(binomialCoefficient(n, k), double(value)) << n << " " << k;
    }
  }
  EXPECT_EQ(binomialCoefficient(31, 15), 300540195.0);
}

} // namespace
} // namespace qa
