//===- tests/memory/GlobalContextTest.cpp - Global context and helpers ----===//

#include "memory/GlobalContext.h"

#include "core/context/Settings.h"
#include "memory/TextureCalc.h"
#include "MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qa;
using namespace qa::test;

namespace {

/// Initialises the process-wide context and releases every reference taken
/// by the test when it ends.
class GlobalContextTest : public ::testing::Test {
protected:
  int32_t init(int32_t family, ProductFamily product, std::initializer_list<WaBit> waBits = {},
               std::initializer_list<SkuBit> skuBits = {}) {
    SkuFeatureTable sku{};
    WaTable wa{};
    GtSystemInfo gt{};
    for (WaBit b : waBits)
      wa.set(b);
    for (SkuBit b : skuBits)
      sku.set(b);
    gt.L4CacheSizeInKb = 131072;
    gt.EUCount = 24;
    return HvqInitGlobalContext(&sku, &wa, &gt, 1, makePlatform(family, product));
  }

  void TearDown() override {
    HvqGlobalContext *ctx = hvqGlobalContext();
    for (int i = 0; ctx && (ctx->cachePolicy || ctx->textureCalc) && i < 16; ++i)
      releaseHvqGlobalObjects();
  }
};

} // namespace

TEST_F(GlobalContextTest, InitialisationCopiesTheRecordsAndDerivesEverything) {
  ASSERT_EQ(init(12, PRODUCT_VARDOCK, {WaBit126_4}, {FtrBit50_2}), 0);
  HvqGlobalContext *ctx = hvqGlobalContext();
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->clientType, 1);
  EXPECT_EQ(ctx->platform.eRenderCoreFamily, 12);
  EXPECT_TRUE(ctx->wa.has(WaBit126_4));
  EXPECT_EQ(ctx->gt.EUCount, 24u);
  EXPECT_EQ(ctx->restrictions[4].maxPitch, 128u * 1024);
  EXPECT_NE(ctx->formats[245].flags & HvqFormatSupported, 0u);
  EXPECT_NE(ctx->cachePolicy, nullptr);
  EXPECT_NE(ctx->textureCalc, nullptr);
  EXPECT_EQ(ctx->cachePolicyTable[26].controlValue, 2u << 1);
  EXPECT_EQ(getCachePolicyControl(nullptr, 26), 2u << 1);
}

TEST_F(GlobalContextTest, DoubleInitialisationAndReleaseDestroyOnce) {
  ASSERT_EQ(init(12, PRODUCT_VARDOCK), 0);
  HvqGlobalContext *ctx = hvqGlobalContext();
  HvqCachePolicy *policy = ctx->cachePolicy;
  HvqTextureCalc *calc = ctx->textureCalc;
  const uint32_t policyUsers = cachePolicyUserCount().load();
  const uint32_t calcUsers = textureCalcUserCount().load();

  ASSERT_EQ(init(12, PRODUCT_VARDOCK), 0);
  EXPECT_EQ(ctx->cachePolicy, policy);
  EXPECT_EQ(ctx->textureCalc, calc);
  EXPECT_EQ(cachePolicyUserCount().load(), policyUsers + 1);
  EXPECT_EQ(textureCalcUserCount().load(), calcUsers + 1);

  releaseHvqGlobalObjects();
  EXPECT_EQ(ctx->cachePolicy, policy);
  EXPECT_EQ(ctx->textureCalc, calc);
  releaseHvqGlobalObjects();
  EXPECT_EQ(ctx->cachePolicy, nullptr);
  EXPECT_EQ(ctx->textureCalc, nullptr);
  EXPECT_EQ(cachePolicyUserCount().load(), 0u);
  EXPECT_EQ(textureCalcUserCount().load(), 0u);
  releaseHvqGlobalObjects();
  EXPECT_EQ(hvqGlobalContext(), ctx);
  EXPECT_EQ(ctx->platform.eRenderCoreFamily, 12);
}

TEST_F(GlobalContextTest, OlderFamiliesGetNoCachePolicyAndCountNoUser) {
  EXPECT_EQ(init(11, PRODUCT_MIRRANT), 1);
  HvqGlobalContext *ctx = hvqGlobalContext();
  EXPECT_EQ(ctx->cachePolicy, nullptr);
  EXPECT_EQ(cachePolicyUserCount().load(), 0u);
  // The parameters of the failed initialisation stay.
  EXPECT_EQ(ctx->platform.eRenderCoreFamily, 11);
  EXPECT_EQ(ctx->controlSurfaceAlign.horizontal, 256u);

  // A later device's policy still goes with its last release.
  ASSERT_EQ(init(12, PRODUCT_VARDOCK), 0);
  EXPECT_EQ(cachePolicyUserCount().load(), 1u);
  releaseHvqGlobalObjects();
  EXPECT_EQ(ctx->cachePolicy, nullptr);
}

// An older family arriving while a supported device holds the shared policy
// is refused and leaves that device's records and user count as they were.
TEST_F(GlobalContextTest, AnOlderFamilyLeavesARunningDevicesContextAlone) {
  ASSERT_EQ(init(12, PRODUCT_VARDOCK, {WaBit126_4}), 0);
  HvqGlobalContext *ctx = hvqGlobalContext();
  HvqCachePolicy *policy = ctx->cachePolicy;
  const uint32_t alignment = ctx->controlSurfaceAlign.horizontal;

  EXPECT_EQ(init(11, PRODUCT_MIRRANT), 1);
  EXPECT_EQ(ctx->cachePolicy, policy);
  EXPECT_EQ(cachePolicyUserCount().load(), 1u);
  EXPECT_EQ(ctx->platform.eRenderCoreFamily, 12);
  EXPECT_TRUE(ctx->wa.has(WaBit126_4));
  EXPECT_EQ(ctx->controlSurfaceAlign.horizontal, alignment);
}

TEST_F(GlobalContextTest, UsageCacheBit) {
  ASSERT_EQ(init(12, PRODUCT_VARDOCK), 0);
  HvqGlobalContext *ctx = hvqGlobalContext();
  struct Case {
    std::vector<WaBit> wa;
    std::vector<SkuBit> sku;
    int32_t accessKind, usageKind;
    bool expected;
  };
  const Case cases[] = {
      {{}, {}, 1, 16, false},
      {{}, {}, 1, 7, false},
      {{}, {}, 2, 16, false},
      {{}, {}, 1, 2, true},
      {{}, {FtrBit30_6}, 1, 2, false},
      {{WaBit126_1}, {FtrBit30_6}, 1, 2, true},
      {{WaBit125_1}, {}, 1, 7, true},
      {{WaBit125_1}, {}, 2, 16, true},
      {{WaBit125_1}, {FtrBit30_6}, 1, 2, true},
      {{WaBit125_2}, {}, 1, 8, true},
      {{WaBit125_2}, {}, 2, 8, true},
      {{WaBit125_2}, {}, 1, 12, false},
      {{WaBit125_3}, {}, 1, 12, true},
      {{WaBit125_3}, {}, 1, 16, true},
      {{WaBit125_3}, {}, 2, 16, false},
      {{WaBit125_3}, {}, 1, 14, false},
  };
  for (const Case &c : cases) {
    ctx->wa = WaTable{};
    ctx->sku = SkuFeatureTable{};
    for (WaBit b : c.wa)
      ctx->wa.set(b);
    for (SkuBit b : c.sku)
      ctx->sku.set(b);
    EXPECT_EQ(computeUsageCacheBit(c.accessKind, c.usageKind, nullptr), c.expected)
        << c.accessKind << ", " << c.usageKind;
    uint8_t out = c.expected ? 0xFE : 0x03;
    computeUsageCacheBit(c.accessKind, c.usageKind, &out);
    EXPECT_EQ(out, c.expected ? 0xFF : 0x02);
  }
}

TEST_F(GlobalContextTest, AllocationLimitIsPerResource) {
  ASSERT_EQ(init(12, PRODUCT_VARDOCK), 0);
  HvqGlobalContext *ctx = hvqGlobalContext();
  HvqResourceFlags big{}, plain{};
  big.set(HvqFlag::size64K);
  EXPECT_EQ(getMaxAllocationSize(*ctx, big), uint64_t(1) << 40);
  EXPECT_EQ(getMaxAllocationSize(*ctx, plain), uint64_t(1) << 38);
  EXPECT_EQ(ctx->maxAllocationSize, uint64_t(1) << 38);
  auto f11 = makeContext(11);
  EXPECT_EQ(getMaxAllocationSize(*f11, big), uint64_t(2) << 30);
}

TEST_F(GlobalContextTest, FormatClassPredicates) {
  ASSERT_EQ(init(12, PRODUCT_VARDOCK), 0);
  struct Case {
    HvqFormat format;
    bool twoPlane, padded, planar, pitchAligned, compressed;
    int32_t planes;
  };
  const Case cases[] = {
      {1, false, false, false, false, false, 1},    {36, false, false, false, false, true, 1},
      {237, false, true, false, false, false, 1},   {238, false, false, false, false, false, 1},
      {245, false, false, false, false, true, 1},   {335, false, false, true, false, false, 3},
      {350, false, false, false, false, false, 1},  {351, false, false, true, false, false, 3},
      {356, false, false, true, false, false, 3},   {357, false, false, false, false, false, 1},
      {363, false, false, true, false, false, 3},   {364, true, false, true, false, false, 2},
      {367, true, false, true, true, false, 2},     {369, true, false, true, true, false, 2},
      {370, true, false, true, false, false, 2},    {371, false, false, false, false, false, 1},
      {373, false, false, true, false, false, 3},   {379, false, true, false, false, true, 1},
      {384, false, true, false, false, false, 1},   {385, false, false, true, false, false, 3},
      {386, false, false, true, false, false, 3},   {387, false, true, false, false, true, 1},
      {0, false, false, false, false, false, 1},    {396, false, false, false, false, false, 1},
      {-1, false, false, false, false, false, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(isTwoPlaneFormat(c.format), c.twoPlane) << c.format;
    EXPECT_EQ(isPaddedFormat(c.format), c.padded) << c.format;
    EXPECT_EQ(isPlanarFormat(c.format), c.planar) << c.format;
    EXPECT_EQ(isPitchAlignedTwoPlaneFormat(c.format), c.pitchAligned) << c.format;
    EXPECT_EQ(isCompressedFormat(c.format), c.compressed) << c.format;
    EXPECT_EQ(getPlaneCount(c.format), c.planes) << c.format;
  }
}

TEST(GlobalContextHelpers, FormatForKind) {
  struct Case {
    uint32_t kind, bits;
    HvqFormat format;
  };
  const Case cases[] = {
      {0, 8, 341},    {0, 16, 342},   {0, 24, 343},   {0, 32, 344},  {0, 48, 345},
      {0, 64, 346},   {0, 96, 347},   {0, 128, 348},  {0, 0, 348},   {1, 0, 122},
      {4, 0, 63},     {5, 0, 52},     {10, 0, 333},   {11, 99, 334}, {12, 0, 269},
      {13, 7, 271},   {25, 0, 295},   {26, 0, 270},   {39, 1, 296},  {40, 0, 245},
      {63, 0, 268},   {64, 0, 297},   {73, 0, 315},   {74, 0, 348},  {1000, 0, 348},
  };
  for (const Case &c : cases)
    EXPECT_EQ(getFormatForKind(c.kind, c.bits), c.format) << c.kind << ", " << c.bits;
}

TEST(GlobalContextHelpers, CompressionBlockInTiles) {
  struct Case {
    int32_t bits;
    uint32_t samples;
    HvqFlagBit tiling;
    bool ok;
    uint32_t w, h;
  };
  const Case cases[] = {
      {32, 8, HvqFlag::tiledTall, true, 1, 2},   {8, 1, HvqFlag::tiledTall, true, 2, 8},
      {16, 2, HvqFlag::tiledTall, true, 2, 4},   {64, 4, HvqFlag::tiledTall, true, 4, 1},
      {128, 16, HvqFlag::tiledTall, true, 2, 0}, {32, 1, HvqFlag::tiled64K, true, 1, 1},
      {8, 8, HvqFlag::linear, true, 1, 1},       {32, 1, HvqFlag::tiledWide, false, 0, 0},
      {24, 1, HvqFlag::tiledTall, false, 0, 0},  {24, 1, HvqFlag::linear, false, 0, 0},
  };
  for (const Case &c : cases) {
    HvqTextureInfo t{};
    t.bitsPerPixel = c.bits;
    t.samples = c.samples;
    t.flags.set(c.tiling);
    uint32_t w = 99, h = 99;
    EXPECT_EQ(getCompressionBlockInTiles(t, w, h), c.ok) << c.bits << "/" << c.samples;
    EXPECT_EQ(w, c.w) << c.bits << "/" << c.samples;
    EXPECT_EQ(h, c.h) << c.bits << "/" << c.samples;
  }
}

namespace {

struct KernelRecorder {
  int tilingCalls = 0, ioctlCalls = 0;
  uint32_t tilingMode = 0, pitch = 0;
  unsigned long request = 0;
  uint32_t handle = 0, caching = 0;
  int tilingResult = 0, ioctlResult = 0;
};
KernelRecorder recorder;

int fakeSetTiling(void *, uint32_t *mode, uint32_t pitch) {
  ++recorder.tilingCalls;
  recorder.tilingMode = *mode;
  recorder.pitch = pitch;
  return recorder.tilingResult;
}

int fakeIoctl(int, unsigned long request, void *arg) {
  ++recorder.ioctlCalls;
  recorder.request = request;
  const uint32_t *words = static_cast<const uint32_t *>(arg);
  recorder.handle = words[0];
  recorder.caching = words[1];
  return recorder.ioctlResult;
}

} // namespace

TEST(GlobalContextHelpers, BufferTilingAndCaching) {
  const HvqKernelBufferCalls calls = {fakeSetTiling, fakeIoctl};
  const int32_t savedMode = settings().OGL_osklResourceMapMode;
  struct Case {
    std::vector<HvqFlagBit> flags;
    int32_t mapMode;
    bool cachingSupported;
    int tilingCalls;
    uint32_t tilingMode;
    int ioctlCalls;
    uint32_t caching;
  };
  const Case cases[] = {
      {{HvqFlag::tiledTall}, 1, true, 1, 2, 1, 0},
      {{HvqFlag::tiledTall, HvqFlag::cpuCached}, 1, true, 1, 2, 1, 1},
      {{HvqFlag::tiledWide}, 0, true, 1, 1, 1, 0},
      {{HvqFlag::tiledStencil}, 0, false, 1, 0, 0, 0},
      {{HvqFlag::linear}, 2, true, 0, 0, 1, 1},
      {{HvqFlag::linear, HvqFlag::cpuCached}, 3, true, 0, 0, 1, 0},
      {{HvqFlag::tiledTall, HvqFlag::cpuCached}, 2, true, 1, 2, 1, 0},
  };
  for (const Case &c : cases) {
    recorder = KernelRecorder{};
    settings().OGL_osklResourceMapMode = c.mapMode;
    HvqResourceInfo info{};
    for (HvqFlagBit b : c.flags)
      info.main.flags.set(b);
    info.main.pitch = 4096;
    EXPECT_EQ(applyBufferTilingAndCaching(3, nullptr, 77, info, c.cachingSupported, calls), 0);
    EXPECT_EQ(recorder.tilingCalls, c.tilingCalls);
    if (c.tilingCalls) {
      EXPECT_EQ(recorder.tilingMode, c.tilingMode);
      EXPECT_EQ(recorder.pitch, 4096u);
    }
    EXPECT_EQ(recorder.ioctlCalls, c.ioctlCalls);
    if (c.ioctlCalls) {
      EXPECT_EQ(recorder.request, 0x4008646fUL);
      EXPECT_EQ(recorder.handle, 77u);
      EXPECT_EQ(recorder.caching, c.caching);
    }
  }
  // The first failing call's result comes back and stops the sequence.
  recorder = KernelRecorder{};
  recorder.tilingResult = -22;
  HvqResourceInfo tall{};
  tall.main.flags.set(HvqFlag::tiledTall);
  EXPECT_EQ(applyBufferTilingAndCaching(3, nullptr, 1, tall, true, calls), -22);
  EXPECT_EQ(recorder.ioctlCalls, 0);
  recorder = KernelRecorder{};
  recorder.ioctlResult = -5;
  EXPECT_EQ(applyBufferTilingAndCaching(3, nullptr, 1, tall, true, calls), -5);
  settings().OGL_osklResourceMapMode = savedMode;
}
