// The packed-layout table against the rows of its description, whole:
// tag, shifts, masks and maxima of all 36 layouts, and the look-up of a
// row by the layout it describes.
#include "core/resources/PackedLayoutTable.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace qa {
namespace {

// One expected row: its position in the table, the two codes packed into its tag, and shift, mask
// and maximum for four channels in the layout's own channel order.
struct ExpectedLayout {
  uint32_t index, formatClass, typeCode;
  int32_t shift[4];
  uint32_t mask[4];
  double maximum[4];
};

TEST(PackedLayoutTable, EveryRowHoldsItsLayoutsFields) {
  // A packed channel is read as (value & mask) >> shift and its maximum is the shifted mask. In
  // row 2 the first channel is 0xf800 >> 11 = 31 and the second 0x7e0 >> 5 = 63. A channel the
  // layout lacks has mask 0 and maximum 1. Rows 33 to 35 break the pattern: their maxima do not
  // follow from their masks, so they can't be recomputed and must be kept as written.
  const ExpectedLayout rows[] = {
      {0, 28, 255, {0, 0, 0, 0}, {0x0, 0x0, 0x0, 0x0}, {1.0, 1.0, 1.0, 1.0}},
      {1, 5, 9, {5, 2, 0, 0}, {0xe0, 0x1c, 0x3, 0x0}, {7.0, 7.0, 3.0, 1.0}},
      {2, 5, 10, {11, 5, 0, 0}, {0xf800, 0x7e0, 0x1f, 0x0}, {31.0, 63.0, 31.0, 1.0}},
      {3, 5, 15, {0, 3, 6, 0}, {0x7, 0x38, 0xc0, 0x0}, {7.0, 7.0, 3.0, 1.0}},
      {4, 5, 16, {0, 5, 11, 0}, {0x1f, 0x7e0, 0xf800, 0x0}, {31.0, 63.0, 31.0, 1.0}},
      {5, 6, 9, {0, 0, 0, 0}, {0x0, 0x0, 0x0, 0x0}, {1.0, 1.0, 1.0, 1.0}},
      {6, 6, 10, {0, 0, 0, 0}, {0x0, 0x0, 0x0, 0x0}, {1.0, 1.0, 1.0, 1.0}},
      {7, 6, 15, {0, 0, 0, 0}, {0x0, 0x0, 0x0, 0x0}, {1.0, 1.0, 1.0, 1.0}},
      {8, 6, 16, {0, 0, 0, 0}, {0x0, 0x0, 0x0, 0x0}, {1.0, 1.0, 1.0, 1.0}},
      {9, 7, 11, {12, 8, 4, 0}, {0xf000, 0xf00, 0xf0, 0xf}, {15.0, 15.0, 15.0, 15.0}},
      {10, 7, 12, {11, 6, 1, 0}, {0xf800, 0x7c0, 0x3e, 0x1}, {31.0, 31.0, 31.0, 1.0}},
      {11, 7, 13, {24, 16, 8, 0}, {0xff000000, 0xff0000, 0xff00, 0xff}, {255.0, 255.0, 255.0, 255.0}},
      {12, 7, 14, {22, 12, 2, 0}, {0xffc00000, 0x3ff000, 0xffc, 0x3}, {1023.0, 1023.0, 1023.0, 3.0}},
      {13, 7, 17, {0, 4, 8, 12}, {0xf, 0xf0, 0xf00, 0xf000}, {15.0, 15.0, 15.0, 15.0}},
      {14, 7, 18, {0, 5, 10, 15}, {0x1f, 0x3e0, 0x7c00, 0x8000}, {31.0, 31.0, 31.0, 1.0}},
      {15, 7, 19, {0, 8, 16, 24}, {0xff, 0xff00, 0xff0000, 0xff000000}, {255.0, 255.0, 255.0, 255.0}},
      {16, 7, 22, {0, 10, 20, 30}, {0x3ff, 0xffc00, 0x3ff00000, 0xc0000000}, {1023.0, 1023.0, 1023.0, 3.0}},
      {17, 8, 11, {4, 8, 12, 0}, {0xf0, 0xf00, 0xf000, 0xf}, {15.0, 15.0, 15.0, 15.0}},
      {18, 8, 12, {1, 6, 11, 0}, {0x3e, 0x7c0, 0xf800, 0x1}, {31.0, 31.0, 31.0, 1.0}},
      {19, 8, 13, {8, 16, 24, 0}, {0xff00, 0xff0000, 0xff000000, 0xff}, {255.0, 255.0, 255.0, 255.0}},
      {20, 8, 14, {2, 12, 22, 0}, {0xffc, 0x3ff000, 0xffc00000, 0x3}, {1023.0, 1023.0, 1023.0, 3.0}},
      {21, 8, 17, {8, 4, 0, 12}, {0xf00, 0xf0, 0xf, 0xf000}, {15.0, 15.0, 15.0, 15.0}},
      {22, 8, 18, {10, 5, 0, 15}, {0x7c00, 0x3e0, 0x1f, 0x8000}, {31.0, 31.0, 31.0, 1.0}},
      {23, 8, 19, {16, 8, 0, 24}, {0xff0000, 0xff00, 0xff, 0xff000000}, {255.0, 255.0, 255.0, 255.0}},
      {24, 8, 22, {20, 10, 0, 30}, {0x3ff00000, 0xffc00, 0x3ff, 0xc0000000}, {1023.0, 1023.0, 1023.0, 3.0}},
      {25, 9, 11, {0, 4, 8, 12}, {0xf, 0xf0, 0xf00, 0xf000}, {15.0, 15.0, 15.0, 15.0}},
      {26, 9, 12, {0, 1, 6, 11}, {0x1, 0x3e, 0x7c0, 0xf800}, {1.0, 31.0, 31.0, 31.0}},
      {27, 9, 13, {0, 8, 16, 24}, {0xff, 0xff00, 0xff0000, 0xff000000}, {255.0, 255.0, 255.0, 255.0}},
      {28, 9, 14, {0, 2, 12, 22}, {0x3, 0xffc, 0x3ff000, 0xffc00000}, {3.0, 1023.0, 1023.0, 1023.0}},
      {29, 9, 17, {12, 8, 4, 0}, {0xf000, 0xf00, 0xf0, 0xf}, {15.0, 15.0, 15.0, 15.0}},
      {30, 9, 18, {15, 10, 5, 0}, {0x8000, 0x7c00, 0x3e0, 0x1f}, {1.0, 31.0, 31.0, 31.0}},
      {31, 9, 19, {24, 16, 8, 0}, {0xff000000, 0xff0000, 0xff00, 0xff}, {255.0, 255.0, 255.0, 255.0}},
      {32, 9, 22, {30, 20, 10, 0}, {0xc0000000, 0x3ff00000, 0xffc00, 0x3ff}, {3.0, 1023.0, 1023.0, 1023.0}},
      {33, 7, 5, {0, 0, 0, 0}, {0x0, 0x0, 0x0, 0x0}, {4294967296.0, 4294967296.0, 4294967296.0, 4294967296.0}},
      {34, 7, 4, {0, 0, 0, 0}, {0x0, 0x0, 0x0, 0x0}, {2147483648.0, 2147483648.0, 2147483648.0, 2147483648.0}},
      {35, 7, 13, {0, 8, 16, 24}, {0xff, 0xff00, 0xff0000, 0xff000000}, {16777215.0, 16777215.0, 16777215.0, 16777215.0}},
  };
  // Adding a row to the table without extending this list stops the build instead of leaving the
  // new row untested.
  static_assert(sizeof rows / sizeof rows[0] == kPackedLayoutCount, "every row is checked");
  for (const ExpectedLayout& e : rows) {
    SCOPED_TRACE(e.index);
    const PackedLayoutRecord& row = packedLayoutTable[e.index];
    // The tag holds the class in its low byte, the type in the next byte and zeros above. Row 2
    // has class 5 and type 10, so its tag is 10 << 8 | 5 = 0xA05.
    EXPECT_EQ(row.tag & 0xFFu, e.formatClass);
    EXPECT_EQ(row.tag >> 8 & 0xFFu, e.typeCode);
    EXPECT_EQ(row.tag >> 16, 0u);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(row.shift[k], e.shift[k]) << "channel " << k;
      EXPECT_EQ(row.mask[k], e.mask[k]) << "channel " << k;
      // Exact comparison works because every expected maximum is a whole number that float and
      // double both hold exactly, including 16777215 (2^24 - 1) and 4294967296 (2^32).
      EXPECT_EQ(double(row.maximum[k]), e.maximum[k]) << "channel " << k;
    }
  }
}

TEST(PackedLayoutTable, LayoutsAreFoundByTheirClassAndType) {
  // The look-up returns the row's index, or -1 when no row has the pair. Class 7 with type 13
  // stands in both row 11 and row 35; the answer must be 11, so the order of the table matters and
  // row 35 can't be reached this way.
  const struct {
    uint32_t formatClass, typeCode;
    int32_t row;
  } cases[] = {
      {5, 10, 2}, {7, 12, 10}, {9, 22, 32}, {8, 19, 23},
      // 24-bit depth shares its tag with RGBA 8888: the colour row is first.
      {7, 13, 11},
      {7, 7, -1}, {26, 5, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(findPackedLayoutRow(c.formatClass, c.typeCode), c.row) << c.formatClass << ", " << c.typeCode;
  // The count is the first index beyond the table. Comparing addresses shows that the record
  // returned is row 0 itself, the row with empty masks, and not an equal copy.
  EXPECT_EQ(&packedLayoutRecord(kPackedLayoutCount), &packedLayoutTable[0]) << "past the table: row 0";
}

} // namespace
} // namespace qa
