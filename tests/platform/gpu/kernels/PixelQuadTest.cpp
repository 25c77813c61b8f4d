// Pixel quads on the kernel runtime: the four lanes run together, so the
// derivatives of a value are the differences across the quad (dFdx along
// the lane's row, dFdy down its column, negated for a kernel compiled for
// a y-inverted target), gl_FragCoord follows the lane's pixel (counted from
// the bottom when y-inverted), discard clears a lane, helper lanes feed
// derivatives but leave nothing, and an implicit level of detail comes from
// the quad's coordinates.
#include "tests/platform/gpu/kernels/KernelModules.h"

#include <cmath>

namespace qa::test {
namespace {

/// A fragment draw state with or without the "y inverted" bit.
std::vector<uint8_t> fragmentState(bool yInverted) {
  std::vector<uint8_t> state(328, 0);
  state[5] = yInverted ? 1 : 0;
  return state;
}

constexpr const char kDerivatives[] = R"(
declare float @orvx.OrvISA.DCL.inputVec.f32(i32, i32)
declare float @orvx.OrvISA.GradientX.f32(float)
declare float @orvx.OrvISA.GradientY.f32(float)
declare float @OGL.NOS.InvertY(float)
declare void @orvx.OrvISA.OUTPUT.f32(float, float, float, float, i32, i32)
define void @entry() {
  %v = call float @orvx.OrvISA.DCL.inputVec.f32(i32 0, i32 2)
  %dx = call float @orvx.OrvISA.GradientX.f32(float %v)
  %inverted = call float @OGL.NOS.InvertY(float %v)
  %dy = call float @orvx.OrvISA.GradientY.f32(float %inverted)
  call void @orvx.OrvISA.OUTPUT.f32(float %dx, float %dy, float %v, float 1.0, i32 0, i32 0)
  ret void
}
)";

TEST(PixelQuad, DerivativesOfALinearRampAreItsSlopes) {
  struct Case {
    float a, b, c; // v = a x + b y + c at the pixel centres
    bool yInverted;
    uint32_t coverage;
  };
  const Case cases[] = {
      {0.25f, -1.5f, 3.0f, false, 0xF},
      {0.25f, -1.5f, 3.0f, true, 0xF},
      {-2.0f, 0.5f, 0.0f, false, 0x1},  // three helper lanes still feed the differences
      {4.0f, 8.0f, -1.0f, true, 0x6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "a " << c.a << " b " << c.b << " inverted " << c.yInverted << " coverage "
                                    << c.coverage);
    const std::vector<uint8_t> state = fragmentState(c.yInverted);
    gpu::Kernel kernel;
    const gpu::RunStatus compiled = kernelOfText(kDerivatives, gpu::KernelStage::Pixel, kernel, state.data());
    ASSERT_TRUE(compiled.ok) << compiled.problem;
    gpu::PixelQuad quad;
    quad.x = 6;
    quad.y = 10;
    quad.coverage = c.coverage;
    for (uint32_t l = 0; l < 4; ++l) {
      const float x = float(quad.x + (l & 1)) + 0.5f, y = float(quad.y + (l >> 1)) + 0.5f;
      quad.inputs[l][0][0] = bitsOf(c.a * x + c.b * y + c.c);
    }
    ArrayAccess access;
    gpu::PixelResult result;
    const gpu::RunStatus ran = gpu::runPixelQuad(kernel, quad, access, result);
    ASSERT_TRUE(ran.ok) << ran.problem;
    EXPECT_EQ(result.coverage, c.coverage);
    EXPECT_EQ(result.written, 1u);
    for (uint32_t l = 0; l < 4; ++l) {
      if (!(c.coverage >> l & 1))
        continue;
      EXPECT_FLOAT_EQ(floatOf(result.colour[l][0][0]), c.a) << "lane " << l;
      EXPECT_FLOAT_EQ(floatOf(result.colour[l][0][1]), c.yInverted ? -c.b : c.b) << "lane " << l;
      EXPECT_EQ(result.colour[l][0][2], quad.inputs[l][0][0]) << "lane " << l;
    }
  }
}

// Lanes whose input is below 0.5 discard; every lane writes its
// gl_FragCoord (x, y from the placeholder) to colour 0 and the input to
// depth.
constexpr const char kDiscardAndPosition[] = R"(
declare float @orvx.OrvISA.DCL.inputVec.f32(i32, i32)
declare float @orvx.OrvISA.DCL.SystemValue.f32(i32)
declare float @OGL.NOS.fragCoordY()
declare void @orvx.OrvISA.discard(i1)
declare void @orvx.OrvISA.OUTPUT.f32(float, float, float, float, i32, i32)
define void @entry() {
  %v = call float @orvx.OrvISA.DCL.inputVec.f32(i32 4, i32 1)
  %low = fcmp olt float %v, 0.5
  br i1 %low, label %drop, label %keep
drop:
  call void @orvx.OrvISA.discard(i1 true)
  br label %keep
keep:
  %x = call float @orvx.OrvISA.DCL.SystemValue.f32(i32 0)
  %cx = fadd float %x, 0.5
  %y = call float @OGL.NOS.fragCoordY()
  %cy = fadd float %y, 0.5
  %facing = call float @orvx.OrvISA.DCL.SystemValue.f32(i32 4)
  call void @orvx.OrvISA.OUTPUT.f32(float %cx, float %cy, float %facing, float 0.0, i32 0, i32 0)
  call void @orvx.OrvISA.OUTPUT.f32(float %v, float 0.0, float 0.0, float 0.0, i32 4, i32 8)
  ret void
}
)";

TEST(PixelQuad, DiscardFragCoordFacingAndDepth) {
  struct Case {
    bool yInverted;
    bool frontFacing;
    float inputs[4];
    uint32_t kept;
  };
  const Case cases[] = {
      {false, true, {0.75f, 0.25f, 1.0f, 0.5f}, 0xD},
      {true, false, {0.0f, 0.0f, 0.0f, 0.9f}, 0x8},
  };
  constexpr uint32_t kHeight = 32;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "inverted " << c.yInverted);
    const std::vector<uint8_t> state = fragmentState(c.yInverted);
    gpu::Kernel kernel;
    const gpu::RunStatus compiled = kernelOfText(kDiscardAndPosition, gpu::KernelStage::Pixel, kernel, state.data());
    ASSERT_TRUE(compiled.ok) << compiled.problem;
    ASSERT_EQ(kernel.inputs.size(), 2u);
    EXPECT_EQ(kernel.inputs[1], gpu::InputInterpolation::Flat);
    gpu::PixelQuad quad;
    quad.x = 2;
    quad.y = 4;
    quad.targetHeight = kHeight;
    quad.frontFacing = c.frontFacing;
    for (uint32_t l = 0; l < 4; ++l)
      quad.inputs[l][1][0] = bitsOf(c.inputs[l]);
    ArrayAccess access;
    gpu::PixelResult result;
    const gpu::RunStatus ran = gpu::runPixelQuad(kernel, quad, access, result);
    ASSERT_TRUE(ran.ok) << ran.problem;
    EXPECT_EQ(result.coverage, c.kept);
    EXPECT_TRUE(result.depthWritten);
    for (uint32_t l = 0; l < 4; ++l) {
      if (!(c.kept >> l & 1))
        continue;
      const float row = float(quad.y + (l >> 1));
      const float expectedY = (c.yInverted ? float(kHeight) - row - 1.0f : row) + 0.5f;
      EXPECT_FLOAT_EQ(floatOf(result.colour[l][0][0]), float(quad.x + (l & 1)) + 0.5f) << "lane " << l;
      EXPECT_FLOAT_EQ(floatOf(result.colour[l][0][1]), expectedY) << "lane " << l;
      EXPECT_EQ(floatOf(result.colour[l][0][2]) >= 0.0f, c.frontFacing) << "lane " << l;
      EXPECT_FLOAT_EQ(result.depth[l], c.inputs[l]) << "lane " << l;
    }
  }
}

// texture(t, uv) with uv from input slot 0: the level of detail comes from
// the differences of uv across the quad.
constexpr const char kImplicitLod[] = R"(
declare float @orvx.OrvISA.DCL.inputVec.f32(i32, i32)
declare <4 x float> addrspace(196608)* @orvx.OrvISA.GetBufferPtr.p196608v4f32(i32, i32)
declare i32 addrspace(524288)* @orvx.OrvISA.GetBufferPtr.p524288i32(i32, i32)
declare <4 x float> @orvx.OrvISA.sampleptr.v4f32.f32.p196608v4f32.p524288i32(float, float, float, float, float, <4 x float> addrspace(196608)*, i32 addrspace(524288)*, i32, i32, i32)
declare void @orvx.OrvISA.OUTPUT.f32(float, float, float, float, i32, i32)
define void @entry() {
  %u = call float @orvx.OrvISA.DCL.inputVec.f32(i32 0, i32 2)
  %v = call float @orvx.OrvISA.DCL.inputVec.f32(i32 1, i32 2)
  %t = call <4 x float> addrspace(196608)* @orvx.OrvISA.GetBufferPtr.p196608v4f32(i32 0, i32 2)
  %s = call i32 addrspace(524288)* @orvx.OrvISA.GetBufferPtr.p524288i32(i32 0, i32 7)
  %c = call <4 x float> @orvx.OrvISA.sampleptr.v4f32.f32.p196608v4f32.p524288i32(float %u, float %v, float 0.0, float 0.0, float 0.0, <4 x float> addrspace(196608)* %t, i32 addrspace(524288)* %s, i32 0, i32 0, i32 0)
  %r = extractelement <4 x float> %c, i32 0
  call void @orvx.OrvISA.OUTPUT.f32(float %r, float 0.0, float 0.0, float 1.0, i32 0, i32 0)
  ret void
}
)";

TEST(PixelQuad, AnImplicitLevelOfDetailComesFromTheQuadsCoordinates) {
  gpu::Kernel kernel;
  const gpu::RunStatus compiled = kernelOfText(kImplicitLod, gpu::KernelStage::Pixel, kernel);
  ASSERT_TRUE(compiled.ok) << compiled.problem;
  // A 64 x 64 texture whose level n is filled with n.
  gpu::ImageShape shape;
  shape.width = shape.height = 64;
  shape.levels = 7;
  ArrayImage image(shape);
  for (uint32_t l = 0; l < shape.levels; ++l)
    for (uint32_t y = 0; y < image.height(l); ++y)
      for (uint32_t x = 0; x < image.width(l); ++x)
        image.set(l, x, y, 0, float(l), 0.0f, 0.0f, 1.0f);
  struct Case {
    float texelsPerPixel; // along x and y alike
    gpu::MipFilter mip;
    float bias;
  };
  const Case cases[] = {
      {1.0f, gpu::MipFilter::Nearest, 0.0f}, {2.0f, gpu::MipFilter::Nearest, 0.0f},
      {3.0f, gpu::MipFilter::Nearest, 0.0f}, {8.0f, gpu::MipFilter::Nearest, 0.0f},
      {3.0f, gpu::MipFilter::Linear, 0.0f},  {6.0f, gpu::MipFilter::Linear, 0.0f},
      {2.0f, gpu::MipFilter::Linear, 1.5f},  {0.5f, gpu::MipFilter::Linear, 0.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.texelsPerPixel << " texels per pixel, bias " << c.bias);
    ArrayAccess access;
    access.images[16] = &image;
    gpu::SamplerDescription sampler;
    sampler.minFilter = sampler.magFilter = gpu::TexelFilter::Nearest;
    sampler.mipFilter = c.mip;
    sampler.lodBias = c.bias;
    access.samplers[0] = sampler;
    gpu::PixelQuad quad;
    for (uint32_t l = 0; l < 4; ++l) {
      const float x = float(l & 1) + 0.5f, y = float(l >> 1) + 0.5f;
      quad.inputs[l][0][0] = bitsOf(x * c.texelsPerPixel / 64.0f);
      quad.inputs[l][0][1] = bitsOf(y * c.texelsPerPixel / 64.0f);
    }
    gpu::PixelResult result;
    const gpu::RunStatus ran = gpu::runPixelQuad(kernel, quad, access, result);
    ASSERT_TRUE(ran.ok) << ran.problem;
    // GL's rule: lambda = log2(rho) + bias; nearest mipmaps take level
    // ceil(lambda + 0.5) - 1 above 0.5, linear ones blend floor(lambda) and
    // the next by its fraction; at or below 0 the base level magnifies.
    const float lambda = std::log2(c.texelsPerPixel) + c.bias;
    float expected = 0.0f;
    if (lambda > 0.0f && c.mip == gpu::MipFilter::Nearest)
      expected = lambda <= 0.5f ? 0.0f : std::ceil(lambda + 0.5f) - 1.0f;
    else if (lambda > 0.0f)
      expected = lambda;
    EXPECT_NEAR(floatOf(result.colour[0][0][0]), expected, 1e-5f);
  }
}

// The same lookup of a texture whose binding index the kernel computes
// (input slot 1's bits): which surface it reads is known only as it runs.
constexpr const char kComputedTextureLod[] = R"(
declare float @orvx.OrvISA.DCL.inputVec.f32(i32, i32)
declare <4 x float> addrspace(1245184)* @orvx.OrvISA.GetBufferPtr.p1245184v4f32(i32, i32)
declare i32 addrspace(524288)* @orvx.OrvISA.GetBufferPtr.p524288i32(i32, i32)
declare <4 x float> @orvx.OrvISA.sampleptr.v4f32.f32.p1245184v4f32.p524288i32(float, float, float, float, float, <4 x float> addrspace(1245184)*, i32 addrspace(524288)*, i32, i32, i32)
declare void @orvx.OrvISA.OUTPUT.f32(float, float, float, float, i32, i32)
define void @entry() {
  %u = call float @orvx.OrvISA.DCL.inputVec.f32(i32 0, i32 2)
  %v = call float @orvx.OrvISA.DCL.inputVec.f32(i32 1, i32 2)
  %f = call float @orvx.OrvISA.DCL.inputVec.f32(i32 4, i32 1)
  %i = bitcast float %f to i32
  %t = call <4 x float> addrspace(1245184)* @orvx.OrvISA.GetBufferPtr.p1245184v4f32(i32 %i, i32 2)
  %s = call i32 addrspace(524288)* @orvx.OrvISA.GetBufferPtr.p524288i32(i32 0, i32 7)
  %c = call <4 x float> @orvx.OrvISA.sampleptr.v4f32.f32.p1245184v4f32.p524288i32(float %u, float %v, float 0.0, float 0.0, float 0.0, <4 x float> addrspace(1245184)* %t, i32 addrspace(524288)* %s, i32 0, i32 0, i32 0)
  %r = extractelement <4 x float> %c, i32 0
  call void @orvx.OrvISA.OUTPUT.f32(float %r, float 0.0, float 0.0, float 1.0, i32 0, i32 0)
  ret void
}
)";

TEST(PixelQuad, ALookupOfAComputedTextureTakesItsLevelOfDetailFromTheQuad) {
  // Entry 16 holds one level (its lookups cannot depend on the level of
  // detail), entry 17, the one the kernel computes, a mipmap whose level n
  // holds n: 4 texels a pixel is level 2 for nearest mipmaps.
  gpu::Kernel kernel;
  const gpu::RunStatus compiled = kernelOfText(kComputedTextureLod, gpu::KernelStage::Pixel, kernel);
  ASSERT_TRUE(compiled.ok) << compiled.problem;
  gpu::ImageShape single;
  single.width = single.height = 64;
  ArrayImage flat(single);
  gpu::ImageShape chain = single;
  chain.levels = 7;
  ArrayImage mipmap(chain);
  for (uint32_t l = 0; l < chain.levels; ++l)
    for (uint32_t y = 0; y < mipmap.height(l); ++y)
      for (uint32_t x = 0; x < mipmap.width(l); ++x)
        mipmap.set(l, x, y, 0, float(l), 0.0f, 0.0f, 1.0f);
  ArrayAccess access;
  access.images[16] = &flat;
  access.images[17] = &mipmap;
  gpu::SamplerDescription sampler;
  sampler.mipFilter = gpu::MipFilter::Nearest;
  access.samplers[0] = sampler;
  gpu::PixelQuad quad;
  for (uint32_t l = 0; l < 4; ++l) {
    quad.inputs[l][0][0] = bitsOf((float(l & 1) + 0.5f) * 4.0f / 64.0f);
    quad.inputs[l][0][1] = bitsOf((float(l >> 1) + 0.5f) * 4.0f / 64.0f);
    quad.inputs[l][1][0] = 1;
  }
  gpu::PixelResult result;
  const gpu::RunStatus ran = gpu::runPixelQuad(kernel, quad, access, result);
  ASSERT_TRUE(ran.ok) << ran.problem;
  for (uint32_t l = 0; l < 4; ++l)
    EXPECT_EQ(floatOf(result.colour[l][0][0]), 2.0f) << "lane " << l;
}

} // namespace
} // namespace qa::test

namespace qa::test {
namespace {

// Every lane counts itself into storage word 0 with an atomic add and
// stores 7 at word 1 + lane through an image write.
constexpr const char kCountingLanes[] = R"(
declare float @orvx.OrvISA.DCL.SystemValue.f32(i32)
declare i32 addrspace(131072)* @orvx.OrvISA.GetBufferPtr.p131072i32(i32, i32)
declare i32 @orvx.OrvISA.dwordatomicraw.p131072i32(i32 addrspace(131072)*, i32, i32, i32)
declare void @orvx.OrvISA.OUTPUT.f32(float, float, float, float, i32, i32)
define void @entry() {
  %out = call i32 addrspace(131072)* @orvx.OrvISA.GetBufferPtr.p131072i32(i32 0, i32 1)
  %old = call i32 @orvx.OrvISA.dwordatomicraw.p131072i32(i32 addrspace(131072)* %out, i32 0, i32 1, i32 0)
  call void @orvx.OrvISA.OUTPUT.f32(float 1.0, float 0.0, float 0.0, float 1.0, i32 0, i32 0)
  ret void
}
)";

TEST(PixelQuad, HelperLanesLeaveMemoryAlone) {
  gpu::Kernel kernel;
  const gpu::RunStatus compiled = kernelOfText(kCountingLanes, gpu::KernelStage::Pixel, kernel);
  ASSERT_TRUE(compiled.ok) << compiled.problem;
  for (const uint32_t coverage : {0xFu, 0x5u, 0x8u}) {
    ArrayAccess access;
    access.buffers[56].assign(1, 0);
    gpu::PixelQuad quad;
    quad.coverage = coverage;
    gpu::PixelResult result;
    ASSERT_TRUE(gpu::runPixelQuad(kernel, quad, access, result).ok);
    EXPECT_EQ(access.buffers[56][0], uint32_t(__builtin_popcount(coverage))) << "coverage " << coverage;
    EXPECT_EQ(result.coverage, coverage);
  }
}

} // namespace
} // namespace qa::test

namespace qa::test {
namespace {

constexpr const char kBlendPlaceholder[] = R"(
declare <4 x float> @OGL.NOS.advancedBlending.float(float, float, float, float, i32)
declare void @OGL.NOS.UVWrite(float, float)
declare void @orvx.OrvISA.OUTPUT.f32(float, float, float, float, i32, i32)
define void @entry() {
  call void @OGL.NOS.UVWrite(float 0.25, float 0.5)
  %o = call <4 x float> @OGL.NOS.advancedBlending.float(float 0.25, float 0.5, float 0.75, float 1.0, i32 0)
  %r = extractelement <4 x float> %o, i64 0
  %g = extractelement <4 x float> %o, i64 1
  %b = extractelement <4 x float> %o, i64 2
  %a = extractelement <4 x float> %o, i64 3
  call void @orvx.OrvISA.OUTPUT.f32(float %r, float %g, float %b, float %a, i32 0, i32 0)
  ret void
}
)";

// The blending and planar-output placeholders read the fragment draw
// state: with no advanced blending mode and no YUV target the colour goes
// out as it is; a mode or a YUV format the GPU does not implement fails
// the quad naming it.
TEST(PixelQuad, DrawStatePlaceholdersFollowTheRecord) {
  struct Case {
    uint32_t byte;
    uint8_t value;
    const char *problem;
  };
  const Case cases[] = {
      {2, 0, ""},
      {2, 3 << 1, "unimplemented advanced blending mode 3"},
      {8, 2, "unimplemented YUV render-target format 2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.problem);
    std::vector<uint8_t> state(328, 0);
    state[c.byte] = c.value;
    gpu::Kernel kernel;
    const gpu::RunStatus compiled = kernelOfText(kBlendPlaceholder, gpu::KernelStage::Pixel, kernel, state.data());
    ASSERT_TRUE(compiled.ok) << compiled.problem;
    ArrayAccess access;
    gpu::PixelQuad quad;
    gpu::PixelResult result;
    const gpu::RunStatus ran = gpu::runPixelQuad(kernel, quad, access, result);
    EXPECT_EQ(ran.problem, c.problem);
    if (!ran.ok)
      continue;
    const float expected[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (uint32_t i = 0; i < 4; ++i)
      EXPECT_EQ(floatOf(result.colour[3][0][i]), expected[i]);
  }
}

} // namespace
} // namespace qa::test

namespace qa::test {
namespace {

constexpr const char kFogPlaceholder[] = R"(
declare <3 x float> @OGL.NOS.fog(float, float, float)
declare float @orvx.OrvISA.RuntimeValue(i32)
declare void @orvx.OrvISA.OUTPUT.f32(float, float, float, float, i32, i32)
define void @entry() {
  %o = call <3 x float> @OGL.NOS.fog(float 0.25, float 0.5, float 0.75)
  %r = extractelement <3 x float> %o, i64 0
  %g = extractelement <3 x float> %o, i64 1
  %b = extractelement <3 x float> %o, i64 2
  %u = call float @orvx.OrvISA.RuntimeValue(i32 0)
  call void @orvx.OrvISA.OUTPUT.f32(float %r, float %g, float %b, float %u, i32 0, i32 0)
  ret void
}
)";

// The fog placeholder follows the fragment draw state: off, the colour
// goes out as it is; on, it is blended towards the fog colour of the
// stage's fog entry by GL's fog factor of the input the state names,
// worked out here from GL's formulas (e^-(d z), e^-(d z)^2, (end - z) /
// (end - start), clamped), while the entry holds the factors the driver
// derives from the same settings. The program's own constants follow the
// entry.
TEST(PixelQuad, TheFogPlaceholderBlendsByTheFactorOfTheNamedInput) {
  constexpr float kLn2 = 0.6931471f, kSqrtLn2 = 0.8325546f;
  struct Case {
    const char *what;
    bool on;
    uint32_t mode, source, location;
    float density, start, end, z;
    float factor; // GL's fog factor; 1 with fog off
    const char *problem;
  };
  const Case cases[] = {
      {"fog off", false, 3, 2, 0, 1.0f, 2.0f, 10.0f, 4.0f, 1.0f, ""},
      {"linear inside the range", true, 3, 2, 0, 1.0f, 2.0f, 10.0f, 4.0f, (10.0f - 4.0f) / 8.0f, ""},
      {"linear past the end", true, 3, 2, 0, 1.0f, 2.0f, 10.0f, 12.0f, 0.0f, ""},
      {"linear before the start", true, 3, 2, 0, 1.0f, 2.0f, 10.0f, 1.0f, 1.0f, ""},
      {"exponential", true, 1, 2, 0, 0.5f, 0.0f, 1.0f, 2.0f, float(std::exp(-1.0)), ""},
      {"squared exponential, the coordinate at location 3", true, 2, 2, 3, 0.25f, 0.0f, 1.0f, 4.0f,
       float(std::exp(-1.0)), ""},
      {"squared exponential at distance 0", true, 2, 2, 0, 0.25f, 0.0f, 1.0f, 0.0f, 1.0f, ""},
      {"a coordinate from another source", true, 3, 1, 0, 1.0f, 2.0f, 10.0f, 4.0f, 1.0f,
       "unimplemented fog mode 3 from source 1"},
  };
  const float fogColour[3] = {0.5f, 0.25f, 1.0f}, colour[3] = {0.25f, 0.5f, 0.75f};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> state(328, 0);
    const uint16_t fields = uint16_t(c.mode | c.source << 2 | c.location << 4);
    std::memcpy(state.data(), &fields, sizeof fields);
    state[5] = c.on ? 2 : 0;
    gpu::Kernel kernel;
    const gpu::RunStatus compiled = kernelOfText(kFogPlaceholder, gpu::KernelStage::Pixel, kernel, state.data());
    ASSERT_TRUE(compiled.ok) << compiled.problem;
    const float scale = 1.0f / (c.end - c.start);
    const float entry[8] = {fogColour[0], fogColour[1], fogColour[2], 1.0f,
                            c.end * scale, scale,      c.density / kLn2, c.density / kSqrtLn2};
    uint32_t push[9];
    std::memcpy(push, entry, sizeof entry);
    push[8] = bitsOf(0.125f);
    const uint32_t ownConstant = c.on ? push[8] : push[0];
    gpu::PixelQuad quad;
    quad.pushConstants = push;
    quad.pushConstantWords = 9;
    for (uint32_t l = 0; l < 4; ++l)
      for (uint32_t s = 0; s < 4; ++s)
        quad.inputs[l][s][0] = bitsOf(s == c.location ? c.z : 100.0f);
    ArrayAccess access;
    gpu::PixelResult result;
    const gpu::RunStatus ran = gpu::runPixelQuad(kernel, quad, access, result);
    EXPECT_EQ(ran.problem, c.problem);
    if (!ran.ok)
      continue;
    for (uint32_t l = 0; l < 4; ++l) {
      for (uint32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(floatOf(result.colour[l][0][i]), c.factor * colour[i] + (1.0f - c.factor) * fogColour[i], 1e-5f)
            << "lane " << l << " channel " << i;
      EXPECT_EQ(result.colour[l][0][3], ownConstant) << "the program's first constant";
    }
  }
}

} // namespace
} // namespace qa::test
