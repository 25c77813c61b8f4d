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

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace qa {
namespace {

std::vector<uint8_t> countingBytes(size_t n, uint8_t first) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i)
    bytes[i] = uint8_t(first + i * 7);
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
