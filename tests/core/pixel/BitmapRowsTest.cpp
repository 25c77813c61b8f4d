// The raw row kernels and the bitmap rows under the pixel-store state,
// with expected bytes worked out bit by bit.
#include "core/pixel/BitmapRows.h"

#include "tests/core/pixel/ConverterFixture.h"

#include <GL/glcorearb.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace qa::test {
namespace {

constexpr FormatId kBitmapLayout = 8;

class BitmapRows : public ConverterContext {
protected:
  PixelStoreState& store() { return ctx->pixelTransfer.unpack; }
  PixelStoreState& pack() { return ctx->pixelTransfer.pack; }
};

TEST_F(BitmapRows, CopyPixelRowsCopiesWholeBytesOfBitmapRows) {
  // 13 pixels: 2 bytes a row; the third byte of each row stays.
  const std::vector<uint8_t> in = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  std::vector<uint8_t> out(6, 0xEE);
  pixel::PixelConvImage destination{int16_t(kBitmapLayout), 13, 2, 3, 1, 0, out.data()};
  pixel::copyPixelRows(ctx, pixel::PixelConvImage{int16_t(kBitmapLayout), 13, 2, 3, 1, 0,
                                                  const_cast<uint8_t*>(in.data())},
                       destination, nullptr, 0);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x12, 0x34, 0xEE, 0x78, 0x9A, 0xEE}));
}

TEST_F(BitmapRows, UnpackAppliesTheBitOffsetAndBitOrder) {
  struct Case {
    const char* what;
    int32_t skipPixels;
    uint8_t lsbFirst;
    int32_t width;
    std::vector<uint8_t> in;
    std::vector<uint8_t> want;
  };
  const Case cases[] = {
      // 0x1B 0xA0 from bit 3: 11011 then 101.
      {"skip 3, width 8: each byte from two", 3, 0, 8, {0x1B, 0xA0, 0, 0}, {0xDD}},
      {"LSB first", 0, 1, 8, {0x01, 0, 0, 0}, {0x80}},
      {"skip 11 is bit offset 3", 11, 0, 8, {0x1B, 0xA0, 0, 0}, {0xDD}},
      // 5 bits from bit 3 of one byte: no second byte is read.
      {"skip 3, width 5", 3, 0, 5, {0x1F, 0xFF, 0, 0}, {0xF8}},
      {"skip 0, width 12", 0, 0, 12, {0xAB, 0xCD, 0, 0}, {0xAB, 0xCD}},
  };
  for (const Case& c : cases) {
    store().skipPixels = c.skipPixels;
    store().lsbFirst = c.lsbFirst;
    std::vector<uint8_t> out(c.want.size(), 0);
    pixel::unpackBitmapRows(ctx, c.width, 1, c.in.data(), out.data());
    EXPECT_EQ(out, c.want) << c.what;
  }
  std::vector<uint8_t> out(1, 0x5A);
  pixel::unpackBitmapRows(ctx, 8, 1, nullptr, out.data());
  EXPECT_EQ(out[0], 0x5A) << "a null source reads nothing";
}

TEST_F(BitmapRows, UnpackStepsRowsByTheAlignedClientStride) {
  // Width 8 at alignment 4: rows 4 bytes apart in the client, 1 in the
  // output.
  const std::vector<uint8_t> in = {0x11, 0, 0, 0, 0x22, 0, 0, 0, 0x33, 0, 0, 0};
  std::vector<uint8_t> out(3, 0);
  pixel::unpackBitmapRows(ctx, 8, 3, in.data(), out.data());
  EXPECT_EQ(out, (std::vector<uint8_t>{0x11, 0x22, 0x33}));
}

TEST_F(BitmapRows, PackChecksTheBufferBeforeWritingAStipple) {
  std::vector<uint8_t> stipple(128);
  for (size_t i = 0; i < stipple.size(); ++i)
    stipple[i] = uint8_t(i * 7 + 1);
  std::vector<uint8_t> out(128, 0xEE);
  pixel::packBitmapRows(ctx, 32, 32, 127, stipple.data(), out.data());
  EXPECT_EQ(ctx->errorCode, GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(out, std::vector<uint8_t>(128, 0xEE)) << "nothing written";
  ctx->errorCode = GL_NO_ERROR;
  pixel::packBitmapRows(ctx, 32, 32, 128, stipple.data(), out.data());
  EXPECT_EQ(ctx->errorCode, GLenum(GL_NO_ERROR));
  EXPECT_EQ(out, stipple);
}

TEST_F(BitmapRows, PackWithABitOffsetKeepsTheClientsOtherBits) {
  pack().skipPixels = 3;
  const std::vector<uint8_t> source = {0xFF, 0x00, 0xFF, 0x81};
  std::vector<uint8_t> out(8, 0xA5);
  pixel::packBitmapRows(ctx, 32, 1, 8, source.data(), out.data());
  // The 32 bits land from bit 3 of byte 0 to bit 2 of byte 4: 0xA5 keeps
  // its top three bits (101), then 11111 | 000 00000 | 111 11111 | 100
  // 00001 | and 0xA5's low five bits (00101).
  EXPECT_EQ(out, (std::vector<uint8_t>{0xBF, 0xE0, 0x1F, 0xF0, 0x25, 0xA5, 0xA5, 0xA5}));
}

TEST_F(BitmapRows, PackRefusesARowLengthWhoseSizeWouldWrap) {
  pack().rowLength = std::numeric_limits<int32_t>::max();
  pack().alignment = 8;
  const std::vector<uint8_t> source(8, 0xFF);
  std::vector<uint8_t> out(64, 0);
  pixel::packBitmapRows(ctx, 32, 2000, 64, source.data(), out.data());
  EXPECT_EQ(ctx->errorCode, GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(out, std::vector<uint8_t>(64, 0));
}

} // namespace
} // namespace qa::test
