// The block-compression executor over images in memory: a 6 x 6 image in
// either uncompressed source layout becomes 2 x 2 DXT5 blocks whose
// decoded texels are the image's (partial blocks included) and nothing
// past them is written; other source or destination layouts write
// nothing. The block span of a region and the source layout a client
// layout is encoded from.
#include "core/pixel/BlockCompressExecutor.h"

#include "core/pixel/PixelConvImage.h"
#include "core/pixel/PixelOperands.h"
#include "core/pixel/codecs/BlockImageKernels.h"
#include "core/pixel/detail/LevelTransfer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qa {
namespace {

constexpr uint8_t kCompressGuard = 0xC3;
constexpr int32_t kDxt5 = 405;

/// An operation whose only part the executor reads is its region.
class RegionOnlyOp final : public PixelOp {
public:
  RegionOnlyOp(int32_t widthBlocks, int32_t heightBlocks)
      : PixelOp(KindTexImage, nullptr, 0, 0, 0, widthBlocks, heightBlocks, 1, 0, 0, -1, -1, 0, false) {}
  void checkFormatConversion(bool& conversion, bool& covered) override { conversion = covered = false; }
};

/// Texel (x, y) of the 6 x 6 test image: one colour per 4 x 4 cell, so
/// every block, partial or whole, is uniform.
const uint8_t* quadrantColour(int32_t x, int32_t y) {
  static const uint8_t colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 255}, {255, 255, 255, 0}};
  return colours[(y >= 4 ? 2 : 0) + (x >= 4 ? 1 : 0)];
}

/// The image in layout 322 (bytes) or 343 (floats), rows \p pitch bytes
/// apart.
std::vector<uint8_t> sourceImage(int32_t layout, int32_t pitch) {
  std::vector<uint8_t> bytes(size_t(pitch) * 6, 0);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 6; ++x)
      for (int32_t k = 0; k < 4; ++k) {
        const uint8_t v = quadrantColour(x, y)[k];
        if (layout == 343) {
          const float f = float(v) / 255.0f;
          std::memcpy(&bytes[size_t(y * pitch + x * 16 + k * 4)], &f, 4);
        } else {
          bytes[size_t(y * pitch + x * 4 + k)] = v;
        }
      }
  return bytes;
}

/// Runs the executor from a 6 x 6 image of \p sourceLayout (with the bytes
/// of 322 or, for a 16-byte layout, of 343) into a destination of 2 x 2
/// blocks of \p destinationLayout whose rows are \p destinationPitch bytes
/// apart, all guard bytes before.
std::vector<uint8_t> compress(int32_t sourceLayout, int32_t destinationLayout, int32_t destinationPitch) {
  const bool floats = sourceLayout == 343 || sourceLayout == 79;
  const int32_t sourcePitch = (floats ? 16 : 4) * 6 + 8;
  std::vector<uint8_t> source = sourceImage(floats ? 343 : 322, sourcePitch);
  std::vector<uint8_t> destination(size_t(destinationPitch) * 2 + 16, kCompressGuard);
  PixelClientMemoryOperand from, into;
  from.setMapping(source.data(), true);
  from.setFormatId(sourceLayout);
  into.setMapping(destination.data(), true);
  into.setFormatId(destinationLayout);
  RegionOnlyOp op(2, 2);
  BlockCompressExecutor(op, from, into, destinationPitch, sourcePitch, 6, 6).run();
  return destination;
}

TEST(BlockCompressExecutor, BothSourceLayoutsEncodeEveryBlockOfTheImage) {
  // Rows of blocks 40 bytes apart: 8 bytes after each row stay the guard.
  for (int32_t layout : {322, 343}) {
    SCOPED_TRACE(layout);
    std::vector<uint8_t> blocks = compress(layout, kDxt5, 40);
    for (int32_t row = 0; row < 2; ++row)
      for (size_t i = 32; i < 40; ++i)
        EXPECT_EQ(blocks[size_t(row * 40) + i], kCompressGuard) << "row " << row << " byte " << i;
    for (size_t i = 80; i < blocks.size(); ++i)
      EXPECT_EQ(blocks[i], kCompressGuard) << "past the last row, byte " << i;

    std::vector<float> decoded(size_t(8 * 8 * 4), -1.0f);
    const pixel::PixelConvImage encoded{int16_t(kDxt5), 8, 8, 40, 16, 0, blocks.data()};
    pixel::PixelConvImage texels{343, 8, 8, 8 * 16, 16, 0, decoded.data()};
    pixel::decompressBlocksToFloat(nullptr, encoded, texels, nullptr, 0);
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 6; ++x)
        for (int32_t k = 0; k < 4; ++k)
          EXPECT_NEAR(decoded[size_t((y * 8 + x) * 4 + k)], quadrantColour(x, y)[k] / 255.0f, 0.5f / 255.0f)
              << "texel (" << x << ", " << y << ") channel " << k;
  }
}

TEST(BlockCompressExecutor, OtherLayoutsEncodeNothing) {
  const struct {
    const char* what;
    int32_t source, destination;
  } cases[] = {
      {"a source of two-byte texels", 80, kDxt5},
      {"the client layout of the float source's bytes", 79, kDxt5},
      {"a destination without an encoder", 322, 322},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> blocks = compress(c.source, c.destination, 40);
    EXPECT_EQ(blocks, std::vector<uint8_t>(blocks.size(), kCompressGuard));
  }
}

TEST(BlockCompressExecutor, ChannelRecordsFollowTheBytesInMemory) {
  // Each record places red where the layout keeps it in memory.
  const struct {
    uint32_t formatClass, type;
    const pixel::ChannelExtractLayout* expected;
  } cases[] = {
      {FormatClassRgba, TypeUnsignedInt8888Rev, &pixel::kExtractRgba},
      {FormatClassRgba, TypeUnsignedByte, &pixel::kExtractRgba},
      {FormatClassRgba, TypeUnsignedInt8888, &pixel::kExtractAbgr},
      {FormatClassBgra, TypeUnsignedByte, &pixel::kExtractBgra},
      {FormatClassBgra, TypeUnsignedInt8888, &pixel::kExtractArgb},
      {FormatClassAbgr, TypeUnsignedInt8888, &pixel::kExtractRgba},
      {FormatClassRgba, TypeUnsignedShort, nullptr},
      {FormatClassRgb, TypeUnsignedByte, nullptr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(selectChannelMaskRecord(c.formatClass, c.type), c.expected) << c.formatClass << ", " << c.type;
}

TEST(BlockCompressRegion, RegionsCoverTheBlocksTheyTouch) {
  const struct {
    int32_t first, size, block;
    int32_t firstBlock, blocks;
  } cases[] = {
      {3, 13, 4, 0, 4}, {0, 5, 4, 0, 2}, {0, 6, 4, 0, 2}, {4, 4, 4, 1, 1}, {5, 2, 4, 1, 1}, {7, 2, 4, 1, 2},
      {0, 6, 8, 0, 1}, {9, 8, 8, 1, 2},
  };
  for (const auto& c : cases) {
    const pixel::BlockSpan span = pixel::blockSpan(c.first, c.size, c.block);
    EXPECT_EQ(span.first, c.firstBlock) << c.first << " + " << c.size << " in " << c.block;
    EXPECT_EQ(span.count, c.blocks) << c.first << " + " << c.size << " in " << c.block;
  }
}

TEST(BlockCompressRegion, BytesAndPackedWordsEncodeFromBytesAndTheRestFromFloats) {
  const struct {
    uint32_t formatClass, type;
    int32_t layout;
  } cases[] = {
      {FormatClassRgba, TypeUnsignedByte, 322},  {FormatClassBgra, TypeUnsignedInt8888, 322},
      {FormatClassRgba, TypeUnsignedInt8888Rev, 322}, {FormatClassRgb, TypeUnsignedByte, 322},
      {FormatClassRgba, TypeFloat, 343},         {FormatClassRgba, TypeByte, 343},
      {FormatClassRgba, TypeUnsignedShort, 343}, {FormatClassRgb, TypeUnsignedShort565, 343},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pixel::blockSourceLayout(clientLayoutId(c.formatClass, c.type)), c.layout)
        << c.formatClass << ", " << c.type;
}

} // namespace
} // namespace qa
