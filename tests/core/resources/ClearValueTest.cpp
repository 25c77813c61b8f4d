// The packing of clear values: client pixels of each format and type into
// texels of each kind of internal format, the requests that leave the
// destination untouched, and the 16-bit float conversions against an
// independent IEEE half implementation.
#include "core/resources/ClearValue.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Client pixels go through the packer into a destination filled beforehand with this byte. The
// expected texel is padded with the same byte, so one comparison checks both the converted value
// and that nothing was written past it. Tables of cases cover formats, types and refused requests.
// The half-float tests instead compare against values computed in double from the bit fields, for
// each 16-bit pattern when decoding and for a wide sample of floats when encoding.
constexpr uint8_t kUntouched = 0xCD;

// The type is named at the call, so it fixes how many bytes each literal takes. Bytes come out in
// the host's order: on a little-endian machine 0x3C00 becomes 00 3C.
template <typename T> Bytes bytesOf(std::initializer_list<T> values) {
  Bytes bytes;
  for (T value : values) {
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
  }
  return bytes;
}

uint32_t bitsOf(float value) {
  uint32_t bits;
  // Copying the bytes reads the bit pattern without breaking the aliasing rules, as a pointer cast
  // would.
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

/// Packs through the GL enums, into a destination of kUntouched bytes.
Bytes pack(GLenum format, GLenum type, GLenum internalFormat, const Bytes& data) {
  qa::ClientFormatCode formatCode = 0xFF;
  qa::ClientTypeCode typeCode = qa::TypeNone;
  // EXPECT is used because gtest's ASSERT macros return without a value, which a function
  // returning Bytes cannot do. A failed lookup is therefore reported and packing still goes on.
  EXPECT_TRUE(qa::clientFormatCodeOf(format, formatCode));
  EXPECT_TRUE(qa::clientTypeCodeOf(type, typeCode));
  Bytes destination(qa::kClearValueBytes, kUntouched);
  qa::packClearValue(formatCode, typeCode, internalFormat, destination.data(), data.data());
  return destination;
}

/// The expected texel followed by the untouched rest of the destination.
Bytes texel(Bytes bytes) {
  // An empty argument gives a destination that is wholly untouched, which is how refused requests
  // are expressed.
  bytes.resize(qa::kClearValueBytes, kUntouched);
  return bytes;
}

struct PackCase {
  const char* what;
  GLenum format;
  GLenum type;
  GLenum internalFormat;
  Bytes data;
  Bytes expected;
};

TEST(ClearValuePacking, ConvertsEachFormatAndTypeAsTheTexelOfTheTarget) {
  const float nan = std::nanf("");
  // Some rows worked out: 0.5 * 255 = 127.5 truncates to 127. In 0xC0FFEE42 the top byte is the
  // first component, blue for BGRA, so red is 0xEE = 238. In 5_9_9_9_REV exponent 16 scales by
  // 2^(16 - 15 - 9) = 1/256, so 128, 511 and 256 give 0.5, 1.99609375 and 1. In 10F_11F_11F_REV
  // red is 1 + 1/64. Half 0x4B80 is 1920 / 128 = 15. Stencil -1.5 becomes -1, is read as unsigned
  // 4294967295, and rounds to 4294967296 as a float.
  const PackCase cases[] = {
      {"unsigned bytes scale by 255", GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA32F, bytesOf<uint8_t>({255, 128, 0, 64}),
       bytesOf<float>({1.0f, 0.50196081f, 0.0f, 0.25098041f})},
      {"floats into bytes clamp and truncate", GL_RGBA, GL_FLOAT, GL_RGBA8, bytesOf<float>({0.5f, 1.5f, -0.5f, 0.999f}),
       bytesOf<uint8_t>({127, 255, 0, 254})},
      {"RGB8 takes three bytes and drops alpha", GL_RGBA, GL_UNSIGNED_BYTE, GL_RGB8,
       bytesOf<uint8_t>({0x11, 0x22, 0x33, 0x44}), bytesOf<uint8_t>({0x11, 0x22, 0x33})},
      {"a NaN stores as 0", GL_RG, GL_FLOAT, GL_RG8, bytesOf<float>({nan, 1.0f}), bytesOf<uint8_t>({0, 255})},
      {"floats into 16-bit unorm", GL_RGBA, GL_FLOAT, GL_RGBA16, bytesOf<float>({0.5f, 1.0f, 2.0f, -1.0f}),
       bytesOf<uint16_t>({32767, 65535, 65535, 0})},
      {"byte -128 clamps to -1", GL_RED, GL_BYTE, GL_RGBA32F, bytesOf<int8_t>({-128}),
       bytesOf<float>({-1.0f, 0.0f, 0.0f, 1.0f})},
      {"byte 127 is 1", GL_RED, GL_BYTE, GL_R32F, bytesOf<int8_t>({127}), bytesOf<float>({1.0f})},
      {"short -32768 clamps to -1", GL_RED, GL_SHORT, GL_R32F, bytesOf<int16_t>({-32768}), bytesOf<float>({-1.0f})},
      {"unsigned short scales by 65535", GL_RED, GL_UNSIGNED_SHORT, GL_R32F, bytesOf<uint16_t>({65535}),
       bytesOf<float>({1.0f})},
      {"int scales by 2^31", GL_RED, GL_INT, GL_R32F, bytesOf<int32_t>({1 << 30}), bytesOf<float>({0.5f})},
      {"most negative int is -1", GL_RED, GL_INT, GL_R32F, bytesOf<int32_t>({INT32_MIN}), bytesOf<float>({-1.0f})},
      {"unsigned int 2^32-1 is 1", GL_RED, GL_UNSIGNED_INT, GL_R32F, bytesOf<uint32_t>({4294967295u}),
       bytesOf<float>({1.0f})},
      {"unsigned int 2^31 is 0.5", GL_RED, GL_UNSIGNED_INT, GL_R32F, bytesOf<uint32_t>({2147483648u}),
       bytesOf<float>({0.5f})},
      {"green alone", GL_GREEN, GL_FLOAT, GL_RGBA32F, bytesOf<float>({0.25f}),
       bytesOf<float>({0.0f, 0.25f, 0.0f, 1.0f})},
      {"blue alone", GL_BLUE, GL_FLOAT, GL_RGBA32F, bytesOf<float>({0.25f}),
       bytesOf<float>({0.0f, 0.0f, 0.25f, 1.0f})},
      {"alpha alone, colour 0", GL_ALPHA, GL_FLOAT, GL_RGBA32F, bytesOf<float>({0.25f}),
       bytesOf<float>({0.0f, 0.0f, 0.0f, 0.25f})},
      {"red and green", GL_RG, GL_FLOAT, GL_RGBA32F, bytesOf<float>({0.25f, 0.75f}),
       bytesOf<float>({0.25f, 0.75f, 0.0f, 1.0f})},
      {"blue first", GL_BGR, GL_FLOAT, GL_RGBA32F, bytesOf<float>({0.25f, 0.5f, 0.75f}),
       bytesOf<float>({0.75f, 0.5f, 0.25f, 1.0f})},
      {"three floats", GL_RGB, GL_FLOAT, GL_RGB32F, bytesOf<float>({1.0f, 2.0f, 3.0f}),
       bytesOf<float>({1.0f, 2.0f, 3.0f})},
      {"8_8_8_8 blue first", GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, GL_RGBA32F, bytesOf<uint32_t>({0xC0FFEE42u}),
       bytesOf<float>({238.0f / 255.0f, 1.0f, 192.0f / 255.0f, 66.0f / 255.0f})},
      {"5_6_5", GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GL_RGBA32F, bytesOf<uint16_t>({uint16_t(31u << 11 | 0u << 5 | 0u)}),
       bytesOf<float>({1.0f, 0.0f, 0.0f, 1.0f})},
      {"2_10_10_10_REV with RGB keeps alpha 1", GL_RGB, GL_UNSIGNED_INT_2_10_10_10_REV, GL_RGBA32F,
       bytesOf<uint32_t>({0u << 30 | 0u << 20 | 1023u << 10 | 0u}), bytesOf<float>({0.0f, 1.0f, 0.0f, 1.0f})},
      {"5_9_9_9_REV", GL_RGB, GL_UNSIGNED_INT_5_9_9_9_REV, GL_RGBA32F,
       bytesOf<uint32_t>({16u << 27 | 256u << 18 | 511u << 9 | 128u}),
       bytesOf<float>({0.5f, 1.99609375f, 1.0f, 1.0f})},
      {"10F_11F_11F_REV", GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, GL_RGBA32F,
       bytesOf<uint32_t>({(14u << 5) << 22 | (15u << 6 | 5u) << 11 | (15u << 6 | 1u)}),
       bytesOf<float>({1.015625f, 1.078125f, 0.5f, 1.0f})},
      {"integer byte -1 into 8-bit unsigned", GL_RGBA_INTEGER, GL_BYTE, GL_RGBA8UI, bytesOf<int8_t>({-1, -1, -1, -1}),
       bytesOf<uint8_t>({255, 255, 255, 255})},
      {"integer byte -1 into 32-bit signed", GL_RGBA_INTEGER, GL_BYTE, GL_RGBA32I, bytesOf<int8_t>({-1, 2, -3, 4}),
       bytesOf<int32_t>({-1, 2, -3, 4})},
      {"integer 300 wraps to 44", GL_RGBA_INTEGER, GL_UNSIGNED_INT, GL_RGBA8UI, bytesOf<uint32_t>({300, 1, 2, 3}),
       bytesOf<uint8_t>({44, 1, 2, 3})},
      {"integer blue first", GL_BGR_INTEGER, GL_UNSIGNED_SHORT, GL_RGB32UI, bytesOf<uint16_t>({7, 8, 9}),
       bytesOf<uint32_t>({9, 8, 7})},
      {"integer BGRA", GL_BGRA_INTEGER, GL_UNSIGNED_BYTE, GL_RGBA16UI, bytesOf<uint8_t>({1, 2, 3, 4}),
       bytesOf<uint16_t>({3, 2, 1, 4})},
      {"integer packed fields are raw", GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV, GL_RGBA32UI,
       bytesOf<uint32_t>({3u << 30 | 700u << 20 | 5u << 10 | 1000u}), bytesOf<uint32_t>({1000, 5, 700, 3})},
      {"integer into float converts", GL_RG_INTEGER, GL_UNSIGNED_INT, GL_RG32F, bytesOf<uint32_t>({7, 4294967295u}),
       bytesOf<float>({7.0f, 4294967296.0f})},
      {"integer default alpha 1", GL_RED_INTEGER, GL_SHORT, GL_RGBA32UI, bytesOf<int16_t>({-2}),
       bytesOf<uint32_t>({0xFFFFFFFEu, 0, 0, 1})},
      {"half 1.0", GL_RED, GL_HALF_FLOAT, GL_R32F, bytesOf<uint16_t>({0x3C00}), bytesOf<float>({1.0f})},
      {"half denormal 1 is 2^-24", GL_RED, GL_HALF_FLOAT, GL_R32F, bytesOf<uint16_t>({1}),
       bytesOf<float>({0x1p-24f})},
      {"-0.5 into half", GL_RED, GL_FLOAT, GL_R16F, bytesOf<float>({-0.5f}), bytesOf<uint16_t>({0xB800})},
      {"70000 into half is infinity", GL_RED, GL_FLOAT, GL_R16F, bytesOf<float>({70000.0f}),
       bytesOf<uint16_t>({0x7C00})},
      {"65536 into half is infinity", GL_RED, GL_FLOAT, GL_R16F, bytesOf<float>({65536.0f}),
       bytesOf<uint16_t>({0x7C00})},
      {"half mantissas truncate", GL_RGBA, GL_FLOAT, GL_RGBA16F,
       bytesOf<float>({1.0f + 0x1p-10f + 0x1p-12f, 2.0f, -65535.0f, 0x1p-20f}),
       bytesOf<uint16_t>({0x3C01, 0x4000, 0xFBFF, 0x0010})},
      {"depth", GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, GL_RGBA32F, bytesOf<uint16_t>({65535}),
       bytesOf<float>({1.0f, 0.0f, 0.0f, 1.0f})},
      {"24_8 into its own format", GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, GL_DEPTH24_STENCIL8,
       bytesOf<uint32_t>({8388608u << 8 | 66u}), bytesOf<uint32_t>({8388608u, 66u})},
      {"24_8 into floats, unscaled", GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, GL_RGBA32F,
       bytesOf<uint32_t>({8388608u << 8 | 66u}), bytesOf<float>({8388608.0f, 66.0f, 0.0f, 1.0f})},
      {"float depth bits kept", GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, GL_DEPTH32F_STENCIL8,
       bytesOf<uint32_t>({bitsOf(0.75f), 0xABCDEF7Fu}), bytesOf<uint32_t>({bitsOf(0.75f), 127u})},
      {"stencil into floats", GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, GL_RGBA32F, bytesOf<uint8_t>({200}),
       bytesOf<float>({200.0f, 0.0f, 0.0f, 1.0f})},
      {"stencil keeps all eight bits", GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, GL_STENCIL_INDEX8, bytesOf<uint8_t>({200}),
       bytesOf<uint32_t>({200u})},
      {"stencil -1.5 truncates to -1", GL_STENCIL_INDEX, GL_FLOAT, GL_RGBA32F, bytesOf<float>({-1.5f}),
       bytesOf<float>({4294967296.0f, 0.0f, 0.0f, 1.0f})},
      {"stencil NaN is 0", GL_STENCIL_INDEX, GL_FLOAT, GL_STENCIL_INDEX8, bytesOf<float>({nan}), bytesOf<uint32_t>({0})},
      {"stencil from a half", GL_STENCIL_INDEX, GL_HALF_FLOAT, GL_STENCIL_INDEX8, bytesOf<uint16_t>({0x4B80}),
       bytesOf<uint32_t>({15u})},
  };
  for (const PackCase& c : cases) {
    // Adds the row's description to a failure message, since the comparison itself prints bare
    // bytes.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pack(c.format, c.type, c.internalFormat, c.data), texel(c.expected));
  }
}

TEST(ClearValuePacking, RequestsWithoutAKernelOrFormatLeaveTheDestinationUntouched) {
  // pack() expects the enum lookups to succeed for these rows too, so the refusal has to come from
  // the packer and not from an unknown enum. The last row has an ordinary format and type and is
  // refused for its internal format alone.
  struct Case {
    const char* what;
    GLenum format;
    GLenum type;
    GLenum internalFormat;
  } cases[] = {
      {"luminance", 0x1909, GL_UNSIGNED_BYTE, GL_RGBA32F},
      {"luminance alpha", 0x190A, GL_UNSIGNED_BYTE, GL_RGBA32F},
      {"ABGR", 0x8000, GL_UNSIGNED_BYTE, GL_RGBA32F},
      {"colour index", 0x1900, GL_UNSIGNED_BYTE, GL_RGBA32F},
      {"signed-normalized", 0x8F93, GL_BYTE, GL_RGBA32F},
      {"bitmap data", GL_STENCIL_INDEX, 0x1A00, GL_RGBA32F},
      {"the internal depth type", GL_DEPTH_COMPONENT, 0x14FF, GL_RGBA32F},
      {"GL_SRGB8_ALPHA8", GL_RGBA, GL_UNSIGNED_BYTE, GL_SRGB8_ALPHA8},
  };
  // Sixteen bytes are enough for four 32-bit components, and the value differs from the fill byte,
  // so data copied by mistake would show.
  const Bytes data(16, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pack(c.format, c.type, c.internalFormat, data), texel({}));
  }
  Bytes destination(qa::kClearValueBytes, kUntouched);
  // These codes are passed directly, past the enum lookup that pack() does. One destination serves
  // the whole loop because no call may write to it.
  for (uint32_t code : {21u, 24u, 28u, 255u}) {
    qa::packClearValue(code, qa::TypeFloat, GL_RGBA32F, destination.data(), data.data());
    EXPECT_EQ(destination, texel({})) << "format code " << code;
  }
  // The format code is a valid one here, so the type code alone must cause the refusal.
  qa::packClearValue(qa::FormatClassRgba, 26, GL_RGBA32F, destination.data(), data.data());
  EXPECT_EQ(destination, texel({})) << "a type code above 24";
}

TEST(ClearValuePacking, KnowsTexelSizesOfItsFormats) {
  // Sizes are those of the packed clear texel, which can differ from the usual storage size:
  // depth-stencil takes 8 bytes because depth and stencil are written as two 32-bit words, and
  // 8-bit stencil takes one such word. GL_R11F_G11F_B10F is expected to report 0.
  struct Case {
    GLenum internalFormat;
    uint32_t bytes;
  } cases[] = {{GL_R8, 1},         {GL_RG16, 4},   {GL_RGBA16F, 8},           {GL_RGB32F, 12},
               {GL_RGB32UI, 12},   {GL_RGBA32I, 16}, {GL_DEPTH24_STENCIL8, 8}, {GL_STENCIL_INDEX8, 4},
               {GL_RGB8, 3},       {GL_R11F_G11F_B10F, 0}, {GL_DEPTH_COMPONENT16, 2}, {GL_DEPTH_COMPONENT24, 3},
               {GL_DEPTH_COMPONENT32F, 4}};
  for (const Case& c : cases)
    EXPECT_EQ(qa::clearTexelBytes(c.internalFormat), c.bytes) << std::hex << c.internalFormat;
}

// A depth value is stored as the depth format holds it: normalised to 16
// or 24 bits (low byte first), or as the float itself.
TEST(ClearValuePacking, DepthFormatsStoreTheDepth) {
  // The stored bytes are spelled out to pin their order. 0.75 * 16777215 is 12582911.25, truncated
  // to 0xBFFFFF and stored as FF FF BF. The float 0.375 has the bits 0x3EC00000, stored as 00 00
  // C0 3E. Out-of-range depths clamp before scaling in the normalised formats.
  struct Case {
    const char* what;
    GLenum internalFormat;
    float depth;
    Bytes stored;
  } cases[] = {
      {"16 bits, 1.0", GL_DEPTH_COMPONENT16, 1.0f, {0xFF, 0xFF}},
      {"16 bits, above 1 clamped", GL_DEPTH_COMPONENT16, 3.0f, {0xFF, 0xFF}},
      {"24 bits, 0.75: 12582911", GL_DEPTH_COMPONENT24, 0.75f, {0xFF, 0xFF, 0xBF}},
      {"24 bits, 1.0: 16777215", GL_DEPTH_COMPONENT24, 1.0f, {0xFF, 0xFF, 0xFF}},
      {"24 bits, below 0 clamped", GL_DEPTH_COMPONENT24, -2.0f, {0x00, 0x00, 0x00}},
      {"float, 0.375", GL_DEPTH_COMPONENT32F, 0.375f, {0x00, 0x00, 0xC0, 0x3E}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes data(4);
    std::memcpy(data.data(), &c.depth, 4);
    EXPECT_EQ(pack(GL_DEPTH_COMPONENT, GL_FLOAT, c.internalFormat, data), texel(c.stored));
  }
}

// --- 16-bit floats against an independent implementation ---------------------

/// The value of a half pattern by its definition; NaN for the NaN patterns.
double referenceHalfValue(uint16_t half) {
  // A half has a sign bit, five exponent bits and ten mantissa bits.
  const int exponent = (half >> 10) & 0x1F;
  const int mantissa = half & 0x3FF;
  const double sign = (half & 0x8000) ? -1.0 : 1.0;
  if (exponent == 31)
    return mantissa ? std::nan("") : sign * INFINITY;
  // Zero and the denormals have no implied leading one, so the mantissa counts steps of 2^-24.
  // Multiplying by the sign keeps -0.0 distinct from 0.0.
  if (exponent == 0)
    return sign * std::ldexp(double(mantissa), -24);
  // 1024 is the implied leading one, and 25 is the exponent bias of 15 plus the ten mantissa bits.
  // For 0x3C00 the exponent is 15, so 1024 * 2^-10 = 1.
  return sign * std::ldexp(double(1024 + mantissa), exponent - 25);
}

TEST(ClearValueHalfFloats, EveryHalfPatternDecodesToItsValue) {
  // The counter is wider than the pattern, because a 16-bit one would wrap from 0xFFFF to 0 and
  // the loop would never end.
  for (uint32_t pattern = 0; pattern <= 0xFFFF; ++pattern) {
    const uint16_t half = uint16_t(pattern);
    Bytes out = pack(GL_RED, GL_HALF_FLOAT, GL_R32F, bytesOf<uint16_t>({half}));
    float decoded;
    std::memcpy(&decoded, out.data(), sizeof decoded);
    const double expected = referenceHalfValue(half);
    // A NaN never equals itself, so those patterns are checked for being NaN and skip the
    // comparison below.
    if (std::isnan(expected)) {
      ASSERT_TRUE(std::isnan(decoded)) << std::hex << pattern;
      continue;
    }
    // Exact equality is right here: each finite half fits a float without rounding.
    ASSERT_EQ(double(decoded), expected) << std::hex << pattern;
    // Checked apart from the value because -0.0 compares equal to 0.0.
    ASSERT_EQ(std::signbit(decoded), bool(half & 0x8000)) << std::hex << pattern;
  }
}

/// The half a float truncates to: the largest finite half magnitude not
/// above it, infinity from 65536 on.
class ReferenceHalfEncoder {
public:
  ReferenceHalfEncoder() {
    // The exponent bits sit above the mantissa, so rising patterns give rising values. The table
    // is therefore sorted without a sort, and an index into it is the half pattern itself.
    // Stopping at 0x7C00 leaves out infinity and the NaNs.
    for (uint32_t pattern = 0; pattern < 0x7C00; ++pattern)
      magnitudes_.push_back(referenceHalfValue(uint16_t(pattern)));
  }
  // The value must not be NaN, which has no place in the ordered table; the test below handles
  // NaNs before calling this.
  uint16_t encode(float value) const {
    const uint16_t sign = std::signbit(value) ? 0x8000 : 0;
    const double magnitude = std::fabs(double(value));
    // Magnitudes between 65504, the largest finite half, and 65536 do not become infinity; they
    // fall through to the search and give 0x7BFF.
    if (magnitude >= 65536.0)
      return sign | 0x7C00;
    // Finds the first entry above the magnitude, so the one before it is the truncated result.
    // Entry 0 is 0.0, which is never above a magnitude, so the subtraction cannot go below index
    // 0. For 2^-25 the first larger entry is 2^-24 at index 1, giving pattern 0.
    const auto above = std::upper_bound(magnitudes_.begin(), magnitudes_.end(), magnitude);
    return uint16_t(sign | uint16_t(above - magnitudes_.begin() - 1));
  }

private:
  std::vector<double> magnitudes_;
};

TEST(ClearValueHalfFloats, FloatsEncodeToTheHalfBelowThemOrInfinity) {
  const ReferenceHalfEncoder reference;
  // Hand-picked edges that the stride below could step over: both infinities, the largest finite
  // half, a float just under 65536, the smallest normal and denormal halves, half of that
  // denormal, negative zero, the smallest float denormal and two NaNs.
  std::vector<uint32_t> patterns = {0x7F800000u, 0xFF800000u, bitsOf(65504.0f), bitsOf(65535.99f),
                                    bitsOf(0x1p-14f), bitsOf(0x1p-24f), bitsOf(0x1p-25f), 0x80000000u, 1u,
                                    0x7F800001u, 0xFFC00000u};
  // Samples about 107,000 patterns across the whole 32-bit range; the odd step keeps the low bits
  // varying. The 64-bit counter can pass the upper bound, where a 32-bit one would wrap and loop
  // forever.
  for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 40009)
    patterns.push_back(uint32_t(bits));
  for (uint32_t bits : patterns) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    Bytes out = pack(GL_RED, GL_FLOAT, GL_R16F, bytesOf<float>({value}));
    // Reassembles the half with the low byte first, as it lies in the destination.
    const uint16_t half = uint16_t(out[0] | out[1] << 8);
    // Which NaN comes out is left open, but its mantissa must not be zero. Plain truncation would
    // drop the single low bit of 0x7F800001 and turn that NaN into infinity.
    if (std::isnan(value)) {
      ASSERT_EQ(half & 0x7C00, 0x7C00) << std::hex << bits;
      ASSERT_NE(half & 0x3FF, 0) << "still a NaN: " << std::hex << bits;
      continue;
    }
    ASSERT_EQ(half, reference.encode(value)) << std::hex << bits;
  }
}

} // namespace
