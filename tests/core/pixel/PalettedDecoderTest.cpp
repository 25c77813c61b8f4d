// The paletted decoders: palette and level sizes, level skipping, nibble
// order, entries copied byte for byte, and images shorter than they claim.
#include "core/pixel/codecs/PalettedDecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace qa::pixel {
namespace {

struct FreePalettedBuffer {
  void operator()(uint8_t* p) const { std::free(p); }
};
using PalettedBuffer = std::unique_ptr<uint8_t, FreePalettedBuffer>;

/// A paletted image: a palette whose entry e holds bytes e x 7 + k (k the
/// byte within the entry), so that every entry and byte is distinct,
/// followed by the given index bytes.
struct PalettedImage {
  uint32_t entryBytes;
  std::vector<uint8_t> bytes;

  PalettedImage(uint32_t entries, uint32_t entryBytes_, const std::vector<uint8_t>& indices) : entryBytes(entryBytes_) {
    for (uint32_t e = 0; e < entries; ++e) {
      for (uint32_t k = 0; k < entryBytes; ++k) bytes.push_back(uint8_t(e * 7 + k));
    }
    bytes.insert(bytes.end(), indices.begin(), indices.end());
  }
  std::vector<uint8_t> entry(uint32_t e) const {
    return std::vector<uint8_t>(bytes.begin() + e * entryBytes, bytes.begin() + (e + 1) * entryBytes);
  }
  /// Decodes from a copy of exactly the image's size, so that a read past
  /// it is a sanitizer error.
  PalettedBuffer decode(uint32_t level, uint32_t format, uint32_t width, uint32_t height) const {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    return PalettedBuffer(decodePalettedLevel(level, format, width, height, bytes.size(), exact.get()));
  }
};

std::vector<uint8_t> texelAt(const PalettedBuffer& buffer, uint32_t texel, uint32_t bytes) {
  return std::vector<uint8_t>(buffer.get() + texel * bytes, buffer.get() + (texel + 1) * bytes);
}

TEST(PalettedDecoder, PaletteAndLevelSizes) {
  struct Case {
    uint32_t format;
    uint32_t palette;
    uint64_t level3x3;
  };
  // 16 or 256 entries of 3, 4 or 2 bytes; 4-bit indices round the level up
  // to whole bytes.
  const Case cases[] = {
      {kGlPalette4Rgb8Oes, 48, 5},    {kGlPalette4Rgba8Oes, 64, 5},    {kGlPalette4R5G6B5Oes, 32, 5},
      {kGlPalette4Rgba4Oes, 32, 5},   {kGlPalette4Rgb5A1Oes, 32, 5},   {kGlPalette8Rgb8Oes, 768, 9},
      {kGlPalette8Rgba8Oes, 1024, 9}, {kGlPalette8R5G6B5Oes, 512, 9},  {kGlPalette8Rgba4Oes, 512, 9},
      {kGlPalette8Rgb5A1Oes, 512, 9}, {0x8B8F, 0, 0},                  {0x8B9A, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getPaletteSize(c.format), c.palette) << std::hex << c.format;
    EXPECT_EQ(getPalettedLevelSize(c.format, 3, 3), c.level3x3) << std::hex << c.format;
  }
  EXPECT_EQ(getPalettedLevelSize(kGlPalette4Rgb8Oes, 4, 4), 8u);
  EXPECT_EQ(decodePalettedLevel(0, 0x8B9A, 1, 1, 0, nullptr), nullptr);
}

TEST(PalettedDecoder, FourBitIndicesPutTheEvenTexelInTheHighNibble) {
  // Nine texels with indices 1, 2, ... 9; texel 8 in the high nibble of
  // the fifth byte, whose low nibble (0xF) must not be read as a texel.
  PalettedImage image(16, 3, {0x12, 0x34, 0x56, 0x78, 0x9F});
  PalettedBuffer decoded = image.decode(0, kGlPalette4Rgb8Oes, 3, 3);
  ASSERT_NE(decoded, nullptr);
  for (uint32_t texel = 0; texel < 9; ++texel) {
    EXPECT_EQ(texelAt(decoded, texel, 3), image.entry(texel + 1)) << "texel " << texel;
  }
}

TEST(PalettedDecoder, LaterLevelsSkipTheIndicesOfEarlierOnes) {
  // An 8 x 8 RGBA8 image: levels of 64, 16 and 4 one-byte indices after
  // the 1024-byte palette, level 2 therefore at 1024 + 64 + 16.
  std::vector<uint8_t> indices(64 + 16, 0);
  indices.insert(indices.end(), {200, 3, 99, 255});
  PalettedImage image(256, 4, indices);
  PalettedBuffer decoded = image.decode(2, kGlPalette8Rgba8Oes, 8, 8);
  ASSERT_NE(decoded, nullptr);
  const uint32_t expected[] = {200, 3, 99, 255};
  for (uint32_t texel = 0; texel < 4; ++texel) {
    EXPECT_EQ(texelAt(decoded, texel, 4), image.entry(expected[texel])) << "texel " << texel;
  }

  // Smaller levels halve each side down to 1; a level's indices start
  // after those of every earlier level (offsets worked out by hand).
  struct ChainCase {
    uint32_t width, height, level;
    uint64_t indexOffset;
    uint32_t texels;
  };
  const ChainCase chains[] = {
      {4, 4, 2, 16 + 4, 1},          // 4x4, 2x2, then 1x1
      {4, 4, 3, 16 + 4 + 1, 1},      // and 1x1 again
      {4, 4, 5, 16 + 4 + 1 + 1 + 1, 1},
      {8, 2, 2, 16 + 4, 2},          // 8x2, 4x1, then 2x1
      {1, 8, 3, 8 + 4 + 2, 1},       // 1x8, 1x4, 1x2, then 1x1
  };
  for (const ChainCase& c : chains) {
    std::vector<uint8_t> chainIndices(c.indexOffset, 0);
    for (uint32_t t = 0; t < c.texels; ++t) chainIndices.push_back(uint8_t(100 + t));
    PalettedImage chain(256, 4, chainIndices);
    PalettedBuffer decoded = chain.decode(c.level, kGlPalette8Rgba8Oes, c.width, c.height);
    ASSERT_NE(decoded, nullptr);
    for (uint32_t t = 0; t < c.texels; ++t) {
      EXPECT_EQ(texelAt(decoded, t, 4), chain.entry(100 + t))
          << c.width << "x" << c.height << " level " << c.level << " texel " << t;
    }
  }
}

TEST(PalettedDecoder, SixteenBitEntriesLieTwoBytesApartInTheirStoredOrder) {
  for (uint32_t format : {kGlPalette8R5G6B5Oes, kGlPalette8Rgba4Oes, kGlPalette8Rgb5A1Oes}) {
    PalettedImage image(256, 2, {5, 250, 0, 128});
    PalettedBuffer decoded = image.decode(0, format, 2, 2);
    ASSERT_NE(decoded, nullptr);
    std::vector<uint8_t> expected;
    for (uint32_t e : {5u, 250u, 0u, 128u}) {
      std::vector<uint8_t> entry = image.entry(e);
      expected.insert(expected.end(), entry.begin(), entry.end());
    }
    EXPECT_EQ(std::vector<uint8_t>(decoded.get(), decoded.get() + 8), expected) << std::hex << format;
  }
}

TEST(PalettedDecoder, IndicesPastTheDataAreNotRead) {
  // A 4 x 4 level with 4-bit indices needs 8 bytes; give 3. The texels
  // without indices stay zero.
  PalettedImage image(16, 4, {0x12, 0x34, 0x5});
  PalettedBuffer decoded = image.decode(0, kGlPalette4Rgba8Oes, 4, 4);
  ASSERT_NE(decoded, nullptr);
  const uint32_t expected[] = {1, 2, 3, 4, 0, 5};
  for (uint32_t texel = 0; texel < 6; ++texel) {
    EXPECT_EQ(texelAt(decoded, texel, 4), image.entry(expected[texel])) << "texel " << texel;
  }
  for (uint32_t texel = 6; texel < 16; ++texel) {
    EXPECT_EQ(texelAt(decoded, texel, 4), std::vector<uint8_t>(4, 0)) << "texel " << texel;
  }
  // A level past the data, and data shorter than the palette.
  PalettedBuffer beyond = image.decode(1, kGlPalette4Rgba8Oes, 4, 4);
  ASSERT_NE(beyond, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(beyond.get(), beyond.get() + 16), std::vector<uint8_t>(16, 0));
  std::vector<uint8_t> shortPalette(10, 0xEE);
  PalettedBuffer truncated(decodePalettedLevel(0, kGlPalette4Rgba8Oes, 2, 2, shortPalette.size(), shortPalette.data()));
  ASSERT_NE(truncated, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(truncated.get(), truncated.get() + 16), std::vector<uint8_t>(16, 0));
}

}  // namespace
}  // namespace qa::pixel
