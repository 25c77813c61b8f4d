// The CPU conversion loops and their executor, on client bytes built here:
// each component type decoded in the float form (into RGBA float texels,
// layout 79) and the integer form (into RGBA 32-bit texels, layout 133),
// channel placement by class, the row copy of equal layouts, the walk, and
// where the executor finds the first source texel. Expected values follow
// GL's definitions of the types, worked out independently.
#include "core/pixel/CpuConvertLoops.h"

#include "core/context/NeighbourServices.h"
#include "core/pixel/PixelOperands.h"
#include "core/resources/FormatInfo.h"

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
  for (const uint32_t noLoop : {0u, 9u, 17u, 18u, 19u, 20u, 21u, 22u, 23u, 24u, 25u, 40u})
    EXPECT_EQ(pixel::cpuConvertLoopOf(noLoop), nullptr) << noLoop;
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

/// An upload operation whose two operands are system memory (pair 0) or
/// whose destination is a mapped GPU surface (pair 1).
class LoopsTestOp final : public PixelOp {
public:
  LoopsTestOp(uint8_t formatClass, uint8_t type, int32_t width, int32_t height, int32_t dstFormat)
      : PixelOp(KindTexImage, nullptr, 0, 0, 0, width, height, 1, formatClass, type,
                clientLayoutId(formatClass, type), dstFormat, 0, false) {
    srcOperand.reset(new PixelClientMemoryOperand());
    dstOperand.reset(new PixelTextureOperand(true));
  }
  void checkFormatConversion(bool&, bool&) override {}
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
    op.srcOperand->setData(reinterpret_cast<void*>(source), c.addressesImage);
    op.dstOperand->setData(out.data(), true);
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
    op.srcOperand->setData(texel, false);
    op.dstOperand->setData(out, true);
    PixelStoreState store{};
    store.alignment = 1;
    CpuConvertExecutor(op, 16, store).run();
    EXPECT_EQ(out[0], -77.0f) << "pair " << pair << " writes nothing";
  }
}

} // namespace
} // namespace qa
