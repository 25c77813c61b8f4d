// The quick forms of the half-float, shared-exponent and packed-float
// kernels against the generic texel walk. Each kernel runs twice over the
// same texels: once on tight texels, which the quick forms may take, and
// once with four spare bytes after every texel on both sides, which only
// the generic walk takes. The two results must agree byte for byte over
// every half code, every byte, every shared exponent and mantissa, and
// random float bit patterns, for descriptors the quick forms take and
// descriptors they must leave to the generic walk, with clamp flags 0 and
// 1 and linear and sRGB destinations. The tight run's rows are padded and
// its destination walks upwards; the padding must stay untouched.
// Independent values pin the linear results of the common descriptors and
// the two packed-float codecs the generic walk uses.
#include "core/pixel/ConversionKernels.h"
#include "core/resources/HalfFloat.h"
#include "core/resources/PackedFloatCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace qa::pixel {
namespace {

constexpr uint8_t kFastPathUntouched = 0xA5;
constexpr int32_t kFastPathRowPadding = 12;
constexpr int32_t kFastPathSpare = 4;

struct TexelSizes {
  int32_t sourceTexel, destinationTexel;
};

/// The destination bytes of \p texels tight source texels converted in two
/// rows; \p spare bytes follow every texel of both images, and the tight
/// form (spare 0) pads its rows and walks the destination upwards. Only
/// the texels' own bytes are returned, row 0 first; \p padding receives
/// every other destination byte.
std::vector<uint8_t> convertTwoLayouts(PixelConvKernel kernel, const PixelConvDescriptor& d, const std::vector<uint8_t>& tight,
                             TexelSizes layout, uint8_t clamp, uint8_t colourSpace, int32_t spare,
                             std::vector<uint8_t>* padding = nullptr) {
  const int32_t texels = int32_t(tight.size()) / layout.sourceTexel;
  const int32_t width = texels / 2, height = 2;
  const int32_t inPixel = layout.sourceTexel + spare, outPixel = layout.destinationTexel + spare;
  const int32_t pad = spare == 0 ? kFastPathRowPadding : 0;
  const int32_t inRow = width * inPixel + pad, outRow = width * outPixel + pad;
  std::vector<uint8_t> in(size_t(inRow) * height, 0), out(size_t(outRow) * height, kFastPathUntouched);
  for (int32_t t = 0; t < width * height; ++t)
    std::memcpy(&in[size_t(t / width) * inRow + size_t(t % width) * inPixel], &tight[size_t(t) * layout.sourceTexel],
                size_t(layout.sourceTexel));
  // The tight destination starts at its last row and steps back.
  const bool upwards = spare == 0;
  PixelConvImage source{0, width, height, inRow, inPixel, 0, in.data()};
  PixelConvImage destination{0,        width, height, upwards ? -outRow : outRow, outPixel, colourSpace,
                             upwards ? out.data() + size_t(outRow) * (height - 1) : out.data()};
  kernel(nullptr, source, destination, &d, clamp);
  std::vector<uint8_t> texelBytes, rest;
  std::vector<bool> isTexel(out.size(), false);
  for (int32_t t = 0; t < width * height; ++t) {
    const int32_t row = upwards ? height - 1 - t / width : t / width;
    const size_t at = size_t(row) * outRow + size_t(t % width) * outPixel;
    for (int32_t b = 0; b < layout.destinationTexel; ++b) {
      texelBytes.push_back(out[at + b]);
      isTexel[at + b] = true;
    }
  }
  for (size_t i = 0; i < out.size(); ++i)
    if (!isTexel[i])
      rest.push_back(out[i]);
  if (padding)
    *padding = rest;
  return texelBytes;
}

PixelConvDescriptor descriptorOf(uint16_t srcCount, std::initializer_list<uint16_t> srcChannels, uint16_t dstCount,
                                 std::initializer_list<uint16_t> dstChannels,
                                 std::initializer_list<uint16_t> dstMasks = {}) {
  PixelConvDescriptor d{};
  d.srcCount = srcCount;
  d.dstCount = dstCount;
  int32_t k = 0;
  for (uint16_t c : srcChannels)
    d.srcChannel[k++] = c;
  k = 0;
  for (uint16_t c : dstChannels)
    d.dstChannel[k++] = c;
  k = 0;
  for (uint16_t m : dstMasks)
    d.dstMask[k++] = m;
  return d;
}

/// The source texels of each family, covering its whole input space.
std::vector<uint8_t> everyHalfCode(int32_t count) {
  // Component k of texel t is code (t × count + k): every code once.
  std::vector<uint8_t> bytes(65536 * 2);
  for (uint32_t code = 0; code < 65536; ++code) {
    const uint16_t half = uint16_t(code);
    std::memcpy(&bytes[code * 2], &half, 2);
  }
  bytes.resize(size_t(65536 / count) * count * 2);
  return bytes;
}

std::vector<uint8_t> everyByteAtEveryComponent(int32_t count) {
  std::vector<uint8_t> bytes;
  for (uint32_t t = 0; t < 256; ++t)
    for (int32_t k = 0; k < count; ++k)
      bytes.push_back(uint8_t(t + 64 * k));
  return bytes;
}

std::vector<uint8_t> everySharedExponentField() {
  // The top field takes every exponent and mantissa; the other two fields
  // take them too, through odd multiples of the mantissa.
  std::vector<uint8_t> bytes;
  for (uint32_t e = 0; e < 32; ++e)
    for (uint32_t m = 0; m < 512; ++m) {
      const uint32_t word = e << 27 | m << 18 | ((m * 7) & 511) << 9 | ((m * 13) & 511);
      bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&word), reinterpret_cast<const uint8_t*>(&word) + 4);
    }
  return bytes;
}

std::vector<uint8_t> randomFloatPatterns(int32_t count) {
  // Random bit patterns (every class: NaN, infinity, negative, denormal)
  // and values around the packed-float field boundaries.
  std::vector<uint8_t> bytes;
  uint32_t state = 0x12345678u;
  const float edges[] = {0.0f, -0.0f, 1.0f, 1.999f, 65024.0f, 65535.0f, 65536.0f, 6.103515625e-5f,
                         6.0e-5f, 9.5367431640625e-7f, 1.9073486328125e-6f, 2.0e-7f, 0.5f, -1.0f};
  for (int32_t t = 0; t < 8192; ++t)
    for (int32_t k = 0; k < count; ++k) {
      state = state * 1664525u + 1013904223u;
      uint32_t bits = state;
      if (t % 4 == 1) // ordinary magnitudes from 2^-30 to 2^20
        bits = (state & 0x807FFFFFu) | ((97 + (state >> 23) % 50) << 23);
      else if (t % 4 == 2) {
        float edge = edges[(state >> 8) % (sizeof edges / sizeof edges[0])];
        std::memcpy(&bits, &edge, 4);
      }
      bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&bits), reinterpret_cast<const uint8_t*>(&bits) + 4);
    }
  return bytes;
}

struct FastPathCase {
  const char* name;
  PixelConvKernel kernel;
  PixelConvDescriptor descriptor;
  int32_t sourceTexel, destinationTexel;
  std::vector<uint8_t> (*texels)(int32_t count);
  int32_t count;
};

std::vector<uint8_t> sharedExponentTexels(int32_t) { return everySharedExponentField(); }

/// The same words less the last six, so that each of the two rows holds a
/// count of texels that is not a multiple of four.
std::vector<uint8_t> sharedExponentTexelsInOddRows(int32_t) {
  std::vector<uint8_t> bytes = everySharedExponentField();
  bytes.resize(bytes.size() - 6 * 4);
  return bytes;
}

const uint16_t kPackedFloatMasks[] = {0x3FF, 0x7FF, 0x7FF};

std::vector<FastPathCase> fastPathCases() {
  const auto packed = [](uint16_t n, std::initializer_list<uint16_t> src, std::initializer_list<uint16_t> dst) {
    return descriptorOf(n, src, 3, dst, {kPackedFloatMasks[0], kPackedFloatMasks[1], kPackedFloatMasks[2]});
  };
  return {
      // Half floats into floats and into halves: in-place maps of 1 to 4
      // components are taken; a permutation, a twice-named channel and
      // unequal counts are not.
      {"HalfToFloatRgba", convertHalfToFloat, descriptorOf(4, {0, 1, 2, 3}, 4, {0, 1, 2, 3}), 8, 16, everyHalfCode, 4},
      {"HalfToFloatBgra", convertHalfToFloat, descriptorOf(4, {2, 1, 0, 3}, 4, {2, 1, 0, 3}), 8, 16, everyHalfCode, 4},
      {"HalfToFloatRg", convertHalfToFloat, descriptorOf(2, {0, 1}, 2, {0, 1}), 4, 8, everyHalfCode, 2},
      {"HalfToFloatAlpha", convertHalfToFloat, descriptorOf(1, {3}, 1, {3}), 2, 4, everyHalfCode, 1},
      {"HalfToFloatSwapped", convertHalfToFloat, descriptorOf(4, {0, 1, 2, 3}, 4, {2, 1, 0, 3}), 8, 16,
       everyHalfCode, 4},
      {"HalfToFloatTwice", convertHalfToFloat, descriptorOf(2, {0, 0}, 2, {0, 0}), 4, 8, everyHalfCode, 2},
      {"HalfToFloatRgbToRgba", convertHalfToFloat, descriptorOf(3, {0, 1, 2}, 4, {0, 1, 2, 3}), 6, 16,
       everyHalfCode, 3},
      {"HalfToHalfRgba", convertHalfToHalf, descriptorOf(4, {0, 1, 2, 3}, 4, {0, 1, 2, 3}), 8, 8, everyHalfCode, 4},
      {"HalfToHalfRed", convertHalfToHalf, descriptorOf(1, {0}, 1, {0}), 2, 2, everyHalfCode, 1},
      {"HalfToHalfSwapped", convertHalfToHalf, descriptorOf(3, {0, 1, 2}, 3, {2, 1, 0}), 6, 6, everyHalfCode, 3},
      {"HalfToHalfRgbToRgba", convertHalfToHalf, descriptorOf(3, {0, 1, 2}, 4, {0, 1, 2, 3}), 6, 8, everyHalfCode,
       3},
      // Unsigned bytes into halves.
      {"Unorm8ToHalfRgba", convertUnorm8ToHalf, descriptorOf(4, {0, 1, 2, 3}, 4, {0, 1, 2, 3}), 4, 8,
       everyByteAtEveryComponent, 4},
      {"Unorm8ToHalfBgr", convertUnorm8ToHalf, descriptorOf(3, {2, 1, 0}, 3, {2, 1, 0}), 3, 6,
       everyByteAtEveryComponent, 3},
      {"Unorm8ToHalfSwapped", convertUnorm8ToHalf, descriptorOf(4, {0, 1, 2, 3}, 4, {3, 2, 1, 0}), 4, 8,
       everyByteAtEveryComponent, 4},
      {"Unorm8ToHalfRgToRgba", convertUnorm8ToHalf, descriptorOf(2, {0, 1}, 4, {0, 1, 2, 3}), 2, 8,
       everyByteAtEveryComponent, 2},
      // Shared-exponent words into four bytes: any field order is taken;
      // a field filling two bytes and fewer than four bytes are not.
      {"SharedExponentToRgba8", convertSharedExponentToUnorm8, descriptorOf(3, {2, 1, 0}, 4, {0, 1, 2, 3}), 4, 4,
       sharedExponentTexels, 3},
      {"SharedExponentToBgra8", convertSharedExponentToUnorm8, descriptorOf(3, {2, 1, 0}, 4, {2, 1, 0, 3}), 4, 4,
       sharedExponentTexels, 3},
      {"SharedExponentFieldAsAlpha", convertSharedExponentToUnorm8, descriptorOf(3, {3, 0, 1}, 4, {0, 1, 2, 3}), 4,
       4, sharedExponentTexels, 3},
      {"SharedExponentRedTwice", convertSharedExponentToUnorm8, descriptorOf(3, {2, 1, 0}, 4, {0, 0, 1, 3}), 4, 4,
       sharedExponentTexels, 3},
      {"SharedExponentToAbgr8InOddRows", convertSharedExponentToUnorm8, descriptorOf(3, {2, 1, 0}, 4, {3, 2, 1, 0}),
       4, 4, sharedExponentTexelsInOddRows, 3},
      {"SharedExponentToRgb8", convertSharedExponentToUnorm8, descriptorOf(3, {2, 1, 0}, 3, {0, 1, 2}), 4, 3,
       sharedExponentTexels, 3},
      // The default byte at each place (alpha second; blue, which no field
      // fills, beside an alpha byte of 255), and two alpha bytes without a
      // field, which the quick form must leave alone.
      {"SharedExponentAlphaSecond", convertSharedExponentToUnorm8, descriptorOf(3, {2, 1, 0}, 4, {0, 3, 1, 2}), 4,
       4, sharedExponentTexels, 3},
      {"SharedExponentNoBlue", convertSharedExponentToUnorm8, descriptorOf(3, {0, 0, 1}, 4, {0, 1, 2, 3}), 4, 4,
       sharedExponentTexels, 3},
      {"SharedExponentAlphaTwice", convertSharedExponentToUnorm8, descriptorOf(3, {2, 1, 0}, 4, {0, 3, 1, 3}), 4, 4,
       sharedExponentTexels, 3},
      // Floats into packed-float words from 1 to 4 components.
      {"FloatRgbaToPackedFloat", convertFloatToPackedFloat, packed(4, {0, 1, 2, 3}, {2, 1, 0}), 16, 4,
       randomFloatPatterns, 4},
      {"FloatRgbToPackedFloat", convertFloatToPackedFloat, packed(3, {0, 1, 2}, {2, 1, 0}), 12, 4,
       randomFloatPatterns, 3},
      {"FloatBgrToPackedFloat", convertFloatToPackedFloat, packed(3, {2, 1, 0}, {2, 1, 0}), 12, 4,
       randomFloatPatterns, 3},
      {"FloatRgToPackedFloat", convertFloatToPackedFloat, packed(2, {0, 1}, {2, 1, 0}), 8, 4, randomFloatPatterns,
       2},
      {"FloatAlphaToPackedFloat", convertFloatToPackedFloat, packed(1, {3}, {3, 0, 3}), 4, 4, randomFloatPatterns,
       1},
  };
}

TEST(FloatFamilyFastPaths, TightTexelsGiveTheGenericWalksBytes) {
  for (const FastPathCase& c : fastPathCases()) {
    const std::vector<uint8_t> texels = c.texels(c.count);
    for (uint8_t clamp : {uint8_t(0), uint8_t(1)})
      for (uint8_t colourSpace : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(std::string(c.name) + " clamp " + std::to_string(clamp) + " colour space " +
                     std::to_string(colourSpace));
        const TexelSizes layout{c.sourceTexel, c.destinationTexel};
        std::vector<uint8_t> padding;
        const std::vector<uint8_t> quick =
            convertTwoLayouts(c.kernel, c.descriptor, texels, layout, clamp, colourSpace, 0, &padding);
        const std::vector<uint8_t> generic = convertTwoLayouts(c.kernel, c.descriptor, texels, layout, clamp, colourSpace, kFastPathSpare);
        ASSERT_EQ(quick.size(), generic.size());
        for (size_t i = 0; i < quick.size(); ++i)
          ASSERT_EQ(quick[i], generic[i]) << "texel " << i / size_t(c.destinationTexel) << " byte "
                                          << i % size_t(c.destinationTexel);
        for (uint8_t b : padding)
          ASSERT_EQ(b, kFastPathUntouched);
      }
  }
}

/// Shared-exponent words of the edge exponents (0, 23, 24, 31) whose
/// three fields take each of the edge mantissas 0, 1, 256 and 511.
std::vector<uint8_t> sharedExponentEdgeWords() {
  std::vector<uint8_t> bytes;
  for (uint32_t e : {0u, 23u, 24u, 31u})
    for (uint32_t top : {0u, 1u, 256u, 511u})
      for (uint32_t middle : {511u, 0u, 256u, 1u})
        for (uint32_t low : {256u, 511u, 1u, 0u}) {
          const uint32_t word = e << 27 | top << 18 | middle << 9 | low;
          bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&word),
                       reinterpret_cast<const uint8_t*>(&word) + 4);
        }
  return bytes;
}

/// Halves of both signs with the edge exponents 0, 1, 30 and 31 over the
/// edge mantissas 0, 1, 0x200 and 0x3FF: zeros, denormals, normals,
/// infinities, quiet and signalling NaNs.
std::vector<uint8_t> halfEdgeCodes() {
  std::vector<uint8_t> bytes;
  for (uint32_t sign : {0u, 0x8000u})
    for (uint32_t e : {0u, 1u, 30u, 31u})
      for (uint32_t m : {0u, 1u, 0x200u, 0x3FFu}) {
        const uint16_t half = uint16_t(sign | e << 10 | m);
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&half), reinterpret_cast<const uint8_t*>(&half) + 2);
      }
  return bytes;
}

TEST(FloatFamilyFastPaths, RowsOfEveryLengthAroundTheStepGiveTheGenericWalksBytes) {
  // Rows of 1 to 17 texels: shorter than one step of the quick forms, a
  // step and a few more, two steps and one more. Every texel of the
  // sources passes through every place of such rows.
  struct RowCase {
    const char* name;
    PixelConvKernel kernel;
    PixelConvDescriptor descriptor;
    TexelSizes layout;
    std::vector<uint8_t> texels;
  };
  const RowCase cases[] = {
      {"SharedExponentToRgba8", convertSharedExponentToUnorm8, descriptorOf(3, {2, 1, 0}, 4, {0, 1, 2, 3}), {4, 4},
       sharedExponentEdgeWords()},
      {"SharedExponentToAbgr8", convertSharedExponentToUnorm8, descriptorOf(3, {2, 1, 0}, 4, {3, 2, 1, 0}), {4, 4},
       sharedExponentEdgeWords()},
      {"SharedExponentNoBlue", convertSharedExponentToUnorm8, descriptorOf(3, {0, 0, 1}, 4, {0, 1, 2, 3}), {4, 4},
       sharedExponentEdgeWords()},
      {"HalfToFloatRgba", convertHalfToFloat, descriptorOf(4, {0, 1, 2, 3}, 4, {0, 1, 2, 3}), {8, 16},
       halfEdgeCodes()},
      {"HalfToFloatRgb", convertHalfToFloat, descriptorOf(3, {0, 1, 2}, 3, {0, 1, 2}), {6, 12}, halfEdgeCodes()},
      {"Unorm8ToHalfRgba", convertUnorm8ToHalf, descriptorOf(4, {0, 1, 2, 3}, 4, {0, 1, 2, 3}), {4, 8},
       everyByteAtEveryComponent(4)},
      {"Unorm8ToHalfBgr", convertUnorm8ToHalf, descriptorOf(3, {2, 1, 0}, 3, {2, 1, 0}), {3, 6},
       everyByteAtEveryComponent(3)},
  };
  for (const RowCase& c : cases)
    for (int32_t width = 1; width <= 17; ++width) {
      const size_t sliceBytes = size_t(2 * width * c.layout.sourceTexel);
      for (size_t start = 0; start < c.texels.size(); start += sliceBytes) {
        SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(width) + " from byte " + std::to_string(start));
        std::vector<uint8_t> slice(sliceBytes);
        for (size_t i = 0; i < sliceBytes; ++i)
          slice[i] = c.texels[(start + i) % c.texels.size()];
        std::vector<uint8_t> padding;
        const std::vector<uint8_t> quick =
            convertTwoLayouts(c.kernel, c.descriptor, slice, c.layout, 0, 0, 0, &padding);
        const std::vector<uint8_t> generic =
            convertTwoLayouts(c.kernel, c.descriptor, slice, c.layout, 0, 0, kFastPathSpare);
        ASSERT_EQ(quick, generic);
        for (uint8_t b : padding)
          ASSERT_EQ(b, kFastPathUntouched);
      }
    }
}

/// The value a float's bits hold, NaN aside.
float floatOf(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

TEST(FloatFamilyFastPaths, LinearResultsOfTheCommonDescriptors) {
  const PixelConvDescriptor rgba = descriptorOf(4, {0, 1, 2, 3}, 4, {0, 1, 2, 3});
  // Half floats into floats: each code's exact value, NaNs stay NaNs of
  // their sign.
  const std::vector<uint8_t> halves = everyHalfCode(4);
  const std::vector<uint8_t> floats = convertTwoLayouts(convertHalfToFloat, rgba, halves, {8, 16}, 0, 0, 0);
  for (uint32_t code = 0; code < 65536; ++code) {
    const float got = floatOf(&floats[code * 4]);
    const uint32_t e = (code >> 10) & 31, m = code & 1023;
    if (e == 31 && m != 0) {
      ASSERT_TRUE(std::isnan(got)) << code;
      ASSERT_EQ(std::signbit(got), code >= 0x8000) << code;
      continue;
    }
    double magnitude = e == 0 ? std::ldexp(double(m), -24) : std::ldexp(double(1024 + m), int(e) - 25);
    if (e == 31)
      magnitude = HUGE_VAL;
    const float expected = float(code >= 0x8000 ? -magnitude : magnitude);
    ASSERT_EQ(std::memcmp(&got, &expected, 4), 0) << code;
  }
  // Half floats into halves: unchanged but for NaNs, which become 0x7C01
  // with their sign.
  const std::vector<uint8_t> same = convertTwoLayouts(convertHalfToHalf, rgba, halves, {8, 8}, 0, 0, 0);
  for (uint32_t code = 0; code < 65536; ++code) {
    uint16_t got;
    std::memcpy(&got, &same[code * 2], 2);
    const bool nan = ((code >> 10) & 31) == 31 && (code & 1023) != 0;
    ASSERT_EQ(got, nan ? (code & 0x8000) | 0x7C01 : code) << code;
  }
  // Bytes into halves: v / 255 truncated to a half, from the half's own
  // binade steps (every non-zero byte's value is a normal half).
  const std::vector<uint8_t> bytes = everyByteAtEveryComponent(4);
  const std::vector<uint8_t> fromBytes = convertTwoLayouts(convertUnorm8ToHalf, rgba, bytes, {4, 8}, 0, 0, 0);
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint16_t got;
    std::memcpy(&got, &fromBytes[i * 2], 2);
    const double value = bytes[i] / 255.0;
    uint16_t expected = 0;
    if (bytes[i] != 0) {
      int e = 0;
      const double f = std::frexp(value, &e); // value = f × 2^e, f in [0.5, 1)
      expected = uint16_t(uint32_t(e + 14) << 10 | (uint32_t(std::floor(f * 2048.0)) - 1024));
    }
    ASSERT_EQ(got, expected) << int(bytes[i]);
  }
}

TEST(FloatFamilyFastPaths, SharedExponentBytesFromTheirDefinition) {
  // Each field's mantissa times 2^(e - 24), bounded to 1 and rounded to
  // the nearest 255th; the fourth byte 255.
  const std::vector<uint8_t> words = everySharedExponentField();
  const PixelConvDescriptor d = descriptorOf(3, {2, 1, 0}, 4, {0, 1, 2, 3});
  const std::vector<uint8_t> bytes = convertTwoLayouts(convertSharedExponentToUnorm8, d, words, {4, 4}, 0, 0, 0);
  const auto unit = [](uint32_t mantissa, uint32_t e) {
    const double value = std::fmin(std::ldexp(double(mantissa), int(e) - 24), 1.0);
    return uint8_t(std::nearbyint(value * 255.0));
  };
  for (size_t t = 0; t < words.size() / 4; ++t) {
    uint32_t word;
    std::memcpy(&word, &words[t * 4], 4);
    const uint32_t e = word >> 27;
    const uint8_t expected[4] = {unit(word & 511, e), unit((word >> 9) & 511, e), unit((word >> 18) & 511, e), 255};
    for (int32_t k = 0; k < 4; ++k)
      ASSERT_EQ(bytes[t * 4 + k], expected[k]) << std::hex << word << " byte " << k;
  }
}

/// The unsigned small float of \p mantissaBits a value truncates to, from
/// the format's definition: 5 exponent bits of bias 15, no sign.
uint32_t smallFloatOracle(float value, uint32_t mantissaBits) {
  const uint32_t infinity = 31u << mantissaBits;
  if (std::isnan(value))
    return infinity | 1;
  if (std::signbit(value))
    return 0;
  if (std::isinf(value))
    return infinity;
  const double a = double(value);
  if (a >= 65536.0)
    return infinity - 1;
  if (a < std::ldexp(1.0, -14))
    return uint32_t(std::floor(std::ldexp(a, 14 + int(mantissaBits))));
  int e = 0;
  const double f = std::frexp(a, &e); // a = f × 2^e, f in [0.5, 1)
  const double steps = std::floor(std::ldexp(f, int(mantissaBits) + 1)); // 2^m .. 2^(m+1) - 1
  return uint32_t(e + 14) << mantissaBits | (uint32_t(steps) - (1u << mantissaBits));
}

TEST(FloatFamilyFastPaths, SmallFloatEncodingFollowsItsDefinition) {
  std::vector<uint32_t> patterns;
  // Every single-precision exponent with edge mantissas, both signs.
  for (uint32_t e = 0; e < 256; ++e)
    for (uint32_t m : {0u, 1u, 0x1FFFu, 0x2000u, 0x3FFFFu, 0x40000u, 0x400000u, 0x7FFFFFu})
      for (uint32_t sign : {0u, 0x80000000u})
        patterns.push_back(sign | e << 23 | m);
  uint32_t state = 0x9E3779B9u;
  for (int32_t i = 0; i < 200000; ++i) {
    state = state * 1664525u + 1013904223u;
    patterns.push_back(state);
  }
  for (uint32_t bits : patterns) {
    float value;
    std::memcpy(&value, &bits, 4);
    for (uint32_t mantissaBits : {5u, 6u})
      ASSERT_EQ(encodeUnsignedSmallFloat(value, mantissaBits), smallFloatOracle(value, mantissaBits))
          << std::hex << bits << " over " << mantissaBits;
  }
}

TEST(FloatFamilyFastPaths, SharedExponentDecodingOfEveryExponentAndMantissa) {
  for (uint32_t e = 0; e < 32; ++e)
    for (uint32_t m = 0; m < 512; ++m) {
      float components[3];
      decodeSharedExponent(e << 27 | m << 18 | (511 - m) << 9 | ((m * 5) & 511), components);
      const double expected[3] = {std::ldexp(double(m), int(e) - 24), std::ldexp(double(511 - m), int(e) - 24),
                                  std::ldexp(double((m * 5) & 511), int(e) - 24)};
      for (int32_t k = 0; k < 3; ++k)
        ASSERT_EQ(double(components[k]), expected[k]) << e << " " << m << " component " << k;
    }
}

} // namespace
} // namespace qa::pixel
