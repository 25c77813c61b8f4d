//===- tests/memory/FormatTableTest.cpp - Per-family format table ---------===//

#include "MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qa;
using namespace qa::test;

namespace {

// Short names keep the case rows readable. The first three are class bits that stay the same on
// every family, while Sup is the one that depends on family, product and SKU.
constexpr uint32_t Astc = HvqFormatAstcBlock;
constexpr uint32_t Comp = HvqFormatCompressed;
constexpr uint32_t Surf = HvqFormatClassBit2;
constexpr uint32_t Sup = HvqFormatSupported;

// The listed SKU bits are added to whatever PlatformSetup starts with; leaving the argument out
// adds none.
PlatformSetup setup(int32_t family, ProductFamily product, std::initializer_list<SkuBit> sku = {}) {
  PlatformSetup s;
  s.family = family;
  s.product = product;
  // Appended, not assigned: GCC 12 at -O3 reads the assignment of an empty
  // list as a copy into a null buffer and warns (-Wnonnull).
  s.sku.insert(s.sku.end(), sku.begin(), sku.end());
  return s;
}

} // namespace

TEST(FormatTableTest, ClassBitsPerFamilyProductAndSku) {
  struct Case {
    const char *what;
    PlatformSetup setup;
    HvqFormat format;
    uint32_t flags;
  };
  // Flags are compared whole, so an extra bit fails just as a missing one does, and unsupported
  // formats still list their class bits. Rows come in pairs around a limit: group B lacks Sup on
  // family 10 and has it on 11. SOLMORE is family 9 like DORNWICK but gains groups A and E, though
  // not H. For ASTC only the group's own SKU bit counts: 258 is supported on family 9 with
  // FtrBit50_2, while 245 on family 12 is not with FtrBit50_3.
  const Case cases[] = {
      // A: family 11 on, or SOLMORE.
      {"A DORNWICK", setup(9, PRODUCT_DORNWICK), 1, Surf},
      {"A TEMBRAL", setup(10, PRODUCT_TEMBRAL), 122, Surf},
      {"A SOLMORE", setup(9, PRODUCT_SOLMORE), 170, Surf | Sup},
      {"A MIRRANT", setup(11, PRODUCT_MIRRANT), 1, Surf | Sup},
      // B: from family 11.
      {"B f10", setup(10, PRODUCT_TEMBRAL), 2, Surf},
      {"B f11", setup(11, PRODUCT_PALVINE), 229, Surf | Sup},
      // C and D: always.
      {"C f9", setup(9, PRODUCT_DORNWICK), 8, Surf | Sup},
      {"D f9", setup(9, PRODUCT_DORNWICK), 36, Comp | Sup},
      {"D 63", setup(12, PRODUCT_VARDOCK), 63, Comp | Sup},
      // E: as A, compressed.
      {"E DORNWICK", setup(9, PRODUCT_DORNWICK), 52, Comp},
      {"E TEMBRAL", setup(10, PRODUCT_TEMBRAL), 340, Comp},
      {"E SOLMORE", setup(9, PRODUCT_SOLMORE), 62, Comp | Sup},
      {"E f12", setup(12, PRODUCT_VARDOCK), 338, Comp | Sup},
      // F: from family 12.
      {"F f11", setup(11, PRODUCT_MIRRANT), 64, Surf},
      {"F f12", setup(12, PRODUCT_VARDOCK), 77, Surf | Sup},
      // G: never.
      {"G f13", setup(13, PRODUCT_PYRRIN), 89, Surf},
      {"G 238", setup(13, PRODUCT_PYRRIN), 238, Surf},
      // H: from family 10.
      {"H f9", setup(9, PRODUCT_SOLMORE), 111, Surf},
      {"H f10", setup(10, PRODUCT_TEMBRAL), 124, Surf | Sup},
      // I, J, K: the ASTC groups follow their SKU bits on any family.
      {"I no sku", setup(12, PRODUCT_VARDOCK), 245, Astc | Comp},
      {"I sku", setup(9, PRODUCT_DORNWICK, {FtrBit50_2}), 258, Astc | Comp | Sup},
      {"I other sku", setup(12, PRODUCT_VARDOCK, {FtrBit50_3}), 245, Astc | Comp},
      {"J sku", setup(12, PRODUCT_VARDOCK, {FtrBit50_3}), 259, Astc | Comp | Sup},
      {"J pair", setup(12, PRODUCT_VARDOCK, {FtrBit50_3}), 316, Astc | Comp | Sup},
      {"K sku", setup(11, PRODUCT_MIRRANT, {FtrBit50_1}), 296, Astc | Comp | Sup},
      {"K no sku", setup(11, PRODUCT_MIRRANT, {FtrBit50_2}), 269, Astc | Comp},
      // L: always, no class bits.
      {"L f9", setup(9, PRODUCT_DORNWICK), 341, Sup},
      {"L 371", setup(9, PRODUCT_DORNWICK), 371, Sup},
      // M: from family 11.
      {"M f10", setup(10, PRODUCT_TEMBRAL), 349, 0},
      {"M f11", setup(11, PRODUCT_MIRRANT), 395, Sup},
      // N, O, P: from family 13.
      {"N f12", setup(12, PRODUCT_VARDOCK), 378, 0},
      {"N f13", setup(13, PRODUCT_PYRRIN), 378, Sup},
      {"O f12", setup(12, PRODUCT_VARDOCK), 379, Comp | Surf},
      {"O f13", setup(13, PRODUCT_PYRRIN), 381, Comp | Surf | Sup},
      {"P f12", setup(12, PRODUCT_VARDOCK), 382, Surf},
      {"P f13", setup(13, PRODUCT_PYRRIN), 383, Surf | Sup},
      // Q: always.
      {"Q f9", setup(9, PRODUCT_DORNWICK), 387, Comp | Surf | Sup},
      // Families below 9 lose a few more.
      {"f8 lost 5", setup(8, PRODUCT_UNKNOWN), 5, Surf},
      {"f8 lost 48", setup(8, PRODUCT_UNKNOWN), 48, Comp},
      {"f8 lost 360", setup(8, PRODUCT_UNKNOWN), 360, Surf},
      {"f8 keeps 6", setup(8, PRODUCT_UNKNOWN), 6, Surf | Sup},
      {"f9 keeps 5", setup(9, PRODUCT_DORNWICK), 5, Surf | Sup},
  };
  for (const Case &c : cases) {
    // Each row needs its own context, since the flags depend on the row's family, product and SKU
    // bits.
    auto ctx = makeContext(c.setup);
    EXPECT_EQ(ctx->formats[c.format].flags, c.flags) << c.what;
  }
}

TEST(FormatTableTest, SizesBlocksAndCodesAreTheSameOnEveryFamily) {
  struct Case {
    HvqFormat format;
    int16_t bits;
    uint8_t w, h, d;
    uint32_t hw;
  };
  // The bits are those of a whole block, not of a pixel: format 257 has 128 bits for 12 x 10
  // pixels, and 379 has 64 bits for 2 x 1, which makes 32 per pixel. Formats 238 and 244 have 0
  // bits but still a 1 x 1 x 1 block, so code that divides by the size must allow for zero.
  const Case cases[] = {
      {1, 16, 1, 1, 1, 0x124},       {14, 64, 1, 1, 1, 0x90},    {63, 128, 8, 4, 1, 0x192},
      {89, 1, 1, 1, 1, 0x18E},       {90, 2, 1, 1, 1, 0x184},    {213, 128, 1, 1, 1, 0x0},
      {228, 192, 1, 1, 1, 0x198},    {231, 256, 1, 1, 1, 0x1BC}, {238, 0, 1, 1, 1, 0x11},
      {244, 0, 1, 1, 1, 0x14},       {257, 128, 12, 10, 1, 0x17E}, {262, 128, 4, 4, 4, 0x1D5},
      {270, 128, 4, 4, 1, 0x0},      {315, 128, 6, 6, 6, 0xBF},  {317, 32, 1, 1, 1, 0xFFFFFFFF},
      {379, 64, 2, 1, 1, 0xFFFFFFFF}, {390, 32, 2, 1, 1, 0xFFFFFFFF},
      {395, 1, 1, 1, 1, 0xFFFFFFFF},
  };
  auto f9 = makeContext(9);
  auto f13 = makeContext(13);
  for (const Case &c : cases) {
    // The list holds borrowed pointers; f9 and f13 own the contexts and must live until the sweep
    // below is done.
    for (const HvqGlobalContext *ctx : {f9.get(), f13.get()}) {
      const HvqFormatEntry &e = ctx->formats[c.format];
      EXPECT_EQ(e.bitsPerElement, c.bits) << c.format;
      EXPECT_EQ(e.blockWidth, c.w) << c.format;
      EXPECT_EQ(e.blockHeight, c.h) << c.format;
      EXPECT_EQ(e.blockDepth, c.d) << c.format;
      EXPECT_EQ(e.hwFormat, c.hw) << c.format;
    }
  }
  // Beyond the sampled rows, the sweep compares every format from 1 on between the two families.
  // Entry 0 holds no format and has its own test.
  for (HvqFormat id = 1; id < HvqFormatCount; ++id) {
    const HvqFormatEntry &a = f9->formats[id];
    const HvqFormatEntry &b = f13->formats[id];
    EXPECT_EQ(a.bitsPerElement, b.bitsPerElement) << id;
    EXPECT_EQ(a.hwFormat, b.hwFormat) << id;
    // Sup is masked out because support may differ by family: format 378 has no flags on family 12
    // and just Sup on 13. The class bits that remain must match.
    EXPECT_EQ(a.flags & ~Sup, b.flags & ~Sup) << id;
  }
}

TEST(FormatTableTest, EntryZeroHoldsNoFormat) {
  for (int32_t f : {9, 11, 12, 13}) {
    auto ctx = makeContext(f);
    const HvqFormatEntry zero{};
    // The comparison covers the entry's bytes as a whole, so a field added to the structure later
    // is checked too without a change here.
    EXPECT_EQ(std::memcmp(&ctx->formats[0], &zero, sizeof(zero)), 0) << f;
  }
}

TEST(FormatTableTest, CompressedAndAstcGroupsAsAWhole) {
  auto ctx = makeContext(12);
  for (HvqFormat id = 1; id < HvqFormatCount; ++id) {
    const uint32_t flags = ctx->formats[id].flags;
    // Both ends are included, so 245 and 316 are ASTC while 244 and 317 are not. The bit marks the
    // class, not support, and is expected here without asking for any SKU bit.
    const bool astc = id >= 245 && id <= 316;
    EXPECT_EQ((flags & Astc) != 0, astc) << id;
    // All ASTC formats count as compressed too. The gaps matter as much as the ranges: 335 lies
    // between two compressed runs and must not have the bit, and neither may 341, just past the
    // second. Comparing for equality catches a bit set outside the ranges as well as one missing
    // inside.
    const bool compressed = (id >= 36 && id <= 63) || astc || (id >= 327 && id <= 334) ||
                            (id >= 336 && id <= 340) || (id >= 379 && id <= 381) ||
                            (id >= 387 && id <= 390);
    EXPECT_EQ((flags & Comp) != 0, compressed) << id;
    // All flags fit in the low four bits, so a stray higher bit in any entry fails here.
    EXPECT_EQ(flags & ~0xFu, 0u) << id;
  }
}
