// The pixel-transfer, stencil and depth steps of conversion chains, the
// stencil chain builders, the zoom gather, and the converter's per-context
// maps. Expected values are worked out by hand from the steps' arithmetic
// or computed here independently of the code under test.
#include "core/context/BitCast.h"
#include "core/pixel/ConverterEntries.h"
#include "core/pixel/DepthIndexKernels.h"
#include "core/pixel/DepthSteps.h"
#include "core/pixel/RouteTables.h"
#include "core/pixel/TransferStages.h"

#include "tests/core/pixel/ConverterFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace qa::test {
namespace {

using pixel::PixelConvChain;
using pixel::PixelConvImage;
using pixel::PixelConvKernel;

// Bits of transferFlags. They combine by OR, so a shift followed by the stencil map is 6.
constexpr uint32_t kMapColour = 1, kMapStencil = 2, kIndexShift = 4, kZoom = 0x400;
// Layout id of the stencil surfaces built here, whose texels are one byte apart.
constexpr int16_t kStencilSurface = 436;
/// GL_STENCIL_INDEX client layouts: 282 + the component type.
constexpr int16_t stencilLayout(uint32_t type) { return int16_t(282 + type); }

/// One row of \p in through \p kernel into elements of Out.
template <class In, class Out>
std::vector<Out> runRow(PixelConvKernel kernel, std::vector<In> in, const void* descriptor = nullptr,
                        GlContext* context = nullptr, int32_t outStride = sizeof(Out), uint8_t clamp = 0) {
  // Each input element is one texel. The output is sized in bytes and then divided into elements
  // of Out, so a stride wider than Out leaves zeroed gaps: 3 texels at stride 8 in 32-bit elements
  // give 6 elements.
  const int32_t width = int32_t(in.size());
  std::vector<Out> out(size_t(width) * size_t(outStride) / sizeof(Out));
  // The fields run layout, width, height, row stride, texel stride, a zero, then the data. The
  // kernel is called directly rather than picked by layout, so layout 0 serves for both sides.
  PixelConvImage source{0, width, 1, int32_t(width * sizeof(In)), int32_t(sizeof(In)), 0, in.data()};
  PixelConvImage destination{0, width, 1, width * outStride, outStride, 0, out.data()};
  kernel(context, source, destination, descriptor, clamp);
  return out;
}

// Comparing bit patterns tells -0 from 0 and lets a NaN equal itself, which comparing floats would
// not. It also lets float results share the integer expectations.
std::vector<uint32_t> bitsOf(const std::vector<float>& values) {
  std::vector<uint32_t> bits;
  for (float v : values)
    bits.push_back(floatBits(v));
  return bits;
}

class TransferSteps : public ConverterContext {
protected:
  /// A map of \p size entries 0, 1, …: an entry read back names itself.
  PixelMap& setCountingMap(uint32_t which, int32_t size) {
    // The map is replaced inside the context, so its old entries are released first or they would
    // leak. A map of size 0 may hold null, which free accepts.
    PixelMap& map = ctx->pixelMaps.maps[which];
    std::free(map.heapEntries);
    // Entries are 4 bytes each and come from malloc to match the free above. Size 0 stores null
    // explicitly because malloc(0) may return either null or a pointer.
    map = PixelMap{size, size > 0 ? static_cast<uint32_t*>(std::malloc(4 * size_t(size))) : nullptr};
    for (int32_t i = 0; i < size; ++i)
      map.heapEntries[i] = uint32_t(i);
    // The caller gets the context's own map and can overwrite single entries in place.
    return map;
  }
};

// Runs single steps without a chain and mostly without a context. Each case is a deferred call
// that gives its row as 64-bit values, so steps of different element types fit in one table.
TEST_F(TransferSteps, EachStepGivesItsValue) {
  // Each pair is {shift, offset}, with the offset added after the shift: 5 << 3 is 40, plus 1 is
  // 41. The right shift takes its count negated: -2 turns 13 into 3, plus 7 is 10.
  const int32_t shiftLeft[2] = {3, 1}, shiftRight[2] = {-2, 7}, noShift[2] = {0, 4}, logical[2] = {-1, 0};
  PixelMap& entries = setCountingMap(0, 4);
  // Entry 2 no longer names itself, so index 6 shows masking: 6 & 3 is 2, which reads 12. Clamping
  // to the last entry would have read 3.
  entries.heapEntries[2] = 12;
  PixelMap initial{};
  // This map belongs to the test and not to the context, so the test frees it at the end.
  PixelMap one{1, static_cast<uint32_t*>(std::malloc(4))};
  one.heapEntries[0] = 0;
  struct Case {
    const char* what;
    std::function<std::vector<uint64_t>()> run;
    std::vector<uint64_t> expected;
  };
  // Rows are read as unsigned types even for signed results, because widening a negative element
  // would extend its sign and miss the expected pattern.
  auto widen = [](auto v) { return std::vector<uint64_t>(v.begin(), v.end()); };
  // Signed indices keep the low bits below the sign: 200 & 0x7F is 72, 70000 & 0x7FFF is 4464.
  // Signed depth c maps to 2c + 1 in steps of the target range: byte 0 gives 1 × 257, 127 gives
  // 255 × 257 = 65535, and negatives clamp to 0. Index 2049 needs more bits than a half has, so it
  // truncates to 2048, 0x6800.
  const Case cases[] = {
      {"shift left 3, offset 1", [&] { return widen(runRow<uint32_t, uint32_t>(pixel::shiftIndexLeft, {5}, shiftLeft)); }, {41}},
      {"shift right 2, offset 7", [&] { return widen(runRow<uint32_t, uint32_t>(pixel::shiftIndexRight, {13}, shiftRight)); }, {10}},
      {"shift 0 adds the offset", [&] { return widen(runRow<uint32_t, uint32_t>(pixel::shiftIndexRight, {9}, noShift)); }, {13}},
      {"a right shift is logical", [&] { return widen(runRow<uint32_t, uint32_t>(pixel::shiftIndexRight, {0x80000000u}, logical)); }, {0x40000000u}},
      {"a map of size 1 gives its entry 0", [&] { return widen(runRow<uint32_t, uint32_t>(pixel::lookupIndexMap, {77, 0}, &one)); }, {0, 0}},
      {"the size masks the index", [&] { return widen(runRow<uint32_t, uint32_t>(pixel::lookupIndexMap, {6, 3}, &entries)); }, {12, 3}},
      {"a map of size 0 gives 0", [&] { return widen(runRow<uint32_t, uint32_t>(pixel::lookupIndexMap, {5}, &initial)); }, {0}},
      {"index 200 to GL_BYTE", [&] { return widen(runRow<uint32_t, uint8_t>(pixel::convertIndexToByte, {200})); }, {72}},
      {"index 70000 to GL_SHORT", [&] { return widen(runRow<uint32_t, uint16_t>(pixel::convertIndexToShort, {70000})); }, {4464}},
      {"a 32-bit index is signed into floats", [&] { return widen(bitsOf(runRow<uint32_t, float>(pixel::convertIndexToFloat, {0xFFFFFFFFu, 7}))); },
       {floatBits(-1.0f), floatBits(7.0f)}},
      {"and into halves, truncated", [&] { return widen(runRow<uint32_t, uint16_t>(pixel::convertIndexToHalfFloat, {0xFFFFFFFEu, 70000, 2049})); },
       {0xC000, 0x7C00, 0x6800}},
      {"bytes to 16-bit depth", [&] { return widen(runRow<int8_t, uint16_t>(pixel::convertByteToDepth16, {-5, 0, 127})); }, {0, 257, 65535}},
      {"shorts to 16-bit depth", [&] { return widen(runRow<int16_t, uint16_t>(pixel::convertShortToDepth16, {0, 32767, -1})); }, {1, 65535, 0}},
      {"16-bit depth to unsigned int", [&] { return widen(runRow<uint16_t, uint32_t>(pixel::convertDepth16ToUnsignedInt, {0xFFFF, 1})); }, {0xFFFFFFFFu, 65537}},
      {"16-bit depth to int", [&] { return widen(runRow<uint16_t, uint32_t>(pixel::convertDepth16ToInt, {0xFFFF})); }, {0x7FFFFFFFu}},
      {"float depth 1.0 to unsigned int", [&] { return widen(runRow<float, uint32_t>(pixel::convertDepthFloatToUnsignedInt, {1.0f, 0.0f, -1.0f})); }, {4294965000u, 0, 0}},
      {"float depth NaN takes the upper bound", [&] { return widen(runRow<float, uint8_t>(pixel::convertDepthFloatToByte, {std::nanf(""), -2.0f})); }, {127, 0x81}},
      {"float depth to half",
       [&] {
         const float inf = std::numeric_limits<float>::infinity();
         // 65535 lies above the largest finite half, 65504, yet truncates to it (0x7BFF) instead
         // of rounding to infinity. 1e6 is out of range and becomes infinity with its sign kept.
         return widen(runRow<float, uint16_t>(pixel::convertDepthFloatToHalfFloat, {1.0f, inf, 65535.0f, 1e6f, -1e6f}));
       },
       {0x3C00, 0x7C00, 0x7BFF, 0x7C00, 0xFC00}},
      {"unsigned int to float depth", [&] { return widen(bitsOf(runRow<uint32_t, float>(pixel::convertUnsignedIntToDepthFloat, {0xFFFFFFFFu}))); },
       {floatBits(float(4294967295.0 / 4294965000.0))}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.run(), c.expected) << c.what;
  std::free(one.heapEntries);
}

TEST_F(TransferSteps, RgbaMapsRoundToEvenAndClampNanHigh) {
  // Maps 6 to 9 serve R, G, B and A in that order. The sizes differ so that each channel shows
  // which map it read, and the empty one must still write a 0.
  setCountingMap(6, 256);
  setCountingMap(7, 256);
  setCountingMap(8, 0);
  setCountingMap(9, 2);
  // 0.5 × 255 = 127.5 rounds to the even 128; NaN clamps to 1.
  const float texels[4][4] = {
      {0.5f, 2.0f, 0.25f, 0.75f}, {-1.0f, std::nanf(""), 1.0f, 0.25f}, {1.0f / 255.0f, 0.0f, 0.0f, 0.5f}};
  std::vector<float> in(&texels[0][0], &texels[0][0] + 12);
  // The filler makes an element the step failed to write visible, which matters most for B, where
  // the expected result is 0.
  std::vector<uint32_t> out(12, 0xEEEEEEEEu);
  PixelConvImage source{79, 3, 1, 48, 16, 0, in.data()};
  PixelConvImage destination{79, 3, 1, 48, 16, 0, out.data()};
  pixel::lookupRgbaMaps(ctx, source, destination, &ctx->pixelMaps, 0);
  EXPECT_EQ(out, (std::vector<uint32_t>{128, 255, 0, 1, 0, 255, 0, 0, 1, 0, 0, 0}))
      << "R and G of 256 entries, B of none (0), A of 2 (0.75 rounds to entry 1, 0.5 to the even 0)";
}

// Every byte value as a unit float, and the values at and past the ends,
// through maps of several sizes: each channel reads the entry at its
// value times the largest index rounded to the nearest, ties to even,
// after a clamp to [0, 1] that takes NaN to 1; a map of size 0 gives 0.
TEST_F(TransferSteps, RgbaMapsReadTheNearestEntryForEveryByteValue) {
  // One row per round, in R, G, B, A order. Between them the rows cover an empty map, a single
  // entry (largest index 0, so every value reads entry 0), powers of two and the odd sizes 3, 7
  // and 9.
  const int32_t sizes[][4] = {{256, 2, 7, 1}, {65536, 0, 3, 32}, {1, 256, 0, 9}};
  std::vector<float> values;
  for (uint32_t b = 0; b < 256; ++b)
    values.push_back(float(b) * float(1.0 / 255.0));
  // 1.5 / 6 is exactly 0.25. On the map of 7 entries it lands on 0.25 × 6 = 1.5, a tie that goes
  // to the even entry 2.
  for (float v : {-0.0f, -1.0f, 1.0f, 2.0f, std::nanf(""), std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity(), 0.5f / 255.0f, 1.5f / 6.0f})
    values.push_back(v);
  for (const auto& size : sizes) {
    for (uint32_t k = 0; k < 4; ++k) {
      // Entries are 4i + k + 1, so a value names both its index and its channel and is never 0.
      // Entry 5 of the B map (k = 2) holds 23. Reading another channel's map, or skipping the
      // lookup, cannot pass by chance.
      PixelMap& map = setCountingMap(6 + k, size[k]);
      for (int32_t i = 0; i < size[k]; ++i)
        map.heapEntries[i] = uint32_t(i) * 4 + k + 1;
    }
    // Each texel puts a value in a different channel position.
    std::vector<float> in;
    // The 265 values are rotated by 37 places per channel and wrap round, so every value still
    // visits every channel. Texel 0 takes values 0, 37, 74 and 111.
    for (size_t t = 0; t < values.size(); ++t)
      for (size_t k = 0; k < 4; ++k)
        in.push_back(values[(t + 37 * k) % values.size()]);
    const int32_t texels = int32_t(values.size());
    std::vector<uint32_t> out(in.size(), 0xEEEEEEEEu);
    PixelConvImage source{79, texels, 1, texels * 16, 16, 0, in.data()};
    PixelConvImage destination{79, texels, 1, texels * 16, 16, 0, out.data()};
    pixel::lookupRgbaMaps(ctx, source, destination, &ctx->pixelMaps, 0);
    for (size_t i = 0; i < in.size(); ++i) {
      const uint32_t k = uint32_t(i % 4);
      const float x = in[i];
      // NaN is handled apart because fmax returns its other operand for a NaN, which would send it
      // to 0 instead of 1.
      const float unit = std::isnan(x) ? 1.0f : std::fmin(1.0f, std::fmax(0.0f, x));
      // nearbyint follows the current rounding mode, by default to nearest with ties to even. Size
      // 0 is answered first, since its largest index would be -1.
      const uint32_t want = size[k] == 0 ? 0u : uint32_t(std::nearbyint(unit * float(size[k] - 1))) * 4 + k + 1;
      ASSERT_EQ(out[i], want) << "map size " << size[k] << ", value " << x;
    }
  }
}

// The scale and bias factors are picked by a float's position in the row modulo 4, not by its
// channel. The two agree for RGBA texels and differ for single-channel ones, so both are run.
TEST_F(TransferSteps, ScaleAndBiasTreatARowAsOneArrayOfFloats) {
  // The first four are scales and the last four biases. Element 5 of the input, 6, takes pair 1: 6
  // × 3 + 0 = 18.
  const float sb[8] = {2.0f, 3.0f, 4.0f, 5.0f, 1.0f, 0.0f, -1.0f, 0.5f};
  std::vector<float> in = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<float> expected;
  for (size_t j = 0; j < in.size(); ++j)
    expected.push_back(in[j] * sb[j % 4] + sb[4 + j % 4]);
  std::vector<float> out(12);
  PixelConvImage source{79, 3, 1, 48, 16, 0, in.data()};
  PixelConvImage destination{79, 3, 1, 48, 16, 0, out.data()};
  pixel::scaleBiasFloats(ctx, source, destination, sb, 0);
  EXPECT_EQ(out, expected) << "three RGBA texels use scale[0..3] three times";
  // One float per texel: consecutive texels take consecutive elements.
  std::vector<float> depth = {1, 1, 1, 1, 1};
  std::vector<float> scaled(5);
  PixelConvImage depthIn{300, 5, 1, 20, 4, 0, depth.data()};
  PixelConvImage depthOut{300, 5, 1, 20, 4, 0, scaled.data()};
  pixel::scaleBiasFloats(ctx, depthIn, depthOut, sb, 0);
  // Every input is 1, so each result shows its pair: 2 + 1, 3 + 0, 4 - 1 and 5 + 0.5. The fifth
  // texel wraps to the first pair and gives 3 again.
  EXPECT_EQ(scaled, (std::vector<float>{3.0f, 3.0f, 3.0f, 5.5f, 3.0f}));
  std::vector<float> toClamp = {std::nanf(""), -3.0f, 0.25f, 0.5f};
  // A scale of 1 and a bias of 0 leave the values alone, so any change comes from the clamp.
  const float unit[8] = {1, 1, 1, 1, 0, 0, 0, 0};
  std::vector<float> clamped(4);
  PixelConvImage clampIn{79, 1, 1, 16, 16, 0, toClamp.data()};
  PixelConvImage clampOut{79, 1, 1, 16, 16, 0, clamped.data()};
  pixel::scaleBiasClampFloats(ctx, clampIn, clampOut, unit, 0);
  EXPECT_EQ(clamped, (std::vector<float>{1.0f, 0.0f, 0.25f, 0.5f})) << "NaN becomes 1";
  pixel::copyFloatsClamped(ctx, clampIn, clampOut, nullptr, 1);
  EXPECT_EQ(clamped, (std::vector<float>{1.0f, 0.0f, 0.25f, 0.5f}));
  pixel::copyFloatsClamped(ctx, clampIn, clampOut, nullptr, 0);
  // Only element 1 is compared, because element 0 is now a copied NaN and would make a comparison
  // of the whole row fail.
  EXPECT_EQ(clamped[1], -3.0f) << "without the clamp flag the floats are copied";
}

TEST_F(TransferSteps, AnEightByteDepthTexelConvertsTwoUnits) {
  // u = 4 bytes into a texel of 8: two units, each read at half the
  // source's 8-byte stride.
  std::vector<uint32_t> in = {0xFFFFFFFFu, 0, 0, 0xFFFFFFFFu};
  std::vector<float> out(4, -1.0f);
  // The width counts texels, not units: 2 texels of 8 bytes hold 4 units of 4 bytes, so four
  // floats are written.
  PixelConvImage source{0, 2, 1, 16, 8, 0, in.data()};
  PixelConvImage destination{435, 2, 1, 16, 8, 0, out.data()};
  pixel::convertUnsignedIntToDepthFloat(ctx, source, destination, nullptr, 0);
  // The divisor is a little below the largest 32-bit value, so the top result is slightly above 1,
  // and the step is expected not to clamp it.
  const float top = float(4294967295.0 / 4294965000.0);
  EXPECT_EQ(out, (std::vector<float>{top, 0.0f, 0.0f, top}));
}

/// The exact single of a half, by its value: ±m × 2^-24 for denormals,
/// ±(1 + m/1024) × 2^(e-15) otherwise.
uint32_t referenceWidenedHalf(uint16_t h) {
  const uint32_t sign = uint32_t(h >> 15) << 31;
  const int e = (h >> 10) & 31, m = h & 0x3FF;
  // Infinity and NaN have no magnitude to compute, so the mantissa is moved up by 13 bits instead:
  // 0x7C01 becomes 0x7F802000.
  if (e == 31)
    return sign | 0x7F800000u | uint32_t(m) << 13;
  // 0x0001 gives 2^-24 and 0x3C00 (e = 15, m = 0) gives 1.0. A single holds every finite half
  // exactly, so the later cast does not round.
  const double magnitude = e == 0 ? std::ldexp(double(m), -24) : std::ldexp(1.0 + m / 1024.0, e - 15);
  // The sign is joined as a bit rather than by negation, so half 0x8000 becomes negative zero like
  // any other pattern.
  return sign | floatBits(float(magnitude));
}

/// The half of a finite single below 65536 in magnitude, by truncating its
/// value to the half's grid.
uint16_t referenceTruncatedHalf(float x) {
  // signbit also sees the sign of -0, which a comparison with 0 would lose.
  const uint16_t sign = std::signbit(x) ? 0x8000 : 0;
  const double a = std::fabs(double(x));
  // Below 2^-14, the smallest normal half, the grid is a fixed 2^-24 and the scaled value is the
  // whole mantissa: 1.5 × 2^-24 floors to 1.
  if (a < std::ldexp(1.0, -14))
    return uint16_t(sign | uint16_t(std::floor(a * std::ldexp(1.0, 24))));
  int e = 0;
  const double fraction = std::frexp(a, &e); // a = fraction × 2^e, fraction in [0.5, 1)
  // frexp puts the fraction one power of two lower than the half's 1.m form, hence the -1. For 1.5
  // it gives 0.75 × 2^1, so the exponent is 15, the mantissa 0.5 × 1024 = 512, and the half
  // 0x3E00.
  const int exponent = e - 1 + 15;
  const auto mantissa = uint16_t(std::floor((fraction * 2.0 - 1.0) * 1024.0));
  return uint16_t(sign | exponent << 10 | mantissa);
}

TEST(HalfConversions, WideningIsExactForEveryPattern) {
  // The counter is 32 bits wide because a 16-bit one would wrap after 0xFFFF and never end the
  // loop.
  for (uint32_t h = 0; h <= 0xFFFF; ++h) {
    std::vector<uint16_t> in = {uint16_t(h)};
    const std::vector<uint32_t> out = bitsOf(runRow<uint16_t, float>(pixel::convertHalfFloatToDepthFloat, in));
    ASSERT_EQ(out[0], referenceWidenedHalf(uint16_t(h))) << std::hex << h;
  }
}

TEST(HalfConversions, NarrowingTruncatesFiniteValuesBelow65536) {
  // Every exponent up to 65536, mantissas stepped by a prime, both signs.
  for (uint32_t e = 0; e < 143; ++e)
    for (uint32_t m = 0; m < 0x800000u; m += 4099)
      for (uint32_t sign : {0u, 0x80000000u}) {
        // Exponent fields 0 to 142 cover zeros, denormals and everything below 2^16, which is the
        // range the reference is valid for.
        const float x = floatFromBits(sign | e << 23 | m);
        ASSERT_EQ(pixel::narrowFloatToHalfTruncating(x), referenceTruncatedHalf(x)) << x;
      }
  EXPECT_EQ(pixel::narrowFloatToHalfTruncating(65535.99f), 0x7BFF);
  // The reference does not cover NaN, so it is pinned here. The mantissa must stay nonzero, as
  // 0x7C00 would mean infinity.
  EXPECT_EQ(pixel::narrowFloatToHalfTruncating(std::nanf("")), 0x7C01);
}

// ---- The stencil chains ------------------------------------------------------

struct StencilChainCase {
  const char* what;
  // Chooses the direction: true builds the draw chain from client to surface with the unpack
  // store, false the pack chain from surface to client with the pack store.
  bool draw;
  uint32_t flags;
  // The sign picks the step: positive shifts left, negative shifts right.
  int32_t shift;
  bool swap;
  float zoomX;
  // Only the surface's eight bits count, so 0xFF and 0xFFFFFFFF are both full masks and add no
  // masking step.
  uint32_t writeMask;
  uint32_t clientType;
  // The expected kernels in running order. Cases that are built only to be run leave it empty.
  std::vector<PixelConvKernel> stages;
};

class StencilChains : public ConverterContext {
protected:
  // Writes the case into the context's transfer state and then builds. The result is the context's
  // own chain, so a later build replaces what the reference shows.
  PixelConvChain& build(const StencilChainCase& c) {
    PixelTransferState& transfer = ctx->pixelTransfer;
    transfer.transferFlags = c.flags;
    transfer.indexShift = c.shift;
    transfer.zoom[0] = c.zoomX;
    // The store is copied so that the swap setting does not reach the context's own pack or unpack
    // state.
    store = c.draw ? transfer.unpack : transfer.pack;
    store.swapBytes = c.swap;
    transfer.activePixelStore = &store;
    // Every stencil record gets the mask, so the result does not depend on which one the builder
    // reads.
    for (StencilRecord& record : ctx->raster.stencil)
      record.writeMask = c.writeMask;
    // Neither image has data, since building only selects steps. The images that are run come from
    // the tests.
    PixelConvImage client{stencilLayout(c.clientType), 4, 1, 64, 16, 0, nullptr};
    PixelConvImage surface{kStencilSurface, 4, 1, 4, 1, 0, nullptr};
    if (c.draw)
      pixel::buildStencilDrawChain(ctx, client, surface);
    else
      pixel::buildStencilConversionChain(ctx, surface, client);
    return *ctx->converterChain;
  }

  // A member rather than a local of build(), because activePixelStore still points to it after
  // build() returns.
  PixelStoreState store{};
};

TEST_F(StencilChains, StagesFollowTheFlagsSwapZoomMaskAndType) {
  const PixelConvKernel low = pixel::convertIndexToUnsignedByte;
  // Values are swapped while still in client form: first on a draw, last on a pack. A shift or map
  // works on 32-bit indices, so it brings a widening step before it, unless the client already has
  // 32 bits, and a narrowing one after. Without either, one direct conversion does the work.
  // One-byte types never get a swap.
  const StencilChainCase cases[] = {
      {"draw, nothing set", true, 0, 0, false, 1.0f, 0xFF, TypeUnsignedByte, {pixel::copyTexelByte}},
      {"draw, shift 2", true, kIndexShift, 2, false, 1.0f, 0xFF, TypeUnsignedByte,
       {pixel::u8ToIndex32, pixel::shiftIndexLeft, low}},
      {"draw, shift 2 and the stencil map", true, kIndexShift | kMapStencil, 2, false, 1.0f, 0xFF, TypeUnsignedByte,
       {pixel::u8ToIndex32, pixel::shiftIndexLeft, pixel::lookupIndexMap, low}},
      {"draw from unsigned ints needs no widening", true, kIndexShift, 2, false, 1.0f, 0xFF, TypeUnsignedInt,
       {pixel::shiftIndexLeft, low}},
      {"draw, a negative shift", true, kIndexShift, -1, false, 1.0f, 0xFF, TypeUnsignedByte,
       {pixel::u8ToIndex32, pixel::shiftIndexRight, low}},
      {"draw, write mask 0x0F", true, 0, 0, false, 1.0f, 0x0F, TypeUnsignedByte, {pixel::writeStencilMasked}},
      {"draw, a full write mask adds nothing", true, 0, 0, false, 1.0f, 0xFFFFFFFF, TypeUnsignedByte,
       {pixel::copyTexelByte}},
      {"draw, zoom x exactly 1", true, kZoom, 0, false, 1.0f, 0xFF, TypeUnsignedByte, {pixel::copyTexelByte}},
      {"draw, zoom x 2", true, kZoom, 0, false, 2.0f, 0xFF, TypeUnsignedByte, {pixel::gatherZoomColumns8}},
      {"draw of swapped shorts", true, 0, 0, true, 1.0f, 0xFF, TypeUnsignedShort,
       {pixel::swapBytes16, pixel::index16ToIndex8}},
      {"draw of floats", true, 0, 0, false, 1.0f, 0xFF, TypeFloat, {pixel::floatToIndex8}},
      {"pack to GL_BYTE", false, 0, 0, false, 1.0f, 0xFF, TypeByte, {pixel::index8ToS8}},
      {"pack to GL_BYTE, swapped: no swap stage", false, 0, 0, true, 1.0f, 0xFF, TypeByte, {pixel::index8ToS8}},
      {"pack to GL_SHORT, swapped", false, 0, 0, true, 1.0f, 0xFF, TypeShort,
       {pixel::index8ToU16, pixel::swapBytes16}},
      {"pack to GL_INT, swapped", false, 0, 0, true, 1.0f, 0xFF, TypeInt, {pixel::u8ToIndex32, pixel::swapBytes32}},
      {"pack through the stencil map", false, kMapStencil, 0, false, 1.0f, 0xFF, TypeShort,
       {pixel::u8ToIndex32, pixel::lookupIndexMap, pixel::convertIndexToShort}},
  };
  for (const StencilChainCase& c : cases) {
    PixelConvChain& chain = build(c);
    std::vector<PixelConvKernel> stages(chain.kernels, chain.kernels + chain.count);
    EXPECT_EQ(stages, c.stages) << c.what;
    // The runner depends on the zoom flag, not the factor. At zoom x exactly 1 the row map is
    // still used, although no gather step is added.
    const bool zoomed = c.draw && (c.flags & kZoom);
    EXPECT_EQ(chain.runner == pixel::convertImageRowMapped, zoomed) << c.what << ": the row-map runner";
    if (!zoomed && chain.count == 1) {
      EXPECT_EQ(chain.runner, chain.kernels[0]) << c.what << ": one stage runs directly";
    }
    // With zoom x 2 the gather is stage 0 and the mark is 0. Without a gather it stays -1, even
    // when the zoom flag is set.
    EXPECT_EQ(chain.mark, c.zoomX != 1.0f ? 0 : -1) << c.what;
  }
}

TEST_F(StencilChains, TheChainsConvertTheirValues) {
  // Read-back of 200 as GL_BYTE keeps the low seven bits.
  build({"pack", false, 0, 0, false, 1.0f, 0xFF, TypeByte, {}});
  uint8_t stencil[2] = {200, 5}, packed[2] = {};
  PixelConvImage surface{kStencilSurface, 2, 1, 2, 1, 0, stencil};
  // The chain was built from images of another width and stride. Only the layouts have to match
  // for it to run on these.
  PixelConvImage bytes{stencilLayout(TypeByte), 2, 1, 2, 1, 0, packed};
  pixel::runChain(ctx, *ctx->converterChain, surface, bytes, 0);
  EXPECT_EQ(packed[0], 72);
  EXPECT_EQ(packed[1], 5);
  // A float upload stores its values, truncated.
  build({"upload", true, 0, 0, false, 1.0f, 0xFF, TypeFloat, {}});
  const float floats[3] = {3.7f, 200.0f, 255.0f};
  uint8_t stored[3] = {};
  PixelConvImage client{stencilLayout(TypeFloat), 3, 1, 12, 4, 0, const_cast<float*>(floats)};
  PixelConvImage target{kStencilSurface, 3, 1, 3, 1, 0, stored};
  // Replaces the draw chain that build() just made with the plain conversion in the upload
  // direction. The transfer state set by build() stays in force.
  pixel::buildStencilConversionChain(ctx, client, target);
  pixel::runChain(ctx, *ctx->converterChain, client, target, 0);
  EXPECT_EQ(std::vector<uint8_t>(stored, stored + 3), (std::vector<uint8_t>{3, 200, 255}));
  // A masked draw changes only the mask's bits: 0x3C into 0xA5 under 0x0F.
  build({"masked", true, 0, 0, false, 1.0f, 0x0F, TypeUnsignedByte, {}});
  // The masked step merges with what is stored, so the buffer needs a known old value: (0xA5 &
  // 0xF0) | (0x3C & 0x0F) = 0xAC.
  uint8_t drawn[1] = {0x3C}, buffer[1] = {0xA5};
  PixelConvImage from{stencilLayout(TypeUnsignedByte), 1, 1, 1, 1, 0, drawn};
  PixelConvImage into{kStencilSurface, 1, 1, 1, 1, 0, buffer};
  pixel::runChain(ctx, *ctx->converterChain, from, into, 0);
  EXPECT_EQ(buffer[0], 0xAC);
  // Shift 2 then S_TO_S (entry i = 255 - i of 256): 5 → 20 → 235.
  PixelMap& map = ctx->pixelMaps.maps[1];
  // The earlier entries are freed before the map is overwritten. The new block is 256 entries of 4
  // bytes, 1024 in all.
  std::free(map.heapEntries);
  map = PixelMap{256, static_cast<uint32_t*>(std::malloc(1024))};
  for (uint32_t i = 0; i < 256; ++i)
    map.heapEntries[i] = 255 - i;
  build({"shifted and mapped", true, kIndexShift | kMapStencil, 2, false, 1.0f, 0xFF, TypeUnsignedByte, {}});
  uint8_t five[1] = {5}, mapped[1] = {};
  PixelConvImage index{stencilLayout(TypeUnsignedByte), 1, 1, 1, 1, 0, five};
  PixelConvImage out{kStencilSurface, 1, 1, 1, 1, 0, mapped};
  pixel::runChain(ctx, *ctx->converterChain, index, out, 0);
  EXPECT_EQ(mapped[0], 235);
}

TEST_F(StencilChains, ZoomGathersPickTheirTexelSize) {
  struct Case {
    FormatId format;
    PixelConvKernel gather;
  };
  // 4-byte stencil-class layouts gather their first byte.
  const Case cases[] = {{436, pixel::gatherZoomColumns8},  {287, pixel::gatherZoomColumns8},
                        {431, pixel::gatherZoomColumns16}, {322, pixel::gatherZoomColumns32},
                        {435, pixel::gatherZoomColumns64}, {79, pixel::gatherZoomColumns128}};
  PixelConvChain& chain = this->chain();
  // Any factor other than 1 will do; at exactly 1 no gather step would be added.
  ctx->pixelTransfer.zoom[0] = 3.0f;
  for (const Case& c : cases) {
    // All cases share one chain, so without the reset the second append would make the count 2.
    pixel::resetChain(chain);
    pixel::appendZoomGatherStage(ctx, chain, c.format);
    ASSERT_EQ(chain.count, 1) << c.format;
    EXPECT_EQ(chain.kernels[0], c.gather) << c.format;
    EXPECT_EQ(chain.mark, 0);
  }
  // Columns 2, 0, 0 of a row of 4-byte stencil texels: their first bytes.
  uint32_t columns[3] = {2, 0, 0};
  // The gather receives no column list as an argument and finds it through the context's chain.
  // The chain only borrows this local array, so the pointer is cleared after the call and does not
  // outlive it.
  chain.columnMap = columns;
  // The low byte of each word comes first in little-endian memory, so the gathered bytes are 1, 2
  // and 3 by column.
  const uint32_t words[3] = {0x11111101u, 0x22222202u, 0x33333303u};
  uint8_t out[3] = {};
  PixelConvImage source{287, 3, 1, 12, 4, 0, const_cast<uint32_t*>(words)};
  PixelConvImage destination{436, 3, 1, 3, 1, 0, out};
  pixel::gatherZoomColumns8(ctx, source, destination, nullptr, 0);
  chain.columnMap = nullptr;
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{3, 1, 1}));
}

// ---- Set-up ------------------------------------------------------------------

/// Fails the allocation numbered gFailAt (0 first) of initConverterState.
int gAllocations = 0, gFailAt = -1;
// Calls are numbered from 0 by the count before the increment: with gFailAt at 2, the third call
// returns null and the count ends at 3. At -1 no call fails.
void* countingAllocate(size_t bytes) { return gAllocations++ == gFailAt ? nullptr : std::malloc(bytes); }

class ConverterSetup : public ConverterContext {};

TEST_F(ConverterSetup, EveryMapStartsWithOneAllocatedEntry0) {
  // Cleared so that the 15 checked below can only come from the set-up.
  ctx->pixelPathStateWord = 0;
  // The context already holds maps, which must be released before the set-up overwrites their
  // pointers.
  freeConverterScratch(ctx);
  initConverterState(ctx);
  EXPECT_EQ(ctx->pixelPathStateWord, 15u);
  for (const PixelMap& map : ctx->pixelMaps.maps) {
    EXPECT_EQ(map.size, 1);
    ASSERT_NE(map.heapEntries, nullptr);
    EXPECT_EQ(map.heapEntries[0], 0u);
  }
  // Makes sure there is a chain, so the release below has one to free and the null check means
  // something.
  pixel::contextChain(ctx);
  freeConverterScratch(ctx);
  EXPECT_EQ(ctx->converterChain, nullptr) << "the chain and its scratch go with the maps";
  for (const PixelMap& map : ctx->pixelMaps.maps) {
    EXPECT_EQ(map.size, 0);
    EXPECT_EQ(map.heapEntries, nullptr);
  }
  freeConverterScratch(ctx); // a second release frees nothing (ASan: no double free)
}

// Each map position takes one turn as the failing allocation. Maps before it keep their single
// entry, and it and the later ones stay at size 0; with position 0 failing, all are empty. The
// lookups are then run over that mixed state.
TEST_F(ConverterSetup, AFailedMapAllocationLeavesItAndTheLaterMapsEmpty) {
  for (int failAt = 0; failAt < int(kPixelMapCount); ++failAt) {
    freeConverterScratch(ctx);
    // The previous round left an out-of-memory error, which would otherwise satisfy the check by
    // itself.
    ctx->errorCode = GL_NO_ERROR;
    gAllocations = 0;
    gFailAt = failAt;
    initConverterStateWith(ctx, countingAllocate);
    EXPECT_EQ(ctx->errorCode, uint32_t(GL_OUT_OF_MEMORY)) << failAt;
    EXPECT_EQ(gAllocations, failAt + 1) << "no allocation after the failed one";
    for (int k = 0; k < int(kPixelMapCount); ++k)
      EXPECT_EQ(ctx->pixelMaps.maps[k].size, k < failAt ? 1 : 0) << failAt << " map " << k;
    // Every map lookup under every transfer flag: ASan reports a read of
    // an entry that was never allocated.
    for (uint32_t flags = 0; flags < 8; ++flags) {
      ctx->pixelTransfer.transferFlags = flags | kIndexShift;
      // Kind 0 runs on RGBA floats of 16 bytes per texel, the others on 4-byte indices.
      for (uint32_t kind : {0u, 2u, 4u}) {
        PixelConvChain& chain = this->chain();
        pixel::resetChain(chain);
        pixel::appendPixelTransferStages(ctx, chain, kind);
        pixel::finishChain(chain);
        // One 32-byte buffer serves both shapes, as 2 texels of 16 bytes or 8 of 4. Each word is
        // 0.5 read as a float, and as an index a number far past any map's size.
        std::vector<uint32_t> in(8, 0x3F000000u), out(8);
        PixelConvImage source{kind == 0 ? int16_t(79) : int16_t(5), kind == 0 ? 2 : 8, 1, 32, kind == 0 ? 16 : 4, 0,
                              in.data()};
        PixelConvImage destination = source;
        destination.data = out.data();
        pixel::runChain(ctx, chain, source, destination, 0);
      }
      // Index 3 is past the end of maps of size 1 as well as of empty ones.
      std::vector<uint32_t> index(1, 3), rgba(4);
      PixelConvImage source{5, 1, 1, 4, 4, 0, index.data()};
      PixelConvImage destination{79, 1, 1, 16, 16, 0, rgba.data()};
      pixel::indexToRgbaByMaps(ctx, source, destination, nullptr, 0);
    }
  }
  // Turns the failure off again, as the counters are globals that outlast this test.
  gFailAt = -1;
}

TEST(RouteTableRule, NoRouteGoesOnIntoAnIdentityCopy) {
  for (const pixel::RouteTable* table : {&pixel::unpackRouteTable})
    for (uint32_t r = 0; r < pixel::kRouteRows; ++r)
      for (uint32_t c = 0; c < pixel::kRouteColumns; ++c) {
        // A route's next names the row where the conversion continues, in the same column.
        const int32_t next = (*table)[r][c].next;
        // Routes that end here are skipped. The sign is tested before the cast, since a negative
        // value would turn into a huge row number, and the bound keeps the lookup below inside the
        // table.
        if (next == kNoFormatId || next < 0 || uint32_t(next) >= pixel::kRouteRows)
          continue;
        // Going on to a plain copy would add a pass over the image that changes nothing.
        EXPECT_NE((*table)[size_t(next)][c].kernel, pixel::copyPixelRows)
            << "row " << r << " column " << c << " goes on to " << next;
      }
}

} // namespace
} // namespace qa::test
