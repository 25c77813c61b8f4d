//===- tests/memory/ResourceInfoTest.cpp - Resource creation and layout ---===//

#include "memory/ResourceInfo.h"

#include "memory/GlobalContext.h"
#include "memory/Restrictions.h"
#include "MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace qa;
using namespace qa::test;

namespace {

/// The process-wide context on a family-12 device for the test's lifetime.
class ResourceInfoTest : public ::testing::Test {
protected:
  // Starts from zeroed feature, workaround and system tables, so a test sees only the bits it sets
  // itself. The client type of 1 passed here is what later checks expect to find in infos and
  // clones. If the assertion fails, GoogleTest skips the test body but still runs TearDown.
  void SetUp() override {
    SkuFeatureTable sku{};
    WaTable wa{};
    GtSystemInfo gt{};
    ASSERT_EQ(HvqInitGlobalContext(&sku, &wa, &gt, 1, makePlatform(12, PRODUCT_VARDOCK)), 0);
    ctx = hvqGlobalContext();
  }
  // Runs after the locals of the test body are gone, so infos kept in an InfoHolder are destroyed
  // while their context still exists. Releasing the global objects lets the next SetUp build its
  // context from the start.
  void TearDown() override { releaseHvqGlobalObjects(); }

  // Borrowed from the library, not owned. It is valid from the end of SetUp until TearDown.
  HvqGlobalContext *ctx = nullptr;
};

// Leaves everything it does not set at zero: no placement, no caller memory and a sample count of
// 0, which creation is expected to turn into 1. Unlike textureDesc in the layout support header,
// it does not add unitAlignment, so callers list it themselves.
HvqResourceDesc makeDesc(HvqResourceType type, HvqFormat format, uint64_t width, uint32_t height,
                         std::initializer_list<HvqFlagBit> flags) {
  HvqResourceDesc d;
  std::memset(&d, 0, sizeof(d));
  d.type = type;
  d.format = format;
  d.width = width;
  d.height = height;
  d.depth = 1;
  d.arraySize = 1;
  for (HvqFlagBit f : flags)
    d.flags.set(f);
  return d;
}

/// Owns an info for the length of a test.
struct InfoHolder {
  // May be null. Tests for refused descriptions wrap the failed result in a holder and read this
  // member.
  HvqResourceInfo *info;
  explicit InfoHolder(HvqResourceInfo *i) : info(i) {}
  // Also runs for a null info when creation was refused, so these tests rely on
  // destroyResourceInfo accepting null.
  ~InfoHolder() { destroyResourceInfo(info); }
  HvqResourceInfo *operator->() const { return info; }
};

// Adds up four yes/no answers. A description without tiling gives three candidates before the
// calculator runs, and a finished layout must be left with exactly one.
int tilingBitCount(const HvqResourceFlags &f) {
  return f.has(HvqFlag::linear) + f.has(HvqFlag::tiledStencil) + f.has(HvqFlag::tiledWide) +
         f.has(HvqFlag::tiledTall);
}

} // namespace

// Takes each shape through creation and reads the result from main. The aux surface must stay
// empty, because no row asks for one.
TEST_F(ResourceInfoTest, ShapesGetTheirLayouts) {
  using HvqFlag::linear;
  using HvqFlag::tiledTall;
  using HvqFlag::unitAlignment;
  // Rows are positional: pitch and size in bytes, then the tile mode, the rows between slices and
  // the slice pitch in bytes. The last two are zero for shapes without slices.
  struct Case {
    const char *what;
    HvqResourceDesc desc;
    uint64_t pitch, size;
    int32_t tileMode;
    uint32_t arrayPitchRows;
    uint64_t slicePitch;
  };
  // Takes the description by value and returns the edited copy, so a table row can set a member
  // that makeDesc has no parameter for.
  auto with = [](HvqResourceDesc d, auto edit) {
    edit(d);
    return d;
  };
  // Format 126 has 4 bytes per element, so 100 texels need 400 bytes. Tall tiles widen that to 512
  // and 128 rows give 65536; linear rows take 448, and 44800 bytes round up to 45056. Three array
  // slices of 512 * 100 make 153600, rounded up to 163840. The cube has six faces of 16384. Four
  // samples double the depth surface in both directions, while the colour surface keeps its
  // 256-byte pitch and stores four times the rows.
  const Case cases[] = {
      {"2D tall", makeDesc(Resource2D, 126, 100, 100, {unitAlignment, tiledTall}), 512, 65536, 2,
       0, 0},
      {"2D linear", makeDesc(Resource2D, 126, 100, 100, {unitAlignment, linear}), 448, 45056, 0, 0,
       0},
      {"1D", makeDesc(Resource1D, 126, 100, 1, {unitAlignment, linear}), 0, 4096, 0, 0, 0},
      {"buffer", makeDesc(ResourceBuffer, 341, 1000, 1, {unitAlignment, linear}), 1024, 4096, 0,
       0, 0},
      {"2D array", with(makeDesc(Resource2D, 126, 100, 100, {unitAlignment, tiledTall}),
                        [](HvqResourceDesc &d) { d.arraySize = 3; }),
       512, 163840, 2, 100, 51200},
      {"cube", makeDesc(ResourceCube, 126, 64, 64, {unitAlignment, tiledTall}), 256, 98304, 2, 64,
       16384},
      {"volume", with(makeDesc(Resource3D, 126, 32, 32, {unitAlignment, tiledTall}),
                      [](HvqResourceDesc &d) { d.depth = 4; }),
       128, 16384, 2, 32, 4096},
      {"4-sample depth", with(makeDesc(Resource2D, 126, 64, 64, {HvqFlag::depthSurface, tiledTall}),
                              [](HvqResourceDesc &d) { d.samples = 4; }),
       512, 65536, 2, 0, 0},
      {"4-sample colour", with(makeDesc(Resource2D, 126, 64, 64, {unitAlignment, tiledTall}),
                               [](HvqResourceDesc &d) { d.samples = 4; }),
       256, 65536, 2, 64, 0},
  };
  for (const Case &c : cases) {
    // Creation takes a modifiable description and may write flags back into it, so the constant
    // row is copied first.
    HvqResourceDesc desc = c.desc;
    InfoHolder info(createHvqResourceInfo(desc));
    // Has to be an assertion, since the lines below dereference the info. A refusal therefore ends
    // the whole test, not just this row.
    ASSERT_NE(info.info, nullptr) << c.what;
    const HvqTextureInfo &m = info->main;
    EXPECT_EQ(m.pitch, c.pitch) << c.what;
    EXPECT_EQ(m.size, c.size) << c.what;
    EXPECT_EQ(m.tileMode, c.tileMode) << c.what;
    EXPECT_EQ(m.arrayPitchRows, c.arrayPitchRows) << c.what;
    EXPECT_EQ(m.renderSlicePitch, c.slicePitch) << c.what;
    EXPECT_EQ(m.baseAlignment, 4096u) << c.what;
    // Rows that leave the sample count at 0 must come back as 1.
    EXPECT_EQ(m.samples, c.desc.samples ? c.desc.samples : 1u) << c.what;
    EXPECT_EQ(tilingBitCount(m.flags), 1) << c.what;
    EXPECT_EQ(info->clientType, 1) << c.what;
    EXPECT_EQ(info->globalContext, ctx) << c.what;
    EXPECT_EQ(info->aux.size, 0u) << c.what;
  }
}

// Looks at the same description at two stages. initFromDesc turns "no tiling given" into three
// candidate bits, and full creation must narrow them down to one.
TEST_F(ResourceInfoTest, UntiledDescriptionsLetTheCalculatorChoose) {
  HvqResourceDesc desc = makeDesc(Resource2D, 126, 100, 100, {HvqFlag::unitAlignment});
  HvqResourceInfo info;
  // The info is prepared by hand because initFromDesc is called directly here: all members are
  // cleared and the context is filled in beforehand.
  std::memset(&info, 0, sizeof(info));
  info.globalContext = ctx;
  ASSERT_TRUE(initFromDesc(info, desc));
  EXPECT_TRUE(info.main.flags.has(HvqFlag::tiledTall));
  EXPECT_TRUE(info.main.flags.has(HvqFlag::tiledWide));
  EXPECT_TRUE(info.main.flags.has(HvqFlag::linear));
  EXPECT_EQ(info.main.samples, 1u);

  InfoHolder laidOut(createHvqResourceInfo(desc));
  ASSERT_NE(laidOut.info, nullptr);
  EXPECT_EQ(tilingBitCount(laidOut->main.flags), 1);
}

// Covers how flags are rewritten while a description is copied into an info, before any layout.
// The rewriting depends on the workaround and feature tables, so each row installs its own tables
// in the global context.
TEST_F(ResourceInfoTest, TakingTheDescriptionOver) {
  // Only flags listed in set or clear are checked. A flag that a row names in neither list may
  // have either value.
  struct Case {
    const char *what;
    std::vector<HvqFlagBit> flags;
    std::vector<WaBit> wa;
    std::vector<SkuBit> sku;
    std::vector<HvqFlagBit> set, clear;
  };
  // A constrained pitch normally removes tiledTall from the three candidates, but FtrBit74_6 keeps
  // it. With keepPitch on tall tiles, the constraint itself is dropped instead. WaBit138_0 maps
  // cache classes to one class: class 5 becomes class 3 when cpuCached is set, and class 2 becomes
  // class 1 when it is not. Without that bit the class stays as given.
  const Case cases[] = {
      {"constrained pitch without tiling", {HvqFlag::pitchConstrained}, {}, {},
       {HvqFlag::tiledWide, HvqFlag::linear, HvqFlag::pitchConstrained}, {HvqFlag::tiledTall}},
      {"constrained pitch, tall forced", {HvqFlag::pitchConstrained}, {}, {FtrBit74_6},
       {HvqFlag::tiledTall, HvqFlag::tiledWide, HvqFlag::linear}, {}},
      {"kept pitch on tall tiles", {HvqFlag::pitchConstrained, HvqFlag::keepPitch, HvqFlag::tiledTall},
       {}, {}, {HvqFlag::tiledTall}, {HvqFlag::pitchConstrained, HvqFlag::tiledWide}},
      {"kept pitch, tall forced", {HvqFlag::auxPlaneBelow, HvqFlag::keepPitch, HvqFlag::tiledTall},
       {}, {FtrBit74_6}, {HvqFlag::auxPlaneBelow}, {}},
      {"explicit tiling kept", {HvqFlag::tiledWide}, {}, {}, {HvqFlag::tiledWide},
       {HvqFlag::tiledTall, HvqFlag::linear}},
      {"1.6 adds a control surface", {HvqFlag::bit1_6, HvqFlag::linear}, {}, {},
       {HvqFlag::controlSurface}, {}},
      {"11.5 sets 12.7", {HvqFlag::bit11_5, HvqFlag::linear}, {}, {}, {HvqFlag::bit12_7}, {}},
      {"11.5 with 33.5", {HvqFlag::bit11_5, HvqFlag::linear}, {}, {FtrBit33_5}, {},
       {HvqFlag::bit12_7}},
      {"11.5 with 33.6", {HvqFlag::bit11_5, HvqFlag::linear}, {}, {FtrBit33_6}, {},
       {HvqFlag::bit12_7}},
      {"12.7 alone is cleared", {HvqFlag::bit12_7, HvqFlag::linear}, {}, {}, {},
       {HvqFlag::bit12_7}},
      {"cached class", {HvqFlag::cpuCached, HvqFlag::cpuCacheClass5, HvqFlag::linear},
       {WaBit138_0}, {}, {HvqFlag::cpuCacheClass3},
       {HvqFlag::cpuCacheClass1, HvqFlag::cpuCacheClass5}},
      {"uncached class", {HvqFlag::cpuCacheClass2, HvqFlag::linear}, {WaBit138_0}, {},
       {HvqFlag::cpuCacheClass1}, {HvqFlag::cpuCacheClass2, HvqFlag::cpuCacheClass3}},
      {"classes untouched without the workaround", {HvqFlag::cpuCacheClass2, HvqFlag::linear}, {},
       {}, {HvqFlag::cpuCacheClass2}, {HvqFlag::cpuCacheClass1}},
  };
  const WaTable savedWa = ctx->wa;
  const SkuFeatureTable savedSku = ctx->sku;
  for (const Case &c : cases) {
    // Both tables are emptied before each row, so bits from the previous row cannot affect this
    // one.
    ctx->wa = WaTable{};
    ctx->sku = SkuFeatureTable{};
    for (WaBit b : c.wa)
      ctx->wa.set(b);
    for (SkuBit b : c.sku)
      ctx->sku.set(b);
    // Every row gets unitAlignment in addition to its own flags and starts without tiling, so any
    // tiling bit comes either from the row or from initFromDesc.
    HvqResourceDesc desc = makeDesc(Resource2D, 126, 64, 64, {HvqFlag::unitAlignment});
    for (HvqFlagBit f : c.flags)
      desc.flags.set(f);
    desc.clientTag = 42;
    HvqResourceInfo info;
    std::memset(&info, 0, sizeof(info));
    info.globalContext = ctx;
    ASSERT_TRUE(initFromDesc(info, desc)) << c.what;
    for (HvqFlagBit f : c.set)
      EXPECT_TRUE(info.main.flags.has(f)) << c.what << " " << int(f.byte) << "." << int(f.bit);
    for (HvqFlagBit f : c.clear)
      EXPECT_FALSE(info.main.flags.has(f)) << c.what << " " << int(f.byte) << "." << int(f.bit);
    // The description carries no bit count; the 32 has to come from format 126.
    EXPECT_EQ(info.main.bitsPerPixel, 32) << c.what;
    EXPECT_EQ(info.clientTag, 42) << c.what;
  }
  ctx->wa = savedWa;
  ctx->sku = savedSku;
}

// Separates the two ways of refusing a description. The same 64 by 32 cube is HvqInvalid on its
// own but HvqDoesNotFit in external memory. createHvqResourceInfo hides the difference and returns
// null for both.
TEST_F(ResourceInfoTest, ResultCodes) {
  struct Case {
    const char *what;
    HvqResourceDesc desc;
    int32_t result;
  };
  HvqResourceDesc badFormat = makeDesc(Resource2D, 0, 64, 64, {HvqFlag::unitAlignment});
  HvqResourceDesc outOfRange = makeDesc(Resource2D, 396, 64, 64, {HvqFlag::unitAlignment});
  HvqResourceDesc tiledExternal =
      makeDesc(Resource2D, 126, 64, 64, {HvqFlag::unitAlignment, HvqFlag::externalMemory,
                                         HvqFlag::tiledTall});
  HvqResourceDesc badCube = makeDesc(ResourceCube, 126, 64, 32, {HvqFlag::unitAlignment});
  HvqResourceDesc badExternalCube = makeDesc(
      ResourceCube, 126, 64, 32, {HvqFlag::unitAlignment, HvqFlag::linear, HvqFlag::externalMemory});
  HvqResourceDesc refusedType =
      makeDesc(HvqResourceType(7), 126, 64, 64, {HvqFlag::unitAlignment, HvqFlag::linear});
  // 128-bit elements take 16 bytes, so 16384 * 16384 of them fill 2^32 bytes, and 128 slices reach
  // 2^39. The family 12 limit is 2^38.
  HvqResourceDesc tooBig =
      makeDesc(Resource2D, 213, 16384, 16384, {HvqFlag::unitAlignment, HvqFlag::tiledTall});
  tooBig.arraySize = 128;
  const Case cases[] = {
      {"format 0", badFormat, HvqInvalid},
      {"format 396", outOfRange, HvqInvalid},
      {"tiled external memory", tiledExternal, HvqInvalid},
      {"cube 64 by 32", badCube, HvqInvalid},
      {"cube 64 by 32 in system memory", badExternalCube, HvqDoesNotFit},
      {"type 7", refusedType, HvqDoesNotFit},
      {"2^39 bytes", tooBig, HvqDoesNotFit},
  };
  for (const Case &c : cases) {
    HvqResourceInfo info;
    // Fills the info with a non-zero pattern, so the zeros expected below can only come from
    // layoutResourceInfo clearing it on failure. With a zeroed info those checks would prove
    // nothing.
    std::memset(&info, 0xA5, sizeof(info));
    // This member enters the call as null and not as the fill pattern, so the checks below say
    // nothing about it.
    info.sysMemShare = nullptr;
    EXPECT_EQ(layoutResourceInfo(info, ctx, c.desc), c.result) << c.what;
    EXPECT_EQ(info.main.size, 0u) << c.what;
    EXPECT_EQ(info.clientType, 0) << c.what;
    EXPECT_EQ(info.globalContext, nullptr) << c.what;
    EXPECT_EQ(info.main.flags.usageFlags(), 0u) << c.what;
    HvqResourceDesc desc = c.desc;
    // Creation goes through a copy because it needs a modifiable description, while
    // layoutResourceInfo accepted the constant one.
    EXPECT_EQ(createHvqResourceInfo(desc), nullptr) << c.what;
  }
}

// The same 2^39-byte array is refused, then accepted with size64K, then refused again. The order
// is the point: the last attempt would succeed if the higher limit outlived the call that needed
// it.
TEST_F(ResourceInfoTest, SixtyFourKiBPagesRaiseOnlyTheirOwnLimit) {
  HvqResourceDesc big =
      makeDesc(Resource2D, 213, 16384, 16384, {HvqFlag::unitAlignment, HvqFlag::tiledTall});
  big.arraySize = 128;
  HvqResourceDesc bigPages = big;
  bigPages.flags.set(HvqFlag::size64K);

  EXPECT_EQ(InfoHolder(createHvqResourceInfo(big)).info, nullptr);
  {
    InfoHolder info(createHvqResourceInfo(bigPages));
    ASSERT_NE(info.info, nullptr);
    // Proves that the surface really exceeds the normal limit, so its success cannot be explained
    // by a smaller layout.
    EXPECT_GT(info->main.size, uint64_t(1) << 38);
    EXPECT_EQ(info->main.baseAlignment, 65536u);
  }
  // The limit stored in the context must be untouched after the larger surface was accepted.
  EXPECT_EQ(ctx->maxAllocationSize, uint64_t(1) << 38);
  EXPECT_EQ(InfoHolder(createHvqResourceInfo(big)).info, nullptr);
}

// Format 364 splits into a full-size 8-bit plane and a half-size 16-bit plane. Plane 0 needs 64 *
// 64 = 4096 bytes; plane 1 needs 32 rows of 64 bytes, which still takes a full 4096. The main size
// is their sum, 8192.
TEST_F(ResourceInfoTest, TwoPlaneCopies) {
  HvqResourceDesc desc = makeDesc(Resource2D, 364, 64, 64,
                                  {HvqFlag::unitAlignment, HvqFlag::linear, HvqFlag::separatePlanes});
  InfoHolder info(createHvqResourceInfo(desc));
  ASSERT_NE(info.info, nullptr);
  const HvqTextureInfo *p = info->planes;
  EXPECT_EQ(p[0].format, 107);
  EXPECT_EQ(p[0].bitsPerPixel, 8);
  EXPECT_EQ(p[0].baseWidth, 64u);
  EXPECT_EQ(p[1].format, 156);
  EXPECT_EQ(p[1].bitsPerPixel, 16);
  EXPECT_EQ(p[1].baseWidth, 32u);
  EXPECT_EQ(p[1].baseHeight, 32u);
  // The third slot repeats the second plane byte for byte. It is not a surface of its own, and the
  // sum below counts that plane once.
  EXPECT_EQ(std::memcmp(&p[1], &p[2], sizeof(HvqTextureInfo)), 0);
  // A plane is laid out as an ordinary single surface, so the request for separate planes must not
  // be passed on to it.
  EXPECT_FALSE(p[0].flags.has(HvqFlag::separatePlanes));
  EXPECT_EQ(p[0].size, 4096u);
  EXPECT_EQ(p[1].size, 4096u);
  EXPECT_EQ(info->main.size, p[0].size + p[1].size);
  EXPECT_EQ(info->main.lockSlicePitch, p[0].renderSlicePitch + p[1].renderSlicePitch);
  // The two alignments come from different planes: horizontal from the second, vertical from the
  // first.
  EXPECT_EQ(info->main.horizontalAlignment, p[1].horizontalAlignment);
  EXPECT_EQ(info->main.verticalAlignment, p[0].verticalAlignment);

  // Odd sizes round up when halved, so the last column and row keep their samples: 65 becomes 33
  // and 33 becomes 17.
  HvqResourceDesc odd = desc;
  odd.width = 65;
  odd.height = 33;
  InfoHolder oddInfo(createHvqResourceInfo(odd));
  ASSERT_NE(oddInfo.info, nullptr);
  EXPECT_EQ(oddInfo->planes[1].baseWidth, 33u);
  EXPECT_EQ(oddInfo->planes[1].baseHeight, 17u);
}

// The format decides which directions shrink, and every division rounds up. Formats 353 and 360
// halve both directions, 361 only the width (101 to 51) and 362 only the height (21 to 11). Format
// 358 quarters the width, 101 to 26, and 359 the height, 21 to 6. Formats 335 and 357 keep the
// full size.
TEST_F(ResourceInfoTest, ThreePlaneCopiesSubsampleByFormat) {
  struct Case {
    HvqFormat format;
    uint64_t width;
    uint32_t height;
    uint64_t chromaWidth;
    uint32_t chromaHeight;
  };
  const Case cases[] = {
      {353, 16, 16, 8, 8},   {360, 17, 9, 9, 5},    {361, 101, 20, 51, 20},
      {362, 100, 21, 100, 11}, {358, 101, 20, 26, 20}, {359, 64, 21, 64, 6},
      {335, 40, 20, 40, 20}, {357, 40, 20, 40, 20},
  };
  for (const Case &c : cases) {
    HvqResourceDesc desc =
        makeDesc(Resource2D, c.format, c.width, c.height,
                 {HvqFlag::unitAlignment, HvqFlag::linear, HvqFlag::separatePlanes});
    InfoHolder info(createHvqResourceInfo(desc));
    ASSERT_NE(info.info, nullptr) << c.format;
    const HvqTextureInfo *p = info->planes;
    EXPECT_EQ(p[0].baseWidth, c.width) << c.format;
    EXPECT_EQ(p[0].baseHeight, c.height) << c.format;
    // The second and third planes must have equal dimensions, so one pair of expected values
    // serves both.
    for (unsigned k = 1; k <= 2; ++k) {
      EXPECT_EQ(p[k].baseWidth, c.chromaWidth) << c.format;
      EXPECT_EQ(p[k].baseHeight, c.chromaHeight) << c.format;
    }
    for (unsigned k = 0; k < 3; ++k) {
      EXPECT_EQ(p[k].format, 107) << c.format;
      EXPECT_NE(p[k].size, 0u) << c.format;
    }
  }
}

// Creates three variants of one description, and the plain one supplies the aux size that the
// padded one is measured against.
TEST_F(ResourceInfoTest, SeparateAuxiliarySurface) {
  const HvqResourceDesc base =
      makeDesc(Resource2D, 126, 128, 128,
               {HvqFlag::unitAlignment, HvqFlag::tiledTall, HvqFlag::controlSurface,
                HvqFlag::separateAux});
  HvqResourceDesc plainDesc = base;
  InfoHolder plain(createHvqResourceInfo(plainDesc));
  ASSERT_NE(plain.info, nullptr);
  // A reference into the plain info, which therefore has to stay alive while the padded variant is
  // compared with it.
  const HvqTextureInfo &aux = plain->aux;
  EXPECT_TRUE(aux.flags.has(HvqFlag::controlSurfaceCompressed));
  EXPECT_NE(aux.size, 0u);
  EXPECT_EQ(aux.sizeBeforeExtraBlock, aux.size);
  EXPECT_EQ(aux.extraBlockSize, 0u);
  // 128 texels of 4 bytes make a 512-byte pitch, and 128 rows of it give 65536. The aux surface is
  // not included in the main size.
  EXPECT_EQ(plain->main.size, 65536u);

  HvqResourceDesc padded = base;
  // This flag appends one 4096-byte block behind the aux data. The size before the block must
  // match the plain variant, so only the total grows.
  padded.flags.set(HvqFlag::hierDepthPad);
  InfoHolder pad(createHvqResourceInfo(padded));
  ASSERT_NE(pad.info, nullptr);
  EXPECT_EQ(pad->aux.extraBlockSize, 4096u);
  EXPECT_EQ(pad->aux.sizeBeforeExtraBlock, aux.size);
  EXPECT_EQ(pad->aux.size, aux.size + 4096);

  HvqResourceDesc constrained = base;
  constrained.flags.set(HvqFlag::pitchConstrained);
  InfoHolder row(createHvqResourceInfo(constrained));
  ASSERT_NE(row.info, nullptr);
  // Bytes in one full row of tiles: the rows a tile covers times the pitch. The pitch is read from
  // the created info because the constraint may influence it.
  const uint64_t tileRow = uint64_t(ctx->tileModes[row->main.tileMode].heightRows) * row->main.pitch;
  // Guards the modulo below against a zero divisor, which a tile mode without a height or a
  // missing pitch would cause.
  ASSERT_NE(tileRow, 0u);
  EXPECT_EQ((row->main.size + row->aux.size) % tileRow, 0u);
  // Together with the next line this pins the padding to the smallest amount that works: main and
  // aux end on a full tile row, and less than one such row is added to the aux size.
  EXPECT_GE(row->aux.size, row->aux.sizeBeforeExtraBlock);
  EXPECT_LT(row->aux.size - row->aux.sizeBeforeExtraBlock, tileRow);
}

// Covers who keeps library-allocated memory alive. Raw pointers are used instead of InfoHolder
// because the test destroys the source before the clone and then reads through the clone.
TEST_F(ResourceInfoTest, LibraryAllocatedSystemMemoryOutlivesTheSourceForItsClone) {
  HvqResourceDesc desc = makeDesc(Resource2D, 126, 64, 64,
                                  {HvqFlag::unitAlignment, HvqFlag::linear, HvqFlag::externalMemory});
  HvqResourceInfo *source = createHvqResourceInfo(desc);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->ownsSysMem, 1);
  EXPECT_EQ(source->main.libraryAllocatesSysMem, 1);
  EXPECT_EQ(source->main.sysMemPageAligned, 1);
  EXPECT_EQ(source->main.size, 16384u);
  // The surface is 256 bytes by 64 rows, 16384 in total. The additional 4096 bytes leave room to
  // move the start up to a page boundary inside the block.
  EXPECT_EQ(source->sysMemSize, 4096u + 16384u);
  ASSERT_NE(source->sysMemBlock, 0u);
  EXPECT_EQ(source->sysMemAligned % 4096, 0u);
  EXPECT_GE(source->sysMemAligned, source->sysMemBlock);
  uint8_t *aligned = reinterpret_cast<uint8_t *>(source->sysMemAligned);
  // Writes the last byte of the surface, which touches the far end of the allocation and leaves a
  // mark to look for after the source is gone.
  aligned[source->main.size - 1] = 0x5A;

  HvqResourceInfo *clone = cloneResourceInfo(*source);
  ASSERT_NE(clone, nullptr);
  // The clone points at the same memory without being marked as its owner, yet it has to keep the
  // memory usable once the source is destroyed.
  EXPECT_EQ(clone->ownsSysMem, 0);
  EXPECT_EQ(clone->sysMemAligned, source->sysMemAligned);
  EXPECT_EQ(clone->main.size, source->main.size);
  destroyResourceInfo(source);
  // The clone still holds the memory: reading it is no use after free.
  EXPECT_EQ(reinterpret_cast<uint8_t *>(clone->sysMemAligned)[clone->main.size - 1], 0x5A);
  destroyResourceInfo(clone);
}

// Goes through start addresses and sizes that a caller may pass. The surface itself always needs
// 8192 bytes, so the outcome depends only on where the memory starts and how much of it there is.
TEST_F(ResourceInfoTest, CallerSystemMemory) {
  // Two pages hold the surface. The third covers the case where the start moves up to the next
  // page boundary, and it also keeps the size a multiple of the alignment given to aligned_alloc.
  constexpr uint64_t Bytes = 3 * 4096;
  void *memory = std::aligned_alloc(4096, Bytes);
  ASSERT_NE(memory, nullptr);
  const uint64_t address = reinterpret_cast<uintptr_t>(memory);
  // A 64x32 linear 32-bit surface: 256-byte rows, 8192 bytes.
  auto desc = [&](uint64_t addr, uint64_t size) {
    HvqResourceDesc d = makeDesc(Resource2D, 126, 64, 32,
                                 {HvqFlag::unitAlignment, HvqFlag::linear, HvqFlag::externalMemory});
    d.sysMemAddress = addr;
    d.sysMemSize = size;
    return d;
  };
  {
    HvqResourceDesc d = desc(address, Bytes);
    InfoHolder info(createHvqResourceInfo(d));
    ASSERT_NE(info.info, nullptr);
    // Memory passed in by the caller stays the caller's, so the info must not claim it. The clone
    // below records the same address.
    EXPECT_EQ(info->ownsSysMem, 0);
    EXPECT_EQ(info->main.sysMemPageAligned, 1);
    EXPECT_EQ(info->sysMemBlock, address);
    EXPECT_EQ(info->sysMemAligned, address);
    EXPECT_EQ(info->sysMemSize, Bytes);
    HvqResourceInfo *clone = cloneResourceInfo(*info.info);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->sysMemBlock, address);
    destroyResourceInfo(clone);
  }
  {
    // Page-aligned start, unaligned end: the system-memory layout runs.
    HvqResourceDesc d = desc(address, 8192 + 100);
    InfoHolder info(createHvqResourceInfo(d));
    ASSERT_NE(info.info, nullptr);
    EXPECT_EQ(info->main.sysMemPageAligned, 0);
    EXPECT_EQ(info->sysMemBlock, address);
    EXPECT_EQ(info->main.size, 8192u);
  }
  {
    // The start is 16 bytes past a page, which already suits 4-byte elements, so the block begins
    // there. The aligned address moves to the next page boundary, address + 4096.
    HvqResourceDesc d = desc(address + 16, 8192);
    InfoHolder info(createHvqResourceInfo(d));
    ASSERT_NE(info.info, nullptr);
    EXPECT_EQ(info->sysMemBlock, address + 16);
    EXPECT_EQ(info->sysMemAligned, address + 4096);
  }
  {
    // One byte fewer than the surface needs is refused. With 8192 bytes the same start was
    // accepted above, so this is the exact limit.
    HvqResourceDesc d = desc(address + 16, 8191);
    EXPECT_EQ(InfoHolder(createHvqResourceInfo(d)).info, nullptr);
    // The start and the size are both page-aligned here, so only the missing half of the surface
    // can cause the refusal.
    HvqResourceDesc small = desc(address, 4096);
    EXPECT_EQ(InfoHolder(createHvqResourceInfo(small)).info, nullptr);
    // The start is 2^64 - 2^32 - 4096, and adding 2^33 bytes runs past the end of the address
    // space. The upper half of this address is 0xFFFFFFFE and not all ones, so the rule tested in
    // CallerAddressWithAllOnesUpperHalf does not shorten it.
    HvqResourceDesc wrapping = desc(~uint64_t(0) - 4095 - (uint64_t(1) << 32), 1ull << 33);
    EXPECT_EQ(InfoHolder(createHvqResourceInfo(wrapping)).info, nullptr);
  }
  // By now every info that refers to this memory has left its scope, and none of them owned it.
  std::free(memory);
}

// An upper half of exactly 0xFFFFFFFF is dropped, so 0xFFFFFFFF00010000 is recorded as 0x10000.
// Any other upper half must be kept.
TEST_F(ResourceInfoTest, CallerAddressWithAllOnesUpperHalf) {
  // Never dereferenced: a page-aligned caller buffer only records its address.
  HvqResourceDesc d = makeDesc(ResourceBuffer, 341, 4096, 1,
                               {HvqFlag::unitAlignment, HvqFlag::linear, HvqFlag::externalMemory});
  d.sysMemAddress = 0xFFFFFFFF00010000ull;
  d.sysMemSize = 4096;
  InfoHolder info(createHvqResourceInfo(d));
  ASSERT_NE(info.info, nullptr);
  EXPECT_EQ(info->sysMemAddress, 0x10000u);
  EXPECT_EQ(info->sysMemBlock, 0x10000u);

  // Differs from the first address by one bit in the upper half, which is enough for the whole
  // value to be stored unchanged.
  d.sysMemAddress = 0xFFFFFFFE00010000ull;
  InfoHolder other(createHvqResourceInfo(d));
  ASSERT_NE(other.info, nullptr);
  EXPECT_EQ(other->sysMemAddress, 0xFFFFFFFE00010000ull);
}

// Follows one info through storage that the test owns: creation in the slot, cloning, destruction
// and a failed creation in the same slot.
TEST_F(ResourceInfoTest, PlacementInCallerStorage) {
  ASSERT_EQ(getResourceInfoSize(), sizeof(HvqResourceInfo));
  // One extra alignment unit, so rounding the start up still leaves room for a whole info.
  std::vector<uint8_t> storage(getResourceInfoSize() + alignof(HvqResourceInfo));
  // Rounds the address up to a multiple of the alignment, which works because an alignment is a
  // power of two. With an alignment of 8, an address ending in 3 becomes 3 + 7 = 10, and clearing
  // the low three bits gives 8.
  auto *slot = reinterpret_cast<HvqResourceInfo *>(
      (reinterpret_cast<uintptr_t>(storage.data()) + alignof(HvqResourceInfo) - 1) &
      ~uintptr_t(alignof(HvqResourceInfo) - 1));

  HvqResourceDesc desc = makeDesc(Resource2D, 126, 64, 64, {HvqFlag::unitAlignment, HvqFlag::linear});
  desc.placement = slot;
  HvqResourceInfo *info = createHvqResourceInfo(desc);
  ASSERT_EQ(info, slot);
  // Creation also marks the caller's description, so a description reused afterwards carries this
  // flag.
  EXPECT_TRUE(desc.flags.has(HvqFlag::placedInCallerMemory));
  EXPECT_TRUE(info->main.flags.has(HvqFlag::placedInCallerMemory));
  EXPECT_NE(info->main.size, 0u);

  // A clone of a placed info is a heap info of its own.
  HvqResourceInfo *clone = cloneResourceInfo(*info);
  ASSERT_NE(clone, nullptr);
  // The flag must not be copied, because the clone does not live in caller storage and is
  // destroyed as a separate object.
  EXPECT_FALSE(clone->main.flags.has(HvqFlag::placedInCallerMemory));
  destroyResourceInfo(clone);

  destroyResourceInfo(info);
  // Reading the slot after destruction is valid, as the vector still owns the bytes. Destroying a
  // placed info clears it in place.
  EXPECT_EQ(slot->main.size, 0u);
  EXPECT_EQ(slot->globalContext, nullptr);

  // A refused description must leave the slot empty as well, without flags from the attempt.
  HvqResourceDesc bad = makeDesc(ResourceCube, 126, 64, 32, {HvqFlag::unitAlignment});
  bad.placement = slot;
  EXPECT_EQ(createHvqResourceInfo(bad), nullptr);
  EXPECT_EQ(slot->main.flags.usageFlags(), 0u);
}

// Cloning copies the main surface byte for byte together with the client's tag and type, but the
// plane copies stay zeroed. Code that needs the planes has to read them from the source info.
TEST_F(ResourceInfoTest, ClonesLeaveThePlanesBehind) {
  HvqResourceDesc desc = makeDesc(Resource2D, 364, 64, 64,
                                  {HvqFlag::unitAlignment, HvqFlag::linear, HvqFlag::separatePlanes});
  desc.clientTag = 9;
  InfoHolder info(createHvqResourceInfo(desc));
  ASSERT_NE(info.info, nullptr);
  InfoHolder clone(cloneResourceInfo(*info.info));
  ASSERT_NE(clone.info, nullptr);
  EXPECT_EQ(std::memcmp(&clone->main, &info->main, sizeof(HvqTextureInfo)), 0);
  EXPECT_EQ(clone->clientTag, 9);
  EXPECT_EQ(clone->clientType, 1);
  EXPECT_EQ(clone->planes[0].size, 0u);
  EXPECT_EQ(clone->planes[1].format, 0);
}

// With true, getOrSetFlag9_6 reports the flag as 0 or 1; with false, it stores the flag and
// returns its argument unchanged. An argument of 3 sets the flag and 2 clears it, so a non-zero
// argument alone is not enough.
TEST_F(ResourceInfoTest, VirtualSlotHelpers) {
  HvqResourceInfo info{};
  EXPECT_EQ(getOrSetFlag9_6(info, true, 0), 0);
  EXPECT_EQ(getOrSetFlag9_6(info, false, 3), 3);
  EXPECT_TRUE(info.main.flags.has(HvqFlag::bit9_6));
  EXPECT_EQ(getOrSetFlag9_6(info, true, 0), 1);
  EXPECT_EQ(getOrSetFlag9_6(info, false, 2), 2);
  EXPECT_FALSE(info.main.flags.has(HvqFlag::bit9_6));
  EXPECT_EQ(defaultQuery(info), 0);
}

namespace {

// Inputs and results of one call to layoutInSystemMemory. Width, pitch and height go straight into
// the main surface, addressOffset is added to a page-aligned base, and block and size are the
// expected start and length in bytes.
struct SysMemCase {
  const char *what;
  std::vector<WaBit> wa;
  HvqResourceType type;
  HvqFormat format;
  int32_t bitsPerPixel;
  std::vector<HvqFlagBit> flags;
  uint64_t width, pitch;
  uint32_t height;
  uint64_t addressOffset;
  uint64_t block, size;
};

} // namespace

// Calls the system-memory layout directly, without the fixture, because each row needs a context
// with its own workaround bits.
TEST(SystemMemoryLayoutTest, AlignmentRules) {
  constexpr uint64_t Base = 0x10000;
  // Size alignment concerns the end of the surface, not its length. With WaBit50_0 the start 0x11
  // moves to 0x14; 20 + 16384 rounds up to 16448, and taking off the 20 leaves 16428. The override
  // row starts at offset 1 and needs 1000 bytes, so its end moves to 1024 and its size is 1023. In
  // the last row the pitch of 0 is replaced by 100 * 4 = 400, giving 800 bytes for two rows.
  const SysMemCase cases[] = {
      {"linear: no alignment", {}, Resource2D, 126, 32, {HvqFlag::linear}, 64, 256, 64, 0x10, 0x10010, 16384},
      {"1.2: base 4", {}, Resource2D, 126, 32, {HvqFlag::bit1_2}, 64, 256, 64, 0x11, 0x10014, 16384},
      {"1.2 with 50.0: size 64", {WaBit50_0}, Resource2D, 126, 32, {HvqFlag::bit1_2}, 64, 256, 64,
       0x11, 0x10014, 16428},
      {"1.2 on a page boundary", {}, Resource2D, 126, 32, {HvqFlag::bit1_2}, 64, 256, 64, 0x1000,
       0x11000, 16384},
      {"unit: element and row", {}, Resource2D, 126, 32, {HvqFlag::unitAlignment}, 64, 300, 10,
       0x2, 0x10004, 3000},
      {"unit padded: double element", {}, Resource2D, 237, 16, {HvqFlag::unitAlignment}, 64, 128,
       10, 0x2, 0x10004, 1280},
      {"override: size 64", {}, Resource2D, 126, 32, {HvqFlag::overrideAlignment}, 64, 100, 10,
       0x1, 0x10001, 1023},
      {"override buffer", {WaBit129_0}, ResourceBuffer, 341, 8, {HvqFlag::overrideAlignment}, 1000,
       1000, 1, 0x8, 0x10008, 4112},
      {"override buffer, 129.1", {WaBit129_0, WaBit129_1}, ResourceBuffer, 341, 8,
       {HvqFlag::overrideAlignment}, 1000, 1000, 1, 0x8, 0x10008, 1000},
      {"override 24-bit", {WaBit129_0}, Resource2D, 120, 24, {HvqFlag::overrideAlignment}, 100,
       300, 10, 0x8, 0x10008, 3364},
      {"override compressed", {WaBit129_0}, Resource2D, 36, 64, {HvqFlag::overrideAlignment}, 64,
       128, 10, 0x8, 0x10008, 576},
      {"pitch from the width", {}, Resource2D, 126, 32, {HvqFlag::linear}, 100, 0, 2, 0x8, 0x10008,
       800},
  };
  for (const SysMemCase &c : cases) {
    // Apart from the workaround bits, the setup keeps its defaults, so every row runs on family
    // 12.
    PlatformSetup s;
    s.wa = c.wa;
    auto ctx = makeContext(s);
    HvqResourceInfo info;
    std::memset(&info, 0, sizeof(info));
    info.globalContext = ctx.get();
    HvqTextureInfo &m = info.main;
    m.type = c.type;
    m.format = c.format;
    m.bitsPerPixel = c.bitsPerPixel;
    for (HvqFlagBit f : c.flags)
      m.flags.set(f);
    m.baseWidth = c.width;
    m.baseHeight = c.height;
    m.pitch = c.pitch;
    info.sysMemAddress = Base + c.addressOffset;
    // One mebibyte is more than any row needs, so the first call is never limited by the caller's
    // size.
    info.sysMemSize = 1 << 20;
    EXPECT_EQ(layoutInSystemMemory(info), 0) << c.what;
    EXPECT_EQ(info.sysMemBlock, c.block) << c.what;
    // The aligned address is the block rounded up to a page: 0x10010 gives 0x11000, and a block
    // already at 0x11000 stays there.
    EXPECT_EQ(info.sysMemAligned, (c.block + 4095) & ~uint64_t(4095)) << c.what;
    EXPECT_EQ(m.size, c.size) << c.what;
    // Runs the layout again with one byte too few. Together with the first call this shows that
    // the return value is 0 on success and 1 when the surface does not fit.
    info.sysMemSize = c.size - 1;
    EXPECT_EQ(layoutInSystemMemory(info), 1) << c.what;
  }
}

// Dimensions the layout's 32-bit fields cannot hold are refused, never
// laid out into an undersized surface.
TEST_F(ResourceInfoTest, DimensionsPastTheLayoutsFieldsAreRefused) {
  using HvqFlag::linear;
  using HvqFlag::tiledTall;
  using HvqFlag::unitAlignment;
  struct Case {
    const char *what;
    HvqResourceDesc desc;
  };
  // Cut down to 32 bits, a width of 2^32 + 16 would read as 16 and 2^32 as 0, and rounding a
  // height of 2^32 - 1 up would wrap to 0. The size limit is not enough for the first row: 64-byte
  // rows times 2^32 - 1 come to just under 2^38 bytes.
  const Case cases[] = {
      {"height 2^32 - 1, linear", makeDesc(Resource2D, 126, 16, 0xFFFFFFFFu, {unitAlignment, linear})},
      {"height 2^32 - 1, tiled", makeDesc(Resource2D, 126, 16, 0xFFFFFFFFu, {unitAlignment, tiledTall})},
      {"height 2^32 - 64", makeDesc(Resource2D, 126, 16, 0xFFFFFFC0u, {unitAlignment, tiledTall})},
      {"width 2^32", makeDesc(Resource2D, 126, uint64_t(1) << 32, 16, {unitAlignment, linear})},
      {"width 2^32 + 16", makeDesc(Resource2D, 126, (uint64_t(1) << 32) + 16, 16, {unitAlignment, linear})},
      {"1D width 2^32 + 100", makeDesc(Resource1D, 126, (uint64_t(1) << 32) + 100, 1, {unitAlignment, linear})},
      {"width 2^40", makeDesc(Resource2D, 126, uint64_t(1) << 40, 1, {unitAlignment, linear})},
  };
  for (const Case &c : cases) {
    HvqResourceDesc desc = c.desc;
    HvqResourceInfo *info = createHvqResourceInfo(desc);
    // An accepted description is reported with its size and pitch, which show how small the
    // surface came out. The info is then destroyed, and the loop goes on to the remaining rows.
    if (info) {
      ADD_FAILURE() << c.what << ": laid out, size " << info->main.size << " pitch " << info->main.pitch;
      destroyResourceInfo(info);
    }
  }
}
