// The format utilities: border colours adjusted to a texture's format,
// mipmap regeneration before sampling, image-format codes, client-type
// sizes, the shared-exponent texel and the fog factor table.
#include "../context/CurrentContextFixture.h"

#include "core/resources/FormatEnums.h"
#include "core/resources/FormatUtilities.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureBinding.h"
#include "core/resources/TextureObject.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace qa {
namespace {

// Keeps the bit pattern rather than converting the value: 1.0f gives 0x3F800000, not 1. Border
// colours are passed as raw 32-bit words, so float cases must be written this way.
uint32_t bitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

class FormatUtilitiesTest : public CurrentContextTest {
protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    ctx = make({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
  }

  /// A 2D texture whose base image has the given format.
  TextureObject* textureOf(GLenum internalFormat, PixelFormatRow row, GLenum depthMode) {
    // The name is incremented first, so names start at 1 and no two textures of a test share one.
    TextureObject* t = createTextureForName(ctx, 1, ++lastName);
    EXPECT_NE(t, nullptr);
    // The pointer stays in use after this release, so the texture must have another holder for as
    // long as the test runs.
    t->releaseTextureReference(ctx);
    t->internalFormat = internalFormat;
    t->depthTextureMode = depthMode;
    textureImage(t, 0, 0)->format = pixelFormat(row);
    return t;
  }

  GlContext* ctx = nullptr;
  uint32_t lastName = 0;
};

// Source and expected colours are raw words, read as integers or as float bits depending on the
// format of the case.
struct BorderCase {
  const char* what;
  GLenum internalFormat;
  PixelFormatRow row;
  GLenum depthMode;
  uint32_t source[4];
  uint32_t expected[4];
};

TEST_F(FormatUtilitiesTest, BorderColourFollowsTheFormat) {
  // With 24-bit depth, alpha mode copies the first word into the fourth, and luminance or
  // intensity copies it into all four; red mode and 32-bit float depth change nothing. The
  // unsigned float format raises negatives to zero, and RGB10_A2UI clamps to its field widths:
  // 2000 becomes 1023 (10 bits) and 9 becomes 3 (2 bits).
  const BorderCase cases[] = {
      {"D24 alpha", GL_DEPTH_COMPONENT24, PixelFormatRow::DepthComponent24, kGlAlpha,
       {1, 2, 3, 4}, {1, 2, 3, 1}},
      {"D24 luminance", GL_DEPTH_COMPONENT24, PixelFormatRow::DepthComponent24, kGlLuminance,
       {1, 2, 3, 4}, {1, 1, 1, 1}},
      {"D24 intensity", GL_DEPTH_COMPONENT24, PixelFormatRow::DepthComponent24, kGlIntensity,
       {1, 2, 3, 4}, {1, 1, 1, 1}},
      {"D24 red", GL_DEPTH_COMPONENT24, PixelFormatRow::DepthComponent24, GL_RED, {1, 2, 3, 4},
       {1, 2, 3, 4}},
      {"D24S8 luminance", GL_DEPTH24_STENCIL8, PixelFormatRow::Depth24Stencil8, kGlLuminance,
       {1, 2, 3, 4}, {1, 1, 1, 1}},
      {"D32F alpha", GL_DEPTH_COMPONENT32F, PixelFormatRow::DepthComponent32f, kGlAlpha,
       {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"R11F_G11F_B10F", GL_R11F_G11F_B10F, PixelFormatRow::R11fG11fB10f, GL_RED,
       {bitsOf(-1.0f), bitsOf(0.5f), bitsOf(-0.25f), bitsOf(7.0f)},
       {bitsOf(0.0f), bitsOf(0.5f), bitsOf(0.0f), bitsOf(7.0f)}},
      {"RGB10_A2UI", GL_RGB10_A2UI, PixelFormatRow::Rgb10A2ui, GL_RED, {2000, 5, 1023, 9},
       {1023, 5, 1023, 3}},
      {"RGBA8", GL_RGBA8, PixelFormatRow::Rgba8, GL_RED, {2000, 5, 1023, 9}, {2000, 5, 1023, 9}},
  };
  for (const BorderCase& c : cases) {
    SCOPED_TRACE(c.what);
    TextureObject* t = textureOf(c.internalFormat, c.row, c.depthMode);
    // Zeroed so that a word the call fails to write shows up as 0, which differs from the expected
    // value in nearly all cases.
    uint32_t out[4] = {};
    adjustBorderColorForFormat(ctx, t, c.source, out);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(out[i], c.expected[i]) << i;
  }
}

TEST_F(FormatUtilitiesTest, SampledBaseFormatOfADepthPlaneIsTheDepthMode) {
  TextureObject* t = textureOf(GL_DEPTH_COMPONENT24, PixelFormatRow::DepthComponent24, kGlAlpha);
  const PixelFormatDescriptor* depth = pixelFormat(PixelFormatRow::DepthComponent24);
  EXPECT_EQ(getTexImageBaseFormat(depth, t), kGlAlpha);
  // Without a texture there is no depth mode to read, and luminance is the answer.
  EXPECT_EQ(getTexImageBaseFormat(depth, nullptr), kGlLuminance);
  // Selecting the other plane overrides the alpha mode still set on the texture.
  t->depthStencilPlane = 1;
  EXPECT_EQ(getTexImageBaseFormat(depth, t), kGlLuminance);
  EXPECT_EQ(getTexImageBaseFormat(pixelFormat(PixelFormatRow::Rgba8), t), GLenum(GL_RGBA));
}

TEST_F(FormatUtilitiesTest, DepthTexturesAreNotRegeneratedBeforeSampling) {
  struct Case {
    PixelFormatRow row;
    bool regenerated;
  };
  for (Case c : {Case{PixelFormatRow::DepthComponent24, false}, Case{PixelFormatRow::Rgba8, true}}) {
    // Both cases pass the same internal format, so only the format of the base image can make the
    // results differ.
    TextureObject* t = textureOf(GL_RGBA, c.row, GL_RED);
    t->faces[0].mipmapRegenerate = 1;
    EXPECT_EQ(updateTextureForSampling(ctx, t), c.regenerated);
    // The request is cleared only when the regeneration is reported; for depth it stays pending.
    EXPECT_EQ(t->faces[0].mipmapRegenerate, c.regenerated ? 0u : 1u);
  }
}

TEST(FormatCodesTest, ImageFormatCodes) {
  struct Case {
    GLenum internalFormat;
    bool postProcess;
    uint32_t code;
  };
  // Code 0 means no image format. The 4-bit and 565 formats get a code only with the post-process
  // flag, as GL_RGBA4 shows with 0 and then 15, while GL_RGB8 gets none even with it.
  const Case cases[] = {
      {GL_RGBA32F, false, 1},       {GL_R11F_G11F_B10F, false, 5}, {GL_RGBA8, false, 10},
      {GL_R8, false, 14},           {GL_RGBA4, false, 0},          {GL_RGBA4, true, 15},
      {GL_RGB5_A1, true, 16},       {GL_RGB565, true, 17},         {GL_RGB565, false, 0},
      {GL_RGBA16_SNORM, false, 18}, {GL_R8_SNORM, false, 23},      {GL_RGBA32I, false, 24},
      {GL_R8I, false, 32},          {GL_RGB10_A2UI, false, 35},    {GL_R8UI, false, 42},
      {GL_RGB8, true, 0},           {GL_DEPTH_COMPONENT24, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(getImageFormatCode(c.postProcess, c.internalFormat), c.code)
        << std::hex << c.internalFormat << " " << c.postProcess;
}

TEST(FormatCodesTest, ClientTypeElementSizes) {
  // Pairs of type code and byte size. Codes beyond the known types, such as 200, yield 1 rather
  // than 0.
  const uint32_t cases[][2] = {{0, 1}, {1, 1}, {2, 2},  {3, 2},  {4, 4},  {7, 4},   {8, 1},
                               {9, 1}, {15, 1}, {18, 2}, {23, 4}, {24, 8}, {25, 4}, {26, 1},
                               {27, 1}, {200, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(componentTypeByteSize(c[0]), c[1]) << c[0];
}

TEST(FormatCodesTest, SharedExponentTexels) {
  struct Case {
    uint32_t exponent, red, green, blue;
    double expected[3];
  };
  // value = mantissa x 2^(exponent - 15 - 9).
  const Case cases[] = {
      {31, 1, 1, 1, {128.0, 128.0, 128.0}},
      {15, 256, 0, 511, {0.5, 0.0, 511.0 / 512.0}},
      {0, 4, 2, 1, {4.0 / 16777216.0, 2.0 / 16777216.0, 1.0 / 16777216.0}},
  };
  for (const Case& c : cases) {
    // Red fills bits 0-8, green 9-17, blue 18-26 and the exponent 27-31. Exponent 31 with mantissa
    // 1 gives 2^(31-24) = 128.
    uint32_t texel = c.exponent << 27 | c.blue << 18 | c.green << 9 | c.red;
    double rgba[4];
    fetchRgb9e5Texel(nullptr, &texel, rgba);
    // Exact comparison is sound here: scaling a 9-bit mantissa by a power of two loses nothing in
    // a double.
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(rgba[i], c.expected[i]) << c.exponent << " " << i;
    EXPECT_EQ(rgba[3], 1.0);
  }
}

TEST(FogTableTest, EndsAndAccuracy) {
  EXPECT_EQ(fogExpTable[0].intercept, 1.0f);
  EXPECT_FLOAT_EQ(fogExpTable[0].slope, float((std::exp(-0.0625) - 1.0) / 0.0625));
  // Index 48 follows 16 segments in each of the ranges 0-1, 1-3 and 3-7, so it is the flat zero
  // line that serves everything from 7 up.
  EXPECT_EQ(fogExpTable[48].intercept, 0.0f);
  EXPECT_EQ(fogExpTable[48].slope, 0.0f);
  // Lines between breakpoints 1/16 apart below 1, 1/8 below 3, 1/4 below
  // 7: the chord error h^2/8 x exp(-a) stays below 0.001.
  double largest = 0.0;
  // Samples 0 to 6.999 in steps of 0.001. The worst chord is the one starting at 1: (1/8)^2/8 x
  // exp(-1) is about 0.0007.
  for (int i = 0; i < 7000; ++i) {
    float x = float(i) / 1000.0f;
    largest = std::max(largest, std::fabs(double(fogExpLookup(x)) - std::exp(-double(x))));
  }
  EXPECT_LT(largest, 1e-3);
  // std::max keeps its first argument when the second is NaN, so a lookup returning only NaN would
  // leave 0 here and pass the upper bound alone.
  EXPECT_GT(largest, 0.0);
  // Inputs below zero clamp to 1 and those from 7 up to 0. NaN fails every ordered comparison, so
  // the lookup must send it to 0 explicitly or by the way its range test is written, never on to a
  // table index.
  const float edges[][2] = {{-1.0f, 1.0f}, {0.0f, 1.0f}, {7.0f, 0.0f}, {100.0f, 0.0f},
                            {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                            {std::numeric_limits<float>::infinity(), 0.0f}};
  for (const auto& e : edges)
    EXPECT_EQ(fogExpLookup(e[0]), e[1]) << e[0];
}

} // namespace
} // namespace qa
