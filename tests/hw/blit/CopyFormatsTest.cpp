// The raw copy formats of each bit width, the spreading of a packed texel
// over a raw format's channels, the identity channel selects and the copy
// shader of each kind and source target.
#include "hw/blit/CopyFormats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qa {
namespace {

TEST(CopyFormats, EachWidthHasItsThreeFormatsOrNone) {
  struct Case {
    uint32_t bits, raw, plain, wide;
  };
  const Case cases[] = {
      {8, 323, 510, 510},  {16, 265, 262, 510}, {24, 510, 510, 510}, {32, 203, 199, 215},
      {64, 131, 128, 135}, {96, 510, 510, 510}, {128, 2, 510, 2},    {0, 510, 510, 510},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(rawCopyFormat(c.bits), c.raw);
    EXPECT_EQ(copyFormatForBpp(c.bits), c.plain);
    EXPECT_EQ(copyFormatForBppWide(c.bits), c.wide);
  }
}

// A texel's bytes, low first, land in the channels of the raw format of its
// width: a byte a channel up to four bytes, then halves and words.
TEST(CopyFormats, APackedTexelIsSpreadOverTheRawFormatsChannels) {
  struct Case {
    uint32_t bits;
    std::vector<uint32_t> channels;
  };
  const uint8_t texel[16] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                             0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
  const Case cases[] = {
      {8, {0x01, 0, 0, 0}},
      {16, {0x01, 0x02, 0, 0}},
      {32, {0x01, 0x02, 0x03, 0x04}},
      {64, {0x0201, 0x0403, 0x0605, 0x0807}},
      {128, {0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D}},
      {24, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    uint32_t channels[4] = {9, 9, 9, 9};
    splitTexelIntoRawChannels(c.bits, texel, channels);
    EXPECT_EQ(std::vector<uint32_t>(channels, channels + 4), c.channels);
  }
}

TEST(CopyFormats, CopyChannelBitsSelectEachChannelFromItsOwnPlaceAndKeepTheRest) {
  SurfaceState state{};
  for (uint32_t& dword : state.dwords)
    dword = 0xFFFFFFFFu;
  setCopyChannelBits(state);
  // Red 4, green 5, blue 6, alpha 7 in bits 27:16 of dword 7, three bits
  // each from red down to alpha.
  EXPECT_EQ(state.dwords[7], 0xF0000000u | 4u << 25 | 5u << 22 | 6u << 19 | 7u << 16 | 0xFFFFu);
  for (uint32_t d = 0; d < 16; ++d)
    EXPECT_EQ(state.dwords[d], d == 7 ? state.dwords[7] : 0xFFFFFFFFu) << d;
}

TEST(CopyFormats, EveryKindTargetAndCoordinateFamilyHasItsShader) {
  struct Row {
    uint32_t target;
    int32_t fetchColor, fetchDepth, sampledColor, sampledDepth;
  };
  const Row rows[] = {
      {0, 19, 21, 0, 2},    {1, 22, 24, 5, 8},   {2, 22, 24, 5, 8},    {3, 31, 33, 11, 12}, {4, 22, 24, 5, 8},
      {5, -1, -1, -1, -1},  {6, 25, 27, 3, 4},   {7, 28, 30, 9, 10},   {8, -1, -1, -1, -1}, {9, -1, -1, -1, -1},
      {10, -1, -1, -1, -1}, {11, 28, 30, 9, 10}, {12, -1, -1, -1, -1},
  };
  const CopyKind colourKinds[] = {CopyKind::Color, CopyKind::SignedIntoUnsigned, CopyKind::Stencil};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.target);
    for (CopyKind kind : colourKinds) {
      EXPECT_EQ(chooseImageCopyShader(kind, r.target, false), r.fetchColor) << uint32_t(kind);
      EXPECT_EQ(chooseImageCopyShader(kind, r.target, true), r.sampledColor) << uint32_t(kind);
    }
    EXPECT_EQ(chooseImageCopyShader(CopyKind::Depth, r.target, false), r.fetchDepth);
    EXPECT_EQ(chooseImageCopyShader(CopyKind::Depth, r.target, true), r.sampledDepth);
    for (bool sampled : {false, true}) {
      EXPECT_EQ(chooseImageCopyShader(CopyKind::MultisampleColor, r.target, sampled), 34);
      EXPECT_EQ(chooseImageCopyShader(CopyKind::MultisampleDepth, r.target, sampled), 55);
      EXPECT_EQ(chooseImageCopyShader(CopyKind::None, r.target, sampled), -1);
      EXPECT_EQ(chooseImageCopyShader(CopyKind(7), r.target, sampled), -1);
    }
  }
}

} // namespace
} // namespace qa
