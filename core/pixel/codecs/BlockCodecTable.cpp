// The block codec table, indexed by FormatId minus 400.
#include "core/pixel/codecs/BlockCodecTable.h"

#include "core/pixel/codecs/BptcDecoder.h"
#include "core/pixel/codecs/BptcEncoder.h"
#include "core/pixel/codecs/Fxt1Codec.h"
#include "core/pixel/codecs/RgtcCodec.h"
#include "core/pixel/codecs/S3tcCodec.h"

namespace qa::pixel {
namespace {

// Slot = 4 x row + column.
constexpr uint8_t kRowMajorSlots[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// The 8 x 4 blocks keep their two 4 x 4 halves apart: columns 0-3 fill
// slots 0-15, columns 4-7 slots 16-31, each half row-major.
constexpr uint8_t kSplitHalvesSlots[32] = {
    0,  1,  2,  3,  16, 17, 18, 19, 4,  5,  6,  7,  20, 21, 22, 23,
    8,  9,  10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29, 30, 31};

// Fields are positional: width, height, encoder, byte decoder, float decoder, slot order.
constexpr BlockCodecRecord s3tc() { return {4, 4, encodeS3tcBlock, decodeS3tcBlock, nullptr, kRowMajorSlots}; }
constexpr BlockCodecRecord rgtc() { return {4, 4, encodeRgtcBlock, decodeRgtcBlock, nullptr, kRowMajorSlots}; }
// The two FXT1 records differ only in their encoder; one decoder serves both.
constexpr BlockCodecRecord fxt1Rgb() {
  return {8, 4, encodeFxt1RgbBlock, decodeFxt1Block, nullptr, kSplitHalvesSlots};
}
constexpr BlockCodecRecord fxt1Rgba() {
  return {8, 4, encodeFxt1RgbaBlock, decodeFxt1Block, nullptr, kSplitHalvesSlots};
}
constexpr BlockCodecRecord bptcUnorm() { return {4, 4, encodeBptcBlock, decodeBptcBlock, nullptr, kRowMajorSlots}; }
// Sets a float decoder, which image decoding prefers. The byte decoder must still be set, since
// decompressBlocksToFloat refuses a record without one.
constexpr BlockCodecRecord bptcFloat() {
  return {4, 4, encodeBptcBlock, decodeBptcBlock, decodeBptcFloatBlock, kRowMajorSlots};
}

// Entries are found by position alone, so their order must follow the ids. A forgotten trailing
// entry would still compile, as a zeroed record with a block width of 0.
constexpr BlockCodecRecord blockCodecTable[kLastBlockCodecFormatId - kFirstBlockCodecFormatId + 1] = {
    s3tc(), s3tc(), s3tc(), s3tc(), s3tc(), s3tc(), s3tc(), s3tc(), s3tc(), // 400-408
    fxt1Rgb(), fxt1Rgba(),                                                  // 409-410
    rgtc(), rgtc(), rgtc(), rgtc(),                                         // 411-414
    bptcUnorm(), bptcUnorm(), bptcFloat(), bptcFloat(),                     // 415-418
};

} // namespace

const BlockCodecRecord* lookupBlockCodec(uint32_t formatId) {
  // Checked before subtracting, since a smaller id would wrap to a huge unsigned index. The last
  // id, 418, gives index 18.
  if (formatId < kFirstBlockCodecFormatId || formatId > kLastBlockCodecFormatId) return nullptr;
  return &blockCodecTable[formatId - kFirstBlockCodecFormatId];
}

uint32_t blockCodecBlockBytes(uint32_t formatId) {
  // Past this check the id lies in 400-418, and the format table must have a row for each of those
  // because the result is dereferenced directly.
  if (!lookupBlockCodec(formatId)) return 0;
  return lookupFormatInfo(formatId)->bytesPerPixel;
}

} // namespace qa::pixel
