// The fast-clear, sampling-class and HiZ-sampling rules of tracked
// surfaces, with expected values worked out from the rules' statement.
#include "core/context/Settings.h"
#include "hw/aux/AuxRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace qa {
namespace {

// Runs tables of literal cases through four rule functions: decideColorAuxMode,
// classifyColorAuxForSampling, isFastClearColorSupported and isHizSamplingAllowed. Each row gives
// the inputs, the expected result and, where the rule has output flags, their expected values.
// Clear colours are built as raw 32-bit words, because ClearValue keeps channel bits apart from
// the type that says how to read them. Tests that change settings use a fixture that puts them
// back, since settings() hands out shared state that outlives a test.
uint32_t floatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof(bits));
  return bits;
}

// The words hold IEEE bit patterns, so 1.0f is stored as 0x3F800000, and the value type marks them
// as floats. A NaN passes through as its bits.
ClearValue floatClear(float r, float g, float b, float a) {
  return ClearValue{{floatBits(r), floatBits(g), floatBits(b), floatBits(a)}, 0.0, 0, kClearValueFloat, 0};
}

/// Restores the settings a rules test changes.
class AuxRulesSettings : public ::testing::Test {
protected:
  void SetUp() override {
    loadSettings();
    // Copied after loading, so the snapshot holds the loaded values; taken earlier, it would put
    // back whatever was there before the load.
    saved = settings();
  }
  void TearDown() override { settings() = saved; }
  // Also the baseline for single rows: ColorAuxMode assigns it back before each case.
  SettingsValues saved;
};

// The starting point of the mode table: unchanged, it is expected to give mode 8 with
// initialization, so a different result in another row comes from that row's change.
ColorAuxQuery baseColorQuery() {
  ColorAuxQuery q{};
  q.baseWidth = 64;
  q.baseHeight = 64;
  q.resourceKind = 2;
  q.nativeFormatAccess = true;
  q.samples = 1;
  q.tilingClass = 1;
  q.bitsPerPixel = 32;
  // Rows turn off formatAux and linearAux; the two linked flags stay true throughout the table.
  q.formatAux = q.linearAux = q.formatLinkedAux = q.linearLinkedAux = true;
  return q;
}

TEST_F(AuxRulesSettings, ColorAuxMode) {
  enum Change {
    Base, OneByOne, Compressed, PrimaryKind, Bpp24, Bpp24NoAux, SingleFormat, SingleFormatCap20,
    SingleFormatCap02, SingleFormatNoNative, Samples4, Samples4NoMcs, Cap08Platform, Cap08NoPlatform, Cap02,
    Tiling0, LosslessWindowsOnly, LinearAuxOff, LinearAccess
  };
  struct Case {
    const char* what;
    Change change;
    uint32_t mode;
    // Neither flag follows from the mode: 24 bpp without lossless expects mode 0 with initialize
    // true, while the other mode 0 rows expect false.
    bool accessDependent, initialize;
  } const cases[] = {
      {"lossless with no mode bits", Base, 8, false, true},
      {"1 x 1 below the minimum size", OneByOne, 0, false, false},
      {"compressed format", Compressed, 0, false, false},
      {"a primary kind word", PrimaryKind, 0, false, false},
      {"24 bpp: lossless only", Bpp24, 8, false, true},
      {"24 bpp without lossless: no fast clear", Bpp24NoAux, 0, false, true},
      {"one format: fast clear", SingleFormat, 3, false, false},
      {"one format, bit 0x20", SingleFormatCap20, 1, false, false},
      {"one format, bit 0x02", SingleFormatCap02, 2, false, false},
      {"one format, not natively sampled", SingleFormatNoNative, 1, false, false},
      {"4-sample 32 bpp", Samples4, 3, false, false},
      {"4-sample, multisample compression off", Samples4NoMcs, 0, false, false},
      {"lossless, bit 0x08 and the platform bit", Cap08Platform, 9, false, true},
      {"lossless, bit 0x08 alone then 0x20", Cap08NoPlatform, 6, false, true},
      {"lossless, bit 0x02", Cap02, 7, false, true},
      {"not tiled", Tiling0, 0, false, false},
      {"lossless for window buffers only", LosslessWindowsOnly, 3, false, false},
      {"linear twin without aux, own format", LinearAuxOff, 8, true, true},
      {"linear twin without aux, linear access", LinearAccess, 1, true, true},
  };
  for (const Case& c : cases) {
    // Some rows write to the settings. Without this reset, the multisample compression switched
    // off by Samples4NoMcs would stay off for the rows after it.
    settings() = saved;
    ColorAuxQuery q = baseColorQuery();
    switch (c.change) {
    case Base: break;
    case OneByOne: q.baseWidth = q.baseHeight = 1; break;
    case Compressed: q.compressed = true; break;
    case PrimaryKind: q.primaryKind = 1; break;
    case Bpp24: q.bitsPerPixel = 24; break;
    case Bpp24NoAux: q.bitsPerPixel = 24; q.formatAux = q.linearAux = false; break;
    case SingleFormat: q.singleFormat = true; break;
    case SingleFormatCap20: q.singleFormat = true; q.capabilityA = 0x20; break;
    case SingleFormatCap02: q.singleFormat = true; q.capabilityA = 0x02; break;
    case SingleFormatNoNative: q.singleFormat = true; q.formatAux = false; break;
    case Samples4: q.samples = 4; break;
    case Samples4NoMcs: q.samples = 4; settings().OGL_auxEnableMcsMsaaCompr = 0; break;
    case Cap08Platform: q.capabilityA = 0x08; q.platformBit = true; break;
    // The mask is 0x28. With the platform bit clear, 0x08 does not lead to mode 9 as in the row
    // before, and mode 6 is expected.
    case Cap08NoPlatform: q.capabilityA = 0x08 | 0x20; break;
    case Cap02: q.capabilityA = 0x02; break;
    case Tiling0: q.tilingClass = 0; break;
    case LosslessWindowsOnly: settings().OGL_auxEnableCcsLosslessCompr = 1; break;
    // Only the linear twin loses aux, so the answer depends on the access: native format access
    // keeps mode 8, while LinearAccess, which also clears nativeFormatAccess, expects 1.
    case LinearAuxOff: q.linearAux = false; break;
    case LinearAccess: q.linearAux = false; q.nativeFormatAccess = false; break;
    }
    // Seeded with the opposite of the expected values, so a path that returns without writing an
    // output fails its row.
    bool accessDependent = !c.accessDependent, initialize = !c.initialize;
    EXPECT_EQ(decideColorAuxMode(q, accessDependent, initialize), c.mode) << c.what;
    EXPECT_EQ(accessDependent, c.accessDependent) << c.what;
    EXPECT_EQ(initialize, c.initialize) << c.what;
  }
}

// Modes 2 and 7 are the ones whose class turns on the colour here: channels of 0, 0.5 and 1 give
// class 1, others class 2.
TEST(AuxRulesSampling, ClassByModeAndClearColour) {
  const ClearValue zeroHalfOne = floatClear(1.0f, 0.0f, 0.5f, 1.0f);
  const ClearValue other = floatClear(0.25f, 0.0f, 0.0f, 1.0f);
  // NaN compares unequal to every number, so one such channel is enough to expect class 2.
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
  // Keeps the words of 0.0 and 1.0 but types them as integers, so 0x3F800000 now means 1065353216
  // and the 0/1 restriction must refuse it.
  ClearValue integerOne = zeroOne;
  integerOne.valueType = kClearValueUnsignedInt;
  const ClearValue integerZero{{0, 0, 0, 0}, 0.0, 0, kClearValueSignedInt, 0};
  ClearValue integerSmall = integerZero;
  // Only the last channel is nonzero, so a check that skipped the fourth channel would wrongly
  // accept this colour.
  integerSmall.color[3] = 1;
  ClearValue halfSrgb = half;
  // The four colour words still equal those of half; only the sRGB byte makes the two clears
  // differ.
  halfSrgb.srgbWrite = 1;
  struct Case {
    const char* what;
    // Filled by position: enabled, colour, channel mask, replace allowed, pending count, pending
    // value, samples, aux mode, primary kind, restriction bits.
    FastClearQuery query;
    bool expected;
    // Separate from the verdict: a different pending value is reported even when replacing it is
    // allowed and the clear is accepted.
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
      {"0/1 restriction refuses integer bits of 1.0", {true, &integerOne, 15, false, 0, nullptr, 1, 2, 0, 0x01}, false,
       false},
      {"0/1 restriction refuses integer 1", {true, &integerSmall, 15, false, 0, nullptr, 1, 2, 0, 0x01}, false, false},
      {"0/1 restriction takes integer 0", {true, &integerZero, 15, false, 0, nullptr, 1, 2, 0, 0x01}, true, false},
      {"multisample restriction, integer 0", {true, &integerZero, 15, false, 0, nullptr, 4, 3, 0, 0x04}, true, false},
      {"no restriction, integer 1", {true, &integerSmall, 15, false, 0, nullptr, 1, 2, 0, 0}, true, false},
      {"multisample restriction, 1 sample", {true, &half, 15, false, 0, nullptr, 1, 3, 0, 0x04}, true, false},
      {"multisample restriction, 4 samples", {true, &half, 15, false, 0, nullptr, 4, 3, 0, 0x04}, false, false},
      {"same pending value", {true, &half, 15, false, 1, &half, 1, 2, 0, 0}, true, false},
      {"other pending, no replace", {true, &half, 15, false, 1, &zeroOne, 1, 2, 0, 0}, false, true},
      {"other pending, replace", {true, &half, 15, true, 1, &zeroOne, 1, 2, 0, 0}, true, true},
      {"other sRGB byte, replace of two", {true, &halfSrgb, 15, true, 2, &half, 1, 2, 0, 0}, false, true},
  };
  for (const Case& c : cases) {
    // Refusals must write the flag too: the row that is not enabled expects false and would
    // otherwise keep the seeded true.
    bool differs = !c.differs;
    EXPECT_EQ(isFastClearColorSupported(c.query, differs), c.expected) << c.what;
    EXPECT_EQ(differs, c.differs) << c.what;
  }
  // Set after the loop, as the first row needs 0.5 accepted. The same query is now refused with no
  // restriction bits, while 0 and 1 still pass.
  settings().OGL_disableSupportForNonZeroOneClearValues = 1;
  bool differs = false;
  EXPECT_FALSE(isFastClearColorSupported({true, &half, 15, false, 0, nullptr, 1, 2, 0, 0}, differs));
  EXPECT_TRUE(isFastClearColorSupported({true, &zeroOne, 15, false, 0, nullptr, 1, 2, 0, 0}, differs));
}

TEST_F(AuxRulesSettings, HizSampling) {
  // 8,388,608 bytes, the inclusive limit for format 266: this size is accepted and 8,388,607 is
  // refused. Formats 216 and 217 pass at far smaller sizes.
  constexpr uint64_t kEightMiB = 8192ull * 1024;
  struct Case {
    const char* what;
    ProductFamily family;
    // Layouts 0 (1D) and 2 (3D) are refused; 1 and 3 are accepted with a single sample.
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
  // With -1, format 217 is refused even at 8 MiB, though the table accepts it at 4096 bytes. It
  // comes after the loop so that the rows see the loaded value.
  settings().OGL_enableHizSamplingDepthResMinSizeD24 = -1;
  EXPECT_FALSE(isHizSamplingAllowed(PRODUCT_UNKNOWN, 217, 1, 1, kEightMiB));
}

} // namespace
} // namespace qa
