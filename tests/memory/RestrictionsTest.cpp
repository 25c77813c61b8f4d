//===- tests/memory/RestrictionsTest.cpp - Restrictions and validation ----===//

#include "memory/Restrictions.h"

#include "MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace qa;
using namespace qa::test;

namespace {

constexpr uint32_t AllOnes = 0xFFFFFFFFu;

/// Private contexts per family, built once.
HvqGlobalContext &contextFor(int32_t family) {
  static std::map<int32_t, std::unique_ptr<HvqGlobalContext>> contexts;
  auto &slot = contexts[family];
  if (!slot)
    slot = makeContext(family);
  return *slot;
}

/// A 64x64 tall-tiled 32-bit 2D surface that passes every rule.
HvqResourceInfo validInfo(HvqGlobalContext &ctx) {
  HvqResourceInfo info;
  std::memset(&info, 0, sizeof(info));
  info.globalContext = &ctx;
  HvqTextureInfo &t = info.main;
  t.type = Resource2D;
  t.format = 126;
  t.bitsPerPixel = 32;
  t.flags.set(HvqFlag::unitAlignment);
  t.flags.set(HvqFlag::tiledTall);
  t.baseWidth = 64;
  t.baseHeight = 64;
  t.depth = 1;
  t.arraySize = 1;
  t.samples = 1;
  return info;
}

HvqResourceRestrictions restrictionsOf(const HvqResourceInfo &info) {
  HvqResourceRestrictions r;
  std::memset(&r, 0, sizeof(r));
  getResourceRestrictions(info, r);
  return r;
}

using Edit = void (*)(HvqTextureInfo &);

struct RestrictionRecordCase {
  const char *what;
  int32_t family;
  Edit edit;
  uint32_t baseAlignment, pitchAlignment, minPitch;
  uint64_t maxPitch, maxWidth, maxHeight;
};

} // namespace

TEST(RestrictionsTest, RecordsByTypeFlagsAndAdjustments) {
  const RestrictionRecordCase cases[] = {
      {"unit 2D: base record 4", 12, [](HvqTextureInfo &) {}, 4096, 64, 32, 256 * 1024, 16384,
       16384},
      {"unit 3D: record 5", 12, [](HvqTextureInfo &t) { t.type = Resource3D; }, 4096, 32, 32,
       256 * 1024, 16384, 16384},
      {"override cube: record 6", 12,
       [](HvqTextureInfo &t) {
         t.type = ResourceCube;
         t.flags.clear(HvqFlag::unitAlignment);
         t.flags.set(HvqFlag::overrideAlignment);
       },
       4096, 32, 32, 256 * 1024, 16384, 16384},
      {"control buffer: record 7", 12,
       [](HvqTextureInfo &t) {
         t.type = ResourceBuffer;
         t.flags.clear(HvqFlag::unitAlignment);
         t.flags.set(HvqFlag::controlSurface);
       },
       4096, 32, 32, uint64_t(2) << 30, uint64_t(1) << 38, 1},
      {"depth alone: record 9", 12,
       [](HvqTextureInfo &t) {
         t.flags.clear(HvqFlag::unitAlignment);
         t.flags.set(HvqFlag::depthSurface);
       },
       4096, 64, 64, 128 * 1024, 16384, 16384},
      {"merge keeps the first max pitch", 12,
       [](HvqTextureInfo &t) { t.flags.set(HvqFlag::separateStencil); }, 4096, 128, 128,
       256 * 1024, 16384, 16384},
      {"small unit alignment alone", 12,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::unitAlignmentSmall);
         t.flags.set(HvqFlag::depthSurface);
       },
       4096, 1, 1, uint64_t(256) << 30, uint64_t(1) << 38, uint64_t(1) << 38},
      {"1.4 then 1.0", 12,
       [](HvqTextureInfo &t) {
         t.flags.clear(HvqFlag::unitAlignment);
         t.flags.set(HvqFlag::bit1_4);
         t.flags.set(HvqFlag::bit1_0);
       },
       4096, 1, 1, uint64_t(2) << 30, uint64_t(1) << 31, uint64_t(1) << 27},
      {"3.5 merges record 3", 12, [](HvqTextureInfo &t) { t.flags.set(HvqFlag::bit3_5); }, 8192,
       64, 32, 256 * 1024, 16384, 16384},
      {"format 237 at 640 below", 9,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::auxPlaneBelow);
         t.format = 237;
         t.baseWidth = 640;
       },
       4096, 64, 512, 256 * 1024, 4096, 4096},
      {"format 237 at 641 below", 9,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::auxPlaneBelow);
         t.format = 237;
         t.baseWidth = 641;
       },
       4096, 512, 512, 256 * 1024, 4096, 4096},
      {"special buffer", 12,
       [](HvqTextureInfo &t) {
         t.type = ResourceBuffer;
         t.flags.set(HvqFlag::specialAlignment);
       },
       65536, 128, 32, uint64_t(2) << 30, uint64_t(1) << 38, 1},
      {"special buffer with 64 KiB pages", 12,
       [](HvqTextureInfo &t) {
         t.type = ResourceBuffer;
         t.flags.set(HvqFlag::specialAlignment);
         t.flags.set(HvqFlag::size64K);
       },
       65536, 65536, 32, uint64_t(2) << 30, uint64_t(1) << 40, 1},
      {"unaligned caller buffer", 12,
       [](HvqTextureInfo &t) {
         t.type = ResourceBuffer;
         t.flags.set(HvqFlag::externalMemory);
         t.flags.set(HvqFlag::linear);
       },
       4096, 1, 1, uint64_t(2) << 30, uint64_t(1) << 38, 1},
      {"page-aligned caller buffer", 12,
       [](HvqTextureInfo &t) {
         t.type = ResourceBuffer;
         t.flags.set(HvqFlag::externalMemory);
         t.flags.set(HvqFlag::linear);
         t.sysMemPageAligned = 1;
       },
       4096, 32, 32, uint64_t(2) << 30, uint64_t(1) << 38, 1},
      // Fixed records of special types.
      {"type 8: record 17, 1 MiB tall", 12,
       [](HvqTextureInfo &t) {
         t.type = HvqResourceType(8);
         t.flags = HvqResourceFlags{};
         t.flags.set(HvqFlag::tiledTall);
       },
       1024 * 1024, 64, 64, 256 * 1024, 16384, 16384},
      {"type 12: record 22", 12, [](HvqTextureInfo &t) { t.type = HvqResourceType(12); }, 4096,
       1, 1, AllOnes, AllOnes, AllOnes},
      {"type 17 linear: record 21", 12,
       [](HvqTextureInfo &t) {
         t.type = HvqResourceType(17);
         t.flags.clear(HvqFlag::tiledTall);
         t.flags.set(HvqFlag::linear);
       },
       4096, 1, 1, uint64_t(256) << 30, uint64_t(1) << 38, 1},
      {"type 19: record 16", 12, [](HvqTextureInfo &t) { t.type = HvqResourceType(19); }, 4096, 1,
       640, 8192, 2048, 1536},
      {"type 20: record 18", 12, [](HvqTextureInfo &t) { t.type = HvqResourceType(20); },
       256 * 1024, 64, 64, 256 * 1024, 16384, 16384},
      {"type 30 below: record 15", 12,
       [](HvqTextureInfo &t) {
         t.type = HvqResourceType(30);
         t.flags.set(HvqFlag::auxPlaneBelow);
       },
       256 * 1024, 64, 64, 256 * 1024, 16384, 16384},
      {"type 21: record 23", 12, [](HvqTextureInfo &t) { t.type = HvqResourceType(21); }, 4096,
       1, 1, uint64_t(256) << 30, uint64_t(1) << 38, uint64_t(1) << 38},
      {"type 22: record 15", 12, [](HvqTextureInfo &t) { t.type = HvqResourceType(22); },
       256 * 1024, 64, 64, 256 * 1024, 16384, 16384},
      // Adjustments.
      {"16.1: 32 KiB", 12, [](HvqTextureInfo &t) { t.flags.set(HvqFlag::bit16_1); }, 32768, 64,
       32, 256 * 1024, 16384, 16384},
      {"16.0 without its workaround", 12, [](HvqTextureInfo &t) { t.flags.set(HvqFlag::bit16_0); },
       4096, 64, 32, 256 * 1024, 16384, 16384},
      {"inline aux plane linear", 12,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::inlineAuxPlane);
         t.flags.set(HvqFlag::linear);
       },
       4096, 4096, 32, 256 * 1024, 16384, 16384},
      {"64 KiB pages 2D", 12, [](HvqTextureInfo &t) { t.flags.set(HvqFlag::size64K); }, 65536,
       64, 32, 256 * 1024, 16384, 16384},
      {"12.5: pitch 2048", 12, [](HvqTextureInfo &t) { t.flags.set(HvqFlag::planesPerSlice); },
       4096, 2048, 32, 256 * 1024, 16384, 16384},
      {"constrained 4K tiles: 1 MiB", 12,
       [](HvqTextureInfo &t) {
         t.flags.clear(HvqFlag::tiledTall);
         t.flags.set(HvqFlag::tiled4K);
         t.flags.set(HvqFlag::pitchConstrained);
       },
       1024 * 1024, 64, 64, 256 * 1024, 16384, 16384},
  };
  for (const RestrictionRecordCase &c : cases) {
    HvqResourceInfo info = validInfo(contextFor(c.family));
    c.edit(info.main);
    const HvqResourceRestrictions r = restrictionsOf(info);
    EXPECT_EQ(r.baseAlignment, c.baseAlignment) << c.what;
    EXPECT_EQ(r.pitchAlignment, c.pitchAlignment) << c.what;
    EXPECT_EQ(r.minPitch, c.minPitch) << c.what;
    EXPECT_EQ(r.maxPitch, c.maxPitch) << c.what;
    EXPECT_EQ(r.maxWidth, c.maxWidth) << c.what;
    EXPECT_EQ(r.maxHeight, c.maxHeight) << c.what;
  }
}

TEST(RestrictionsTest, SizeLimitOfOneResourceLeavesTheContextAlone) {
  HvqGlobalContext &ctx = contextFor(12);
  HvqResourceInfo info = validInfo(ctx);
  info.main.flags.set(HvqFlag::size64K);
  restrictionsOf(info);
  EXPECT_EQ(ctx.maxAllocationSize, uint64_t(1) << 38);
  EXPECT_EQ(getMaxAllocationSize(ctx, info.main.flags), uint64_t(1) << 40);
  EXPECT_EQ(getMaxAllocationSize(ctx, validInfo(ctx).main.flags), uint64_t(1) << 38);
}

TEST(RestrictionsTest, WorkaroundAdjustments) {
  PlatformSetup s;
  s.wa = {WaBit125_6, WaBit125_0};
  auto ctx = makeContext(s);
  HvqResourceInfo info = validInfo(*ctx);
  info.main.flags.set(HvqFlag::bit16_0);
  EXPECT_EQ(restrictionsOf(info).baseAlignment, 512u * 1024);
  HvqResourceInfo display = validInfo(*ctx);
  display.main.type = HvqResourceType(16);
  display.main.flags.clear(HvqFlag::tiledTall);
  display.main.flags.set(HvqFlag::linear);
  EXPECT_EQ(restrictionsOf(display).baseAlignment, 64u * 1024);

  PlatformSetup withSku;
  withSku.sku = {FtrBit97_3};
  auto skuCtx = makeContext(withSku);
  HvqResourceInfo inlinePlane = validInfo(*skuCtx);
  inlinePlane.main.flags.set(HvqFlag::inlineAuxPlane);
  inlinePlane.main.flags.set(HvqFlag::linear);
  EXPECT_EQ(restrictionsOf(inlinePlane).pitchAlignment, 64u);
}

TEST(RestrictionsTest, UnselectedRecordsLeaveTheMarkers) {
  HvqResourceInfo none = validInfo(contextFor(12));
  none.main.flags = HvqResourceFlags{};
  none.main.flags.set(HvqFlag::tiledTall);
  const HvqResourceRestrictions zero = restrictionsOf(none);
  EXPECT_EQ(zero.minDepth, 0u);
  EXPECT_EQ(zero.maxWidth, 0u);

  HvqResourceInfo tiledScanout = validInfo(contextFor(12));
  tiledScanout.main.type = HvqResourceType(16);
  const HvqResourceRestrictions marker = restrictionsOf(tiledScanout);
  EXPECT_EQ(marker.minDepth, AllOnes);
  EXPECT_EQ(marker.baseAlignment, 0u);

  HvqResourceInfo unknownFlag = validInfo(contextFor(12));
  unknownFlag.main.flags = HvqResourceFlags{};
  unknownFlag.main.flags.set(HvqFlagBit{0, 0});
  unknownFlag.main.flags.set(HvqFlag::tiledTall);
  EXPECT_EQ(restrictionsOf(unknownFlag).minDepth, AllOnes);
  // Every maximum is 0, so even one array slice is too many.
  EXPECT_EQ(findFailingValidationRule(unknownFlag), 11);
}

TEST(RestrictionsTest, MergeRules) {
  HvqGlobalContext &ctx = contextFor(12);
  HvqResourceRestrictions out{};
  out.minDepth = AllOnes;
  mergeRestrictions(out, ctx.restrictions[4]);
  EXPECT_EQ(std::memcmp(&out, &ctx.restrictions[4], sizeof(out)), 0);
  mergeRestrictions(out, ctx.restrictions[16]);
  EXPECT_EQ(out.baseAlignment, 4096u);
  EXPECT_EQ(out.pitchAlignment, 64u);
  EXPECT_EQ(out.minPitch, 640u);
  EXPECT_EQ(out.maxPitch, 256u * 1024);
  EXPECT_EQ(out.minHeight, 200u);
  EXPECT_EQ(out.minWidth, 320u);
  EXPECT_EQ(out.maxHeight, 1536u);
  EXPECT_EQ(out.maxWidth, 2048u);
  EXPECT_EQ(out.maxDepth, 1u);
  EXPECT_EQ(out.maxArraySize, 2048u);
  HvqResourceRestrictions pow2 = ctx.restrictions[4];
  HvqResourceRestrictions other{};
  other.powerOfTwoPitch = 1;
  other.maxHeight = other.maxWidth = ~uint64_t(0);
  mergeRestrictions(pow2, other);
  EXPECT_EQ(pow2.powerOfTwoPitch, 1);
}

namespace {

struct ValidationCase {
  const char *what;
  int32_t family;
  Edit edit;
  int32_t rule;
};

void setTiling(HvqTextureInfo &t, HvqFlagBit tiling) {
  t.flags.clear(HvqFlag::tiledTall);
  t.flags.set(tiling);
}

} // namespace

TEST(ValidationTest, EachRuleRejectsItsCaseAndAcceptsItsNeighbour) {
  const ValidationCase cases[] = {
      {"baseline", 12, [](HvqTextureInfo &) {}, 0},
      {"1: no bits per pixel", 12, [](HvqTextureInfo &t) { t.bitsPerPixel = 0; }, 1},
      {"1: 12 bits per pixel", 12, [](HvqTextureInfo &t) { t.bitsPerPixel = 12; }, 1},
      {"1: one bit per pixel", 12, [](HvqTextureInfo &t) { t.bitsPerPixel = 1; }, 0},
      {"2: no tiling", 12, [](HvqTextureInfo &t) { t.flags.clear(HvqFlag::tiledTall); }, 2},
      {"2: linear only", 12, [](HvqTextureInfo &t) { setTiling(t, HvqFlag::linear); }, 0},
      {"3: 4K tiles on family 11", 11, [](HvqTextureInfo &t) { t.flags.set(HvqFlag::tiled4K); },
       3},
      {"3: 4K tiles with tall", 12, [](HvqTextureInfo &t) { t.flags.set(HvqFlag::tiled4K); }, 0},
      {"3: 64K tiles 2D without tall", 12,
       [](HvqTextureInfo &t) {
         setTiling(t, HvqFlag::tiled64K);
         t.flags.set(HvqFlag::linear);
       },
       3},
      {"3: 64K tiles linear buffer", 12,
       [](HvqTextureInfo &t) {
         setTiling(t, HvqFlag::tiled64K);
         t.flags.set(HvqFlag::linear);
         t.type = ResourceBuffer;
         t.baseHeight = 1;
       },
       0},
      {"3: 1D tall without linear", 12,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::tiled4K);
         t.type = Resource1D;
       },
       3},
      {"3: 24-bit format", 12,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::tiled4K);
         t.format = 120;
         t.bitsPerPixel = 24;
       },
       3},
      {"3: format 63", 12,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::tiled4K);
         t.format = 63;
         t.bitsPerPixel = 128;
       },
       3},
      {"3: compressed format", 12,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::tiled4K);
         t.format = 36;
         t.bitsPerPixel = 64;
       },
       0},
      {"4: unsupported format", 12,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::bit2_3);
         t.format = 89;
         t.bitsPerPixel = 8;
       },
       4},
      {"4: supported format", 12, [](HvqTextureInfo &t) { t.flags.set(HvqFlag::bit2_3); }, 0},
      {"5: type 8 unconstrained", 12, [](HvqTextureInfo &t) { t.type = HvqResourceType(8); }, 5},
      {"5: type 8 constrained", 12,
       [](HvqTextureInfo &t) {
         t.type = HvqResourceType(8);
         t.flags.set(HvqFlag::pitchConstrained);
       },
       0},
      {"6: constrained with plane below", 12,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::pitchConstrained);
         t.flags.set(HvqFlag::auxPlaneBelow);
       },
       6},
      {"6: constrained alone", 12,
       [](HvqTextureInfo &t) { t.flags.set(HvqFlag::pitchConstrained); }, 0},
      {"7: stencil tiling on family 10", 10,
       [](HvqTextureInfo &t) { setTiling(t, HvqFlag::tiledStencil); }, 7},
      {"7: stencil tiling on family 13", 13,
       [](HvqTextureInfo &t) { setTiling(t, HvqFlag::tiledStencil); }, 0},
      {"7: stencil tiling on family 15", 15,
       [](HvqTextureInfo &t) { setTiling(t, HvqFlag::tiledStencil); }, 7},
      {"7: pitch plus tile on family 11", 11,
       [](HvqTextureInfo &t) { t.flags.set(HvqFlag::pitchPlusTile); }, 7},
      {"7: pitch plus tile, 65 slices", 12,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::pitchPlusTile);
         t.arraySize = 65;
       },
       7},
      {"7: pitch plus tile, 64 slices", 12,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::pitchPlusTile);
         t.arraySize = 64;
       },
       0},
      {"7: pitch plus tile, linear", 12,
       [](HvqTextureInfo &t) {
         setTiling(t, HvqFlag::linear);
         t.flags.set(HvqFlag::pitchPlusTile);
       },
       7},
      {"8: unaligned caller memory without alignment flag", 12,
       [](HvqTextureInfo &t) {
         t.flags.clear(HvqFlag::unitAlignment);
         t.flags.set(HvqFlag::depthSurface);
         t.flags.set(HvqFlag::externalMemory);
       },
       8},
      {"8: unaligned caller memory, volume", 12,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::externalMemory);
         t.type = Resource3D;
       },
       8},
      {"8: unaligned caller memory, mips", 12,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::externalMemory);
         t.maxLod = 1;
       },
       8},
      {"8: unaligned caller memory, planar", 12,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::externalMemory);
         t.format = 353;
         t.bitsPerPixel = 8;
       },
       8},
      {"8: page-aligned caller memory, volume", 12,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::externalMemory);
         t.sysMemPageAligned = 1;
         t.type = Resource3D;
       },
       0},
      {"8: unaligned caller memory, plain", 12,
       [](HvqTextureInfo &t) { t.flags.set(HvqFlag::externalMemory); }, 0},
      {"10: planes per slice, wrong format", 12,
       [](HvqTextureInfo &t) { t.flags.set(HvqFlag::planesPerSlice); }, 10},
      {"10: planes per slice, 365", 12,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::planesPerSlice);
         t.format = 365;
         t.bitsPerPixel = 8;
       },
       0},
      {"11: 2049 slices", 12, [](HvqTextureInfo &t) { t.arraySize = 2049; }, 11},
      {"11: 2048 slices", 12, [](HvqTextureInfo &t) { t.arraySize = 2048; }, 0},
      {"11: cube of 342", 12,
       [](HvqTextureInfo &t) {
         t.type = ResourceCube;
         t.arraySize = 342;
       },
       11},
      {"11: volume array is not limited", 12,
       [](HvqTextureInfo &t) {
         t.type = Resource3D;
         t.arraySize = 100000;
       },
       0},
      {"12: too wide", 12, [](HvqTextureInfo &t) { t.baseWidth = 16385; }, 12},
      {"12: too tall", 12, [](HvqTextureInfo &t) { t.baseHeight = 16385; }, 12},
      {"12: hierarchical depth may be wider", 12,
       [](HvqTextureInfo &t) {
         t.baseWidth = 16385;
         t.flags.set(HvqFlag::hierDepth);
       },
       0},
      {"11: no usage flags select nothing", 12,
       [](HvqTextureInfo &t) { t.flags.clear(HvqFlag::unitAlignment); }, 11},
      {"13: cube of depth 2", 12,
       [](HvqTextureInfo &t) {
         t.type = ResourceCube;
         t.depth = 2;
       },
       13},
      {"13: volume of depth 2049", 12,
       [](HvqTextureInfo &t) {
         t.type = Resource3D;
         t.depth = 2049;
       },
       13},
      {"13: volume of depth 2048", 12,
       [](HvqTextureInfo &t) {
         t.type = Resource3D;
         t.depth = 2048;
       },
       0},
      {"14: format 375 at width 6", 12,
       [](HvqTextureInfo &t) {
         t.format = 375;
         t.bitsPerPixel = 8;
         t.baseWidth = 6;
       },
       14},
      {"14: format 375 at width 8", 12,
       [](HvqTextureInfo &t) {
         t.format = 375;
         t.bitsPerPixel = 8;
         t.baseWidth = 8;
       },
       0},
      {"14: format 377 at width 63", 12,
       [](HvqTextureInfo &t) {
         t.format = 377;
         t.bitsPerPixel = 16;
         t.baseWidth = 63;
       },
       14},
      {"14: format 374 at width 48", 12,
       [](HvqTextureInfo &t) {
         t.format = 374;
         t.bitsPerPixel = 1;
         t.baseWidth = 48;
       },
       14},
      {"14: format 374 at width 64", 12,
       [](HvqTextureInfo &t) {
         t.format = 374;
         t.bitsPerPixel = 1;
       },
       0},
      {"15: cursor too narrow", 12,
       [](HvqTextureInfo &t) {
         t.type = HvqResourceType(19);
         t.baseWidth = 300;
         t.baseHeight = 200;
       },
       15},
      {"15: cursor at its minimum", 12,
       [](HvqTextureInfo &t) {
         t.type = HvqResourceType(19);
         t.baseWidth = 320;
         t.baseHeight = 200;
       },
       0},
      {"16: 15 levels", 12, [](HvqTextureInfo &t) { t.maxLod = 15; }, 16},
      {"16: 14 levels", 12, [](HvqTextureInfo &t) { t.maxLod = 14; }, 0},
      {"16: planar mips in 4K tiles", 12,
       [](HvqTextureInfo &t) {
         t.format = 353;
         t.bitsPerPixel = 8;
         t.maxLod = 1;
         t.flags.set(HvqFlag::tiled4K);
       },
       16},
      {"16: planar mips", 12,
       [](HvqTextureInfo &t) {
         t.format = 353;
         t.bitsPerPixel = 8;
         t.maxLod = 1;
       },
       0},
      {"17: wide-tiled depth", 12,
       [](HvqTextureInfo &t) {
         setTiling(t, HvqFlag::tiledWide);
         t.flags.set(HvqFlag::depthSurface);
       },
       17},
      {"17: tall-tiled depth", 12, [](HvqTextureInfo &t) { t.flags.set(HvqFlag::depthSurface); },
       0},
      {"18: multisampled volume", 12,
       [](HvqTextureInfo &t) {
         t.type = Resource3D;
         t.samples = 4;
       },
       18},
      {"18: 4 samples", 12, [](HvqTextureInfo &t) { t.samples = 4; }, 0},
      {"18: 4 samples without a sample flag", 12,
       [](HvqTextureInfo &t) {
         t.flags.clear(HvqFlag::unitAlignment);
         t.flags.set(HvqFlag::bit4_4);
         t.samples = 4;
       },
       18},
      {"18: 3 samples", 12, [](HvqTextureInfo &t) { t.samples = 3; }, 18},
      {"18: 2 samples on family 10", 10, [](HvqTextureInfo &t) { t.samples = 2; }, 18},
      {"18: 2 samples on family 11", 11, [](HvqTextureInfo &t) { t.samples = 2; }, 0},
      {"18: 16 samples on family 11", 11, [](HvqTextureInfo &t) { t.samples = 16; }, 18},
      {"18: 16 samples on family 12", 12, [](HvqTextureInfo &t) { t.samples = 16; }, 0},
      {"18: 8 samples with mips on family 11", 11,
       [](HvqTextureInfo &t) {
         t.samples = 8;
         t.maxLod = 1;
       },
       18},
      {"18: 8 samples with mips on family 12", 12,
       [](HvqTextureInfo &t) {
         t.samples = 8;
         t.maxLod = 1;
       },
       0},
      {"18: samples in 4K tiles", 12,
       [](HvqTextureInfo &t) {
         t.samples = 4;
         t.flags.set(HvqFlag::tiled4K);
       },
       18},
      {"18: compressed samples", 12,
       [](HvqTextureInfo &t) {
         t.samples = 4;
         t.format = 36;
         t.bitsPerPixel = 64;
       },
       18},
      {"18: padded samples", 12,
       [](HvqTextureInfo &t) {
         t.samples = 4;
         t.format = 237;
         t.bitsPerPixel = 16;
       },
       18},
      {"18: planar samples", 12,
       [](HvqTextureInfo &t) {
         t.samples = 4;
         t.format = 353;
         t.bitsPerPixel = 8;
       },
       18},
      {"19: control surface with mips on family 10", 10,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::controlSurface);
         t.maxLod = 1;
       },
       19},
      {"19: control surface with mips on family 12", 12,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::controlSurface);
         t.maxLod = 1;
       },
       0},
      {"19: separate aux without control surface", 12,
       [](HvqTextureInfo &t) { t.flags.set(HvqFlag::separateAux); }, 19},
      {"19: separate aux without alignment flag", 12,
       [](HvqTextureInfo &t) {
         t.flags.clear(HvqFlag::unitAlignment);
         t.flags.set(HvqFlag::depthSurface);
         t.flags.set(HvqFlag::controlSurface);
         t.flags.set(HvqFlag::separateAux);
       },
       19},
      {"19: separate aux with samples", 12,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::controlSurface);
         t.flags.set(HvqFlag::separateAux);
         t.samples = 4;
       },
       19},
      {"19: separate aux", 12,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::controlSurface);
         t.flags.set(HvqFlag::separateAux);
       },
       0},
      {"20: padded hierarchical depth on family 11", 11,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::hierDepthPad);
         t.flags.set(HvqFlag::controlSurface);
         t.flags.set(HvqFlag::separateAux);
       },
       20},
      {"20: padded separate aux on family 12", 12,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::hierDepthPad);
         t.flags.set(HvqFlag::controlSurface);
         t.flags.set(HvqFlag::separateAux);
       },
       0},
      {"20: padded hierarchical depth on family 12", 12,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::hierDepthPad);
         t.flags.set(HvqFlag::hierDepth);
       },
       20},
      {"20: padded hierarchical depth on family 15", 15,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::hierDepthPad);
         t.flags.set(HvqFlag::hierDepth);
       },
       0},
      {"21: rounded mips on family 13", 13,
       [](HvqTextureInfo &t) { t.flags.set(HvqFlag::roundUpMipSizes); }, 21},
      {"21: rounded mips on family 14", 14,
       [](HvqTextureInfo &t) { t.flags.set(HvqFlag::roundUpMipSizes); }, 0},
      {"21: rounded planar mips", 14,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::roundUpMipSizes);
         t.format = 353;
         t.bitsPerPixel = 8;
       },
       21},
      {"21: rounded mips, 10.6", 14,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::roundUpMipSizes);
         t.flags.set(HvqFlag::planarTileAligned);
       },
       21},
      {"21: rounded mips, tiled-resource alignment", 14,
       [](HvqTextureInfo &t) {
         t.flags.set(HvqFlag::roundUpMipSizes);
         t.flags.set(HvqFlag::tiledResourceAlignment);
       },
       21},
      {"22: cube 64 by 32", 12,
       [](HvqTextureInfo &t) {
         t.type = ResourceCube;
         t.baseHeight = 32;
       },
       22},
      {"22: cube 64 by 64", 12, [](HvqTextureInfo &t) { t.type = ResourceCube; }, 0},
      {"22: shaped buffer two rows", 12,
       [](HvqTextureInfo &t) {
         t.type = ResourceBufferShaped;
         t.baseHeight = 2;
       },
       22},
      {"22: shaped buffer one row", 12,
       [](HvqTextureInfo &t) {
         t.type = ResourceBufferShaped;
         t.baseHeight = 1;
       },
       0},
  };
  for (const ValidationCase &c : cases) {
    HvqResourceInfo info = validInfo(contextFor(c.family));
    c.edit(info.main);
    EXPECT_EQ(findFailingValidationRule(info), c.rule) << c.what;
    EXPECT_EQ(validateResourceParams(info), c.rule == 0) << c.what;
  }
}

TEST(ValidationTest, FormatTableBits) {
  HvqResourceInfo info = validInfo(contextFor(12));
  EXPECT_TRUE(checkFormatTableBits(info));
  info.main.flags.set(HvqFlag::bit2_3);
  EXPECT_TRUE(checkFormatTableBits(info));
  info.main.format = 36; // compressed: no surface class bit
  EXPECT_FALSE(checkFormatTableBits(info));
  info.main.format = 396;
  EXPECT_FALSE(checkFormatTableBits(info));
  info.main.format = 0;
  EXPECT_FALSE(checkFormatTableBits(info));
}
