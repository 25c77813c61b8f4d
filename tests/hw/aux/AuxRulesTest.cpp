// The fast-clear, sampling-class and HiZ-sampling rules of tracked
// surfaces, with expected values worked out from the rules' statement.
#include "core/context/Settings.h"
#include "hw/aux/AuxRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace qa {
namespace {

uint32_t floatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof(bits));
  return bits;
}

ClearValue floatClear(float r, float g, float b, float a) {
  return ClearValue{{floatBits(r), floatBits(g), floatBits(b), floatBits(a)}, 0.0, 0, kClearValueFloat, 0};
}

/// Restores the settings a rules test changes.
class AuxRulesSettings : public ::testing::Test {
protected:
  void SetUp() override {
    loadSettings();
    saved = settings();
  }
  void TearDown() override { settings() = saved; }
  SettingsValues saved;
};

TEST(AuxRulesSampling, ClassByModeAndClearColour) {
  const ClearValue zeroHalfOne = floatClear(1.0f, 0.0f, 0.5f, 1.0f);
  const ClearValue other = floatClear(0.25f, 0.0f, 0.0f, 1.0f);
  const ClearValue nan = floatClear(std::nanf(""), 0.0f, 0.0f, 1.0f);
  struct Case {
    uint32_t mode;
    const ClearValue* colour;
    uint32_t expected;
  } const cases[] = {
      {0, &zeroHalfOne, 4}, {1, &zeroHalfOne, 4}, {4, &zeroHalfOne, 4}, {5, &zeroHalfOne, 4},
      {6, &zeroHalfOne, 4}, {3, &other, 3},       {8, &other, 3},       {9, &other, 3},
      {2, &zeroHalfOne, 1}, {7, &zeroHalfOne, 1}, {2, &other, 2},       {7, &nan, 2},
      {10, &zeroHalfOne, 4}, {11, &other, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(classifyColorAuxForSampling(c.mode, c.colour->color), c.expected) << "mode " << c.mode;
}

TEST_F(AuxRulesSettings, FastClearColour) {
  const ClearValue zeroOne = floatClear(0.0f, 1.0f, 0.0f, 1.0f);
  const ClearValue half = floatClear(1.0f, 0.0f, 0.5f, 1.0f);
  const ClearValue nan = floatClear(std::nanf(""), 0.0f, 0.0f, 1.0f);
  ClearValue integerOne = zeroOne;
  integerOne.valueType = kClearValueUnsignedInt;
  ClearValue halfSrgb = half;
  halfSrgb.srgbWrite = 1;
  struct Case {
    const char* what;
    FastClearQuery query;
    bool expected;
    bool differs;
  } const cases[] = {
      {"any colour, no restriction", {true, &half, 15, false, 0, nullptr, 1, 2, 0, 0}, true, false},
      {"not enabled", {false, &half, 15, false, 0, nullptr, 1, 2, 0, 0}, false, false},
      {"three channels", {true, &half, 7, false, 0, nullptr, 1, 2, 0, 0}, false, false},
      {"a primary kind", {true, &half, 15, false, 0, nullptr, 1, 2, 1, 0}, false, false},
      {"aux mode 5", {true, &half, 15, false, 0, nullptr, 1, 5, 0, 0}, false, false},
      {"aux mode 9", {true, &half, 15, false, 0, nullptr, 1, 9, 0, 0}, false, false},
      {"0/1 restriction refuses 0.5", {true, &half, 15, false, 0, nullptr, 1, 2, 0, 0x01}, false, false},
      {"0/1 restriction takes 0 and 1", {true, &zeroOne, 15, false, 0, nullptr, 1, 2, 0, 0x01}, true, false},
      {"0/1 restriction refuses NaN", {true, &nan, 15, false, 0, nullptr, 1, 2, 0, 0x01}, false, false},
      {"0/1 restriction wants floats", {true, &integerOne, 15, false, 0, nullptr, 1, 2, 0, 0x01}, false, false},
      {"multisample restriction, 1 sample", {true, &half, 15, false, 0, nullptr, 1, 3, 0, 0x04}, true, false},
      {"multisample restriction, 4 samples", {true, &half, 15, false, 0, nullptr, 4, 3, 0, 0x04}, false, false},
      {"same pending value", {true, &half, 15, false, 1, &half, 1, 2, 0, 0}, true, false},
      {"other pending, no replace", {true, &half, 15, false, 1, &zeroOne, 1, 2, 0, 0}, false, true},
      {"other pending, replace", {true, &half, 15, true, 1, &zeroOne, 1, 2, 0, 0}, true, true},
      {"other sRGB byte, replace of two", {true, &halfSrgb, 15, true, 2, &half, 1, 2, 0, 0}, false, true},
  };
  for (const Case& c : cases) {
    bool differs = !c.differs;
    EXPECT_EQ(isFastClearColorSupported(c.query, differs), c.expected) << c.what;
    EXPECT_EQ(differs, c.differs) << c.what;
  }
  settings().OGL_disableSupportForNonZeroOneClearValues = 1;
  bool differs = false;
  EXPECT_FALSE(isFastClearColorSupported({true, &half, 15, false, 0, nullptr, 1, 2, 0, 0}, differs));
  EXPECT_TRUE(isFastClearColorSupported({true, &zeroOne, 15, false, 0, nullptr, 1, 2, 0, 0}, differs));
}

TEST_F(AuxRulesSettings, HizSampling) {
  constexpr uint64_t kEightMiB = 8192ull * 1024;
  struct Case {
    const char* what;
    ProductFamily family;
    uint32_t format, layout, samples;
    uint64_t size;
    bool expected;
  } const cases[] = {
      {"format 266 at 8 MiB", PRODUCT_UNKNOWN, 266, 1, 1, kEightMiB, true},
      {"format 266 one byte less", PRODUCT_UNKNOWN, 266, 1, 1, kEightMiB - 1, false},
      {"format 217 of any size", PRODUCT_UNKNOWN, 217, 3, 1, 4096, true},
      {"format 216 of any size", PRODUCT_UNKNOWN, 216, 1, 1, 1, true},
      {"another format", PRODUCT_UNKNOWN, 1, 1, 1, kEightMiB, false},
      {"multisampled", PRODUCT_UNKNOWN, 217, 1, 4, kEightMiB, false},
      {"1D", PRODUCT_UNKNOWN, 217, 0, 1, kEightMiB, false},
      {"3D", PRODUCT_UNKNOWN, 217, 2, 1, kEightMiB, false},
      {"family 23", PRODUCT_HESTORA, 217, 1, 1, kEightMiB, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isHizSamplingAllowed(c.family, c.format, c.layout, c.samples, c.size), c.expected) << c.what;
  settings().OGL_enableHizSamplingDepthResMinSizeD24 = -1;
  EXPECT_FALSE(isHizSamplingAllowed(PRODUCT_UNKNOWN, 217, 1, 1, kEightMiB));
}

} // namespace
} // namespace qa
