// The half-float codec and the kernels from and to half floats: every code
// decoded against an oracle built from the binary16 definition, the
// encoding's worked values and a sweep over every single-precision
// exponent, the kernels' worked values through their route cells, and the
// placement of every cell the half-float kernels own, expanded here from
// the format groups.
#include "core/pixel/ConversionKernels.h"
#include "core/pixel/RouteTables.h"
#include "core/resources/HalfFloat.h"
#include "tests/core/pixel/RoutePlacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

namespace qa::pixel {
namespace {

// Compares go through the bits because float equality would treat -0.0 and 0.0 as the same and a
// NaN as unequal to itself. memcpy reads the representation without breaking the aliasing rules.
uint32_t bitsOfSingle(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// The inverse of bitsOfSingle: it lets the sweep build denormals, infinities and NaNs with chosen
// payloads, which arithmetic would not give directly.
float singleOfBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

/// The half a value truncates to, from the binary16 definition: the
/// magnitude in units of the step of its binade, rounded toward zero.
uint16_t truncatedHalfOracle(float value) {
  // signbit, unlike value < 0, also sees the sign of -0.0 and of a NaN, and both must survive:
  // -0.0 gives 0x8000, a negative NaN 0xFC01.
  const uint16_t sign = std::signbit(value) ? 0x8000 : 0;
  // NaN goes first: it compares false with every bound below and would otherwise fall through to
  // the frexp path. Its payload is dropped for the one code 0x7C01.
  if (std::isnan(value))
    return uint16_t(sign | 0x7C01);
  // Widening to double is exact and so are the scalings by powers of two below, which leaves floor
  // as the only rounding step.
  const double a = std::fabs(double(value));
  if (std::isinf(value))
    return uint16_t(sign | 0x7C00);
  // Finite values too large for a half stop at the largest finite code, 0x7BFF = 65504; only a
  // true infinity gives 0x7C00. Values from 65504 up to 65536 reach the same code through the
  // general path: 65535 / 32 floors to 2047 steps.
  if (a >= 65536.0)
    return uint16_t(sign | 0x7BFF);
  // Below 2^-14 a half has no implicit leading bit, and its code is the count of 2^-24 units. 3 ×
  // 2^-25 is 1.5 units and gives 0x0001, while 2^-25 is half a unit and gives 0. The count stays
  // below 1024, so it cannot reach the exponent field.
  if (a < std::ldexp(1.0, -14))
    return uint16_t(sign | uint16_t(std::floor(a * std::ldexp(1.0, 24))));
  // frexp returns an exponent one above that of the leading bit, hence the 11 - e and e + 14 that
  // follow where 10 and 15 might be expected.
  int e = 0;
  std::frexp(a, &e); // a = f × 2^e, f in [0.5, 1)
  // Worked for 0.1 = 0.8 × 2^-3: e is -3, 0.1 × 2^14 = 1638.4 floors to 1638, the exponent field
  // is 11 and the mantissa 1638 - 1024 = 0x266, which makes 0x2E66.
  const double steps = std::floor(a * std::ldexp(1.0, 11 - e)); // 1024 .. 2047
  // Here e runs from -13 to 16, so the exponent field e + 14 stays within 1 to 30 and never
  // produces the codes of subnormals or infinities. Subtracting 1024 removes the implicit bit.
  return uint16_t(sign | uint32_t(e + 14) << 10 | (uint32_t(steps) - 1024));
}

// The code space is small enough to test in full, so no class of value is sampled: zeros,
// subnormals, normals, infinities and NaNs of both signs all pass through the loop.
TEST(HalfFloatCodec, DecodesEveryCodeExactly) {
  for (uint32_t h = 0; h < 65536; ++h) {
    const uint32_t sign = h >> 15, e = (h >> 10) & 31, m = h & 1023;
    const float got = halfToFloat(uint16_t(h));
    // NaNs need their own check, as the arithmetic below cannot carry a payload. The decoder must
    // keep the ten payload bits at the top of the single's mantissa: 0x7C01 becomes 0x7F802000.
    if (e == 31 && m != 0) {
      ASSERT_EQ(bitsOfSingle(got), sign << 31 | 0x7F800000u | m << 13) << std::hex << h;
      continue;
    }
    // Subnormals count units of 2^-24. Normals put the implicit bit back as 1024 and scale by 2^(e
    // - 25), which is the bias of 15 plus ten mantissa bits: 0x3800 has e = 14 and m = 0, so 1024
    // × 2^-11 = 0.5.
    double magnitude = e == 0 ? std::ldexp(double(m), -24) : std::ldexp(double(1024 + m), int(e) - 25);
    if (e == 31)
      magnitude = std::numeric_limits<double>::infinity();
    // The sign is applied by negation so that code 0x8000 expects -0.0, which the bit comparison
    // tells from 0.0. Narrowing loses nothing, since a half has at most 11 significant bits.
    const float expected = float(sign ? -magnitude : magnitude);
    ASSERT_EQ(bitsOfSingle(got), bitsOfSingle(expected)) << std::hex << h;
  }
}

// These values separate truncation from rounding to nearest and saturation from overflow. 2051
// lies between the halves 2050 and 2052 and must give the lower one, 0x6801; 65535 would round to
// infinity but must stay at 0x7BFF.
TEST(HalfFloatCodec, EncodesTheWorkedValues) {
  const struct {
    double value;
    uint16_t half;
  } cases[] = {
      {1.0, 0x3C00},
      {0.5, 0x3800},
      {0.1, 0x2E66},
      {2051.0, 0x6801},
      {65519.0, 0x7BFF},
      {65535.0, 0x7BFF},
      {70000.0, 0x7BFF},
      {-70000.0, 0xFBFF},
      {1e39, 0x7C00},
      {std::numeric_limits<double>::infinity(), 0x7C00},
      {-std::numeric_limits<double>::infinity(), 0xFC00},
      {std::numeric_limits<double>::quiet_NaN(), 0x7C01},
      {-std::numeric_limits<double>::quiet_NaN(), 0xFC01},
      {-0.0, 0x8000},
      {std::ldexp(1.0, -24), 0x0001},
      {std::ldexp(1.0, -25), 0x0000},
      {1e-8, 0x0000},
      {3 * std::ldexp(1.0, -25), 0x0001},
  };
  // The narrowing to float is part of the test: 1e39 exceeds the single range and arrives as
  // infinity, hence 0x7C00, whereas 70000 is still finite and saturates to 0x7BFF.
  for (const auto& c : cases)
    EXPECT_EQ(floatToHalfTruncating(float(c.value)), c.half) << c.value;
}

TEST(HalfFloatCodec, EncodingSweepsEverySingleExponent) {
  // The encoder drops 13 mantissa bits of a normal value, so the list brackets that edge: 0x1FFF
  // is all dropped bits, 0x2000 the lowest kept bit, 0x7FE000 all ten kept bits. Rounding to
  // nearest would carry 0x1FFF up into the kept part and differ from the oracle.
  const uint32_t mantissas[] = {0, 1, 0x1FFF, 0x2000, 0x2001, 0x3FFFFF, 0x400000, 0x7FE000, 0x7FFFFE, 0x7FFFFF};
  for (uint32_t sign = 0; sign < 2; ++sign)
    for (uint32_t e = 0; e < 256; ++e)
      for (uint32_t m : mantissas) {
        // Exponent 0 covers both zeros and the single-precision denormals, 255 the infinities and
        // NaNs, so each branch of the oracle is reached. The compared results are integer codes,
        // which makes the NaN cases comparable too.
        const float value = singleOfBits(sign << 31 | e << 23 | m);
        ASSERT_EQ(floatToHalfTruncating(value), truncatedHalfOracle(value)) << std::hex << bitsOfSingle(value);
      }
}

// ---- Kernels through their cells -----------------------------------------

/// One texel through the cell [row][surface] of a table: the source bytes
/// in, the destination bytes (pre-filled with 0xEE) out.
std::vector<uint8_t> runHalfCell(bool unpack, uint32_t row, uint32_t surface, const std::vector<uint8_t>& in,
                                 size_t outBytes, uint8_t clamp, uint8_t colourSpace = 0) {
  // Rows are client formats and columns are surface formats counted from kFirstRouteColumn, so the
  // surface number has to be rebased before indexing. For unpack the row describes the source, for
  // pack the destination.
  const PixelRouteEntry& cell = (unpack ? unpackRouteTable : packRouteTable)[row][surface - kFirstRouteColumn];
  // The fill makes bytes the kernel leaves alone visible in the result; bytesAndGuard relies on
  // this same value.
  std::vector<uint8_t> out(outBytes, 0xEE);
  // One texel in one row, so the byte count of the input serves as both row and pixel stride. The
  // image structure holds a mutable pointer, hence the const_cast.
  const PixelConvImage source{0, 1, 1, int32_t(in.size()), int32_t(in.size()), 0, const_cast<uint8_t*>(in.data())};
  // The extent is left at 0 here and in the other tests: only the source image carries the size to
  // convert. The colour space is set on the destination.
  PixelConvImage destination{0, 0, 0, int32_t(outBytes), int32_t(outBytes), colourSpace, out.data()};
  cell.kernel(nullptr, source, destination, cell.descriptor, clamp);
  return out;
}

// Values are laid out in the byte order of the host, the same as the kernels see in memory. T must
// be trivially copyable for the memcpy to be valid.
template <class T> std::vector<uint8_t> bytesOfValues(std::initializer_list<T> values) {
  std::vector<uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}

// For a destination texel with bytes the kernel must not touch: the tail expects the fill of
// runHalfCell, so the two 0xEE constants have to stay equal. The guard also widens the pixel
// stride, as that is taken from the expected size.
template <class T> std::vector<uint8_t> bytesAndGuard(std::initializer_list<T> values, size_t guardBytes) {
  std::vector<uint8_t> bytes = bytesOfValues(values);
  bytes.insert(bytes.end(), guardBytes, 0xEE);
  return bytes;
}

// Client layouts: the first FormatId of a class plus the type position.
constexpr uint32_t kRgbaRows = 72, kRgbRows = 41, kLuminanceRows = 258, kLuminanceAlphaRows = 266;
// A row is a class base plus one of these positions: RGBA halves are row 72 + 6 = 78. Position 4,
// the signed 32-bit integers, has no name here and is written as a literal where it is needed.
constexpr uint32_t kByte = 0, kUnsignedByte = 1, kShort = 2, kUnsignedShort = 3, kUnsignedInt = 5, kHalf = 6,
                   kFloat = 7;

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// One texel conversion. The size of expected is also the size and stride of the destination, so a
// case must spell out the whole texel, untouched bytes included.
struct HalfCellCase {
  const char* what;
  bool unpack;
  uint32_t row, surface;
  std::vector<uint8_t> in;
  // Passed to the kernel as it stands. The cases show that 1 clamps to 0..1, with NaN going to 1,
  // and that 2 leaves the values alone.
  uint8_t clamp;
  std::vector<uint8_t> expected;
};

TEST(HalfFloatKernels, WorkedValuesThroughTheirCells) {
  // The sRGB encoding of 0.5 is about 0.7354, and 0.7354 × 2048 floors to 1506 steps, so this is
  // 0x39E2. Computing it with the oracle keeps the expectation independent of the encoder under
  // test.
  const uint16_t srgbHalf = truncatedHalfOracle(float(1.055 * std::pow(0.5, 0.41666) - 0.055));
  // Integer targets round: 0x3800 is 0.5, and 0.5 × 255 = 127.5 becomes 128. Packing into a
  // luminance layout adds R, G and B without alpha, so three halves of 0.5 give 1.5, which floats
  // keep and bytes saturate to 255. Three white bytes give 3.0 = 0x4200. Of the signed bytes, -128
  // and -127 both mean -1.0 (0xBC00), since -128 / 127 is held at -1.
  const HalfCellCase cases[] = {
      {"infinities and NaN into bytes", false, kRgbaRows + kUnsignedByte, 349,
       bytesOfValues<uint16_t>({0x7C00, 0xFC00, 0x7E00, 0x3800}), 0, {255, 0, 255, 128}},
      {"infinities into signed shorts", false, kRgbaRows + kShort, 349,
       bytesOfValues<uint16_t>({0x7C00, 0xFC00, 0x3C00, 0x8000}), 0, bytesOfValues<int16_t>({32767, -32767, 32767, 0})},
      {"infinities into signed shorts, clamped", false, kRgbaRows + kShort, 349,
       bytesOfValues<uint16_t>({0x7C00, 0xFC00, 0x3C00, 0x8000}), 1, bytesOfValues<int16_t>({32767, 0, 32767, 0})},
      {"infinities, NaN and -0 into floats", false, kRgbaRows + kFloat, 349,
       bytesOfValues<uint16_t>({0x7C00, 0xFC00, 0x7E00, 0x8000}), 0, bytesOfValues<float>({kInf, -kInf, kNaN, -0.0f})},
      {"flag 2 does not clamp", false, kRgbaRows + kFloat, 349,
       bytesOfValues<uint16_t>({0x7C00, 0xFC00, 0x7E00, 0x8000}), 2, bytesOfValues<float>({kInf, -kInf, kNaN, -0.0f})},
      {"infinities and NaN into floats, clamped", false, kRgbaRows + kFloat, 349,
       bytesOfValues<uint16_t>({0x7C00, 0xFC00, 0x7E00, 0x3400}), 1, bytesOfValues<float>({1.0f, 0.0f, 1.0f, 0.25f})},
      {"+infinity into unsigned ints", false, kRgbaRows + kUnsignedInt, 349,
       bytesOfValues<uint16_t>({0x7C00, 0xFC00, 0x7E00, 0x3C00}), 0,
       bytesOfValues<uint32_t>({4294965000u, 0, 4294965000u, 4294965000u})},
      {"luminance-alpha halves into the RGBA float surface", true, kLuminanceAlphaRows + kHalf, 343,
       bytesOfValues<uint16_t>({0x3400, 0x3800}), 0, bytesOfValues<float>({0.25f, 0.25f, 0.25f, 0.5f})},
      {"luminance-alpha halves into the luminance-alpha byte surface", true, kLuminanceAlphaRows + kHalf, 309,
       bytesOfValues<uint16_t>({0x3400, 0x3800}), 0, {64, 128}},
      {"RGB halves into the RGB shorts kept in four", true, kRgbRows + kHalf, 324,
       bytesOfValues<uint16_t>({0x3C00, 0x3800, 0x0000}), 0, bytesAndGuard<uint16_t>({65535, 32768, 0}, 2)},
      {"RGBA halves into the half luminance layout sum", false, kLuminanceRows + kFloat, 349,
       bytesOfValues<uint16_t>({0x3800, 0x3800, 0x3800, 0x3C00}), 0, bytesOfValues<float>({1.5f})},
      {"the sum clamped", false, kLuminanceRows + kFloat, 349, bytesOfValues<uint16_t>({0x3800, 0x3800, 0x3800, 0x3C00}),
       1, bytesOfValues<float>({1.0f})},
      {"the sum into luminance bytes", false, kLuminanceRows + kUnsignedByte, 349,
       bytesOfValues<uint16_t>({0x3800, 0x3800, 0x3800, 0x3C00}), 0, {255}},
      {"the sum into luminance-alpha shorts", false, kLuminanceAlphaRows + kUnsignedShort, 349,
       bytesOfValues<uint16_t>({0x3800, 0x3800, 0x3800, 0x3C00}), 0, bytesOfValues<uint16_t>({65535, 65535})},
      {"a luminance surface keeps its luminance", false, kLuminanceRows + kFloat, 344, bytesOfValues<uint16_t>({0x3800}),
       0, bytesOfValues<float>({0.5f})},
      // Into half floats.
      {"white bytes summed into the half luminance layout", false, kLuminanceRows + kHalf, 321, {255, 255, 255}, 0,
       bytesOfValues<uint16_t>({0x4200})},
      {"the half sum clamped", false, kLuminanceRows + kHalf, 321, {255, 255, 255}, 1, bytesOfValues<uint16_t>({0x3C00})},
      {"flag 2 leaves the half sum", false, kLuminanceRows + kHalf, 321, {255, 255, 255}, 2,
       bytesOfValues<uint16_t>({0x4200})},
      {"float NaN and infinity into halves", true, kRgbaRows + kFloat, 349,
       bytesOfValues<float>({kNaN, -kNaN, -kInf, 2051.0f}), 0, bytesOfValues<uint16_t>({0x7C01, 0xFC01, 0xFC00, 0x6801})},
      {"float NaN clamped", true, kRgbaRows + kFloat, 349, bytesOfValues<float>({kNaN, -kNaN, -kInf, 2051.0f}), 1,
       bytesOfValues<uint16_t>({0x3C00, 0x3C00, 0x0000, 0x3C00})},
      {"signed bytes -128 and -127", true, kRgbaRows + kByte, 349, {0x80, 0x81, 0x7F, 0x00}, 0,
       bytesOfValues<uint16_t>({0xBC00, 0xBC00, 0x3C00, 0x0000})},
      {"signed bytes clamped", true, kRgbaRows + kByte, 349, {0x80, 0x81, 0x7F, 0x00}, 1,
       bytesOfValues<uint16_t>({0x0000, 0x0000, 0x3C00, 0x0000})},
      {"the largest unsigned int is slightly above 1", true, kRgbaRows + kUnsignedInt, 349,
       bytesOfValues<uint32_t>({0xFFFFFFFFu, 0, 2147482500u, 4294965000u}), 0,
       bytesOfValues<uint16_t>({0x3C00, 0x0000, 0x3800, 0x3C00})},
      {"luminance-alpha bytes spread over RGB", true, kLuminanceAlphaRows + kUnsignedByte, 349, {255, 0}, 0,
       bytesOfValues<uint16_t>({0x3C00, 0x3C00, 0x3C00, 0x0000})},
      {"luminance bytes with an opaque alpha", true, kLuminanceRows + kUnsignedByte, 349, {255}, 0,
       bytesOfValues<uint16_t>({0x3C00, 0x3C00, 0x3C00, 0x3C00})},
      {"an unsigned integer surface reads v / 255", false, kRgbaRows + kHalf, 381, {255, 0, 0, 255}, 0,
       bytesOfValues<uint16_t>({0x3C00, 0x0000, 0x0000, 0x3C00})},
  };
  for (const HalfCellCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The results are compared as bytes, so a NaN in a float destination must match bit for bit,
    // and a byte still holding the fill is reported.
    EXPECT_EQ(runHalfCell(c.unpack, c.row, c.surface, c.in, c.expected.size(), c.clamp), c.expected);
  }
  // sRGB: R, G and B encoded (1.0 to 0.9999999999999999, still 0x3C00),
  // alpha as it is.
  EXPECT_EQ(runHalfCell(true, kRgbaRows + kFloat, 349, bytesOfValues<float>({1.0f, 0.5f, 0.0f, 0.5f}), 8, 0, 1),
            bytesOfValues<uint16_t>({0x3C00, srgbHalf, 0x0000, 0x3800}));
}

// HalfCellCase with a colour space added: 1 asks for sRGB encoding of the colour channels, 0
// stores them as they are. Alpha is never encoded, as the expected 188, 188, 188, 128 from four
// equal halves shows.
struct HalfWordCase {
  const char* what;
  bool unpack;
  uint32_t row, surface;
  std::vector<uint8_t> in;
  uint8_t clamp, colourSpace;
  std::vector<uint8_t> expected;
};

TEST(HalfFloatKernels, PackedWordsSignedWordsAndHalvesThroughTheirCells) {
  constexpr uint32_t kRgbHalf = kRgbRows + kHalf, kRgbaHalf = kRgbaRows + kHalf, kRedHalf = 9 + kHalf;
  // Packed types follow the plain ones inside their class, so these rows continue the numbering:
  // 50 is 41 + 9 and 80 is 72 + 8. 264 is the luminance base 258 plus the half position 6.
  constexpr uint32_t kRgb565 = 50, kRgb332 = 49, kRgba4444 = 80, kRgba1010102 = 83, kLuminanceHalf = 264;
  // Reading: 8 / 15 × 2048 floors to 1092 steps, 0x3844; a shared exponent of 16 with mantissa 256
  // is 256 × 2^(16 - 24) = 1. Writing packed words rounds instead: 0.5 × 15 = 7.5 gives 8, hence
  // 0x888F, and the sRGB value 0.7354 × 15 gives 11, hence 0xBBBF. A half luminance sum of 2 ×
  // 65504 is expected as infinity, although floatToHalfTruncating holds a finite float at 0x7BFF.
  const HalfWordCase cases[] = {
      // Packed words into half floats: fields divided by their masks in
      // single precision, then truncated.
      {"5_6_5 red", true, kRgb565, 349, bytesOfValues<uint16_t>({0xF800}), 0, 0,
       bytesOfValues<uint16_t>({0x3C00, 0, 0, 0x3C00})},
      {"a 4-bit 8 is 8/15", true, kRgba4444, 349, bytesOfValues<uint16_t>({0x8000}), 0, 0,
       bytesOfValues<uint16_t>({0x3844, 0, 0, 0})},
      {"a 10-bit 512 is 512/1023", true, kRgba1010102, 349, bytesOfValues<uint32_t>({0x80000000u}), 0, 0,
       bytesOfValues<uint16_t>({0x3801, 0, 0, 0})},
      {"the padded word's top byte is not read", false, kRgbaHalf, 319, bytesOfValues<uint32_t>({0xFF0000FFu}), 0, 0,
       bytesOfValues<uint16_t>({0x3C00, 0, 0, 0x3C00})},
      {"shared exponent 16, mantissa 256", false, kRgbHalf, 351, bytesOfValues<uint32_t>({16u << 27 | 256u}), 0, 0,
       bytesOfValues<uint16_t>({0x3C00, 0, 0})},
      {"the largest shared-exponent value", false, kRgbHalf, 351, bytesOfValues<uint32_t>({0xFFFFFFFFu}), 0, 0,
       bytesOfValues<uint16_t>({0x7BFC, 0x7BFC, 0x7BFC})},
      {"a small float of 1.5", false, kRgbHalf, 350, bytesOfValues<uint32_t>({15u << 6 | 32u}), 0, 0,
       bytesOfValues<uint16_t>({0x3E00, 0, 0})},
      {"a small-float infinity clamped", false, kRgbHalf, 350, bytesOfValues<uint32_t>({0x7C0u}), 1, 0,
       bytesOfValues<uint16_t>({0x3C00, 0, 0})},
      {"a 5_6_5 white summed", false, kLuminanceHalf, 314, bytesOfValues<uint16_t>({0xFFFF}), 0, 0,
       bytesOfValues<uint16_t>({0x4200})},
      {"the sum clamped", false, kLuminanceHalf, 314, bytesOfValues<uint16_t>({0xFFFF}), 1, 0,
       bytesOfValues<uint16_t>({0x3C00})},
      {"half luminance into 4_4_4_4", true, kLuminanceHalf, 316, bytesOfValues<uint16_t>({0x3800}), 0, 0,
       bytesOfValues<uint16_t>({0x888F})},
      {"half luminance into sRGB 4_4_4_4", true, kLuminanceHalf, 316, bytesOfValues<uint16_t>({0x3800}), 0, 1,
       bytesOfValues<uint16_t>({0xBBBF})},
      {"a NaN luminance", true, kLuminanceHalf, 316, bytesOfValues<uint16_t>({0x7E00}), 0, 0,
       bytesOfValues<uint16_t>({0xFFFF})},
      {"a negative luminance", true, kLuminanceHalf, 316, bytesOfValues<uint16_t>({0xB800}), 2, 0,
       bytesOfValues<uint16_t>({0x000F})},
      // Half floats into signed 32-bit components.
      {"Snorm32 values", true, kRgbaHalf, 360, bytesOfValues<uint16_t>({0x3C00, 0xBC00, 0x3800, 0x3A00}), 0, 0,
       bytesOfValues<int32_t>({2147483647, -2147483647, 1073741824, 1610612735})},
      {"Snorm32 infinities and NaN", true, kRgbaHalf, 360, bytesOfValues<uint16_t>({0x7C00, 0xFC00, 0x7E00, 0xB800}), 0,
       0, bytesOfValues<int32_t>({2147483647, -2147483647, 2147483647, -1073741824})},
      {"Snorm32 clamped", true, kRgbaHalf, 360, bytesOfValues<uint16_t>({0x7C00, 0xFC00, 0x7E00, 0xB800}), 1, 0,
       bytesOfValues<int32_t>({2147483647, 0, 2147483647, 0})},
      {"luminance of GL_INT sums", false, kLuminanceRows + 4, 349,
       bytesOfValues<uint16_t>({0x3400, 0x3400, 0x3400, 0x3C00}), 0, 0, bytesOfValues<int32_t>({1610612735})},
      // Half floats into half floats.
      {"red into RGBA: NaN canonical, defaults", true, kRedHalf, 349, bytesOfValues<uint16_t>({0xFE00}), 0, 0,
       bytesOfValues<uint16_t>({0xFC01, 0, 0, 0x3C00})},
      {"clamped", true, kRedHalf, 349, bytesOfValues<uint16_t>({0xC000}), 1, 0,
       bytesOfValues<uint16_t>({0, 0, 0, 0x3C00})},
      {"sRGB", true, kRedHalf, 349, bytesOfValues<uint16_t>({0x3800}), 0, 1,
       bytesOfValues<uint16_t>({0x39E2, 0, 0, 0x3C00})},
      {"a luminance sum past the largest half is an infinity", false, kLuminanceHalf, 349,
       bytesOfValues<uint16_t>({0x7BFF, 0x7BFF, 0, 0x3C00}), 0, 0, bytesOfValues<uint16_t>({0x7C00})},
      // Half floats into packed words: always clamped.
      {"into 5_6_5: 31.5 rounds to 32", true, kRgbHalf, 314, bytesOfValues<uint16_t>({0x3C00, 0x3800, 0}), 0, 0,
       bytesOfValues<uint16_t>({0xFC00})},
      {"luminance into 5_6_5", true, kLuminanceHalf, 314, bytesOfValues<uint16_t>({0x3800}), 0, 0,
       bytesOfValues<uint16_t>({0x8410})},
      {"into 3_3_2", false, kRgb332, 349, bytesOfValues<uint16_t>({0x3C00, 0x3800, 0x3400, 0x3C00}), 0, 0, {0xF1}},
      {"into 4_4_4_4", false, kRgba4444, 349, bytesOfValues<uint16_t>({0x3C00, 0x3800, 0x3400, 0x3C00}), 0, 0,
       bytesOfValues<uint16_t>({0xF84F})},
      {"into BGRA 1_5_5_5_REV", true, kRgbaHalf, 317, bytesOfValues<uint16_t>({0x3C00, 0x3800, 0x3400, 0x3C00}), 0, 0,
       bytesOfValues<uint16_t>({0xFE08})},
      {"into the padded word: red again on top", true, kRgbHalf, 319, bytesOfValues<uint16_t>({0x3400, 0x3800, 0x3A00}),
       0, 0, {64, 128, 191, 64}},
      {"into sRGB bytes", true, kRgbaHalf, 322, bytesOfValues<uint16_t>({0x3800, 0x3800, 0x3800, 0x3800}), 0, 1,
       {188, 188, 188, 128}},
      {"out of range into 4_4_4_4", false, kRgba4444, 349, bytesOfValues<uint16_t>({0x4000, 0xFC00, 0x7E00, 0x7C00}),
       0, 0, bytesOfValues<uint16_t>({0xF0FF})},
      // Half floats into the small-float word, clamped on the flag.
      {"ones into 350", true, kRgbHalf, 350, bytesOfValues<uint16_t>({0x3C00, 0x3C00, 0x3C00}), 0, 0,
       bytesOfValues<uint32_t>({0x1E0u << 22 | 0x3C0u << 11 | 0x3C0u})},
      {"infinity, NaN and 65504", true, kRgbHalf, 350, bytesOfValues<uint16_t>({0x7C00, 0x7E00, 0x7BFF}), 0, 0,
       bytesOfValues<uint32_t>({0x3DFu << 22 | 0x7C1u << 11 | 0x7C0u})},
      {"infinity clamped", true, kRgbHalf, 350, bytesOfValues<uint16_t>({0x7C00, 0xBC00, 0}), 1, 0,
       bytesOfValues<uint32_t>({0x3C0u})},
  };
  for (const HalfWordCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows and surfaces are resolved through the route tables, so a case fails both when a kernel
    // miscalculates and when its cell holds the wrong kernel or descriptor.
    EXPECT_EQ(runHalfCell(c.unpack, c.row, c.surface, c.in, c.expected.size(), c.clamp, c.colourSpace), c.expected);
  }
  // A source count of 0 packs the reset colour.
  const PixelConvDescriptor none = {0, 4, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {15, 15, 15, 15}};
  // The source is 1.0 so that reading it would show: red would come out as 15 and the word as
  // 0xF00F. With no source components the colour must stay 0 and alpha be opaque, which is 0x000F.
  const uint16_t half = 0x3C00;
  // Starting from 0 makes the expected 0x000F proof that the kernel did store a word and did not
  // just skip the texel.
  uint16_t word = 0;
  PixelConvImage destination{0, 0, 0, 2, 2, 0, &word};
  // Called directly and not through a cell, because the test needs its own descriptor with a
  // source count of 0.
  convertHalfToPacked16x4(nullptr, PixelConvImage{0, 1, 1, 2, 2, 0, const_cast<uint16_t*>(&half)}, destination, &none,
                          0);
  EXPECT_EQ(word, 0x000F);
}

TEST(HalfFloatKernels, HalfToHalfKeepsEveryCodeButNaNs) {
  // Red halves into the RGBA half surface: red comes out bit for bit, a
  // NaN as 0x7C01 with its sign.
  const PixelRouteEntry& cell = unpackRouteTable[9 + kHalf][349 - kFirstRouteColumn];
  // Pins the cell to the general half-to-half kernel first. If the route pointed elsewhere, the
  // sweep would be checking another function's results.
  ASSERT_EQ(cell.kernel, convertHalfToHalf);
  std::vector<uint16_t> in(65536), out(4 * 65536);
  for (uint32_t h = 0; h < 65536; ++h)
    in[h] = uint16_t(h);
  // All 65536 codes form a single row, so the row stride has no second row to step to and can be
  // 0. The pixel strides are 2 bytes for red alone and 8 for the four halves of RGBA.
  const PixelConvImage source{0, 65536, 1, 0, 2, 0, in.data()};
  PixelConvImage destination{0, 0, 0, 0, 8, 0, out.data()};
  cell.kernel(nullptr, source, destination, cell.descriptor, 0);
  for (uint32_t h = 0; h < 65536; ++h) {
    // An all-ones exponent with a zero mantissa is an infinity and must pass unchanged; only a
    // non-zero mantissa marks a NaN.
    const bool nan = (h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0;
    // Red is the first of each four halves. Payload bits are replaced and the sign is kept: 0xFE00
    // must come out as 0xFC01, while -0 (0x8000) and the subnormals keep their codes.
    ASSERT_EQ(out[4 * h], nan ? (h & 0x8000) | 0x7C01 : h) << std::hex << h;
  }
}

/// The alpha upload's fast path: a copy when nothing could change the
/// bytes, the texel conversion otherwise, never a byte outside a texel.
TEST(HalfFloatKernels, TheAlphaFastPathCopiesOnlyTexels) {
  // Row 39 is the alpha class 33 plus the half position 6, and 346 is the alpha half surface, so
  // source and destination texels have the same two-byte layout and a plain copy is possible.
  const PixelRouteEntry& cell = unpackRouteTable[39][346 - kFirstRouteColumn];
  ASSERT_EQ(cell.kernel, convertHalfToHalfByCopy);
  struct Case {
    const char* what;
    // All four strides are in bytes, while the buffers below are indexed in halves; that is where
    // the divisions by 2 come from.
    int32_t inPixel, outPixel, inRow, outRow;
    uint8_t clamp;
    // This value reveals which path ran: a copy keeps 0x7E01, the conversion rewrites it to
    // 0x7C01, and the clamp turns NaN into 1.0, 0x3C00.
    uint16_t first; // what the NaN of the first texel becomes
  };
  // Copying is expected only with no clamp, equal row strides and pixels exactly two bytes apart.
  // Padding at the end of a row does not prevent it, nor does a negative row stride.
  const Case cases[] = {
      {"tight rows copy", 2, 2, 4, 4, 0, 0x7E01},
      {"padded rows copy the texels only", 2, 2, 8, 8, 0, 0x7E01},
      {"the clamp converts", 2, 2, 4, 4, 1, 0x3C00},
      {"unequal row strides convert", 2, 2, 4, 6, 0, 0x7C01},
      {"wide pixel strides convert", 4, 4, 8, 8, 0, 0x7C01},
      {"negative row strides copy upwards", 2, 2, -4, -4, 0, 0x7E01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two rows of two texels, each image laid out by its strides; the
    // first texel of the first row is the NaN 0x7E01.
    std::vector<uint16_t> in(16, 0xAAAA), out(16, 0xEEEE);
    // With a negative stride the first row lies above the second, so the base moves to the middle
    // of the buffer: at -4 bytes the rows start at elements 8 and 6, both inside the 16.
    const int32_t inBase = c.inRow < 0 ? 8 : 0, outBase = c.outRow < 0 ? 8 : 0;
    // Apart from the NaN, the texels are 0.5, 0.25 and 0.125. They lie within 0..1 and are
    // ordinary numbers, so copy, conversion and clamp all leave their codes alone and only the
    // first texel differs between cases.
    const uint16_t texels[2][2] = {{0x7E01, 0x3800}, {0x3400, 0x3000}};
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x)
        in[size_t(inBase + (y * c.inRow + x * c.inPixel) / 2)] = texels[y][x];
    // The data pointer addresses the first row, not the lowest address of the image; the two
    // differ when the stride is negative.
    const PixelConvImage source{0, 2, 2, c.inRow, c.inPixel, 0, in.data() + inBase};
    PixelConvImage destination{0, 0, 0, c.outRow, c.outPixel, 0, out.data() + outBase};
    cell.kernel(nullptr, source, destination, cell.descriptor, c.clamp);
    // The expectation covers the whole buffer, with the fill everywhere except the four texels. A
    // copy of whole strides would carry the source's 0xAAAA padding over and fail here.
    std::vector<uint16_t> expected(16, 0xEEEE);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) {
        const uint16_t t = texels[y][x];
        expected[size_t(outBase + (y * c.outRow + x * c.outPixel) / 2)] = y == 0 && x == 0 ? c.first : t;
      }
    EXPECT_EQ(out, expected);
  }
}

TEST(HalfFloatKernels, ComponentCountsOutsideOneToFourStoreNothing) {
  const uint16_t in[8] = {0x3C00, 0x3C00, 0x3C00, 0x3C00, 0x3C00, 0x3C00, 0x3C00, 0x3C00};
  // The two values just outside the valid range. At 0 there is nothing to store; 5 asks for more
  // than the four entries the channel lists name, so a kernel must reject it before indexing by
  // component.
  for (uint16_t count : {uint16_t(0), uint16_t(5)}) {
    // Only the destination count is out of range. The source count of 4 is valid, so the refusal
    // has to come from the destination side.
    const PixelConvDescriptor d = {4, count, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {}};
    uint8_t out[16];
    std::memset(out, 0xEE, sizeof out);
    const PixelConvImage source{0, 2, 1, 8, 8, 0, const_cast<uint16_t*>(in)};
    PixelConvImage destination{0, 0, 0, 16, 4, 0, out};
    // Two kernels are checked with the same descriptor, one reading halves and one writing them.
    // Every input is 1.0, which would be stored as 255 or 0x3C00, so any write differs from the
    // 0xEE fill.
    convertHalfToUnorm8(nullptr, source, destination, &d, 0);
    uint16_t halves[8];
    std::memset(halves, 0xEE, sizeof halves);
    PixelConvImage halfDestination{0, 0, 0, 16, 8, 0, halves};
    const float floats[4] = {1, 1, 1, 1};
    const PixelConvImage floatSource{0, 1, 1, 16, 16, 0, const_cast<float*>(floats)};
    convertFloatToHalf(nullptr, floatSource, halfDestination, &d, 0);
    for (uint8_t byte : out)
      EXPECT_EQ(byte, 0xEE) << "count " << count;
    for (uint16_t half : halves)
      EXPECT_EQ(half, 0xEEEE) << "count " << count;
  }
}

// ---- Placement -------------------------------------------------------------

/// The channel lists of the member tables, component 0 first.
struct ChannelList {
  // Only the first count entries of channel have a meaning; the rest are zero, which is also a
  // valid channel number, so comparisons must stop at the count.
  uint16_t count;
  uint16_t channel[4];
};

constexpr uint16_t R = 0, G = 1, B = 2, A = 3;

/// The 22 client classes of the plain members by first FormatId, and the
/// two luminance classes, each with its channel list.
const std::map<uint32_t, ChannelList>& halfClientClasses() {
  // The channel lists do not identify luminance: 258 has the same list as 9, and 266 the same as
  // 274. What separates them is the kernel, chosen by class base in expectedHalfCells.
  static const std::map<uint32_t, ChannelList> classes = {
      {9, {1, {R}}},           {17, {1, {G}}},          {25, {1, {B}}},          {33, {1, {A}}},
      {41, {3, {R, G, B}}},    {57, {3, {B, G, R}}},    {72, {4, {R, G, B, A}}}, {88, {4, {B, G, R, A}}},
      {104, {4, {A, B, G, R}}}, {120, {2, {R, G}}},      {128, {4, {R, G, B, A}}}, {144, {3, {R, G, B}}},
      {158, {2, {R, G}}},      {166, {1, {R}}},         {174, {4, {B, G, R, A}}}, {190, {3, {B, G, R}}},
      {204, {4, {R, G, B, A}}}, {220, {3, {R, G, B}}},   {234, {2, {R, G}}},      {242, {1, {R}}},
      {250, {1, {R}}},         {274, {2, {R, A}}},      {258, {1, {R}}},         {266, {2, {R, A}}},
  };
  return classes;
}

/// The surface formats of the storages, and their channel lists.
std::vector<uint32_t> expandSurfaces(std::initializer_list<std::pair<uint32_t, uint32_t>> ranges) {
  std::vector<uint32_t> out;
  // Both ends are inclusive, so {306, 309} gives four formats and {321, 321} gives one.
  for (auto [first, last] : ranges)
    for (uint32_t f = first; f <= last; ++f)
      out.push_back(f);
  return out;
}

ChannelList surfaceChannels(uint32_t surface) {
  // Luminance is carried in the R channel here as well, which is why luminance-alpha surfaces such
  // as 347 list R and A. Storage type plays no part: byte, short, half and float surfaces share a
  // list when their channels agree.
  const std::vector<std::pair<std::vector<uint32_t>, ChannelList>> lists = {
      {{306, 307, 310, 311, 331, 337, 338, 344, 345, 352, 354, 356, 357, 368, 369, 378, 379, 388, 389, 394, 399},
       {1, {R}}},
      {{308, 312, 339, 346}, {1, {A}}},
      {{309, 313, 332, 340, 347}, {2, {R, A}}},
      {{353, 355, 358, 359, 366, 367, 376, 377, 386, 387, 393, 398}, {2, {R, G}}},
      {{321, 324, 341, 342, 348, 362, 363, 364, 365, 372, 373, 374, 375, 382, 383, 384, 385, 392, 396, 397},
       {3, {R, G, B}}},
      {{325, 328, 343, 349, 360, 361, 370, 371, 380, 381, 391, 395}, {4, {R, G, B, A}}},
  };
  for (const auto& [surfaces, list] : lists)
    for (uint32_t s : surfaces)
      if (s == surface)
        return list;
  // A surface absent from the lists gets a count of 0. A new surface added to a storage below
  // needs an entry here too, or the placement check will expect a descriptor without components.
  return {0, {}};
}

// The two lists follow the direction of the conversion, not the row and surface: for an unpack
// cell the source is the client row, for a pack cell it is the surface.
struct ExpectedHalfCell {
  PixelConvKernel kernel;
  ChannelList source, destination;
};

using HalfCellKey = test::RouteCellKey;

// Builds the expected cells from the format groups instead of reading the route tables, so an
// error in a table cannot slip into the expectation. Each client class is crossed with each
// storage in both directions.
std::map<HalfCellKey, ExpectedHalfCell> expectedHalfCells() {
  const std::vector<uint32_t> halfSurfaces = {344, 345, 346, 347, 348, 349, 356, 358};
  struct Storage {
    uint32_t type;
    std::vector<uint32_t> surfaces;
    // The first three convert from half floats, the last three to them. Within each group come the
    // plain kernel, the one for a luminance client as the source, and the one that sums into a
    // luminance client. A null entry means that this family claims no such cell.
    PixelConvKernel fromHalf, fromLuminanceHalf, fromHalfSummed, toHalf, toHalfFromLuminance, toHalfSummed;
  };
  // Half is not listed as a storage of its own, so half-to-half cells are not expected here. The
  // type doubles as the offset of the client row and the surfaces are those storing that same
  // component type.
  const Storage storages[] = {
      {kUnsignedByte, expandSurfaces({{306, 309}, {321, 321}, {331, 332}, {352, 353}, {381, 381}, {383, 383},
                                      {385, 385}, {387, 387}, {389, 389}}),
       convertHalfToUnorm8, convertLuminanceHalfToUnorm8, convertHalfToLuminanceUnorm8, convertUnorm8ToHalf,
       convertLuminanceUnorm8ToHalf, convertUnorm8ToLuminanceHalf},
      {kUnsignedShort, expandSurfaces({{310, 313}, {324, 325}, {354, 355}, {371, 371}, {373, 373}, {375, 375},
                                       {377, 377}, {379, 379}}),
       convertHalfToUnorm16, convertLuminanceHalfToUnorm16, convertHalfToLuminanceUnorm16, convertUnorm16ToHalf,
       convertLuminanceUnorm16ToHalf, convertUnorm16ToLuminanceHalf},
      {kUnsignedInt, {361, 363, 365, 367, 369}, convertHalfToUnorm32, convertLuminanceHalfToUnorm32,
       convertHalfToLuminanceUnorm32, convertUnorm32ToHalf, convertLuminanceUnorm32ToHalf,
       convertUnorm32ToLuminanceHalf},
      {kByte, expandSurfaces({{380, 380}, {382, 382}, {384, 384}, {386, 386}, {388, 388}, {395, 399}}),
       convertHalfToSnorm8, convertLuminanceHalfToSnorm8, convertHalfToLuminanceSnorm8, convertSnorm8ToHalf,
       convertLuminanceSnorm8ToHalf, convertSnorm8ToLuminanceHalf},
      {kShort, expandSurfaces({{370, 370}, {372, 372}, {374, 374}, {376, 376}, {378, 378}, {391, 394}}),
       convertHalfToSnorm16, convertLuminanceHalfToSnorm16, convertHalfToLuminanceSnorm16, convertSnorm16ToHalf,
       convertLuminanceSnorm16ToHalf, convertSnorm16ToLuminanceHalf},
      // Plain and summed half floats into signed 32-bit components are
      // not of these families.
      {4, {360, 362, 364, 366, 368}, nullptr, convertLuminanceHalfToSnorm32, nullptr, convertSnorm32ToHalf,
       convertLuminanceSnorm32ToHalf, convertSnorm32ToLuminanceHalf},
      {kFloat, expandSurfaces({{328, 328}, {337, 343}, {357, 357}, {359, 359}}), convertHalfToFloat,
       convertLuminanceHalfToFloat, convertHalfToLuminanceFloat, convertFloatToHalf, convertLuminanceFloatToHalf,
       convertFloatToLuminanceHalf},
  };
  std::map<HalfCellKey, ExpectedHalfCell> cells;
  const auto add = [&](bool unpack, uint32_t row, uint32_t surface, PixelConvKernel kernel, const ChannelList& rowList,
                       bool rowIsSource) {
    // Skips the combinations the storage table leaves null, so they do not enter the map as cells
    // with an empty kernel.
    if (!kernel)
      return;
    const ChannelList surfaceList = surfaceChannels(surface);
    // No key is set twice: class bases are at least eight rows apart, types run from 0 to 7, and
    // no surface belongs to two storages. An overlap added later would silently overwrite the
    // earlier entry.
    cells[{unpack, row, surface}] = {kernel, rowIsSource ? rowList : surfaceList, rowIsSource ? surfaceList : rowList};
  };
  for (const auto& [base, list] : halfClientClasses()) {
    // The base decides between plain and luminance kernels. Class 274 also has the channels R and
    // A but counts as plain, so the channel list could not be used for this.
    const bool luminance = base == kLuminanceRows || base == kLuminanceAlphaRows;
    for (const Storage& s : storages) {
      // Half on the client side, this storage on the surface side. For example, packing byte
      // surface 321 into row 264 expects convertUnorm8ToLuminanceHalf, the cell whose white texel
      // sums to 0x4200.
      for (uint32_t surface : s.surfaces) {
        add(true, base + kHalf, surface, luminance ? s.fromLuminanceHalf : s.fromHalf, list, true);
        add(false, base + kHalf, surface, luminance ? s.toHalfSummed : s.toHalf, list, false);
      }
      // The mirror case, with half on the surface side and this storage's type on the client side:
      // row 73 with surface 349 expects convertHalfToUnorm8 for pack and convertUnorm8ToHalf for
      // unpack.
      for (uint32_t surface : halfSurfaces) {
        add(false, base + s.type, surface, luminance ? s.fromHalfSummed : s.fromHalf, list, false);
        add(true, base + s.type, surface, luminance ? s.toHalfFromLuminance : s.toHalf, list, true);
      }
    }
  }
  return cells;
}

// The worked values above visit only a few cells; this test ties every remaining one to its kernel
// and channel order. The first lambda picks the kernel out of an expected entry, the second
// compares the descriptor.
TEST(HalfFloatPlacement, EveryCellOfTheMemberTablesAndNoOther) {
  test::expectFamilyPlacement(
      expectedHalfCells(), [](const ExpectedHalfCell& e) { return e.kernel; },
      [](const test::RouteCellKey&, const PixelConvDescriptor& d, const ExpectedHalfCell& e) {
        EXPECT_EQ(d.srcCount, e.source.count);
        EXPECT_EQ(d.dstCount, e.destination.count);
        // The comparison stops at the expected count, as entries past it carry no meaning. A
        // swapped order, such as BGR stored as RGB, is caught here although counts and kernel
        // agree.
        for (uint16_t k = 0; k < e.source.count; ++k)
          EXPECT_EQ(d.srcChannel[k], e.source.channel[k]) << "source component " << k;
        for (uint16_t k = 0; k < e.destination.count; ++k)
          EXPECT_EQ(d.dstChannel[k], e.destination.channel[k]) << "destination component " << k;
      });
}

} // namespace
} // namespace qa::pixel
