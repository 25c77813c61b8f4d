//===- tests/memory/PlatformParametersTest.cpp - Per-family parameters ----===//

#include "memory/PlatformParameters.h"

#include "MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace qa;
using namespace qa::test;

namespace {

// The 64-bit type matters here: table rows multiply these units, and 256 * GiB is 2^38, which does
// not fit in 32 bits.
constexpr uint64_t KiB = 1024;
constexpr uint64_t GiB = uint64_t(1) << 30;
// Shifts a 64-bit one, so n may go up to 63. P2(38) and 256 * GiB are the same number; the tables
// use the first form for widths and heights and the second for pitches.
constexpr uint64_t P2(unsigned n) { return uint64_t(1) << n; }

// Lets a table row name a member of a restriction record as plain data. Only field() interprets
// these values, and it does so by name, so the order of the enumerators carries no meaning.
enum Field {
  BaseAlign,
  PitchAlign,
  LockPitchAlign,
  RenderPitchAlign,
  MinPitch,
  MaxPitch,
  MinSize,
  MinHeight,
  MinWidth,
  MinDepth,
  MaxHeight,
  MaxWidth,
  MaxDepth,
  MaxArray,
  Pow2Pitch,
};

// Widens whichever member is asked for to 64 bits, so a row can hold 0xFFFFFFFF, P2(38) or a 0/1
// flag in one expected type. A new enumerator needs its own case here, or its rows fall through to
// the value after the switch.
uint64_t field(const HvqResourceRestrictions &r, Field f) {
  switch (f) {
  case BaseAlign: return r.baseAlignment;
  case PitchAlign: return r.pitchAlignment;
  case LockPitchAlign: return r.lockPitchAlignment;
  case RenderPitchAlign: return r.renderPitchAlignment;
  case MinPitch: return r.minPitch;
  case MaxPitch: return r.maxPitch;
  case MinSize: return r.minSize;
  case MinHeight: return r.minHeight;
  case MinWidth: return r.minWidth;
  case MinDepth: return r.minDepth;
  case MaxHeight: return r.maxHeight;
  case MaxWidth: return r.maxWidth;
  case MaxDepth: return r.maxDepth;
  case MaxArray: return r.maxArraySize;
  case Pow2Pitch: return r.powerOfTwoPitch;
  }
  // Reached only for a value that is not handled above. All ones exceeds the largest limit in the
  // table, 2^38, so such a row fails instead of matching by chance.
  return ~uint64_t(0);
}

// One expectation about one member of one record. The setup carries everything the context is
// built from, and record is used directly as an index into the context's restrictions, without a
// range check.
struct RestrictionCase {
  const char *what;
  PlatformSetup setup;
  unsigned record;
  Field field;
  uint64_t expected;
};

// Pairs the family with its default product and leaves the feature bits empty and the level-4 size
// zero. Families that productOfFamily does not list, such as 14, 15 or -3, get PRODUCT_UNKNOWN.
// The product has to be set along with the family because a fresh PlatformSetup already names
// family 12 with its product.
PlatformSetup family(int32_t f, std::initializer_list<WaBit> wa = {}) {
  PlatformSetup s;
  s.family = f;
  s.product = productOfFamily(f);
  // Appended, not assigned: GCC 12 at -O3 reads the assignment of an empty
  // list as a copy into a null buffer and warns (-Wnonnull).
  s.wa.insert(s.wa.end(), wa.begin(), wa.end());
  return s;
}

// For rows where the product matters and not just the family. On family 11, for example, record 2
// allows a pitch of 256 GiB for PRODUCT_MIRRANT but 4 GiB for PRODUCT_PALVINE. The pair is taken
// as given, with no check that the two belong together.
PlatformSetup product(int32_t f, ProductFamily p) {
  PlatformSetup s;
  s.family = f;
  s.product = p;
  return s;
}

} // namespace

// Samples single members instead of comparing whole records. A row labelled "as [n]" spot-checks
// one member that the two records share, while "stays" and "ignored" rows set a workaround bit on
// a family where it must change nothing. For instance, WaBit126_4 halves record 17 from 256 KiB to
// 128 KiB on families 11 and 12, but families 9 and 13 keep their 32 KiB.
TEST(PlatformParametersTest, RestrictionRecordsPerFamilyAndException) {
  const RestrictionCase cases[] = {
      // Family 12 records.
      {"f12 [0] pitch", family(12), 0, MaxPitch, 2 * GiB},
      {"f12 [0] height", family(12), 0, MaxHeight, P2(27)},
      {"f12 [0] width", family(12), 0, MaxWidth, P2(31)},
      {"f12 [1] as [0]", family(12), 1, MaxHeight, P2(27)},
      {"f12 [2] pitch", family(12), 2, MaxPitch, 256 * GiB},
      {"f12 [2] width", family(12), 2, MaxWidth, P2(38)},
      {"f12 [3] base", family(12), 3, BaseAlign, 8 * KiB},
      {"f12 [4] pitch align", family(12), 4, PitchAlign, 64},
      {"f12 [4] min pitch", family(12), 4, MinPitch, 32},
      {"f12 [4] max pitch", family(12), 4, MaxPitch, 256 * KiB},
      {"f12 [4] depth", family(12), 4, MaxDepth, 0xFFFFFFFF},
      {"f12 [5] depth", family(12), 5, MaxDepth, 2048},
      {"f12 [5] array", family(12), 5, MaxArray, 0xFFFFFFFF},
      {"f12 [6] depth", family(12), 6, MaxDepth, 1},
      {"f12 [6] array", family(12), 6, MaxArray, 341},
      {"f12 [7] min height", family(12), 7, MinHeight, 0},
      {"f12 [7] max height", family(12), 7, MaxHeight, 1},
      {"f12 [7] array", family(12), 7, MaxArray, P2(31)},
      {"f12 [9] pitch align", family(12), 9, RenderPitchAlign, 64},
      {"f12 [9] max pitch", family(12), 9, MaxPitch, 128 * KiB},
      {"f12 [11] as [10]", family(12), 11, LockPitchAlign, 128},
      {"f12 [12] as [2]", family(12), 12, MaxHeight, P2(38)},
      {"f12 [13] as [4]", family(12), 13, PitchAlign, 64},
      {"f12 [14] pitch align", family(12), 14, PitchAlign, 32},
      {"f12 [15] base", family(12), 15, BaseAlign, 256 * KiB},
      {"f12 [15] depth", family(12), 15, MaxDepth, 1},
      {"f12 [16] min pitch", family(12), 16, MinPitch, 640},
      {"f12 [16] min height", family(12), 16, MinHeight, 200},
      {"f12 [16] min width", family(12), 16, MinWidth, 320},
      {"f12 [16] max pitch", family(12), 16, MaxPitch, 8 * KiB},
      {"f12 [16] max height", family(12), 16, MaxHeight, 1536},
      {"f12 [17] base", family(12), 17, BaseAlign, 256 * KiB},
      {"f12 [18] as [17]", family(12), 18, MaxPitch, 256 * KiB},
      {"f12 [21] height", family(12), 21, MaxHeight, 1},
      {"f12 [21] pitch", family(12), 21, MaxPitch, 256 * GiB},
      {"f12 [22] base", family(12), 22, BaseAlign, 4 * KiB},
      {"f12 [22] pitch", family(12), 22, MaxPitch, 0xFFFFFFFF},
      {"f12 [22] min size", family(12), 22, MinSize, 1},
      {"f12 [23] as [2]", family(12), 23, MaxWidth, P2(38)},
      {"f12 [24] base", family(12), 24, BaseAlign, 64 * KiB},
      {"f12 [24] pitch align", family(12), 24, PitchAlign, 128},
      // WaBit126_4 lowers the 256 KiB pitch limits.
      {"f12 wa [4]", family(12, {WaBit126_4}), 4, MaxPitch, 128 * KiB},
      {"f12 wa [5]", family(12, {WaBit126_4}), 5, MaxPitch, 128 * KiB},
      {"f12 wa [6]", family(12, {WaBit126_4}), 6, MaxPitch, 128 * KiB},
      {"f12 wa [13]", family(12, {WaBit126_4}), 13, MaxPitch, 128 * KiB},
      {"f12 wa [24]", family(12, {WaBit126_4}), 24, MaxPitch, 128 * KiB},
      {"f12 wa [15]", family(12, {WaBit126_4}), 15, MaxPitch, 128 * KiB},
      {"f12 wa [17]", family(12, {WaBit126_4}), 17, MaxPitch, 128 * KiB},
      {"f12 wa [18]", family(12, {WaBit126_4}), 18, MaxPitch, 128 * KiB},
      {"f11 wa [17]", family(11, {WaBit126_4}), 17, MaxPitch, 128 * KiB},
      {"f11 wa [15] stays", family(11, {WaBit126_4}), 15, MaxPitch, 16 * KiB},
      {"f11 wa [4]", family(11, {WaBit126_4}), 4, MaxPitch, 128 * KiB},
      {"f9 wa [17] stays", family(9, {WaBit126_4}), 17, MaxPitch, 32 * KiB},
      {"f9 wa [4]", family(9, {WaBit126_4}), 4, MaxPitch, 128 * KiB},
      {"f13 wa [15] stays", family(13, {WaBit126_4}), 15, MaxPitch, 32 * KiB},
      {"f13 wa [17] stays", family(13, {WaBit126_4}), 17, MaxPitch, 32 * KiB},
      {"f13 wa [18] stays", family(13, {WaBit126_4}), 18, MaxPitch, 32 * KiB},
      {"f13 wa [4]", family(13, {WaBit126_4}), 4, MaxPitch, 128 * KiB},
      {"f13 wa [24]", family(13, {WaBit126_4}), 24, MaxPitch, 128 * KiB},
      // WaBit137_7 on families up to 10 only.
      {"f10 [4] align", family(10), 4, PitchAlign, 32},
      {"f10 wa [4] align", family(10, {WaBit137_7}), 4, PitchAlign, 64},
      {"f10 wa [13] lock", family(10, {WaBit137_7}), 13, LockPitchAlign, 64},
      {"f10 wa [13] render", family(10, {WaBit137_7}), 13, RenderPitchAlign, 64},
      {"f10 [4] min pitch", family(10, {WaBit137_7}), 4, MinPitch, 32},
      {"f12 wa137 ignored", family(12, {WaBit137_7}), 4, PitchAlign, 64},
      {"f11 [4] align", family(11, {WaBit137_7}), 4, PitchAlign, 64},
      // WaBit154_6 on families up to 10 only.
      {"f9 [17] pitch", family(9), 17, MaxPitch, 32 * KiB},
      {"f9 [17] pow2", family(9), 17, Pow2Pitch, 0},
      {"f9 wa [17] pitch", family(9, {WaBit154_6}), 17, MaxPitch, 16 * KiB},
      {"f9 wa [18] pow2", family(9, {WaBit154_6}), 18, Pow2Pitch, 1},
      {"f12 wa154 ignored", family(12, {WaBit154_6}), 17, Pow2Pitch, 0},
      // WaBit124_0 on every family.
      {"f9 wa [22] base", family(9, {WaBit124_0}), 22, BaseAlign, 16 * KiB},
      {"f12 wa [22] base", family(12, {WaBit124_0}), 22, BaseAlign, 16 * KiB},
      {"f13 wa [22] base", family(13, {WaBit124_0}), 22, BaseAlign, 16 * KiB},
      // Families up to 10.
      {"f9 [2] pitch", family(9), 2, MaxPitch, 2 * GiB},
      {"f9 [23] height", family(9), 23, MaxHeight, P2(31)},
      {"f9 [20] width", family(9), 20, MaxWidth, P2(31)},
      {"f9 [5] height", family(9), 5, MaxHeight, 2048},
      {"f9 [5] width", family(9), 5, MaxWidth, 2048},
      {"f9 [7] width", family(9), 7, MaxWidth, P2(31)},
      {"f9 [21] pitch", family(9), 21, MaxPitch, 2 * GiB},
      {"f9 [21] width", family(9), 21, MaxWidth, P2(31)},
      {"f9 [15] base", family(9), 15, BaseAlign, 4 * KiB},
      {"f9 [15] align", family(9), 15, PitchAlign, 512},
      {"f9 [15] min pitch", family(9), 15, MinPitch, 512},
      {"f9 [15] pitch", family(9), 15, MaxPitch, 16 * KiB},
      {"f9 [15] height", family(9), 15, MaxHeight, 4096},
      {"f9 [15] width", family(9), 15, MaxWidth, 4096},
      {"f9 [15] array", family(9), 15, MaxArray, 1},
      {"f9 [24] base", family(9), 24, BaseAlign, 4 * KiB},
      // Family 11 and its two products.
      {"MIRRANT [2] pitch", product(11, PRODUCT_MIRRANT), 2, MaxPitch, 256 * GiB},
      {"MIRRANT [14] width", product(11, PRODUCT_MIRRANT), 14, MaxWidth, P2(38)},
      {"MIRRANT [19] height", product(11, PRODUCT_MIRRANT), 19, MaxHeight, P2(31)},
      {"PALVINE [2] pitch", product(11, PRODUCT_PALVINE), 2, MaxPitch, 4 * GiB},
      {"PALVINE [12] width", product(11, PRODUCT_PALVINE), 12, MaxWidth, P2(32)},
      {"PALVINE [3] height", product(11, PRODUCT_PALVINE), 3, MaxHeight, P2(31)},
      {"PALVINE [0] pitch", product(11, PRODUCT_PALVINE), 0, MaxPitch, 2 * GiB},
      {"f11 [5] width", family(11), 5, MaxWidth, 2048},
      {"f11 [7] width", family(11), 7, MaxWidth, P2(31)},
      {"f11 [21] width", family(11), 21, MaxWidth, P2(31)},
      {"f11 [21] pitch", family(11), 21, MaxPitch, 2 * GiB},
      {"f11 [7] pitch", family(11), 7, MaxPitch, 2 * GiB},
      {"f11 [15] align", family(11), 15, PitchAlign, 512},
      {"f11 [17] pitch", family(11), 17, MaxPitch, 256 * KiB},
      {"f11 [24] base", family(11), 24, BaseAlign, 4 * KiB},
      // Families 13 and above.
      {"f13 [15] pitch", family(13), 15, MaxPitch, 32 * KiB},
      {"f13 [2] pitch", family(13), 2, MaxPitch, 256 * GiB},
      {"f13 [24] base", family(13), 24, BaseAlign, 64 * KiB},
      {"f15 [17] pitch", family(15), 17, MaxPitch, 32 * KiB},
  };
  // A fresh context for each row keeps the workaround bits of one row from reaching the next. The
  // check does not stop the loop, so one run reports every row that disagrees.
  for (const RestrictionCase &c : cases) {
    auto ctx = makeContext(c.setup);
    EXPECT_EQ(field(ctx->restrictions[c.record], c.field), c.expected) << c.what;
  }
}

// The context starts out value-initialised, so this holds as long as no family writes record 8.
// Comparing the bytes of the whole record also covers members that field() does not list.
TEST(PlatformParametersTest, RecordEightIsZeroOnEveryFamily) {
  for (int32_t f : {9, 10, 11, 12, 13, 15}) {
    auto ctx = makeContext(f);
    const HvqResourceRestrictions zero{};
    EXPECT_EQ(std::memcmp(&ctx->restrictions[8], &zero, sizeof(zero)), 0) << f;
  }
}

// The rows show where families part ways: the compressed triple is {1, 1, 1} on family 11, {4, 4,
// 1} on 12 and {4, 4, 4} on 13, and family 15 alone widens the depth and stencil triples. Family 9
// expects an all-zero control triple.
TEST(PlatformParametersTest, AlignmentTriplesPerFamily) {
  struct Case {
    int32_t family;
    HvqAlignmentTriple control, compressed, hierDepth, depth16, depth16Msaa, stencil, padded,
        special, defaults;
  };
  // Rows are positional: the family, then nine triples in the order the struct declares them. The
  // triples share one type, so swapping two of them still compiles and shows up only as a failed
  // comparison.
  const Case cases[] = {
      {9, {0, 0, 0}, {1, 1, 1}, {4, 4, 0}, {8, 4, 0}, {8, 4, 0}, {8, 8, 0}, {4, 2, 0}, {1, 4, 0},
       {4, 4, 0}},
      {11, {256, 128, 0}, {1, 1, 1}, {4, 4, 0}, {8, 4, 0}, {8, 4, 0}, {8, 8, 0}, {4, 4, 0},
       {1, 4, 0}, {16, 4, 0}},
      {12, {128, 64, 0}, {4, 4, 1}, {4, 4, 0}, {8, 4, 0}, {8, 4, 0}, {8, 8, 0}, {4, 4, 0},
       {1, 4, 0}, {16, 4, 0}},
      {13, {128, 64, 0}, {4, 4, 4}, {4, 4, 0}, {8, 4, 0}, {8, 4, 0}, {8, 8, 0}, {4, 4, 0},
       {1, 4, 0}, {16, 4, 0}},
      {14, {128, 64, 0}, {4, 4, 4}, {4, 4, 0}, {8, 4, 0}, {8, 4, 0}, {8, 8, 0}, {4, 4, 0},
       {1, 4, 0}, {16, 4, 0}},
      {15, {128, 64, 0}, {4, 4, 4}, {8, 4, 0}, {8, 8, 0}, {16, 4, 0}, {16, 8, 0}, {4, 4, 0},
       {1, 4, 0}, {16, 4, 0}},
  };
  // Compares member by member, so nothing but the three alignments decides the result.
  auto same = [](const HvqAlignmentTriple &a, const HvqAlignmentTriple &b) {
    return a.horizontal == b.horizontal && a.vertical == b.vertical && a.depth == b.depth;
  };
  // Each triple has its own check, so the failed expression names the triple and the streamed
  // number names the family.
  for (const Case &c : cases) {
    auto ctx = makeContext(c.family);
    EXPECT_TRUE(same(ctx->controlSurfaceAlign, c.control)) << c.family;
    EXPECT_TRUE(same(ctx->compressedAlign, c.compressed)) << c.family;
    EXPECT_TRUE(same(ctx->hierDepthAlign, c.hierDepth)) << c.family;
    EXPECT_TRUE(same(ctx->depth16Align, c.depth16)) << c.family;
    EXPECT_TRUE(same(ctx->depth16MsaaAlign, c.depth16Msaa)) << c.family;
    EXPECT_TRUE(same(ctx->stencilAlign, c.stencil)) << c.family;
    EXPECT_TRUE(same(ctx->paddedFormatAlign, c.padded)) << c.family;
    EXPECT_TRUE(same(ctx->specialAlign, c.special)) << c.family;
    EXPECT_TRUE(same(ctx->defaultAlign, c.defaults)) << c.family;
  }
}

// In every filled-in row the first three numbers multiply to the fourth, as in 128 * 32 * 16 =
// 65536 for mode 70. An empty row expects an entry that stays all zero. The set of written modes
// depends on the family: mode 13 is empty on family 12 but holds a 2048-byte tile on family 13.
TEST(PlatformParametersTest, TileModesWrittenPerFamily) {
  struct Case {
    int32_t family;
    unsigned mode;
    HvqTileModeEntry expected;
  };
  const Case cases[] = {
      {9, 0, {}},
      {9, 1, {512, 8, 1, 4096, 262144, 0, 0, 0}},
      {9, 2, {128, 32, 1, 4096, 262144, 0, 0, 0}},
      {11, 3, {}},
      {11, 43, {}},
      {12, 3, {4096, 1, 1, 4096, 262144, 1024, 1, 1}},
      {12, 7, {256, 1, 1, 256, 262144, 64, 1, 1}},
      {12, 8, {64, 64, 1, 4096, 262144, 32, 64, 1}},
      {12, 12, {256, 16, 1, 4096, 262144, 8, 16, 1}},
      {12, 13, {}},
      {12, 32, {}},
      {12, 33, {16, 16, 16, 4096, 262144, 16, 8, 16}},
      {12, 38, {65536, 1, 1, 65536, 262144, 16384, 1, 1}},
      {12, 45, {512, 128, 1, 65536, 262144, 64, 128, 1}},
      {12, 49, {256, 128, 1, 32768, 262144, 128, 64, 1}},
      {12, 57, {512, 32, 1, 16384, 262144, 16, 32, 1}},
      {12, 58, {64, 128, 1, 8192, 262144, 64, 64, 1}},
      {12, 66, {256, 16, 1, 4096, 262144, 16, 16, 1}},
      {12, 70, {128, 32, 16, 65536, 262144, 16, 32, 16}},
      {12, 72, {256, 16, 16, 65536, 262144, 8, 16, 16}},
      {13, 0, {}},
      {13, 13, {32, 64, 1, 2048, 262144, 16, 32, 1}},
      {13, 20, {64, 16, 1, 1024, 262144, 8, 8, 1}},
      {13, 27, {64, 8, 1, 512, 262144, 4, 4, 1}},
      {13, 31, {64, 4, 1, 256, 262144, 2, 4, 1}},
      {13, 32, {64, 4, 1, 256, 262144, 1, 4, 1}},
  };
  // Comparing the bytes of the whole entry includes its last three values, which the consistency
  // loop further down does not look at.
  for (const Case &c : cases) {
    auto ctx = makeContext(c.family);
    EXPECT_EQ(std::memcmp(&ctx->tileModes[c.mode], &c.expected, sizeof(HvqTileModeEntry)), 0)
        << "family " << c.family << " mode " << c.mode;
  }
  // Every written entry is self-consistent.
  auto ctx = makeContext(13);
  // Starts at 1 because mode 0 is empty on family 13, as a row above expects. Every other mode
  // must be written there, so this loop also notices an entry that was left out.
  for (unsigned mode = 1; mode < HvqTileModeCount; ++mode) {
    const HvqTileModeEntry &e = ctx->tileModes[mode];
    // Mode 13, for example, gives 32 * 64 * 1 = 2048. An entry of zeros would pass this check,
    // since 0 equals 0.
    EXPECT_EQ(e.tileSize, e.widthBytes * e.heightRows * e.depth) << mode;
    // This is the check that rejects an entry nobody wrote, because its value would be 0.
    EXPECT_EQ(e.reserved, 262144u) << mode;
  }
}

// Runs four families through one context, in an order where each step leaves something behind.
// initPlatformParameters does not reset the context first, so a context meant for a single family
// has to start zeroed, as makeContext provides it. Changing the order of the calls changes the
// expected values.
TEST(PlatformParametersTest, LaterInitialisationKeepsWhatItsFamilyDoesNotWrite) {
  auto ctx = makeContext(12);
  // Family 11 replaces the horizontal control alignment of 128 with 256, while tile mode 8 must
  // still read 4096 from the family 12 step.
  initPlatformParameters(*ctx, makePlatform(11, PRODUCT_MIRRANT));
  EXPECT_EQ(ctx->tileModes[8].tileSize, 4096u);
  EXPECT_EQ(ctx->controlSurfaceAlign.horizontal, 256u);
  // A fresh family 9 context has 0 in the control alignment. Here it must stay at 256, which shows
  // that family 9 leaves it alone, while word 7 does take the family 9 value of 65536.
  initPlatformParameters(*ctx, makePlatform(9, PRODUCT_SOLMORE));
  EXPECT_EQ(ctx->controlSurfaceAlign.horizontal, 256u);
  EXPECT_EQ(ctx->descriptionWord7, 65536u);
  // A fresh family 13 context reads 0 in word 7. Here the 65536 of the previous step survives, so
  // that 0 means "not written" and not "set to zero".
  initPlatformParameters(*ctx, makePlatform(13, PRODUCT_PYRRIN));
  EXPECT_EQ(ctx->descriptionWord7, 65536u);
}

// Each row differs from its neighbours in little. PRODUCT_LUNMERE changes only word 7 compared
// with plain family 12, and WaBit126_7 changes only word 0, from 32 to 16. The allocation limit
// grows from 2 GiB to 2^38 with family 12 and to 2^44 with family 14.
TEST(PlatformParametersTest, LimitsAndDescriptionWords) {
  struct Case {
    const char *what;
    PlatformSetup setup;
    uint64_t maxAllocation;
    uint32_t planarRowAlign, overrideAlign, word0, word7;
  };
  const Case cases[] = {
      {"f9", family(9), 2 * GiB, 2, 2, 32, 65536},
      {"f10", family(10), 2 * GiB, 2, 2, 32, 65536},
      {"f11", family(11), 2 * GiB, 4, 4, 32, 393216},
      {"f12", family(12), P2(38), 4, 4, 32, 589824},
      {"LUNMERE", product(12, PRODUCT_LUNMERE), P2(38), 4, 4, 32, 983040},
      {"f12 wa126_7", family(12, {WaBit126_7}), P2(38), 4, 4, 16, 589824},
      {"f13", family(13), P2(38), 4, 4, 32, 0},
      {"f14", family(14), P2(44), 4, 4, 32, 0},
      {"f15", family(15), P2(44), 4, 4, 32, 0},
  };
  // Values written as literals in this loop are expected to be the same in every row. A family
  // that needs a different one requires a new column in Case.
  for (const Case &c : cases) {
    auto ctx = makeContext(c.setup);
    EXPECT_EQ(ctx->maxAllocationSize, c.maxAllocation) << c.what;
    EXPECT_EQ(ctx->planarTileRowAlign, c.planarRowAlign) << c.what;
    EXPECT_EQ(ctx->alignmentOverride[0], c.overrideAlign) << c.what;
    EXPECT_EQ(ctx->alignmentOverride[1], c.overrideAlign) << c.what;
    EXPECT_EQ(ctx->descriptionWord0, c.word0) << c.what;
    EXPECT_EQ(ctx->descriptionWord7, c.word7) << c.what;
    EXPECT_EQ(ctx->maxMipLevels, 14u) << c.what;
    EXPECT_EQ(ctx->descriptionWord1, 1048576u) << c.what;
    EXPECT_EQ(ctx->descriptionWord3, 0xFFFFF000u) << c.what;
    EXPECT_EQ(ctx->descriptionWord6, 8388608u) << c.what;
  }
}

// Family 10 serves as the reference for everything at or below it, including zero and a negative
// number. The products differ too: the reference has PRODUCT_TEMBRAL, family 9 has PRODUCT_SOLMORE
// and the rest have PRODUCT_UNKNOWN, so none of them may influence the compared parts.
TEST(PlatformParametersTest, OlderAndUnknownFamiliesTakeTheFamily10Parameters) {
  auto reference = makeContext(10);
  for (int32_t f : {9, 8, 0, -3}) {
    auto ctx = makeContext(family(f));
    EXPECT_EQ(std::memcmp(ctx->restrictions, reference->restrictions, sizeof(ctx->restrictions)), 0)
        << f;
    // Compares every byte from controlSurfaceAlign up to, but not including, formats. Members
    // added between the two are covered without touching the test. The length is a difference of
    // addresses, so controlSurfaceAlign has to stay declared before formats.
    EXPECT_EQ(std::memcmp(&ctx->controlSurfaceAlign, &reference->controlSurfaceAlign,
                          reinterpret_cast<const char *>(&ctx->formats) -
                              reinterpret_cast<const char *>(&ctx->controlSurfaceAlign)),
              0)
        << f;
    EXPECT_EQ(ctx->maxAllocationSize, reference->maxAllocationSize) << f;
  }
}

// Uses the same byte range as the test above, plus the restriction records. The allocation limit
// must lie outside that range, since the two contexts match there and yet differ in the limit:
// 2^38 on family 13 against 2^44 on family 14.
TEST(PlatformParametersTest, Family14DiffersFrom13OnlyInTheAllocationLimit) {
  auto f13 = makeContext(13);
  auto f14 = makeContext(14);
  EXPECT_EQ(std::memcmp(f13->restrictions, f14->restrictions, sizeof(f13->restrictions)), 0);
  EXPECT_EQ(std::memcmp(&f13->controlSurfaceAlign, &f14->controlSurfaceAlign,
                        reinterpret_cast<const char *>(&f13->formats) -
                            reinterpret_cast<const char *>(&f13->controlSurfaceAlign)),
            0);
  EXPECT_NE(f13->maxAllocationSize, f14->maxAllocationSize);
}
