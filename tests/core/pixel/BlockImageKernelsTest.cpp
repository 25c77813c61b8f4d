// Whole images through the block kernels: which texels reach which slots
// of which blocks, the sRGB encoding of linear float sources, the four
// byte orders of packed sources and the float values of decoded blocks.
#include "core/pixel/codecs/BlockImageKernels.h"

#include "core/pixel/codecs/BlockCodecTable.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace qa::pixel {
namespace {

constexpr uint8_t kGuardByte = 0xA7;

struct FloatImage {
  int32_t width, height;
  std::vector<float> texels; // RGBA

  FloatImage(int32_t w, int32_t h) : width(w), height(h), texels(size_t(w * h * 4), 0.0f) {}
  float* at(int32_t x, int32_t y) { return &texels[size_t((y * width + x) * 4)]; }
  PixelConvImage view(uint8_t colourSpace = 0) {
    return {343, width, height, width * 16, 16, colourSpace, texels.data()};
  }
};

struct BlockImage {
  int32_t blocksWide, blocksHigh, blockBytes;
  std::vector<uint8_t> bytes;

  BlockImage(int16_t format, int32_t width, int32_t height, int32_t bw, int32_t bh, int32_t blockBytesIn)
      : blocksWide((width + bw - 1) / bw), blocksHigh((height + bh - 1) / bh), blockBytes(blockBytesIn),
        bytes(size_t(blocksWide * blocksHigh * blockBytesIn), kGuardByte), format_(format), width_(width),
        height_(height) {}
  uint8_t* block(int32_t x, int32_t y) { return &bytes[size_t((y * blocksWide + x) * blockBytes)]; }
  PixelConvImage view(uint8_t colourSpace = 0) {
    return {format_, width_, height_, blocksWide * blockBytes, blockBytes, colourSpace, bytes.data()};
  }

private:
  int16_t format_;
  int32_t width_, height_;
};

uint32_t wordAt(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// DXT5 keeps its colour codes in bytes 12-15, two bits per slot; slots
// outside the image get code 3.
uint32_t dxt5ColourCode(const uint8_t* block, uint32_t slot) { return wordAt(block + 12) >> (2 * slot) & 3u; }

TEST(BlockImageKernels, APartialBlockGetsOnlyTheTexelsOfTheImage) {
  FloatImage image(5, 3);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) {
      const bool red = (x + y) % 2 == 0;
      float* t = image.at(x, y);
      t[0] = red ? 1.0f : 0.0f;
      t[2] = red ? 0.0f : 1.0f;
      t[3] = 1.0f;
    }
  BlockImage blocks(405, 5, 3, 4, 4, 16);
  PixelConvImage destination = blocks.view();
  compressImageToBlocks(nullptr, image.view(), destination, nullptr, 0);
  // Left block: slots 0-11 (mask 0xFFF); right block: slots 0, 4 and 8
  // (mask 0x111), the fifth column.
  const uint32_t masks[2] = {0xFFF, 0x111};
  for (int32_t b = 0; b < 2; ++b)
    for (uint32_t slot = 0; slot < 16; ++slot) {
      const bool inside = masks[b] >> slot & 1u;
      if (inside)
        EXPECT_LE(dxt5ColourCode(blocks.block(b, 0), slot), 1u) << "block " << b << ", slot " << slot;
      else
        EXPECT_EQ(dxt5ColourCode(blocks.block(b, 0), slot), 3u) << "block " << b << ", slot " << slot;
    }

  // Decoded back: every texel of the image, nothing around it.
  std::vector<float> guarded(size_t(7 * 5 * 4), -7.0f);
  PixelConvImage out{343, 5, 3, 7 * 16, 16, 0, &guarded[size_t((7 + 1) * 4)]};
  decompressBlocksToFloat(nullptr, blocks.view(), out, nullptr, 0);
  for (int32_t y = -1; y < 4; ++y)
    for (int32_t x = -1; x < 6; ++x) {
      const float* t = &guarded[size_t(((y + 1) * 7 + x + 1) * 4)];
      if (x < 0 || y < 0 || x >= 5 || y >= 3) {
        for (int ch = 0; ch < 4; ++ch) ASSERT_EQ(t[ch], -7.0f) << x << ", " << y;
        continue;
      }
      for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(t[ch], image.at(x, y)[ch]) << x << ", " << y << ", channel " << ch;
    }
}

// An image six texels wide fills columns 4 and 5 of its FXT1 blocks' right
// halves: slots 16, 17, 20, 21, ... . Every texel of that half is one
// colour at the interpolated form's right end (stored index 0 after the
// half's inversion); slots outside the image keep the packed 0, stored 3.
TEST(BlockImageKernels, ASixWideImageFillsTwoColumnsOfTheFxt1RightHalf) {
  FloatImage image(6, 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) {
      float* t = image.at(x, y);
      t[0] = x < 4 ? 1.0f : 0.0f;
      t[1] = x < 4 ? 0.0f : 1.0f;
      t[3] = 1.0f;
    }
  BlockImage blocks(410, 6, 4, 8, 4, 16);
  PixelConvImage destination = blocks.view();
  compressImageToBlocks(nullptr, image.view(), destination, nullptr, 0);
  const uint8_t* block = blocks.block(0, 0);
  const uint32_t rightIndices = wordAt(block + 4);
  for (uint32_t slot = 16; slot < 32; ++slot) {
    const bool inside = (slot - 16) % 4 < 2;
    EXPECT_EQ(rightIndices >> (2 * (slot - 16)) & 3u, inside ? 0u : 3u) << "slot " << slot;
  }
}

// The single-channel RGTC block stores its end bytes as given: a uniform
// block shows the value the kernel handed the encoder.
uint8_t rgtcUniformEnd(const PixelConvImage& source, uint8_t destinationSpace) {
  BlockImage blocks(411, 4, 4, 4, 4, 8);
  PixelConvImage destination = blocks.view(destinationSpace);
  if (source.pixelStride == 16)
    compressImageToBlocks(nullptr, source, destination, nullptr, 0);
  else
    compressPacked32ToBlocks(nullptr, source, destination, &kExtractRgba, 0);
  EXPECT_EQ(blocks.bytes[0], blocks.bytes[1]);
  return blocks.bytes[0];
}

// Leaves a different pattern on the stack below its caller each time.
__attribute__((noinline)) void scribbleOnTheStack(uint8_t seed) {
  volatile uint8_t junk[8192];
  for (size_t i = 0; i < sizeof junk; ++i) junk[i] = uint8_t(seed + i * 31);
}

// What an encoder is handed outside the image must not depend on what the
// stack held before: every format gives the same bytes twice.
TEST(BlockImageKernels, APartialImageEncodesToTheSameBytesWhateverTheStackHeld) {
  FloatImage image(5, 3);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) {
      float* t = image.at(x, y);
      t[0] = float(x) / 4.0f;
      t[1] = float(y) / 2.0f;
      t[2] = 0.5f;
      t[3] = float(x + y) / 6.0f;
    }
  for (int16_t format = 400; format <= 418; ++format) {
    const bool wide = format == 409 || format == 410;
    const int32_t bytes = (format <= 403 || format == 406 || format == 411 || format == 412) ? 8 : 16;
    BlockImage first(format, 5, 3, wide ? 8 : 4, 4, bytes), second(format, 5, 3, wide ? 8 : 4, 4, bytes);
    PixelConvImage a = first.view(), b = second.view();
    scribbleOnTheStack(0x11);
    compressImageToBlocks(nullptr, image.view(), a, nullptr, 0);
    scribbleOnTheStack(0xEE);
    compressImageToBlocks(nullptr, image.view(), b, nullptr, 0);
    EXPECT_EQ(first.bytes, second.bytes) << "format " << format;
    EXPECT_NE(first.bytes, std::vector<uint8_t>(first.bytes.size(), kGuardByte)) << "format " << format;
  }
}

TEST(BlockImageKernels, LinearFloatSourcesAreSrgbEncodedForSrgbDestinationsOnly) {
  struct Case {
    float value;
    uint8_t space;
    uint8_t end;
  };
  // 1.055 x 0.5^(1 / 2.4) - 0.055 = 0.73536: 187.5 steps, 188.
  const Case cases[] = {{0.5f, 1, 188}, {0.5f, 0, 128}, {1.5f, 1, 255}, {-0.5f, 1, 0}, {0.002f, 1, 7}};
  for (const Case& c : cases) {
    FloatImage image(4, 4);
    for (float& v : image.texels) v = c.value;
    EXPECT_EQ(rgtcUniformEnd(image.view(), c.space), c.end) << c.value << " into space " << int(c.space);
  }
  // A source already in sRGB is not encoded again.
  FloatImage srgb(4, 4);
  for (float& v : srgb.texels) v = 0.5f;
  EXPECT_EQ(rgtcUniformEnd(srgb.view(1), 1), 128);

  // Packed 8-bit sources are never encoded.
  std::vector<uint8_t> packed(64, 128);
  const PixelConvImage source{322, 4, 4, 16, 4, 0, packed.data()};
  EXPECT_EQ(rgtcUniformEnd(source, 1), 128);

  // Alpha is never encoded: DXT5 keeps a uniform 0.5 as alpha byte 128.
  FloatImage alpha(4, 4);
  for (int32_t i = 0; i < 16; ++i) {
    float* t = &alpha.texels[size_t(4 * i)];
    t[0] = t[1] = t[2] = 0.25f;
    t[3] = 0.5f;
  }
  BlockImage dxt5(405, 4, 4, 4, 4, 16);
  PixelConvImage destination = dxt5.view(1);
  compressImageToBlocks(nullptr, alpha.view(0), destination, nullptr, 0);
  EXPECT_EQ(dxt5.bytes[0], 128);
  EXPECT_EQ(dxt5.bytes[1], 128);
}

TEST(BlockImageKernels, PackedSourcesReadTheirChannelsInEachByteOrder) {
  struct Case {
    const char* what;
    const ChannelExtractLayout* layout;
    uint32_t bytesPerTexel;
    uint8_t texel[4]; // in memory order
  };
  // R 200, G 50, B 10, A 90 in each order.
  const Case cases[] = {
      {"B, G, R, A", &kExtractBgra, 4, {10, 50, 200, 90}}, {"R, G, B, A", &kExtractRgba, 4, {200, 50, 10, 90}},
      {"A, B, G, R", &kExtractAbgr, 4, {90, 10, 50, 200}}, {"A, R, G, B", &kExtractArgb, 4, {90, 200, 50, 10}},
      {"B, G, R", &kExtractBgra, 3, {10, 50, 200, 0}},     {"R, G, B", &kExtractRgba, 3, {200, 50, 10, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> source;
    for (int i = 0; i < 16; ++i) source.insert(source.end(), c.texel, c.texel + c.bytesPerTexel);
    const PixelConvImage image{322, 4, 4, int32_t(4 * c.bytesPerTexel), int32_t(c.bytesPerTexel), 0, source.data()};
    BlockImage rg(413, 4, 4, 4, 4, 16);
    PixelConvImage destination = rg.view();
    if (c.bytesPerTexel == 4)
      compressPacked32ToBlocks(nullptr, image, destination, c.layout, 0);
    else
      compressPacked24ToBlocks(nullptr, image, destination, c.layout, 0);
    EXPECT_EQ(rg.bytes[0], 200) << "red end";
    EXPECT_EQ(rg.bytes[8], 50) << "green end";
    if (c.bytesPerTexel == 4) {
      BlockImage dxt5(405, 4, 4, 4, 4, 16);
      PixelConvImage alphaDestination = dxt5.view();
      compressPacked32ToBlocks(nullptr, image, alphaDestination, c.layout, 0);
      EXPECT_EQ(dxt5.bytes[0], 90) << "alpha end";
    }
  }
}

TEST(BlockImageKernels, DecodedTexelsTakeTheFloatValuesOfTheirFormat) {
  // Signed RGTC: ends 127 and -128, codes 0 and 1 in the first two slots.
  uint8_t signedRed[8] = {0x7F, 0x80, 0x08, 0, 0, 0, 0, 0};
  float out[4 * 4 * 4];
  PixelConvImage destination{343, 4, 4, 64, 16, 0, out};
  decompressBlocksToFloat(nullptr, PixelConvImage{412, 4, 4, 8, 8, 0, signedRed}, destination, nullptr, 0);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(out[4], -1.0f);
  for (int i : {1, 2}) EXPECT_EQ(out[i], 0.0f);
  EXPECT_EQ(out[3], 1.0f);

  // Unsigned two-channel RGTC: R and G as n / 255, B 0, A 1.
  uint8_t rg[16] = {51, 51, 0, 0, 0, 0, 0, 0, 204, 204, 0, 0, 0, 0, 0, 0};
  decompressBlocksToFloat(nullptr, PixelConvImage{413, 4, 4, 16, 16, 0, rg}, destination, nullptr, 0);
  EXPECT_EQ(out[0], float(51.0 / 255.0));
  EXPECT_EQ(out[1], float(204.0 / 255.0));
  EXPECT_EQ(out[2], 0.0f);
  EXPECT_EQ(out[3], 1.0f);
}

// Images of random sizes and random contents, in buffers of exactly their
// size (the sanitizer sees any access past them), through the encoders and
// the decoder of every block format: each block is written, and every
// destination texel, and nothing outside.
TEST(BlockImageKernels, RandomImagesOfEveryFormatStayInsideTheirBuffers) {
  std::mt19937 random(105);
  for (uint32_t format = kFirstBlockCodecFormatId; format <= kLastBlockCodecFormatId; ++format) {
    SCOPED_TRACE(format);
    const BlockCodecRecord* codec = lookupBlockCodec(format);
    ASSERT_NE(codec, nullptr);
    const int32_t blockBytes = int32_t(blockCodecBlockBytes(format));
    for (int round = 0; round < 12; ++round) {
      const int32_t width = int32_t(random() % 19) + 1, height = int32_t(random() % 11) + 1;
      FloatImage source(width, height);
      for (float& v : source.texels)
        v = float(random() % 2001) / 1000.0f - 0.5f;
      const int32_t across = (width + codec->blockWidth - 1) / codec->blockWidth;
      const int32_t down = (height + codec->blockHeight - 1) / codec->blockHeight;
      std::vector<uint8_t> blocks(size_t(across * down * blockBytes), kGuardByte);
      PixelConvImage encoded{int16_t(format), width, height, across * blockBytes, blockBytes, 0, blocks.data()};
      compressImageToBlocks(nullptr, source.view(), encoded, nullptr, 0);
      // Every block decodes into exactly the image's texels; random
      // bytes stand in for blocks no encoder makes.
      for (const bool encoderBlocks : {true, false}) {
        if (!encoderBlocks)
          for (uint8_t& b : blocks)
            b = uint8_t(random());
        FloatImage decoded(width, height);
        for (float& v : decoded.texels)
          v = -7.0f;
        PixelConvImage out = decoded.view();
        decompressBlocksToFloat(nullptr, encoded, out, nullptr, 0);
        for (size_t i = 0; i < decoded.texels.size(); ++i)
          ASSERT_NE(decoded.texels[i], -7.0f) << "texel value " << i << " not written";
      }
    }
  }
}

} // namespace
} // namespace qa::pixel
