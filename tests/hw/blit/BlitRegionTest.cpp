// The rectangle and shader of a region copy: the source clipped to its
// image with the destination edges following at the copy's scale, and the
// shader each combination of sample counts, operation, target and format
// class draws with.
#include "hw/blit/BlitRegion.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace qa {
namespace {

/// The destination x and normalised source x of the three vertices, and
/// the same for y (vertex 0 the right bottom, 1 the left bottom, 2 the
/// left top corner).
struct RegionCorners {
  float dstX0, dstX1, srcX0, srcX1;
  float dstY0, dstY1, srcY0, srcY1;
};

void expectCorners(const BlitTransform& t, const RegionCorners& c) {
  const BlitVertex& right = t.vertices[0];
  const BlitVertex& leftBottom = t.vertices[1];
  const BlitVertex& leftTop = t.vertices[2];
  EXPECT_FLOAT_EQ(right.posX, c.dstX1);
  EXPECT_FLOAT_EQ(right.srcX, c.srcX1);
  EXPECT_FLOAT_EQ(leftBottom.posX, c.dstX0);
  EXPECT_FLOAT_EQ(leftBottom.srcX, c.srcX0);
  EXPECT_FLOAT_EQ(leftTop.posX, c.dstX0);
  EXPECT_FLOAT_EQ(leftTop.srcX, c.srcX0);
  EXPECT_FLOAT_EQ(right.posY, c.dstY1);
  EXPECT_FLOAT_EQ(right.srcY, c.srcY1);
  EXPECT_FLOAT_EQ(leftBottom.posY, c.dstY1);
  EXPECT_FLOAT_EQ(leftBottom.srcY, c.srcY1);
  EXPECT_FLOAT_EQ(leftTop.posY, c.dstY0);
  EXPECT_FLOAT_EQ(leftTop.srcY, c.srcY0);
  for (const BlitVertex& v : t.vertices) {
    EXPECT_EQ(v.srcZ, 0.0f);
    EXPECT_EQ(v.srcW, 1.0f);
  }
}

// Expected edges worked by hand from the rule: k = (d1 - d0) / (s1 - s0);
// a source edge s outside 0..W moves to the bound b, its destination edge
// to floor(d + (b - s) k + 0.5) and the source to where that lands.
TEST(BlitRegionClip, SourceEdgesMoveOntoTheImageAndTheDestinationFollowsAtTheScale) {
  constexpr uint32_t W = 64, H = 32;
  struct Case {
    const char* what;
    BlitRegionEdges edges;
    RegionCorners corners;
  } cases[] = {
      {"inside: unchanged",
       {8, 4, 40, 20, 0, 0, 64, 32},
       {0, 64, 8.0f / W, 40.0f / W, 0, 32, 4.0f / H, 20.0f / H}},
      {"-10..90 onto 0..200: dst 20 and 148, src 0 and 64",
       {-10, 0, 90, 32, 0, 0, 200, 32},
       {20, 148, 0, 1, 0, 32, 0, 1}},
      {"the moved edge rounds: -1..3 onto 0..10 lands at 3, src 0.2",
       {-1, 0, 3, 32, 0, 0, 10, 32},
       {3, 10, 0.2f / W, 3.0f / W, 0, 32, 0, 1}},
      {"a reversed source pair mirrors",
       {64, 0, 0, 32, 0, 0, 64, 32},
       {0, 64, 1, 0, 0, 32, 0, 1}},
      {"a reversed pair clipped keeps its pairing: 74..-10 onto 0..84",
       {74, 0, -10, 32, 0, 0, 84, 32},
       {10, 74, 1, 0, 0, 32, 0, 1}},
      {"both edges negative collapse to a line",
       {-20, 0, -10, 32, 0, 0, 100, 32},
       {200, 200, 0, 0, 0, 32, 0, 1}},
      {"y clips as x does: -16..48 onto 0..64 of H 32",
       {0, -16, 64, 48, 0, 0, 64, 64},
       {0, 64, 0, 1, 16, 48, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BlitTransform t{};
    ASSERT_TRUE(clipBlitRegion(c.edges, W, H, t));
    expectCorners(t, c.corners);
  }
}

// An axis of zero extent in either rectangle or in the image draws
// nothing (0/0 or d/0 would reach the rounding and the vertices).
TEST(BlitRegionClip, ZeroExtentsDrawNothing) {
  struct Case {
    const char* what;
    BlitRegionEdges edges;
    uint32_t width, height;
  } cases[] = {
      {"source x", {5, 0, 5, 8, 0, 0, 8, 8}, 64, 64},
      {"source y", {0, 3, 8, 3, 0, 0, 8, 8}, 64, 64},
      {"destination x", {0, 0, 8, 8, 2, 0, 2, 8}, 64, 64},
      {"destination y", {0, 0, 8, 8, 0, 7, 8, 7}, 64, 64},
      {"image width", {0, 0, 8, 8, 0, 0, 8, 8}, 0, 64},
      {"image height", {0, 0, 8, 8, 0, 0, 8, 8}, 64, 0},
  };
  for (const Case& c : cases) {
    BlitTransform t{};
    t.vertices[0].posX = 77.0f;
    EXPECT_FALSE(clipBlitRegion(c.edges, c.width, c.height, t)) << c.what;
    EXPECT_EQ(t.vertices[0].posX, 77.0f) << c.what << ": untouched";
  }
}

// Coordinates of the whole integer range: the differences need 33 bits
// (UBSan would report a 32-bit overflow) and every vertex stays finite.
TEST(BlitRegionClip, ExtremeCoordinatesGiveFiniteVertices) {
  const BlitRegionEdges cases[] = {
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, 4, 4},
      {INT_MAX, INT_MAX, INT_MIN, INT_MIN, 4, 4, 0, 0},
      {0, 0, 4, 4, INT_MIN, INT_MAX, INT_MAX, INT_MIN},
      {0, -1, 0 + 1, INT_MAX, 0, 300, 1, 301},
  };
  for (const BlitRegionEdges& e : cases) {
    BlitTransform t{};
    ASSERT_TRUE(clipBlitRegion(e, 64, 64, t));
    for (const BlitVertex& v : t.vertices)
      for (float f : {v.posX, v.posY, v.srcX, v.srcY})
        EXPECT_TRUE(std::isfinite(f)) << e.srcX0 << " " << e.srcX1 << " " << e.dstX0 << " " << e.dstX1;
  }
}

// The centre of each slice: (layer + 0.5) / depth, so that a filtered read
// of a slice mixes in none of its neighbours (which layer / (depth - 1)
// would: depth 4, layer 1 gives 0.333, between the centres 0.125 and
// 0.375); depth 1 reads its one slice at 0.5.
TEST(BlitRegionSlice, ASliceIsReadAtItsCentre) {
  struct Case {
    uint32_t layer, depth;
    float r;
  } cases[] = {{0, 1, 0.5f}, {0, 4, 0.125f}, {1, 4, 0.375f}, {3, 4, 0.875f}, {5, 8, 0.6875f}, {0, 0, 0.5f}};
  for (const Case& c : cases) {
    BlitTransform t{};
    setBlitRegionSlice(t, c.layer, c.depth);
    for (const BlitVertex& v : t.vertices)
      EXPECT_FLOAT_EQ(v.srcZ, c.r) << c.layer << " of " << c.depth;
  }
}

TEST(BlitRegionShader, EachCombinationDrawsWithItsShader) {
  using Op = BlitRegionOp;
  using F = BlitFormatClass;
  constexpr int32_t kRenderbuffer = kBlitNoTextureTarget;
  constexpr int32_t k1D = 0, k3D = 3, kCube = 4, k1DArray = 6, k2DArray = 7;
  struct Case {
    const char* what;
    BlitRegionShaderInputs in;
    uint32_t id;
  } cases[] = {
      {"GL_R32UI resolves at 4", {4, 1, Op::Color, kRenderbuffer, false, F::UnsignedInt32, false}, 42},
      {"GL_R32UI resolves at 8", {8, 1, Op::Color, kRenderbuffer, false, F::UnsignedInt32, false}, 48},
      {"GL_R32UI resolves at 16", {16, 1, Op::Color, kRenderbuffer, false, F::UnsignedInt32, false}, 54},
      {"signed 8/16-bit at 4", {4, 1, Op::Color, kRenderbuffer, false, F::SignedInt, false}, 39},
      {"unsigned 8/16-bit at 8", {8, 1, Op::Color, kRenderbuffer, false, F::UnsignedInt, false}, 47},
      {"signed 32-bit at 16", {16, 1, Op::Color, kRenderbuffer, false, F::SignedInt32, false}, 52},
      {"2 samples, integer: from sample 0", {2, 1, Op::Color, kRenderbuffer, false, F::SignedInt32, false}, 57},
      {"2 samples, unsigned integer: from sample 0", {2, 1, Op::Color, kRenderbuffer, false, F::UnsignedInt, true}, 57},
      {"2 samples averaged", {2, 1, Op::Color, kRenderbuffer, false, F::Averaged, false}, 35},
      {"2 samples averaged with aux", {2, 1, Op::Color, kRenderbuffer, false, F::Averaged, true}, 36},
      {"4 samples averaged", {4, 1, Op::Color, kRenderbuffer, false, F::Averaged, false}, 37},
      {"4 samples averaged with aux", {4, 1, Op::Color, kRenderbuffer, false, F::Averaged, true}, 38},
      {"8 samples averaged with aux", {8, 1, Op::Color, kRenderbuffer, false, F::Averaged, true}, 44},
      {"16 samples averaged", {16, 1, Op::Color, kRenderbuffer, false, F::Averaged, false}, 49},
      {"an unknown sample count copies", {32, 1, Op::Color, kRenderbuffer, false, F::Averaged, false}, 5},
      {"multisampled colour into multisampled", {4, 4, Op::Color, kRenderbuffer, false, F::Averaged, true}, 34},
      {"multisampled depth into multisampled", {4, 4, Op::Depth, kRenderbuffer, true, F::Averaged, false}, 56},
      {"multisampled depth into single", {4, 1, Op::Depth, kRenderbuffer, true, F::Averaged, false}, 55},
      {"multisampled raw into single", {8, 1, Op::Raw, kRenderbuffer, false, F::UnsignedInt32, false}, 57},
      {"single depth into multisampled depth, 3D", {1, 4, Op::Depth, k3D, true, F::Averaged, false}, 8},
      {"single colour into multisampled depth", {1, 4, Op::Color, kCube, true, F::Averaged, false}, 8},
      {"single HiZ depth into multisampled depth, 3D", {1, 4, Op::HizDepth, k3D, true, F::Averaged, false}, 12},
      {"single colour into multisampled colour", {1, 4, Op::Color, kRenderbuffer, false, F::Averaged, false}, 5},
      {"renderbuffer colour", {1, 1, Op::Color, kRenderbuffer, false, F::Averaged, false}, 5},
      {"2D array colour", {1, 1, Op::Color, k2DArray, false, F::Averaged, false}, 9},
      {"cube colour", {1, 1, Op::Stencil, kCube, false, F::Averaged, false}, 13},
      {"1D depth", {1, 1, Op::Depth, k1D, true, F::Averaged, false}, 2},
      {"2D array HiZ depth", {1, 1, Op::HizDepth, k2DArray, true, F::Averaged, false}, 10},
      {"renderbuffer depth", {1, 1, Op::Depth, kRenderbuffer, true, F::Averaged, false}, 8},
      // A signed-integer source into an unsigned-integer image: the fetch
      // copy that writes negatives as 0, by source target.
      {"signed into unsigned, renderbuffer", {1, 1, Op::Color, kRenderbuffer, false, F::SignedInt, false, F::UnsignedInt}, 23},
      {"signed into unsigned, 1D", {1, 1, Op::Color, k1D, false, F::SignedInt32, false, F::UnsignedInt32}, 20},
      {"signed into unsigned, 3D", {1, 1, Op::Color, k3D, false, F::SignedInt, false, F::UnsignedInt32}, 32},
      {"signed into unsigned, cube face", {1, 1, Op::Color, kCube, false, F::SignedInt, false, F::UnsignedInt}, 23},
      {"signed into unsigned, 1D array", {1, 1, Op::Color, k1DArray, false, F::SignedInt, false, F::UnsignedInt}, 26},
      {"signed into unsigned, 2D array", {1, 1, Op::Color, k2DArray, false, F::SignedInt32, false, F::UnsignedInt}, 29},
      {"unsigned into signed copies", {1, 1, Op::Color, kRenderbuffer, false, F::UnsignedInt, false, F::SignedInt}, 5},
      {"signed into signed copies", {1, 1, Op::Color, k2DArray, false, F::SignedInt, false, F::SignedInt32}, 9},
      {"signed into unsigned, raw", {1, 1, Op::Raw, kRenderbuffer, false, F::SignedInt, false, F::UnsignedInt}, 5},
      {"signed into unsigned multisampled", {1, 4, Op::Color, kRenderbuffer, false, F::SignedInt, false, F::UnsignedInt}, 5},
      {"signed resolve into unsigned", {4, 1, Op::Color, kRenderbuffer, false, F::SignedInt, false, F::UnsignedInt}, 39},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chooseRegionBlitShader(c.in), c.id) << c.what;
}

// The fetch copies address the source in texels at a level; the
// per-sample copies and resolves in texels too; the sampled copies in
// normalised coordinates.
TEST(BlitRegionShader, FetchingShadersTakeTexelCoordinates) {
  for (uint32_t id = 0; id < kBlitShaderCount; ++id) {
    const bool fetchCopy = id >= 19 && id <= 33;
    const bool perSampleOrResolve = id >= 34 && id <= 57;
    EXPECT_EQ(regionShaderFetchesTexels(id), fetchCopy || perSampleOrResolve) << id;
    EXPECT_EQ(regionShaderFetchesALevel(id), fetchCopy) << id;
  }
}

TEST(BlitRegionShader, OnlyTheAuxResolvesReadTheClearColour) {
  for (uint32_t id = 0; id < kBlitShaderCount; ++id) {
    const bool readsAux = id == 36 || id == 38 || id == 44 || id == 50;
    EXPECT_EQ(regionShaderReadsClearColor(id), readsAux) << id;
  }
}

} // namespace
} // namespace qa
