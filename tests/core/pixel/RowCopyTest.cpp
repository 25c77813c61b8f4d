// The byte-range copies of the CPU pixel paths against plain references:
// the unit-reversing copy over every length up to a few vector blocks at
// every destination alignment, the streaming-load copy against memcpy at
// random lengths and alignments, the SIMD level from CPUID leaves, and the
// rows a read stages out of a tiled mapping against the tile layouts'
// definitions; and the stored format a read surface reports.
#include "core/pixel/ReadPixels.h"
#include "core/pixel/RowCopy.h"

#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/TextureObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace qa {
namespace {

/// Bytes that do not repeat at any power-of-two distance a tiling uses,
/// so a byte taken from the wrong tile column or row reads another value.
std::vector<uint8_t> countingBytes(size_t n, uint8_t first) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i)
    bytes[i] = uint8_t(first + i * 7 + i / 251);
  return bytes;
}

TEST(RowCopySwapped, ReversesEveryWholeUnitAtEveryDestinationOffset) {
  const std::vector<uint8_t> source = countingBytes(320, 3);
  for (uint32_t unit : {2u, 4u})
    for (uint32_t offset = 0; offset < 16; ++offset)
      for (uint32_t length = 0; length <= 300; ++length) {
        std::vector<uint8_t> out(length + 48, 0xA5);
        copyRowSwapped(out.data() + offset, source.data() + 1, length, unit);
        for (uint32_t i = 0; i < out.size(); ++i) {
          const bool inUnit = i >= offset && i - offset < length / unit * unit;
          const uint32_t at = i - offset;
          const uint8_t want = inUnit ? source[1 + at / unit * unit + (unit - 1 - at % unit)] : 0xA5;
          if (out[i] != want) {
            ADD_FAILURE() << "unit " << unit << ", offset " << offset << ", length " << length << ": byte " << i;
            i = uint32_t(out.size());
            length = 301;
            offset = 16;
          }
        }
      }
}

TEST(RowCopySwapped, OtherUnitsCopyPlainly) {
  const std::vector<uint8_t> source = countingBytes(37, 9);
  std::vector<uint8_t> out(37, 0);
  copyRowSwapped(out.data(), source.data(), source.size(), 3);
  EXPECT_EQ(out, source);
}

TEST(RowCopyStreaming, EqualsMemcpyAtRandomLengthsAndAlignments) {
  std::mt19937 random(20261228);
  const std::vector<uint8_t> source = countingBytes(4096 + 128, 1);
  for (int trial = 0; trial < 400; ++trial) {
    const uint32_t from = random() % 128, to = random() % 64, length = random() % 4096;
    for (int32_t level : {0, 4, kSimdSse41}) {
      std::vector<uint8_t> out(length + 128, 0x5A), want(length + 128, 0x5A);
      copyWithStreamingLoads(out.data() + to, source.data() + from, length, level);
      std::memcpy(want.data() + to, source.data() + from, length);
      ASSERT_EQ(out, want) << "from " << from << ", to " << to << ", length " << length << ", level " << level;
    }
  }
}

TEST(RowCopySimdLevel, FollowsTheFirstFeatureTheLeavesReport) {
  struct Case {
    uint32_t maxLeaf, ecx, edx;
    int32_t level;
  };
  const uint32_t mmx = 1u << 23, sse = 1u << 25, sse2 = 1u << 26, sse3 = 1u, sse41 = 1u << 19;
  const Case cases[] = {
      {0, sse41, sse2 | sse | mmx, 0}, {1, sse41 | sse3, sse2, 6}, {13, sse3, sse2 | sse, 4},
      {1, 0, sse2 | sse | mmx, 3},     {1, 0, sse | mmx, 2},       {1, 0, mmx, 1},
      {1, 1u << 9, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(simdLevelFromCpuid(c.maxLeaf, c.ecx, c.edx), c.level) << c.maxLeaf << " " << c.ecx << " " << c.edx;
  const int32_t here = processorSimdLevel();
  EXPECT_TRUE(here >= 0 && here <= 6 && here != 5);
}

/// The byte of (x, row) in a mapping of \p pitch bytes per row, from the
/// tile layouts: wide tiles are 8 rows of 512 bytes, tall tiles 32 rows of
/// 16-byte columns eight across; tiles are 4 KiB, in rows of pitch bytes'
/// width.
uint64_t tiledByte(uint8_t tiling, uint64_t pitch, uint64_t x, uint64_t row) {
  if (tiling == kMappedWideTiles)
    return ((row / 8) * (pitch / 512) + x / 512) * 4096 + (row % 8) * 512 + x % 512;
  return ((row / 32) * (pitch / 128) + x / 128) * 4096 + (x % 128 / 16) * 512 + (row % 32) * 16 + x % 16;
}

TEST(ReadStagedRows, FollowTheMappingsTiling) {
  constexpr uint64_t kPitch = 1024, kRows = 64;
  std::vector<uint8_t> memory(kPitch * kRows);
  for (size_t i = 0; i < memory.size(); ++i)
    memory[i] = uint8_t(i * 13 + i / 251);
  RenderSurface surface{};
  surface.mappedPointer = memory.data();
  surface.mappedPitch = uint32_t(kPitch);
  struct Case {
    uint8_t tiling;
    int64_t byteX, row, bytes;
  };
  const Case cases[] = {
      {kMappedLinear, 12, 5, 700},    {kMappedWideTiles, 0, 0, 1024}, {kMappedWideTiles, 500, 13, 40},
      {kMappedTallTiles, 0, 0, 1024}, {kMappedTallTiles, 7, 37, 300}, {kMappedTallTiles, 120, 63, 17},
  };
  for (const Case& c : cases) {
    surface.mappedTiling = c.tiling;
    std::vector<uint8_t> row(size_t(c.bytes), 0);
    copyMappedSurfaceRow(&surface, c.byteX, c.row, c.bytes, row.data());
    for (int64_t i = 0; i < c.bytes; ++i) {
      const uint64_t at = c.tiling == kMappedLinear ? uint64_t(c.row) * kPitch + uint64_t(c.byteX + i)
                                                    : tiledByte(c.tiling, kPitch, uint64_t(c.byteX + i), uint64_t(c.row));
      if (row[size_t(i)] != memory[at]) {
        ADD_FAILURE() << "tiling " << int(c.tiling) << ", row " << c.row << ": byte " << c.byteX + i;
        break;
      }
    }
  }
}

// Bands of rows in both directions, at random first rows, counts, starts
// and lengths, into linear rows of either direction: each row's bytes land
// where the tile layout puts them and nothing else of either side changes.
TEST(SurfaceRows, MoveEveryRowOfABandToItsPlaceInTheTiling) {
  constexpr uint64_t kPitch = 2048, kRows = 96, kGap = 40;
  std::mt19937 random(203);
  const uint8_t tilings[] = {SurfaceLinear, SurfaceWideTiles, SurfaceTallTiles};
  for (uint8_t tiling : tilings)
    for (int trial = 0; trial < 200; ++trial) {
      const int64_t firstRow = int64_t(random() % kRows);
      const int64_t rowCount = 1 + int64_t(random() % (kRows - uint64_t(firstRow)));
      const int64_t byteX = int64_t(random() % kPitch);
      const int64_t bytes = int64_t(random() % (kPitch - uint64_t(byteX) + 1));
      const bool downwards = trial % 2 == 1;
      const int64_t linearPitch = bytes + int64_t(kGap);
      const auto place = [&](int64_t k, int64_t i) {
        const uint64_t x = uint64_t(byteX + i), row = uint64_t(firstRow + k);
        return tiling == SurfaceLinear ? row * kPitch + x : tiledByte(tiling, kPitch, x, row);
      };
      const auto linearByte = [&](int64_t k, int64_t i) {
        return size_t((downwards ? rowCount - 1 - k : k) * linearPitch + i);
      };
      std::vector<uint8_t> memory = countingBytes(size_t(kPitch * kRows), uint8_t(trial));
      const size_t linearSize = size_t(rowCount * linearPitch);
      std::vector<uint8_t> out(linearSize, 0xA5);
      uint8_t* first = out.data() + (downwards ? (rowCount - 1) * linearPitch : 0);
      const int64_t pitch = downwards ? -linearPitch : linearPitch;
      copySurfaceRows(memory.data(), int64_t(kPitch), tiling, firstRow, rowCount, byteX, bytes, first, pitch, false);
      std::vector<uint8_t> expectedOut(linearSize, 0xA5);
      for (int64_t k = 0; k < rowCount; ++k)
        for (int64_t i = 0; i < bytes; ++i)
          expectedOut[linearByte(k, i)] = memory[place(k, i)];
      ASSERT_EQ(out, expectedOut) << "read, tiling " << int(tiling) << " rows " << firstRow << "+" << rowCount
                                  << " from " << byteX << ", " << bytes << " bytes";
      const std::vector<uint8_t> in = countingBytes(linearSize, uint8_t(trial * 5 + 2));
      std::vector<uint8_t> expected = memory;
      for (int64_t k = 0; k < rowCount; ++k)
        for (int64_t i = 0; i < bytes; ++i)
          expected[place(k, i)] = in[linearByte(k, i)];
      std::vector<uint8_t> source = in;
      copySurfaceRows(memory.data(), int64_t(kPitch), tiling, firstRow, rowCount, byteX, bytes,
                      source.data() + (first - out.data()), pitch, true);
      ASSERT_EQ(memory, expected) << "write, tiling " << int(tiling) << " rows " << firstRow << "+" << rowCount
                                  << " from " << byteX << ", " << bytes << " bytes";
    }
}

// Spans of rows in both directions, at random starts and lengths over two
// tile columns' worth of rows: every byte lands where the tile layout puts
// it, and no other byte of the surface changes.
TEST(SurfaceSpans, MoveEachByteToItsPlaceInTheTiling) {
  constexpr uint64_t kPitch = 2048, kRows = 64;
  std::mt19937 random(169);
  const uint8_t tilings[] = {SurfaceLinear, SurfaceWideTiles, SurfaceTallTiles};
  for (uint8_t tiling : tilings)
    for (int trial = 0; trial < 200; ++trial) {
      const int64_t row = int64_t(random() % kRows);
      const int64_t byteX = int64_t(random() % kPitch);
      const int64_t bytes = int64_t(random() % (kPitch - uint64_t(byteX) + 1));
      const auto place = [&](int64_t i) {
        const uint64_t x = uint64_t(byteX + i);
        return tiling == SurfaceLinear ? uint64_t(row) * kPitch + x : tiledByte(tiling, kPitch, x, uint64_t(row));
      };
      std::vector<uint8_t> memory = countingBytes(size_t(kPitch * kRows), uint8_t(trial));
      std::vector<uint8_t> out(size_t(bytes) + 1, 0xA5);
      copySurfaceSpan(memory.data(), int64_t(kPitch), tiling, row, byteX, bytes, out.data(), false);
      for (int64_t i = 0; i < bytes; ++i)
        ASSERT_EQ(out[size_t(i)], memory[place(i)]) << "read, tiling " << int(tiling) << " byte " << byteX + i;
      ASSERT_EQ(out[size_t(bytes)], 0xA5) << "read past the span";
      std::vector<uint8_t> expected = memory;
      const std::vector<uint8_t> in = countingBytes(size_t(bytes), uint8_t(trial * 3 + 1));
      for (int64_t i = 0; i < bytes; ++i)
        expected[place(i)] = in[size_t(i)];
      copySurfaceSpan(memory.data(), int64_t(kPitch), tiling, row, byteX, bytes, const_cast<uint8_t*>(in.data()),
                      true);
      ASSERT_EQ(memory, expected) << "write, tiling " << int(tiling) << " row " << row << " from " << byteX << ", "
                                  << bytes << " bytes";
    }
}

/// One side of a surface-to-surface copy: its memory, pitch and tiling.
struct TestSurface {
  uint8_t tiling;
  uint64_t pitch;
  std::vector<uint8_t> memory;
  uint64_t place(uint64_t x, uint64_t row) const {
    return tiling == SurfaceLinear ? row * pitch + x : tiledByte(tiling, pitch, x, row);
  }
};

// Rectangles copied from one mapped surface straight into another, at
// random rows, starts and sizes, in both row orders: each destination byte
// holds the source byte the tile layouts put there (row k from row
// from.row + k, or from.row - k for a flipped source), and nothing else
// changes. Tiled pairs are placed alike in their tiles, with partial tile
// columns and partial bands at every edge and pitches that differ.
TEST(SurfaceToSurface, EveryByteLandsWhereBothTilingsPutIt) {
  struct Pair {
    uint8_t from, to;
    uint64_t fromPitch, toPitch;
  };
  const Pair pairs[] = {
      {SurfaceLinear, SurfaceLinear, 2048, 1000},      {SurfaceTallTiles, SurfaceLinear, 2048, 2100},
      {SurfaceLinear, SurfaceTallTiles, 1900, 1536},   {SurfaceWideTiles, SurfaceLinear, 1536, 2048},
      {SurfaceTallTiles, SurfaceTallTiles, 2048, 1536}, {SurfaceWideTiles, SurfaceWideTiles, 1536, 2048},
  };
  constexpr uint64_t kRows = 128;
  std::mt19937 random(1690);
  for (const Pair& pair : pairs)
    for (int trial = 0; trial < 120; ++trial) {
      const bool tiled = pair.from != SurfaceLinear && pair.to != SurfaceLinear;
      const uint64_t span = pair.from == SurfaceWideTiles ? 512 : 16, bandRows = pair.from == SurfaceWideTiles ? 8 : 32;
      const int64_t step = trial % 2 ? -1 : 1;
      const uint64_t limit = std::min(pair.fromPitch, pair.toPitch);
      SurfacePlace to{nullptr, int64_t(pair.toPitch), pair.to, int64_t(random() % kRows),
                      int64_t(random() % limit)};
      const int64_t rowCount = 1 + int64_t(random() % (kRows - uint64_t(to.row)));
      int64_t fromRow = step > 0 ? int64_t(random() % (kRows - uint64_t(rowCount) + 1))
                                 : rowCount - 1 + int64_t(random() % (kRows - uint64_t(rowCount) + 1));
      int64_t fromX = int64_t(random() % limit);
      if (tiled) {
        // The same place within a tile column; the rows meet their band
        // edges together (a flipped source's last band row with the
        // destination's first).
        fromX = fromX - fromX % int64_t(span) + to.byteX % int64_t(span);
        const int64_t phase = step > 0 ? to.row % int64_t(bandRows) : int64_t(bandRows) - 1 - to.row % int64_t(bandRows);
        fromRow = fromRow - fromRow % int64_t(bandRows) + phase;
        while (step > 0 ? fromRow + rowCount > int64_t(kRows) : fromRow - rowCount + 1 < 0)
          fromRow += step > 0 ? -int64_t(bandRows) : int64_t(bandRows);
        if (step < 0 && fromRow >= int64_t(kRows))
          continue;
      }
      const int64_t bytes =
          int64_t(random() % (std::min(pair.fromPitch - uint64_t(fromX), pair.toPitch - uint64_t(to.byteX)) + 1));
      TestSurface source{pair.from, pair.fromPitch, countingBytes(size_t(pair.fromPitch * kRows), uint8_t(trial))};
      TestSurface target{pair.to, pair.toPitch, countingBytes(size_t(pair.toPitch * kRows), uint8_t(trial * 3 + 1))};
      std::vector<uint8_t> expected = target.memory;
      for (int64_t k = 0; k < rowCount; ++k)
        for (int64_t i = 0; i < bytes; ++i)
          expected[target.place(uint64_t(to.byteX + i), uint64_t(to.row + k))] =
              source.memory[source.place(uint64_t(fromX + i), uint64_t(fromRow + k * step))];
      const SurfacePlace from{source.memory.data(), int64_t(pair.fromPitch), pair.from, fromRow, fromX};
      to.base = target.memory.data();
      ASSERT_TRUE(copyBetweenSurfaces(from, step, to, rowCount, bytes));
      ASSERT_EQ(target.memory, expected) << int(pair.from) << " -> " << int(pair.to) << ", rows " << fromRow << " by "
                                         << step << " -> " << to.row << "+" << rowCount << ", bytes " << fromX
                                         << " -> " << to.byteX << "+" << bytes;
    }
}

// Whole tiles and whole bands: the path that copies a band's columns in
// one piece, in both row orders.
TEST(SurfaceToSurface, WholeBandsOfTilesCopyAsTheyLie) {
  for (uint8_t tiling : {SurfaceWideTiles, SurfaceTallTiles})
    for (int64_t step : {1, -1}) {
      const int64_t bandRows = tiling == SurfaceWideTiles ? 8 : 32;
      TestSurface source{tiling, 1024, countingBytes(1024 * 128, 11)};
      TestSurface target{tiling, 2048, countingBytes(2048 * 128, 5)};
      const int64_t fromRow = step > 0 ? bandRows : 4 * bandRows - 1;
      std::vector<uint8_t> expected = target.memory;
      for (int64_t k = 0; k < 2 * bandRows; ++k)
        for (uint64_t i = 0; i < 1024; ++i)
          expected[target.place(1024 + i, uint64_t(bandRows + k))] =
              source.memory[source.place(i, uint64_t(fromRow + k * step))];
      const SurfacePlace from{source.memory.data(), 1024, tiling, fromRow, 0};
      const SurfacePlace to{target.memory.data(), 2048, tiling, bandRows, 1024};
      ASSERT_TRUE(copyBetweenSurfaces(from, step, to, 2 * bandRows, 1024));
      EXPECT_EQ(target.memory, expected) << "tiling " << int(tiling) << ", step " << step;
    }
}

// Tiled pairs that do not lie alike, or of two tilings, are refused
// before any byte moves.
TEST(SurfaceToSurface, TilesThatDoNotLineUpAreRefused) {
  struct Case {
    const char* what;
    uint8_t from, to;
    int64_t fromRow, toRow, fromX, toX, step;
  };
  const Case cases[] = {
      {"two tilings", SurfaceWideTiles, SurfaceTallTiles, 0, 0, 0, 0, 1},
      {"another byte of the tall column", SurfaceTallTiles, SurfaceTallTiles, 0, 0, 4, 8, 1},
      {"another byte of the wide column", SurfaceWideTiles, SurfaceWideTiles, 0, 0, 4, 516 + 4, 1},
      {"rows off their band", SurfaceTallTiles, SurfaceTallTiles, 1, 2, 0, 0, 1},
      {"flipped rows off their band", SurfaceWideTiles, SurfaceWideTiles, 7, 1, 0, 0, -1},
      {"a step of two", SurfaceLinear, SurfaceLinear, 0, 0, 0, 0, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> source = countingBytes(2048 * 64, 1), target = countingBytes(2048 * 64, 2);
    const std::vector<uint8_t> before = target;
    const SurfacePlace from{source.data(), 2048, c.from, c.fromRow, c.fromX};
    const SurfacePlace to{target.data(), 2048, c.to, c.toRow, c.toX};
    EXPECT_FALSE(copyBetweenSurfaces(from, c.step, to, 1, 64)) << c.what;
    EXPECT_EQ(target, before) << c.what;
  }
}

} // namespace
} // namespace qa

namespace qa {
namespace {

TEST(RenderSurfaceFormatId, ComesFromTheTextureOrTheRenderbuffer) {
  const PixelFormatDescriptor* rgba8 = pixelFormat(PixelFormatRow::Rgba8);
  const PixelFormatDescriptor* depth32f = pixelFormat(PixelFormatRow::DepthComponent32f);
  ASSERT_EQ(rgba8->formatId, 322);
  ASSERT_EQ(depth32f->formatId, 434);

  RenderSurface neither{};
  neither.formatId = 322;
  EXPECT_EQ(neither.getFormatId(), -1) << "a surface of neither a texture nor a renderbuffer";

  auto texture = std::make_unique<TextureObject>();
  texture->format = depth32f;
  TextureAttachment link{};
  link.texture = texture.get();
  RenderSurface ofTexture{};
  ofTexture.textureLink = &link;
  ofTexture.formatId = 322;
  ofTexture.format = rgba8;
  EXPECT_EQ(ofTexture.getFormatId(), 434) << "the texture's format, not the surface's";
  texture->format = nullptr;
  EXPECT_EQ(ofTexture.getFormatId(), 322) << "without a texture format, the surface's own";

  auto renderbuffer = std::make_unique<Renderbuffer>();
  RenderSurface main{};
  main.format = depth32f;
  renderbuffer->mainSurface = &main;
  RenderSurface companion{};
  companion.owner = renderbuffer.get();
  companion.format = rgba8;
  EXPECT_EQ(companion.getFormatId(), 434) << "the renderbuffer's storage format";
}

} // namespace
} // namespace qa
