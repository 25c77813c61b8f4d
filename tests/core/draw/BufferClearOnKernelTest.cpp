// The buffer clear core on a context over the simulated kernel: the value
// channels it makes of the client's data, the texel the fill writes of
// them, and the stores it leaves alone.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/draw/BufferDataClear.h"
#include "core/draw/BufferFillOnCpu.h"
#include "core/resources/BufferStore.h"
#include "core/resources/ClearValue.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/PixelFormatTable.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>

namespace qa {
namespace {

// Copies the bits instead of converting the number, and does so without breaking the aliasing
// rules.
float asFloat(uint32_t bits) {
  float value = 0;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

TEST(BufferClearChannels, IntegerDataForNormalisedFormatsIsAFraction) {
  const uint8_t full = 255;
  const uint16_t quarter = 16384;
  const uint32_t words[4] = {1, 2, 3, 4};
  const float floats[4] = {0.5f, -1.0f, 2.0f, 0.0f};
  const struct {
    const char* what;
    BufferClearFormat format;
    const void* data;
    bool floating;
    // The number of channels compared. Formats with fewer than four components leave the remaining
    // channels unchecked, while the row without data expects all four to be zero.
    uint32_t checked;
    float f[4];
    uint32_t u[4];
  } rows[] = {
      {"no data", {GL_R8, FormatClassRedInteger, TypeUnsignedByte, 1, 1, false, nullptr}, nullptr, true, 4,
       {0.0f, 0.0f, 0.0f, 0.0f}, {}},
      {"255 into GL_R8", {GL_R8, FormatClassRedInteger, TypeUnsignedByte, 1, 1, false, nullptr}, &full, true, 1,
       {1.0f}, {}},
      {"16384 into GL_RG16", {GL_RG16, FormatClassRedInteger, TypeUnsignedShort, 4, 2, false, nullptr}, &quarter,
       true, 2, {16384.0f / 65535.0f, 0.0f}, {}},
      {"integers into GL_RGBA32UI stay integers",
       {GL_RGBA32UI, FormatClassRgbaInteger, TypeUnsignedInt, 16, 4, false, nullptr}, words, false, 4, {},
       {1, 2, 3, 4}},
      {"floats stay floats", {GL_RGBA32F, FormatClassRgba, TypeFloat, 16, 4, false, nullptr}, floats, true, 4,
       {0.5f, -1.0f, 2.0f, 0.0f}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The nines make a channel that was never written stand out from an expected zero.
    uint32_t channels[4] = {9, 9, 9, 9};
    // The result is true when the channels hold integers and false when they hold the bits of
    // floats. Clearing without data counts as float even though that row's format class is an
    // integer one.
    EXPECT_EQ(bufferClearChannels(row.format, row.data, channels), !row.floating);
    for (uint32_t c = 0; c < row.checked; ++c) {
      if (row.floating) {
        EXPECT_FLOAT_EQ(asFloat(channels[c]), row.f[c]) << c;
      } else {
        EXPECT_EQ(channels[c], row.u[c]) << c;
      }
    }
  }
}

TEST(BufferClearChannels, TheTexelFollowsTheDescriptor) {
  BufferFillValue value;
  value.integer = false;
  value.f[0] = 1.0f;
  value.f[1] = 0.5f;
  value.f[2] = 0.0f;
  value.f[3] = 2.0f;
  uint8_t texel[16] = {};
  // One normalised 8-bit channel makes a one-byte texel: 1.0 × 255 = 0xFF.
  ASSERT_EQ(encodeBufferFillTexel(*pixelFormat(PixelFormatRow::R8), value, false, texel), 1u);
  EXPECT_EQ(texel[0], 0xFF);
  // Three 32-bit channels of a two-component 32-bit descriptor.
  PixelFormatDescriptor rg32 = *pixelFormat(PixelFormatRow::R8);
  // The descriptor is a copy, so changing its fields leaves the shared format table as it was.
  rg32.componentType = GL_FLOAT;
  rg32.redBits = rg32.greenBits = 32;
  // The flag asks for three channels although the descriptor has bits for two: 3 × 4 = 12 bytes.
  // With the flag off, the same descriptor gives 8 bytes further down.
  ASSERT_EQ(encodeBufferFillTexel(rg32, value, true, texel), 12u);
  float three[3] = {};
  std::memcpy(three, texel, sizeof(three));
  EXPECT_EQ(three[0], 1.0f);
  EXPECT_EQ(three[1], 0.5f);
  EXPECT_EQ(three[2], 0.0f);
  // Normalised channels truncate; integer channels convert by value.
  ASSERT_EQ(encodeBufferFillTexel(*pixelFormat(PixelFormatRow::R8), value, false, texel), 1u);
  value.f[0] = 0.5f;
  encodeBufferFillTexel(*pixelFormat(PixelFormatRow::R8), value, false, texel);
  // 0.5 × 255 = 127.5, which truncates to 127 where rounding would give 128.
  EXPECT_EQ(texel[0], 127);
  value.integer = true;
  value.u[0] = 7;
  ASSERT_EQ(encodeBufferFillTexel(rg32, value, false, texel), 8u);
  float seven = 0;
  std::memcpy(&seven, texel, sizeof(seven));
  // The integer 7 is stored as the float 7.0; copying its bits would give a tiny denormal number
  // instead.
  EXPECT_EQ(seven, 7.0f);
}

class BufferClearCoreOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    // A fatal failure inside a helper only returns from that helper, so the wrapper is needed to
    // end SetUp as well.
    ASSERT_NO_FATAL_FAILURE(setUpCurrentContext(4, 4, ProfileCompatibility));
  }
};

// A store whose data lie in system memory has no GPU allocation to fill:
// the core returns 0 and the bytes stay.
TEST_F(BufferClearCoreOnKernel, AStoreWithoutAGpuAllocationIsNotFilled) {
  uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  resources::BufferStore store = {};
  // Both pointers name the same local array, and the rest of the store stays zero, so it describes
  // no GPU allocation.
  store.systemData = data;
  store.cpuPointer = data;
  store.length = sizeof(data);
  const BufferClearFormat format{GL_R8, FormatClassRedInteger, TypeUnsignedByte, 1, 1, false,
                                 pixelFormat(PixelFormatRow::R8)};
  // Null data would clear to zero, so the nonzero first and last bytes checked below would reveal
  // a fill.
  EXPECT_EQ(clearBufferDataCommon(ctx, store, format, 0, sizeof(data), nullptr, false), 0u);
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(data[7], 8);
}

} // namespace
} // namespace qa
