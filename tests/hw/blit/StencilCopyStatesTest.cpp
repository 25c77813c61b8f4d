// The stencil views and shaders of the copies between a stencil image and
// its single-sample companion, with expected values worked out from the
// sample layouts: an expanded view of 2 samples spans 2 x 1 pixels per
// pixel, 4 samples 2 x 2, 8 samples 4 x 2.
#include "hw/blit/StencilCopyStates.h"
#include "hw/blit/PackedStencilCopy.h"

#include <gtest/gtest.h>

namespace qa {
namespace {

struct StencilViewCase {
  const char* what;
  StencilImageSizes sizes;
  bool expand, levelZero;
  uint32_t width, height, sampleCode, layoutBit, quarterWidth;
};

// Level 0 is 12 x 6, the base 10 x 5 (a level other than 0 of the image).
const StencilViewCase kStencilViewCases[] = {
    {"base sizes keep the samples", {4, 12, 6, 10, 5}, false, false, 10, 5, 2, 1, 0},
    {"a single-sampled view", {1, 12, 6, 10, 5}, false, false, 10, 5, 0, 1, 0},
    {"16 samples", {16, 12, 6, 10, 5}, false, true, 12, 6, 4, 1, 0},
    {"2 samples expanded", {2, 12, 6, 10, 5}, true, true, 24, 6, 0, 0, 3},
    {"4 samples expanded", {4, 12, 6, 10, 5}, true, true, 24, 12, 0, 0, 3},
    {"8 samples expanded", {8, 12, 6, 10, 5}, true, true, 48, 12, 0, 0, 3},
    {"16 samples are not spread", {16, 12, 6, 10, 5}, true, true, 12, 6, 0, 0, 3},
};

TEST(StencilCopyStatesTest, AViewTakesItsSizesAndSampleLayout) {
  for (const StencilViewCase& c : kStencilViewCases) {
    SCOPED_TRACE(c.what);
    SurfaceState state{};
    state.set(SurfaceField::SurfaceFormat, 1);
    state.set(SurfaceField::SampleCountCode, 7);
    state.set(SurfaceField::TileMode, 1);
    uint32_t quarter = 0;
    describeStencilView(state, c.sizes, c.expand, c.levelZero, &quarter);
    EXPECT_EQ(state.get(SurfaceField::SurfaceFormat), 323u);
    EXPECT_EQ(state.get(SurfaceField::WidthMinusOne) + 1, c.width);
    EXPECT_EQ(state.get(SurfaceField::HeightMinusOne) + 1, c.height);
    EXPECT_EQ(state.get(SurfaceField::SampleCountCode), c.sampleCode);
    EXPECT_EQ(state.get(SurfaceField::DepthStencilLayout), c.layoutBit);
    EXPECT_EQ(quarter, c.quarterWidth);
    EXPECT_EQ(state.get(SurfaceField::TileMode), c.levelZero ? 3u : 1u);
  }
}

// The rectangle covers the destination, read at the same texels; a
// one-dimensional source is read at y 0.
TEST(StencilCopyStatesTest, TheRectangleCoversTheDestinationInTexels) {
  const BlitTransform two = stencilCopyVertices(16, 8, false, 3, 2);
  const BlitTransform one = stencilCopyVertices(16, 8, true, 0, 0);
  const BlitVertex expectedTwo[3] = {{16, 8, 16, 8, 3, 2}, {0, 8, 0, 8, 3, 2}, {0, 0, 0, 0, 3, 2}};
  const BlitVertex expectedOne[3] = {{16, 8, 16, 0, 0, 0}, {0, 8, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const BlitVertex* got[2] = {&two.vertices[i], &one.vertices[i]};
    const BlitVertex* want[2] = {&expectedTwo[i], &expectedOne[i]};
    for (int k = 0; k < 2; ++k) {
      EXPECT_FLOAT_EQ(got[k]->posX, want[k]->posX);
      EXPECT_FLOAT_EQ(got[k]->posY, want[k]->posY);
      EXPECT_FLOAT_EQ(got[k]->srcX, want[k]->srcX);
      EXPECT_FLOAT_EQ(got[k]->srcY, want[k]->srcY);
      EXPECT_FLOAT_EQ(got[k]->srcZ, want[k]->srcZ);
      EXPECT_FLOAT_EQ(got[k]->srcW, want[k]->srcW);
    }
  }
}

// Copies into the image broadcast channel 0, into the companion move it to
// red; sample 0 of a 4-sample image has its own resolve.
TEST(StencilCopyStatesTest, EachCopyPicksItsShader) {
  EXPECT_EQ(storageStencilCopyShader(true, false), 65u);
  EXPECT_EQ(storageStencilCopyShader(true, true), 64u);
  EXPECT_EQ(storageStencilCopyShader(false, false), 71u);
  EXPECT_EQ(storageStencilCopyShader(false, true), 70u);
  const struct {
    uint32_t samples, resolve;
  } counts[] = {{2, 73}, {4, 72}, {8, 73}, {16, 73}, {6, 73}};
  for (const auto& c : counts) {
    SCOPED_TRACE(c.samples);
    EXPECT_EQ(companionStencilResolveShader(c.samples), c.resolve);
  }
}

// The copies between a packed depth-stencil image and its separate stencil,
// by surface layout: 433 (24-bit depth, stencil in the top byte), 435
// (float depth, stencil after it), 436 (stencil alone); 431, 432 and 434
// keep no stencil to copy. Out of the packed image: 218, 137 or 323 read
// by shader 75 / 65 (74 / 64 one-dimensional). Back: 203 alpha, 135 green,
// 323 red, replicated by 77, 80 or 81 for 1, 4 or 8 samples (76, 78, 79
// one-dimensional); other counts and layouts have no copy.
TEST(PackedStencilCopyTest, EachLayoutReadsAndWritesItsStencilChannel) {
  struct Case {
    const char* what;
    bool back;
    int32_t layout;
    uint32_t samples;
    bool oneDimensional;
    bool planned;
    uint32_t format, shaderId;
    PackedStencilChannel channel;
  };
  using C = PackedStencilChannel;
  const Case cases[] = {
      {"24-bit out", false, 433, 1, false, true, 218, 75, C::Red},
      {"24-bit out, 1D", false, 433, 1, true, true, 218, 74, C::Red},
      {"float out", false, 435, 1, false, true, 137, 75, C::Red},
      {"stencil out", false, 436, 1, false, true, 323, 65, C::Red},
      {"stencil out, 1D", false, 436, 1, true, true, 323, 64, C::Red},
      {"no stencil row out", false, 434, 1, false, false, 0, 0, C::Red},
      {"24-bit back", true, 433, 1, false, true, 203, 77, C::Alpha},
      {"24-bit back, 1D", true, 433, 1, true, true, 203, 76, C::Alpha},
      {"24-bit back, 4 samples", true, 433, 4, false, true, 203, 80, C::Alpha},
      {"24-bit back, 4 samples 1D", true, 433, 4, true, true, 203, 78, C::Alpha},
      {"float back, 8 samples", true, 435, 8, false, true, 135, 81, C::Green},
      {"float back, 8 samples 1D", true, 435, 8, true, true, 135, 79, C::Green},
      {"stencil back", true, 436, 1, false, true, 323, 77, C::Red},
      {"2 samples have no replicate", true, 433, 2, false, false, 0, 0, C::Red},
      {"16 samples have no replicate", true, 433, 16, false, false, 0, 0, C::Red},
      {"no stencil row back", true, 431, 1, false, false, 0, 0, C::Red},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackedStencilCopyPlan plan{};
    const bool planned = c.back ? planPackedStencilFromSeparate(c.layout, c.samples, c.oneDimensional, plan)
                                : planPackedStencilIntoSeparate(c.layout, c.oneDimensional, plan);
    ASSERT_EQ(planned, c.planned);
    if (!planned)
      continue;
    EXPECT_EQ(plan.packedFormat, c.format);
    EXPECT_EQ(plan.shaderId, c.shaderId);
    EXPECT_EQ(plan.channel, c.channel);
  }
  for (int32_t layout : {431, 432, 434})
    EXPECT_TRUE(packedLayoutHasNoStencilCopy(layout)) << layout;
  for (int32_t layout : {433, 435, 436})
    EXPECT_FALSE(packedLayoutHasNoStencilCopy(layout)) << layout;
}

} // namespace
} // namespace qa
