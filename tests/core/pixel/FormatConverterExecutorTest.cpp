// The format converter executor's own arithmetic: where the client image
// of an operation lies under the pixel-store state, and which direction a
// conversion takes by kind, residency pair, pixel buffer and texture side.
// Expected offsets are worked out from the pixel-store rules by hand.
#include "core/pixel/FormatConverterExecutor.h"

#include "core/context/NeighbourServices.h"
#include "core/pixel/PixelOperands.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace qa {
namespace {

class ExecutorTestOp final : public PixelOp {
public:
  ExecutorTestOp(Kind kind, uint8_t formatClass, uint8_t type, int32_t width, int32_t height)
      : PixelOp(kind, nullptr, 0, 0, 0, width, height, 1, formatClass, type, kNoFormatId, kNoFormatId, 0, false) {}
  void checkFormatConversion(bool&, bool&) override {}
};

PixelStoreState executorStore(int32_t alignment) {
  PixelStoreState s{};
  s.alignment = alignment;
  return s;
}

struct ClientImageCase {
  const char* name;
  uint8_t formatClass, type;
  int32_t width, height, imageIndex;
  int32_t alignment, rowLength, skipPixels, skipRows, skipImages, imageHeight;
  bool invert;
  int32_t wantStride;
  int64_t wantOffset;
};

// GL_RGB / GL_UNSIGNED_BYTE texels are 3 bytes, GL_RGBA ones 4; a GL_BITMAP
// row holds one bit per texel.
const ClientImageCase kClientImageCases[] = {
    {"three texels, alignment 4", FormatClassRgb, TypeUnsignedByte, 3, 1, 0, 4, 0, 0, 0, 0, 0, false, 12, 0},
    {"seven texels, alignment 4", FormatClassRgb, TypeUnsignedByte, 7, 2, 0, 4, 0, 0, 0, 0, 0, false, 24, 0},
    {"seven texels, alignment 1", FormatClassRgb, TypeUnsignedByte, 7, 2, 0, 1, 0, 0, 0, 0, 0, false, 21, 0},
    {"row length 10, alignment 4", FormatClassRgb, TypeUnsignedByte, 7, 2, 0, 4, 10, 0, 0, 0, 0, false, 32, 0},
    {"row length 10, alignment 1", FormatClassRgb, TypeUnsignedByte, 7, 2, 0, 1, 10, 0, 0, 0, 0, false, 30, 0},
    // ((0 + 1) × 5 + 3) rows of 24 bytes, then 2 texels.
    {"skips 2, 3 and 1", FormatClassRgb, TypeUnsignedByte, 7, 5, 0, 4, 0, 2, 3, 1, 0, false, 24, 198},
    // ((2 + 1) × 4 + 0) rows of 24 bytes.
    {"image 2 after one skipped", FormatClassRgb, TypeUnsignedByte, 7, 5, 2, 4, 0, 0, 0, 1, 4, false, 24, 288},
    {"bottom-up rows", FormatClassRgb, TypeUnsignedByte, 7, 5, 0, 4, 0, 0, 1, 0, 0, true, -24, 24},
    {"bitmap of 10 texels", FormatClassColorIndex, TypeBitmap, 10, 1, 0, 1, 0, 0, 0, 0, 0, false, 2, 0},
    {"bitmap skipping 9 texels", FormatClassColorIndex, TypeBitmap, 10, 1, 0, 1, 0, 9, 0, 0, 0, false, 2, 1},
    // 100000 rows of 40000 bytes: past 2^31 and past 2^32.
    {"offset past 2^32", FormatClassRgba, TypeUnsignedByte, 2, 1, 0, 4, 10000, 0, 100000, 0, 0, false, 40000,
     4000000000},
};

class ConverterClientImageTest : public testing::TestWithParam<ClientImageCase> {};

TEST_P(ConverterClientImageTest, LiesWhereThePixelStoreStatePutsIt) {
  const ClientImageCase& c = GetParam();
  ExecutorTestOp op(PixelOp::KindTexImage, c.formatClass, c.type, c.width, c.height);
  op.imageIndex = c.imageIndex;
  PixelStoreState store = executorStore(c.alignment);
  store.rowLength = c.rowLength;
  store.skipPixels = c.skipPixels;
  store.skipRows = c.skipRows;
  store.skipImages = c.skipImages;
  store.imageHeight = c.imageHeight;
  store.invertRows = c.invert ? 1 : 0;
  static uint8_t anchor;
  PixelClientMemoryOperand client;
  client.setMapping(&anchor, false);
  pixel::PixelConvImage image{};
  ASSERT_TRUE(describeConverterClientImage(op, client, store, image));
  EXPECT_EQ(image.rowStride, c.wantStride);
  EXPECT_EQ(int64_t(reinterpret_cast<uintptr_t>(image.data) - reinterpret_cast<uintptr_t>(&anchor)), c.wantOffset);
  EXPECT_EQ(image.width, c.width);
  EXPECT_EQ(image.height, c.height);
  EXPECT_EQ(image.format, clientLayoutId(c.formatClass, c.type));
}

INSTANTIATE_TEST_SUITE_P(Layouts, ConverterClientImageTest, testing::ValuesIn(kClientImageCases),
                         [](const testing::TestParamInfo<ClientImageCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p)))
                               name += *p;
                           return name;
                         });

TEST(ConverterClientImage, RowsNoStrideHoldsDescribeNothing) {
  // 600 million RGBA texels a row: 2.4 GB rows.
  ExecutorTestOp op(PixelOp::KindTexImage, FormatClassRgba, TypeUnsignedByte, 2, 1);
  PixelStoreState store = executorStore(4);
  store.rowLength = 600000000;
  PixelClientMemoryOperand client;
  pixel::PixelConvImage image{};
  image.rowStride = 77;
  EXPECT_FALSE(describeConverterClientImage(op, client, store, image));
  EXPECT_EQ(image.rowStride, 77);
}

TEST(ConverterDirection, FollowsKindPairBufferAndTextureSide) {
  // 1 unpacks, 0 and 2 pack, 3 does nothing.
  const struct {
    PixelOp::Kind kind;
    int32_t pair;
    bool buffer, textureSide;
    int32_t want;
  } cases[] = {
      {PixelOp::KindDrawPixels, 3, true, false, 1},   {PixelOp::KindDrawPixels, 3, false, false, 3},
      {PixelOp::KindDrawPixels, 0, false, true, 0},   {PixelOp::KindTexImage, 3, true, false, 1},
      {PixelOp::KindTexImage, 3, false, false, 3},    {PixelOp::KindTexImage, 0, false, true, 1},
      {PixelOp::KindTexImage, 0, false, false, 0},    {PixelOp::KindTexImage, 1, false, false, 1},
      {PixelOp::KindTexImage, 2, false, true, 2},     {PixelOp::KindReadPixels, 3, true, false, 2},
      {PixelOp::KindReadPixels, 0, false, true, 0},   {PixelOp::KindReadPixels, 2, false, false, 2},
      {PixelOp::KindGetTexImage, 3, true, false, 2},  {PixelOp::KindGetTexImage, 0, false, true, 2},
      {PixelOp::KindGetTexImage, 3, false, false, 3}, {PixelOp::KindGetTexImage, 1, true, true, 1},
      {PixelOp::KindCopyPixels, 3, true, true, 3},    {PixelOp::KindCopyPixels, 0, false, true, 0},
  };
  for (const auto& c : cases) {
    ExecutorTestOp op(c.kind, FormatClassRgba, TypeUnsignedByte, 1, 1);
    op.residencyPair = c.pair;
    op.usesBufferObject = c.buffer;
    op.textureSide = c.textureSide;
    EXPECT_EQ(converterDirection(op), c.want)
        << "kind " << c.kind << " pair " << c.pair << " buffer " << c.buffer << " texture side " << c.textureSide;
  }
}

} // namespace
} // namespace qa
