//===- tests/memory/TextureLayoutTest.cpp - Layout worked values ----------===//
//
// Known layouts, as tables of cases: sample-aware mip rounding, mip chains,
// arrays and cubes, pitch and alignment rules, the older families' array
// pitches and volumes, auxiliary and planar surfaces, and the 64 KiB tile
// shapes of the standard sparse block layout.
//
//===----------------------------------------------------------------------===//

#include "LayoutTestSupport.h"

#include "memory/MipTail.h"
#include "memory/ResourceInfoAccessors.h"
#include "memory/Restrictions.h"

#include <gtest/gtest.h>

namespace qa::test {
namespace {

using namespace HvqFlag;

// The results match rounding an odd size up to even before scaling, then aligning. With 16 samples
// 5 counts as 6 and gives 24. With 8 samples 13 counts as 14: the width is 56, already a multiple
// of 8, and the height 28 goes up to 32.
TEST(MipAlignment, SampleAwareRounding) {
  struct Case {
    uint32_t size, align, samples, width, height;
  } cases[] = {
      {5, 4, 4, 12, 12},   // 4 samples double both: (5 * 2 + 2) rounded down to 4
      {5, 16, 2, 16, 16},  // 2 samples double only the width (12), then align 16
      {5, 0, 1, 5, 5},     // no alignment: unchanged
      {5, 4, 16, 24, 24},  // 16 samples quadruple both
      {13, 8, 8, 56, 32},  // 8 samples: width x4, height x2
      {0, 4, 1, 4, 4},     // raised to the alignment
      {100, 12, 1, 108, 108}, // alignments need not be powers of two
  };
  for (const Case &c : cases) {
    EXPECT_EQ(alignMipWidth(c.size, c.align, c.samples), c.width) << c.size << "/" << c.samples;
    EXPECT_EQ(alignMipHeight(c.size, c.align, c.samples), c.height) << c.size << "/" << c.samples;
  }
}

// Supplies a family 12 context and calculator. Tests go through create for a complete resource, or
// call allocateTexture, fillPitchAndSize or prepareAuxTexture on a bare texture info to check one
// step of the layout.
class Family12Layout : public ::testing::Test {
protected:
  InstalledContext ctx{12};
};

// LOD 1 sits below LOD 0, LOD 2 to the right of LOD 1, and LOD 3 under LOD 2. For 100 x 100, LOD
// 1's 50 texels take 64, so LOD 2 starts at byte 64 * 4 = 256. LOD 3 follows 28 rows further down,
// at 128. The pitch of 448 bytes is 112 texels.
TEST_F(Family12Layout, MipChainsPlaceLevelsInTwoColumns) {
  struct Case {
    uint64_t width;
    uint32_t height, maxLod;
    uint64_t pitch;          // bytes, 32-bit texels, linear
    uint32_t lod1Row, lod2Row, lod3Row;
    uint32_t lod2Column;     // bytes
    uint64_t minRows;        // rows of the one slice
  } cases[] = {
      // 100 + max(52, 28 + 12 + 8 + 4 + 4): LOD 2 right of LOD 1 at 64 texels.
      {100, 100, 6, 448, 100, 100, 128, 256, 156},
      // LOD 1 taller than the rest: 64 + max(32, 16).
      {64, 64, 2, 256, 64, 64, 0, 128, 96},
      // One level below LOD 0: the width is LOD 0's alone.
      {16, 16, 1, 64, 16, 0, 0, 0, 32},
      // Two levels below: LOD 1 and LOD 2 side by side set the width.
      {16, 16, 2, 128, 16, 16, 0, 64, 32},
  };
  for (const Case &c : cases) {
    HvqResourceDesc d = textureDesc(Resource2D, fmt::R32, c.width, c.height, {linear});
    d.maxLod = c.maxLod;
    InfoPtr info = create(d);
    ASSERT_TRUE(info);
    const HvqTextureInfo &t = info->main;
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " lods " << c.maxLod);
    EXPECT_EQ(t.pitch, c.pitch);
    // A single slice needs no distance to a next one, so the array pitch stays 0.
    EXPECT_EQ(t.arrayPitchRows, 0u);
    EXPECT_EQ(t.lodOffset[0], 0u);
    EXPECT_EQ(t.lodOffset[1], c.lod1Row * t.pitch);
    // Levels beyond maxLod are not compared; their zeros in the table are fillers.
    if (c.maxLod >= 2) {
      EXPECT_EQ(t.lodOffset[2], c.lod2Row * t.pitch + c.lod2Column);
    }
    if (c.maxLod >= 3) {
      EXPECT_EQ(t.lodOffset[3], c.lod3Row * t.pitch + c.lod2Column);
    }
    // The size is checked as a window, because padding and alignment may add to the rows the
    // levels need: at least minRows, and less than two more rows plus 4096 bytes.
    EXPECT_GE(t.size, c.minRows * t.pitch);
    EXPECT_LT(t.size, (c.minRows + 2) * t.pitch + 4096);
  }
}

// Depth and colour treat samples differently. Depth samples widen and heighten each level, so 5
// becomes 12 both ways. Colour samples are stored as extra slices, so the size keeps its
// one-sample alignment and the slice count grows.
TEST_F(Family12Layout, MultisampleDepthRowsDouble) {
  // A 4-sample depth surface of height 5: each level's 5 rows become 12.
  HvqResourceDesc d = textureDesc(Resource2D, fmt::R32, 5, 5, {depthSurface, tiledTall});
  d.samples = 4;
  InfoPtr info = create(d);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->main.verticalAlignment, 4u);
  EXPECT_EQ(getMipHeight(*info, 0), 12u);
  EXPECT_EQ(getMipWidth(*info, 0), 12u);
  // A 2-sample colour surface keeps its width: the samples are slices.
  HvqResourceDesc colour = textureDesc(Resource2D, fmt::R32, 5, 5, {tiledTall});
  colour.samples = 2;
  info = create(colour);
  ASSERT_TRUE(info);
  EXPECT_EQ(getMipWidth(*info, 0), alignMipWidth(5, info->main.horizontalAlignment, 1));
  // 5 rows aligned to 4 give 8, and two samples need two such slices, hence the lower bound on the
  // size.
  EXPECT_EQ(info->main.arrayPitchRows, 8u);
  EXPECT_GE(info->main.size, 2 * 8 * info->main.pitch);
}

TEST_F(Family12Layout, ArraysCubesAndVolumes) {
  HvqResourceDesc array = textureDesc(Resource2D, fmt::R32, 64, 64, {tiledTall});
  array.arraySize = 4;
  array.maxLod = 3;
  InfoPtr a = create(array);
  ASSERT_TRUE(a);
  const HvqTextureInfo &t = a->main;
  EXPECT_EQ(t.lockSlicePitch, uint64_t(t.arrayPitchRows) * t.pitch);
  HvqOffsetRequest r{};
  r.requestFlags = HvqWantLockOffset;
  r.arraySlice = 3;
  r.lod = 2;
  r.cubeFace = 7;
  ASSERT_EQ(getSubresourceOffset(*a, r), 0);
  // Slices repeat the whole mip chain, so the level's offset inside a slice and the slice step
  // simply add up.
  EXPECT_EQ(r.lockOffset, t.lodOffset[2] + 3 * t.lockSlicePitch);

  HvqResourceDesc cube = textureDesc(ResourceCube, fmt::R32, 32, 32, {tiledTall});
  cube.arraySize = 2;
  InfoPtr c = create(cube);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->main.renderSlicePitch, uint64_t(c->main.arrayPitchRows) * c->main.pitch);
  // The request holds inputs and results together; a fresh one keeps flags and values of the
  // previous query out of this one.
  r = HvqOffsetRequest{};
  r.requestFlags = HvqWantRenderOffset | HvqWantLockOffset;
  r.arraySlice = 1;
  r.cubeFace = 2;
  ASSERT_EQ(getSubresourceOffset(*c, r), 0);
  // Faces count as slices: cube 1, face 2 is slice 1 * 6 + 2 = 8.
  EXPECT_EQ(r.lockOffset, 8 * c->main.lockSlicePitch);
  EXPECT_EQ(r.requestFlags, HvqWantRenderOffset | HvqWantLockOffset);
  // This sum equals the lock offset only because LOD 0 starts in the first tile column. Further
  // right, each tile adds its full size to the render offset but only its width in bytes to the
  // lock offset.
  EXPECT_EQ(r.renderOffset + r.renderY * c->main.pitch + r.renderX, r.lockOffset);

  // Tall-tiled volume: the array pitch is whole tile rows.
  HvqResourceDesc volume = textureDesc(Resource3D, fmt::R32, 40, 40, {tiledTall});
  volume.depth = 3;
  InfoPtr v = create(volume);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->main.arrayPitchRows % 32, 0u);
  EXPECT_GE(v->main.size, 3 * uint64_t(v->main.arrayPitchRows) * v->main.pitch);
  // A 64 KiB-tiled volume is sized in slabs of the tile's depth.
  HvqResourceDesc slabs = textureDesc(Resource3D, fmt::R8, 64, 32, {tiled64K, tiledTall});
  slabs.depth = 64;
  InfoPtr s = create(slabs);
  ASSERT_TRUE(s);
  // 64 slices at 32 per tile make two slabs of one tile. Slice 63 is therefore in the second slab,
  // at offset 65536, with 63 - 32 = 31 left over as z.
  EXPECT_EQ(s->main.size, 2 * 65536u);
  r = HvqOffsetRequest{};
  r.requestFlags = HvqWantRenderOffset;
  r.depthSlice = 63;
  ASSERT_EQ(getSubresourceOffset(*s, r), 0);
  EXPECT_EQ(r.renderOffset, 65536u);
  EXPECT_EQ(r.renderZ, 31u);
}

// A separate stencil surface becomes stencil-tiled even when linear is asked for. Two rows are
// stored as one of double width, so the 64 x 64 bytes keep their total: 128 * 32 = 4096.
TEST_F(Family12Layout, SeparateStencilPairsRows) {
  HvqResourceDesc d = textureDesc(Resource2D, fmt::R8, 64, 64, {separateStencil, linear});
  InfoPtr info = create(d);
  ASSERT_TRUE(info);
  const HvqTextureInfo &t = info->main;
  EXPECT_TRUE(t.flags.has(tiledStencil));
  EXPECT_EQ(t.pitch, 128u);  // 64 texels doubled
  EXPECT_EQ(t.size, 4096u);  // 32 rows of 128 bytes
}

// The extra rows depend on the pitch. At 64 texels both formats have pitches well above 16 bytes,
// so ceil(16 / pitch) is 1 and the total is 64 + 1 + 1 = 66, already even.
TEST_F(Family12Layout, PaddedAndOddElementSizesGetSpareRows) {
  for (HvqFormat f : {fmt::R48, fmt::R96}) {
    InfoPtr info = create(textureDesc(Resource2D, f, 64, 64, {linear}));
    ASSERT_TRUE(info);
    // 64 rows + ceil(16 / pitch) + 1, rounded up to even.
    uint64_t rows = 64 + 2;
    EXPECT_GE(info->main.size, rows * info->main.pitch) << f;
  }
}

// 16384 rows times 262144 bytes is 2^14 * 2^18 = 2^32, which is 0 in 32 bits. LOD 2 then adds LOD
// 1's width, 8192 texels of 16 bytes.
TEST_F(Family12Layout, LargeSurfacesUse64BitRowTerms) {
  // 16384 rows of 256 KiB: LOD 2 sits 2^32 bytes down, not on LOD 0.
  HvqResourceDesc d = textureDesc(Resource2D, fmt::R128, 16384, 16384, {linear});
  d.maxLod = 2;
  InfoPtr info = create(d);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->main.pitch, 262144u);
  EXPECT_EQ(info->main.lodOffset[1], uint64_t(1) << 32);
  EXPECT_EQ(info->main.lodOffset[2], (uint64_t(1) << 32) + 8192 * 16);
}

// Separates the results of the layout entry point: 0 for a finished layout, 1 for a request that
// does not fit, 2 for these resource types, which get no layout. Failures leave the size or pitch
// checked here at 0.
TEST_F(Family12Layout, LayoutEntryResults) {
  HvqTextureCalc &calc = ctx.calc();
  for (int32_t type : {0, 7, 28, 29, 31}) {
    HvqTextureInfo t = textureInfo(HvqResourceType(type), fmt::R32, 16, 16, {linear});
    EXPECT_EQ(allocateTexture(calc, t), 2) << type;
    EXPECT_EQ(t.size, 0u);
  }
  // A buffer of 3 rows of 1 GiB: the combined row passes the 2 GiB pitch.
  HvqTextureInfo buffer = textureInfo(ResourceBuffer, fmt::R8, uint64_t(1) << 30, 1, {linear});
  buffer.arraySize = 3;
  EXPECT_EQ(allocateTexture(calc, buffer), 1);
  EXPECT_EQ(buffer.pitch, 0u);
  // The same struct is laid out again after the refusal. One row of 1 GiB is within the pitch
  // limit that three combined rows, 3 GiB, exceed.
  buffer.arraySize = 1;
  EXPECT_EQ(allocateTexture(calc, buffer), 0);
  EXPECT_EQ(buffer.pitch, uint64_t(1) << 30);
}

// Checks the last layout step on its own. When a power of two is demanded, the pitch goes up to
// the next one and an exact one such as 4096 stays. The base alignment must satisfy both the
// texture and the restriction.
TEST_F(Family12Layout, PitchAndAlignmentFinalisation) {
  HvqTextureCalc &calc = ctx.calc();
  struct PitchCase {
    uint64_t pitch, expected;
  } pitches[] = {{3000, 4096}, {129, 256}, {4096, 4096}, {5000, 8192}};
  for (const PitchCase &c : pitches) {
    HvqTextureInfo t = textureInfo(Resource2D, fmt::R32, 16, 16, {tiledTall});
    t.tileMode = 2;
    HvqResourceRestrictions r{};
    r.powerOfTwoPitch = 1;
    r.maxPitch = uint64_t(1) << 31;
    ASSERT_EQ(fillPitchAndSize(calc, t, c.pitch, 32, r), 0);
    EXPECT_EQ(t.pitch, c.expected) << c.pitch;
  }
  // The result is the least common multiple, not the larger value: 4 and 3 give 12, while 24576 is
  // already 6 * 4096. A texture value of 0 takes the restriction's. 0xC0000000 and 5 share no
  // factor, so their multiple exceeds 32 bits; the call returns 1 and keeps the old alignment.
  struct AlignCase {
    uint32_t texture, restriction, expected;
    int32_t result;
  } aligns[] = {
      {65536, 4096, 65536, 0}, {24576, 4096, 24576, 0}, {4, 3, 12, 0},
      {0, 4096, 4096, 0},      {4096, 65536, 65536, 0}, {0xC0000000u, 5, 0xC0000000u, 1},
  };
  for (const AlignCase &c : aligns) {
    HvqTextureInfo t = textureInfo(Resource2D, fmt::R32, 16, 16, {linear});
    t.baseAlignment = c.texture;
    HvqResourceRestrictions r{};
    r.baseAlignment = c.restriction;
    r.pitchAlignment = 64;
    EXPECT_EQ(fillPitchAndSize(calc, t, 64, 16, r), c.result) << c.texture << "/" << c.restriction;
    EXPECT_EQ(t.baseAlignment, c.expected) << c.texture << "/" << c.restriction;
  }
}

// Pitch times rows must be tested for overflow before it is compared with the limit. A product of
// 2^64 wraps to 0 and would pass as tiny, and 2^63 would look negative in a signed comparison.
TEST_F(Family12Layout, SizesAreCheckedAndComparedUnsigned) {
  HvqTextureCalc &calc = ctx.calc();
  HvqResourceRestrictions r{};
  // With an alignment of 1 the pitch is used as given, so the products in the table are exact.
  r.pitchAlignment = 1;
  struct Case {
    uint64_t pitch, rows;
  } cases[] = {
      {uint64_t(1) << 33, uint64_t(1) << 30}, // 2^63: negative as a signed size
      {uint64_t(1) << 40, uint64_t(1) << 24}, // 2^64: wraps to 0
      {uint64_t(1) << 20, (uint64_t(1) << 18) + 1}, // just above 256 GiB
  };
  for (const Case &c : cases) {
    HvqTextureInfo t = textureInfo(Resource2D, fmt::R8, 16, 16, {linear});
    EXPECT_EQ(fillPitchAndSize(calc, t, c.pitch, c.rows, r), 1) << c.pitch << " x " << c.rows;
    EXPECT_EQ(t.size, 0u);
  }
  // Exactly 2^20 * 2^18 = 2^38 bytes, 256 GiB, is still accepted: the limit is inclusive.
  HvqTextureInfo fits = textureInfo(Resource2D, fmt::R8, 16, 16, {linear});
  EXPECT_EQ(fillPitchAndSize(calc, fits, uint64_t(1) << 20, uint64_t(1) << 18, r), 0);
  EXPECT_EQ(fits.size, uint64_t(1) << 38);
}

// The pitch reveals which path ran: 0 means the one-row 1D layout, any other value the 2D layout.
// Families 8, 12 and 14 take the first, 9 and 11 the second.
TEST(TextureCalcClasses, FamiliesWithoutAClassUseTheDefault) {
  // The default class lays 1D textures out as one row without a pitch; the
  // older families route them through the 2D layout.
  struct Case {
    int32_t family;
    bool ownOneDimensional;
  } cases[] = {{8, true}, {9, false}, {11, false}, {12, true}, {14, true}};
  for (const Case &c : cases) {
    // Created inside the loop, so each family's context is gone before the next is installed.
    InstalledContext ctx(c.family);
    HvqTextureInfo t = textureInfo(Resource1D, fmt::R32, 100, 1, {linear});
    ASSERT_EQ(allocateTexture(ctx.calc(), t), 0) << c.family;
    EXPECT_EQ(t.pitch == 0, c.ownOneDimensional) << c.family;
  }
}

//===-- Mip tail ------------------------------------------------------------===//

TEST_F(Family12Layout, MipTailStartAndSlots) {
  struct Case {
    HvqFlagBit tiling;
    uint32_t samples, width, maxLod, tailStart;
    uint32_t slotOffsets[3]; // of tailStart, tailStart + 1, tailStart + 2
  } cases[] = {
      // 4 KiB tiles of 32-bit texels: the tail starts at 16 x 16 in slot 4.
      {tiled4K, 1, 512, 9, 5, {2048, 1536, 1280}},
      // 64 KiB tiles, 4 samples: slots start at 2.
      {tiled64K, 4, 256, 8, 3, {8192, 4096, 2048}},
      // 64 KiB tiles, one sample: 64 x 64 fits the tail, slot 0.
      {tiled64K, 1, 512, 9, 3, {32768, 16384, 8192}},
      // A texture that already fits the tail starts it at LOD 0.
      {tiled64K, 1, 64, 6, 0, {32768, 16384, 8192}},
  };
  for (const Case &c : cases) {
    HvqResourceDesc d = textureDesc(Resource2D, fmt::R32, c.width, c.width, {c.tiling, tiledTall});
    d.samples = c.samples;
    d.maxLod = c.maxLod;
    InfoPtr info = create(d);
    ASSERT_TRUE(info) << c.width;
    HvqTextureInfo &t = info->main;
    ASSERT_EQ(t.mipTailStartLod, c.tailStart) << c.width;
    for (uint32_t i = 0; i < 3; ++i)
      EXPECT_EQ(ctx.calc().getMipTailSlotOffset(t, c.tailStart + i), c.slotOffsets[i])
          << c.width << " lod " << c.tailStart + i;
  }
  // The tail start alone: one slice is LOD 0 rounded up to the tile height.
  HvqResourceDesc small = textureDesc(Resource2D, fmt::R32, 64, 64, {tiled64K, tiledTall});
  small.maxLod = 6;
  InfoPtr info = create(small);
  ASSERT_TRUE(info);
  // 64 rows rounded up to the 128-row tile make one tile, which holds all seven levels.
  EXPECT_EQ(info->main.size, 65536u);
}

// Levels in the tail share one tile, so they return the same render offset and differ only in x,
// in bytes, and y, in rows. LOD 5 is 16 x 16 texels: starting at byte 64, it covers 64 bytes and
// ends at the edge of the 128-byte tile.
TEST_F(Family12Layout, TailLevelsRenderAtTheirSlotPositions) {
  HvqResourceDesc d = textureDesc(Resource2D, fmt::R32, 512, 512, {tiled4K, tiledTall});
  d.maxLod = 9;
  InfoPtr info = create(d);
  ASSERT_TRUE(info);
  struct Case {
    uint32_t lod, x, y;
  } cases[] = {{5, 64, 0}, {6, 32, 16}, {7, 0, 24}, {8, 0, 16}, {9, 32, 8}};
  uint64_t tailTile = 0;
  for (const Case &c : cases) {
    HvqOffsetRequest r{};
    r.requestFlags = HvqWantRenderOffset;
    r.lod = c.lod;
    r.cubeFace = 7;
    ASSERT_EQ(getSubresourceOffset(*info, r), 0) << c.lod;
    EXPECT_EQ(r.renderX, c.x) << c.lod;
    EXPECT_EQ(r.renderY, c.y) << c.lod;
    // LOD 5 must stay the first row of the table, because the later levels are compared with the
    // tile offset stored here.
    if (c.lod == 5)
      tailTile = r.renderOffset;
    EXPECT_EQ(r.renderOffset, tailTile) << c.lod;
    EXPECT_EQ(tailTile % 4096, 0u);
  }
}

// For 64 KiB tiles the 2D slot is the base-2 logarithm of the sample count: 1 gives 0, 16 gives 4.
// Under Family12, 4 KiB tiles start at 4 whatever the samples. The newer rules move multisampled
// 2D surfaces further on, to 11 at 16 samples, but type 3 stays at 4.
TEST(MipTailSlots, FirstSlotByTileKindAndSamples) {
  using R = MipTailRule;
  struct Case {
    MipTailRule rule;
    int32_t type;
    bool tiled4K;
    uint32_t samples, slot;
  } cases[] = {
      {R::Family12, 2, false, 1, 0},  {R::Family12, 2, false, 2, 1}, {R::Family12, 2, false, 4, 2},
      {R::Family12, 2, false, 8, 3},  {R::Family12, 2, false, 16, 4}, {R::Family12, 2, true, 1, 4},
      {R::Family12, 2, true, 4, 4},   {R::Family12, 1, true, 1, 4},  {R::Family12, 3, false, 1, 0},
      {R::Family13, 2, true, 1, 4},   {R::Family13, 2, true, 2, 5},  {R::Family13, 4, true, 4, 8},
      {R::Family13, 2, true, 8, 10},  {R::Family13, 2, true, 16, 11}, {R::Family13, 2, false, 8, 3},
      {R::Later, 2, true, 16, 11},    {R::Later, 3, true, 16, 4},    {R::Later, 1, false, 1, 0},
  };
  for (const Case &c : cases) {
    // The two tile flags are opposites here, so a shape names exactly one tile size.
    MipTailShape shape{c.rule, c.type, 32, c.tiled4K, !c.tiled4K, c.samples};
    EXPECT_EQ(mipTailFirstSlot(shape), c.slot)
        << int(c.rule) << " type " << c.type << " 4K " << c.tiled4K << " samples " << c.samples;
  }
  // The family number alone does not select the rule: family 13 uses its own only when the second
  // argument is true, and otherwise keeps that of family 12.
  EXPECT_EQ(mipTailRuleFor(12, true), MipTailRule::Family12);
  EXPECT_EQ(mipTailRuleFor(13, false), MipTailRule::Family12);
  EXPECT_EQ(mipTailRuleFor(13, true), MipTailRule::Family13);
  EXPECT_EQ(mipTailRuleFor(15, true), MipTailRule::Later);
}

// Slots 0 to 10 have the same place under both rules; the last four run backwards, so 11 pairs
// with 14 and 12 with 13. Code that takes a slot position from one rule and applies it to the
// other would be right for large levels and wrong for the smallest.
TEST(MipTailSlots, NewerTwoDimensionalTailReversesTheLastSlots) {
  for (int32_t bits : {8, 16, 32, 64, 128, 96}) {
    MipTailShape older{MipTailRule::Family12, 2, bits, false, true, 1};
    MipTailShape newer{MipTailRule::Family13, 2, bits, false, true, 1};
    for (uint32_t slot = 0; slot < 15; ++slot) {
      uint32_t mirrored = slot < 11 ? slot : slot == 11 ? 14 : 25 - slot;
      uint32_t ox = 99, oy = 99, oz = 99, nx = 99, ny = 99, nz = 99;
      ASSERT_TRUE(mipTailSlotPosition(older, mirrored, ox, oy, oz));
      ASSERT_TRUE(mipTailSlotPosition(newer, slot, nx, ny, nz));
      EXPECT_EQ(nx, ox) << bits << " slot " << slot;
      EXPECT_EQ(ny, oy) << bits << " slot " << slot;
    }
  }
  // Byte offsets: 14 slots on the newer 2D tail, 15 on the later one.
  MipTailShape later{MipTailRule::Later, 2, 32, false, true, 1};
  MipTailShape family13{MipTailRule::Family13, 1, 32, false, true, 1};
  // The reversal shows in the byte offsets too: under Later, slot 11 is at 0 and slot 14 at 192.
  EXPECT_EQ(mipTailSlotOffset(later, 11), 0u);
  EXPECT_EQ(mipTailSlotOffset(later, 14), 192u);
  EXPECT_EQ(mipTailSlotOffset(family13, 13), 64u);
  EXPECT_EQ(mipTailSlotOffset(family13, 14), 0u);
  uint32_t x = 7, y = 7, z = 7;
  // A slot past the end returns false and leaves the coordinates as they were. Offset 0 is no sign
  // of failure, since real slots have it as well; only the result of mipTailSlotPosition tells a
  // missing slot apart.
  EXPECT_FALSE(mipTailSlotPosition(later, 15, x, y, z));
  EXPECT_EQ(x, 7u);
  MipTailShape buffer{MipTailRule::Family12, 6, 32, false, true, 1};
  EXPECT_FALSE(mipTailSlotPosition(buffer, 0, x, y, z));
  EXPECT_EQ(mipTailSlotOffset(buffer, 0), 0u);
}

//===-- Families 9 to 11 --------------------------------------------------===//

TEST(OlderFamilyLayout, ArrayPitchOfFamily9) {
  InstalledContext ctx(9);
  struct Case {
    uint32_t maxLod, rows;
    uint8_t spacingLod0;
  } cases[] = {{0, 64, 1}, {1, 144, 0}};
  for (const Case &c : cases) {
    HvqResourceDesc d = textureDesc(Resource2D, fmt::R32, 64, 64, {linear});
    d.arraySize = 2;
    d.maxLod = c.maxLod;
    InfoPtr info = create(d);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->main.verticalAlignment, 4u);
    EXPECT_EQ(info->main.arraySpacingLod0, c.spacingLod0);
    EXPECT_EQ(info->main.lockSlicePitch, c.rows * info->main.pitch) << c.maxLod;
    EXPECT_EQ(info->main.reservedLod, -1);
  }
}

// The order matters: dividing 66 by 6 first would give 11 block rows, one too few for the slice
// step. Note the units: arrayPitchRows counts texel rows, 72, while the slice pitch is built from
// the 12 block rows.
TEST(OlderFamilyLayout, Family11RoundsOddBlockRowsBeforeDividing) {
  InstalledContext ctx(11);
  // 6-row blocks, 66 rows: aligned to 72 (12 = 2 blocks), then 12 block rows.
  HvqTextureInfo t = textureInfo(Resource2D, 249, 60, 66, {tiledTall});
  t.arraySize = 2;
  ASSERT_EQ(allocateTexture(ctx.calc(), t), 0);
  EXPECT_EQ(t.verticalAlignment, 6u);
  EXPECT_EQ(t.arrayPitchRows, 72u);
  EXPECT_EQ(t.lockSlicePitch, 12 * t.pitch);
}

// Leaving out LOD 0 may remove only whole tile rows, so that the other levels keep their position
// inside a tile. LOD 1 starts in the tile row at 96, so 3 * 32 = 96 rows are cut, not all of LOD
// 0's 100.
TEST(OlderFamilyLayout, Family11OmittedLod0StartsAtLod1sTileRow) {
  InstalledContext ctx(11);
  HvqTextureInfo full = textureInfo(Resource2D, fmt::R32, 256, 100, {tiledTall});
  full.maxLod = 3;
  // Copied before either layout runs, so the two textures differ only in the flag.
  HvqTextureInfo omitted = full;
  omitted.flags.set(omitLod0);
  ASSERT_EQ(allocateTexture(ctx.calc(), full), 0);
  ASSERT_EQ(allocateTexture(ctx.calc(), omitted), 0);
  uint64_t tileRow = 32 * full.pitch;
  uint64_t cut = tileRow * (full.lodOffset[1] / tileRow);
  EXPECT_EQ(cut, 96 * full.pitch);
  EXPECT_EQ(omitted.size, full.size - cut);
  // What remains of LOD 1's offset is its distance into its tile row; later levels move up by the
  // same cut.
  EXPECT_EQ(omitted.lodOffset[1], full.lodOffset[1] % tileRow);
  EXPECT_EQ(omitted.lodOffset[3], full.lodOffset[3] - cut);
  // LOD 0 is gone: it cannot be asked for.
  HvqOffsetRequest r{};
  r.requestFlags = HvqWantLockOffset;
  r.cubeFace = 7;
  // The request still names LOD 0, the default. It is refused although maxLod is 3, so callers
  // must start at LOD 1.
  EXPECT_EQ(computeSubresourceOffsets(ctx.calc(), omitted, r), 1);
  r.lod = 1;
  EXPECT_EQ(computeSubresourceOffsets(ctx.calc(), omitted, r), 0);
  EXPECT_EQ(r.lockOffset, omitted.lodOffset[1]);
}

// Offsets must be counted in control rows, not texel rows. LOD 0 takes 768 / 32 = 24 rows and 1024
// / 8 = 128 elements of 4 bytes. LOD 1 is half as wide, so LOD 2 starts 256 bytes to its right;
// LOD 2's 192 / 32 = 6 rows take 8, which puts LOD 3 at row 32.
TEST(OlderFamilyLayout, Family11ControlSurfaceLevelsUseTheControlRows) {
  InstalledContext ctx(11);
  // 1024 x 768 of 32-bit texels: 128 control elements a row, 768 / 32 rows.
  HvqResourceDesc d = textureDesc(Resource2D, fmt::R32, 1024, 768, {controlSurface, tiledTall});
  d.maxLod = 4;
  d.arraySize = 2;
  InfoPtr info = create(d);
  ASSERT_TRUE(info);
  const HvqTextureInfo &t = info->main;
  ASSERT_TRUE(t.flags.has(controlSurfaceCompressed));
  EXPECT_EQ(t.pitch, 512u);
  EXPECT_EQ(t.lodOffset[1], 24 * t.pitch);
  EXPECT_EQ(t.lodOffset[2], 24 * t.pitch + 256);
  EXPECT_EQ(t.lodOffset[3], 32 * t.pitch + 256);
  // arrayPitchRows is still in texel rows, so it is divided by 32 before it meets the control
  // pitch.
  EXPECT_EQ(t.lockSlicePitch, uint64_t(t.arrayPitchRows / 32) * t.pitch);
  // The smallest level of the last slice must begin inside the allocation.
  EXPECT_LT(t.lockSlicePitch + t.lodOffset[4], t.size);
}

// Level n places 2^n slices next to each other. LOD 1 is 8 x 8 with 4 slices, so slice 3 is one
// row of slices down, 8 * 64 bytes, and one to the right, 32 bytes. LOD 2 begins after LOD 1's two
// rows of slices, at 128 + 16 = 144.
TEST(OlderFamilyLayout, LegacyVolumesKeepSlicesSideBySide) {
  InstalledContext ctx(9);
  HvqResourceDesc d = textureDesc(Resource3D, fmt::R32, 16, 16, {linear});
  d.depth = 8;
  d.maxLod = 2;
  InfoPtr info = create(d);
  ASSERT_TRUE(info);
  const HvqTextureInfo &t = info->main;
  EXPECT_EQ(t.pitch, 64u);
  EXPECT_EQ(t.offsetArea[1], 128 * t.pitch); // LOD 0: 8 slices of 16 rows
  EXPECT_EQ(t.lockSlicePitch, 16 * t.pitch);
  struct Case {
    uint32_t lod, z;
    uint64_t offset;
  } cases[] = {
      {0, 5, 5 * 16 * 64},
      {1, 0, 128 * 64},
      {1, 1, 128 * 64 + 32},          // second of a row of two
      {1, 3, 128 * 64 + 8 * 64 + 32}, // LOD 1 holds 4 slices as two rows of two
      {2, 1, 144 * 64 + 16},
  };
  for (const Case &c : cases) {
    HvqOffsetRequest r{};
    r.requestFlags = HvqWantLockOffset;
    r.lod = c.lod;
    r.depthSlice = c.z;
    ASSERT_EQ(getSubresourceOffset(*info, r), 0);
    EXPECT_EQ(r.lockOffset, c.offset) << c.lod << "/" << c.z;
    // The reported depth pitch is the same for each level, but only LOD 0 steps by it: at LOD 1,
    // slice 1 is just 32 bytes after slice 0. Ask for each slice's offset below LOD 0.
    EXPECT_EQ(r.lockDepthPitch, t.lockSlicePitch);
  }
}

//===-- Auxiliary and planar surfaces -------------------------------------===//

TEST_F(Family12Layout, AuxiliarySurfacePreparation) {
  HvqTextureInfo hiz = textureInfo(Resource2D, fmt::R32, 64, 64, {hierDepth, depthSurface});
  hiz.arraySize = 3;
  ASSERT_EQ(prepareAuxTexture(ctx.calc(), hiz), 0);
  EXPECT_EQ(hiz.format, 341);
  EXPECT_EQ(hiz.bitsPerPixel, 8);
  EXPECT_EQ(hiz.arraySize, 3u);
  EXPECT_EQ(hiz.horizontalAlignment, 16u);
  EXPECT_EQ(hiz.verticalAlignment, 4u);
  EXPECT_TRUE(hiz.flags.has(tiledTall));

  struct Control {
    uint32_t samples;
    HvqFormat format;
    int32_t bits;
  } controls[] = {{2, 107, 8}, {4, 107, 8}, {8, 192, 32}, {16, 346, 64}};
  for (const Control &c : controls) {
    HvqTextureInfo mcs = textureInfo(Resource2D, fmt::R32, 64, 64, {controlSurface, linear});
    mcs.samples = c.samples;
    ASSERT_EQ(prepareAuxTexture(ctx.calc(), mcs), 0);
    EXPECT_EQ(mcs.format, c.format) << c.samples;
    EXPECT_EQ(mcs.bitsPerPixel, c.bits) << c.samples;
    // The samples are now encoded in the element, so the surface itself is single-sampled, and it
    // gives up the linear tiling it was asked for.
    EXPECT_EQ(mcs.samples, 1u);
    EXPECT_FALSE(mcs.flags.has(linear));
  }

  HvqTextureInfo tooWide = textureInfo(Resource2D, fmt::R32, 32768, 64, {hierDepth});
  EXPECT_EQ(prepareAuxTexture(ctx.calc(), tooWide), 1);
  // The one flag set names no kind of auxiliary surface, so there is nothing to prepare and the
  // call returns 1.
  HvqTextureInfo onlyTiledResource = textureInfo(Resource2D, fmt::R32, 64, 64,
                                                 {tiledResourceAlignment});
  EXPECT_EQ(prepareAuxTexture(ctx.calc(), onlyTiledResource), 1);
}

// When both hierarchical depth and compression control are requested, depth decides the format.
// Its height is 768 + 384 = 1152 rows, halved to 576, and its pitch is one byte per texel. The
// control surface instead keeps the main format and base height, with a pitch of 1024 / 8 = 128.
TEST_F(Family12Layout, SeparateAuxiliarySurfacesFollowTheMainSurface) {
  struct Case {
    std::initializer_list<HvqFlagBit> flags;
    HvqFormat auxFormat;
    uint64_t auxPitch;
    uint32_t auxHeight;
  } cases[] = {
      // Compression control: one byte column per 8 texels, a sixteenth of the rows.
      {{controlSurface, separateAux, tiledTall}, fmt::R32, 128, 768},
      // Hierarchical depth: 768 + max(384, 192 + 96 + ...) rows, halved.
      {{hierDepth, depthSurface, controlSurface, separateAux, tiledTall}, 341, 1024, 576},
  };
  for (const Case &c : cases) {
    HvqResourceDesc d = textureDesc(Resource2D, fmt::R32, 1024, 768, c.flags);
    d.maxLod = 3;
    InfoPtr info = create(d);
    ASSERT_TRUE(info) << c.auxFormat;
    const HvqTextureInfo &aux = info->aux;
    EXPECT_EQ(aux.format, c.auxFormat);
    EXPECT_EQ(aux.pitch, c.auxPitch);
    EXPECT_EQ(aux.baseHeight, c.auxHeight);
    EXPECT_GT(aux.size, 0u);
    // The auxiliary data follows the main surface directly, so its offset is the main size and the
    // total is the plain sum.
    EXPECT_EQ(getAuxOffset(*info, 0), info->main.size);
    EXPECT_EQ(getTotalSize(*info), info->main.size + aux.size);
    EXPECT_EQ(getAuxAwarePitchInTiles(*info), c.auxPitch / 128);
  }
}

// Chroma starts after the luma rows, which most of these formats align to 16: 100 becomes 112.
// With half-height chroma, 50 rows take 64, so the second chroma plane is at 112 + 64 = 176.
// Formats 353 and 355 differ only in which plane comes first. The interleaved ones start right at
// row 100.
TEST_F(Family12Layout, PlanarChromaRows) {
  struct Case {
    HvqFormat format;
    uint32_t height;
    uint64_t plane2Row, plane3Row;
  } cases[] = {
      {353, 100, 176, 112}, // planes of a16(50) rows, the third plane first
      {355, 100, 112, 176},
      {335, 100, 112, 224}, // three planes of 112 rows
      {359, 100, 112, 144}, // quarter-height chroma: a16(25) rows
      {364, 100, 100, 100}, // one interleaved chroma plane
      {365, 100, 100, 100},
  };
  for (const Case &c : cases) {
    HvqResourceDesc d = textureDesc(Resource2D, c.format, 128, c.height, {linear});
    InfoPtr info = create(d);
    ASSERT_TRUE(info) << c.format;
    EXPECT_EQ(getPlaneOffsetEntry(*info, 1), 0u) << c.format;
    EXPECT_EQ(getPlaneOffsetEntry(*info, 2), c.plane2Row) << c.format;
    EXPECT_EQ(getPlaneOffsetEntry(*info, 3), c.plane3Row) << c.format;
    HvqOffsetRequest r{};
    r.requestFlags = HvqWantLockOffset;
    r.plane = 2;
    ASSERT_EQ(getSubresourceOffset(*info, r), 0);
    // Rows times pitch is enough here because these planes begin at column 0; the general sum,
    // with planeX, is in PlanarSlicesAndPlanes.
    EXPECT_EQ(r.lockOffset, c.plane2Row * info->main.pitch);
    EXPECT_LT(r.lockOffset, info->main.size);
  }
}

// Each plane must begin on a tile boundary, so heights round up to 256 before they are added.
// Three planes need 768 rows and the two of format 365 need 512; its plane 3 entry repeats plane
// 2's row.
TEST_F(Family12Layout, TileAlignedPlanesStackWholeTiles) {
  // 64 KiB tiles of 8-bit texels are 256 rows: each 64-row plane takes one
  // tile row, so the chroma planes sit at rows 256 and 512, not both at 256.
  struct Case {
    HvqFormat format;
    uint64_t plane2Row, plane3Row, rows;
  } cases[] = {{335, 256, 512, 768}, {353, 512, 256, 768}, {365, 256, 256, 512}};
  for (const Case &c : cases) {
    HvqTextureInfo t =
        textureInfo(Resource2D, c.format, 64, 64, {tiled64K, tiledTall, planarTileAligned});
    ASSERT_EQ(allocateTexture(ctx.calc(), t), 0) << c.format;
    EXPECT_TRUE(t.flags.has(separatePlanes));
    EXPECT_EQ(t.planeY[2], c.plane2Row) << c.format;
    EXPECT_EQ(t.planeY[3], c.plane3Row) << c.format;
    EXPECT_EQ(t.size, c.rows * t.pitch) << c.format;
  }
}

TEST_F(Family12Layout, PlanarSlicesAndPlanes) {
  HvqResourceDesc d = textureDesc(Resource2D, 353, 64, 64, {linear});
  d.arraySize = 2;
  InfoPtr info = create(d);
  ASSERT_TRUE(info);
  const HvqTextureInfo &t = info->main;
  // One slice step spans all planes of a slice, so two steps make up the whole size.
  EXPECT_EQ(t.size, 2 * t.lockSlicePitch);
  HvqOffsetRequest r{};
  r.requestFlags = HvqWantLockOffset;
  r.plane = 2;
  r.arraySlice = 1;
  ASSERT_EQ(getSubresourceOffset(*info, r), 0);
  // Slice first, then the plane's column and row inside it. Swapping the nesting would land in
  // another slice's plane.
  EXPECT_EQ(r.lockOffset, t.lockSlicePitch + t.planeX[2] + t.pitch * t.planeY[2]);
  // A three-plane format has no fourth plane; a two-plane one no third.
  r.plane = 4;
  EXPECT_EQ(getSubresourceOffset(*info, r), 1);
  InfoPtr two = create(textureDesc(Resource2D, 364, 64, 64, {linear}));
  ASSERT_TRUE(two);
  r = HvqOffsetRequest{};
  r.requestFlags = HvqWantLockOffset;
  r.plane = 2;
  ASSERT_EQ(getSubresourceOffset(*two, r), 0);
  EXPECT_EQ(r.lockPitch, two->main.pitch / 2);
  r.plane = 3;
  EXPECT_EQ(getSubresourceOffset(*two, r), 1);
}

//===-- 64 KiB tile shapes ------------------------------------------------===//

TEST_F(Family12Layout, TileShapesAreTheStandardSparseBlocks) {
  struct Case {
    HvqResourceType type;
    uint32_t bits, samples, width, height, depth;
  } cases[] = {
      {Resource2D, 8, 1, 256, 256, 1},  {Resource2D, 16, 1, 256, 128, 1},
      {Resource2D, 32, 1, 128, 128, 1}, {Resource2D, 64, 1, 128, 64, 1},
      {Resource2D, 128, 1, 64, 64, 1},  {Resource3D, 8, 1, 64, 32, 32},
      {Resource3D, 16, 1, 32, 32, 32},  {Resource3D, 32, 1, 32, 32, 16},
      {Resource3D, 64, 1, 32, 16, 16},  {Resource3D, 128, 1, 16, 16, 16},
      {Resource2D, 8, 2, 128, 256, 1},  {Resource2D, 32, 2, 64, 128, 1},
      {Resource2D, 128, 2, 32, 64, 1},  {Resource2D, 8, 4, 128, 128, 1},
      {Resource2D, 32, 4, 64, 64, 1},   {Resource2D, 128, 4, 32, 32, 1},
      {Resource2D, 16, 8, 64, 64, 1},   {Resource2D, 64, 8, 32, 32, 1},
      {Resource2D, 32, 16, 32, 32, 1},  {Resource2D, 128, 16, 16, 16, 1},
  };
  for (const Case &c : cases) {
    // 300 is larger than the widest tile, 256, so each 2D case spans more than one tile.
    HvqResourceDesc d = textureDesc(c.type, formatOfBits(c.bits), 300, 300, {tiled64K, tiledTall});
    d.depth = c.type == Resource3D ? 40 : 1;
    d.samples = c.samples;
    InfoPtr info = create(d);
    ASSERT_TRUE(info) << c.bits << " bits " << c.samples << " samples";
    const HvqTextureInfo &t = info->main;
    const HvqTileModeEntry &tile = ctx.context().tileModes[t.tileMode];
    SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.bits << " bits " << c.samples
                                    << " samples");
    EXPECT_EQ(tile.widthBytes / (c.bits / 8), c.width);
    EXPECT_EQ(tile.heightRows, c.height);
    EXPECT_EQ(tile.depth, c.depth);
    // The table entry describes one sample: 64 x 64 texels of 4 bytes are 16384, and 4 samples
    // fill the 64 KiB.
    EXPECT_EQ(uint64_t(tile.tileSize) * c.samples, 65536u);
    // The alignments are the tile's extent, so levels start on tiles.
    EXPECT_EQ(t.horizontalAlignment, c.width);
    EXPECT_EQ(t.verticalAlignment, c.height);
    if (c.type == Resource3D) {
      EXPECT_EQ(t.depthAlignment, c.depth);
    }
  }
}

} // namespace
// Widths and heights past what the layouts' 32-bit fields hold are refused
// by every family's calculator, never laid out with a wrapped size.
TEST(LayoutExtent, DimensionsPastTheLayoutsFieldsDoNotFit) {
  const struct {
    HvqResourceType type;
    uint64_t width;
    uint32_t height;
  } cases[] = {
      {Resource2D, 16, 0xFFFFFFFFu},
      {Resource2D, 16, 0xFFFFFF80u},
      {Resource2D, 16, 0x80000000u},
      {Resource2D, (uint64_t(1) << 32) + 16, 16},
      {Resource2D, 0xFFFFFFF0u, 16},
      {Resource1D, (uint64_t(1) << 32) + 100, 1},
      {Resource3D, 16, 0xFFFFFFFFu},
  };
  for (int32_t family : {9, 12}) {
    InstalledContext installed(family);
    for (const auto &c : cases) {
      for (HvqFlagBit tiling : {linear, tiledTall, tiledWide}) {
        HvqTextureInfo t = textureInfo(c.type, fmt::R32, c.width, c.height, {tiling});
        EXPECT_EQ(allocateTexture(installed.calc(), t), 1)
            << "family " << family << ": " << c.width << " x " << c.height << ", size " << t.size;
      }
    }
  }
}

} // namespace qa::test
