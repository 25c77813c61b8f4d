// The bounding-box optimisation's parts without a context: the key hash,
// the draw cache, the build of the boxes from index and position bytes,
// the frustum planes of a matrix and the culling pass. Expected values are
// worked out by hand from the geometry of each case.
#include "core/draw/BboxDrawCache.h"
#include "core/draw/BoundingBoxCulling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace qa {
namespace draw {
// Found by argument-dependent lookup when gtest compares vectors of runs, which is why it stands
// in the namespace of BboxRun itself.
static bool operator==(const BboxRun& a, const BboxRun& b) { return a.offset == b.offset && a.count == b.count; }
} // namespace draw

namespace {

using draw::BboxBuildSource;
using draw::BboxFrustum;
using draw::BboxRun;

// With this matrix clip coordinates equal the positions and w is 1, so the visible volume runs
// from −1 to 1 on each axis.
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(BboxKeyHash, CastagnoliFromZeroWithoutInversion) {
  const char digits[] = "123456789";
  // The length of 9 leaves out the string's terminating zero. Starting from 0 without a final
  // inversion gives another value than the usual CRC-32C check value of the same digits.
  EXPECT_EQ(crc32cPortable(digits, 9, 0), 0x58E3FA20u);
  EXPECT_EQ(crc32cAccelerated(digits, 9, 0), 0x58E3FA20u);
  // With no bytes to read, the seed comes back unchanged.
  EXPECT_EQ(crc32cPortable(digits, 0, 0), 0u);
}

TEST(BboxKeyHash, BothFormsAgreeOnEveryKeyAndLength) {
  // A fixed start value makes every run test the same keys, so a failing round number can be
  // reproduced.
  uint32_t state = 12345;
  auto next = [&state] { return state = state * 1664525u + 1013904223u; };
  for (int i = 0; i < 200; ++i) {
    BboxDrawKey key{};
    for (uint32_t& word : key.words)
      word = next();
    // Lengths run from 0 to the whole key inclusive and need not be multiples of a word, so the
    // handling of leftover bytes is compared too.
    const size_t length = next() % (sizeof key.words + 1);
    // Even rounds start from 0, as the key hash does; odd rounds check that a running value is
    // carried in the same way by both forms.
    const uint32_t seed = i % 2 ? next() : 0;
    ASSERT_EQ(crc32cPortable(key.words, length, seed), crc32cAccelerated(key.words, length, seed)) << i;
    ASSERT_EQ(bboxKeyHash(key), crc32cPortable(key.words, sizeof key.words, 0)) << i;
  }
}

/// A key of \p count indices into element buffer \p elements.
BboxDrawKey keyOf(uint32_t count, uint32_t elements) {
  BboxDrawKey key{};
  // Only word 1, the index count, and word 7, the element buffer, differ between the keys of these
  // tests. The lookup by element buffer depends on word 7 and the collecting callback reads word
  // 1.
  const uint32_t words[kBboxKeyWords] = {4, count, 0x1403, 2, 1, 0, 0, elements, 9, 0, 3, 0x1406, 0, 12};
  std::memcpy(key.words, words, sizeof words);
  return key;
}

class BboxCache : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(bboxCacheCreate(cache)); }
  void TearDown() override { bboxCacheDestroy(cache); }

  // The use count repeats the index count, so a later lookup can tell which entry it got back. The
  // chunk block goes along with the entry; the fixture never frees it itself.
  BboxDrawEntry* insert(uint32_t count, uint32_t elements) {
    BboxDrawEntry entry{};
    entry.useCount = count;
    entry.chunks = static_cast<BboxChunk*>(std::calloc(2, sizeof(BboxChunk)));
    return bboxCacheInsert(cache, keyOf(count, elements), entry);
  }

  BboxDrawCache cache{};
};

TEST_F(BboxCache, SuccessiveEntriesWaitTwoToFiveUses) {
  std::vector<uint32_t> thresholds;
  // Four calls cover the values 2 to 5; the last two show that the sequence starts over.
  for (int i = 0; i < 6; ++i)
    thresholds.push_back(bboxNextBuildThreshold(cache));
  EXPECT_EQ(thresholds, (std::vector<uint32_t>{2, 3, 4, 5, 2, 3}));
}

TEST_F(BboxCache, TheThousandAndFirstEntryEvictsTheOldest) {
  EXPECT_EQ(bboxCacheBucketCount(cache), 11u);
  // The counts 1000 to 1999 make all keys distinct, while the entries share seven element buffers:
  // i = 0 has buffer 1, i = 1 has buffer 2 and i = 7 has buffer 1 again.
  for (uint32_t i = 0; i < 1000; ++i)
    ASSERT_NE(insert(1000 + i, 1 + i % 7), nullptr);
  EXPECT_EQ(cache.cachedDraws, 1000u);
  // The table began with 11 buckets, so it must have grown during the insertions.
  EXPECT_LE(cache.cachedDraws, bboxCacheBucketCount(cache)) << "the load stays at most 1";
  // A hit makes the first entry the newest: the second one goes instead.
  ASSERT_NE(bboxCacheFind(cache, keyOf(1000, 1)), nullptr);
  ASSERT_NE(insert(5000, 3), nullptr);
  EXPECT_EQ(cache.cachedDraws, 1000u);
  // This is the key of i = 1, the oldest one left after the lookup above renewed i = 0.
  EXPECT_EQ(bboxCacheFind(cache, keyOf(1001, 2)), nullptr);
  ASSERT_NE(bboxCacheFind(cache, keyOf(1000, 1)), nullptr);
  EXPECT_EQ(bboxCacheFind(cache, keyOf(1000, 1))->useCount, 1000u);
  ASSERT_NE(bboxCacheFind(cache, keyOf(5000, 3)), nullptr);
  // The next oldest entry, i = 2, is still there, so the insertion evicted exactly one.
  ASSERT_NE(bboxCacheFind(cache, keyOf(1002, 3)), nullptr);
}

TEST_F(BboxCache, AKeyMatchesOnlyWhenEveryWordDoes) {
  ASSERT_NE(insert(999, 4), nullptr);
  for (uint32_t word = 0; word < kBboxKeyWords; ++word) {
    BboxDrawKey other = keyOf(999, 4);
    // One flipped bit per round, for example count 999 becomes 743 and element buffer 4 becomes
    // 260. A lookup that skipped a word would still find the entry in that word's round.
    other.words[word] ^= 0x100;
    EXPECT_EQ(bboxCacheFind(cache, other), nullptr) << word;
  }
  // The unchanged key still hits, so the misses above came from the changed word and not from a
  // lost entry.
  EXPECT_NE(bboxCacheFind(cache, keyOf(999, 4)), nullptr);
}

TEST_F(BboxCache, AnElementBufferFindsItsOwnEntriesAndTheyBecomeTheNewest) {
  ASSERT_NE(insert(1000, 5), nullptr);
  ASSERT_NE(insert(1001, 7), nullptr);
  ASSERT_NE(insert(1002, 5), nullptr);
  std::vector<uint32_t> counts;
  // A lambda without captures converts to a plain function pointer, so the vector has to travel
  // through the user pointer.
  auto collect = [](void* user, const BboxDrawKey& key, BboxDrawEntry&) {
    static_cast<std::vector<uint32_t>*>(user)->push_back(key.words[1]);
  };
  // Before this walk the entry with count 1000 is the oldest. The walk renews both entries of
  // buffer 5, which leaves 1001 as the next to be evicted.
  bboxCacheForElementBuffer(cache, 5, collect, &counts);
  // Sorting keeps the test independent of the order in which the entries are visited.
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<uint32_t>{1000, 1002}));
  // Buffer 7's entry is now the oldest.
  bboxCacheEvictOldest(cache);
  EXPECT_EQ(bboxCacheFind(cache, keyOf(1001, 7)), nullptr);
  counts.clear();
  // Eviction must also take the entry out of its buffer's own list, or this walk would reach an
  // entry that is gone.
  bboxCacheForElementBuffer(cache, 7, collect, &counts);
  EXPECT_TRUE(counts.empty());
  bboxCacheEvictOldest(cache);
  bboxCacheEvictOldest(cache);
  // Two entries were left, so this third eviction meets an empty cache and must leave the count at
  // 0.
  bboxCacheEvictOldest(cache);
  EXPECT_EQ(cache.cachedDraws, 0u);
  bboxCacheForElementBuffer(cache, 5, collect, &counts);
  EXPECT_TRUE(counts.empty());
}

/// Positions of a draw and the indices that reference them, in exactly
/// sized blocks so that a read past either is an address error.
struct Geometry {
  // Three floats for each vertex, tightly packed, which is the default stride of 12 bytes in the
  // build helper.
  std::vector<float> points;
  std::vector<uint16_t> indices;

  // Returns the index of the new vertex. It fits 16 bits only while a test stays within 65536
  // vertices.
  uint16_t add(float x, float y, float z) {
    points.insert(points.end(), {x, y, z});
    return uint16_t(points.size() / 3 - 1);
  }
  /// A triangle of three new vertices around (x, y, z).
  void triangle(float x, float y, float z, float r = 0.1f) {
    // The box of the triangle spans x ± r and y ± r, but z only from z to z + r. At the origin
    // with r = 0.1 the largest x is 0.1, which the test of degenerate chunks relies on.
    indices.push_back(add(x - r, y, z));
    indices.push_back(add(x + r, y - r, z));
    indices.push_back(add(x, y + r, z + r));
  }
  /// \p n triangles around (x, y, z).
  void chunk(uint32_t triangles, float x, float y, float z) {
    // No vertex is shared, so n triangles add 3n indices: 66 triangles fill one chunk of 198.
    for (uint32_t i = 0; i < triangles; ++i)
      triangle(x, y, z);
  }
};

class BboxBuild : public ::testing::Test {
protected:
  // The chunks are released with free. After a build that left none the pointer is null, which
  // free accepts.
  void TearDown() override { std::free(entry.chunks); }

  bool build(const Geometry& g, uint32_t split, uint64_t offset = 0, uint32_t stride = 12) {
    // The offset adds room in front of the positions, so the block still ends with the last
    // vertex: ten vertices at offset 4 take 124 bytes.
    const size_t bytes = g.points.size() * sizeof(float) + offset;
    positions.reset(static_cast<uint8_t*>(std::malloc(bytes)));
    std::memcpy(positions.get() + offset, g.points.data(), g.points.size() * sizeof(float));
    indexCopy.reset(static_cast<uint16_t*>(std::malloc(g.indices.size() * 2)));
    std::memcpy(indexCopy.get(), g.indices.data(), g.indices.size() * 2);
    const BboxBuildSource source{indexCopy.get(), uint32_t(g.indices.size()), positions.get(), bytes, offset,
                                 stride,          split,                       true};
    return draw::buildBboxChunks(entry, source);
  }

  // The blocks come from malloc, so the default deleter of unique_ptr would not match them.
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> positions;
  std::unique_ptr<uint16_t, Free> indexCopy;
  BboxDrawEntry entry{};
};

TEST_F(BboxBuild, ChunksOfSplitSizeEndWithTheRemainder) {
  Geometry g;
  g.chunk(333, 0, 0, 0);
  // 333 triangles give 999 indices and this one makes 1000: five chunks of 198 take 990 and the
  // sixth gets 10, three triangles and a leftover index.
  g.indices.push_back(0);
  ASSERT_TRUE(build(g, 198));
  ASSERT_EQ(entry.chunkCount, 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(entry.chunks[i].indexCount, i < 5 ? 198u : 10u) << i;
    // Offsets count bytes of 16-bit indices: 198 × 2 = 396 for each chunk.
    EXPECT_EQ(entry.chunks[i].byteOffset, i * 396u) << i;
  }
  EXPECT_EQ(entry.valid, 1);
}

TEST_F(BboxBuild, CornersFollowTheirBitsAndTheDrawBoxCoversEveryChunk) {
  Geometry g;
  // The elements of a braced list are evaluated from left to right, so the indices are 0 to 5 in
  // the order written.
  g.indices = {g.add(-1, 2, 3), g.add(4, -5, 6), g.add(0, 0, -7), g.add(10, 20, 30), g.add(11, 21, 31),
               g.add(12, 19, 29)};
  ASSERT_TRUE(build(g, 3));
  ASSERT_EQ(entry.chunkCount, 2u);
  const float low0[3] = {-1, -5, -7}, high0[3] = {4, 2, 6};
  const float low[3] = {-1, -5, -7}, high[3] = {12, 21, 31};
  for (uint32_t k = 0; k < 8; ++k) {
    for (uint32_t axis = 0; axis < 3; ++axis) {
      // Bit 0 of the corner number selects the maximum of x, bit 1 of y and bit 2 of z. Corner 5,
      // binary 101, has the largest x and z and the smallest y.
      const bool max = (k >> axis) & 1;
      EXPECT_EQ(entry.chunks[0].box.corner[k][axis], max ? high0[axis] : low0[axis]) << k << axis;
      EXPECT_EQ(entry.box.corner[k][axis], max ? high[axis] : low[axis]) << k << axis;
    }
    EXPECT_EQ(entry.box.corner[k][3], 1.0f);
  }
}

TEST_F(BboxBuild, DegenerateChunksAreMarkedAndLeftOutOfTheDrawBox) {
  struct Case {
    const char* what;
    std::vector<uint16_t> second;
    bool degenerate;
  };
  // Indices 6, 7 and 8 name the far vertices at 50, 60 and 70; the first chunk uses 0 to 5.
  const Case cases[] = {
      {"every triangle repeats an index", {6, 6, 7, 8, 7, 7}, true},
      {"first and last equal", {6, 7, 6, 8, 8, 7}, true},
      {"one proper triangle", {6, 6, 7, 6, 7, 8}, false},
      {"a trailing index without a triangle", {6, 6, 7, 8}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Geometry g;
    g.chunk(2, 0, 0, 0);
    g.add(50, 50, 50);
    g.add(60, 60, 60);
    g.add(70, 70, 70);
    g.indices.insert(g.indices.end(), c.second.begin(), c.second.end());
    // The previous case's chunks are freed before the entry is reset, since the reset drops the
    // only pointer to them.
    std::free(entry.chunks);
    entry = BboxDrawEntry{};
    ASSERT_TRUE(build(g, 6));
    ASSERT_EQ(entry.chunkCount, 2u);
    EXPECT_EQ(entry.chunks[0].allDegenerate, 0);
    EXPECT_EQ(entry.chunks[1].allDegenerate, c.degenerate ? 1 : 0);
    // Corner 7 holds the maxima. A degenerate second chunk leaves the first chunk's 0.1; otherwise
    // vertex 8 raises it to 70.
    EXPECT_EQ(entry.box.corner[7][0], c.degenerate ? 0.1f : 70.0f);
  }
}

TEST_F(BboxBuild, RepeatedIndicesInLongChunksStillCoverEveryVertex) {
  Geometry g;
  for (int i = 0; i < 10; ++i)
    g.add(float(i), float(-i), 0);
  // The new vertices 8 and 9 stand between repeated ones, so a shortcut for repeats that skipped
  // too much would lose the extremes x = 9 and y = −9.
  g.indices = {0, 1, 2, 3, 4, 5, 6, 7, 1, 8, 2, 9, 0, 9, 3};
  ASSERT_TRUE(build(g, 15));
  EXPECT_EQ(entry.chunks[0].box.corner[1][0], 9.0f);
  EXPECT_EQ(entry.chunks[0].box.corner[0][1], -9.0f);
  EXPECT_EQ(entry.chunks[0].box.corner[0][0], 0.0f);
}

TEST_F(BboxBuild, APositionPastTheBufferFailsTheBuildWithoutReadingIt) {
  struct Case {
    const char* what;
    uint16_t lastIndex;
    uint64_t offset;
    uint32_t stride;
    bool built;
  };
  // Ten vertices of 12 bytes: index 9 ends exactly at the buffer's end.
  const Case cases[] = {
      {"the last vertex", 9, 0, 12, true},
      {"one past the last", 10, 0, 12, false},
      {"the largest index", 0xFFFF, 0, 12, false},
      {"an offset inside the buffer", 9, 4, 12, true},
      {"a stride that does", 9, 0, 16, false},
  };
  // The end of the last position decides. Index 10 would end at byte 132 of 120, stride 16 puts
  // index 9 at 144 to 156, and offset 4 ends at 124 of 124.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Geometry g;
    for (int i = 0; i < 10; ++i)
      g.add(float(i), 0, 0);
    g.indices = {0, 1, c.lastIndex};
    // Set beforehand so that a failing build has to clear the flag rather than merely leave it
    // alone.
    entry.valid = 1;
    EXPECT_EQ(build(g, 3, c.offset, c.stride), c.built);
    EXPECT_EQ(entry.valid, c.built ? 1 : 0);
  }
}

TEST(BboxPlanes, TheIdentityGivesTheUnitCubeWithItsCornerCodes) {
  BboxFrustum frustum{};
  draw::bboxFrustumPlanes(kIdentity, frustum);
  const float expected[6][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}};
  // A bit is set where the normal's component is not negative, which names the box corner farthest
  // along the normal: (−1, 0, 0) gives binary 110, or 6. If that corner lies behind the plane, the
  // whole box does.
  const uint32_t corners[6] = {7, 6, 7, 5, 7, 3};
  for (uint32_t i = 0; i < 6; ++i) {
    const draw::BboxPlane& p = frustum.planes[i];
    EXPECT_EQ(p.a, expected[i][0]) << i;
    EXPECT_EQ(p.b, expected[i][1]) << i;
    EXPECT_EQ(p.c, expected[i][2]) << i;
    EXPECT_EQ(p.d, expected[i][3]) << i;
    EXPECT_EQ(p.corner, corners[i]) << i;
  }
}

TEST(BboxPlanes, PlanesAreNormalisedByTheLengthOfTheirNormal) {
  // Column-major: row 0 = (3, 0, 0, 0), row 3 = (0, 4, 0, 10).
  const float m[16] = {3, 0, 0, 0, 0, 1, 0, 4, 0, 0, 1, 0, 0, 0, 0, 10};
  BboxFrustum frustum{};
  draw::bboxFrustumPlanes(m, frustum);
  // w + x = (3, 4, 0, 10) / 5; w − x = (−3, 4, 0, 10) / 5.
  EXPECT_FLOAT_EQ(frustum.planes[0].a, 0.6f);
  EXPECT_FLOAT_EQ(frustum.planes[0].b, 0.8f);
  // The distance is divided by the same length as the normal, 10 / 5 = 2; otherwise normalising
  // would move the plane.
  EXPECT_FLOAT_EQ(frustum.planes[0].d, 2.0f);
  EXPECT_FLOAT_EQ(frustum.planes[1].a, -0.6f);
  EXPECT_EQ(frustum.planes[1].corner, 6u);
}

/// The runs one culled draw sends.
std::vector<BboxRun> cull(BboxDrawEntry& entry, int32_t algorithm, uint32_t split, uint32_t offset = 0,
                          const float* matrix = kIdentity) {
  BboxFrustum frustum{};
  draw::bboxFrustumPlanes(matrix, frustum);
  std::vector<BboxRun> runs;
  auto sink = [](void* user, const BboxRun& run) { static_cast<std::vector<BboxRun>*>(user)->push_back(run); };
  // Besides sending runs, the pass changes the entry's score, so repeated calls on one entry add
  // up.
  draw::cullBboxDraw(entry, frustum, algorithm, split, offset, draw::BboxRunSink{sink, &runs});
  return runs;
}

TEST_F(BboxBuild, TheAlgorithmsCullByTheBoxesAndMoveTheScore) {
  // Chunks of 66 triangles at x = 0 (inside), x = 5 (outside), z = −3
  // (behind the near plane).
  enum Place { In, Out, Behind };
  struct Case {
    const char* what;
    std::vector<Place> chunks;
    int32_t algorithm;
    uint32_t offset;
    std::vector<BboxRun> runs;
    int32_t score;
  };
  // Run offsets are bytes and run counts are indices. In the split case the third chunk starts at
  // 2 × 396 = 792; with a draw offset of 10 the second chunk starts at 406. The score starts at 0
  // for each case and moves by one at most.
  const Case cases[] = {
      {"cull everything", {In, In}, draw::kBboxCullAll, 0, {}, 1},
      {"no culling", {Out, Out}, draw::kBboxNoCulling, 0, {{0, 396}}, -1},
      {"an unknown algorithm culls nothing", {Out}, 7, 0, {{0, 198}}, -1},
      {"whole draw behind the near plane", {Behind, Behind}, draw::kBboxWholeThenChunks, 0, {}, 1},
      {"whole draw inside", {In, In, In}, draw::kBboxWholeThenChunks, 40, {{40, 594}}, -1},
      {"whole test then chunks", {In, Out}, draw::kBboxWholeThenChunks, 0, {{0, 198}}, 1},
      {"two visible chunks are one draw", {In, In}, draw::kBboxChunksOnly, 0, {{0, 396}}, -1},
      {"a culled chunk between splits the draw",
       {In, Out, In},
       draw::kBboxChunksOnly,
       0,
       {{0, 198}, {792, 198}},
       1},
      {"a culled chunk at the end", {In, In, Out}, draw::kBboxChunksOnly, 0, {{0, 396}}, 1},
      {"a culled chunk first", {Out, In}, draw::kBboxChunksOnly, 10, {{406, 198}}, 0},
      {"nothing visible", {Out, Behind}, draw::kBboxChunksOnly, 0, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Geometry g;
    // At x = 5 the boxes begin at 4.9, past the plane x = 1; at z = −3 they end at −2.9, before
    // the plane z = −1.
    for (Place place : c.chunks)
      g.chunk(66, place == Out ? 5.0f : 0.0f, 0, place == Behind ? -3.0f : 0.0f);
    std::free(entry.chunks);
    entry = BboxDrawEntry{};
    ASSERT_TRUE(build(g, 198));
    EXPECT_EQ(cull(entry, c.algorithm, 198, c.offset), c.runs);
    EXPECT_EQ(entry.score, c.score);
  }
}

TEST_F(BboxBuild, ATrailingGapShorterThanTheSplitLeavesTheScore) {
  Geometry g;
  g.chunk(66, 0, 0, 0);
  // Nine culled indices at the end are fewer than the split of 198. They are still left out of the
  // run, but the score does not rise as it does for a full culled chunk at the end.
  g.chunk(3, 5, 0, 0);
  ASSERT_TRUE(build(g, 198));
  ASSERT_EQ(entry.chunkCount, 2u);
  EXPECT_EQ(cull(entry, draw::kBboxChunksOnly, 198), (std::vector<BboxRun>{{0, 198}}));
  EXPECT_EQ(entry.score, 0);
}

TEST_F(BboxBuild, DegenerateChunksAreCulledByTheChunkPass) {
  Geometry g;
  g.chunk(1, 0, 0, 0);
  // Vertices 0 and 1 lie inside the frustum, so only the degenerate flag can cull this chunk.
  g.indices.insert(g.indices.end(), {0, 0, 1});
  g.chunk(1, 0, 0, 0);
  ASSERT_TRUE(build(g, 3));
  ASSERT_EQ(entry.chunks[1].allDegenerate, 1);
  // A gap as long as the merge distance splits the draw.
  EXPECT_EQ(cull(entry, draw::kBboxChunksOnly, 3), (std::vector<BboxRun>{{0, 3}, {12, 3}}));
  // With a longer merge distance the gap is drawn with its neighbours.
  entry.score = 0;
  // The gap of 3 indices is below 4, so one run of 9 indices covers all three chunks, the
  // degenerate one included.
  EXPECT_EQ(cull(entry, draw::kBboxChunksOnly, 4), (std::vector<BboxRun>{{0, 9}}));
}

TEST_F(BboxBuild, TheScoreStaysWithinAHundred) {
  Geometry g;
  g.chunk(1, 0, 0, 0);
  ASSERT_TRUE(build(g, 3));
  // Five passes more than the limit needs, to show that the score stops at 100.
  for (int i = 0; i < 105; ++i)
    cull(entry, draw::kBboxCullAll, 3);
  EXPECT_EQ(entry.score, 100);
  // From 100 it takes 200 passes to reach −100; the last five must not go below it.
  for (int i = 0; i < 205; ++i)
    cull(entry, draw::kBboxNoCulling, 3);
  EXPECT_EQ(entry.score, -100);
}

} // namespace
} // namespace qa
