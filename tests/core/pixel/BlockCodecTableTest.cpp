// The block codec table: the shape and bytes of every block-compressed
// format's block, the formats' rows in the format table, and the slot
// order of the 8 x 4 blocks, from the formats' definitions.
#include "core/pixel/codecs/BlockCodecTable.h"
#include "core/pixel/codecs/RgtcCodec.h"
#include "core/pixel/codecs/S3tcCodec.h"
#include "core/resources/FormatInfo.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct BlockShapeCase {
  uint32_t formatId;
  int32_t width;
  int32_t height;
  uint32_t bytes;
};

// DXT1 blocks are 8 bytes, DXT3/DXT5 16; FXT1 blocks are 8 x 4 texels in
// 16 bytes; RGTC one channel 8 bytes, two channels 16; BPTC 16.
constexpr BlockShapeCase kBlockShapeCases[] = {
    {400, 4, 4, 8},  {401, 4, 4, 8},  {402, 4, 4, 8},  {403, 4, 4, 8},  {404, 4, 4, 16},
    {405, 4, 4, 16}, {406, 4, 4, 8},  {407, 4, 4, 16}, {408, 4, 4, 16}, {409, 8, 4, 16},
    {410, 8, 4, 16}, {411, 4, 4, 8},  {412, 4, 4, 8},  {413, 4, 4, 16}, {414, 4, 4, 16},
    {415, 4, 4, 16}, {416, 4, 4, 16}, {417, 4, 4, 16}, {418, 4, 4, 16},
};

TEST(BlockCodecTable, EveryCompressedFormatHasItsBlockShapeAndBytes) {
  for (const BlockShapeCase& c : kBlockShapeCases) {
    SCOPED_TRACE(c.formatId);
    const qa::pixel::BlockCodecRecord* record = qa::pixel::lookupBlockCodec(c.formatId);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->blockWidth, c.width);
    EXPECT_EQ(record->blockHeight, c.height);
    EXPECT_EQ(qa::pixel::blockCodecBlockBytes(c.formatId), c.bytes);
    const qa::FormatInfo* info = qa::lookupFormatInfo(c.formatId);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->typeCode, qa::TypeCompressedBlock);
    ASSERT_NE(record->slotOrder, nullptr);
  }
}

TEST(BlockCodecTable, FormatsOutsideTheCompressedRangeHaveNoRecord) {
  for (uint32_t id : {0u, 399u, 419u, 436u, 0xFFFu}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(qa::pixel::lookupBlockCodec(id), nullptr);
    EXPECT_EQ(qa::pixel::blockCodecBlockBytes(id), 0u);
  }
}

TEST(BlockCodecTable, S3tcAndRgtcFormatsUseTheirCodecsInRowMajorSlots) {
  for (uint32_t id = 400; id <= 414; ++id) {
    if (id == 409 || id == 410) continue;
    SCOPED_TRACE(id);
    const qa::pixel::BlockCodecRecord* record = qa::pixel::lookupBlockCodec(id);
    bool isS3tc = id <= 408;
    EXPECT_EQ(record->encode, isS3tc ? qa::pixel::encodeS3tcBlock : qa::pixel::encodeRgtcBlock);
    EXPECT_EQ(record->decode, isS3tc ? qa::pixel::decodeS3tcBlock : qa::pixel::decodeRgtcBlock);
    for (uint32_t texel = 0; texel < 16; ++texel)
      EXPECT_EQ(record->slotOrder[texel], texel);
  }
}

// An 8 x 4 block is two 4 x 4 halves: the left half's texels fill slots
// 0-15, the right half's 16-31, each half row by row.
TEST(BlockCodecTable, EightWideBlocksKeepTheirHalvesInSeparateSlots) {
  for (uint32_t id : {409u, 410u}) {
    const qa::pixel::BlockCodecRecord* record = qa::pixel::lookupBlockCodec(id);
    bool seen[32] = {};
    for (uint32_t row = 0; row < 4; ++row) {
      for (uint32_t column = 0; column < 8; ++column) {
        uint32_t slot = record->slotOrder[8 * row + column];
        uint32_t half = column / 4;
        EXPECT_EQ(slot, 16 * half + 4 * row + column % 4) << "row " << row << " column " << column;
        ASSERT_LT(slot, 32u);
        seen[slot] = true;
      }
    }
    for (bool s : seen)
      EXPECT_TRUE(s);
  }
}

} // namespace
