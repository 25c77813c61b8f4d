// The hardware surface format table: its packed layout, the counts of each
// property the table is described by, its telling entries, and the bounds
// check of its readers.
#include "hw/HardwareFormatTable.h"

#include <gtest/gtest.h>

#include <map>

namespace qa {
namespace {

// The index space is 0 to 895 (0x37F, the last number the telling entries use). The null check is
// an ASSERT because the other tests rest on a table being there.
TEST(HardwareFormatTable, ViewCoversEveryFormatNumber) {
  const HardwareFormatTableView& view = hardwareFormatTable();
  EXPECT_EQ(view.entryCount, 896u);
  ASSERT_NE(view.entries, nullptr);
  EXPECT_EQ(MaxSurfaceRowsPerPiece, 16384u);
}

TEST(HardwareFormatTable, ExampleEntriesAsStoredInTheirConsultedBits) {
  // Bits 3:0, 7:5 and 15:13 hold values no reader consults.
  constexpr uint64_t kConsulted = 0x3FFFFF1F10ull;
  const std::pair<uint32_t, uint64_t> examples[] = {
      {0x0, 0x0200101FF3ull}, {0xC7, 0x0231C41F73ull}, {0x1FF, 0x007F400000ull}};
  for (const auto& example : examples) {
    uint64_t bits = 0;
    ASSERT_TRUE(readHardwareFormatBits(example.first, bits));
    EXPECT_EQ(bits & kConsulted, example.second & kConsulted) << std::hex << example.first;
    // The mask reaches up to bit 37, while an entry occupies bits 33:0; this pins the upper bits
    // of the whole qword, outside the mask as well.
    EXPECT_EQ(bits >> 34, 0u);
  }
}

TEST(HardwareFormatTable, PropertyCountsMatchTheTable) {
  uint32_t formats = 0, native = 0, renderOther = 0, compressible = 0, samples = 0, sized = 0;
  uint32_t classCount[3] = {};
  std::map<uint32_t, uint32_t> bySize;
  for (uint32_t f = 0; f < 896; ++f) {
    HardwareFormatEntry e;
    ASSERT_TRUE(lookupHardwareFormat(f, e));
    const bool isFormat = e.renderFormat != kRenderFormatNone;
    formats += isFormat;
    native += e.nativeRender;
    // Counts redirections to another format number, such as 0xEB to 0xC7. Both special values are
    // excluded, since neither names a format to render as.
    renderOther += isFormat && e.renderFormat != f && e.renderFormat != kRenderFormatUnchanged;
    compressible += e.compressible;
    // Five bits for the counts 1, 2, 4, 8 and 16: a format has the full set or none, so counting
    // the 0x1F entries counts the multisample formats.
    EXPECT_TRUE(e.sampleCounts == 0 || e.sampleCounts == 0x1F) << f;
    samples += e.sampleCounts == 0x1F;
    // This has to stop the test, not just record a failure: the value indexes the three-element
    // array on the next line.
    ASSERT_LT(e.clearClass, 3u);
    ++classCount[e.clearClass];
    if (e.bytesPerElement) {
      ++sized;
      ++bySize[e.bytesPerElement];
      EXPECT_LE(f, 0x1C9u);
    }
    if (e.nativeRender) {
      EXPECT_EQ(e.renderFormat, f) << f;
    }
    // The clear class is left out on purpose: 0x258 has no render format and still carries class
    // 1.
    if (!isFormat) {
      EXPECT_FALSE(e.nativeRender || e.compressible || e.sampleCounts || e.bytesPerElement) << f;
    }
  }
  EXPECT_EQ(formats, 264u);
  EXPECT_EQ(native, 62u);
  EXPECT_EQ(renderOther, 12u);
  EXPECT_EQ(compressible, 26u);
  EXPECT_EQ(samples, 127u);
  EXPECT_EQ(classCount[1], 19u + 3u);
  EXPECT_EQ(classCount[2], 17u + 3u);
  EXPECT_EQ(sized, 184u);
  // Keys are bytes per element, values the number of formats of that size. The values add up to
  // the 184 sized formats, so a changed entry must be followed in both places.
  const std::map<uint32_t, uint32_t> expectedSizes = {{4, 62}, {2, 38}, {8, 26}, {1, 21}, {16, 11},
                                                      {12, 8}, {3, 7},  {6, 7},  {32, 2}, {24, 2}};
  EXPECT_EQ(bySize, expectedSizes);
}

TEST(HardwareFormatTable, TellingEntries) {
  struct Case {
    uint32_t format;
    bool native;
    uint32_t render;
    uint32_t clearClass;
    uint32_t bytes;
  } cases[] = {
      {0x0, true, 0x0, 0, 16},       {0xC7, true, 0xC7, 0, 4},       {0x1FF, false, 0x1FD, 0, 0},
      {0xEB, false, 0xC7, 0, 4},     {0x3, false, 0x2, 0, 16},        {0x258, false, 0x1FE, 1, 0},
      {0x259, false, 0x1FE, 2, 0},   {0x279, false, 0x1FE, 2, 0},     {0x37F, false, 0x1FD, 0, 0},
      {0x9, false, 0x1FE, 0, 0},
  };
  for (const Case& c : cases) {
    HardwareFormatEntry e;
    ASSERT_TRUE(lookupHardwareFormat(c.format, e));
    EXPECT_EQ(e.nativeRender, c.native) << std::hex << c.format;
    EXPECT_EQ(e.renderFormat, c.render) << std::hex << c.format;
    EXPECT_EQ(e.clearClass, c.clearClass) << std::hex << c.format;
    EXPECT_EQ(e.bytesPerElement, c.bytes) << std::hex << c.format;
  }
}

TEST(HardwareFormatTable, RenderAndSampleQueries) {
  uint32_t write = 0;
  ASSERT_TRUE(formatForWrite(0xEB, write));
  EXPECT_EQ(write, 0xC7u);
  // The two queries differ here: 0x1FF can be written as itself although hasRenderFormat denies
  // it, while 0x258 fails both.
  ASSERT_TRUE(formatForWrite(0x1FF, write));
  EXPECT_EQ(write, 0x1FFu);
  EXPECT_FALSE(formatForWrite(0x258, write));
  EXPECT_TRUE(hasRenderFormat(0xEB));
  EXPECT_TRUE(hasRenderFormat(0xC7));
  EXPECT_FALSE(hasRenderFormat(0x1FF));
  EXPECT_FALSE(hasRenderFormat(0x258));
  for (uint32_t s : {1u, 2u, 4u, 8u, 16u}) {
    EXPECT_TRUE(formatSupportsSamples(0xC7, s));
    EXPECT_FALSE(formatSupportsSamples(0x1FF, s));
  }
  // 3 lies inside the range but is no power of two, and 32 is the first power past the five
  // supported counts; both must be refused for a format that has the full set.
  EXPECT_FALSE(formatSupportsSamples(0xC7, 3));
  EXPECT_FALSE(formatSupportsSamples(0xC7, 32));
}

TEST(HardwareFormatTable, ReadersRejectNumbersPastTheTable) {
  HardwareFormatEntry e;
  uint64_t bits;
  uint32_t write;
  // 896 is the first number past the end, so an off-by-one bound shows there; 0xFFFFFFFF shows a
  // bound that wraps. The outputs stay unset, hence just the return values are checked.
  for (uint32_t f : {896u, 0x3FFu, 0xFFFFFFFFu}) {
    EXPECT_FALSE(lookupHardwareFormat(f, e));
    EXPECT_FALSE(readHardwareFormatBits(f, bits));
    EXPECT_FALSE(hasRenderFormat(f));
    EXPECT_FALSE(formatForWrite(f, write));
    EXPECT_FALSE(formatSupportsSamples(f, 1));
  }
}

// Piece i starts at row i * 16384 and holds what is left, up to the limit: 40000 rows give 16384,
// 16384 and 40000 - 32768 = 7232. An exact multiple must not add an empty piece, and zero rows
// give none.
TEST(SurfaceRowPieces, CutAtTheRowLimit) {
  struct Case {
    uint64_t rows;
    std::vector<uint32_t> pieces;
  } cases[] = {{1, {1}}, {16384, {16384}}, {16385, {16384, 1}}, {40000, {16384, 16384, 7232}}, {0, {}}};
  for (const Case& c : cases) {
    std::vector<uint32_t> got;
    SurfaceRowPiece piece;
    for (uint64_t i = 0; surfaceRowPiece(c.rows, i, piece); ++i) {
      EXPECT_EQ(piece.firstRow, i * 16384);
      got.push_back(piece.rows);
    }
    EXPECT_EQ(got, c.pieces) << c.rows;
  }
}

} // namespace
} // namespace qa
