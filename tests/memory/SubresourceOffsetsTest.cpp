//===- tests/memory/SubresourceOffsetsTest.cpp - Offsets and accessors ----===//
//
// Render and lock offsets of hand-placed surfaces, standard-layout offsets of
// tiled-resource surfaces, refused requests, and the computed accessors of a
// resource info.
//
//===----------------------------------------------------------------------===//

#include "LayoutTestSupport.h"

#include "memory/ResourceInfoAccessors.h"
#include "memory/SubresourceOffsets.h"

#include <gtest/gtest.h>

namespace qa::test {
namespace {

using namespace HvqFlag;

// Gives each test its own family 12 context. Tests that fill a texture info by hand call
// computeSubresourceOffsets, which checks the arithmetic alone; tests that create a resource call
// getSubresourceOffset on a finished layout.
class Offsets : public ::testing::Test {
protected:
  InstalledContext ctx{12};

  HvqOffsetRequest renderRequest(uint32_t lod = 0) {
    HvqOffsetRequest r{};
    r.requestFlags = HvqWantRenderOffset;
    r.lod = lod;
    // 2D requests here pass 7 as the face; cube requests take 0 to 5, and 6 is refused (see
    // RequestsOutsideTheResourceAreRefused).
    r.cubeFace = 7;
    return r;
  }
};

// The split keeps whole tiles in renderOffset and hands back the rest as x in bytes and y in rows.
// A tile counts 4096 bytes in the offset although it covers only 128 or 512 bytes of a row. For 9
// * 1024 + 600, row 9 gives tile row 8 and y 1, while byte 600 gives tile 1 and x 88.
TEST_F(Offsets, RenderOffsetsSplitIntoTileAndRemainder) {
  struct Case {
    int32_t tileMode;
    uint64_t pitch, base;
    uint64_t renderOffset;
    uint32_t x, y;
  } cases[] = {
      // Tall tiles (128 x 32): row 40 lies 8 rows into the tile row at 32;
      // byte 300 is 44 bytes into the third tile.
      {2, 512, 40 * 512 + 300, 32 * 512 + 2 * 4096, 44, 8},
      // Wide tiles (512 x 8).
      {1, 1024, 9 * 1024 + 600, 8 * 1024 + 1 * 4096, 88, 1},
      // Linear: the offset rounded down to 4 bytes, the rest as x.
      {0, 2048, 1003, 1000, 3, 0},
      {0, 2048, 4096, 4096, 0, 0},
  };
  for (const Case &c : cases) {
    HvqTextureInfo t = textureInfo(Resource2D, fmt::R32, 128, 128, {});
    // Mode, pitch and LOD 0 offset are set by hand and the texture is not laid out, so a failure
    // here points at the offset split and not at the layout.
    t.tileMode = c.tileMode;
    t.pitch = c.pitch;
    t.lodOffset[0] = c.base;
    HvqOffsetRequest r = renderRequest();
    ASSERT_EQ(computeSubresourceOffsets(ctx.calc(), t, r), 0);
    EXPECT_EQ(r.renderOffset, c.renderOffset) << c.base;
    EXPECT_EQ(r.renderX, c.x) << c.base;
    EXPECT_EQ(r.renderY, c.y) << c.base;
    EXPECT_EQ(r.renderZ, 0u);
  }
}

TEST_F(Offsets, LockAndRenderUseTheirOwnSlicePitches) {
  HvqTextureInfo t = textureInfo(Resource2D, fmt::R32, 128, 128, {});
  t.tileMode = 0;
  t.pitch = 512;
  t.arraySize = 4;
  // 1000 is deliberately no multiple of the 512-byte pitch: slice 3 locks at 3 * 1000 = 3000 but
  // renders at 3 * 2048 = 6144, so mixing up the two pitches shows at once.
  t.lockSlicePitch = 1000;
  t.renderSlicePitch = 2048;
  HvqOffsetRequest r = renderRequest();
  r.requestFlags = HvqWantRenderOffset | HvqWantLockOffset;
  r.arraySlice = 3;
  ASSERT_EQ(computeSubresourceOffsets(ctx.calc(), t, r), 0);
  EXPECT_EQ(r.lockOffset, 3000u);
  EXPECT_EQ(r.lockPitch, 512u);
  EXPECT_EQ(r.renderOffset, 3 * 2048u);
  // The flags are input only; the caller can reuse the request without setting them again.
  EXPECT_EQ(r.requestFlags, HvqWantRenderOffset | HvqWantLockOffset);
}

TEST_F(Offsets, OneDimensionalTiledResourcesHaveNoPitch) {
  HvqResourceDesc d = textureDesc(Resource1D, fmt::R32, 4096, 1, {tiled64K, tiledTall, linear});
  // 4096 is 2^12, so LOD 12 is the single-texel level and the loop visits 13 levels.
  d.maxLod = 12;
  InfoPtr info = create(d);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->main.pitch, 0u);
  for (uint32_t lod = 0; lod <= 12; ++lod) {
    HvqOffsetRequest r = renderRequest(lod);
    r.requestFlags |= HvqWantLockOffset;
    ASSERT_EQ(getSubresourceOffset(*info, r), 0) << lod;
    EXPECT_LT(r.lockOffset, info->main.size) << lod;
    // With no pitch there is no row term, so offset plus x must give back the lock offset. The
    // check stops at the tail, where several levels share one tile and sit at slot positions.
    if (lod < info->main.mipTailStartLod) {
      EXPECT_EQ(r.renderOffset + r.renderX, r.lockOffset) << lod;
    }
  }
}

TEST_F(Offsets, StandardLayoutWalksLevelsTileByTile) {
  // 512 x 512 of 32-bit texels in 128 x 128 tiles: 16 + 4 + 1 tiles, then
  // the tail tile from LOD 3 (64 x 64).
  HvqResourceDesc d = textureDesc(Resource2D, fmt::R32, 512, 512, {tiled64K, tiledTall});
  d.arraySize = 2;
  d.maxLod = 9;
  InfoPtr info = create(d);
  ASSERT_TRUE(info);
  ASSERT_EQ(info->main.mipTailStartLod, 3u);
  const uint64_t T = 65536;
  struct Case {
    uint32_t slice, lod;
    uint64_t stdOffset, rowPitch;
    // Selects the value put into stdOffset before the call, which is an input as well as the
    // result: HvqWholeResource asks for the size of everything, 0 for the offset of one
    // subresource.
    bool whole;
  } cases[] = {
      {0, 0, 44 * T, 4 * T, true}, // both slices up to and including the tail
      {0, 0, 0, 4 * T, false},
      {0, 1, 16 * T, 2 * T, false},
      {1, 2, 22 * T + 20 * T, T, false},
      {0, 5, 21 * T + 8192, T, false}, // tail slot 2
  };
  // A slice takes 16 + 4 + 1 tiles and one tail tile, 22 in all, so both take 44. Slice 1, LOD 2
  // skips 22 tiles of slice 0 and 20 of its own larger levels. LOD 5 lies in tail tile 21 at slot
  // 5 - 3 = 2, byte 8192. The row pitch is the tiles across a level times 64 KiB.
  for (const Case &c : cases) {
    HvqOffsetRequest r{};
    r.requestFlags = HvqWantStdLayoutOffset;
    r.arraySlice = c.slice;
    r.lod = c.lod;
    r.cubeFace = 7;
    r.stdOffset = c.whole ? HvqWholeResource : 0;
    ASSERT_EQ(getSubresourceOffset(*info, r), 0);
    EXPECT_EQ(r.stdOffset, c.stdOffset) << c.slice << "/" << c.lod;
    EXPECT_EQ(r.stdRowPitch, c.rowPitch) << c.slice << "/" << c.lod;
    // Equality is allowed because the whole-resource answer is an end, not the start of a
    // subresource.
    EXPECT_LE(r.stdOffset, getTotalSize(*info));
  }
}

// The standard offset moves only when z enters another tile: z / 32 picks the slab, so slices 0 to
// 31 share offset 0 and 32 to 63 share 65536. The depth pitch is therefore the size of a slab, not
// of one slice.
TEST_F(Offsets, StandardLayoutDepthSlicesStepBySlabs) {
  // 64 x 32 x 64 of 8-bit texels: two slabs of one 64 x 32 x 32 tile.
  HvqResourceDesc d = textureDesc(Resource3D, fmt::R8, 64, 32, {tiled64K, tiledTall});
  d.depth = 64;
  InfoPtr info = create(d);
  ASSERT_TRUE(info);
  struct Case {
    uint32_t z;
    uint64_t stdOffset;
  } cases[] = {{0, 0}, {31, 0}, {32, 65536}, {63, 65536}};
  for (const Case &c : cases) {
    HvqOffsetRequest r{};
    r.requestFlags = HvqWantStdLayoutOffset;
    r.depthSlice = c.z;
    r.cubeFace = 7;
    ASSERT_EQ(getSubresourceOffset(*info, r), 0);
    EXPECT_EQ(r.stdOffset, c.stdOffset) << c.z;
    EXPECT_EQ(r.stdDepthPitch, 65536u);
  }
}

// Pairs the last accepted value of a field with the first refused one. Depth is checked against
// the level asked for: the volume's 8 slices shrink to 4 at LOD 1, so z 3 passes and z 4 does not,
// and LOD 3 still has slice 0.
TEST_F(Offsets, RequestsOutsideTheResourceAreRefused) {
  HvqResourceDesc array = textureDesc(Resource2D, fmt::R32, 64, 64, {tiledTall});
  array.arraySize = 4;
  array.maxLod = 2;
  HvqResourceDesc cube = textureDesc(ResourceCube, fmt::R32, 64, 64, {tiledTall});
  HvqResourceDesc volume = textureDesc(Resource3D, fmt::R32, 64, 64, {tiledTall});
  volume.depth = 8;
  volume.maxLod = 3;
  InfoPtr a = create(array), c = create(cube), v = create(volume);
  ASSERT_TRUE(a && c && v);
  struct Case {
    HvqResourceInfo *info;
    uint32_t slice, lod, depthSlice, face, plane;
    int32_t result;
  } cases[] = {
      {a.get(), 3, 2, 0, 7, 0, 0}, {a.get(), 4, 0, 0, 7, 0, 1}, {a.get(), 0, 3, 0, 7, 0, 1},
      {a.get(), 0, 15, 0, 7, 0, 1}, {a.get(), 0, 0, 1, 7, 0, 1}, {a.get(), 0, 0, 0, 7, 1, 1},
      {a.get(), 0, 0, 0, 7, 4, 1}, {c.get(), 0, 0, 0, 5, 0, 0},  {c.get(), 0, 0, 0, 6, 0, 1},
      {c.get(), 1, 0, 0, 0, 0, 1}, {v.get(), 0, 0, 7, 7, 0, 0},  {v.get(), 0, 0, 8, 7, 0, 1},
      {v.get(), 0, 1, 3, 7, 0, 0}, {v.get(), 0, 1, 4, 7, 0, 1},  {v.get(), 0, 3, 0, 7, 0, 0},
  };
  for (const Case &k : cases) {
    HvqOffsetRequest r{};
    r.requestFlags = HvqWantLockOffset | HvqWantRenderOffset | HvqWantStdLayoutOffset;
    r.arraySlice = k.slice;
    r.lod = k.lod;
    r.depthSlice = k.depthSlice;
    r.cubeFace = k.face;
    r.plane = k.plane;
    // A marker that must survive a refusal: the range checks have to finish before the first
    // output is written.
    r.lockOffset = 0xABCD;
    EXPECT_EQ(getSubresourceOffset(*k.info, r), k.result)
        << "type " << k.info->main.type << " slice " << k.slice << " lod " << k.lod << " z "
        << k.depthSlice << " face " << k.face << " plane " << k.plane;
    if (k.result != 0) {
      EXPECT_EQ(r.lockOffset, 0xABCDu) << "a refused request writes nothing";
    }
    else
      EXPECT_LT(r.lockOffset, getTotalSize(*k.info));
  }
}

// Each 256 x 256 plane of 8-bit texels fills exactly one 64 KiB tile. Plane 0 stands for all
// planes and is valid only with the whole-resource request, giving 3 * T; without it the call
// returns 1, as it does for plane 4.
TEST_F(Offsets, SeparatelyLaidOutPlanes) {
  HvqResourceDesc d =
      textureDesc(Resource2D, 353, 256, 256, {tiled64K, tiledTall, planarTileAligned});
  InfoPtr info = create(d);
  ASSERT_TRUE(info);
  ASSERT_TRUE(info->main.flags.has(separatePlanes));
  const uint64_t T = 65536;
  struct Case {
    uint32_t plane;
    bool whole;
    int32_t result;
    uint64_t stdOffset;
  } cases[] = {
      {0, true, 0, 3 * T}, // every plane: one tile each
      {0, false, 1, 0},
      {1, false, 0, 0},
      {2, false, 0, T},
      {3, false, 0, 2 * T},
      {2, true, 0, T},
      {4, false, 1, 0},
  };
  for (const Case &c : cases) {
    HvqOffsetRequest r{};
    r.requestFlags = HvqWantStdLayoutOffset;
    r.plane = c.plane;
    r.cubeFace = 7;
    r.stdOffset = c.whole ? HvqWholeResource : 0;
    ASSERT_EQ(getPlanarSubresourceOffset(*info, r), c.result) << c.plane << "/" << c.whole;
    // The offset is compared only for accepted requests; the zeros in the refused rows are
    // fillers.
    if (c.result == 0) {
      EXPECT_EQ(r.stdOffset, c.stdOffset) << c.plane << "/" << c.whole;
    }
  }
}

//===-- Accessors ---------------------------------------------------------===//

class Accessors : public ::testing::Test {
protected:
  InstalledContext ctx{12};
  HvqResourceInfo info{};

  void SetUp() override {
    // The info only points at the context; ctx is declared first, so it is destroyed after info.
    info.globalContext = &ctx.context();
    info.main = textureInfo(Resource2D, fmt::R32, 13, 13, {});
  }
};

// The 64 KiB flag does not change the mode of a tall tiling, and an info without a tiling flag
// reports the same mode as a linear one.
TEST_F(Accessors, TilingModeFollowsTheKeptTilingBit) {
  struct Case {
    std::initializer_list<HvqFlagBit> bits;
    uint32_t mode;
  } cases[] = {{{linear}, 3}, {{tiledStencil}, 2}, {{tiledWide}, 0}, {{tiledTall}, 1},
               {{tiledTall, tiled64K}, 1}, {{}, 3}};
  for (const Case &c : cases) {
    info.main.flags = flagsOf(c.bits);
    EXPECT_EQ(getTilingMode(info), c.mode);
  }
}

TEST_F(Accessors, MipSizes) {
  info.main.horizontalAlignment = 1;
  info.main.verticalAlignment = 1;
  EXPECT_EQ(getMipWidth(info, 3), 1u);   // 13 >> 3
  EXPECT_EQ(getMipHeight(info, 2), 3u);
  info.main.flags.set(roundUpMipSizes);
  EXPECT_EQ(getMipWidth(info, 3), 2u);   // (12 >> 3) + 1
  EXPECT_EQ(getMipHeight(info, 2), 4u);
  // Assigning the flags, instead of calling set, also drops roundUpMipSizes. The stencil sizes
  // come from 13 aligned to 8, which is 16, before the width doubles and the height halves.
  info.main.flags = flagsOf({separateStencil, tiledStencil});
  info.main.horizontalAlignment = 8;
  info.main.verticalAlignment = 8;
  EXPECT_EQ(getMipWidth(info, 0), 32u);  // 16 doubled
  EXPECT_EQ(getMipHeight(info, 0), 8u);  // 16 halved
}

TEST_F(Accessors, ArrayPitchAndPitchInTiles) {
  info.main.arrayPitchRows = 40;
  EXPECT_EQ(getArrayPitch(info), 40u);
  info.main.flags.set(hierDepth);
  EXPECT_EQ(getArrayPitch(info), 80u);
  // Clears hierDepth, which would otherwise double the next result: 64 rows of 4-row blocks must
  // give 16.
  info.main.flags = flagsOf({});
  info.main.format = fmt::Bc128;
  info.main.arrayPitchRows = 64;
  EXPECT_EQ(getArrayPitch(info), 16u); // in block rows
  info.main.format = fmt::R32;
  info.main.tileMode = 2;
  info.main.pitch = 1024;
  EXPECT_EQ(getPitchInTiles(info), 8u);
  // A multisampled depth surface counts half the tiles: 1024 / 128 = 8 becomes 4. Mode 0 has no
  // tiles, hence the 0 below.
  info.main.flags.set(depthSurface);
  info.main.samples = 4;
  EXPECT_EQ(getPitchInTiles(info), 4u);
  info.main.tileMode = 0;
  EXPECT_EQ(getPitchInTiles(info), 0u);
}

TEST_F(Accessors, AuxiliaryOffsetsAndSizes) {
  info.main.size = 65536;
  info.aux.size = 8192;
  info.aux.sizeBeforeExtraBlock = 4096;
  info.aux.extraBlockSize = 4096;
  // Without separateAux the padding lives inside the main surface, as its last 8 bytes, so index 1
  // points at 65528.
  info.main.flags = flagsOf({hierDepth, hierDepthPad});
  EXPECT_EQ(getAuxOffset(info, 1), 65536u - 8);
  EXPECT_EQ(getAuxSize(info, 1), 8u);
  EXPECT_EQ(getAuxOffset(info, 0), 0u);
  // hierDepthPad stays set, yet separateAux now decides: index 0 starts right after the main
  // surface, index 1 follows the first 4096 auxiliary bytes, and index 2 covers both parts, 8192
  // bytes.
  info.main.flags.set(separateAux);
  EXPECT_EQ(getAuxOffset(info, 0), 65536u);
  EXPECT_EQ(getAuxOffset(info, 1), 65536u + 4096);
  EXPECT_EQ(getAuxOffset(info, 2), 65536u);
  EXPECT_EQ(getAuxSize(info, 0), 4096u);
  EXPECT_EQ(getAuxSize(info, 1), 4096u);
  EXPECT_EQ(getAuxSizeForState(info, 2), 8192u);
  EXPECT_EQ(getTotalSize(info), 65536u + 8192);
}

TEST_F(Accessors, ArrayPitchOfHierarchicalDepthOnFamily11) {
  InstalledContext older(11);
  HvqResourceInfo hiz{};
  // Points at the local family 11 context, not at the fixture's family 12 one; the rows double
  // here too, from 24 to 48.
  hiz.globalContext = &older.context();
  hiz.main = textureInfo(Resource2D, fmt::R32, 64, 64, {hierDepth});
  hiz.main.arrayPitchRows = 24;
  EXPECT_EQ(getArrayPitch(hiz), 48u);
}

} // namespace
} // namespace qa::test
