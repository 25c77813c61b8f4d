// The route tables as data: which family holds how many cells, the cells
// each described kernel fills against the counts its family's rules give,
// the descriptors the cells carry, and the cells that must hold no
// conversion.
#include "core/pixel/ConversionKernels.h"
#include "core/pixel/DepthIndexKernels.h"
#include "core/pixel/IntegerRepackKernels.h"
#include "core/pixel/RouteTables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <tuple>
#include <vector>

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

TEST(RouteTableCensus, EachKernelFillsTheCellsOfItsSets) {
  const KernelCount counts[] = {
#define KERNEL_CELLS(Name, Unpack, Pack) {#Name, Name, Unpack, Pack},
#include "tests/core/pixel/KernelCellCounts.def"
#undef KERNEL_CELLS
  };
  for (const KernelCount& c : counts) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cellsHolding(unpackRouteTable, c.kernel), c.unpack);
    EXPECT_EQ(cellsHolding(packRouteTable, c.kernel), c.pack);
  }
}

TEST(RouteTableCensus, EachFamilyHoldsTheCellsOfItsMembers) {
  std::map<RouteFamily, uint32_t> unpack, pack;
  for (uint32_t row = 0; row < kRouteRows; ++row)
    for (uint32_t column = 0; column < kRouteColumns; ++column) {
      ++unpack[unpackCellFamily(row, column)];
      ++pack[packCellFamily(row, column)];
    }
  const char* names[] = {"pending",     "unsupported",  "row copy",    "to Snorm8",    "to Unorm8",
                         "to Snorm16",  "to Unorm16",   "to Snorm32",  "to Unorm32",   "to packed and float", "integer repack",
                         "luminance and packed field", "depth, index and swap", "from half", "to half",
                         "from packed float", "to shared exponent", "to packed float", "half to half",
                         "half and packed words"};
  for (const auto& [family, n] : unpack)
    std::printf("unpack %-20s %6u  pack %6u\n", names[uint32_t(family)], n, pack[family]);
  struct Total {
    RouteFamily family;
    uint32_t unpack, pack;
  };
  const Total totals[] = {
      {RouteFamily::ToSnorm8, 2070, 1762},  {RouteFamily::ToUnorm8, 2997, 1729},
      {RouteFamily::ToSnorm16, 1832, 1763}, {RouteFamily::ToUnorm16, 2768, 1746},
      {RouteFamily::ToSnorm32, 885, 1772},  {RouteFamily::ToUnorm32, 885, 1772},
      {RouteFamily::ToPackedAndFloat, 3939, 5537},
      {RouteFamily::IntegerRepack, 1825, 1829},
      {RouteFamily::LuminanceAndPackedField, 2144, 1462},
      // With the half-float index row: 94 unpack cells and the 2 index
      // surfaces packed into it.
      {RouteFamily::DepthIndexAndSwap, 752 + 94, 15 + 2},
      // Unpack: 24 half-float rows × the 66 storage columns; pack: 24
      // rows of each of seven types × the 8 half-float columns.
      {RouteFamily::FromHalf, 24 * 66, 7 * 24 * 8},
      // Unpack: 24 rows of each of seven types × 8; pack: 22 half-float
      // rows × 66 and the 2 luminance rows × 66.
      {RouteFamily::ToHalf, 7 * 24 * 8, 24 * 66},
      // Both words: unpack, 5 RGB- and BGR-ordered rows × 66 storage
      // columns and 16 packed ones; pack, 7 × 22 component rows, 7 × 2
      // luminance rows and 71 packed rows.
      {RouteFamily::FromPackedFloat, 2 * 5 * (66 + 16), 2 * (7 * 22 + 7 * 2 + 71)},
      // Unpack: 8 types × (22 + 2) rows, 71 packed rows and 10 rows of the
      // two words into one column; pack: the 5 rows × 66 storage, 8 half,
      // 16 packed and 2 packed-float columns.
      {RouteFamily::ToSharedExponent, 8 * 24 + 71 + 10, 5 * (66 + 8 + 16 + 2)},
      // The same into the other word.
      {RouteFamily::ToPackedFloat, 8 * 24 + 71 + 10, 5 * (66 + 8 + 16 + 2)},
      // The 24 half-float rows × the 8 half-float columns, less the
      // copied pairs of the integer rows: 6 unpacking, 5 packing.
      {RouteFamily::HalfToHalf, 24 * 8 - 6, 24 * 8 - 5},
      // Unpack: 71 packed rows and the 10 rows of the two words × the 8
      // half-float columns, and the 24 half-float rows × the 16 packed
      // columns; pack: the 16 packed columns and the 2 words × the 24
      // half-float rows, and the 8 half-float columns × the 71 packed rows.
      {RouteFamily::HalfAndPackedWords, (71 + 10) * 8 + 24 * 16, (16 + 2) * 24 + 8 * 71},
  };
  for (const Total& t : totals) {
    SCOPED_TRACE(names[uint32_t(t.family)]);
    EXPECT_EQ(unpack[t.family], t.unpack);
    EXPECT_EQ(pack[t.family], t.pack);
  }
  // The byte-identical copies, and the mixed-destination and shared-
  // exponent kernels together (the half-float index row and the two
  // index surfaces packed into it among them).
  EXPECT_EQ(unpack[RouteFamily::RowCopy], 259u);
  EXPECT_EQ(pack[RouteFamily::RowCopy], 232u);
  const RouteFamily mixed[] = {RouteFamily::FromHalf,         RouteFamily::ToHalf,        RouteFamily::FromPackedFloat,
                               RouteFamily::ToSharedExponent, RouteFamily::ToPackedFloat, RouteFamily::HalfToHalf,
                               RouteFamily::HalfAndPackedWords};
  uint32_t mixedUnpack = 94, mixedPack = 2;
  for (RouteFamily family : mixed) {
    mixedUnpack += unpack[family];
    mixedPack += pack[family];
  }
  EXPECT_EQ(mixedUnpack, 5606u);
  EXPECT_EQ(mixedPack, 5515u);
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

// Reading back, no colour surface packs into an index layout (828 cells)
// and no index surface into a colour layout (546 more), and no cell of
// either table is left without a family.
TEST(RouteTableCensus, IndexAndColourPairsThatCannotConvertAreUnsupported) {
  uint32_t colourIntoIndex = 0, indexIntoColour = 0, pending = 0, unsupported = 0;
  for (uint32_t row = 0; row < kRouteRows; ++row)
    for (uint32_t column = 0; column < kRouteColumns; ++column) {
      const RouteFamily family = packCellFamily(row, column);
      pending += family == RouteFamily::Pending;
      pending += unpackCellFamily(row, column) == RouteFamily::Pending;
      if (family != RouteFamily::Unsupported)
        continue;
      ++unsupported;
      EXPECT_EQ(packRouteTable[row][column].kernel, unsupportedConversionKernel) << row << " from " << column;
      const bool indexRow = lookupFormatInfo(row)->formatClass == FormatClassColorIndex;
      const bool indexSurface = column + kFirstRouteColumn == 329 || column + kFirstRouteColumn == 330;
      colourIntoIndex += indexRow && !indexSurface;
      indexIntoColour += !indexRow && indexSurface;
    }
  EXPECT_EQ(colourIntoIndex, 828u);
  EXPECT_EQ(indexIntoColour, 546u);
  EXPECT_EQ(unsupported, 1374u);
  EXPECT_EQ(pending, 0u);
}

struct TableCensus {
  uint32_t nullDescriptors = 0;
  uint32_t continuing = 0;
  std::map<int32_t, uint32_t> continuingThrough;
};

TableCensus censusOf(const RouteTable& table) {
  TableCensus census;
  for (const auto& row : table)
    for (const PixelRouteEntry& cell : row) {
      census.nullDescriptors += cell.descriptor == nullptr;
      if (cell.next != int32_t(kNoFormatId)) {
        ++census.continuing;
        ++census.continuingThrough[cell.next];
      }
    }
  return census;
}

// The records the cells of both tables point at, told apart by their
// eighteen fields, and the cells that carry none or go on through an
// intermediate: 644 colour-index cells through the 32-bit index (seven
// index types × the 92 colour columns) and 178 through the RGBA floats
// (the two 32-bit index types × 92, less the three columns whose RGBA
// floats are the map step's own bytes: those routes end at the maps).
TEST(RouteTableCensus, DescriptorsNullCellsAndContinuingRoutes) {
  const auto fields = [](const PixelConvDescriptor& d) {
    std::vector<uint16_t> v{d.srcCount, d.dstCount};
    for (int k = 0; k < 4; ++k)
      v.insert(v.end(), {d.srcChannel[k], d.srcMask[k], d.dstChannel[k], d.dstMask[k]});
    return v;
  };
  std::set<std::vector<uint16_t>> distinct;
  for (const RouteTable* table : {&unpackRouteTable, &packRouteTable})
    for (const auto& row : *table)
      for (const PixelRouteEntry& cell : row)
        if (cell.descriptor)
          distinct.insert(fields(*cell.descriptor));
  EXPECT_EQ(distinct.size(), 1303u);

  const TableCensus unpack = censusOf(unpackRouteTable), pack = censusOf(packRouteTable);
  EXPECT_EQ(unpack.nullDescriptors, 1647u);
  EXPECT_EQ(pack.nullDescriptors, 1622u);
  EXPECT_EQ(unpack.continuing, 822u);
  EXPECT_EQ(unpack.continuingThrough, (std::map<int32_t, uint32_t>{{5, 644}, {79, 178}}));
  EXPECT_EQ(pack.continuing, 0u);
}

// A colour index reaches a colour column through the 32-bit index and the
// pixel maps' RGBA floats, and an index column takes the index directly.
TEST(RouteTableCensus, ColourIndexRowsRouteThroughTheIndexAndTheMaps) {
  struct Case {
    const char* what;
    uint32_t row, surface;
    PixelConvKernel kernel;
    int32_t next;
  };
  const Case cases[] = {
      {"signed bytes into RGBA bytes", 0, 322, s8ToIndex32, 5},
      {"bitmap into RGBA bytes", 8, 322, bitmapToIndex32, 5},
      {"the 32-bit index into RGBA bytes", 5, 322, indexToRgbaByMaps, 79},
      {"the 32-bit index into RGBA floats: the maps write them", 5, 328, indexToRgbaByMaps, 0xFFF},
      {"GL_INT indices into RGBA floats: the maps write them", 4, 328, indexToRgbaByMaps, 0xFFF},
      {"the RGBA floats after the maps into RGBA floats", 79, 328, copyPixelRows, 0xFFF},
      {"GL_INT indices into RGBA bytes", 4, 322, indexToRgbaByMaps, 79},
      {"floats into the 32-bit index surface", 7, 330, floatToIndex32, 0xFFF},
      {"shorts into the 8-bit index surface", 2, 329, index16ToIndex8, 0xFFF},
      {"GL_INT indices into the 32-bit index surface", 4, 330, copyPixelRows, 0xFFF},
      {"half-float indices into RGBA bytes", 6, 322, convertHalfToIndex32, 5},
      {"half-float indices into the 32-bit index surface: the chain ends", 6, 330, convertHalfToIndex32, 0xFFF},
      {"half-float indices into the 8-bit index surface", 6, 329, convertHalfToIndex8, 0xFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PixelRouteEntry& cell = unpackRouteTable[c.row][c.surface - kFirstRouteColumn];
    EXPECT_EQ(cell.kernel, c.kernel);
    EXPECT_EQ(cell.next, c.next);
  }
  EXPECT_EQ(unpackCellFamily(6, 322 - kFirstRouteColumn), RouteFamily::DepthIndexAndSwap);
  EXPECT_EQ(packRouteTable[6][329 - kFirstRouteColumn].kernel, convertIndex8ToHalf);
  EXPECT_EQ(packRouteTable[6][330 - kFirstRouteColumn].kernel, convertIndexToHalfFloat);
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
        const bool colourIndexRow = row <= 8;
        if (!colourIndexRow) {
          EXPECT_EQ(cell.next, int32_t(kNoFormatId)) << row << ", " << column;
        }
        if (cell.kernel == copyPixelRows || cell.kernel == unsupportedConversionKernel || colourIndexRow) {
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
      {"BGRA 8_8_8_8_REV words from an RGBA 8_8_8_8_REV surface", false, 102, 322,
       {4, 4, {3, 2, 1, 0}, {255, 255, 255, 255}, {3, 0, 1, 2}, {255, 255, 255, 255}}},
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
      EXPECT_EQ(d->dstMask[k], c.want.dstMask[k]) << "destination mask " << k;
    }
  }
}

} // namespace
} // namespace qa::pixel
