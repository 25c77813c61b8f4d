// A context's entry in a stage cache made the way a context new to a
// shared program starts: seeded with the variant compiled at link time,
// nothing used yet, never a neighbour's entry, and an existing entry kept.
#include "tests/core/glsl/VariantCacheFixture.h"

namespace qa {
namespace {

VertexVariantKey contextVariantEntryClipKey(uint32_t mask) {
  VertexVariantKey key;
  key.flags = VertexKeyFlag::UserClipPlanes;
  key.userClipPlaneMask = mask;
  return key;
}

class ContextVariantEntryTest : public VariantCacheFixture {
protected:
  using Entry = VertexShaderVariantCache::ContextEntry;

  VertexShaderVariantCache *vertexCache(const VertexVariantKey &first) {
    return create<VertexShaderVariantCache>(compileInfo(kVariantStageVertex, &first));
  }
};

TEST_F(ContextVariantEntryTest, ANewContextStartsWithTheLinkVariantAndNothingUsed) {
  const VertexVariantKey linkKey = contextVariantEntryClipKey(0);
  VertexShaderVariantCache *cache = vertexCache(linkKey);
  ASSERT_NE(cache, nullptr);
  // The linking context goes on to use another key: the cache's last-used
  // variant is no longer the link's.
  ASSERT_NE(resolveVertexVariant(main->ctx, *cache, contextVariantEntryClipKey(5)), nullptr);

  // Contexts made on either side of the linking one in the map's order.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    CacheContext other(port, hardware);
    ASSERT_TRUE(other.attached);
    const Entry mainBefore = cache->perContext.at(main->ctx);
    const PerContextView view = addContextVariantEntry(*cache, other.ctx);
    const Entry &entry = cache->perContext.at(other.ctx);
    EXPECT_EQ(view.innerMap, &entry.variants) << "the context's own entry, not a neighbour's";
    EXPECT_EQ(view.lastUsed, &entry.lastUsed);
    ASSERT_EQ(entry.variants.size(), 1u);
    EXPECT_TRUE(fastEqual(entry.variants.begin()->first, linkKey));
    EXPECT_TRUE(entry.lastUsed == entry.variants.end()) << "nothing used yet";
    EXPECT_EQ(cache->perContext.at(main->ctx).variants.size(), mainBefore.variants.size());

    // The link's variant needs no compile in the new context.
    const int compiles = CountingBackEnd::compiles;
    EXPECT_NE(resolveVertexVariant(other.ctx, *cache, linkKey), nullptr);
    EXPECT_EQ(CountingBackEnd::compiles, compiles);
    unregisterContextFromCache(*cache, other.ctx);
  }
}

TEST_F(ContextVariantEntryTest, AnEntryTheContextHasIsLeftAsItIs) {
  VertexShaderVariantCache *cache = vertexCache(contextVariantEntryClipKey(0));
  ASSERT_NE(cache, nullptr);
  const VertexVariantKey used = contextVariantEntryClipKey(2);
  ASSERT_NE(resolveVertexVariant(main->ctx, *cache, used), nullptr);
  const Entry &entry = cache->perContext.at(main->ctx);
  const size_t variants = entry.variants.size();
  ASSERT_TRUE(entry.lastUsed != entry.variants.end());
  const PerContextView view = addContextVariantEntry(*cache, main->ctx);
  EXPECT_EQ(view.innerMap, &entry.variants);
  EXPECT_EQ(entry.variants.size(), variants);
  ASSERT_TRUE(entry.lastUsed != entry.variants.end());
  EXPECT_TRUE(fastEqual(entry.lastUsed->first, used));
}

TEST_F(ContextVariantEntryTest, ACacheWithoutAVariantGivesAnEmptyEntry) {
  ShaderStageCompileInfo info;
  const FragmentVariantKey key;
  initStageCompileInfo(info, main->ctx, nullptr, nullptr, kVariantStageFragment, nullptr, &key, 0, 0, nullptr);
  auto *cache = create<FragmentShaderVariantCache>(info);
  ASSERT_NE(cache, nullptr);
  CacheContext other(port, hardware);
  ASSERT_TRUE(other.attached);
  addContextVariantEntry(*cache, other.ctx);
  const auto &entry = cache->perContext.at(other.ctx);
  EXPECT_TRUE(entry.variants.empty());
  EXPECT_TRUE(entry.lastUsed == entry.variants.end());
  unregisterContextFromCache(*cache, other.ctx);
}

} // namespace
} // namespace qa
