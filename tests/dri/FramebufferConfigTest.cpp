// The format records window-system drawables are built from, the image
// format codes of surface formats, and the descriptions of imported images.
#include "core/context/Settings.h"
#include "core/resources/PixelFormatTable.h"
#include "dri/DriScreen.h"
#include "dri/FramebufferConfig.h"
#include "memory/ResourceInfo.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace qa::dri;

// Builds a configuration from positional values. The buffer size is the sum of the four channel
// sizes, so 5, 6, 5, 0 gives 16; fields neither passed in, derived nor set here stay zero.
FramebufferConfig config(uint32_t renderType, uint32_t doubleBuffer, uint32_t r, uint32_t g,
                         uint32_t b, uint32_t a, uint32_t depth, uint32_t stencil,
                         uint32_t samples) {
  FramebufferConfig c = {};
  c.renderType = renderType;
  c.doubleBuffer = doubleBuffer;
  c.redSize = r;
  c.greenSize = g;
  c.blueSize = b;
  c.alphaSize = a;
  c.bufferSize = r + g + b + a;
  c.depthSize = depth;
  c.stencilSize = stencil;
  // Callers give only a sample count: 0 means no sample buffer, 4 means one sample buffer with 4
  // samples.
  c.sampleBuffers = samples ? 1 : 0;
  c.samples = samples;
  // Two different nonzero values, so ColourLayouts can tell that the first and last masks each
  // reach their own place in colorMasks.
  c.redMask = 0x11;
  c.alphaMask = 0x44;
  return c;
}

class DrawableFormat : public ::testing::Test {
 protected:
  // The settings outlive a single test, so they go back to the defaults before each one; otherwise
  // the forced single buffering set further down would carry over into tests that run after it.
  void SetUp() override { qa::settingsBlock().values = qa::defaultSettings(); }
};

// Checks how render type and channel sizes select a colour format, and that a stencil buffer can
// change the channel order without changing the format: RGBA16F keeps id 349, but red moves from
// bit 32 to bit 0 once 8 stencil bits are asked for.
TEST_F(DrawableFormat, ColourLayouts) {
  struct Case {
    const char* what;
    FramebufferConfig config;
    uint32_t formatId;  // 0: no descriptor
    // Bit positions of red, green, blue and alpha, in that order; 16, 8, 0, 24 puts blue in the
    // lowest byte.
    uint32_t shifts[4];
    // Usually the sum of the channel sizes, but XRGB8888 expects 32 although its channels add up
    // to 24, because the unused byte counts. Sizes without a format keep the plain sum, 12 or 24.
    uint32_t colorBits;
  };
  const Case cases[] = {
      {"ARGB8888", config(1, 1, 8, 8, 8, 8, 0, 0, 0), 323, {16, 8, 0, 24}, 32},
      {"XRGB8888", config(1, 1, 8, 8, 8, 0, 0, 0, 0), 320, {16, 8, 0, 24}, 32},
      {"RGB565", config(1, 1, 5, 6, 5, 0, 0, 0, 0), 314, {11, 5, 0, 0}, 16},
      {"RGBA16F", config(8, 1, 16, 16, 16, 16, 24, 0, 0), 349, {32, 16, 0, 48}, 64},
      {"RGBA16F with stencil", config(8, 1, 16, 16, 16, 16, 24, 8, 0), 349, {0, 16, 32, 48}, 64},
      {"RGBA32F", config(8, 0, 32, 32, 32, 32, 0, 0, 0), 343, {64, 32, 0, 96}, 128},
      {"RGBA32F with stencil", config(8, 0, 32, 32, 32, 32, 24, 8, 0), 343, {0, 32, 64, 96}, 128},
      {"R11G11B10F", config(16, 1, 11, 11, 10, 0, 0, 0, 0), 350, {0, 10, 22, 0}, 32},
      {"R11G11B10F with stencil", config(16, 1, 11, 11, 10, 0, 24, 8, 0), 350, {22, 10, 0, 0}, 32},
      {"RGB12 (no format)", config(1, 1, 4, 4, 4, 0, 0, 0, 0), 0, {0, 0, 0, 0}, 12},
      {"float 24 (no format)", config(8, 1, 8, 8, 8, 0, 0, 0, 0), 0, {0, 0, 0, 0}, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DrawableFormatInfo info;
    // The nonzero fill makes any checked field the builder fails to write show up; the null colour
    // format and the zero reserved field below have to be real writes.
    std::memset(&info, 0xAB, sizeof info);
    buildDrawableFormatInfo(c.config, DrawableKindConfigured, info);
    if (c.formatId) {
      // Stops the test here on a null descriptor, since the next line reads through it.
      ASSERT_NE(info.colorFormat, nullptr);
      EXPECT_EQ(info.colorFormat->formatId, c.formatId);
    } else {
      EXPECT_EQ(info.colorFormat, nullptr);
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(info.colorShifts[i], c.shifts[i]) << i;
    EXPECT_EQ(info.colorBits, c.colorBits);
    EXPECT_EQ(info.colorBitsAgain, c.colorBits);
    EXPECT_EQ(info.reserved, 0u);
    EXPECT_EQ(info.colorMasks[0], 0x11u);
    EXPECT_EQ(info.colorMasks[3], 0x44u);
    EXPECT_EQ(info.kind, DrawableKindConfigured);
  }
}

// The expected masks add up bit by bit: 0x1 for the first colour buffer, 0x2 for the second, 0x800
// for depth, 0x1000 for stencil and 0x4000 for multisampling. Double buffered with depth, stencil
// and 4 samples is therefore 0x5803.
TEST_F(DrawableFormat, BuffersDepthStencilAndSamples) {
  struct Case {
    const char* what;
    FramebufferConfig config;
    uint32_t bufferMask;
    // A configuration with 0 samples is expected to come out as 1, so the record's count is usable
    // as a factor.
    uint32_t samples;
    uint32_t depthId, stencilId;  // 0: none
  };
  const Case cases[] = {
      {"single", config(1, 0, 8, 8, 8, 8, 0, 0, 0), 0x1, 1, 0, 0},
      {"double", config(1, 1, 8, 8, 8, 8, 0, 0, 0), 0x3, 1, 0, 0},
      {"depth", config(1, 1, 8, 8, 8, 8, 24, 0, 0), 0x803, 1, 432, 0},
      {"depth stencil", config(1, 0, 8, 8, 8, 8, 24, 8, 0), 0x1801, 1, 432, 436},
      {"float depth", config(1, 0, 8, 8, 8, 8, 32, 0, 0), 0x801, 1, 434, 0},
      {"4 samples", config(1, 1, 8, 8, 8, 8, 24, 8, 4), 0x5803, 4, 432, 436},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DrawableFormatInfo info = {};
    buildDrawableFormatInfo(c.config, DrawableKindConfigured, info);
    EXPECT_EQ(info.bufferMask, c.bufferMask);
    EXPECT_EQ(info.sampleCount, c.samples);
    EXPECT_EQ(info.multisampled, c.samples > 1);
    // A null descriptor is read as id 0, which lets one column of the table cover both the present
    // and the absent case.
    EXPECT_EQ(info.depthFormat ? info.depthFormat->formatId : 0u, c.depthId);
    EXPECT_EQ(info.stencilFormat ? info.stencilFormat->formatId : 0u, c.stencilId);
    EXPECT_EQ(info.hasDepth, c.depthId != 0);
    EXPECT_EQ(info.hasStencil, c.stencilId != 0);
    EXPECT_EQ(info.isColor, 1);
    EXPECT_EQ(info.hasColor, 1);
  }
}

// A depth of 16 or a stencil of 4 matches no descriptor. The builder still records the bit counts
// but does not touch the two pointers, so a caller has to initialise the record before the call.
TEST_F(DrawableFormat, UnusualSizesLeaveTheDescriptorsAlone) {
  // A non-null marker is needed here: starting from null, an untouched pointer would look the same
  // as a cleared one.
  const auto* sentinel = qa::pixelFormat(qa::PixelFormatRow::R8);
  DrawableFormatInfo info = {};
  info.depthFormat = sentinel;
  info.stencilFormat = sentinel;
  buildDrawableFormatInfo(config(1, 1, 8, 8, 8, 8, 16, 4, 0), DrawableKindConfigured, info);
  EXPECT_EQ(info.depthFormat, sentinel);
  EXPECT_EQ(info.stencilFormat, sentinel);
  EXPECT_EQ(info.depthBits, 16u);
  EXPECT_EQ(info.stencilBits, 4u);
}

// The configuration asks for double buffering, which gives mask 0x3 under the default settings;
// with the setting on, the second buffer disappears from both the flag and the mask.
TEST_F(DrawableFormat, ForcedSingleBufferingWins) {
  qa::settings().OGL_forceSingleBuffer = 1;
  DrawableFormatInfo info = {};
  buildDrawableFormatInfo(config(1, 1, 8, 8, 8, 8, 0, 0, 0), DrawableKindConfigured, info);
  EXPECT_EQ(info.doubleBuffered, 0);
  EXPECT_EQ(info.bufferMask, 1u);
}

// The configuration passed in has colour, depth, stencil and samples, and none of it may reach the
// record. The comparison covers all bytes, so the builder has to clear the whole structure and
// then set the kind.
TEST_F(DrawableFormat, DrawablesWithoutConfigurationGetAnEmptyRecord) {
  DrawableFormatInfo info;
  std::memset(&info, 0xAB, sizeof info);
  buildDrawableFormatInfo(config(1, 1, 8, 8, 8, 8, 24, 8, 4), DrawableKindNoConfig, info);
  DrawableFormatInfo expected = {};
  expected.kind = DrawableKindNoConfig;
  EXPECT_EQ(std::memcmp(&info, &expected, sizeof info), 0);
}

TEST(DefaultConfig, HoldsTheDrawableDefaults) {
  FramebufferConfig c;
  // With this fill, the zero expected in the masks, depth and sRGB fields proves that they are
  // written and not merely left over.
  std::memset(&c, 0xAB, sizeof c);
  initDefaultConfig(c);
  EXPECT_EQ(c.renderType, 1u);
  EXPECT_EQ(c.doubleBuffer, 1u);
  EXPECT_EQ(c.redSize + c.greenSize + c.blueSize + c.alphaSize, 32u);
  EXPECT_EQ(c.bufferSize, 32u);
  EXPECT_EQ(c.transparentType, 0x8000u);
  EXPECT_EQ(c.transparentAlpha, 0xFFFFFFFFu);
  EXPECT_EQ(c.redMask, 0u);
  EXPECT_EQ(c.depthSize, 0u);
  EXPECT_EQ(c.srgbCapable, 0);
}

TEST(ImageFormats, SixSurfaceFormatsHaveCodes) {
  const std::pair<uint32_t, uint32_t> rows[] = {{314, 0x1001}, {315, 0x100C}, {319, 0x1005},
                                                {320, 0x1002}, {322, 0x1004}, {323, 0x1003}};
  for (auto [formatId, expected] : rows) {
    uint32_t code = 0;
    EXPECT_TRUE(imageFormatForSurfaceFormat(formatId, code)) << formatId;
    EXPECT_EQ(code, expected) << formatId;
  }
  // Mostly direct neighbours of accepted ids, plus 0 and 349; the latter is a valid colour format
  // for drawables and still has no image code.
  for (uint32_t formatId : {0u, 313u, 316u, 321u, 324u, 349u}) {
    // A marker value: a refused format must leave the caller's code as it was.
    uint32_t code = 77;
    EXPECT_FALSE(imageFormatForSurfaceFormat(formatId, code)) << formatId;
    EXPECT_EQ(code, 77u);
  }
}

TEST(ImportedImage, DescribesALinearSurfaceOfTheStride) {
  // The second offset is 7680 bytes, 30 rows of 256. The single-plane format ignores it and keeps
  // the given height of 45; the two-plane format derives its height from it, 7680 / 256 = 30.
  const int offsets[] = {0, 256 * 30};
  const int strides[] = {256, 256};
  qa::HvqResourceDesc desc;
  ASSERT_TRUE(describeImportedImage(60, 45, offsets, strides, 344, desc));
  EXPECT_EQ(desc.type, qa::Resource2D);
  EXPECT_EQ(desc.format, 344u);
  EXPECT_EQ(desc.width, 60u);
  EXPECT_EQ(desc.height, 45u);
  EXPECT_EQ(desc.overridePitch, 256u);
  EXPECT_TRUE(desc.flags.has(qa::HvqFlag::useOverridePitch));
  EXPECT_TRUE(desc.flags.has(qa::HvqFlag::linear));
  EXPECT_EQ(desc.arraySize, 1u);
  EXPECT_EQ(desc.samples, 1u);
  // Two planes: the height is the first plane's rows.
  ASSERT_TRUE(describeImportedImage(60, 45, offsets, strides, kResourceFormatNv12, desc));
  EXPECT_EQ(desc.height, 30u);
}

// Each row breaks one requirement, and a refusal must also leave the description unwritten.
TEST(ImportedImage, RefusesStridesAndOffsetsItCannotUse) {
  struct Case {
    int width, height;
    int offsets[2];
    int strides[2];
    uint32_t format;
  };
  // For two planes the first plane's rows are the second offset divided by the first stride, so an
  // offset of 0 or below gives no rows and a stride of 0 cannot divide. In the last two rows 512 /
  // 256 gives a valid 2, which leaves the negative width or height as the sole reason to refuse.
  const Case cases[] = {
      {64, 64, {0, 0}, {0, 256}, 344},
      {64, 64, {0, 0}, {-256, 256}, 344},
      {64, 64, {-4, 0}, {256, 256}, 344},
      {64, 64, {0, 0}, {256, 256}, kResourceFormatNv12},
      {64, 64, {0, -512}, {256, 256}, kResourceFormatNv12},
      {64, 64, {0, 512}, {0, 256}, kResourceFormatNv12},
      // Sizes the memory library would read as near 2^32 or 2^64.
      {-1, 64, {0, 0}, {256, 256}, 344},
      {64, -1, {0, 0}, {256, 256}, 344},
      {0, 64, {0, 0}, {256, 256}, 344},
      {64, 0, {0, 0}, {256, 256}, 344},
      {-64, 64, {0, 512}, {256, 256}, kResourceFormatNv12},
      {64, -64, {0, 512}, {256, 256}, kResourceFormatNv12},
  };
  for (const Case& c : cases) {
    qa::HvqResourceDesc desc;
    // A recognisable pattern, compared again after the call, so that a partly filled description
    // is noticed as well.
    std::memset(&desc, 0x5A, sizeof desc);
    const qa::HvqResourceDesc before = desc;
    EXPECT_FALSE(describeImportedImage(c.width, c.height, c.offsets, c.strides, c.format, desc))
        << c.width << "x" << c.height << " " << c.offsets[0] << " " << c.offsets[1] << " "
        << c.strides[0] << " " << c.format;
    EXPECT_EQ(std::memcmp(&desc, &before, sizeof desc), 0);
  }
}

}  // namespace
