// The generated conversion kernels against a reference written from their
// formulas in another form (explicit bounds and rintf / rint for the
// rounding additions): exhaustive sweeps of the 8- and 16-bit inputs, the
// worked values of the kernel families, sRGB, luminance variants, packed
// words and the traversal of images with unusual strides.
#include "core/pixel/ConversionKernels.h"
#include "core/pixel/DepthIndexKernels.h"
#include "core/pixel/IntegerRepackKernels.h"
#include "core/pixel/RouteTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace qa::pixel {
namespace {

// Drives conversion kernels over small in-memory images and compares what they store with expected
// values worked by hand or computed by reference functions. A test wraps its vectors or arrays in
// a source and a destination image, passes a descriptor that maps source components to channels
// and channels to destination components or fields, and then checks the bytes, words or floats
// written. Some tests call a kernel directly; others fetch the kernel and its descriptor from a
// route table cell indexed by row format and by surface minus kFirstRouteColumn. Helpers such as
// runRow, expandOneLuminance and runShape build the images, and buffers are often prefilled with a
// guard value so that stray or absent stores show. No test keeps state for another, so they may
// run in any order.
constexpr PixelConvDescriptor kOneToOne = {1, 1, {0}, {}, {0}, {}};
// Channels 0 to 3 stand for R, G, B and A here, so component k goes to channel k and back out to
// component k. The mask lists stay empty because component kernels are used with it, not packed
// words.
constexpr PixelConvDescriptor kRgbaToRgba = {4, 4, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {}};

/// Runs \p kernel over one row of \p count texels.
template <class In, class Out>
void runRow(PixelConvKernel kernel, const std::vector<In>& in, int32_t inPerTexel, std::vector<Out>& out,
            int32_t outPerTexel, const PixelConvDescriptor& d, uint8_t clamp = 0, uint8_t colourSpace = 0) {
  // The texel count follows from the input's length, so an input of 256 single components converts
  // 256 texels whatever the size of the output. The caller must make the output large enough for
  // that many texels.
  const int32_t texels = int32_t(in.size()) / inPerTexel;
  // Row stride 0 is harmless with a height of 1, as there is no second row to step to. The
  // const_cast is needed because one image type with a mutable data pointer serves as both source
  // and destination.
  const PixelConvImage source{0, texels, 1, 0, int32_t(sizeof(In)) * inPerTexel, 0, const_cast<In*>(in.data())};
  // Width, height and row stride are 0 in the destination, yet the tests expect a full row of
  // output: the kernels take the extent from the source image. Only the texel stride, the colour
  // space and the data pointer matter here.
  PixelConvImage destination{0, 0, 0, 0, int32_t(sizeof(Out)) * outPerTexel, colourSpace, out.data()};
  kernel(nullptr, source, destination, &d, clamp);
}

// ---- The reference -----------------------------------------------------

double refSnorm(double v, double full) { return v / full < -1.0 ? -1.0 : v * (1.0 / full); }

// The input is narrowed to float before the bounds and the rounding, because the expected bytes
// depend on single precision. A double just under 1, such as 0.9999999999999999, becomes 1.0f and
// gives 255.
uint8_t refUnorm8(double x) {
  const float f = float(x);
  // NaN shares the upper bound's result, 255. It needs its own test since a comparison with NaN is
  // false: without it NaN would pass both bounds and reach the cast to an integer.
  if (std::isnan(f) || f >= 1.0f)
    return 255;
  // Negative values, -infinity and both zeros end here, so the product below lies strictly between
  // 0 and 255 and the cast to a byte cannot overflow.
  if (f <= 0.0f)
    return 0;
  // In the default rounding mode rintf sends a tie to the even neighbour: 0.5 gives 127.5, hence
  // 128, while 2.5 / 255 gives 2.5, hence 2.
  return uint8_t(std::rintf(f * 255.0f));
}

// The narrowing happens once, after the arithmetic in double. Callers pass v * (1.0 / full) and
// not v / full, since the tests compare floats for equality and the two forms can differ in the
// last bit.
float refFloat(double x) { return float(x); }

// The exponent is the literal 0.41666 and not 1 / 2.4, so results differ slightly from the
// standard curve. Negative input takes the linear branch and stays negative: -0.5 gives -6.46.
// Input above 1 is not bounded: 3.0 gives about 1.61.
double refSrgb(double x) { return x < 0.0031308 ? x * 12.92 : 1.055 * std::pow(x, 0.41666) - 0.055; }

// ---- Exhaustive sweeps ---------------------------------------------------

TEST(ConversionKernelSweep, EveryEightAndSixteenBitInputToUnsignedBytes) {
  {
    // Without colour encoding a byte must come back unchanged, so the index itself is the expected
    // value and no reference function is involved.
    std::vector<uint8_t> in(256), out(256);
    for (int v = 0; v < 256; ++v)
      in[size_t(v)] = uint8_t(v);
    runRow(convertUnorm8ToUnorm8, in, 1, out, 1, kOneToOne);
    for (int v = 0; v < 256; ++v)
      ASSERT_EQ(out[size_t(v)], v) << "unsigned byte " << v;
  }
  {
    // Index v holds the value v - 128, which covers the whole signed range including -128. That
    // value has no positive partner: -128 / 127 lies below -1, so the reference pins it to -1 and
    // the unsigned byte is 0.
    std::vector<int8_t> in(256);
    std::vector<uint8_t> out(256);
    for (int v = 0; v < 256; ++v)
      in[size_t(v)] = int8_t(v - 128);
    runRow(convertSnorm8ToUnorm8, in, 1, out, 1, kOneToOne);
    for (int v = 0; v < 256; ++v)
      ASSERT_EQ(out[size_t(v)], refUnorm8(refSnorm(v - 128, 127.0))) << "signed byte " << v - 128;
  }
  {
    // The vector holds every 16-bit value once, so the rounding step between each pair of
    // neighbouring output bytes is crossed somewhere in the sweep.
    std::vector<uint16_t> in(65536);
    std::vector<uint8_t> out(65536);
    for (uint32_t v = 0; v < 65536; ++v)
      in[v] = uint16_t(v);
    runRow(convertUnorm16ToUnorm8, in, 1, out, 1, kOneToOne);
    for (uint32_t v = 0; v < 65536; ++v)
      ASSERT_EQ(out[v], refUnorm8(double(v) / 65535.0)) << "unsigned short " << v;
    // A second check that does not rest on the reference: 65535 = 255 × 257, so the input 257 × k
    // is exactly k / 255 and must give the byte k. For example 257 × 128 = 32896 gives 128.
    for (uint32_t k = 0; k < 256; ++k)
      ASSERT_EQ(out[257 * k], k);
  }
  {
    // Signed shorts are stored at an offset of 32768. The lower half of the outputs must be 0
    // because an unsigned byte cannot hold a negative value, and -32768 is pinned to -1 before
    // that.
    std::vector<int16_t> in(65536);
    std::vector<uint8_t> out(65536);
    for (int32_t v = 0; v < 65536; ++v)
      in[size_t(v)] = int16_t(v - 32768);
    runRow(convertSnorm16ToUnorm8, in, 1, out, 1, kOneToOne);
    for (int32_t v = 0; v < 65536; ++v)
      ASSERT_EQ(out[size_t(v)], refUnorm8(refSnorm(v - 32768, 32767.0))) << "short " << v - 32768;
  }
}

// Floats are compared with ASSERT_EQ, that is for exact equality, so a kernel must scale by the
// same reciprocal and narrow to float in the same way as the reference. A tolerance would hide a
// difference in the last bit.
TEST(ConversionKernelSweep, EveryEightAndSixteenBitInputToFloats) {
  std::vector<uint8_t> bytes(256);
  std::vector<int8_t> signedBytes(256);
  std::vector<uint16_t> shorts(65536);
  std::vector<int16_t> signedShorts(65536);
  for (int v = 0; v < 256; ++v) {
    bytes[size_t(v)] = uint8_t(v);
    signedBytes[size_t(v)] = int8_t(v - 128);
  }
  for (int v = 0; v < 65536; ++v) {
    shorts[size_t(v)] = uint16_t(v);
    signedShorts[size_t(v)] = int16_t(v - 32768);
  }
  // One output buffer serves the four runs. The 8-bit runs overwrite only its first 256 floats,
  // and each run is checked before the next one starts, so leftovers from an earlier run are never
  // compared.
  std::vector<float> out(65536);
  runRow(convertUnorm8ToFloat32, bytes, 1, out, 1, kOneToOne);
  for (int v = 0; v < 256; ++v)
    ASSERT_EQ(out[size_t(v)], refFloat(v * (1.0 / 255.0))) << v;
  // The source is signed and no clamp is requested, so negative results survive here: -127 and
  // -128 both give -1.0, unlike the sweeps into unsigned bytes.
  runRow(convertSnorm8ToFloat32, signedBytes, 1, out, 1, kOneToOne);
  for (int v = 0; v < 256; ++v)
    ASSERT_EQ(out[size_t(v)], refFloat(refSnorm(v - 128, 127.0))) << v - 128;
  runRow(convertUnorm16ToFloat32, shorts, 1, out, 1, kOneToOne);
  for (int v = 0; v < 65536; ++v)
    ASSERT_EQ(out[size_t(v)], refFloat(v * (1.0 / 65535.0))) << v;
  runRow(convertSnorm16ToFloat32, signedShorts, 1, out, 1, kOneToOne);
  for (int v = 0; v < 65536; ++v)
    ASSERT_EQ(out[size_t(v)], refFloat(refSnorm(v - 32768, 32767.0))) << v - 32768;
}

// ---- Worked values ------------------------------------------------------

/// One texel of one component through a kernel into one unsigned byte.
struct ToByteCase {
  // Printed with a failing expectation, as the cases run in a loop and the source position alone
  // would not tell them apart.
  const char* what;
  PixelConvKernel kernel;
  // The raw bit pattern of the component, not its numeric value. Floats go in through floatBits,
  // and a signed byte such as -128 is written as 0x80.
  uint32_t bits;
  // Size of the source component: 1, 2 or 4. It becomes the texel stride, and the kernel finds its
  // component in the first bytes of the copied word, so narrow cases rely on a little-endian host.
  uint32_t bytes;
  // The sRGB cases use the value 1. The cases with 0 and 2 expect plain scaling, which shows that
  // the field is not a simple zero or non-zero switch.
  uint8_t colourSpace;
  uint8_t want;
};

// Converts a single texel whose bits, size, kernel and colour space come from the case, and
// returns the stored byte. The image is 1 × 1, so strides play no part in the result.
uint8_t convertOneToByte(const ToByteCase& c) {
  uint8_t in[4];
  std::memcpy(in, &c.bits, 4);
  // A prefill that none of the cases expects, so a kernel that stores nothing fails its case
  // instead of passing by chance on a 0 or 255.
  uint8_t out = 0xA5;
  const PixelConvImage source{0, 1, 1, 4, int32_t(c.bytes), 0, in};
  PixelConvImage destination{0, 1, 1, 1, 1, c.colourSpace, &out};
  // The clamp flag is 1 for every case. The sweeps into unsigned bytes pass 0 and expect the same
  // bounds, since a byte store keeps to 0 to 255 either way.
  c.kernel(nullptr, source, destination, &kOneToOne, 1);
  return out;
}

// memcpy reads the representation without breaking the aliasing rules, and it keeps what a numeric
// conversion would lose: the sign of -0.0, infinities and NaN.
uint32_t floatBits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

TEST(ConversionKernelValues, ComponentsToUnsignedBytes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Rows sit close to rounding steps. Signed byte 64 gives 64 / 127 × 255 = 128.504, hence 129;
  // unsigned shorts 128 and 129 give 0.498 and 0.502, hence 0 and 1; sRGB of 0.5 is about 0.7354,
  // or 187.5 of 255, hence 188, where 0.5 without encoding gives 128.
  const ToByteCase cases[] = {
      {"float 0.5 ties to even", convertFloat32ToUnorm8, floatBits(0.5f), 4, 0, 128},
      {"float nearest 2.5 / 255 ties to even", convertFloat32ToUnorm8, floatBits(float(2.5 / 255.0)), 4, 0, 2},
      {"float -0.0", convertFloat32ToUnorm8, floatBits(-0.0f), 4, 0, 0},
      {"float -inf", convertFloat32ToUnorm8, floatBits(-inf), 4, 0, 0},
      {"float above 1", convertFloat32ToUnorm8, floatBits(7.0f), 4, 0, 255},
      {"float +inf", convertFloat32ToUnorm8, floatBits(inf), 4, 0, 255},
      {"float NaN", convertFloat32ToUnorm8, floatBits(nan), 4, 0, 255},
      {"signed byte -128", convertSnorm8ToUnorm8, 0x80, 1, 0, 0},
      {"signed byte -127", convertSnorm8ToUnorm8, 0x81, 1, 0, 0},
      {"signed byte 1", convertSnorm8ToUnorm8, 1, 1, 0, 2},
      {"signed byte 64", convertSnorm8ToUnorm8, 64, 1, 0, 129},
      {"signed byte 127", convertSnorm8ToUnorm8, 127, 1, 0, 255},
      {"short 16384", convertSnorm16ToUnorm8, 16384, 2, 0, 128},
      {"unsigned short 128", convertUnorm16ToUnorm8, 128, 2, 0, 0},
      {"unsigned short 129", convertUnorm16ToUnorm8, 129, 2, 0, 1},
      {"unsigned int 0xFFFFFFFF", convertUnorm32ToUnorm8, 0xFFFFFFFFu, 4, 0, 255},
      {"unsigned int 2^31", convertUnorm32ToUnorm8, 0x80000000u, 4, 0, 128},
      {"int 2^30", convertSnorm32ToUnorm8, 0x40000000u, 4, 0, 128},
      {"sRGB float 0.5", convertFloat32ToUnorm8, floatBits(0.5f), 4, 1, 188},
      {"sRGB float 0.002, linear branch", convertFloat32ToUnorm8, floatBits(0.002f), 4, 1, 7},
      {"sRGB byte 1", convertUnorm8ToUnorm8, 1, 1, 1, 13},
      {"sRGB byte 128", convertUnorm8ToUnorm8, 128, 1, 1, 188},
      {"sRGB float 1.0", convertFloat32ToUnorm8, floatBits(1.0f), 4, 1, 255},
      {"colourSpace 2 encodes nothing", convertFloat32ToUnorm8, floatBits(0.5f), 4, 2, 128},
  };
  for (const ToByteCase& c : cases)
    EXPECT_EQ(int(convertOneToByte(c)), int(c.want)) << c.what;
}

// Of the 256 inputs only byte 0 falls in the linear branch: 1 / 255 = 0.0039 already exceeds
// 0.0031308. The power branch therefore decides the other 255 results; the slope 12.92 is tested
// with non-zero values elsewhere by the floats 0.002 and -0.5.
TEST(ConversionKernelValues, TheSrgbStepMatchesItsFormula) {
  // Independent of the stores: every byte's sRGB encoding through the
  // reference formula and the reference store.
  std::vector<uint8_t> in(256), out(256);
  for (int v = 0; v < 256; ++v)
    in[size_t(v)] = uint8_t(v);
  runRow(convertUnorm8ToUnorm8, in, 1, out, 1, kOneToOne, 0, 1);
  for (int v = 0; v < 256; ++v)
    ASSERT_EQ(out[size_t(v)], refUnorm8(refSrgb(v * (1.0 / 255.0)))) << v;
}

// All four components hold the same 0.5, so any difference in the output comes from the channel
// alone: R, G and B are encoded to 188, while A is only scaled, 127.5 rounding to the even 128.
TEST(ConversionKernelValues, AlphaIsNeverEncoded) {
  const std::vector<float> in = {0.5f, 0.5f, 0.5f, 0.5f};
  std::vector<uint8_t> out(4);
  runRow(convertFloat32ToUnorm8, in, 4, out, 4, kRgbaToRgba, 0, 1);
  EXPECT_EQ(out, (std::vector<uint8_t>{188, 188, 188, 128}));
}

TEST(ConversionKernelValues, LuminanceVariants) {
  // Three components go to channels 0, 1 and 2, and the one destination component takes channel 0.
  // The sum kernel adds R, G and B into that channel: 51 + 102 + 0 = 153.
  const PixelConvDescriptor rgbToLuminance = {3, 1, {0, 1, 2}, {}, {0}, {}};
  std::vector<uint8_t> out(1);
  runRow(convertUnorm8ToUnorm8LuminanceSum, std::vector<uint8_t>{51, 102, 0}, 3, out, 1, rgbToLuminance);
  EXPECT_EQ(out[0], 153);
  runRow(convertUnorm8ToUnorm8LuminanceSum, std::vector<uint8_t>{255, 255, 255}, 3, out, 1, rgbToLuminance);
  EXPECT_EQ(out[0], 255) << "the sum 3.0 is bounded by the store";

  // A luminance-alpha texel spread over R, G and B with its alpha kept.
  const PixelConvDescriptor laToRgba = {2, 4, {0, 3}, {}, {0, 1, 2, 3}, {}};
  std::vector<uint8_t> rgba(4);
  // Multiples of 257 make the expected bytes exact: 257 × 10 / 65535 equals 10 / 255, so no
  // rounding is involved.
  runRow(convertUnorm16ToUnorm8LuminanceCopy, std::vector<uint16_t>{257 * 10, 257 * 20}, 2, rgba, 4, laToRgba);
  EXPECT_EQ(rgba, (std::vector<uint8_t>{10, 10, 10, 20}));

  // Into the alpha surface, through the cell's own descriptor: a
  // luminance texel has alpha 1.
  const PixelRouteEntry& cell = unpackRouteTable[259][308 - kFirstRouteColumn];
  // The kernel is checked before it is called, so a changed table entry fails here by name and not
  // through an odd output value.
  ASSERT_EQ(cell.kernel, convertUnorm8ToUnorm8LuminanceCopy);
  // The luminance 7 must not reach the output. Expecting 255 shows that the stored component is
  // alpha with its default of 1, and the start value 0 shows that a store took place.
  uint8_t in = 7, alpha = 0;
  PixelConvImage destination{308, 1, 1, 1, 1, 0, &alpha};
  cell.kernel(nullptr, PixelConvImage{259, 1, 1, 1, 1, 0, &in}, destination, cell.descriptor, 0);
  EXPECT_EQ(alpha, 255);
}

// One packed word with the components expected from it. The descriptor travels with the case
// because the same kernel serves several layouts: the source masks give each field's maximum, and
// with it the scale and width.
struct PackedCase {
  const char* what;
  PixelConvKernel kernel;
  PixelConvDescriptor descriptor;
  uint32_t word;
  // The copy into the source buffer is always four bytes, while the kernel reads a word of this
  // size; the bytes above it are 0 in the cases here.
  uint32_t wordBytes;
  // Its length also sets the size of the output buffer, so it must equal the number of components
  // that the descriptor writes.
  std::vector<uint8_t> want;
};

TEST(ConversionKernelValues, PackedWordsToUnsignedBytes) {
  // Field 0 sits in the highest bits. 0x8410 splits into 16, 32 and 16 as 5_6_5, giving 16 / 31 ×
  // 255 = 131.6 and 32 / 63 × 255 = 129.5, hence 132, 130, 132. With a source count of 3 on a
  // four-field word, field 0 is dropped and fields 1 to 3 are read: 0x5A102030 gives blue 0x10,
  // green 0x20 and red 0x30.
  const PackedCase cases[] = {
      {"5_6_5 0x8410", convertPacked16x3ToUnorm8, {3, 3, {0, 1, 2}, {31, 63, 31}, {0, 1, 2}, {}}, 0x8410, 2,
       {132, 130, 132}},
      {"4_4_4_4 0x8421", convertPacked16x4ToUnorm8, {4, 4, {0, 1, 2, 3}, {15, 15, 15, 15}, {0, 1, 2, 3}, {}},
       0x8421, 2, {136, 68, 34, 17}},
      {"10_10_10_2 fields 512, 0, 0, 1", convertPacked32x4ToUnorm8,
       {4, 4, {0, 1, 2, 3}, {1023, 1023, 1023, 3}, {0, 1, 2, 3}, {}}, (512u << 22) | 1u, 4, {128, 0, 0, 85}},
      {"10_10_10_2 two-bit 2", convertPacked32x4ToUnorm8,
       {4, 4, {0, 1, 2, 3}, {1023, 1023, 1023, 3}, {0, 1, 2, 3}, {}}, 2u, 4, {0, 0, 0, 170}},
      {"three fields of a four-field word: the top byte has no effect, A is 1", convertPacked32x4ToUnorm8,
       {3, 4, {0, 2, 1, 0}, {255, 255, 255, 255}, {0, 1, 2, 3}, {}}, 0x5A102030u, 4, {0x30, 0x20, 0x10, 255}},
      {"the Int twin", convertPacked16x3IntToUnorm8, {3, 3, {0, 1, 2}, {31, 63, 31}, {0, 1, 2}, {}}, 0x8410, 2,
       {132, 130, 132}},
      {"3_3_2 all ones", convertPacked8x3ToUnorm8, {3, 3, {0, 1, 2}, {7, 7, 3}, {0, 1, 2}, {}}, 0xFF, 1,
       {255, 255, 255}},
  };
  // Each case gets an output vector of its own, sized from the expected one, so comparing the
  // vectors checks every byte that was allocated.
  for (const PackedCase& c : cases) {
    uint8_t in[4];
    std::memcpy(in, &c.word, 4);
    std::vector<uint8_t> out(c.want.size());
    PixelConvImage destination{0, 1, 1, 4, 4, 0, out.data()};
    c.kernel(nullptr, PixelConvImage{0, 1, 1, 4, int32_t(c.wordBytes), 0, in}, destination, &c.descriptor, 0);
    EXPECT_EQ(out, c.want) << c.what;
  }
}

/// A packed layout read into floats: the fields' masks from field 0 (the
/// highest bits) down, the channel each field goes to, and the channels
/// written.
struct PackedToFloatCase {
  const char* what;
  PixelConvKernel kernel;
  uint32_t wordBytes;
  // The number of fields in the word, kept apart from the descriptor's source count: a four-field
  // word with a source count of 3 has one field that must be ignored, and the test has to know
  // both numbers.
  uint32_t fields;
  PixelConvDescriptor descriptor;
};

// Every value of every field, each with the other fields at values of
// their own, against GL's unit value c / (2^n - 1) in single precision:
// the layouts of byte fields, the 16- and 8-bit packed words, a 10-bit
// field, three fields of a four-field word (alpha 1), three floats
// written, and two fields into one channel (the lower-numbered wins).
TEST(ConversionKernelSweep, EveryPackedFieldValueIntoFloats) {
  // The channel lists carry the special situations. {2, 1, 0, 3} swaps red and blue, {0, 2, 1, 0}
  // with a source count of 3 leaves alpha at its default, and {0, 0, 1, 3} sends fields 0 and 1
  // both to red and nothing to blue, which stays 0.
  const PackedToFloatCase cases[] = {
      {"8_8_8_8", convertPacked32x4ToFloat, 4, 4, {4, 4, {0, 1, 2, 3}, {255, 255, 255, 255}, {0, 1, 2, 3}, {}}},
      {"8_8_8_8 as BGRA", convertPacked32x4ToFloat, 4, 4, {4, 4, {2, 1, 0, 3}, {255, 255, 255, 255}, {0, 1, 2, 3}, {}}},
      {"8_8_8_8, three floats", convertPacked32x4ToFloat, 4, 4,
       {4, 3, {0, 1, 2, 3}, {255, 255, 255, 255}, {0, 1, 2}, {}}},
      {"8_8_8_8, three fields: alpha 1", convertPacked32x4ToFloat, 4, 4,
       {3, 4, {0, 2, 1, 0}, {255, 255, 255, 255}, {0, 1, 2, 3}, {}}},
      {"two fields into red", convertPacked32x4ToFloat, 4, 4,
       {4, 4, {0, 0, 1, 3}, {255, 255, 255, 255}, {0, 1, 2, 3}, {}}},
      {"10_10_10_2", convertPacked32x4ToFloat, 4, 4, {4, 4, {0, 1, 2, 3}, {1023, 1023, 1023, 3}, {0, 1, 2, 3}, {}}},
      {"5_6_5", convertPacked16x3ToFloat, 2, 3, {3, 4, {0, 1, 2}, {31, 63, 31}, {0, 1, 2, 3}, {}}},
      {"4_4_4_4", convertPacked16x4ToFloat, 2, 4, {4, 4, {0, 1, 2, 3}, {15, 15, 15, 15}, {0, 1, 2, 3}, {}}},
      {"5_5_5_1", convertPacked16x4ToFloat, 2, 4, {4, 4, {0, 1, 2, 3}, {31, 31, 31, 1}, {0, 1, 2, 3}, {}}},
      {"3_3_2", convertPacked8x3ToFloat, 1, 3, {3, 4, {0, 1, 2}, {7, 7, 3}, {0, 1, 2, 3}, {}}},
  };
  for (const PackedToFloatCase& c : cases) {
    const PixelConvDescriptor& d = c.descriptor;
    // A four-field word read with a source count of 3 or less skips field 0, the topmost. Such a
    // field is neither swept nor used for the expected channels, though the word still carries a
    // non-zero value in it.
    const uint32_t lowest = c.fields == 4 && d.srcCount <= 3 ? 1 : 0;
    // The bit offset of each field: field fields - 1 sits lowest.
    uint32_t offset[4] = {}, bits = 0;
    // Walking from the last field to the first adds up the widths below each field. For 5_6_5 the
    // offsets come out as 0 for field 2, 5 for field 1 and 11 for field 0.
    for (int32_t k = int32_t(c.fields) - 1; k >= 0; --k) {
      offset[k] = bits;
      // A mask of n one bits is 2^n - 1, so log2(mask + 1) is its width: 31 gives 5 and 1023 gives
      // 10. This holds only for masks of all ones, as in the cases above.
      bits += uint32_t(std::log2(double(d.srcMask[k]) + 1.0));
    }
    for (uint32_t swept = lowest; swept < c.fields; ++swept)
      for (uint32_t v = 0; v <= d.srcMask[swept]; ++v) {
        uint32_t field[4] = {};
        uint32_t word = 0;
        for (uint32_t k = 0; k < c.fields; ++k) {
          // The fields not being swept get differing values, for example 3, 8, 13 and 18 in a word
          // of four bytes, so a kernel that mixes fields up gives a wrong channel. The modulo
          // keeps each value within its field: in 3_3_2, field 1 gets 8 % 8 = 0.
          field[k] = k == swept ? v : (5 * k + 3) % (d.srcMask[k] + 1u);
          word |= field[k] << offset[k];
        }
        // Channels that no field names keep these defaults, black with alpha 1, as in the cases
        // with three source fields.
        float channel[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        // The loop runs downwards so that a lower-numbered field is assigned last and replaces a
        // higher one aimed at the same channel. Running it upwards would turn the expected result
        // of the two-fields-into-red case around.
        for (int32_t k = int32_t(c.fields) - 1; k >= int32_t(lowest); --k)
          channel[d.srcChannel[k]] = float(field[k]) / float(d.srcMask[k]);
        uint8_t in[4];
        std::memcpy(in, &word, 4);
        // No field value can produce -7, as the results lie between 0 and 1. A float that still
        // holds it was not written.
        float out[4] = {-7.0f, -7.0f, -7.0f, -7.0f};
        PixelConvImage destination{0, 1, 1, 16, 16, 0, out};
        c.kernel(nullptr, PixelConvImage{0, 1, 1, 4, int32_t(c.wordBytes), 0, in}, destination, &d, 0);
        for (uint32_t k = 0; k < 4; ++k) {
          // Past the destination count the prefill is expected, so the case with three floats also
          // fails if the kernel touches the fourth.
          const float want = k < d.dstCount ? channel[d.dstChannel[k]] : -7.0f;
          uint32_t got, wanted;
          std::memcpy(&got, &out[k], 4);
          std::memcpy(&wanted, &want, 4);
          // The comparison is made on bit patterns and not on float values, so 0.0 and -0.0 count
          // as different and the last bit has to agree.
          ASSERT_EQ(got, wanted) << c.what << ": field " << swept << " = " << v << ", float " << k;
        }
      }
  }
}

// Like ToByteCase, but with a clamp flag per case, because a float destination can hold values
// outside 0 to 1 and the flag then decides the result. A byte store is bounded whatever the flag.
struct ToFloatCase {
  const char* what;
  PixelConvKernel kernel;
  uint32_t bits;
  uint32_t bytes;
  uint8_t clamp;
  uint8_t colourSpace;
  float want;
};

// Covers what single floats keep or lose: negatives, infinity and NaN pass through while the flag
// is 0 and are bounded only when it is exactly 1.
TEST(ConversionKernelValues, ComponentsToFloats) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Unsigned 32-bit input is scaled by 4294965000 and not by its own maximum, so 0xFFFFFFFF gives
  // slightly more than 1 and stays there without a clamp. With the clamp, NaN becomes 1 and not 0,
  // in line with the byte stores.
  const ToFloatCase cases[] = {
      {"byte 255", convertUnorm8ToFloat32, 255, 1, 0, 0, 1.0f},
      {"unsigned int 0xFFFFFFFF", convertUnorm32ToFloat32, 0xFFFFFFFFu, 4, 0, 0, float(4294967295.0 / 4294965000.0)},
      {"unsigned int 4294965000 is 1", convertUnorm32ToFloat32, 4294965000u, 4, 0, 0, 1.0f},
      {"signed byte -128 is -1", convertSnorm8ToFloat32, 0x80, 1, 0, 0, -1.0f},
      {"int -2^31 is -1", convertSnorm32ToFloat32, 0x80000000u, 4, 0, 0, -1.0f},
      {"-0.5 unclamped", convertFloat32ToFloat32, floatBits(-0.5f), 4, 0, 0, -0.5f},
      {"-0.5 clamped", convertFloat32ToFloat32, floatBits(-0.5f), 4, 1, 0, 0.0f},
      {"clamp flag 2 does not clamp", convertFloat32ToFloat32, floatBits(-0.5f), 4, 2, 0, -0.5f},
      {"clamp flag 255 does not clamp", convertFloat32ToFloat32, floatBits(1.5f), 4, 255, 0, 1.5f},
      {"-0.5 through sRGB", convertFloat32ToFloat32, floatBits(-0.5f), 4, 0, 1, float(-0.5 * 12.92)},
      {"+inf kept", convertFloat32ToFloat32, floatBits(inf), 4, 0, 0, inf},
      {"+inf clamped", convertFloat32ToFloat32, floatBits(inf), 4, 1, 0, 1.0f},
      {"NaN clamped is 1", convertFloat32ToFloat32, floatBits(nan), 4, 1, 0, 1.0f},
      {"a signed source below 0 clamps to 0", convertSnorm16ToFloat32, 0x8000, 2, 1, 0, 0.0f},
      {"1.0 through sRGB is 1 in single precision", convertUnorm8ToFloat32, 255, 1, 1, 1, 1.0f},
  };
  for (const ToFloatCase& c : cases) {
    uint8_t in[4];
    std::memcpy(in, &c.bits, 4);
    // No case expects this value, so a kernel that leaves the float alone is noticed.
    float out = 12345.0f;
    PixelConvImage destination{0, 1, 1, 4, 4, c.colourSpace, &out};
    c.kernel(nullptr, PixelConvImage{0, 1, 1, 4, int32_t(c.bytes), 0, in}, destination, &kOneToOne, c.clamp);
    EXPECT_EQ(out, c.want) << c.what;
  }
  // Unclamped NaN cannot be a row of the table, because NaN compares unequal even to itself and
  // EXPECT_EQ would fail on the right result. It is converted on its own and tested with isnan.
  float out = 0.0f;
  PixelConvImage destination{0, 1, 1, 4, 4, 0, &out};
  const float in = nan;
  convertFloat32ToFloat32(nullptr, PixelConvImage{0, 1, 1, 4, 4, 0, const_cast<float*>(&in)}, destination,
                          &kOneToOne, 0);
  EXPECT_TRUE(std::isnan(out)) << "NaN passes without a clamp";
}

/// One component through a kernel of any family: the source's bits and
/// size, the destination's size and expected bits.
struct OneComponentCase {
  const char* what;
  PixelConvKernel kernel;
  uint32_t bits;
  uint32_t sourceBytes;
  // Also the number of bytes copied back for the comparison, so it must not exceed 4.
  uint32_t destinationBytes;
  uint8_t clamp;
  uint8_t colourSpace;
  // The expected bits without sign extension: -127 as a signed byte is written as 0x81, and
  // -2147483647 as 0x80000001.
  uint32_t want;
};

// Returns the stored component as raw bits in a 32-bit value. One comparison can then serve
// signed, unsigned, narrow and wide destinations alike.
uint32_t convertOneComponent(const OneComponentCase& c) {
  uint8_t in[4];
  std::memcpy(in, &c.bits, 4);
  uint8_t out[4] = {0xA5, 0xA5, 0xA5, 0xA5};
  PixelConvImage destination{0, 1, 1, 4, int32_t(c.destinationBytes), c.colourSpace, out};
  c.kernel(nullptr, PixelConvImage{0, 1, 1, 4, int32_t(c.sourceBytes), 0, in}, destination, &kOneToOne, c.clamp);
  // Starting from 0 clears the bytes that the copy below does not fill, so a one-byte result of
  // 0x81 reads as 0x00000081. The 0xA5 prefill beyond the component is not part of the result.
  uint32_t got = 0;
  std::memcpy(&got, out, c.destinationBytes);
  return got;
}

TEST(ConversionKernelValues, ComponentsIntoEveryNormalisedWidth) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Signed stores are symmetric: -1 becomes -127 or -2147483647, never the lowest value of the
  // type. Halves round to even, 0.5 × 32767 = 16383.5 giving 16384 and 0.5 × 65535 = 32767.5
  // giving 32768. In 32 unsigned bits 1.0 is 4294965000, so 0xFFFFFFFF does not survive a
  // conversion to its own type.
  const OneComponentCase cases[] = {
      {"Snorm8 -128 to Snorm8", convertSnorm8ToSnorm8, 0x80, 1, 1, 0, 0, 0x81},
      {"Snorm8 -64 clamped to Snorm8", convertSnorm8ToSnorm8, 0xC0, 1, 1, 1, 0, 0},
      {"Snorm8 -64 unclamped", convertSnorm8ToSnorm8, 0xC0, 1, 1, 0, 0, 0xC0},
      {"Snorm8 -64, clamp flag 2", convertSnorm8ToSnorm8, 0xC0, 1, 1, 2, 0, 0xC0},
      {"Unorm8 255 to Snorm8", convertUnorm8ToSnorm8, 255, 1, 1, 0, 0, 127},
      {"Unorm8 128 to Snorm8", convertUnorm8ToSnorm8, 128, 1, 1, 0, 0, 64},
      {"Float32 NaN to Snorm8", convertFloat32ToSnorm8, floatBits(nan), 4, 1, 0, 0, 127},
      {"Float32 NaN clamped to Snorm8", convertFloat32ToSnorm8, floatBits(nan), 4, 1, 1, 0, 127},
      {"Float32 -inf to Snorm8", convertFloat32ToSnorm8, floatBits(-inf), 4, 1, 0, 0, 0x81},
      {"Float32 -inf clamped to Snorm8", convertFloat32ToSnorm8, floatBits(-inf), 4, 1, 1, 0, 0},
      {"Float32 0.5 to Snorm16", convertFloat32ToSnorm16, floatBits(0.5f), 4, 2, 0, 0, 16384},
      {"Float32 0.5 to Unorm16", convertFloat32ToUnorm16, floatBits(0.5f), 4, 2, 0, 0, 32768},
      {"Float32 0.5 to Snorm32", convertFloat32ToSnorm32, floatBits(0.5f), 4, 4, 0, 0, 1073741824},
      {"Float32 0.5 to Unorm32", convertFloat32ToUnorm32, floatBits(0.5f), 4, 4, 0, 0, 2147482500},
      {"Float32 +inf to Snorm32", convertFloat32ToSnorm32, floatBits(inf), 4, 4, 0, 0, 2147483647},
      {"Float32 -inf to Snorm32", convertFloat32ToSnorm32, floatBits(-inf), 4, 4, 0, 0, 0x80000001u},
      {"Float32 NaN to Unorm32", convertFloat32ToUnorm32, floatBits(nan), 4, 4, 0, 0, 4294965000u},
      {"Unorm32 0xFFFFFFFF to Unorm32", convertUnorm32ToUnorm32, 0xFFFFFFFFu, 4, 4, 0, 0, 4294965000u},
      {"Snorm32 -2^31 to Snorm32", convertSnorm32ToSnorm32, 0x80000000u, 4, 4, 0, 0, 0x80000001u},
      {"Unorm8 255 to Unorm32", convertUnorm8ToUnorm32, 255, 1, 4, 0, 0, 4294965000u},
      {"sRGB Float32 0.5 to Unorm16", convertFloat32ToUnorm16, floatBits(0.5f), 4, 2, 0, 1, 48192},
      {"sRGB Float32 0.5 to Snorm16", convertFloat32ToSnorm16, floatBits(0.5f), 4, 2, 0, 1, 24096},
      {"sRGB Float32 1.0 to Snorm8", convertFloat32ToSnorm8, floatBits(1.0f), 4, 1, 0, 1, 127},
      {"sRGB Float32 1.0 to Unorm32", convertFloat32ToUnorm32, floatBits(1.0f), 4, 4, 0, 1, 4294965000u},
      {"sRGB Float32 1.0 to Snorm32", convertFloat32ToSnorm32, floatBits(1.0f), 4, 4, 0, 1, 2147483647},
  };
  for (const OneComponentCase& c : cases)
    EXPECT_EQ(convertOneComponent(c), c.want) << c.what;
}

TEST(ConversionKernelSweep, EveryByteIntoEveryPackedField) {
  // Each byte in each component of an RGBA source, the others fixed,
  // against rint(mask × v / 255) per field.
  struct Word {
    const char* what;
    PixelConvKernel kernel;
    uint32_t bytes;
    // The maximum of each field from the highest bits down. Three-field words leave the last entry
    // 0, and the field count keeps the expected word from using it.
    uint16_t masks[4];
    int32_t fields;
  };
  const Word words[] = {
      {"3_3_2", convertUnorm8ToPacked8x3, 1, {7, 7, 3}, 3},
      {"5_6_5", convertUnorm8ToPacked16x3, 2, {31, 63, 31}, 3},
      {"4_4_4_4", convertUnorm8ToPacked16x4, 2, {15, 15, 15, 15}, 4},
      {"5_5_5_1", convertUnorm8ToPacked16x4Int, 2, {31, 31, 31, 1}, 4},
      {"10_10_10_2", convertUnorm8ToPacked32x4, 4, {1023, 1023, 1023, 3}, 4},
  };
  for (const Word& w : words) {
    SCOPED_TRACE(w.what);
    // The channels are listed in reverse, so field 0 takes alpha. A three-field word then holds A,
    // B and G and no red at all, and the sweep of component 0 checks that red leaves it unchanged.
    const PixelConvDescriptor d = {4, 4, {0, 1, 2, 3}, {}, {3, 2, 1, 0},
                                   {w.masks[0], w.masks[1], w.masks[2], w.masks[3]}};
    // The image is a single row of 256 texels in which one component runs through all bytes and
    // the others stay at 40 × k + 17, that is 17, 57, 97 or 137.
    for (int32_t component = 0; component < 4; ++component) {
      std::vector<uint8_t> in(256 * 4);
      for (uint32_t v = 0; v < 256; ++v)
        for (int32_t k = 0; k < 4; ++k)
          in[4 * v + size_t(k)] = uint8_t(k == component ? v : 40 * k + 17);
      std::vector<uint8_t> out(256 * w.bytes);
      PixelConvImage destination{0, 0, 0, 0, int32_t(w.bytes), 0, out.data()};
      w.kernel(nullptr, PixelConvImage{0, 256, 1, 1024, 4, 0, in.data()}, destination, &d, 0);
      for (uint32_t v = 0; v < 256; ++v) {
        uint64_t want = 0;
        for (int32_t f = 0; f < w.fields; ++f) {
          const double value = in[4 * v + size_t(d.dstChannel[f])] / 255.0;
          // Multiplying by mask + 1 shifts the earlier fields up by the width of the next one. For
          // 5_6_5 the word is (f0 × 64 + f1) × 32 + f2. As the masks are all ones and a field
          // never exceeds its mask, the addition cannot carry into a neighbour.
          want = want * (uint64_t(w.masks[f]) + 1) + uint64_t(std::rint(w.masks[f] * value));
        }
        // Cleared first, since words of one or two bytes fill only the low part of it on a
        // little-endian host.
        uint32_t got = 0;
        std::memcpy(&got, out.data() + v * w.bytes, w.bytes);
        ASSERT_EQ(got, uint32_t(want)) << "component " << component << " value " << v;
      }
    }
  }
}

// Converting a type to itself must change nothing except where two codes mean the same value or a
// code lies above the full scale. The test pins those exceptions as well as the identities.
TEST(ConversionKernelSweep, IdentitiesOfTheWiderEncodings) {
  std::vector<uint16_t> shorts(65536), out16(65536);
  std::vector<int16_t> signedShorts(65536), signedOut(65536);
  for (uint32_t v = 0; v < 65536; ++v) {
    shorts[v] = uint16_t(v);
    // The cast maps the upper half of the counter to the negative values, so all 65536 bit
    // patterns occur, -32768 among them.
    signedShorts[v] = int16_t(v);
  }
  runRow(convertUnorm16ToUnorm16, shorts, 1, out16, 1, kOneToOne);
  EXPECT_EQ(out16, shorts);
  runRow(convertSnorm16ToSnorm16, signedShorts, 1, signedOut, 1, kOneToOne);
  // -32768 and -32767 both read as -1, and -1 is stored as -32767. It is the one short that does
  // not come back as itself.
  for (uint32_t v = 0; v < 65536; ++v)
    ASSERT_EQ(signedOut[v], signedShorts[v] == -32768 ? -32767 : signedShorts[v]) << signedShorts[v];
  std::vector<uint8_t> bytes(256);
  for (int v = 0; v < 256; ++v)
    bytes[size_t(v)] = uint8_t(v);
  std::vector<uint16_t> widened(256);
  runRow(convertUnorm8ToUnorm16, bytes, 1, widened, 1, kOneToOne);
  // The reverse of the 16-to-8-bit identity: v / 255 × 65535 is exactly 257 × v, so 255 becomes
  // 65535 and no rounding is left to chance.
  for (int v = 0; v < 256; ++v)
    ASSERT_EQ(widened[size_t(v)], 257 * v);
  // Unsigned 32-bit values are their own image up to the full scale
  // 4294965000; every 4099th value and the ends.
  std::vector<uint32_t> words, out32;
  // The counter has 64 bits because the limit lies only 2295 below the largest 32-bit value. A
  // step of 4099 from near the limit could wrap a 32-bit counter round to small numbers and the
  // loop would not end.
  for (uint64_t v = 0; v <= 4294965000u; v += 4099)
    words.push_back(uint32_t(v));
  words.push_back(4294965000u);
  out32.resize(words.size());
  runRow(convertUnorm32ToUnorm32, words, 1, out32, 1, kOneToOne);
  EXPECT_EQ(out32, words);
}

// Unlike the byte destination, a float keeps the whole sum of white, 3.0, unless the clamp flag is
// 1. With sRGB and no clamp the curve is applied to that 3.0 and gives about 1.61.
TEST(ConversionKernelValues, LuminanceSumIntoFloats) {
  const PixelConvDescriptor rgbToLuminance = {3, 1, {0, 1, 2}, {}, {0}, {}};
  std::vector<float> out(1);
  const std::vector<float> white = {1.0f, 1.0f, 1.0f};
  runRow(convertFloat32ToFloat32LuminanceSum, white, 3, out, 1, rgbToLuminance, 0);
  EXPECT_EQ(out[0], 3.0f);
  runRow(convertFloat32ToFloat32LuminanceSum, white, 3, out, 1, rgbToLuminance, 1);
  EXPECT_EQ(out[0], 1.0f);
  runRow(convertFloat32ToFloat32LuminanceSum, white, 3, out, 1, rgbToLuminance, 0, 1);
  EXPECT_EQ(out[0], float(1.055 * std::pow(3.0, 0.41666) - 0.055));
}

TEST(ConversionKernelValues, ComponentsIntoPackedWords) {
  // (1.0, 0.5, 0.25) into 5_6_5 of RGB and into 2_10_10_10_REV of RGB,
  // whose spare top field carries R.
  const std::vector<float> texel = {1.0f, 0.5f, 0.25f};
  std::vector<uint16_t> word16(1);
  // 1.0 fills red with 31, 0.5 × 63 = 31.5 rounds to the even 32, and 0.25 × 31 = 7.75 rounds to
  // 8. The word is 31 << 11 | 32 << 5 | 8 = 0xFC08.
  runRow(convertFloat32ToPacked16x3, texel, 3, word16, 1, {3, 3, {0, 1, 2}, {}, {0, 1, 2}, {31, 63, 31}});
  EXPECT_EQ(word16[0], 0xFC08);
  std::vector<uint32_t> word32(1);
  // The destination list names red twice, for the two-bit top field and for the lowest one. From
  // the top the word is R, B, G, R: 3, then 255.75 rounded to 256, then 511.5 rounded to the even
  // 512, then 1023.
  const PixelConvDescriptor spare = {3, 4, {0, 1, 2}, {}, {0, 2, 1, 0}, {3, 1023, 1023, 1023}};
  runRow(convertFloat32ToPacked32x4, texel, 3, word32, 1, spare);
  EXPECT_EQ(word32[0], (3u << 30) + (256u << 20) + (512u << 10) + 1023u);
  runRow(convertFloat32ToPacked32x4Int, texel, 3, word32, 1, spare);
  EXPECT_EQ(word32[0], (3u << 30) + (256u << 20) + (512u << 10) + 1023u) << "the Int twin";
  // A packed destination clamps a float source whatever the flag: -1 and
  // NaN give 0 and the field's maximum.
  const std::vector<float> outOfRange = {-1.0f, std::numeric_limits<float>::quiet_NaN(), 2.0f, 0.0f};
  std::vector<uint16_t> word4444(1);
  // No clamp argument is passed, so the flag is 0. The fields still come out as 0, 15, 15 and 0,
  // or 0x0FF0, because a field has no room for a value outside its range.
  runRow(convertFloat32ToPacked16x4, outOfRange, 4, word4444, 1,
         {4, 4, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {15, 15, 15, 15}});
  EXPECT_EQ(word4444[0], 0x0FF0);
  // A red-only source packs G and B as 0 and A as its maximum.
  std::vector<uint8_t> red = {255};
  // The source fills only channel 0. The other fields fall back on the defaults (0, 0, 0, 1),
  // which gives 15, 0, 0, 15.
  runRow(convertUnorm8ToPacked16x4, red, 1, word4444, 1, {1, 4, {0}, {}, {0, 1, 2, 3}, {15, 15, 15, 15}});
  EXPECT_EQ(word4444[0], 0xF00F);
}

// ---- Traversal ------------------------------------------------------------

TEST(ConversionKernelTraversal, StridesCountsAndSizes) {
  // Two rows of two RGBA texels stored bottom-up with 2 bytes of padding
  // between texels, into an exactly sized tight destination.
  std::vector<uint8_t> source = {
      9, 10, 11, 12, 0xEE, 0xEE, 13, 14, 15, 16, 0xEE, 0xEE, // row 1
      1, 2, 3, 4, 0xEE, 0xEE, 5, 6, 7, 8, 0xEE, 0xEE,       // row 0
  };
  std::vector<uint8_t> destination(16);
  // The data pointer names row 0, which lies second in memory, and the row stride of -12 leads
  // back to row 1. The texel stride of 6 steps over the two 0xEE bytes, which must not show up in
  // the output.
  const PixelConvImage in{0, 2, 2, -12, 6, 0, source.data() + 12};
  // The strides of 8 and 4 are tight, so the 16 bytes are filled exactly. Width and height are 0
  // here as well; the 2 × 2 extent is the source's.
  PixelConvImage out{0, 0, 0, 8, 4, 0, destination.data()};
  convertUnorm8ToUnorm8(nullptr, in, out, &kRgbaToRgba, 0);
  EXPECT_EQ(destination, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));

  // Height 0 or a destination count outside 1 to 4 writes nothing; a
  // source count of 0 writes (0, 0, 0, 1).
  std::vector<uint8_t> untouched(16, 0xA5);
  // One guarded buffer is shared by the two conversions that must store nothing and is checked
  // after both. The zero-source conversion comes last because it does write to it.
  PixelConvImage guard{0, 0, 0, 8, 4, 0, untouched.data()};
  convertUnorm8ToUnorm8(nullptr, PixelConvImage{0, 2, 0, 8, 4, 0, source.data()}, guard, &kRgbaToRgba, 0);
  const PixelConvDescriptor noDestination = {4, 0, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {}};
  convertUnorm8ToUnorm8(nullptr, PixelConvImage{0, 2, 1, 8, 4, 0, source.data()}, guard, &noDestination, 0);
  EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0xA5));
  const PixelConvDescriptor noSource = {0, 4, {}, {}, {0, 1, 2, 3}, {}};
  convertUnorm8ToUnorm8(nullptr, PixelConvImage{0, 1, 1, 4, 4, 0, source.data()}, guard, &noSource, 0);
  EXPECT_EQ(std::vector<uint8_t>(untouched.begin(), untouched.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 255}));
}

TEST(ConversionKernelTraversal, ThreeComponentsIntoAnRgbxTexelKeepItsFourthComponent) {
  // RGB of each padded surface's own component type, through the cell of
  // the table: the fourth component stays as it was.
  struct Case {
    FormatId row, surface;
    uint32_t componentBytes;
  };
  // Each entry pairs a row format with a surface and gives the bytes per component, 4 or 1, from
  // which the sizes of the three-component source and of the four-component destination are worked
  // out.
  const Case cases[] = {{48, 342, 4}, {46, 363, 4}, {42, 383, 1}, {41, 382, 1}, {41, 396, 1}, {45, 362, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.surface);
    const PixelRouteEntry& cell = unpackRouteTable[c.row][c.surface - kFirstRouteColumn];
    // The route has to be a real conversion. With the unsupported kernel or a plain row copy in
    // the cell, the check of the fourth component would say nothing about a three-component store.
    ASSERT_NE(cell.kernel, unsupportedConversionKernel);
    ASSERT_NE(cell.kernel, copyPixelRows);
    uint8_t in[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint8_t out[16];
    std::memset(out, 0xA5, sizeof out);
    const int32_t texel = int32_t(4 * c.componentBytes);
    PixelConvImage destination{int16_t(c.surface), 1, 1, texel, texel, 0, out};
    cell.kernel(nullptr, PixelConvImage{int16_t(c.row), 1, 1, texel, int32_t(3 * c.componentBytes), 0, in},
                destination, cell.descriptor, 0);
    // Only the bytes of the fourth component are examined. The values of the first three are left
    // to other tests, so the source bytes can be an arbitrary count from 1 to 12.
    for (uint32_t b = 3 * c.componentBytes; b < 4 * c.componentBytes; ++b)
      EXPECT_EQ(out[b], 0xA5) << "byte " << b;
  }
}

TEST(ConversionKernelTraversal, IntTwinsMatchTheirPlainTwins) {
  // Every 16-bit word through both twins.
  const PixelConvDescriptor fields = {3, 4, {2, 1, 0}, {31, 63, 31}, {0, 1, 2, 3}, {}};
  std::vector<uint16_t> words(65536);
  for (uint32_t v = 0; v < 65536; ++v)
    words[v] = uint16_t(v);
  std::vector<uint8_t> plain(65536 * 4), twin(65536 * 4);
  runRow(convertPacked16x3ToUnorm8, words, 1, plain, 4, fields);
  runRow(convertPacked16x3IntToUnorm8, words, 1, twin, 4, fields);
  EXPECT_EQ(plain, twin);
  // A layout with its one-bit field on top: field 0 has the mask 1 and goes to alpha, and the
  // three five-bit fields follow as blue, green and red.
  const PixelConvDescriptor four = {4, 4, {3, 2, 1, 0}, {1, 31, 31, 31}, {0, 1, 2, 3}, {}};
  runRow(convertPacked16x4ToUnorm8, words, 1, plain, 4, four);
  runRow(convertPacked16x4IntToUnorm8, words, 1, twin, 4, four);
  EXPECT_EQ(plain, twin);
}

TEST(ConversionKernelTraversal, IntTwinsMatchTheirPlainTwinsOnRandomFloats) {
  // Floats spread over [-0.5, 1.5] with NaN and infinities among them,
  // through each packed destination's twins.
  std::vector<float> in(4 * 4096);
  uint32_t state = 12345;
  for (float& f : in) {
    // A linear congruential step in unsigned arithmetic, where overflow wraps by definition. The
    // sequence is therefore the same on every platform, and a failure can be repeated.
    state = state * 1664525u + 1013904223u;
    // The top 24 bits are used, which a float holds exactly. Dividing by 2^24 gives a value in [0,
    // 1), stretched to [-0.5, 1.5), so about half of the inputs lie outside the range of the
    // fields.
    f = float(state >> 8) / float(1u << 24) * 2.0f - 0.5f;
  }
  // The three special values land in different texels, 1, 2 and 3, so none of them can hide the
  // effect of another within one word.
  in[5] = std::numeric_limits<float>::quiet_NaN();
  in[9] = std::numeric_limits<float>::infinity();
  in[14] = -std::numeric_limits<float>::infinity();
  struct Twins {
    PixelConvKernel plain, twin;
    PixelConvDescriptor descriptor;
  };
  const Twins twins[] = {
      {convertFloat32ToPacked32x4, convertFloat32ToPacked32x4Int,
       {4, 4, {0, 1, 2, 3}, {}, {3, 2, 1, 0}, {3, 1023, 1023, 1023}}},
      {convertFloat32ToPacked16x4, convertFloat32ToPacked16x4Int,
       {4, 4, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {31, 31, 31, 1}}},
      {convertFloat32ToPacked16x3, convertFloat32ToPacked16x3Int, {4, 3, {0, 1, 2, 3}, {}, {2, 1, 0}, {31, 63, 31}}},
      {convertFloat32ToPacked8x3, convertFloat32ToPacked8x3Int, {4, 3, {0, 1, 2, 3}, {}, {0, 1, 2}, {7, 7, 3}}},
  };
  for (const Twins& t : twins) {
    // The words are held in 32 bits even for the 8- and 16-bit layouts, so the destination's texel
    // stride is 4. The bytes that a narrow word does not reach stay 0 in both vectors, and a store
    // beyond the word by one twin alone would show.
    std::vector<uint32_t> plain(4096), twin(4096);
    runRow(t.plain, in, 4, plain, 1, t.descriptor);
    runRow(t.twin, in, 4, twin, 1, t.descriptor);
    EXPECT_EQ(plain, twin);
  }
}

} // namespace
} // namespace qa::pixel

namespace qa::pixel {
namespace {

// RGB bytes into the padded RGBX 8_8_8_8_REV word through the cell of the
// table, and through another descriptor (the general byte shuffle); the
// sRGB values from the encoding 1.055 × v^0.41666 − 0.055 worked by hand.
TEST(PaddedWordKernel, ThreePathsByColourSpaceAndDescriptor) {
  const PixelRouteEntry& cell = unpackRouteTable[42][319 - kFirstRouteColumn];
  // The expectations below describe this one kernel, so its presence in the cell is a precondition
  // of the whole test. The descriptor is checked too, since several cases pass it on.
  ASSERT_EQ(cell.kernel, convertRgbUnsignedByteToPacked32x4);
  ASSERT_NE(cell.descriptor, nullptr);
  // RGB bytes read as B, G, R; the word's bytes from the top: A, R, G, B.
  const PixelConvDescriptor other = {3, 4, {2, 1, 0}, {}, {3, 0, 1, 2}, {255, 255, 255, 255}};
  struct Case {
    const char* what;
    const PixelConvDescriptor* descriptor;
    uint8_t colourSpace;
    uint8_t in[3];
    uint8_t want[4];
  };
  // The padding byte depends on the path. Without encoding the cell's descriptor gives 255; with
  // sRGB it holds the encoded red, so red 255 gives 255, green alone gives 0 and red 1 gives 13 in
  // both places.
  const Case cases[] = {
      {"the fixed shuffle pads with 255", cell.descriptor, 0, {16, 32, 48}, {16, 32, 48, 255}},
      {"sRGB red: encoded, padding red", cell.descriptor, 1, {255, 0, 0}, {255, 0, 0, 255}},
      {"sRGB green: padding red 0", cell.descriptor, 1, {0, 255, 0}, {0, 255, 0, 0}},
      {"sRGB red byte 1 encodes to 13", cell.descriptor, 1, {1, 0, 0}, {13, 0, 0, 13}},
      {"the general shuffle", &other, 0, {16, 32, 48}, {16, 32, 48, 255}},
      {"the general shuffle, other bytes", &other, 0, {1, 2, 3}, {1, 2, 3, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t in[3] = {c.in[0], c.in[1], c.in[2]};
    uint8_t out[4] = {0xA5, 0xA5, 0xA5, 0xA5};
    PixelConvImage destination{319, 1, 1, 4, 4, c.colourSpace, out};
    // The kernel comes from the cell but the descriptor from the case, since it is the descriptor
    // together with the colour space that selects the path being tested.
    cell.kernel(nullptr, PixelConvImage{42, 1, 1, 3, 3, 0, in}, destination, c.descriptor, 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(c.want, c.want + 4));
  }
  // A descriptor whose destination channels name the quad in memory order
  // from the top: q = (R, G, B, 255) stored as R << 24 | G << 16 | B << 8 | 255.
  const PixelConvDescriptor straight = {3, 4, {0, 1, 2}, {}, {0, 1, 2, 3}, {255, 255, 255, 255}};
  uint8_t in[3] = {16, 32, 48};
  uint8_t out[4] = {};
  PixelConvImage destination{319, 1, 1, 4, 4, 0, out};
  cell.kernel(nullptr, PixelConvImage{42, 1, 1, 3, 3, 0, in}, destination, &straight, 0);
  // The word is 0x102030FF, and a little-endian host stores its lowest byte first: 255, then 48,
  // 32 and 16.
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{255, 48, 32, 16}));

  // Width or height 0 stores nothing.
  uint8_t untouched[4] = {0xA5, 0xA5, 0xA5, 0xA5};
  PixelConvImage guard{319, 1, 1, 4, 4, 0, untouched};
  // The width is 0 in the first call and the height in the second, each with the other at 1, so
  // both bounds are tested separately. The destination still says 1 × 1, which must not cause a
  // store.
  cell.kernel(nullptr, PixelConvImage{42, 0, 1, 3, 3, 0, in}, guard, cell.descriptor, 0);
  cell.kernel(nullptr, PixelConvImage{42, 1, 0, 3, 3, 0, in}, guard, cell.descriptor, 0);
  EXPECT_EQ(std::vector<uint8_t>(untouched, untouched + 4), std::vector<uint8_t>(4, 0xA5));
}

} // namespace
} // namespace qa::pixel

namespace qa::pixel {
namespace {

/// One texel of \p in through the unpack cell (row, surface) into a
/// destination texel of \p outBytes prefilled with 0xA5.
std::vector<uint8_t> expandOneLuminance(FormatId row, FormatId surface, const void* in, int32_t inBytes,
                                        int32_t outBytes, uint8_t clamp = 0, uint8_t colourSpace = 0) {
  const PixelRouteEntry& cell = unpackRouteTable[row][surface - kFirstRouteColumn];
  // Confirms that the pair really belongs to the luminance family. The expectation does not stop
  // the helper, so a wrong family is reported together with the conversion's own result.
  EXPECT_EQ(unpackCellFamily(row, surface - kFirstRouteColumn), RouteFamily::LuminanceAndPackedField);
  // The prefill is returned with the result. A case in which the kernel leaves bytes alone has to
  // list them as 0xA5 in its expected vector.
  std::vector<uint8_t> out(size_t(outBytes), 0xA5);
  PixelConvImage destination{int16_t(surface), 1, 1, outBytes, outBytes, colourSpace, out.data()};
  cell.kernel(nullptr, PixelConvImage{int16_t(row), 1, 1, inBytes, inBytes, 0, const_cast<void*>(in)}, destination,
              cell.descriptor, clamp);
  return out;
}

// Gives the values as the host lays them out in memory, so expected words and floats can be
// compared byte by byte with an output buffer. The elements of an initializer list are contiguous,
// which allows a single copy.
template <class T> std::vector<uint8_t> luminanceBytesOf(std::initializer_list<T> values) {
  std::vector<uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}

// Luminance into packed and float surfaces, the values worked from the
// readers' scales, the clamp rules and the rounding of mask × value.
TEST(LuminanceExpansion, WorkedValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    FormatId row, surface;
    // The lengths of the input and of the expected vector double as the source and destination
    // texel sizes, so each must be complete, with the untouched bytes included.
    std::vector<uint8_t> in;
    uint8_t clamp;
    std::vector<uint8_t> want;
  };
  // Signed byte 64 gives 128.504 of 255, hence 129. In 5_5_5_1 a half gives 15.5, hence 16, while
  // the one-bit alpha gets 0.5, which rounds to the even 0; without a source alpha the bit is 1.
  // The unsigned int maximum reads as exactly 1 here, whereas convertUnorm32ToFloat32 gives
  // slightly more than 1 for it.
  const Case cases[] = {
      {"unsigned byte 128 into 5_6_5", 259, 314, {128}, 0, luminanceBytesOf<uint16_t>({0x8410})},
      {"byte 127 fills every field", 258, 314, {127}, 0, luminanceBytesOf<uint16_t>({0xFFFF})},
      {"byte -1 gives 0", 258, 314, {0xFF}, 0, luminanceBytesOf<uint16_t>({0})},
      {"byte -127 gives 0", 258, 314, {0x81}, 0, luminanceBytesOf<uint16_t>({0})},
      {"byte -128 gives 0", 258, 314, {0x80}, 0, luminanceBytesOf<uint16_t>({0})},
      {"byte luminance-alpha (64, -128) into RGBA bytes", 266, 322, {64, 0x80}, 0, {129, 129, 129, 0}},
      {"float luminance-alpha halves into 5_5_5_1", 273, 318, luminanceBytesOf<float>({0.5f, 0.5f}), 0,
       luminanceBytesOf<uint16_t>({16 << 11 | 16 << 6 | 16 << 1 | 0})},
      {"float luminance half alone: alpha 1", 265, 318, luminanceBytesOf<float>({0.5f}), 0,
       luminanceBytesOf<uint16_t>({16 << 11 | 16 << 6 | 16 << 1 | 1})},
      {"float 2.0 into 2_10_10_10_REV", 265, 326, luminanceBytesOf<float>({2.0f}), 0,
       luminanceBytesOf<uint32_t>({3u << 30 | 1023u << 20 | 1023u << 10 | 1023u})},
      {"NaN fills every field", 273, 326, luminanceBytesOf<float>({nan, nan}), 0,
       luminanceBytesOf<uint32_t>({3u << 30 | 1023u << 20 | 1023u << 10 | 1023u})},
      {"float -2.0 into RGBA floats, clamp 0", 265, 328, luminanceBytesOf<float>({-2.0f}), 0,
       luminanceBytesOf<float>({-2.0f, -2.0f, -2.0f, 1.0f})},
      {"float -2.0 into RGBA floats, clamp 1", 265, 328, luminanceBytesOf<float>({-2.0f}), 1,
       luminanceBytesOf<float>({0.0f, 0.0f, 0.0f, 1.0f})},
      {"short -32768 into RGBA floats reads -1", 260, 328, luminanceBytesOf<int16_t>({-32768}), 0,
       luminanceBytesOf<float>({-1.0f, -1.0f, -1.0f, 1.0f})},
      {"unsigned int maximum is exactly 1", 263, 337, luminanceBytesOf<uint32_t>({4294967295u}), 0,
       luminanceBytesOf<float>({1.0f})},
      {"float luminance into the luminance float surface clamps on request", 265, 337,
       luminanceBytesOf<float>({3.0f}), 1, luminanceBytesOf<float>({1.0f})},
      {"into the alpha float surface only alpha", 259, 339, {7}, 0, luminanceBytesOf<float>({1.0f})},
      {"into RGBX floats the fourth float is kept", 261, 342, luminanceBytesOf<uint16_t>({65535}), 0,
       [] {
         // Builds 16 bytes: three floats of 1.0 and the four prefill bytes of the fourth float. A
         // float list could not state those bytes as plainly.
         std::vector<uint8_t> v = luminanceBytesOf<float>({1.0f, 1.0f, 1.0f});
         v.insert(v.end(), 4, 0xA5);
         return v;
       }()},
      {"into the padded word the padding holds red", 259, 319, {0x40}, 0, {0x40, 0x40, 0x40, 0x40}},
      {"int luminance-alpha into 4_4_4_4", 270, 316, luminanceBytesOf<int32_t>({2147483647, -5}), 0,
       luminanceBytesOf<uint16_t>({0xFFF0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A comparison of whole vectors, so a wrong byte anywhere in the texel fails the case, padding
    // included.
    EXPECT_EQ(expandOneLuminance(c.row, c.surface, c.in.data(), int32_t(c.in.size()), int32_t(c.want.size()),
                                 c.clamp),
              c.want);
  }
}

// sRGB destinations encode red, green and blue, never alpha: 255 stays 255
// (the literal exponent gives 0.9999999999999999, which rounds up), 1
// becomes 13, and every byte lies within one step of the standard curve.
TEST(LuminanceExpansion, SrgbEncodingOfEveryByte) {
  for (uint32_t b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    // Luminance and alpha hold the same byte. The output then shows directly which channels were
    // encoded: the first three follow the curve and the fourth must still equal the input.
    const uint8_t in[2] = {uint8_t(b), uint8_t(b)};
    const std::vector<uint8_t> out = expandOneLuminance(267, 322, in, 2, 4, 0, 1);
    const double v = b / 255.0;
    // The reference uses the standard exponent 1 / 2.4 in place of the literal 0.41666, so it is
    // independent of the kernel's formula. The price is a tolerance of one step, as the two curves
    // can round to neighbouring bytes.
    const double s = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    const int reference = int(std::lround(s * 255.0));
    EXPECT_LE(std::abs(int(out[0]) - reference), 1);
    EXPECT_EQ(out[1], out[0]);
    EXPECT_EQ(out[2], out[0]);
    EXPECT_EQ(out[3], b) << "alpha is not encoded";
  }
  const uint8_t white = 255, one = 1;
  // These two are exact where the loop allows a step of error. The source has luminance only, so
  // alpha is 255 in both results, even for the dark texel.
  EXPECT_EQ(expandOneLuminance(259, 322, &white, 1, 4, 0, 1), (std::vector<uint8_t>{255, 255, 255, 255}));
  EXPECT_EQ(expandOneLuminance(259, 322, &one, 1, 4, 0, 1), (std::vector<uint8_t>{13, 13, 13, 255}));
}

// The destination describes a 1 × 1 image in both calls, so an unchanged buffer shows that the
// source's zero width or height alone ends the work.
TEST(LuminanceExpansion, EmptyImagesWriteNothing) {
  const PixelRouteEntry& cell = unpackRouteTable[259][322 - kFirstRouteColumn];
  const uint8_t in[1] = {9};
  uint8_t out[4] = {0xA5, 0xA5, 0xA5, 0xA5};
  PixelConvImage destination{322, 1, 1, 4, 4, 0, out};
  cell.kernel(nullptr, PixelConvImage{259, 0, 1, 1, 1, 0, const_cast<uint8_t*>(in)}, destination, cell.descriptor, 0);
  cell.kernel(nullptr, PixelConvImage{259, 1, 0, 1, 1, 0, const_cast<uint8_t*>(in)}, destination, cell.descriptor, 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(4, 0xA5));
}

} // namespace
} // namespace qa::pixel

namespace qa::pixel {
namespace {

/// One texel through the cell of \p row and \p surface: the unpack cell
/// reads the row's layout, the pack cell the surface's.
std::vector<uint8_t> convertOneThroughCell(bool unpack, FormatId row, FormatId surface, uint32_t word,
                                           uint8_t clamp = 0, uint8_t colourSpace = 0) {
  // The two tables are indexed alike, by row format and surface column, but run in opposite
  // directions. The same pair can therefore hold different kernels in each.
  const RouteTable& table = unpack ? unpackRouteTable : packRouteTable;
  const PixelRouteEntry& cell = table[row][surface - kFirstRouteColumn];
  // For unpacking the row is the source and the surface the destination; for packing it is the
  // reverse. The remaining code uses only from and to, so the direction is settled here.
  const FormatId from = unpack ? row : surface, to = unpack ? surface : row;
  const int32_t inBytes = lookupFormatInfo(from)->bytesPerPixel, outBytes = lookupFormatInfo(to)->bytesPerPixel;
  std::vector<uint8_t> in(static_cast<size_t>(inBytes)), out(static_cast<size_t>(outBytes), 0);
  // Copies the low bytes of the word on a little-endian host. The source texel may have at most 4
  // bytes, since no more can be read from the word.
  std::memcpy(in.data(), &word, size_t(inBytes));
  PixelConvImage source{int16_t(from), 1, 1, inBytes, inBytes, 0, in.data()};
  PixelConvImage destination{int16_t(to), 1, 1, outBytes, outBytes, colourSpace, out.data()};
  cell.kernel(nullptr, source, destination, cell.descriptor, clamp);
  return out;
}

// Lays the values out one after another in host order, as the expected bytes of floats or words.
// Each value is copied on its own, to the offset i × sizeof(T).
template <class T> std::vector<uint8_t> bytesOfValues(std::initializer_list<T> values) {
  std::vector<uint8_t> bytes(values.size() * sizeof(T));
  size_t i = 0;
  for (T v : values)
    std::memcpy(bytes.data() + sizeof(T) * i++, &v, sizeof(T));
  return bytes;
}

TEST(PackedFieldKernels, WorkedValues) {
  // 16/31 and 32/63 divided in single precision.
  const float f16of31 = 0.516129016876220703125f, f32of63 = 0.507936537265777587890625f;
  // The flag unpack decides how the two ids are read: the word is in the row's layout when it is
  // true and in the surface's when it is false.
  struct Case {
    const char* what;
    bool unpack;
    FormatId row, surface;
    uint32_t word;
    uint8_t clamp, colourSpace;
    std::vector<uint8_t> want;
  };
  // With 5_5_5_1 going into 2_10_10_10_REV, alpha 1 becomes 3 in the two top bits, hence a last
  // byte of 0xC0, and alpha 0 leaves 0x3F there. In RGB 2_10_10_10_REV the top field is skipped:
  // blue 512 gives 128, green 0 and red 1023 gives 255. Packing white into luminance sums to 3.0
  // unless clamped.
  const Case cases[] = {
      {"5_6_5 surface all ones into RGBA floats", false, 79, 314, 0xFFFF, 0, 0,
       bytesOfValues<float>({1.0f, 1.0f, 1.0f, 1.0f})},
      {"5_6_5 surface 0x8410 into RGBA floats", false, 79, 314, 0x8410, 0, 0,
       bytesOfValues<float>({f16of31, f32of63, f16of31, 1.0f})},
      {"4_4_4_4 white into float luminance sums to 3", false, 265, 316, 0xFFFF, 0, 0, bytesOfValues<float>({3.0f})},
      {"4_4_4_4 white into float luminance clamped", false, 265, 316, 0xFFFF, 1, 0, bytesOfValues<float>({1.0f})},
      {"5_6_5 into float luminance-alpha: alpha 1", false, 273, 314, 0, 0, 0, bytesOfValues<float>({0.0f, 1.0f})},
      {"RGB 2_10_10_10_REV ignores the top bits", true, 56, 322, 0xC0000000u | 512u << 20 | 1023u, 0, 0,
       {255, 0, 128, 255}},
      {"RGB 3_3_2 0xFF fills 5_6_5", true, 49, 314, 0xFF, 0, 0, {0xFF, 0xFF}},
      {"RGB 3_3_2 0x00", true, 49, 314, 0x00, 0, 0, {0x00, 0x00}},
      {"5_5_5_1 alpha 1 into the two alpha bits", true, 81, 327, 0x0001, 0, 0, {0, 0, 0, 0xC0}},
      {"5_5_5_1 alpha 0", true, 81, 327, 0xFFFE, 0, 0, {0xFF, 0xFF, 0xFF, 0x3F}},
      {"RGBA 8_8_8_8_REV surface into RGB 8_8_8_8_REV: red again on top", false, 53, 322, 0x44332211u, 0, 0,
       {0x11, 0x22, 0x33, 0x11}},
      {"RGB_INTEGER 3_3_2 red 7 is 31 in 5_6_5", true, 152, 314, 0xE0, 0, 0, {0x00, 0xF8}},
      {"sRGB: 5_6_5 green 63 stores 255", true, 50, 322, 0x07E0, 0, 1, {0, 255, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(convertOneThroughCell(c.unpack, c.row, c.surface, c.word, c.clamp, c.colourSpace), c.want);
  }
}

// Checks the choice of kernel and converts nothing: function pointers from the tables are compared
// with the expected ones. A wrong choice could otherwise go unnoticed where a slower or more
// general kernel gives the same bytes.
TEST(PackedFieldKernels, SameLayoutPairsCopyAndIntegerPairsRepack) {
  struct Case {
    const char* what;
    bool unpack;
    FormatId row, surface;
    PixelConvKernel want;
  };
  // The choice depends on the direction. The pair of row 86 and surface 319 is a plain copy when
  // unpacking but a conversion when packing.
  const Case cases[] = {
      {"RGB_SNORM 5_6_5 into 5_6_5", true, 229, 314, copyPixelRows},
      {"ABGR 4_4_4_4_REV into RGBA 4_4_4_4", true, 116, 316, copyPixelRows},
      {"BGR 5_6_5_REV into 5_6_5 converts", true, 68, 314, convertPacked16x3ToPacked16x3},
      {"RGBA 8_8_8_8_REV into the padded word", true, 86, 319, copyPixelRows},
      {"the padded word into RGBA 8_8_8_8_REV converts", false, 86, 319, convertPacked32x4ToPacked32x4},
      {"RGBA_INTEGER 4_4_4_4 into the integer word repacks", true, 136, 390, repackPacked16x4ToPacked32x4},
      {"RGBA_INTEGER 2_10_10_10_REV and the integer word copy", true, 143, 390, copyPixelRows},
      {"the RGBA word into BGRA 8_8_8_8_REV swaps red and blue", false, 102, 322, swapRedBlue32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RouteTable& table = c.unpack ? unpackRouteTable : packRouteTable;
    EXPECT_EQ(table[c.row][c.surface - kFirstRouteColumn].kernel, c.want);
  }
}

} // namespace
} // namespace qa::pixel

namespace qa::pixel {
namespace {

// The byte shuffles, floats into bytes and bytes into packed words over
// many random texels and descriptors of every shape (full counts, fewer
// components, shared channels, counts outside 1 to 4, padded texels and
// rows), against the channel quad of the contract: the source components
// read from the last to the first into (0, 0, 0, 1), the destination
// components taken from it by channel.

struct ShapeCase {
  const char* what;
  PixelConvDescriptor descriptor;
  // Texel sizes in elements, not bytes; runShape multiplies them by the element sizes. A size
  // above the component count leaves padding inside each texel, as with 6 and 5 for four
  // components.
  int32_t sourceTexel, destinationTexel;
};

/// The per-texel component counts a descriptor reads and writes.
int32_t readCount(const PixelConvDescriptor& d) { return d.srcCount >= 1 && d.srcCount <= 4 ? d.srcCount : 0; }
// Counts outside 1 to 4 are treated as 0 on both sides. The reference loops then do nothing, so
// the source yields the default quad and the destination keeps its guard bytes.
int32_t writtenCount(const PixelConvDescriptor& d) { return d.dstCount >= 1 && d.dstCount <= 4 ? d.dstCount : 0; }

// With the channels {0, 0, 1, 3}, components 0 and 1 both aim at red; component 0 wins, and blue
// keeps its default 0. In the shape with one source component, {2, 0, 3, 1} picks blue, red, alpha
// and green, so only the second byte carries the source and the texel is 0, R, 255, 0.
const ShapeCase kComponentShapes[] = {
    {"RGBA into BGRA", {4, 4, {0, 1, 2, 3}, {}, {2, 1, 0, 3}, {}}, 4, 4},
    {"RGBA into RGBA", {4, 4, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {}}, 4, 4},
    {"RGBA into ABGR, padded texels", {4, 4, {0, 1, 2, 3}, {}, {3, 2, 1, 0}, {}}, 6, 5},
    {"a shared channel: the first component wins", {4, 4, {0, 0, 1, 3}, {}, {0, 1, 2, 3}, {}}, 4, 4},
    {"four components, none of them alpha: alpha 1", {4, 4, {0, 1, 2, 0}, {}, {3, 2, 1, 0}, {}}, 4, 4},
    {"RGB into RGBA takes alpha 1", {3, 4, {0, 1, 2}, {}, {0, 1, 2, 3}, {}}, 3, 4},
    {"RGB into RGB", {3, 3, {0, 1, 2}, {}, {0, 1, 2}, {}}, 3, 3},
    {"RGBA into BGR", {4, 3, {0, 1, 2, 3}, {}, {2, 1, 0}, {}}, 4, 3},
    {"luminance-alpha into RGBA", {2, 4, {0, 3}, {}, {0, 1, 2, 3}, {}}, 2, 4},
    {"a red source with a missing blue into four", {1, 4, {0}, {}, {2, 0, 3, 1}, {}}, 1, 4},
    {"a source count of 5 reads nothing", {5, 4, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {}}, 4, 4},
    {"a destination count of 0 writes nothing", {4, 0, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {}}, 4, 4},
};

// 37 is not a multiple of 4, 8 or 16, so a kernel that takes texels in blocks also has a remainder
// to handle in every row. Three rows make the row strides count.
constexpr int32_t kShapeWidth = 37, kShapeHeight = 3;
constexpr uint8_t kShapeGuard = 0xC3;

/// Runs \p kernel over a kShapeWidth × kShapeHeight image of \p c's
/// texels, each row padded by 3 bytes, the destination prefilled with guard
/// bytes; the element sizes are those of one source component and one
/// destination component or word.
std::vector<uint8_t> runShape(PixelConvKernel kernel, const ShapeCase& c, const std::vector<uint8_t>& in,
                              int32_t elementBytes, int32_t outElementBytes) {
  // Both strides are in bytes. For packed destinations the element is a whole word and the texel
  // holds one of them.
  const int32_t inStride = c.sourceTexel * elementBytes, outStride = c.destinationTexel * outElementBytes;
  // The 3 extra bytes per row belong to no texel and must keep the guard value. They also make the
  // row stride odd or at least not a multiple of the word size, so rows after the first can start
  // unaligned.
  std::vector<uint8_t> out(size_t(kShapeHeight) * (kShapeWidth * outStride + 3), kShapeGuard);
  const PixelConvImage source{0, kShapeWidth, kShapeHeight, kShapeWidth * inStride + 3, inStride, 0,
                              const_cast<uint8_t*>(in.data())};
  PixelConvImage destination{0, kShapeWidth, kShapeHeight, kShapeWidth * outStride + 3, outStride, 0, out.data()};
  kernel(nullptr, source, destination, &c.descriptor, 0);
  return out;
}

// The generator's output for a given seed is fixed by the C++ standard, so the bytes are the same
// on each run and a failing texel can be found again.
std::vector<uint8_t> randomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes)
    b = uint8_t(random());
  return bytes;
}

/// The channel quad of a source texel whose component k is \p read(k).
template <class Read> void readQuad(const PixelConvDescriptor& d, double (&q)[4], Read read) {
  q[0] = q[1] = q[2] = 0.0;
  q[3] = 1.0;
  // Reading from the last component down lets the lowest-numbered one win where two share a
  // channel. The channel is reduced to two bits, which keeps the index inside the quad.
  for (int32_t k = readCount(d) - 1; k >= 0; --k)
    q[d.srcChannel[k] & 3] = read(k);
}

TEST(ConversionKernelShapes, ByteShufflesOfEveryShapeTakeTheChannelQuad) {
  for (const ShapeCase& c : kComponentShapes) {
    SCOPED_TRACE(c.what);
    const int32_t inStride = c.sourceTexel;
    const std::vector<uint8_t> in = randomBytes(size_t(kShapeHeight) * (kShapeWidth * inStride + 3), 171);
    // The source buffer is sized by the same formula as in runShape, including the 3 bytes per
    // row. If the two drifted apart the kernel would read other texels than the reference.
    const std::vector<uint8_t> out = runShape(convertUnorm8ToUnorm8, c, in, 1, 1);
    std::vector<uint8_t> want(out.size(), kShapeGuard);
    for (int32_t row = 0; row < kShapeHeight; ++row)
      for (int32_t x = 0; x < kShapeWidth; ++x) {
        const uint8_t* texel = in.data() + row * (kShapeWidth * inStride + 3) + x * inStride;
        // Bytes keep their values: the quad's defaults are bytes 0 and 255.
        uint8_t q[4] = {0, 0, 0, 255};
        // The quad is kept in bytes here, so the expected output is a pure rearrangement of the
        // input and no scaling or rounding enters into it.
        for (int32_t k = readCount(c.descriptor) - 1; k >= 0; --k)
          q[c.descriptor.srcChannel[k] & 3] = texel[k];
        for (int32_t k = 0; k < writtenCount(c.descriptor); ++k)
          want[size_t(row) * (kShapeWidth * c.destinationTexel + 3) + size_t(x * c.destinationTexel + k)] =
              q[c.descriptor.dstChannel[k] & 3];
      }
    // The expected buffer starts out full of guard bytes, so one comparison covers the converted
    // components, the padding within texels and the padding at the row ends.
    EXPECT_EQ(out, want);
  }
}

TEST(ConversionKernelShapes, FloatsIntoBytesOfEveryShapeTakeTheChannelQuad) {
  // The three quotients by 255 lie at or next to the ties 2.5, 0.5 and 254.5, which round to the
  // even 2, 0 and 254. The last value is the largest float below 1, so it takes the rounding path
  // and not the upper bound.
  const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), -0.0f, 0.0f, 1.0f, -1.0f, 2.5f / 255.0f,
                            0.5f / 255.0f, 254.5f / 255.0f, 1e-30f, 0.99999994f};
  for (const ShapeCase& c : kComponentShapes) {
    SCOPED_TRACE(c.what);
    const int32_t inStride = c.sourceTexel * 4;
    std::vector<uint8_t> in(size_t(kShapeHeight) * (kShapeWidth * inStride + 3));
    std::mt19937 random(177);
    std::uniform_real_distribution<float> unit(-0.25f, 1.25f);
    // Values are written at every fourth byte of the buffer, but each row is longer by 3 than a
    // multiple of 4. Only row 0 sees them whole; the texels of rows 1 and 2 straddle two values
    // and so read other bit patterns. The reference below reads the same bytes, so both sides
    // still agree on the input.
    for (size_t i = 0; i + 4 <= in.size(); i += 4) {
      // Draws 0 to 11 pick a special value and 12 to 15 a random one, so about three quarters of
      // the inputs are edge cases.
      const uint32_t pick = random() % 16;
      const float v = pick < std::size(specials) ? specials[pick] : unit(random);
      std::memcpy(in.data() + i, &v, 4);
    }
    const std::vector<uint8_t> out = runShape(convertFloat32ToUnorm8, c, in, 4, 1);
    std::vector<uint8_t> want(out.size(), kShapeGuard);
    for (int32_t row = 0; row < kShapeHeight; ++row)
      for (int32_t x = 0; x < kShapeWidth; ++x) {
        const uint8_t* texel = in.data() + row * (kShapeWidth * inStride + 3) + x * inStride;
        double q[4];
        // Reads through memcpy because the rows after the first are not aligned for floats.
        // Widening to double loses nothing, and refUnorm8 narrows the value back to the same
        // float.
        readQuad(c.descriptor, q, [&](int32_t k) {
          float v;
          std::memcpy(&v, texel + 4 * k, 4);
          return double(v);
        });
        for (int32_t k = 0; k < writtenCount(c.descriptor); ++k)
          want[size_t(row) * (kShapeWidth * c.destinationTexel + 3) + size_t(x * c.destinationTexel + k)] =
              refUnorm8(q[c.descriptor.dstChannel[k] & 3]);
      }
    EXPECT_EQ(out, want);
  }
}

TEST(ConversionKernelShapes, BytesIntoPackedWordsOfEveryShapeJoinTheirFields) {
  struct WordCase {
    const char* what;
    PixelConvKernel kernel;
    // The expected word is built from this number of fields, starting with field 0 in the highest
    // bits; wordBytes says how much of it is stored.
    int32_t wordBytes, fields;
    PixelConvDescriptor descriptor;
    int32_t sourceTexel;
  };
  // With a source count of 0 the channels {0, 3, 2} give 0, full and 0, so each 5_6_5 word is 63
  // << 5 = 0x07E0. Alpha's default shows up in the middle field because the descriptor asks for it
  // there.
  const WordCase cases[] = {
      {"RGBA into 5_6_5", convertUnorm8ToPacked16x3, 2, 3, {4, 3, {0, 1, 2, 3}, {}, {0, 1, 2}, {31, 63, 31}}, 4},
      {"BGR into 5_6_5", convertUnorm8ToPacked16x3, 2, 3, {3, 3, {2, 1, 0}, {}, {0, 1, 2}, {31, 63, 31}}, 3},
      {"RGB into 4_4_4_4 takes alpha 1", convertUnorm8ToPacked16x4, 2, 4,
       {3, 4, {0, 1, 2}, {}, {0, 1, 2, 3}, {15, 15, 15, 15}}, 3},
      {"RGBA into 1_5_5_5_REV, padded texels", convertUnorm8ToPacked16x4, 2, 4,
       {4, 4, {0, 1, 2, 3}, {}, {3, 2, 1, 0}, {1, 31, 31, 31}}, 5},
      {"red alone into 2_10_10_10_REV", convertUnorm8ToPacked32x4, 4, 4,
       {1, 4, {0}, {}, {3, 2, 1, 0}, {3, 1023, 1023, 1023}}, 1},
      {"RGBA into 8_8_8_8", convertUnorm8ToPacked32x4, 4, 4,
       {4, 4, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {255, 255, 255, 255}}, 4},
      {"RGBA into 3_3_2", convertUnorm8ToPacked8x3, 1, 3, {4, 3, {0, 1, 2, 3}, {}, {0, 1, 2}, {7, 7, 3}}, 4},
      {"a source count of 0 gives every field its default", convertUnorm8ToPacked16x3, 2, 3,
       {0, 3, {0, 1, 2}, {}, {0, 3, 2}, {31, 63, 31}}, 4},
      {"masks that are not all ones join by multiplication", convertUnorm8ToPacked16x3, 2, 3,
       {4, 3, {0, 1, 2, 3}, {}, {0, 1, 2}, {5, 6, 9}}, 4},
  };
  for (const WordCase& w : cases) {
    SCOPED_TRACE(w.what);
    // The destination texel is one element, namely the whole word, so runShape is given wordBytes
    // as the element size.
    const ShapeCase shape{w.what, w.descriptor, w.sourceTexel, 1};
    const int32_t inRow = kShapeWidth * w.sourceTexel + 3;
    const std::vector<uint8_t> in = randomBytes(size_t(kShapeHeight) * inRow, 175);
    const std::vector<uint8_t> out = runShape(w.kernel, shape, in, 1, w.wordBytes);
    std::vector<uint8_t> want(out.size(), kShapeGuard);
    for (int32_t row = 0; row < kShapeHeight; ++row)
      for (int32_t x = 0; x < kShapeWidth; ++x) {
        const uint8_t* texel = in.data() + row * inRow + x * w.sourceTexel;
        double q[4];
        readQuad(w.descriptor, q, [&](int32_t k) { return texel[k] / 255.0; });
        uint64_t word = 0;
        for (int32_t f = 0; f < w.fields; ++f) {
          const double mask = w.descriptor.dstMask[f];
          // Joined as the words are: multiplied by mask + 1, then OR.
          word = word * (uint64_t(mask) + 1) | uint64_t(std::rint(mask * q[w.descriptor.dstChannel[f] & 3]));
        }
        // Copies the low wordBytes of the 64-bit value, which are its first bytes on a
        // little-endian host.
        std::memcpy(want.data() + size_t(row) * (kShapeWidth * w.wordBytes + 3) + size_t(x * w.wordBytes), &word,
                    size_t(w.wordBytes));
      }
    EXPECT_EQ(out, want);
  }
}

} // namespace
} // namespace qa::pixel

namespace qa::pixel {
namespace {

// Unsigned-byte luminance into packed words over random texels and
// descriptors of several shapes, against the quad: the components read
// from the last to the first into (0, 0, 0, 1), green and blue then red's,
// each field rint(mask × channel) kept to 12 bits, joined field 0 first by
// a multiplication by mask + 1 and an OR in 32 bits.
TEST(LuminanceExpansion, BytesIntoPackedWordsOfEveryShapeTakeTheQuad) {
  struct Case {
    const char* what;
    PixelConvKernel kernel;
    int32_t wordBytes, fields;
    PixelConvDescriptor descriptor;
    int32_t sourceTexel;
  };
  // In the case that reads a component into green, red has no source and stays 0. Green is then
  // overwritten with red's 0, so the luminance byte is lost and only alpha carries data.
  const Case cases[] = {
      {"luminance into the RGBA byte word", convertLuminanceUnsignedByteToPacked32x4, 4, 4,
       {1, 4, {0}, {}, {3, 2, 1, 0}, {255, 255, 255, 255}}, 1},
      {"luminance-alpha into the RGBA byte word", convertLuminanceUnsignedByteToPacked32x4, 4, 4,
       {2, 4, {0, 3}, {}, {3, 2, 1, 0}, {255, 255, 255, 255}}, 2},
      {"alpha-luminance into 4_4_4_4, padded texels", convertLuminanceUnsignedByteToPacked16x4, 2, 4,
       {2, 4, {3, 0}, {}, {0, 1, 2, 3}, {15, 15, 15, 15}}, 3},
      {"luminance into 5_6_5", convertLuminanceUnsignedByteToPacked16x3, 2, 3, {1, 3, {0}, {}, {0, 1, 2}, {31, 63, 31}},
       1},
      {"a component read into green is replaced by red's default", convertLuminanceUnsignedByteToPacked32x4, 4, 4,
       {2, 4, {1, 3}, {}, {3, 2, 1, 0}, {255, 255, 255, 255}}, 2},
      {"a source count of 0 reads nothing", convertLuminanceUnsignedByteToPacked16x4, 2, 4,
       {0, 4, {0}, {}, {0, 1, 2, 3}, {31, 31, 31, 1}}, 1},
      {"masks that are not all ones", convertLuminanceUnsignedByteToPacked16x3, 2, 3,
       {1, 3, {0}, {}, {0, 1, 2}, {5, 6, 9}}, 1},
      {"fields wider than 12 bits", convertLuminanceUnsignedByteToPacked32x4, 4, 4,
       {2, 4, {0, 3}, {}, {0, 1, 2, 3}, {1, 1, 8191, 3}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ShapeCase shape{c.what, c.descriptor, c.sourceTexel, 1};
    const int32_t inRow = kShapeWidth * c.sourceTexel + 3;
    const std::vector<uint8_t> in = randomBytes(size_t(kShapeHeight) * inRow, 1750);
    const std::vector<uint8_t> out = runShape(c.kernel, shape, in, 1, c.wordBytes);
    std::vector<uint8_t> want(out.size(), kShapeGuard);
    for (int32_t row = 0; row < kShapeHeight; ++row)
      for (int32_t x = 0; x < kShapeWidth; ++x) {
        const uint8_t* texel = in.data() + row * inRow + x * c.sourceTexel;
        double q[4];
        readQuad(c.descriptor, q, [&](int32_t k) { return texel[k] / 255.0; });
        // Must follow readQuad, which may itself have filled green or blue. Red is repeated
        // whether or not a component supplied it; alpha is left alone.
        q[1] = q[2] = q[0];
        uint32_t word = 0;
        for (int32_t f = 0; f < c.fields; ++f) {
          const double mask = c.descriptor.dstMask[f];
          // The cut to 12 bits shows only with the mask 8191: a full channel gives 8191, of which
          // 4095 remains. Masks up to 4095 are not affected.
          const uint32_t field = uint32_t(std::rint(mask * q[c.descriptor.dstChannel[f] & 3])) & 0xFFFu;
          // The multiplier is still mask + 1 even when the field was cut, so a 13-bit field takes
          // up 13 bits of the word with its top bit 0.
          word = word * (uint32_t(mask) + 1) | field;
        }
        std::memcpy(want.data() + size_t(row) * (kShapeWidth * c.wordBytes + 3) + size_t(x * c.wordBytes), &word,
                    size_t(c.wordBytes));
      }
    EXPECT_EQ(out, want);
  }
}

} // namespace
} // namespace qa::pixel
