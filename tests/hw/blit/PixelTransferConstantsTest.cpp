// The pixel-transfer shader's block: the record's fourteen groups moved
// into the order the shader reads its push constants, the promoted
// buffer-15 entries behind them at 2R + i, and nothing read or written
// outside the table and the block when the back end's list points
// elsewhere.
#include "hw/blit/PixelTransferConstants.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qa {
namespace {

/// A record whose group g (in the record's order) holds 0x100 g + channel,
/// and whose slots hold 90 + slot.
PixelTransferParams numberedParams() {
  PixelTransferParams p{};
  for (uint32_t slot = 0; slot < kPixelTransferSlotCount; ++slot)
    p.subroutine[slot] = 90 + slot;
  uint32_t* groups = &p.divisor[0];
  for (uint32_t g = 0; g < 14; ++g)
    for (uint32_t c = 0; c < 4; ++c)
      groups[g * 4 + c] = 0x100 * g + c;
  return p;
}

std::vector<uint32_t> wordsAt(const uint8_t* block, uint32_t entry) {
  uint32_t w[4];
  std::memcpy(w, block + entry * 16, sizeof w);
  return {w[0], w[1], w[2], w[3]};
}

// The shader reads push constants 0-3 source masks, 4-7 source shifts,
// 8-11 divisors, 12-15 scale, 16-19 bias, 20-23 pack multipliers, 24-27
// pack shifts, 28-31 pack masks, 32 index shift, 36 index offset, 40-43
// map sizes, 44 stencil mask, 48-51 and 52-55 the integer clamps. In the
// record's order those groups are numbered: divisor 0, sourceMask 1,
// sourceShift 2, packMultiplier 3, packMask 4, packShift 5, scale 6, bias
// 7, indexShift 8, indexOffset 9, mapSize 10, stencilMask 11, clampMin 12,
// clampMax 13.
TEST(PixelTransferConstants, GroupsTakeTheShadersOrder) {
  const uint32_t recordGroupAtPushGroup[14] = {1, 2, 0, 6, 7, 3, 5, 4, 8, 9, 10, 11, 12, 13};
  uint8_t block[kPixelTransferBlockBytes] = {};
  uint32_t offset = 77, length = 77;
  fillPixelTransferConstants(numberedParams(), PixelTransferProgramFigures{}, block, offset, length);
  for (uint32_t g = 0; g < 14; ++g) {
    SCOPED_TRACE(g);
    const uint32_t r = recordGroupAtPushGroup[g] * 0x100;
    EXPECT_EQ(wordsAt(block, g), (std::vector<uint32_t>{r, r + 1, r + 2, r + 3}));
  }
  for (uint32_t entry = 14; entry < kPixelTransferBlockBytes / 16; ++entry)
    EXPECT_EQ(wordsAt(block, entry), (std::vector<uint32_t>{0, 0, 0, 0})) << entry;
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(length, 0u);
}

// Buffer 15 holds (slots 0-3) in entry 0 and (slots 4, 5, 0, 0) in entry
// 1, every other entry zero; the i-th promoted entry lands at 16-byte
// position 2R + i. Indices past the sixteen entries and positions past
// the block are skipped.
TEST(PixelTransferConstants, PromotedEntriesFollowThePushRegisters) {
  struct Case {
    const char* what;
    uint32_t pushRegisters;
    std::vector<uint8_t> promoted;
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> expected;
  };
  const std::vector<uint32_t> entry0{90, 91, 92, 93}, entry1{94, 95, 0, 0}, zero{0, 0, 0, 0};
  const Case cases[] = {
      {"R 7, entries 0 and 1", 7, {0xFF, 0, 0xFF, 1}, {{14, entry0}, {15, entry1}}},
      {"R 0, entry 1 then an empty entry", 0, {0, 1, 0, 9}, {{0, entry1}, {1, zero}}},
      {"an index past the table", 8, {0, 16, 0, 0}, {{16, zero}, {17, entry0}}},
      {"the last position of the block", 39, {0, 1, 0, 0}, {{78, entry1}, {79, entry0}}},
      {"past the block", 40, {0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t guarded[kPixelTransferBlockBytes + 32];
    std::memset(guarded, 0xEE, sizeof guarded);
    uint8_t* block = guarded + 16;
    std::memset(block, 0, kPixelTransferBlockBytes);
    uint32_t offset = 0, length = 0;
    const PixelTransferProgramFigures figures{c.pushRegisters, c.promoted.data(), uint32_t(c.promoted.size() / 2), 5};
    fillPixelTransferConstants(numberedParams(), figures, block, offset, length);
    for (const auto& [entry, words] : c.expected)
      EXPECT_EQ(wordsAt(block, entry), words) << entry;
    for (uint32_t i = 0; i < 16; ++i) {
      EXPECT_EQ(guarded[i], 0xEE) << "before the block";
      EXPECT_EQ(guarded[16 + kPixelTransferBlockBytes + i], 0xEE) << "after the block";
    }
    EXPECT_EQ(offset, 32 * c.pushRegisters);
    EXPECT_EQ(length, 5u);
  }
}

} // namespace
} // namespace qa
