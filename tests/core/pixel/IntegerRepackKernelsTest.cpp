// The integer repack family through the cells of the route tables: the
// saturation between every pair of plain encodings against a clamp-then-
// narrow reference, worked texels of plain and packed layouts both ways,
// padded texels, and the traversal of images.
#include "core/pixel/IntegerRepackKernels.h"
#include "core/pixel/RouteTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace qa::pixel {
namespace {

/// Bytes of \p values as little-endian elements of \p width bytes.
std::vector<uint8_t> repackElements(const std::vector<int64_t>& values, uint32_t width) {
  std::vector<uint8_t> bytes;
  for (int64_t v : values)
    for (uint32_t b = 0; b < width; ++b)
      bytes.push_back(uint8_t(uint64_t(v) >> (8 * b)));
  return bytes;
}

constexpr uint8_t kRepackGuard = 0x5A;

const PixelRouteEntry& repackCell(bool unpack, FormatId row, FormatId surface) {
  const RouteTable& table = unpack ? unpackRouteTable : packRouteTable;
  return table[row][surface - kFirstRouteColumn];
}

/// One texel through the cell: the source texel from \p values, the
/// destination texel (its format's size) prefilled with guard bytes.
std::vector<uint8_t> repackOneTexel(bool unpack, FormatId row, FormatId surface, const std::vector<int64_t>& values,
                                    uint32_t width, uint8_t clamp = 0) {
  const FormatId from = unpack ? row : surface, to = unpack ? surface : row;
  std::vector<uint8_t> in = repackElements(values, width);
  const int32_t inBytes = int32_t(lookupFormatInfo(from)->bytesPerPixel);
  in.resize(size_t(inBytes));
  const int32_t outBytes = int32_t(lookupFormatInfo(to)->bytesPerPixel);
  std::vector<uint8_t> out(size_t(outBytes), kRepackGuard);
  const PixelRouteEntry& cell = repackCell(unpack, row, surface);
  PixelConvImage destination{int16_t(to), 1, 1, outBytes, outBytes, 0, out.data()};
  cell.kernel(nullptr, PixelConvImage{int16_t(from), 1, 1, inBytes, inBytes, 0, in.data()}, destination,
              cell.descriptor, clamp);
  return out;
}

// Red integer layouts into the one-component surfaces, by encoding order
// S8, U8, S16, U16, S32, U32.
constexpr FormatId kRedIntegerRow[6] = {166, 167, 168, 169, 170, 171};
constexpr FormatId kRedSurface[6] = {388, 389, 378, 379, 368, 369};
constexpr uint32_t kEncodingWidth[6] = {1, 1, 2, 2, 4, 4};
constexpr int64_t kEncodingLowest[6] = {-128, 0, -32768, 0, -2147483648LL, 0};
constexpr int64_t kEncodingHighest[6] = {127, 255, 32767, 65535, 2147483647, 4294967295LL};

TEST(IntegerRepackSaturation, EveryPairOfPlainEncodingsClampsThenNarrows) {
  const int64_t boundaries[] = {-2147483648LL, -32768, -128, -1, 0, 127, 128, 255, 256, 32767, 32768, 65535, 65536,
                                2147483647, 4294967295LL};
  for (uint32_t s = 0; s < 6; ++s)
    for (uint32_t d = 0; d < 6; ++d)
      for (int64_t v : boundaries) {
        if (v < kEncodingLowest[s] || v > kEncodingHighest[s])
          continue;
        SCOPED_TRACE(testing::Message() << "encoding " << s << " into " << d << ", value " << v);
        const int64_t clamped = std::min(std::max(v, kEncodingLowest[d]), kEncodingHighest[d]);
        const std::vector<uint8_t> want = repackElements({clamped}, kEncodingWidth[d]);
        EXPECT_EQ(repackOneTexel(true, kRedIntegerRow[s], kRedSurface[d], {v}, kEncodingWidth[s]), want);
        // The pack cell of the same pair reads the surface and writes the row.
        EXPECT_EQ(repackOneTexel(false, kRedIntegerRow[d], kRedSurface[s], {v}, kEncodingWidth[s]), want);
      }
}

struct RepackTexelCase {
  const char* what;
  bool unpack;
  FormatId row, surface;
  std::vector<int64_t> source;
  uint32_t sourceWidth;
  /// The destination's first bytes, as elements; the rest keep their bytes.
  std::vector<int64_t> want;
  uint32_t wantWidth;
};

constexpr int64_t rgb10A2(int64_t r, int64_t g, int64_t b, int64_t a) { return a << 30 | b << 20 | g << 10 | r; }

TEST(IntegerRepackValues, WorkedTexels) {
  const RepackTexelCase cases[] = {
      {"unsigned shorts into RGBA16I", true, 131, 370, {40000, 5, 70, 65535}, 2, {32767, 5, 70, 32767}, 2},
      {"red int -5 into RGBA8UI", true, 170, 381, {-5}, 4, {0, 0, 0, 1}, 1},
      {"red int 300 into RGBA8UI", true, 170, 381, {300}, 4, {255, 0, 0, 1}, 1},
      {"bytes into RGBA32I", true, 128, 360, {-1, 2, -128, 127}, 1, {-1, 2, -128, 127}, 4},
      {"bytes into RGBA32UI", true, 128, 361, {-1, 2, -128, 127}, 1, {0, 2, 0, 127}, 4},
      {"unsigned int into R32I", true, 171, 368, {4294967295LL}, 4, {2147483647}, 4},
      {"int into R16I", true, 170, 378, {-2147483648LL}, 4, {-32768}, 2},
      {"BGR bytes into RGB8UI", true, 191, 385, {1, 2, 3}, 1, {3, 2, 1}, 1},
      {"RGB 3_3_2 into RGBA8UI", true, 152, 381, {0xE5}, 1, {7, 1, 1, 1}, 1},
      {"BGR 3_3_2 into RGBA8UI", true, 198, 381, {0xE5}, 1, {1, 1, 7, 1}, 1},
      {"2_10_10_10_REV into RGBA16UI", true, 143, 371, {0xC00003FF}, 4, {1023, 0, 0, 3}, 2},
      {"2_10_10_10_REV into RGBA8I", true, 143, 380, {0xC00003FF}, 4, {127, 0, 0, 3}, 1},
      {"8_8_8_8 into RGBA8I", true, 138, 380, {0xFF804001}, 4, {127, 127, 64, 1}, 1},
      {"8_8_8_8 into RGBA8UI", true, 138, 381, {0xFF804001}, 4, {255, 128, 64, 1}, 1},
      {"5_6_5 into RG32UI", true, 153, 367, {31 << 11 | 9 << 5 | 4}, 2, {31, 9}, 4},
      {"1_5_5_5_REV 0x8000 into RGBA32I", true, 141, 360, {0x8000}, 2, {0, 0, 0, 1}, 4},
      {"RGBA16I into 4_4_4_4", false, 136, 370, {-5, 40, 1000, 2}, 2, {0x0FF2}, 2},
      {"RGB8UI into RGB 3_3_2", false, 152, 385, {200, 3, 9}, 1, {0xEF}, 1},
      {"RGB8UI into BGR 3_3_2", false, 198, 385, {2, 3, 9}, 1, {7 << 5 | 3 << 2 | 2}, 1},
      {"R32UI into 4_4_4_4", false, 136, 369, {5}, 4, {0x5001}, 2},
      {"RGB ints into RGB10_A2UI", true, 148, 390, {1, 2, 3}, 4, {rgb10A2(1, 2, 3, 1)}, 4},
      {"int alpha -3 into RGB10_A2UI", true, 132, 390, {1, 2, 3, -3}, 4, {rgb10A2(1, 2, 3, 0)}, 4},
      {"int alpha 7 into RGB10_A2UI", true, 132, 390, {1, 2, 3, 7}, 4, {rgb10A2(1, 2, 3, 3)}, 4},
      {"8_8_8_8 alpha 255 into RGB10_A2UI", true, 138, 390, {0x0A141EFF}, 4, {rgb10A2(10, 20, 30, 3)}, 4},
      {"RGBA32I into 10_10_10_2", false, 139, 360, {-2147483648LL, 5, 6, 1}, 4,
       {((0 * 1024 + 5) * 1024 + 6) * 4 + 1}, 4},
      {"RGB10_A2UI into 5_5_5_1", false, 137, 390, {rgb10A2(1023, 100, 3, 3)}, 4, {31 << 11 | 31 << 6 | 3 << 1 | 1}, 2},
      {"RGB10_A2UI into 5_6_5", false, 153, 390, {rgb10A2(1023, 100, 3, 3)}, 4, {31 << 11 | 63 << 5 | 3}, 2},
      {"RGB10_A2UI into RGB bytes", false, 144, 390, {rgb10A2(1023, 100, 3, 3)}, 4, {127, 100, 3}, 1},
      {"RGB10_A2UI into BGRA 4_4_4_4_REV", false, 186, 390, {rgb10A2(1, 2, 3, 3)}, 4,
       {3 << 12 | 1 << 8 | 2 << 4 | 3}, 2},
      {"5_6_5 into RGB10_A2UI", true, 153, 390, {31 << 11 | 9 << 5 | 4}, 2, {rgb10A2(31, 9, 4, 1)}, 4},
      {"BGRA 8_8_8_8_REV into RGB10_A2UI", true, 188, 390, {0x01020304}, 4, {rgb10A2(2, 3, 4, 1)}, 4},
      // Padded texels: R, G and B written, the fourth component kept.
      {"RGB ints into RGBX32I", true, 148, 362, {-1, 2, 3}, 4, {-1, 2, 3}, 4},
      {"RGBA unsigned ints into RGBX32UI", true, 133, 363, {1, 2, 3, 4}, 4, {1, 2, 3}, 4},
      {"RGBA bytes into RGBX16I", true, 128, 372, {-1, 2, 3, 4}, 1, {-1, 2, 3}, 2},
      {"RGBX32I into RGBA shorts", false, 130, 362, {1, 2, 3, 99}, 4, {1, 2, 3, 1}, 2},
      {"RGBA8UI into BGRA bytes", false, 175, 381, {1, 2, 3, 4}, 1, {3, 2, 1, 4}, 1},
      {"RGBA32UI into RG unsigned ints", false, 163, 361, {1, 2, 3, 4}, 4, {1, 2}, 4},
  };
  for (const RepackTexelCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.unpack ? unpackCellFamily(c.row, c.surface - kFirstRouteColumn)
                       : packCellFamily(c.row, c.surface - kFirstRouteColumn),
              RouteFamily::IntegerRepack);
    for (uint8_t clamp : {0, 1}) {
      const std::vector<uint8_t> out = repackOneTexel(c.unpack, c.row, c.surface, c.source, c.sourceWidth, clamp);
      std::vector<uint8_t> want = repackElements(c.want, c.wantWidth);
      ASSERT_LE(want.size(), out.size());
      want.resize(out.size(), kRepackGuard);
      EXPECT_EQ(out, want) << "clamp " << int(clamp);
    }
  }
}

TEST(IntegerRepackTraversal, StridesAndEmptyImages) {
  // Two rows of two BGRA unsigned-short texels, stored bottom-up with a
  // padding short after each texel, into an exactly sized RGBA8I image.
  const std::vector<uint16_t> source = {
      30, 20, 10, 400, 0xEEEE, 3, 2, 1, 4, 0xEEEE, // row 1
      7, 6, 5, 8, 0xEEEE, 300, 200, 100, 127, 0xEEEE,  // row 0
  };
  const PixelRouteEntry& cell = repackCell(true, 177, 380);
  ASSERT_EQ(unpackCellFamily(177, 380 - kFirstRouteColumn), RouteFamily::IntegerRepack);
  std::vector<int8_t> out(16);
  const PixelConvImage in{177, 2, 2, -20, 10, 0, const_cast<uint16_t*>(source.data()) + 10};
  PixelConvImage destination{380, 2, 2, 8, 4, 0, out.data()};
  cell.kernel(nullptr, in, destination, cell.descriptor, 0);
  EXPECT_EQ(out, (std::vector<int8_t>{5, 6, 7, 8, 100, 127, 127, 127, 10, 20, 30, 127, 1, 2, 3, 4}));

  // Components in the same order on both sides: two bottom-up rows of
  // RGBA ints into RGBA8I.
  const std::vector<int32_t> ints = {-1000, 5, 300, -7, 1, 2, 3, 4};
  const PixelRouteEntry& sameOrder = repackCell(true, 132, 380);
  std::vector<int8_t> rows(8);
  PixelConvImage intoRows{380, 1, 2, 4, 4, 0, rows.data()};
  sameOrder.kernel(nullptr, PixelConvImage{132, 1, 2, -16, 16, 0, const_cast<int32_t*>(ints.data()) + 4}, intoRows,
                   sameOrder.descriptor, 0);
  EXPECT_EQ(rows, (std::vector<int8_t>{1, 2, 3, 4, -128, 5, 127, -7}));

  std::vector<int8_t> untouched(16, 0x25);
  PixelConvImage guard{380, 2, 2, 8, 4, 0, untouched.data()};
  cell.kernel(nullptr, PixelConvImage{177, 2, 0, 20, 10, 0, const_cast<uint16_t*>(source.data())}, guard,
              cell.descriptor, 0);
  cell.kernel(nullptr, PixelConvImage{177, 0, 2, 20, 10, 0, const_cast<uint16_t*>(source.data())}, guard,
              cell.descriptor, 0);
  EXPECT_EQ(untouched, std::vector<int8_t>(16, 0x25));
}

} // namespace
} // namespace qa::pixel

namespace qa::pixel {
namespace {

// 32-bit components into packed words over many random texels, against
// the channel quad: the source components read from the last to the first
// into (0, 0, 0, 1), each field the quad's channel bounded to [0, mask],
// the fields joined field 0 first by multiplication by mask + 1. Shapes:
// tight four-component texels in several orders (rows not a multiple of
// four texels wide), padded texels, three components, a shared channel.
TEST(IntegerRepackShapes, WideComponentsIntoPackedWordsBoundAndJoinTheirFields) {
  struct Case {
    const char* what;
    PixelConvKernel kernel;
    bool signedSource;
    int32_t wordBytes;
    PixelConvDescriptor descriptor;
    int32_t sourceTexel;
  };
  const Case cases[] = {
      {"RGBA32UI into RGB10_A2UI", repackU32ToPacked32x4, false, 4,
       {4, 4, {0, 1, 2, 3}, {}, {3, 2, 1, 0}, {3, 1023, 1023, 1023}}, 16},
      {"RGBA32UI into 10_10_10_2 in order", repackU32ToPacked32x4, false, 4,
       {4, 4, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {1023, 1023, 1023, 3}}, 16},
      {"RGBA32I into RGB10_A2UI", repackS32ToPacked32x4, true, 4,
       {4, 4, {0, 1, 2, 3}, {}, {3, 2, 1, 0}, {3, 1023, 1023, 1023}}, 16},
      {"RGBA32UI into 5_5_5_1", repackU32ToPacked16x4, false, 2,
       {4, 4, {0, 1, 2, 3}, {}, {0, 1, 2, 3}, {31, 31, 31, 1}}, 16},
      {"RGBA32I into 4_4_4_4 from BGRA", repackS32ToPacked16x4, true, 2,
       {4, 4, {2, 1, 0, 3}, {}, {0, 1, 2, 3}, {15, 15, 15, 15}}, 16},
      {"padded texels", repackU32ToPacked32x4, false, 4,
       {4, 4, {0, 1, 2, 3}, {}, {3, 2, 1, 0}, {3, 1023, 1023, 1023}}, 20},
      {"three components take alpha 1", repackU32ToPacked32x4, false, 4,
       {3, 4, {0, 1, 2}, {}, {3, 2, 1, 0}, {3, 1023, 1023, 1023}}, 12},
      {"a shared channel: the first component wins", repackS32ToPacked32x4, true, 4,
       {4, 4, {1, 1, 0, 3}, {}, {3, 2, 1, 0}, {3, 1023, 1023, 1023}}, 16},
  };
  constexpr int32_t width = 23, height = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t inRow = width * c.sourceTexel + 4, outRow = width * c.wordBytes + 2;
    std::vector<uint8_t> in(size_t(height) * inRow);
    std::mt19937 random(172);
    // Small values, values near the masks and values of every size, either
    // sign for the signed sources.
    for (size_t i = 0; i + 4 <= in.size(); i += 4) {
      const uint32_t kind = random() % 3;
      const uint32_t v = kind == 0 ? random() % 40 : kind == 1 ? 1020 + random() % 8 : uint32_t(random());
      const uint32_t value = c.signedSource && random() % 4 == 0 ? 0u - v : v;
      std::memcpy(in.data() + i, &value, 4);
    }
    std::vector<uint8_t> out(size_t(height) * outRow, kRepackGuard), want = out;
    PixelConvImage destination{0, width, height, outRow, c.wordBytes, 0, out.data()};
    c.kernel(nullptr, PixelConvImage{0, width, height, inRow, c.sourceTexel, 0, in.data()}, destination,
             &c.descriptor, 0);
    for (int32_t row = 0; row < height; ++row)
      for (int32_t x = 0; x < width; ++x) {
        int64_t q[4] = {0, 0, 0, 1};
        for (int32_t k = c.descriptor.srcCount - 1; k >= 0; --k) {
          uint32_t bits;
          std::memcpy(&bits, in.data() + row * inRow + x * c.sourceTexel + 4 * k, 4);
          q[c.descriptor.srcChannel[k] & 3] = c.signedSource ? int64_t(int32_t(bits)) : int64_t(bits);
        }
        uint64_t word = 0;
        for (int32_t f = 0; f < 4; ++f) {
          const int64_t mask = c.descriptor.dstMask[f];
          word = word * uint64_t(mask + 1) + uint64_t(std::clamp<int64_t>(q[c.descriptor.dstChannel[f] & 3], 0, mask));
        }
        std::memcpy(want.data() + row * outRow + x * c.wordBytes, &word, size_t(c.wordBytes));
      }
    EXPECT_EQ(out, want);
  }
}

} // namespace
} // namespace qa::pixel
