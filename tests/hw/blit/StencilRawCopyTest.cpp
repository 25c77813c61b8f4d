// The plan of a whole-image stencil copy: for each pair of sample counts
// the two views' sizes, the shader and its constants, worked out by hand
// from the sample layouts (a 2-sample pixel spans 2 x 1 bytes, 4 samples
// 2 x 2, 8 samples 4 x 2, 16 samples 4 x 4; a multisampled source is read
// as 2 x 2 at 4 samples and 4 x 2 otherwise).
#include "hw/blit/StencilRawCopy.h"

#include <gtest/gtest.h>

namespace qa {
namespace {

struct StencilRawCopyCase {
  const char* what;
  StencilRawImage src, dst;
  bool planned;
  StencilRawCopyPlan plan;
};

// Sources are 10 x 6 (base width 10, aligned 12); destinations 24 x 6, or
// 22 x 6 (aligned 24) when single-sampled.
const StencilRawCopyCase kStencilRawCopyCases[] = {
    {"1 into 2", {1, 10, 6, 10}, {2, 24, 6, 24}, true, {10, 6, 48, 6, 58, 48 / 8, 12}},
    {"1 into 4", {1, 10, 6, 10}, {4, 24, 6, 24}, true, {10, 6, 48, 12, 59, 48 / 8, 12}},
    {"1 into 8", {1, 10, 6, 10}, {8, 24, 6, 24}, true, {10, 6, 96, 12, 60, 96 / 16, 12}},
    {"1 into 16", {1, 10, 6, 10}, {16, 24, 6, 24}, true, {10, 6, 96, 24, 61, 96 / 16, 12}},
    {"a sample count of 0 is one", {0, 10, 6, 10}, {4, 24, 6, 24}, true, {10, 6, 48, 12, 59, 6, 12}},
    {"4 into 1", {4, 10, 6, 10}, {1, 22, 6, 22}, true, {20, 12, 22, 6, 62, 24 / 2, 20 / 16}},
    {"8 into 1", {8, 10, 6, 10}, {1, 22, 6, 22}, true, {40, 12, 22, 6, 63, 24 / 2, 40 / 16}},
    {"2 into 1", {2, 10, 6, 10}, {1, 22, 6, 22}, true, {40, 12, 22, 6, 63, 12, 2}},
    {"4 into 8", {4, 10, 6, 10}, {8, 24, 6, 24}, true, {20, 12, 48, 12, 22, 0, 0}},
    {"8 into 4", {8, 10, 6, 10}, {4, 24, 6, 24}, true, {40, 12, 96, 12, 22, 0, 0}},
    {"1 into 1", {1, 10, 6, 10}, {1, 24, 6, 24}, false, {}},
    {"1 into 0", {1, 10, 6, 10}, {0, 24, 6, 24}, false, {}},
    {"1 into 6", {1, 10, 6, 10}, {6, 24, 6, 24}, false, {}},
};

TEST(StencilRawCopyTest, EachPairOfSampleCountsGetsItsSizesShaderAndConstants) {
  for (const StencilRawCopyCase& c : kStencilRawCopyCases) {
    SCOPED_TRACE(c.what);
    StencilRawCopyPlan plan{1, 1, 1, 1, 1, 1, 1};
    ASSERT_EQ(planStencilRawCopy(c.src, c.dst, plan), c.planned);
    if (!c.planned)
      continue;
    EXPECT_EQ(plan.srcWidth, c.plan.srcWidth);
    EXPECT_EQ(plan.srcHeight, c.plan.srcHeight);
    EXPECT_EQ(plan.dstWidth, c.plan.dstWidth);
    EXPECT_EQ(plan.dstHeight, c.plan.dstHeight);
    EXPECT_EQ(plan.shaderId, c.plan.shaderId);
    EXPECT_EQ(plan.srcZ, c.plan.srcZ);
    EXPECT_EQ(plan.srcW, c.plan.srcW);
  }
}

// The rectangle covers the destination view in four-byte texels, the
// source read at the same texels, with the constants in srcZ and srcW.
TEST(StencilRawCopyTest, TheVerticesCoverTheDestinationViewInTexels) {
  const StencilRawCopyPlan plan{10, 6, 48, 12, 59, 6, 12};
  const BlitTransform vertices = stencilRawCopyVertices(plan);
  const BlitVertex expected[3] = {{12, 12, 12, 12, 6, 12}, {12, 0, 12, 0, 6, 12}, {0, 0, 0, 0, 6, 12}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(vertices.vertices[i].posX, expected[i].posX);
    EXPECT_FLOAT_EQ(vertices.vertices[i].posY, expected[i].posY);
    EXPECT_FLOAT_EQ(vertices.vertices[i].srcX, expected[i].srcX);
    EXPECT_FLOAT_EQ(vertices.vertices[i].srcY, expected[i].srcY);
    EXPECT_FLOAT_EQ(vertices.vertices[i].srcZ, expected[i].srcZ);
    EXPECT_FLOAT_EQ(vertices.vertices[i].srcW, expected[i].srcW);
  }
}

} // namespace
} // namespace qa
