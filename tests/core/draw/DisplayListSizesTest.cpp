// The sizes a display list copies, with products past 2^32 and past 2^64:
// each against a reference worked out here in 128-bit arithmetic from the
// pixel-store rules (rows of L pixels padded to the alignment, H rows an
// image, the skips in front), refused exactly where the reference passes
// the largest area a list reserves, never a wrapped value.
#include "core/draw/DisplayListSizes.h"

#include <gtest/gtest.h>

#include <vector>

namespace qa {
namespace {

using Wide = unsigned __int128;

// The largest area accepted, inclusive: the case of 2^20 x 2^20 x 2^22 bytes lands exactly on 2^62
// and has to pass, while one image more has to be refused.
constexpr Wide kSizesLimit = Wide(1) << 62;

// Rounds up by division, so the alignment must not be zero but need not be a power of two. Nine
// bytes at alignment 4 give (9 + 3) / 4 * 4 = 12.
Wide sizesAligned(Wide value, Wide alignment) { return (value + alignment - 1) / alignment * alignment; }

// copyAlignment pads the rows of the list's own copy, alignment those of the client's source, so
// the two row sizes can differ. A texel of 0 goes with oneBit, where the width counts bits and
// texel is not used.
struct ImageSizeCase {
  const char* what;
  uint64_t w, h, d, texel;
  bool oneBit;
  uint64_t copyAlignment;
  int32_t rowLength, imageHeight, skipPixels, skipRows, skipImages, alignment;
};

PixelStoreState sizesUnpack(const ImageSizeCase& c) {
  PixelStoreState unpack{};
  unpack.rowLength = c.rowLength;
  unpack.imageHeight = c.imageHeight;
  unpack.skipPixels = c.skipPixels;
  unpack.skipRows = c.skipRows;
  unpack.skipImages = c.skipImages;
  unpack.alignment = c.alignment;
  return unpack;
}

// Bytes of one row before any padding. Bits round up to whole bytes first: a row length of 100
// bits gives 13 bytes, which alignment 8 then takes to 16.
Wide sizesRowBytes(Wide pixels, const ImageSizeCase& c) { return c.oneBit ? (pixels + 7) / 8 : pixels * c.texel; }

const std::vector<ImageSizeCase>& imageSizeCases() {
  static const std::vector<ImageSizeCase> cases = {
      {"4 x 2 RGBA8, row length 8, skips 2 and 1", 4, 2, 1, 4, false, 4, 8, 0, 2, 1, 0, 4},
      {"3 x 2 RGB8: rows of 12 bytes", 3, 2, 1, 3, false, 4, 0, 0, 0, 0, 0, 4},
      {"65536 x 65536 RGBA8: 2^34 bytes", 65536, 65536, 1, 4, false, 4, 0, 0, 0, 0, 0, 4},
      {"65537 x 65537 bytes: just past 2^32", 65537, 65537, 1, 1, false, 1, 0, 0, 0, 0, 0, 1},
      {"2^21 cubed RGBA8: 2^65 bytes", 1u << 21, 1u << 21, 1u << 21, 4, false, 4, 0, 0, 0, 0, 0, 4},
      {"2^20 x 2^20 x 2^22 bytes: exactly the largest area", 1u << 20, 1u << 20, 1u << 22, 1, false, 4, 0, 0, 0, 0,
       0, 4},
      {"one image more", 1u << 20, 1u << 20, (1u << 22) + 1, 1, false, 4, 0, 0, 0, 0, 0, 4},
      {"2^27 RGBA32F pixels: a row of 2^31 bytes", 1u << 27, 1, 1, 16, false, 4, 0, 0, 0, 0, 0, 4},
      {"a bitmap of 2^31 - 1 squared bits", 0x7FFFFFFF, 0x7FFFFFFF, 1, 0, true, 1, 0, 0, 0, 0, 0, 4},
      {"bitmap rows of 70 bits, row length 100, alignment 8", 70, 3, 1, 0, true, 1, 100, 0, 13, 2, 0, 8},
      {"image height and skipped images past 2^32", 1000, 10, 3, 4, false, 4, 70000, 70000, 9, 5, 3000, 8},
      {"skipped images past 2^64", 1u << 20, 1, 1, 4, false, 4, 1 << 30, 1 << 30, 0, 0, 1 << 30, 1},
  };
  return cases;
}

TEST(DisplayListSizes, ImageCopiesAndExtentsNeverWrap) {
  for (const ImageSizeCase& c : imageSizeCases()) {
    SCOPED_TRACE(c.what);
    const PixelStoreState unpack = sizesUnpack(c);
    // A row length or image height of 0 means the image's own width or height, as in the GL
    // pixel-store rules.
    const Wide rowPixels = c.rowLength > 0 ? Wide(c.rowLength) : Wide(c.w);
    const Wide imageRows = c.imageHeight > 0 ? Wide(c.imageHeight) : Wide(c.h);
    const Wide copyRow = sizesAligned(sizesRowBytes(c.w, c), c.copyAlignment);
    const Wide sourceRow = sizesAligned(sizesRowBytes(rowPixels, c), Wide(c.alignment));
    const Wide total = copyRow * c.h * c.d;
    const Wide sourceSlice = sourceRow * imageRows;
    // The skips play no part here, they only move the end of the source. Rows have a tighter bound
    // of their own: 2^27 pixels of 16 bytes make a row of 2^31 bytes, refused although the total
    // is far below 2^62.
    const bool fits = total <= kSizesLimit && sourceSlice <= kSizesLimit && copyRow <= 0x7FFFFFFF &&
                      sourceRow <= 0x7FFFFFFF;
    ListImageSizes sizes;
    ASSERT_EQ(listImageSizes(c.w, c.h, c.d, c.texel, c.oneBit, c.copyAlignment, unpack, sizes), fits);
    if (fits) {
      EXPECT_EQ(Wide(sizes.copyRow), copyRow);
      EXPECT_EQ(Wide(sizes.slice), copyRow * c.h);
      EXPECT_EQ(Wide(sizes.total), total);
      EXPECT_EQ(Wide(sizes.sourceRow), sourceRow);
      EXPECT_EQ(Wide(sizes.sourceSlice), sourceSlice);
    }
    // The end of the last byte read: whole images before the last one, whole rows before its last
    // row, then that row up to its last pixel without padding. In the first case the source row is
    // 32 bytes, so the end is 0 + 32 * 2 + (4 + 2) * 4 = 88.
    const Wide end = imageRows * sourceRow * (c.d + c.skipImages - 1) + sourceRow * (c.h + c.skipRows - 1) +
                     sizesRowBytes(Wide(c.w) + c.skipPixels, c);
    uint64_t got = 0;
    // Checked apart from fits because the answers can differ: the row of 2^31 bytes is refused
    // above, yet its end lies well within the limit.
    ASSERT_EQ(listClientImageEnd(c.w, c.h, c.d, c.texel, c.oneBit, unpack, got), end <= kSizesLimit);
    if (end <= kSizesLimit) {
      EXPECT_EQ(Wide(got), end);
    }
  }
}

struct ItemSizeCase {
  const char* what;
  uint64_t itemBytes, count;
};

// Captured arrays (element bytes x vertices), priorities (8 x n) and
// payloads kept outside their node, taken up to a multiple of 4.
TEST(DisplayListSizes, ItemAreasNeverWrap) {
  // The product 8 x 2^61 would be 0 in 64 bits and so look like a small area. One byte past the
  // limit is refused after rounding to 2^62 + 4.
  const std::vector<ItemSizeCase> cases = {
      {"3 items of 5 bytes", 5, 3},
      {"2^31 - 1 vertices of 32 bytes: past 2^32", 32, 0x7FFFFFFF},
      {"2^31 - 1 priorities of 8 bytes", 8, 0x7FFFFFFF},
      {"2^32 + 1 items of 3 bytes", 3, (uint64_t(1) << 32) + 1},
      {"8 x 2^61: 2^64", 8, uint64_t(1) << 61},
      {"one byte past the largest area", 1, (uint64_t(1) << 62) + 1},
      {"the largest area", 4, uint64_t(1) << 60},
  };
  for (const ItemSizeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole product is rounded, not each item: 3 items of 5 bytes take 16 bytes, not 24.
    const Wide bytes = sizesAligned(Wide(c.itemBytes) * c.count, 4);
    uint64_t got = 0;
    ASSERT_EQ(listItemsBytes(c.itemBytes, c.count, got), bytes <= kSizesLimit);
    if (bytes <= kSizesLimit) {
      EXPECT_EQ(Wide(got), bytes);
    }
  }
}

struct ExtentCase {
  uint64_t offset, extent, size;
};

TEST(DisplayListSizes, ExtentsLieInsideTheirBufferWithoutWrapping) {
  // An empty extent may start at the very end of the buffer (16 of 16) but not behind it (17). In
  // 64 bits the last two sums would wrap to 0 and 1 and pass as inside.
  const std::vector<ExtentCase> cases = {
      {0, 16, 16}, {4, 12, 16}, {4, 13, 16}, {16, 0, 16}, {17, 0, 16}, {1, ~uint64_t(0), 16}, {~uint64_t(0), 2, 16},
  };
  for (const ExtentCase& c : cases)
    EXPECT_EQ(listExtentInside(c.offset, c.extent, c.size), Wide(c.offset) + c.extent <= c.size)
        << c.offset << " + " << c.extent << " in " << c.size;
}

} // namespace
} // namespace qa
