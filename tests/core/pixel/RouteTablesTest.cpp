// The route tables as data: which family holds how many cells, the cells
// each described kernel fills against the counts its family's rules give,
// the descriptors the cells carry, and the cells that must hold no
// conversion.
#include "core/pixel/ConversionKernels.h"
#include "core/pixel/RouteTables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <tuple>

namespace qa::pixel {
namespace {

struct KernelCount {
  const char* name;
  PixelConvKernel kernel;
  uint32_t unpack, pack;
};

uint32_t cellsHolding(const RouteTable& table, PixelConvKernel kernel) {
  uint32_t n = 0;
  for (const auto& row : table)
    for (const PixelRouteEntry& cell : row)
      n += cell.kernel == kernel;
  return n;
}

#define QA_COUNT(Name, Unpack, Pack) {#Name, Name, Unpack, Pack}

// The counts of the kernels whose cells no same-layout copy takes, as the
// families' cell sets give them (rows × columns less the integer pairs).
TEST(RouteTableCensus, EachKernelFillsTheCellsOfItsSets) {
  const KernelCount counts[] = {
      QA_COUNT(convertSnorm8ToUnorm8LuminanceCopy, 28, 0),
      QA_COUNT(convertFloat32ToUnorm8LuminanceCopy, 28, 0),
      QA_COUNT(convertSnorm32ToUnorm8LuminanceCopy, 28, 0),
      QA_COUNT(convertSnorm16ToUnorm8LuminanceCopy, 28, 0),
      QA_COUNT(convertUnorm32ToUnorm8LuminanceCopy, 28, 0),
      QA_COUNT(convertUnorm16ToUnorm8LuminanceCopy, 28, 0),
      QA_COUNT(convertPacked8x3ToUnorm8, 84, 0),
      QA_COUNT(convertPacked8x3IntToUnorm8, 36, 0),
      QA_COUNT(convertPacked16x3ToUnorm8LuminanceSum, 0, 2),
      QA_COUNT(convertPacked16x3ToUnorm8, 84, 22),
      QA_COUNT(convertPacked16x3IntToUnorm8, 36, 0),
      QA_COUNT(convertPacked32x4ToUnorm8LuminanceSum, 0, 20),
      QA_COUNT(convertPacked32x4IntToUnorm8LuminanceSum, 0, 2),
      QA_COUNT(convertPacked32x4IntToUnorm8, 72, 16),
      QA_COUNT(convertPacked16x4ToUnorm8LuminanceSum, 0, 8),
      QA_COUNT(convertPacked16x4ToUnorm8, 224, 88),
      QA_COUNT(convertPacked16x4IntToUnorm8, 72, 0),
      QA_COUNT(convertSnorm8ToUnorm8LuminanceSum, 0, 20),
      QA_COUNT(convertSnorm8ToUnorm8, 278, 190),
      QA_COUNT(convertFloat32ToUnorm8LuminanceSum, 0, 20),
      QA_COUNT(convertFloat32ToUnorm8, 308, 220),
      QA_COUNT(convertSnorm32ToUnorm8LuminanceSum, 0, 10),
      QA_COUNT(convertSnorm32ToUnorm8, 278, 80),
      QA_COUNT(convertSnorm16ToUnorm8LuminanceSum, 0, 18),
      QA_COUNT(convertSnorm16ToUnorm8, 278, 168),
      QA_COUNT(convertUnorm32ToUnorm8LuminanceSum, 0, 10),
      QA_COUNT(convertUnorm32ToUnorm8, 278, 80),
      QA_COUNT(convertUnorm16ToUnorm8LuminanceSum, 0, 26),
      QA_COUNT(convertUnorm16ToUnorm8, 278, 256),
      QA_COUNT(convertSnorm8ToFloat32, 220, 220),
      QA_COUNT(convertSnorm32ToFloat32, 220, 110),
      QA_COUNT(convertSnorm16ToFloat32, 220, 198),
      QA_COUNT(convertUnorm8ToFloat32, 220, 308),
      QA_COUNT(convertUnorm32ToFloat32, 220, 110),
      QA_COUNT(convertUnorm16ToFloat32, 220, 286),
  };
  for (const KernelCount& c : counts) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cellsHolding(unpackRouteTable, c.kernel), c.unpack);
    EXPECT_EQ(cellsHolding(packRouteTable, c.kernel), c.pack);
  }
}

// The kernels whose blocks share cells with same-layout copies, with the
// counts the families give; the copies come from the layout keys.
TEST(RouteTableCensus, KernelsBesideSameLayoutCopies) {
  const KernelCount counts[] = {
      QA_COUNT(convertUnorm8ToUnorm8LuminanceCopy, 21, 0),
      QA_COUNT(convertUnorm8ToUnorm8LuminanceSum, 0, 21),
      QA_COUNT(convertUnorm8ToUnorm8, 242, 242),
      QA_COUNT(convertPacked32x4ToUnorm8, 260, 210),
      QA_COUNT(convertFloat32ToFloat32, 212, 213),
  };
  for (const KernelCount& c : counts) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cellsHolding(unpackRouteTable, c.kernel), c.unpack);
    EXPECT_EQ(cellsHolding(packRouteTable, c.kernel), c.pack);
  }
}

TEST(RouteTableCensus, PendingCellsPerFamily) {
  std::map<RouteFamily, uint32_t> unpack, pack;
  for (uint32_t row = 0; row < kRouteRows; ++row)
    for (uint32_t column = 0; column < kRouteColumns; ++column) {
      ++unpack[unpackCellFamily(row, column)];
      ++pack[packCellFamily(row, column)];
    }
  const char* names[] = {"pending", "unsupported", "row copy", "to unsigned bytes", "to floats"};
  for (const auto& [family, n] : unpack)
    std::printf("unpack %-18s %6u  pack %6u\n", names[uint32_t(family)], n, pack[family]);
  // The two families these tables describe whole, by their rules' sets.
  EXPECT_EQ(unpack[RouteFamily::ToUnorm8], 2997u);
  EXPECT_EQ(pack[RouteFamily::ToUnorm8], 1729u);
}

// No colour layout converts into a colour index: 2 index columns × the
// rows of classes other than 0.
TEST(RouteTableCensus, ColourRowsIntoIndexColumnsAreUnsupported) {
  uint32_t unsupportedUnpack = 0;
  for (uint32_t row = 0; row < kRouteRows; ++row)
    for (uint32_t surface : {329u, 330u}) {
      const PixelRouteEntry& cell = unpackRouteTable[row][surface - kFirstRouteColumn];
      const bool colour = lookupFormatInfo(row)->formatClass != FormatClassColorIndex;
      if (colour) {
        ++unsupportedUnpack;
        EXPECT_EQ(cell.kernel, unsupportedConversionKernel) << row << " into " << surface;
      }
    }
  EXPECT_EQ(unsupportedUnpack, 546u);
}

// Every cell of a generic kernel carries a descriptor whose counts and
// channels are in range and whose field maxima are all-ones values.
TEST(RouteTableCensus, DescriptorsAreWellFormed) {
  std::set<std::tuple<uint16_t, uint16_t>> allOnes;
  const auto isAllOnes = [](uint16_t m) { return (m & (m + 1)) == 0; };
  for (const RouteTable* table : {&unpackRouteTable, &packRouteTable})
    for (uint32_t row = 0; row < kRouteRows; ++row)
      for (uint32_t column = 0; column < kRouteColumns; ++column) {
        const PixelRouteEntry& cell = (*table)[row][column];
        EXPECT_EQ(cell.next, int32_t(kNoFormatId));
        if (cell.kernel == copyPixelRows || cell.kernel == unsupportedConversionKernel) {
          EXPECT_EQ(cell.descriptor, nullptr);
          continue;
        }
        const PixelConvDescriptor* d = cell.descriptor;
        ASSERT_NE(d, nullptr) << row << ", " << column;
        EXPECT_TRUE(d->srcCount >= 1 && d->srcCount <= 4 && d->dstCount >= 1 && d->dstCount <= 4);
        for (int k = 0; k < 4; ++k) {
          EXPECT_LE(d->srcChannel[k], 3);
          EXPECT_LE(d->dstChannel[k], 3);
          EXPECT_TRUE(isAllOnes(d->srcMask[k]) && isAllOnes(d->dstMask[k]));
        }
      }
}

// Descriptors follow the layouts' component orders: worked by hand from
// the formats' channel orders.
TEST(RouteTableCensus, DescriptorsFollowTheComponentOrders) {
  struct Case {
    const char* what;
    bool unpack;
    uint32_t row, surface;
    PixelConvDescriptor want;
  };
  const Case cases[] = {
      {"BGRA bytes from an RGBA 8_8_8_8_REV surface", false, 89, 322,
       {4, 4, {3, 2, 1, 0}, {255, 255, 255, 255}, {2, 1, 0, 3}, {}}},
      {"luminance bytes into the alpha surface", true, 259, 308, {1, 1, {0}, {}, {3}, {}}},
      {"RGB 5_6_5 into RGBA bytes", true, 50, 381, {3, 4, {0, 1, 2}, {31, 63, 31}, {0, 1, 2, 3}, {}}},
      {"BGR 2_3_3_REV into RG bytes", true, 67, 353, {3, 2, {0, 1, 2}, {3, 7, 7}, {0, 1}, {}}},
      {"RGB 8_8_8_8_REV: the top field unread", true, 53, 352, {3, 1, {0, 2, 1, 0}, {255, 255, 255, 255}, {0}, {}}},
      {"luminance-alpha bytes from an RGBA float surface", false, 267, 328,
       {4, 2, {0, 1, 2, 3}, {}, {0, 3}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RouteTable& table = c.unpack ? unpackRouteTable : packRouteTable;
    const PixelConvDescriptor* d = table[c.row][c.surface - kFirstRouteColumn].descriptor;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->srcCount, c.want.srcCount);
    EXPECT_EQ(d->dstCount, c.want.dstCount);
    for (int k = 0; k < 4; ++k) {
      if (k < c.want.srcCount) {
        EXPECT_EQ(d->srcChannel[k], c.want.srcChannel[k]) << "source " << k;
      }
      EXPECT_EQ(d->srcMask[k], c.want.srcMask[k]) << "source mask " << k;
      if (k < c.want.dstCount) {
        EXPECT_EQ(d->dstChannel[k], c.want.dstChannel[k]) << "destination " << k;
      }
    }
  }
}

} // namespace
} // namespace qa::pixel
