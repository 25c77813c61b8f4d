// The vertex block of the draw validators on real vertex caches: the
// operations the shader side installs answer the context's variants with
// their figures, images and buffers; a changed key compiles only when the
// cache has never seen it and a failed key never again; a context the
// per-context cache holds no record of draws nothing.
#include "tests/core/glsl/VariantCacheFixture.h"

#include "core/context/GlError.h"
#include "core/glsl/VertexStageOps.h"
#include "hw/GpuResource.h"
#include "hw/VertexStageVariants.h"

#include <cstring>

namespace qa {
namespace {

class VertexStageOpsTest : public VariantCacheFixture {
protected:
  void SetUp() override {
    VariantCacheFixture::SetUp();
    installVertexStageOps();
  }
  void TearDown() override {
    setVertexStageOps({});
    VariantCacheFixture::TearDown();
  }

  static void setKey(HardwareContext &hw, const VertexVariantKey &key) {
    std::memcpy(hw.stageKeys.vertex, &key, sizeof key);
  }

  /// One vertex block on \p context with \p cache bound; the key bit set
  /// when \p keyChanged.
  static bool runBlock(CacheContext &context, VertexShaderVariantCache *cache, bool keyChanged) {
    HardwareContext &hw = context.hw();
    hw.vertexProgram = cache;
    hw.validationContext = context.ctx;
    hw.dirty.pipelineDirty = keyChanged ? kPipelineDirtyVertexProgramKey : 0;
    return selectVertexVariant(*context.gpu);
  }

  VertexShaderVariantCache *vertexCache(const VertexVariantKey &first) {
    setKey(main->hw(), first);
    return create<VertexShaderVariantCache>(compileInfo(kVariantStageVertex, &first));
  }
};

VertexVariantKey clampKey(bool clamp) {
  VertexVariantKey key;
  key.flags = clamp ? VertexKeyFlag::ColorClamp : 0;
  return key;
}

TEST_F(VertexStageOpsTest, TheBlockPublishesTheContextsVariantWithItsImagesAndBuffers) {
  VertexShaderVariantCache *cache = vertexCache(clampKey(false));
  ASSERT_NE(cache, nullptr);
  const int compiles = CountingBackEnd::compiles;
  ASSERT_TRUE(runBlock(*main, cache, true));
  EXPECT_EQ(CountingBackEnd::compiles, compiles) << "the first variant answers the unchanged key";
  const VertexCompiledVariant &variant = cache->variantMap.begin()->second;
  const StageVariantView &view = main->hw().vertexStage.selected;
  EXPECT_EQ(view.backEndOutput, getVertexShaderBackEndOutput(variant.executable));
  EXPECT_EQ(view.kernelInfo, stageKernelInfoOf(getVertexShaderBackEndOutput(variant.executable)));
  EXPECT_EQ(view.stageCommand, variant.stageCommand);
  EXPECT_EQ(view.secondCommand, variant.packingCommand);
  EXPECT_EQ(view.urbNeeds, variant.urbWords);
  ASSERT_NE(variant.kernelBuffer, nullptr);
  EXPECT_EQ(view.kernelBuffer, variant.kernelBuffer->kernelBuffer);
  EXPECT_EQ(main->hw().vertexStage.kernelInfo, view.kernelInfo) << "published";
  EXPECT_NE(main->hw().dirty.pipelineDirty & kPipelineDirtyVertexProgramBound, 0u);

  // The key unchanged: the last variant is fetched, nothing published.
  ASSERT_TRUE(runBlock(*main, cache, false));
  EXPECT_EQ(main->hw().vertexStage.selected.backEndOutput, view.backEndOutput);
  EXPECT_EQ(main->hw().dirty.pipelineDirty & kPipelineDirtyVertexProgramBound, 0u);
}

/// A cache lock that counts how often the block took it.
struct CountingLock {
  static void lock(void *native) { ++static_cast<CountingLock *>(native)->locks; }
  static void unlock(void *) {}
  int locks = 0;
  CacheMutex mutex{lock, unlock, this};
};

TEST_F(VertexStageOpsTest, AKeyEqualToTheLastIsNeitherLookedUpNorCompiledNorPublished) {
  VertexShaderVariantCache *cache = vertexCache(clampKey(false));
  ASSERT_NE(cache, nullptr);
  setKey(main->hw(), clampKey(true));
  ASSERT_TRUE(runBlock(*main, cache, true));
  const void *published = main->hw().vertexStage.kernelInfo;
  const int compiles = CountingBackEnd::compiles;
  CountingLock counting;
  cache->mutex = &counting.mutex;
  // The key bit set, the key rewritten with the same value.
  for (int draw = 0; draw < 3; ++draw) {
    setKey(main->hw(), clampKey(true));
    ASSERT_TRUE(runBlock(*main, cache, true)) << "draw " << draw;
    EXPECT_EQ(main->hw().dirty.pipelineDirty & kPipelineDirtyVertexProgramBound, 0u) << "draw " << draw;
  }
  cache->mutex = globalShaderCacheMutex();
  EXPECT_EQ(counting.locks, 0) << "the fast check takes no lock";
  EXPECT_EQ(CountingBackEnd::compiles, compiles);
  EXPECT_EQ(main->hw().vertexStage.kernelInfo, published);
}

TEST_F(VertexStageOpsTest, AVariantRebuiltInPlaceIsDescribedAgainWhileTheKeyStays) {
  VertexShaderVariantCache *cache = vertexCache(clampKey(false));
  ASSERT_NE(cache, nullptr);
  ASSERT_TRUE(runBlock(*main, cache, true));
  const StageVariantView &selected = main->hw().vertexStage.selected;
  ASSERT_NE(selected.backEndOutput, nullptr);

  // The record is made anew at the same address from an output that asks
  // for 3 driver entries (output byte 56): the block must not keep the
  // description of the record it replaced.
  VertexCompiledVariant &record = cache->variantMap.begin()->second;
  auto *output = const_cast<uint8_t *>(getVertexShaderBackEndOutput(record.executable));
  const uint32_t entries = selected.driverEntryCount + 3;
  std::memcpy(output + 56, &entries, sizeof entries);
  VertexCompiledVariant rebuilt;
  rebuilt.executable = record.executable;
  std::memcpy(rebuilt.stageCommand, record.stageCommand, sizeof rebuilt.stageCommand);
  std::memcpy(rebuilt.packingCommand, record.packingCommand, sizeof rebuilt.packingCommand);
  std::memcpy(rebuilt.urbWords, record.urbWords, sizeof rebuilt.urbWords);
  rebuilt.kernelBuffer = record.kernelBuffer;
  rebuilt.scratchBuffer = record.scratchBuffer;
  record = std::move(rebuilt);
  ASSERT_TRUE(runBlock(*main, cache, false));
  EXPECT_EQ(selected.driverEntryCount, entries);
  EXPECT_EQ(selected.stageCommand, record.stageCommand);
}

TEST_F(VertexStageOpsTest, OnlyANeverSeenKeyCompilesAndAFailedOneNeverAgain) {
  VertexShaderVariantCache *cache = vertexCache(clampKey(false));
  ASSERT_NE(cache, nullptr);
  const int compiles = CountingBackEnd::compiles;
  setKey(main->hw(), clampKey(true));
  ASSERT_TRUE(runBlock(*main, cache, true));
  EXPECT_EQ(CountingBackEnd::compiles, compiles + 1);
  const void *second = main->hw().vertexStage.kernelInfo;
  // Back and forth: set hits that republish without compiling.
  for (bool clamp : {false, true, false}) {
    setKey(main->hw(), clampKey(clamp));
    ASSERT_TRUE(runBlock(*main, cache, true));
    EXPECT_NE(main->hw().dirty.pipelineDirty & kPipelineDirtyVertexProgramBound, 0u);
    EXPECT_EQ(main->hw().vertexStage.kernelInfo == second, clamp);
  }
  EXPECT_EQ(CountingBackEnd::compiles, compiles + 1);

  CountingBackEnd::failures = 1;
  VertexVariantKey failing;
  failing.flags = VertexKeyFlag::UserClipPlanes;
  failing.userClipPlaneMask = 5;
  setKey(main->hw(), failing);
  for (int draw = 0; draw < 3; ++draw)
    EXPECT_FALSE(runBlock(*main, cache, true)) << "draw " << draw;
  EXPECT_EQ(CountingBackEnd::compiles, compiles + 2) << "the failed key compiled once";
  EXPECT_EQ(takeGlError(main->ctx), GLenum(GL_NO_ERROR)) << "a failed compile is no GL error";
}

TEST_F(VertexStageOpsTest, AKernelWithoutGpuMemoryIsNoVariantAndReportsOutOfMemoryOnce) {
  VertexShaderVariantCache *cache = vertexCache(clampKey(false));
  ASSERT_NE(cache, nullptr);
  ASSERT_TRUE(runBlock(*main, cache, true));
  const void *published = main->hw().vertexStage.kernelInfo;
  ASSERT_NE(published, nullptr);
  ASSERT_EQ(takeGlError(main->ctx), GLenum(GL_NO_ERROR));
  const int compiles = CountingBackEnd::compiles;

  // The new key compiles, and its kernel buffer (the first allocation of
  // the upload) fails.
  port.failCreateAt = port.createCalls + 1;
  setKey(main->hw(), clampKey(true));
  EXPECT_FALSE(runBlock(*main, cache, true));
  port.failCreateAt = 0;
  EXPECT_EQ(takeGlError(main->ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(main->hw().vertexStage.selected.backEndOutput, nullptr) << "no variant for the later blocks";
  EXPECT_EQ(main->hw().vertexStage.kernelInfo, published) << "nothing published";
  EXPECT_EQ(main->hw().dirty.pipelineDirty & kPipelineDirtyVertexProgramBound, 0u) << "no vertex-stage command";

  // The key stays failed: no second compile or upload, no second error.
  EXPECT_FALSE(runBlock(*main, cache, true));
  EXPECT_EQ(takeGlError(main->ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(CountingBackEnd::compiles, compiles + 1);

  // The variant uploaded before is still there for its key.
  setKey(main->hw(), clampKey(false));
  EXPECT_TRUE(runBlock(*main, cache, true));
  EXPECT_EQ(main->hw().vertexStage.kernelInfo, published);
}

TEST_F(VertexStageOpsTest, ANewVariantAddsTheSlotsItGathersFromToItsCache) {
  VertexShaderVariantCache *cache = vertexCache(clampKey(false));
  ASSERT_NE(cache, nullptr);
  const uint32_t before = cache->constantBufferMask;
  CountingBackEnd::pushEntries = {0x13, 0x00, 0x15, 0x01};
  CountingBackEnd::slotMask = 0x28;
  setKey(main->hw(), clampKey(true));
  ASSERT_TRUE(runBlock(*main, cache, true));
  EXPECT_EQ(cache->constantBufferMask, before | 0x28u) << "slots 3 and 5 of the two entries";
  EXPECT_EQ(main->hw().vertexStage.selected.gatherEntryCount, 2u);
  EXPECT_EQ(main->hw().vertexStage.selected.gatherBindingMask, 0x28u);
}

TEST_F(VertexStageOpsTest, AContextWithoutARecordInAPerContextCacheDrawsNothing) {
  VertexShaderVariantCache *cache = vertexCache(clampKey(false));
  ASSERT_NE(cache, nullptr);
  ASSERT_EQ(cache->perContextMaps, 1u);
  CacheContext other(port, hardware);
  ASSERT_TRUE(other.attached);
  const int compiles = CountingBackEnd::compiles;
  EXPECT_FALSE(runBlock(other, cache, true));
  // With the key unchanged the block only fetches, and finds nothing.
  EXPECT_TRUE(runBlock(other, cache, false));
  EXPECT_EQ(other.hw().vertexStage.selected.backEndOutput, nullptr);
  EXPECT_EQ(CountingBackEnd::compiles, compiles);
  EXPECT_EQ(cache->perContext.count(other.ctx), 0u) << "no record is made for it";

  registerContextWithCache(*cache, other.ctx);
  EXPECT_TRUE(runBlock(other, cache, true)) << "once program use registered it";
  unregisterContextFromCache(*cache, other.ctx);
}

} // namespace
} // namespace qa
