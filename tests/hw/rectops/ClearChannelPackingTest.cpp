// Clear colours packed into channel codes, layout by layout, and the
// packer's own 16-bit float conversion against an exact floor computed in
// double precision.
#include "hw/rectops/ClearChannelPacking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace qa {
namespace {

// Checks the clear-colour packer from three sides: a table of layouts with hand-worked codes, a
// scan of neighbouring floats around one rounding threshold, and a sweep of bit patterns through
// the half conversion. The small helpers build the packer's two 64-bit inputs, red and blue in the
// low words, green and alpha in the high words. Channels a layout does not write are caught by
// prefilling the output with a marker. The conversion is judged by decoding its result in double
// precision, where every float and half is exact.
uint32_t bitsOf(float value) {
  uint32_t bits;
  // Copying the bytes keeps the exact pattern, which a numeric cast would not, and avoids the
  // undefined behaviour of reading a float through an integer pointer.
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// The cast has to come before the shift: moving a 32-bit value by 32 places is undefined.
uint64_t pairOfBits(uint32_t low, uint32_t high) { return uint64_t(high) << 32 | low; }

uint64_t pairOfFloats(float low, float high) { return pairOfBits(bitsOf(low), bitsOf(high)); }

constexpr uint32_t kUntouched = 0xDEADBEEF;

// Both input words are raw bits, so one case type serves float layouts (pairOfFloats) and integer
// layouts (pairOfBits).
struct ClearPackCase {
  const char* what;
  uint32_t layout;
  uint64_t redGreen;
  uint64_t blueAlpha;
  ClearChannelCodes expected;
};

// Snorm codes are expected sign-extended to 32 bits: -127 becomes 0xFFFFFF81. The sint cases
// instead expect codes cut to the channel width, such as 0x3FF for -1 in 10 bits.
uint32_t negative(int32_t code) { return uint32_t(code); }

TEST(ClearChannelPacking, EachLayoutGivesItsChannelsCodesAndLeavesTheOthers) {
  // Clearing the low nine bits leaves 0x7F800000, which is +infinity, so a narrow channel
  // saturates. 0x7FC00000 has its payload in bit 22 and stays a NaN.
  const uint32_t lowPayloadNan = 0x7F800001; // payload only in the nine bits narrow channels drop
  const ClearPackCase cases[] = {
      {"unorm 8 rgba rounds half up and saturates", 3, pairOfFloats(1.0f, 0.5f), pairOfFloats(0.0f, 2.0f),
       {255, 128, 0, 255}},
      {"a low-payload NaN is +infinity for 8 bits", 5, pairOfBits(lowPayloadNan, 0), 0,
       {255, kUntouched, kUntouched, kUntouched}},
      {"but a NaN for 16 bits", 2, pairOfBits(lowPayloadNan, 0), 0, {0, kUntouched, kUntouched, kUntouched}},
      {"a NaN with high payload is 0 for 8 bits", 5, pairOfBits(0x7FC00000, 0), 0,
       {0, kUntouched, kUntouched, kUntouched}},
      {"negative and -infinity give 0", 4, pairOfFloats(-0.25f, -INFINITY), 0, {0, 0, kUntouched, kUntouched}},
      {"unorm 16", 1, pairOfFloats(0.5f, 1.0f), 0, {32768, 65535, kUntouched, kUntouched}},
      {"alpha only", 6, pairOfFloats(1.0f, 1.0f), pairOfFloats(1.0f, 0.5f), {kUntouched, kUntouched, kUntouched, 128}},
      {"5, 6, 5", 7, pairOfFloats(1.0f, 1.0f), pairOfFloats(0.5f, 0.0f), {31, 63, 16, kUntouched}},
      {"one-bit alpha rounds at a half", 8, pairOfFloats(0.0f, 1.0f), pairOfFloats(1.0f, 0.5f), {0, 31, 31, 1}},
      {"one-bit alpha below a half", 8, 0, pairOfFloats(0.0f, 0.49f), {0, 0, 0, 0}},
      {"4 bits", 9, pairOfFloats(1.0f, 0.5f), pairOfFloats(0.2f, 0.0f), {15, 8, 3, 0}},
      {"snorm 16 saturates at -32767", 10, pairOfFloats(-1.0f, -3.0f), 0,
       {negative(-32767), negative(-32767), kUntouched, kUntouched}},
      {"snorm 16 halves go away from zero", 11, pairOfFloats(-0.5f, 0.0f), 0,
       {negative(-16384), kUntouched, kUntouched, kUntouched}},
      {"unsigned 10, 10, 10, 2 (the 10:10:10:2 unorm formats)", 12, pairOfFloats(1.0f, 0.5f), pairOfFloats(-0.5f, 1.0f),
       {1023, 512, 0, 3}},
      {"unsigned 10, 10, 10, 2 alpha thirds", 12, 0, pairOfFloats(0.0f, 0.5f), {0, 0, 0, 2}},
      {"snorm 8 gives -127 for -1", 13, pairOfFloats(-1.0f, 1.0f), pairOfFloats(-2.0f, 0.0f),
       {negative(-127), 127, negative(-127), 0}},
      {"snorm 8 away from zero at -63.5", 15, pairOfFloats(-0.5f, 0.0f), 0,
       {negative(-64), kUntouched, kUntouched, kUntouched}},
      {"snorm alpha only", 16, pairOfFloats(1.0f, 1.0f), pairOfFloats(1.0f, -1.0f),
       {kUntouched, kUntouched, kUntouched, negative(-127)}},
      {"snorm 5, 6, 5", 17, pairOfFloats(-1.0f, 0.5f), pairOfFloats(1.0f, 1.0f),
       {negative(-15), 16, 15, kUntouched}},
      {"half red and green", 18, pairOfFloats(1.0f, -2.0f), 0, {0x3C00, 0xC000, kUntouched, kUntouched}},
      {"half beyond range is the largest finite", 19, pairOfFloats(100000.0f, 0.0f), 0,
       {0x7BFF, kUntouched, kUntouched, kUntouched}},
      {"half of 2^-25 is zero", 19, pairOfFloats(std::ldexp(1.0f, -25), 0.0f), 0,
       {0, kUntouched, kUntouched, kUntouched}},
      {"half of a positive NaN", 19, pairOfBits(0x7FC00000, 0), 0, {0xFE00, kUntouched, kUntouched, kUntouched}},
      {"half of a negative NaN", 19, pairOfBits(0xFFC00001, 0), 0, {0xFE00, kUntouched, kUntouched, kUntouched}},
      {"uint 16", 20, pairOfBits(65536, 65535), 0, {65535, 65535, kUntouched, kUntouched}},
      {"uint 10, 10, 10, 2", 22, pairOfBits(1024, 5), pairOfBits(1023, 7), {1023, 5, 1023, 3}},
      {"uint 8 of the largest value", 23, pairOfBits(0xFFFFFFFF, 0), pairOfBits(255, 256), {255, 0, 255, 255}},
      {"sint 16 clamps", 27, pairOfBits(40000, 0), 0, {32767, kUntouched, kUntouched, kUntouched}},
      {"sint 16 minimum", 27, pairOfBits(uint32_t(-40000), 0), 0, {0x8000, kUntouched, kUntouched, kUntouched}},
      {"sint 10, 10, 10, 2 in their own widths", 28, pairOfBits(uint32_t(-1), 600), pairOfBits(uint32_t(-600), uint32_t(-3)),
       {0x3FF, 511, 0x200, 2}},
      {"sint 8 clamps 128", 29, pairOfBits(128, uint32_t(-1)), pairOfBits(uint32_t(-129), 5), {127, 0xFF, 0x80, 5}},
      {"sint 8 red and green", 30, pairOfBits(uint32_t(-128), 127), 0, {0x80, 127, kUntouched, kUntouched}},
      {"layout 0 writes nothing", 0, pairOfFloats(1.0f, 1.0f), pairOfFloats(1.0f, 1.0f),
       {kUntouched, kUntouched, kUntouched, kUntouched}},
      {"layout 32 writes nothing", 32, pairOfFloats(1.0f, 1.0f), pairOfFloats(1.0f, 1.0f),
       {kUntouched, kUntouched, kUntouched, kUntouched}},
  };
  for (const ClearPackCase& c : cases) {
    // Refilled for each case, so a channel the layout skips must still hold the marker and no code
    // can carry over from the case before.
    ClearChannelCodes codes{kUntouched, kUntouched, kUntouched, kUntouched};
    packClearValueChannels(c.layout, c.redGreen, c.blueAlpha, &codes);
    EXPECT_EQ(codes.red, c.expected.red) << c.what;
    EXPECT_EQ(codes.green, c.expected.green) << c.what;
    EXPECT_EQ(codes.blue, c.expected.blue) << c.what;
    EXPECT_EQ(codes.alpha, c.expected.alpha) << c.what;
  }
}

// Narrow channels see only 14 mantissa bits. Just above the point where
// x * 255 + 0.5 reaches 1 there are inputs that pass it only through the
// bits an 8-bit channel drops: those give 0 there, while a 16-bit channel,
// which sees every bit, still rounds them by their full value.
TEST(ClearChannelPacking, NarrowChannelsDropTheLowNineMantissaBits) {
  // Here x * 255 is 0.5, the point where the 8-bit code goes from 0 to 1.
  const float threshold = 0.5f / 255.0f;
  uint32_t start;
  std::memcpy(&start, &threshold, sizeof(start));
  int crossings = 0;
  // Consecutive patterns of positive floats are consecutive values, so this visits each float
  // within 1024 steps of the threshold.
  for (uint32_t bits = start - 1024; bits < start + 1024; ++bits) {
    float full;
    float reduced;
    // Of 23 mantissa bits 14 remain. The threshold lies about 128 patterns into the block starting
    // at 0x3B008000; inputs from there to 0x3B0081FF all reduce to the block's start, where x *
    // 255 + 0.5 is about 0.99999 and the code is 0.
    const uint32_t reducedBits = bits & ~0x1FFu;
    std::memcpy(&full, &bits, sizeof(full));
    std::memcpy(&reduced, &reducedBits, sizeof(reduced));
    // The cast truncates, so adding 0.5 first rounds halves up.
    const auto fullCode = uint32_t(full * 255.0f + 0.5f);
    const auto reducedCode = uint32_t(reduced * 255.0f + 0.5f);
    ClearChannelCodes codes{};
    packClearValueChannels(ClearPackUnormR8, pairOfBits(bits, 0), 0, &codes);
    ASSERT_EQ(codes.red, reducedCode) << std::hex << bits;
    crossings += fullCode != reducedCode;
    packClearValueChannels(ClearPackUnormR16, pairOfBits(bits, 0), 0, &codes);
    ASSERT_EQ(codes.red, uint32_t(full * 65535.0f + 0.5f)) << std::hex << bits;
  }
  // Without a crossing, a packer that kept all the bits would pass the 8-bit check as well.
  EXPECT_GT(crossings, 0) << "the window must hold inputs the reduction moves";
}

// Ignores the sign bit. Exponent 0 counts steps of 2^-24; otherwise the implicit bit is added:
// 0x3C00 gives 1024 * 2^-10 = 1.
double halfMagnitude(uint32_t code) {
  const uint32_t exponent = (code >> 10) & 0x1F;
  const uint32_t mantissa = code & 0x3FF;
  return exponent == 0 ? std::ldexp(double(mantissa), -24) : std::ldexp(double(mantissa | 0x400), int(exponent) - 25);
}

// For every finite input in range the code is the largest half not above
// |x|, with x's sign; values from 65504 up give 0x7BFF; NaN 0xFE00.
TEST(ClearChannelPacking, TheSixteenBitFloatIsTheFloorOfTheMagnitude) {
  // The counter is 64 bits wide because a 32-bit one would wrap before exceeding the limit and
  // never end the loop.
  for (uint64_t pattern = 0; pattern <= 0xFFFFFFFFull; pattern += 65521) {
    const auto bits = uint32_t(pattern);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    const uint16_t code = rectops::floatToHalf(value);
    // NaN must leave before the sign check: 0xFE00 has the sign bit set even when the input's is
    // clear.
    if (std::isnan(value)) {
      ASSERT_EQ(code, 0xFE00) << std::hex << bits;
      continue;
    }
    if (std::isinf(value)) {
      ASSERT_EQ(code, uint16_t((bits >> 16 & 0x8000) | 0x7C00)) << std::hex << bits;
      continue;
    }
    // Holds for results of zero too: a tiny negative input must give 0x8000.
    ASSERT_EQ(code & 0x8000, bits >> 16 & 0x8000) << std::hex << bits;
    const double magnitude = std::fabs(double(value));
    const uint32_t unsignedCode = code & 0x7FFF;
    // Handled apart because the next code, 0x7C00, would decode as 65536 here, and larger inputs
    // would fail the upper bound below.
    if (magnitude >= 65504.0) {
      ASSERT_EQ(unsignedCode, 0x7BFFu) << std::hex << bits;
      continue;
    }
    ASSERT_LE(halfMagnitude(unsignedCode), magnitude) << std::hex << bits;
    // With the line above this pins the floor, since adding 1 to a code gives the next larger
    // half, even from 0x03FF to 0x0400. For 2^-25 the code is 0, as 0 <= 2^-25 < 2^-24.
    ASSERT_GT(halfMagnitude(unsignedCode + 1), magnitude) << std::hex << bits;
  }
}

// Fixed values the stepped sweep can pass over: signed zeros, both sides of saturation, and the
// subnormal range, where 1.5 * 2^-15 is 768 * 2^-24, hence 0x0300.
TEST(ClearChannelPacking, SixteenBitFloatEdges) {
  struct {
    float value;
    uint16_t expected;
  } const cases[] = {
      {0.0f, 0x0000},     {-0.0f, 0x8000},   {1.0f, 0x3C00},  {-1.0f, 0xBC00},
      {65504.0f, 0x7BFF}, {65535.0f, 0x7BFF}, {-1e30f, 0xFBFF}, {std::ldexp(1.0f, -24), 0x0001},
      {std::ldexp(1.0f, -14), 0x0400}, {std::ldexp(1.5f, -15), 0x0300},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rectops::floatToHalf(c.value), c.expected) << c.value;
}

} // namespace
} // namespace qa
