// The immediate-mode vertex store of whole contexts: its sizing from the
// four settings, its layout, the flush limit after a split, the closing of
// a split line loop, the replay to select and feedback, and an allocation
// failure part-way through.
#include "../context/AllocationFaults.h"
#include "../context/CurrentContextFixture.h"

#include "core/context/GlContext.h"
#include "core/context/NeighbourServices.h"
#include "core/context/Settings.h"
#include "core/draw/BboxOptState.h"
#include "core/draw/ImmediateVertexStore.h"

#include <GL/glcorearb.h>

#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace qa {
namespace {

class ImmediateVertexStoreTest : public CurrentContextTest {
protected:
  void TearDown() override {
    disarmAllocationFaults();
    CurrentContextTest::TearDown();
  }
};

TEST_F(ImmediateVertexStoreTest, SizingFollowsTheFourSettings) {
  struct Case {
    const char* what;
    int32_t initial, max, hi, lo;
    uint32_t capacity, limit, lowWater;
  };
  const Case cases[] = {
      {"defaults", 1200, 1200, -1, -1, 1200, 1200, 1188},
      {"tiny maximum", 100, 2, -1, -1, 12, 12, 1},
      {"not a multiple of 12", 1201, 2000, -1, -1, 1212, 1212, 1200},
      {"flush count above the capacity", 1200, 1200, 5000, -1, 1200, 1200, 1188},
      {"flush count 600", 1200, 1200, 600, -1, 1200, 600, 588},
      {"low-water above the limit", 1200, 1200, 600, 2000, 1200, 600, 600},
      {"low-water given", 1200, 1200, -1, 100, 1200, 1200, 100},
      {"no room for the margin", 12, 12, 5, -1, 12, 5, 1},
      {"non-positive request", -50, 1200, -1, -1, 12, 12, 1},
  };
  for (const Case& c : cases) {
    SettingsValues values = defaultSettings();
    values.OGL_pipelineArrayInitialSize = c.initial;
    values.OGL_pipelineArrayMaxSize = c.max;
    values.OGL_flushCountHi = c.hi;
    values.OGL_flushCountLo = c.lo;
    const VertexStoreSizing sizing = computeVertexStoreSizing(values);
    EXPECT_EQ(sizing.capacity, c.capacity) << c.what;
    EXPECT_EQ(sizing.flushLimit, c.limit) << c.what;
    EXPECT_EQ(sizing.lowWater, c.lowWater) << c.what;
  }
}

TEST_F(ImmediateVertexStoreTest, ADefaultStoreHoldsCapacityPlusThirtySevenVertices) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  ImmediateVertexStore& store = immediateStore(ctx);
  EXPECT_EQ(store.vertexCapacity, 1237u);
  EXPECT_EQ(store.recordEnd - store.records, 2474);
  EXPECT_EQ(store.flushLimit, 1200u);
  EXPECT_EQ(store.capacityLimit, 1200u);
  EXPECT_EQ(store.flushLowWater, 1188u);
  EXPECT_EQ(ctx->vertexArrayBindings.arrayDirtyMask, 0x7FFFFFFFu);
  EXPECT_EQ(store.fixedFunctionAttribMask, 1u << 16);
  struct Stream {
    uint32_t first, last, stride, components;
  };
  const Stream streams[] = {{0, 15, 16, 4},  {17, 17, 12, 3}, {18, 18, 16, 4}, {19, 19, 12, 3}, {20, 20, 4, 1},
                            {21, 28, 16, 4}, {29, 29, 1, 1},  {30, 30, 12, 3}, {31, 31, 16, 4}, {32, 33, 12, 3},
                            {34, 34, 4, 1},  {35, 35, 12, 3}, {36, 36, 16, 4}, {37, 38, 12, 3}, {39, 39, 4, 1}};
  for (const Stream& s : streams)
    for (uint32_t i = s.first; i <= s.last; ++i) {
      ASSERT_NE(store.streams[i].data, nullptr) << i;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(store.streams[i].data) % 64, 0u) << i;
      EXPECT_EQ(store.streams[i].stride, s.stride) << i;
      EXPECT_EQ(store.streams[i].components, s.components) << i;
    }
  EXPECT_EQ(store.streams[16].data, nullptr) << "position uses stream 0";
  EXPECT_EQ(store.writePointers[16], store.streams[0].data);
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
  destroyVertexStore(ctx);
  takeGlError(ctx);
  {
    // The record area and a few streams succeed, then memory runs out.
    ScopedAllocationFaults faults(5);
    initVertexStore(ctx);
  }
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
  ImmediateVertexStore& store = immediateStore(ctx);
  for (const VertexStream& stream : store.streams)
    EXPECT_EQ(stream.data, nullptr);
  EXPECT_EQ(store.records, nullptr);
}

TEST_F(ImmediateVertexStoreTest, TheStoreMakesAndEndsTheBoundingBoxDrawCache) {
  struct Case {
    const char* what;
    int32_t enable, nullHardware, splitSize, minVertexCount;
    bool made;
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
  const SettingsValues saved = settings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    destroyVertexStore(ctx);
    EXPECT_EQ(bboxDrawCache(ctx), nullptr);
    settings().OGL_bboxOptEnable = c.enable;
    settings().OGL_nullHardware = c.nullHardware;
    settings().OGL_bboxOptSplitSize = c.splitSize;
    settings().OGL_bboxOptMinVertexCount = c.minVertexCount;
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
  destroyBboxOptState(ctx);
  settings().OGL_bboxOptEnable = -1;
  {
    ScopedAllocationFaults faults;
    initBboxOptState(ctx);
  }
  EXPECT_EQ(bboxDrawCache(ctx), nullptr);
  EXPECT_EQ(settings().OGL_bboxOptEnable, 0);
  initBboxOptState(ctx);
  EXPECT_EQ(bboxDrawCache(ctx), nullptr) << "later contexts make none either";
  settings() = saved;
}

TEST_F(ImmediateVertexStoreTest, AFlushInsideAPrimitiveCutsTheLimitToWholePrimitives) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  struct Case {
    uint32_t mode, carried, limit;
  };
  // The drawing of the flush leaves the carried vertices in the store.
  const Case cases[] = {{GL_TRIANGLES, 2, 1199}, {GL_QUADS, 3, 1199}, {GL_LINES, 1, 1199},
                        {GL_LINE_STRIP, 1, 1200}, {GL_TRIANGLE_STRIP, 2, 1200}};
  ImmediateVertexStore& store = immediateStore(ctx);
  for (const Case& c : cases) {
    resetVertexStoreWritePointers(ctx);
    ctx->flags = (ctx->flags & ~kContextFlagPrimitiveModeMask) | c.mode | kContextFlagInsideBeginEnd;
    store.openPrimitiveStart = 0;
    store.lastWritten[kVertexCountEntry] = int32_t(c.carried);
    flushVertexStore(ctx);
    EXPECT_EQ(store.flushLimit, c.limit) << c.mode;
    ASSERT_EQ(store.recordCursor - store.records, 1) << "the open part was recorded";
    EXPECT_EQ(store.records[0].flags & 0xFF, c.mode);
    EXPECT_NE(store.records[0].flags & kPrimitiveSplitHere, 0u);
    EXPECT_EQ(store.records[0].count, c.carried);
  }
  ctx->flags &= ~kContextFlagInsideBeginEnd;
}

TEST_F(ImmediateVertexStoreTest, ASplitLineLoopClosesOnItsFirstVertex) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  ImmediateVertexStore& store = immediateStore(ctx);
  float* positions = reinterpret_cast<float*>(store.streams[0].data);
  float* colors = reinterpret_cast<float*>(store.streams[18].data);
  for (int v = 0; v < 5; ++v) {
    positions[v * 4] = float(v + 10);
    colors[v * 4] = float(v + 100);
  }
  store.lastWritten[kVertexCountEntry] = 5;
  // The colour was last written at vertex 2: vertices 3 and 4 take it.
  store.lastWritten[18] = 2;
  store.writtenInPrimitiveMask = (1u << 16) | (1u << 18);
  completeSplitLineLoop(ctx);
  EXPECT_EQ(store.lastWritten[kVertexCountEntry], 6);
  EXPECT_EQ(positions[5 * 4], 10.0f) << "the appended vertex is the first one";
  EXPECT_EQ(colors[3 * 4], 102.0f);
  EXPECT_EQ(colors[4 * 4], 102.0f);
  EXPECT_EQ(colors[5 * 4], 100.0f);
  EXPECT_EQ(store.writePointers[16], store.streams[0].data + 6 * 16);
  EXPECT_EQ(store.writePointers[18], store.streams[18].data + 6 * 16);
}

std::vector<uint32_t> gDelivered;
void deliverPoint(GlContext*, uint32_t first, uint32_t, uint32_t) { gDelivered.push_back(1000 + first); }
void deliverLine(GlContext*, uint32_t first, uint32_t, uint32_t) { gDelivered.push_back(2000 + first); }
void deliverTriangle(GlContext*, uint32_t first, uint32_t, uint32_t) { gDelivered.push_back(3000 + first); }
void deliverPatch(GlContext*, uint32_t first, uint32_t, uint32_t) { gDelivered.push_back(4000 + first); }

TEST_F(ImmediateVertexStoreTest, ReplaySkipsAdjacencyRecordsAndStopsAtTheEndWord) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  ImmediateVertexStore& store = immediateStore(ctx);
  const PrimitiveRecord recorded[] = {{GL_POINTS, 1, 1},         {GL_LINES_ADJACENCY, 2, 4},
                                      {GL_TRIANGLE_FAN, 3, 5},   {GL_LINE_LOOP | kPrimitiveSplitHere, 4, 3},
                                      {GL_PATCHES, 5, 3},        {kPrimitiveListEnd, 0, 0},
                                      {GL_POINTS, 6, 1}};
  resetVertexStoreWritePointers(ctx);
  for (const PrimitiveRecord& record : recorded)
    ASSERT_TRUE(appendPrimitiveRecord(ctx, record));
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_TRUE(__asan_address_is_poisoned(store.recordCursor)) << "the arena past the cursor is poisoned";
  EXPECT_FALSE(__asan_address_is_poisoned(store.recordCursor - 1));
#endif
  gDelivered.clear();
  replayDeferredCommands(ctx, PrimitiveReplayCallbacks{deliverPoint, deliverLine, deliverTriangle, deliverPatch});
  EXPECT_EQ(gDelivered, (std::vector<uint32_t>{1001, 3003, 2004, 4005}));
  // Without an end word the walk stops at what was recorded.
  store.recordCursor = store.records + 1;
  gDelivered.clear();
  replayDeferredCommands(ctx, PrimitiveReplayCallbacks{deliverPoint, deliverLine, deliverTriangle, deliverPatch});
  EXPECT_EQ(gDelivered, (std::vector<uint32_t>{1001}));
}

TEST_F(ImmediateVertexStoreTest, BinomialRowsAreExactIntegers) {
  initBinomialTable();
  for (uint32_t n = 0; n < 32; ++n) {
    // C(n, k) = C(n, k - 1) * (n - k + 1) / k, exact in 64 bits up to n = 31.
    uint64_t value = 1;
    for (uint32_t k = 0; k <= n; ++k) {
      if (k > 0)
        value = value * (n - k + 1) / k;
      ASSERT_EQ(binomialCoefficient(n, k), double(value)) << n << " " << k;
    }
  }
  EXPECT_EQ(binomialCoefficient(31, 15), 300540195.0);
}

} // namespace
} // namespace qa
