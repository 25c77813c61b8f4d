// The sampler unit's reference definitions against GL's rules computed
// here: wrap modes on texel indices, nearest and linear filtering of a
// 4 x 4 texture (the bilinear weights worked out per case), the border
// colour, explicit levels with the sampler's LOD clamps and bias, depth
// comparison (filtered as percentages), cube-face selection by the major
// axis, and gathers in GL's corner order.
#include "platform/gpu/kernels/Sampling.h"

#include "tests/platform/gpu/kernels/KernelModules.h"

#include <cmath>

namespace qa::test {
namespace {

using gpu::TexelWrap;

TEST(Sampling, WrapModesMapTexelIndicesAsGlSays) {
  struct Case {
    TexelWrap wrap;
    int32_t index, size, expected;
  };
  const Case cases[] = {
      {TexelWrap::Repeat, 5, 4, 1},           {TexelWrap::Repeat, -1, 4, 3},
      {TexelWrap::Repeat, -4, 4, 0},          {TexelWrap::MirroredRepeat, 4, 4, 3},
      {TexelWrap::MirroredRepeat, 7, 4, 0},   {TexelWrap::MirroredRepeat, 8, 4, 0},
      {TexelWrap::MirroredRepeat, -1, 4, 0},  {TexelWrap::MirroredRepeat, -5, 4, 3},
      {TexelWrap::ClampToEdge, -3, 4, 0},     {TexelWrap::ClampToEdge, 9, 4, 3},
      {TexelWrap::ClampToBorder, -1, 4, -1},  {TexelWrap::ClampToBorder, 4, 4, -1},
      {TexelWrap::ClampToBorder, 3, 4, 3},    {TexelWrap::MirrorClampToEdge, -2, 4, 1},
      {TexelWrap::MirrorClampToEdge, -9, 4, 3}, {TexelWrap::MirrorClampToEdge, 6, 4, 3},
      // Sizes that are no power of two.
      {TexelWrap::Repeat, 7, 3, 1},           {TexelWrap::Repeat, -1, 3, 2},
      {TexelWrap::Repeat, -6, 3, 0},          {TexelWrap::Repeat, 11, 6, 5},
      {TexelWrap::MirroredRepeat, 4, 3, 1},   {TexelWrap::MirroredRepeat, -1, 3, 0},
      {TexelWrap::MirroredRepeat, 6, 3, 0},   {TexelWrap::MirroredRepeat, -7, 5, 3},
  };
  for (const Case &c : cases)
    EXPECT_EQ(gpu::wrapTexel(c.wrap, c.index, c.size), c.expected)
        << "mode " << int(c.wrap) << " index " << c.index;
}

/// A 4 x 4 texture whose texel (i, j) holds red i + 4 j, green 1.
class FourByFour : public ::testing::Test {
protected:
  FourByFour() : image(shape()) {
    for (uint32_t j = 0; j < 4; ++j)
      for (uint32_t i = 0; i < 4; ++i)
        image.set(0, i, j, 0, float(i + 4 * j), 1.0f, 0.0f, 1.0f);
  }
  static gpu::ImageShape shape() {
    gpu::ImageShape s;
    s.width = s.height = 4;
    return s;
  }
  float red(const gpu::SamplerDescription &sampler, float u, float v) {
    gpu::SampleInput in;
    in.coord[0] = u;
    in.coord[1] = v;
    uint32_t out[4];
    EXPECT_TRUE(gpu::sampleImage(image, sampler, in, out));
    return floatOf(out[0]);
  }
  ArrayImage image;
};

/// GL's wrap of one index, written out for the two modes the filter cases use.
int32_t reference(TexelWrap wrap, int32_t i) {
  if (wrap == TexelWrap::Repeat)
    return ((i % 4) + 4) % 4;
  return i < 0 ? 0 : i > 3 ? 3 : i;
}

TEST_F(FourByFour, NearestAndLinearFilteringWithRepeatAndClampToEdge) {
  struct Case {
    gpu::TexelFilter filter;
    TexelWrap wrap;
    float u, v;
  };
  const Case cases[] = {
      {gpu::TexelFilter::Nearest, TexelWrap::Repeat, 0.3f, 0.6f},
      {gpu::TexelFilter::Nearest, TexelWrap::Repeat, 1.3f, -0.1f},
      {gpu::TexelFilter::Nearest, TexelWrap::ClampToEdge, -0.4f, 1.7f},
      {gpu::TexelFilter::Linear, TexelWrap::Repeat, 0.125f, 0.125f},
      {gpu::TexelFilter::Linear, TexelWrap::Repeat, 0.3f, 0.55f},
      {gpu::TexelFilter::Linear, TexelWrap::Repeat, 0.02f, 0.98f},
      {gpu::TexelFilter::Linear, TexelWrap::ClampToEdge, 0.02f, 0.98f},
      {gpu::TexelFilter::Linear, TexelWrap::ClampToEdge, 0.6f, 0.4f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "filter " << int(c.filter) << " wrap " << int(c.wrap) << " at " << c.u << ", "
                                    << c.v);
    gpu::SamplerDescription sampler;
    sampler.minFilter = sampler.magFilter = c.filter;
    sampler.wrap[0] = sampler.wrap[1] = c.wrap;
    auto texel = [&](int32_t i, int32_t j) { return float(reference(c.wrap, i) + 4 * reference(c.wrap, j)); };
    float expected;
    if (c.filter == gpu::TexelFilter::Nearest) {
      expected = texel(int32_t(std::floor(c.u * 4.0f)), int32_t(std::floor(c.v * 4.0f)));
    } else {
      const float x = c.u * 4.0f - 0.5f, y = c.v * 4.0f - 0.5f;
      const int32_t i0 = int32_t(std::floor(x)), j0 = int32_t(std::floor(y));
      const float a = x - std::floor(x), b = y - std::floor(y);
      expected = (1 - a) * (1 - b) * texel(i0, j0) + a * (1 - b) * texel(i0 + 1, j0) +
                 (1 - a) * b * texel(i0, j0 + 1) + a * b * texel(i0 + 1, j0 + 1);
    }
    EXPECT_NEAR(red(sampler, c.u, c.v), expected, 1e-4f);
  }
}

TEST_F(FourByFour, CoordinatesFarOutsideTheTextureClampToTheEdgeTheyLieBeyond) {
  // Texel coordinates past the 32-bit integers: a clamp reads the edge on
  // their own side, whichever filter.
  struct Case {
    gpu::TexelFilter filter;
    float u, v, expected;
  };
  const Case cases[] = {
      {gpu::TexelFilter::Nearest, 1e10f, 0.1f, 3.0f},   {gpu::TexelFilter::Nearest, -1e10f, 0.1f, 0.0f},
      {gpu::TexelFilter::Nearest, 0.1f, 3e9f, 12.0f},   {gpu::TexelFilter::Linear, 1e10f, 1e10f, 15.0f},
      {gpu::TexelFilter::Linear, -1e10f, 1e10f, 12.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "filter " << int(c.filter) << " at " << c.u << ", " << c.v);
    gpu::SamplerDescription sampler;
    sampler.minFilter = sampler.magFilter = c.filter;
    sampler.wrap[0] = sampler.wrap[1] = TexelWrap::ClampToEdge;
    EXPECT_EQ(red(sampler, c.u, c.v), c.expected);
  }
}

TEST_F(FourByFour, MinificationAndMagnificationFiltersFollowTheLevelOfDetail) {
  // One level, no mip filter: only the filter changes with the level of
  // detail, log2 of the footprint in texels (4 x the gradient here), so a
  // footprint of 0.04 texels magnifies and one of 4 minifies. At (0.3, 0.3)
  // the nearest texel is (1, 1), red 5; the linear footprint's corners are
  // texels 0, 1, 4 and 5 with weights 0.3 and 0.7 along each axis.
  const float nearest = 5.0f;
  const float linear = 0.3f * 0.3f * 0.0f + 0.7f * 0.3f * 1.0f + 0.3f * 0.7f * 4.0f + 0.7f * 0.7f * 5.0f;
  struct Case {
    gpu::TexelFilter minFilter, magFilter;
    float gradient, expected;
  };
  const Case cases[] = {
      {gpu::TexelFilter::Nearest, gpu::TexelFilter::Linear, 0.01f, linear},
      {gpu::TexelFilter::Nearest, gpu::TexelFilter::Linear, 1.0f, nearest},
      {gpu::TexelFilter::Linear, gpu::TexelFilter::Nearest, 0.01f, nearest},
      {gpu::TexelFilter::Linear, gpu::TexelFilter::Nearest, 1.0f, linear},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "min " << int(c.minFilter) << " mag " << int(c.magFilter) << " gradient "
                                    << c.gradient);
    gpu::SamplerDescription sampler;
    sampler.minFilter = c.minFilter;
    sampler.magFilter = c.magFilter;
    gpu::SampleInput in;
    in.lod = gpu::LodSource::Gradients;
    in.coord[0] = in.coord[1] = 0.3f;
    in.gradX[0] = in.gradY[1] = c.gradient;
    uint32_t out[4];
    ASSERT_TRUE(gpu::sampleImage(image, sampler, in, out));
    EXPECT_NEAR(floatOf(out[0]), c.expected, 1e-5f);
  }
}

TEST_F(FourByFour, AnisotropicLookupsAverageAlongTheMajorAxis) {
  // At (0.5, 0.5) with a footprint of Pmax texels along one axis and one
  // texel along the other, N = min(ceil(Pmax), the maximum) nearest
  // lookups sit at offsets (-1/2 + k / (N + 1)) of the major derivative,
  // k = 1 to N; the result is their mean. A maximum of 1 reads the
  // centre's texel alone.
  struct Case {
    float maxAnisotropy;
    bool majorX;
    float expected;
  };
  // Along x the lookups of N = 4 fall in columns 0 to 3 of row 2 (red 8 to
  // 11), of N = 2 at u = 1/3 and 2/3 in columns 1 and 2; along y in rows 0
  // to 3 of column 2 (red 2, 6, 10, 14).
  const Case cases[] = {
      {1.0f, true, 10.0f},
      {2.0f, true, (9.0f + 10.0f) / 2},
      {4.0f, true, (8.0f + 9.0f + 10.0f + 11.0f) / 4},
      {16.0f, true, (8.0f + 9.0f + 10.0f + 11.0f) / 4},
      {4.0f, false, (2.0f + 6.0f + 10.0f + 14.0f) / 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "max " << c.maxAnisotropy << (c.majorX ? " along x" : " along y"));
    gpu::SamplerDescription sampler;
    sampler.maxAnisotropy = c.maxAnisotropy;
    gpu::SampleInput in;
    in.coord[0] = in.coord[1] = 0.5f;
    in.gradX[0] = c.majorX ? 1.0f : 0.25f;
    in.gradY[1] = c.majorX ? 0.25f : 1.0f;
    uint32_t out[4];
    ASSERT_TRUE(gpu::sampleImage(image, sampler, in, out));
    EXPECT_NEAR(floatOf(out[0]), c.expected, 1e-5f);
  }
}

TEST_F(FourByFour, ClampToBorderReadsTheBorderColourOutside) {
  gpu::SamplerDescription sampler;
  sampler.wrap[0] = sampler.wrap[1] = TexelWrap::ClampToBorder;
  sampler.border[0] = 100.0f;
  sampler.minFilter = sampler.magFilter = gpu::TexelFilter::Nearest;
  EXPECT_FLOAT_EQ(red(sampler, -0.1f, 0.5f), 100.0f);
  EXPECT_FLOAT_EQ(red(sampler, 0.9f, 0.1f), 3.0f);
  // Linear at the left edge: half the border, half texel (0, 1).
  sampler.minFilter = sampler.magFilter = gpu::TexelFilter::Linear;
  EXPECT_FLOAT_EQ(red(sampler, 0.0f, 0.375f), 0.5f * 100.0f + 0.5f * 4.0f);
}

/// A 16 x 16 texture of five levels, level n filled with n.
class MipChain : public ::testing::Test {
protected:
  MipChain() : image(shape()) {
    for (uint32_t l = 0; l < 5; ++l)
      for (uint32_t y = 0; y < image.height(l); ++y)
        for (uint32_t x = 0; x < image.width(l); ++x)
          image.set(l, x, y, 0, float(l), 0.0f, 0.0f, 1.0f);
  }
  static gpu::ImageShape shape() {
    gpu::ImageShape s;
    s.width = s.height = 16;
    s.levels = 5;
    return s;
  }
  ArrayImage image;
};

TEST_F(MipChain, ExplicitLevelsObeyTheSamplersClampsAndBias) {
  struct Case {
    float level, bias, minLod, maxLod;
    gpu::MipFilter mip;
  };
  const Case cases[] = {
      {2.0f, 0.0f, -1000.0f, 1000.0f, gpu::MipFilter::Nearest}, {2.6f, 0.0f, -1000.0f, 1000.0f, gpu::MipFilter::Nearest},
      {2.25f, 0.0f, -1000.0f, 1000.0f, gpu::MipFilter::Linear}, {1.0f, 1.5f, -1000.0f, 1000.0f, gpu::MipFilter::Linear},
      {3.5f, 0.0f, 0.0f, 2.0f, gpu::MipFilter::Linear},         {0.5f, 0.0f, 1.25f, 4.0f, gpu::MipFilter::Linear},
      {9.0f, 0.0f, -1000.0f, 1000.0f, gpu::MipFilter::Linear},  {3.0f, 0.0f, -1000.0f, 1000.0f, gpu::MipFilter::None},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " bias " << c.bias << " range " << c.minLod << ".."
                                    << c.maxLod << " mip " << int(c.mip));
    gpu::SamplerDescription sampler;
    sampler.mipFilter = c.mip;
    sampler.lodBias = c.bias;
    sampler.minLod = c.minLod;
    sampler.maxLod = c.maxLod;
    gpu::SampleInput in;
    in.coord[0] = in.coord[1] = 0.5f;
    in.lod = gpu::LodSource::Explicit;
    in.lodValue = c.level;
    uint32_t out[4];
    ASSERT_TRUE(gpu::sampleImage(image, sampler, in, out));
    const float lambda = std::min(std::max(c.level + c.bias, c.minLod), c.maxLod);
    const float q = 4.0f;
    float expected = 0.0f;
    if (c.mip == gpu::MipFilter::Nearest)
      expected = std::min(lambda <= 0.5f ? 0.0f : std::ceil(lambda + 0.5f) - 1.0f, q);
    else if (c.mip == gpu::MipFilter::Linear)
      expected = std::min(std::max(lambda, 0.0f), q);
    EXPECT_NEAR(floatOf(out[0]), expected, 1e-5f);
  }
}

TEST(Sampling, DepthComparisonFiltersTheResultsOfEachTexel) {
  // A 2 x 1 depth texture: 0.25 and 0.75.
  gpu::ImageShape shape;
  shape.width = 2;
  shape.height = 1;
  shape.depthFormat = true;
  ArrayImage image(shape);
  image.set(0, 0, 0, 0, 0.25f, 0.0f, 0.0f, 1.0f);
  image.set(0, 1, 0, 0, 0.75f, 0.0f, 0.0f, 1.0f);
  struct Case {
    gpu::CompareFunction function;
    float reference;
    gpu::TexelFilter filter;
    float u;
    float expected;
  };
  const Case cases[] = {
      {gpu::CompareFunction::LessEqual, 0.5f, gpu::TexelFilter::Nearest, 0.25f, 0.0f},
      {gpu::CompareFunction::LessEqual, 0.5f, gpu::TexelFilter::Nearest, 0.75f, 1.0f},
      {gpu::CompareFunction::Greater, 0.5f, gpu::TexelFilter::Nearest, 0.25f, 1.0f},
      {gpu::CompareFunction::Always, 0.9f, gpu::TexelFilter::Nearest, 0.75f, 1.0f},
      {gpu::CompareFunction::Never, 0.1f, gpu::TexelFilter::Nearest, 0.75f, 0.0f},
      // Linear at u = 0.5 weighs both texels by a half.
      {gpu::CompareFunction::LessEqual, 0.5f, gpu::TexelFilter::Linear, 0.5f, 0.5f},
      // A reference above 1 is clamped to 1 first.
      {gpu::CompareFunction::Equal, 1.5f, gpu::TexelFilter::Nearest, 0.75f, 0.0f},
      {gpu::CompareFunction::GreaterEqual, 1.5f, gpu::TexelFilter::Linear, 0.5f, 1.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "function " << int(c.function) << " reference " << c.reference << " at "
                                    << c.u);
    gpu::SamplerDescription sampler;
    sampler.compareFunction = c.function;
    sampler.minFilter = sampler.magFilter = c.filter;
    sampler.wrap[0] = sampler.wrap[1] = TexelWrap::ClampToEdge;
    gpu::SampleInput in;
    in.coord[0] = c.u;
    in.coord[1] = 0.5f;
    in.compare = true;
    in.reference = c.reference;
    uint32_t out[4];
    ASSERT_TRUE(gpu::sampleImage(image, sampler, in, out));
    EXPECT_FLOAT_EQ(floatOf(out[0]), c.expected);
  }
}

TEST(Sampling, ACubeDirectionSelectsTheFaceOfItsMajorAxis) {
  struct Case {
    float direction[3];
    uint32_t face;
    float s, t; // GL's table: s = (sc / |ma| + 1) / 2, t likewise
  };
  const Case cases[] = {
      {{1.0f, 0.5f, -0.25f}, 0, 0.5f * (0.25f + 1.0f), 0.5f * (-0.5f + 1.0f)},
      {{-2.0f, 1.0f, 1.0f}, 1, 0.5f * (0.5f + 1.0f), 0.5f * (-0.5f + 1.0f)},
      {{0.5f, 1.0f, 0.25f}, 2, 0.5f * (0.5f + 1.0f), 0.5f * (0.25f + 1.0f)},
      {{0.5f, -1.0f, 0.25f}, 3, 0.5f * (0.5f + 1.0f), 0.5f * (-0.25f + 1.0f)},
      {{0.5f, -0.25f, 1.0f}, 4, 0.5f * (0.5f + 1.0f), 0.5f * (0.25f + 1.0f)},
      {{0.5f, -0.25f, -1.0f}, 5, 0.5f * (-0.5f + 1.0f), 0.5f * (0.25f + 1.0f)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "face " << c.face);
    uint32_t face = 99;
    float s = -1.0f, t = -1.0f;
    gpu::cubeFace(c.direction, face, s, t);
    EXPECT_EQ(face, c.face);
    EXPECT_FLOAT_EQ(s, c.s);
    EXPECT_FLOAT_EQ(t, c.t);
  }
  // Sampling a cube reads the selected face's layer.
  gpu::ImageShape shape;
  shape.kind = gpu::ImageKind::Cube;
  shape.width = shape.height = 2;
  shape.layers = 6;
  ArrayImage image(shape);
  for (uint32_t f = 0; f < 6; ++f)
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < 2; ++x)
        image.set(0, x, y, f, float(10 * f + x + 2 * y), 0.0f, 0.0f, 1.0f);
  for (const Case &c : cases) {
    gpu::SampleInput in;
    std::copy(c.direction, c.direction + 3, in.coord);
    uint32_t out[4];
    ASSERT_TRUE(gpu::sampleImage(image, gpu::SamplerDescription(), in, out));
    const float expected = float(10 * c.face + uint32_t(c.s * 2.0f) + 2 * uint32_t(c.t * 2.0f));
    EXPECT_FLOAT_EQ(floatOf(out[0]), expected) << "face " << c.face;
  }
}

TEST_F(FourByFour, GatherReturnsTheFootprintInGlsCornerOrder) {
  gpu::SamplerDescription sampler;
  sampler.wrap[0] = sampler.wrap[1] = TexelWrap::Repeat;
  struct Case {
    float u, v;
    int32_t channel;
  };
  const Case cases[] = {{0.375f, 0.375f, 0}, {0.1f, 0.9f, 0}, {0.6f, 0.4f, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.u << ", " << c.v << " channel " << c.channel);
    gpu::SampleInput in;
    in.coord[0] = c.u;
    in.coord[1] = c.v;
    in.lod = gpu::LodSource::Explicit;
    in.gatherChannel = c.channel;
    uint32_t out[4];
    ASSERT_TRUE(gpu::sampleImage(image, sampler, in, out));
    const int32_t i0 = int32_t(std::floor(c.u * 4.0f - 0.5f)), j0 = int32_t(std::floor(c.v * 4.0f - 0.5f));
    auto texel = [&](int32_t i, int32_t j) {
      return c.channel == 1 ? 1.0f : float(reference(TexelWrap::Repeat, i) + 4 * reference(TexelWrap::Repeat, j));
    };
    const float expected[4] = {texel(i0, j0 + 1), texel(i0 + 1, j0 + 1), texel(i0 + 1, j0), texel(i0, j0)};
    for (uint32_t k = 0; k < 4; ++k)
      EXPECT_FLOAT_EQ(floatOf(out[k]), expected[k]) << "component " << k;
  }
}

} // namespace
} // namespace qa::test
