// The CPU conversion loops and their executor, on client bytes built here:
// each component type decoded in the float form (into RGBA float texels,
// layout 79) and the integer form (into RGBA 32-bit texels, layout 133),
// channel placement by class, the row copy of equal layouts, the walk, and
// where the executor finds the first source texel; the texel store helpers
// of both sets on every kind of layout, with guard bytes around the texel.
// Expected values follow GL's definitions of the types and the helpers'
// rules, worked out independently.
#include "core/pixel/CpuConvertLoops.h"

#include "core/pixel/CpuTexelWriters.h"

#include "core/context/NeighbourServices.h"
#include "core/pixel/PixelOperands.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/TextureObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace qa {
namespace {

constexpr int16_t kRgbaFloats = 79;
constexpr int16_t kRgbaWords = 133;
constexpr int16_t kNoClientLayout = 0xFFF;

/// Converts one texel of \p bytes with the loop of \p formatClass into
/// four floats (or four words), starting from a guard.
template <class Out>
std::vector<Out> convertOneTexel(uint32_t formatClass, uint8_t type, const std::vector<uint8_t>& bytes,
                                 int16_t destination) {
  std::vector<Out> out(5, Out(-77));
  pixel::cpuConvertLoopsResident(formatClass, type, destination, kNoClientLayout,
                                 reinterpret_cast<uint8_t*>(out.data()), bytes.data(), 1, 1, 16,
                                 int32_t(bytes.size()), 16, int64_t(bytes.size()));
  return out;
}

template <class T>
std::vector<uint8_t> bytesOf(std::initializer_list<T> values) {
  std::vector<uint8_t> b(values.size() * sizeof(T));
  size_t i = 0;
  for (T v : values)
    std::memcpy(&b[sizeof(T) * i++], &v, sizeof(T));
  return b;
}

struct FloatDecodeCase {
  const char* what;
  uint32_t formatClass;
  uint8_t type;
  std::vector<uint8_t> bytes;
  std::vector<float> rgba;
};

TEST(CpuConvertLoops, DecodeEachTypeInTheFloatForm) {
  const FloatDecodeCase cases[] = {
      {"byte extremes", FormatClassRgba, TypeByte, bytesOf<int8_t>({-128, -127, 127, 0}), {-1, -1, 1, 0}},
      {"short -32768", FormatClassRgba, TypeShort, bytesOf<int16_t>({-32768, 32767, 0, -1}),
       {-1, 1, 0, float(-1.0 / 32767.0)}},
      {"int extremes", FormatClassRgba, TypeInt,
       bytesOf<int32_t>({std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), 0, 1 << 30}),
       {1, -1, 0, 0.5f}},
      {"unsigned int all ones", FormatClassRgba, TypeUnsignedInt, bytesOf<uint32_t>({0xFFFFFFFFu, 0, 1u << 31, 0}),
       {1, 0, 0.5f, 0}},
      {"unsigned bytes", FormatClassRgba, TypeUnsignedByte, {255, 0, 51, 255}, {1, 0, 0.2f, 1}},
      {"halves", FormatClassRgba, TypeHalfFloat, bytesOf<uint16_t>({0x3C00, 0xC000, 0x7C00, 0x0001}),
       {1, -2, std::numeric_limits<float>::infinity(), 0x1p-24f}},
      {"5_5_5_1 all ones", FormatClassRgba, TypeUnsignedShort5551, bytesOf<uint16_t>({0xFFFF}), {1, 1, 1, 1}},
      {"2_10_10_10_REV red and alpha", FormatClassRgba, TypeUnsignedInt2101010Rev,
       bytesOf<uint32_t>({0xC00003FFu}), {1, 0, 0, 1}},
      // 1.0 and 2.0 in the 11-bit floats (exponent 15, 16), 3.0 in the
      // 10-bit one (exponent 16, mantissa 16 of 32).
      {"10F_11F_11F", FormatClassRgb, TypeUnsignedInt10f11f11fRev,
       bytesOf<uint32_t>({(15u << 6) | (16u << 6) << 11 | ((16u << 5) | 16u) << 22}), {1, 2, 3, 1}},
      // Red infinite, green the smallest 11-bit denormal 2^-20, blue the
      // largest 10-bit denormal 31 × 2^-19.
      {"10F_11F_11F infinity and denormals", FormatClassRgb, TypeUnsignedInt10f11f11fRev,
       bytesOf<uint32_t>({31u << 6 | 1u << 11 | 31u << 22}), {std::numeric_limits<float>::infinity(), 0x1p-20f,
                                                              31 * 0x1p-19f, 1}},
      // Exponent 16: steps of 2^(16 - 24) = 1/256.
      {"5_9_9_9 exponent 16", FormatClassRgb, TypeUnsignedInt5999Rev,
       bytesOf<uint32_t>({16u << 27 | 128u << 18 | 511u << 9 | 256u}), {1, 511.0f / 256, 0.5f, 1}},
      {"RGB 255, 128, 0", FormatClassRgb, TypeUnsignedByte, {255, 128, 0}, {1, 128.0f / 255, 0, 1}},
      {"BGR 255, 128, 0", FormatClassBgr, TypeUnsignedByte, {255, 128, 0}, {0, 128.0f / 255, 1, 1}},
      {"BGRA 10, 20, 30, 255", FormatClassBgra, TypeUnsignedByte, {10, 20, 30, 255},
       {30.0f / 255, 20.0f / 255, 10.0f / 255, 1}},
      // The same little-endian word as 8_8_8_8_REV: red from the low byte.
      {"BGRA 8_8_8_8_REV", FormatClassBgra, TypeUnsignedInt8888Rev, {10, 20, 30, 255},
       {30.0f / 255, 20.0f / 255, 10.0f / 255, 1}},
      {"BGRA 1_5_5_5_REV bit 15 and bits 4-0", FormatClassBgra, TypeUnsignedShort1555Rev,
       bytesOf<uint16_t>({0x801F}), {0, 0, 1, 1}},
      {"RG 64, 255", FormatClassRg, TypeUnsignedByte, {64, 255}, {64.0f / 255, 1, 0, 1}},
      {"3_3_2 0xB4", FormatClassRgb, TypeUnsignedByte332, {0xB4}, {5.0f / 7, 5.0f / 7, 0, 1}},
      {"2_3_3_REV 0xB4", FormatClassRgb, TypeUnsignedByte233Rev, {0xB4}, {4.0f / 7, 6.0f / 7, 2.0f / 3, 1}},
      {"5_6_5 0xF800", FormatClassRgb, TypeUnsignedShort565, bytesOf<uint16_t>({0xF800}), {1, 0, 0, 1}},
      {"5_6_5_REV 0xF800", FormatClassRgb, TypeUnsignedShort565Rev, bytesOf<uint16_t>({0xF800}), {0, 0, 1, 1}},
      {"green alone", FormatClassGreen, TypeUnsignedByte, {255}, {0, 1, 0, 1}},
  };
  for (const FloatDecodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> out = convertOneTexel<float>(c.formatClass, c.type, c.bytes, kRgbaFloats);
    for (size_t k = 0; k < 4; ++k)
      EXPECT_EQ(out[k], c.rgba[k]) << "channel " << k;
    EXPECT_EQ(out[4], -77.0f) << "one texel written";
  }
}

struct IntegerDecodeCase {
  const char* what;
  uint32_t formatClass;
  uint8_t type;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> rgba;
};

TEST(CpuConvertLoops, DecodeEachTypeInTheIntegerForm) {
  const IntegerDecodeCase cases[] = {
      {"BGRA_INTEGER bytes", FormatClassBgraInteger, TypeUnsignedByte, {1, 2, 3, 4}, {3, 2, 1, 4}},
      {"BGR_INTEGER signed bytes", FormatClassBgrInteger, TypeByte, {0x80, 0x7F, 0x01}, {1, 127, 0xFFFFFF80u, 1}},
      {"RGBA_INTEGER signed bytes", FormatClassRgbaInteger, TypeByte, {0x80, 0x7F, 0x01, 0xFF},
       {0xFFFFFF80u, 127, 1, 0xFFFFFFFFu}},
      {"RGB_INTEGER unsigned shorts", FormatClassRgbInteger, TypeUnsignedShort, bytesOf<uint16_t>({65535, 0, 1}),
       {65535, 0, 1, 1}},
      {"8_8_8_8", FormatClassRgbaInteger, TypeUnsignedInt8888, bytesOf<uint32_t>({0x11223344u}), {17, 34, 51, 68}},
      {"8_8_8_8_REV", FormatClassRgbaInteger, TypeUnsignedInt8888Rev, bytesOf<uint32_t>({0x11223344u}),
       {68, 51, 34, 17}},
      {"4_4_4_4 0x1234", FormatClassRgbaInteger, TypeUnsignedShort4444, bytesOf<uint16_t>({0x1234}), {1, 2, 3, 4}},
      {"5_5_5_1 0xFFFF", FormatClassRgbaInteger, TypeUnsignedShort5551, bytesOf<uint16_t>({0xFFFF}), {31, 31, 31, 1}},
      {"2_10_10_10_REV all ones", FormatClassRgbaInteger, TypeUnsignedInt2101010Rev, bytesOf<uint32_t>({0xFFFFFFFFu}),
       {1023, 1023, 1023, 3}},
      {"floats truncate", FormatClassRgbaInteger, TypeFloat,
       bytesOf<float>({3.9f, -3.9f, 3000000000.0f, 5000000000.0f}),
       {3, 0xFFFFFFFDu, 3000000000u, uint32_t(5000000000ull - (1ull << 32))}},
      {"NaN and 2^63", FormatClassRgbaInteger, TypeFloat,
       bytesOf<float>({std::numeric_limits<float>::quiet_NaN(), 0x1p63f, -0x1p63f, 0x1p62f}), {0, 0, 0, 0}},
      {"halves truncate", FormatClassRgbInteger, TypeHalfFloat, bytesOf<uint16_t>({0x3E00, 0xC500, 0x3400}),
       {1, 0xFFFFFFFBu, 0, 1}},
      {"half infinity", FormatClassRedInteger, TypeHalfFloat, bytesOf<uint16_t>({0x7C00}), {0, 0, 0, 1}},
  };
  for (const IntegerDecodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint32_t> out = convertOneTexel<uint32_t>(c.formatClass, c.type, c.bytes, kRgbaWords);
    for (size_t k = 0; k < 4; ++k)
      EXPECT_EQ(out[k], c.rgba[k]) << "channel " << k;
    EXPECT_EQ(out[4], uint32_t(-77));
  }
}

/// The value of a binary16 pattern from its definition.
double referenceHalf(uint16_t h) {
  const int e = (h >> 10) & 0x1F, f = h & 0x3FF;
  const double sign = (h & 0x8000) ? -1.0 : 1.0;
  if (e == 31)
    return f ? std::numeric_limits<double>::quiet_NaN() : sign * std::numeric_limits<double>::infinity();
  return sign * (e ? std::ldexp(1024.0 + f, e - 25) : std::ldexp(double(f), -24));
}

TEST(CpuConvertLoops, HalvesWidenToTheirValueForEveryPattern) {
  std::vector<uint16_t> halves(65536);
  for (uint32_t i = 0; i < 65536; ++i)
    halves[i] = uint16_t(i);
  std::vector<float> out(65536 * 4, -77.0f);
  pixel::cpuConvertLoopsResident(FormatClassRed, TypeHalfFloat, kRgbaFloats, kNoClientLayout,
                                 reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<uint8_t*>(halves.data()),
                                 65536, 1, 16, 2, 0, 0);
  for (uint32_t i = 0; i < 65536; ++i) {
    const double want = referenceHalf(uint16_t(i));
    const float got = out[4 * i];
    if (std::isnan(want))
      ASSERT_TRUE(std::isnan(got)) << std::hex << i;
    else
      ASSERT_EQ(double(got), want) << std::hex << i;
    ASSERT_EQ(std::signbit(got), (i & 0x8000) != 0) << std::hex << i;
  }
}

TEST(CpuConvertLoops, EqualLayoutsCopyRowsAndOthersDecode) {
  // 89 and 102 lay out the same bytes, as do 121 and 353, 159 and 387,
  // 129 and 381, and 191 with itself: rows copied whole, whatever the
  // class's loop would decode.
  const struct {
    int16_t source, destination;
    bool copies;
  } cases[] = {{89, 102, true}, {102, 89, true}, {121, 353, true}, {159, 387, true},
               {129, 381, true}, {191, 191, true}, {89, 73, false}, {0xFFF, 0xFFF, false}, {437, 437, false}};
  const uint8_t source[2][4] = {{200, 1, 2, 3}, {4, 5, 6, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " -> " << c.destination);
    uint8_t out[2][8];
    std::memset(out, 0xEE, sizeof out);
    // A width-1 row of four bytes, two rows, the destination rows 8 apart.
    pixel::cpuConvertLoopsResident(FormatClassBgra, TypeUnsignedByte, c.destination, c.source, &out[0][0],
                                   &source[0][0], 1, 2, 4, 4, 8, 4);
    const bool copied = std::memcmp(out[0], source[0], 4) == 0 && std::memcmp(out[1], source[1], 4) == 0;
    EXPECT_EQ(copied, c.copies);
    EXPECT_EQ(out[0][4], 0xEE) << "nothing past a row";
  }
}

TEST(CpuConvertLoops, WalkRowsByTheirPitches) {
  // Three rows of one RGB byte texel, read bottom-up through a negative
  // pitch; width 0 writes nothing; bitmaps and codes above 24 nothing.
  const uint8_t rows[3][4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  float out[3][4];
  std::fill(&out[0][0], &out[0][0] + 12, -77.0f);
  pixel::cpuConvertLoopsResident(FormatClassRgb, TypeUnsignedByte, kRgbaFloats, kNoClientLayout,
                                 reinterpret_cast<uint8_t*>(out), &rows[2][0], 1, 3, 16, 3, 16, -4);
  EXPECT_EQ(out[0][2], 1.0f);
  EXPECT_EQ(out[1][1], 1.0f);
  EXPECT_EQ(out[2][0], 1.0f);
  for (const uint8_t type : {uint8_t(TypeBitmap), uint8_t(25), uint8_t(TypeUnsignedByte)}) {
    float guard[4] = {-77, -77, -77, -77};
    const int32_t width = type == TypeUnsignedByte ? 0 : 1;
    pixel::cpuConvertLoopsResident(FormatClassRgb, type, kRgbaFloats, kNoClientLayout,
                                   reinterpret_cast<uint8_t*>(guard), &rows[0][0], width, 3, 16, 3, 16, 4);
    EXPECT_EQ(guard[0], -77.0f) << int(type);
  }
  for (const uint32_t noLoop : {0u, 9u, 17u, 18u, 19u, 20u, 21u, 22u, 23u, 24u, 28u, 40u})
    EXPECT_EQ(pixel::cpuConvertLoopOf(PixelOp::MemoryToMemory, noLoop), nullptr) << noLoop;
}

struct DepthStencilCase {
  const char* what;
  uint8_t type;
  std::vector<uint8_t> bytes;
  int16_t destination;
  std::vector<uint32_t> words; // the destination's first words
};

TEST(CpuConvertLoops, DepthStencilTexelsSplitIntoDepthAndStencil) {
  constexpr int16_t kDepthStencilWords = 305, kOneWordUnorm16 = 12, kTwoBytes = 386, kTwoFloats = 127,
                    kDepth24Stencil8 = 304;
  const uint32_t minusZero = 0x80000000u;
  const DepthStencilCase cases[] = {
      {"24/8 all-ones depth, stencil 128", uint8_t(TypeUnsignedInt248), bytesOf<uint32_t>({0xFFFFFF80u}), kRgbaWords,
       {16777215u, 128u, 0u, 1u}},
      {"24/8 word 256", uint8_t(TypeUnsignedInt248), bytesOf<uint32_t>({256u}), kRgbaWords, {1u, 0u, 0u, 1u}},
      {"float depth 1.0, second word 0xABCDEF12", uint8_t(TypeFloat32UnsignedInt248Rev),
       bytesOf<uint32_t>({0x3F800000u, 0xABCDEF12u}), kRgbaWords, {1065353216u, 18u, 0u, 1u}},
      {"float depth -0.0 keeps its sign bit", uint8_t(TypeFloat32UnsignedInt248Rev),
       bytesOf<uint32_t>({minusZero, 7u}), kDepthStencilWords, {minusZero, 7u}},
      // Normalised destinations: all ones for a non-zero element.
      {"24/8 depth 3 into one normalised 16-bit value", uint8_t(TypeUnsignedInt248), bytesOf<uint32_t>({0x305u}),
       kOneWordUnorm16, {0xFFFFu}},
      {"24/8 depth 0 into one normalised 16-bit value", uint8_t(TypeUnsignedInt248), bytesOf<uint32_t>({0x05u}),
       kOneWordUnorm16, {0u}},
      {"two bytes keep the low bytes", uint8_t(TypeUnsignedInt248), bytesOf<uint32_t>({0x1234567Fu}), kTwoBytes,
       {0x7F56u}},
      {"two floats from unsigned values", uint8_t(TypeUnsignedInt248), bytesOf<uint32_t>({0x00000A09u}), kTwoFloats,
       {0x41200000u /* 10.0 */, 0x41100000u /* 9.0 */}},
      {"24/8 back into the 24/8 word", uint8_t(TypeUnsignedInt248), bytesOf<uint32_t>({0x00002A11u}),
       kDepth24Stencil8, {0x00002A11u}},
  };
  for (const DepthStencilCase& c : cases) {
    std::vector<uint32_t> out(5, 0xEEEEEEEEu);
    pixel::cpuConvertLoopsResident(FormatClassDepthStencil, c.type, c.destination, kNoClientLayout,
                                   reinterpret_cast<uint8_t*>(out.data()), c.bytes.data(), 1, 1, 16,
                                   int32_t(c.bytes.size()), 16, int64_t(c.bytes.size()));
    for (size_t k = 0; k < c.words.size(); ++k) {
      uint32_t want = c.words[k];
      if (c.destination == kOneWordUnorm16)
        want |= 0xEEEE0000u; // only the 16-bit value is written
      if (c.destination == kTwoBytes)
        want |= 0xEEEE0000u;
      EXPECT_EQ(out[k], want) << c.what << " word " << k;
    }
    EXPECT_EQ(out[4], 0xEEEEEEEEu) << c.what;
  }
  // Equal layouts copy rows byte for byte; other types, and empty
  // rectangles, write nothing.
  const uint32_t rows[2][2] = {{0x11223344u, 0x55667788u}, {0x99AABBCCu, 0xDDEEFF00u}};
  uint32_t copy[2][3] = {};
  pixel::cpuConvertLoopsResident(FormatClassDepthStencil, uint8_t(TypeUnsignedInt248), kDepth24Stencil8,
                                 kDepth24Stencil8, reinterpret_cast<uint8_t*>(copy),
                                 reinterpret_cast<const uint8_t*>(rows), 2, 2, 4, 4, 12, 8);
  EXPECT_EQ(copy[0][0], rows[0][0]);
  EXPECT_EQ(copy[0][1], rows[0][1]);
  EXPECT_EQ(copy[0][2], 0u);
  EXPECT_EQ(copy[1][0], rows[1][0]);
  EXPECT_EQ(copy[1][1], rows[1][1]);
  for (const uint8_t type : {uint8_t(TypeBitmap), uint8_t(TypeUnsignedInt), uint8_t(25)}) {
    uint32_t guard[4] = {7, 7, 7, 7};
    pixel::cpuConvertLoopsResident(FormatClassDepthStencil, type, kRgbaWords, kNoClientLayout,
                                   reinterpret_cast<uint8_t*>(guard), reinterpret_cast<const uint8_t*>(rows), 1, 1,
                                   16, 4, 16, 4);
    EXPECT_EQ(guard[0], 7u) << int(type);
  }
  uint32_t guard[4] = {7, 7, 7, 7};
  pixel::cpuConvertLoopsResident(FormatClassDepthStencil, uint8_t(TypeUnsignedInt248), kRgbaWords, kNoClientLayout,
                                 reinterpret_cast<uint8_t*>(guard), reinterpret_cast<const uint8_t*>(rows), 0, 1, 16, 4,
                                 16, 4);
  EXPECT_EQ(guard[0], 7u);
}

struct OneComponentCase {
  const char* what;
  uint32_t formatClass;
  uint8_t type;
  std::vector<uint8_t> bytes;
  int16_t destination;
  std::vector<uint32_t> words; // the destination's first words, as bits
};

TEST(CpuConvertLoops, OneComponentClassesTakeTheFirstFieldAndTheirHelper) {
  constexpr int16_t kIndexByte = 1;
  const auto f = [](float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
  };
  const OneComponentCase cases[] = {
      // Packed types give component 0 whatever the class: bits 15-11 of
      // 5_6_5, bits 2-0 of 2_3_3_REV, bits 9-0 of 2_10_10_10_REV.
      {"red 5_6_5 0xF800", FormatClassRed, TypeUnsignedShort565, bytesOf<uint16_t>({0xF800}), kRgbaFloats,
       {f(1), 0, 0, f(1)}},
      {"alpha 2_3_3_REV 0x05", FormatClassAlpha, TypeUnsignedByte233Rev, {0x05}, kRgbaFloats,
       {0, 0, 0, f(5.0f / 7)}},
      {"blue 2_10_10_10_REV 0x3FF", FormatClassBlue, TypeUnsignedInt2101010Rev, bytesOf<uint32_t>({0xFFFFFC00u | 0x3FF}),
       kRgbaFloats, {0, 0, f(1), f(1)}},
      {"green 5_9_9_9 exponent 24, mantissa 5", FormatClassGreen, TypeUnsignedInt5999Rev,
       bytesOf<uint32_t>({24u << 27 | 7u << 9 | 5u}), kRgbaFloats, {0, f(5), 0, f(1)}},
      {"red integer 4_4_4_4 0xA000", FormatClassRedInteger, TypeUnsignedShort4444, bytesOf<uint16_t>({0xA000}),
       kRgbaWords, {10, 0, 0, 1}},
      // Depth is GL_RED's loop; a 24/8 word gives its 24-bit field, the
      // float-and-word texel its first word, both unscaled.
      {"depth unsigned short 65535", FormatClassDepthComponent, TypeUnsignedShort, bytesOf<uint16_t>({65535}),
       kRgbaFloats, {f(1), 0, 0, f(1)}},
      {"depth 24/8 0x00000300", FormatClassDepthComponent, uint8_t(TypeUnsignedInt248), bytesOf<uint32_t>({0x300}),
       kRgbaFloats, {f(3), 0, 0, f(1)}},
      {"depth float-and-word 7, 9", FormatClassDepthComponent, uint8_t(TypeFloat32UnsignedInt248Rev),
       bytesOf<uint32_t>({7, 9}), kRgbaFloats, {f(7), 0, 0, f(1)}},
      {"stencil 24/8 into words", FormatClassStencilIndex, uint8_t(TypeUnsignedInt248),
       bytesOf<uint32_t>({0xABCDEF12u}), kRgbaWords, {0xABCDEFu, 0, 0, 1}},
      // Stencil indices keep 7 bits in the colour-index byte, integers 8.
      {"stencil 0x1FF into the index byte", FormatClassStencilIndex, TypeUnsignedShort, bytesOf<uint16_t>({0x1FF}),
       kIndexByte, {0xEEEEEE7Fu}},
      {"red integer 0x1FF into the index byte", FormatClassRedInteger, TypeUnsignedShort,
       bytesOf<uint16_t>({0x1FF}), kIndexByte, {0xEEEEEEFFu}},
      {"stencil byte 200 into words", FormatClassStencilIndex, TypeUnsignedByte, {200}, kRgbaWords, {200, 0, 0, 1}},
  };
  for (const OneComponentCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const int32_t pair : {PixelOp::MemoryToMemory, PixelOp::MemoryToGpu}) {
      const pixel::CpuConvertLoop loop = pixel::cpuConvertLoopOf(pair, c.formatClass);
      ASSERT_NE(loop, nullptr) << "pair " << pair;
      std::vector<uint32_t> out(5, 0xEEEEEEEEu);
      loop(c.type, c.destination, kNoClientLayout, reinterpret_cast<uint8_t*>(out.data()), c.bytes.data(), 1, 1, 16,
           int32_t(c.bytes.size()), 16, int64_t(c.bytes.size()));
      for (size_t k = 0; k < c.words.size(); ++k)
        EXPECT_EQ(out[k], c.words[k]) << "pair " << pair << " word " << k;
      EXPECT_EQ(out[4], 0xEEEEEEEEu) << "pair " << pair;
    }
  }
}

/// Which helper of the four a case runs.
enum class Helper { Float, Integer, Index, UnitInteger };

struct TexelStoreCase {
  const char* what;
  Helper helper;
  int32_t format;
  float floats[4];
  uint32_t integers[4];
  std::vector<uint8_t> texel; // the bytes written; nothing past them
};

/// Runs one case through the helper of the first or the second set into a
/// texel between guard bytes; the bytes after the guard in front.
std::vector<uint8_t> storeBetweenGuards(const TexelStoreCase& c, bool second) {
  constexpr uint8_t kGuard = 0xA5;
  std::vector<uint8_t> memory(64, kGuard);
  uint8_t* texel = memory.data() + 16;
  int32_t quad[4];
  std::memcpy(quad, c.integers, sizeof quad);
  switch (c.helper) {
  case Helper::Float:
    (second ? pixel::storeTexelFromFloat2 : pixel::storeTexelFromFloat)(c.format, texel, c.floats);
    break;
  case Helper::Integer:
    (second ? pixel::storeTexelFromInteger2 : pixel::storeTexelFromInteger)(c.format, texel, quad);
    break;
  case Helper::Index: (second ? pixel::storeTexelFromIndex2 : pixel::storeTexelFromIndex)(c.format, texel, quad); break;
  case Helper::UnitInteger:
    (second ? pixel::storeTexelFromUnitInteger2 : pixel::storeTexelFromUnitInteger)(c.format, texel, quad);
    break;
  }
  for (size_t i = 0; i < 16; ++i)
    EXPECT_EQ(memory[i], kGuard) << "guard byte " << i << " in front";
  return std::vector<uint8_t>(memory.begin() + 16, memory.end());
}

TEST(CpuTexelStores, EachLayoutTakesItsRuleAndNothingPastItsTexel) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const TexelStoreCase cases[] = {
      // Normalised: clamped, scaled, truncated; NaN 0.
      {"10: 1.5", Helper::Float, 10, {1.5f}, {}, {255}},
      {"10: -0.25", Helper::Float, 10, {-0.25f}, {}, {0}},
      {"10: 0.5", Helper::Float, 10, {0.5f}, {}, {127}},
      {"10: NaN", Helper::Float, 10, {nan}, {}, {0}},
      {"75: 1, 0.5, 0, 2", Helper::Float, 75, {1, 0.5f, 0, 2}, {}, {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0xFF, 0xFF}},
      // Signed truncation to 32 bits, -2^31 outside the range and for NaN;
      // the unsigned 8- and 16-bit integer layouts take it too.
      {"170: 3.9", Helper::Float, 170, {3.9f}, {}, {3, 0, 0, 0}},
      {"170: -3.9", Helper::Float, 170, {-3.9f}, {}, {0xFD, 0xFF, 0xFF, 0xFF}},
      {"170: 3.0e9", Helper::Float, 170, {3.0e9f}, {}, {0, 0, 0, 0x80}},
      {"170: NaN", Helper::Float, 170, {nan}, {}, {0, 0, 0, 0x80}},
      {"170: -2^31 is in range", Helper::Float, 170, {-2147483648.0f}, {}, {0, 0, 0, 0x80}},
      {"167: 300.7", Helper::Float, 167, {300.7f}, {}, {44}},
      {"169: -1", Helper::Float, 169, {-1.0f}, {}, {0xFF, 0xFF}},
      // Unsigned truncation through 64 bits.
      {"171: 3.0e9", Helper::Float, 171, {3.0e9f}, {}, {0x00, 0x5E, 0xD0, 0xB2}},
      {"171: -1", Helper::Float, 171, {-1.0f}, {}, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"171: NaN", Helper::Float, 171, {nan}, {}, {0, 0, 0, 0}},
      {"305: 7.5, 2^32 + 2^9", Helper::Float, 305, {7.5f, 4294967808.0f}, {}, {7, 0, 0, 0, 0, 2, 0, 0}},
      {"304: 5.0", Helper::Float, 304, {5.0f}, {}, {5, 0, 0, 0}},
      {"1: 258.0", Helper::Float, 1, {258.0f}, {}, {2}},
      // Halves, truncated; beyond the range an infinity.
      {"15: 1.0", Helper::Float, 15, {1.0f}, {}, {0x00, 0x3C}},
      {"15: 1.0e6", Helper::Float, 15, {1.0e6f}, {}, {0x00, 0x7C}},
      {"15: -1.0e6", Helper::Float, 15, {-1.0e6f}, {}, {0x00, 0xFC}},
      {"15: 0.0", Helper::Float, 15, {0.0f}, {}, {0, 0}},
      {"126: 65535, 2^-24", Helper::Float, 126, {65535.0f, 0x1p-24f}, {}, {0xFF, 0x7B, 0x01, 0x00}},
      // Floats copied.
      {"16: 0.25", Helper::Float, 16, {0.25f}, {}, {0, 0, 0x80, 0x3E}},
      // Integer quads: low bits; unsigned into floats; bits into halves.
      {"10: 300", Helper::Integer, 10, {}, {300}, {44}},
      {"16: 0xFFFFFFFF", Helper::Integer, 16, {}, {0xFFFFFFFFu}, {0, 0, 0x80, 0x4F}},
      {"78: the bits of 1.0, 2.0, 1.0e6, 0", Helper::Integer, 78, {}, {0x3F800000u, 0x40000000u, 0x49742400u, 0},
       {0x00, 0x3C, 0x00, 0x40, 0x00, 0x7C, 0, 0}},
      {"131: 0x12345", Helper::Integer, 131, {}, {0x12345u, 1, 2, 3}, {0x45, 0x23, 1, 0, 2, 0, 3, 0}},
      {"304: 0xDEADBEEF", Helper::Integer, 304, {}, {0xDEADBEEFu}, {0xEF, 0xBE, 0xAD, 0xDE}},
      {"1: 0x1FF", Helper::Integer, 1, {}, {0x1FF}, {0xFF}},
      // Indices keep 7 bits in the index byte only.
      {"index 1: 0x1FF", Helper::Index, 1, {}, {0x1FF}, {0x7F}},
      {"index 167: 0x1FF", Helper::Index, 167, {}, {0x1FF}, {0xFF}},
      // Whole numbers: normalised layouts all ones for non-zero.
      {"unit 73: 0, 1, 7, 0", Helper::UnitInteger, 73, {}, {0, 1, 7, 0}, {0x00, 0xFF, 0xFF, 0x00}},
      {"unit 12: 3", Helper::UnitInteger, 12, {}, {3}, {0xFF, 0xFF}},
      {"unit 166: 0x1234", Helper::UnitInteger, 166, {}, {0x1234}, {0x34}},
      {"unit 304: depth 0x123456, stencil 0x78", Helper::UnitInteger, 304, {}, {0x123456, 0x78},
       {0x78, 0x56, 0x34, 0x12}},
      {"unit 1: 0x1FF", Helper::UnitInteger, 1, {}, {0x1FF}, {0xFF}},
      // Layouts outside the helpers' table.
      {"282 a stencil layout", Helper::Float, 282, {1.0f}, {}, {}},
      {"0xFFF", Helper::Integer, 0xFFF, {}, {1}, {}},
      {"390", Helper::UnitInteger, 390, {}, {1}, {}},
      {"-1", Helper::Index, -1, {}, {1}, {}},
  };
  for (const TexelStoreCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool second : {false, true}) {
      const std::vector<uint8_t> got = storeBetweenGuards(c, second);
      for (size_t i = 0; i < c.texel.size(); ++i)
        EXPECT_EQ(int(got[i]), int(c.texel[i])) << "byte " << i << (second ? ", second set" : "");
      for (size_t i = c.texel.size(); i < got.size(); ++i)
        ASSERT_EQ(got[i], 0xA5) << "byte " << i << " past the texel" << (second ? ", second set" : "");
    }
  }
}

/// The truncated half of \p v by its definition: the largest half value
/// not above |v| with v's sign, an infinity from 2^16 on, NaN a NaN.
uint16_t referenceTruncatedHalf(float v) {
  const uint16_t sign = std::signbit(v) ? 0x8000 : 0;
  if (std::isnan(v))
    return 0x7E00; // any NaN code: the caller checks the class and sign
  const double magnitude = std::fabs(double(v));
  if (magnitude >= 65536.0)
    return sign | 0x7C00;
  uint32_t low = 0, high = 0x7BFF; // referenceHalf(low) <= magnitude
  while (low < high) {
    const uint32_t mid = (low + high + 1) / 2;
    if (referenceHalf(uint16_t(mid)) <= magnitude)
      low = mid;
    else
      high = mid - 1;
  }
  return uint16_t(sign | low);
}

TEST(CpuTexelStores, HalvesEncodeEveryFloatOfASweepByTheirDefinition) {
  // Every 4093rd single-precision pattern, both signs, all binades.
  for (uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 4093) {
    float v;
    const uint32_t b = uint32_t(bits);
    std::memcpy(&v, &b, 4);
    const uint16_t got = pixel::encodeHalfTruncated(v);
    const uint16_t want = referenceTruncatedHalf(v);
    if (std::isnan(v)) {
      ASSERT_EQ(got & 0x7C00, 0x7C00) << std::hex << b;
      ASSERT_NE(got & 0x3FF, 0) << std::hex << b;
      ASSERT_EQ(got & 0x8000, b >> 16 & 0x8000) << std::hex << b;
    } else {
      ASSERT_EQ(got, want) << std::hex << b;
    }
  }
}

/// A conversion of a whole image: the source texels, the destination
/// layout and texel size, and the bytes each texel should store.
struct ImageConversionCase {
  const char* what;
  uint32_t formatClass;
  uint8_t type;
  int16_t destination;
  int32_t sourceTexel, destinationTexel;
  std::vector<uint8_t> source, expected;
};

template <class T>
void appendBytes(std::vector<uint8_t>& bytes, T v) {
  const size_t at = bytes.size();
  bytes.resize(at + sizeof v);
  std::memcpy(&bytes[at], &v, sizeof v);
}

/// Every unsigned byte as each component of RGBA texels into RGBA halves
/// (\p destination 78 or 349): the truncated half of b / 255.
ImageConversionCase rgbaBytesIntoHalves(int16_t destination) {
  ImageConversionCase c{"RGBA bytes into halves", FormatClassRgba, TypeUnsignedByte, destination, 4, 8, {}, {}};
  for (int b = 0; b < 256; ++b) {
    c.source.push_back(uint8_t(b));
    appendBytes(c.expected, referenceTruncatedHalf(float(b) / 255.0f));
  }
  return c;
}

/// Red floats into red halves (\p destination 15 or 356): every 65521st
/// non-NaN pattern and the range's edges, each its truncated half.
ImageConversionCase redFloatsIntoHalves(int16_t destination) {
  ImageConversionCase c{"red floats into halves", FormatClassRed, TypeFloat, destination, 4, 2, {}, {}};
  std::vector<float> values = {65504.0f, 65535.0f, 65536.0f, -1.0e6f, 0x1p-24f, 0x1p-25f, -0.0f};
  for (uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 65521) {
    float v;
    const uint32_t b = uint32_t(bits);
    std::memcpy(&v, &b, 4);
    if (!std::isnan(v))
      values.push_back(v);
  }
  for (const float v : values) {
    appendBytes(c.source, v);
    appendBytes(c.expected, referenceTruncatedHalf(v));
  }
  return c;
}

/// BGRA 8_8_8_8_REV words into RGBA bytes: the word's bytes in memory are
/// blue, green, red, alpha, each kept whole.
ImageConversionCase bgraWordsIntoBytes() {
  ImageConversionCase c{"BGRA 8_8_8_8_REV into RGBA bytes", FormatClassBgra, TypeUnsignedInt8888Rev, 73, 4, 4, {}, {}};
  for (int i = 0; i < 256; ++i) {
    const uint8_t blue = uint8_t(i), green = uint8_t(255 - i), red = uint8_t(i * 7), alpha = uint8_t(i * 13 + 5);
    c.source.insert(c.source.end(), {blue, green, red, alpha});
    c.expected.insert(c.expected.end(), {red, green, blue, alpha});
  }
  return c;
}

TEST(CpuConvertLoops, TheHottestConversionsStoreTheirDefinedTexelsAcrossRowsOfBothPairs) {
  // Rows of 16 texels with 4 guard bytes past each destination row.
  const ImageConversionCase cases[] = {rgbaBytesIntoHalves(78), rgbaBytesIntoHalves(349), redFloatsIntoHalves(15),
                                       redFloatsIntoHalves(356), bgraWordsIntoBytes()};
  constexpr int32_t kRow = 16, kGuard = 4;
  for (const ImageConversionCase& c : cases) {
    const int32_t texels = int32_t(c.source.size()) / c.sourceTexel;
    const int32_t rows = texels / kRow;
    const int64_t pitch = int64_t(kRow) * c.destinationTexel + kGuard;
    for (int32_t pair = 0; pair < 2; ++pair) {
      SCOPED_TRACE(testing::Message() << c.what << " into " << c.destination << ", pair " << pair);
      std::vector<uint8_t> out(size_t(pitch) * size_t(rows), 0xA5);
      pixel::cpuConvertLoopOf(pair, c.formatClass)(c.type, c.destination, kNoClientLayout, out.data(),
                                                   c.source.data(), kRow, rows, c.destinationTexel, c.sourceTexel,
                                                   pitch, int64_t(kRow) * c.sourceTexel);
      for (int32_t y = 0; y < rows; ++y) {
        const size_t rowBytes = size_t(kRow) * size_t(c.destinationTexel);
        for (size_t i = 0; i < rowBytes; ++i)
          ASSERT_EQ(int(out[size_t(y * pitch) + i]), int(c.expected[y * rowBytes + i])) << "row " << y << " byte " << i;
        for (size_t i = rowBytes; i < size_t(pitch); ++i)
          ASSERT_EQ(out[size_t(y * pitch) + i], 0xA5) << "row " << y << " guard byte " << i;
      }
    }
  }
}

/// An upload operation whose two operands are system memory (pair 0) or
/// whose destination is a mapped GPU surface (pair 1).
class LoopsTestOp final : public PixelOp {
public:
  LoopsTestOp(uint8_t formatClass, uint8_t type, int32_t width, int32_t height, int32_t dstFormat)
      : PixelOp(KindTexImage, nullptr, 0, 0, 0, width, height, 1, formatClass, type,
                clientLayoutId(formatClass, type), dstFormat, 0, false) {
    srcOperand.reset(new PixelClientMemoryOperand());
    dstOperand.reset(new PixelTextureOperand(nullptr, systemLevel()));
  }
  void checkFormatConversion(bool&, bool&) override {}

private:
  /// A level held in a system copy of its own; the loops never read it.
  static const TextureImage& systemLevel() {
    static uint8_t block;
    static TextureImage level = [] {
      TextureImage image{};
      image.activeLayout = &image.placement;
      image.placement.dataBlock = &block;
      return image;
    }();
    level.activeLayout = &level.placement;
    return level;
  }
};

TEST(CpuConvertExecutorPlacement, FindsTheFirstSourceTexelAndPitch) {
  // GL_RGB / GL_UNSIGNED_BYTE texels of 3 bytes into RGBA floats; the
  // source holds a marker texel where the pixel-store state puts the
  // first one, and a second marker one pitch further.
  const struct {
    const char* what;
    int32_t width, height, imageIndex;
    int32_t alignment, rowLength, skipPixels, skipRows, skipImages, imageHeight;
    bool invert, addressesImage;
    int32_t residency;
    int64_t start, pitch;
  } cases[] = {
      {"width 7, alignment 4", 7, 2, 0, 4, 0, 0, 0, 0, 0, false, false, 0, 0, 24},
      {"width 7, alignment 1", 7, 2, 0, 1, 0, 0, 0, 0, 0, false, false, 0, 0, 21},
      {"row length 10", 7, 2, 0, 4, 10, 0, 0, 0, 0, false, false, 0, 0, 32},
      {"skips 2, 3, 1 over height 5", 7, 5, 0, 4, 0, 2, 3, 1, 0, false, false, 0, 198, 24},
      {"image index ignored, skip images kept", 7, 5, 2, 4, 0, 0, 0, 1, 0, false, true, 0, 120, 24},
      {"image index 2", 7, 5, 2, 4, 0, 0, 0, 1, 0, false, false, 0, 360, 24},
      {"inverted rows", 7, 2, 0, 4, 0, 0, 2, 0, 0, true, false, 0, 48, -24},
      {"mapped GPU destination", 7, 2, 0, 4, 0, 0, 0, 0, 0, false, false, 1, 0, 24},
      // 100,000,000 rows of 24 bytes: 2,400,000,000 bytes on, past 2^31.
      {"skip rows past 2^31 bytes", 7, 2, 0, 4, 0, 0, 100000000, 0, 0, false, false, 0, 2400000000LL, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LoopsTestOp op(FormatClassRgb, TypeUnsignedByte, c.width, c.height, kRgbaFloats);
    op.imageIndex = c.imageIndex;
    op.residencyPair = c.residency;
    PixelStoreState store{};
    store.alignment = c.alignment;
    store.rowLength = c.rowLength;
    store.skipPixels = c.skipPixels;
    store.skipRows = c.skipRows;
    store.skipImages = c.skipImages;
    store.imageHeight = c.imageHeight;
    store.invertRows = c.invert ? 1 : 0;
    std::vector<uint8_t> client(1024, 0);
    const int64_t base = 256;
    // A first texel far beyond the buffer is placed at its start: the
    // source address handed over lies that far before it.
    const int64_t placed = c.start < 512 ? c.start : 0;
    client[size_t(base + placed)] = 255;                // first texel: red
    client[size_t(base + placed + c.pitch + 1)] = 255;  // second row: green
    std::vector<float> out(size_t(c.width) * size_t(c.height) * 4, -77.0f);
    const uintptr_t source = uintptr_t(client.data() + base + placed) - uintptr_t(c.start);
    op.srcOperand->setMapping(reinterpret_cast<void*>(source), c.addressesImage);
    op.dstOperand->setMapping(out.data(), true);
    CpuConvertExecutor executor(op, c.width * 16, store);
    executor.run();
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[size_t(c.width) * 4 + 1], 1.0f) << "the second row one pitch on";
  }
  for (const int32_t pair : {2, 3}) {
    LoopsTestOp op(FormatClassRgb, TypeUnsignedByte, 1, 1, kRgbaFloats);
    op.residencyPair = pair;
    uint8_t texel[3] = {255, 255, 255};
    float out[4] = {-77, -77, -77, -77};
    op.srcOperand->setMapping(texel, false);
    op.dstOperand->setMapping(out, true);
    PixelStoreState store{};
    store.alignment = 1;
    CpuConvertExecutor(op, 16, store).run();
    EXPECT_EQ(out[0], -77.0f) << "pair " << pair << " writes nothing";
  }
}

} // namespace
} // namespace qa
