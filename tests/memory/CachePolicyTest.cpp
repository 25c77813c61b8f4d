//===- tests/memory/CachePolicyTest.cpp - Per-usage cache policy ----------===//

#include "memory/CachePolicy.h"

#include "MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

using namespace qa;
using namespace qa::test;

namespace {

// Family 12 is fixed here, so the product, the level-4 size in KB and the workaround bits are all
// that vary between callers. The table is filled as the last step because its result depends on
// those settings.
std::unique_ptr<HvqGlobalContext> filled(ProductFamily product, uint64_t level4Kb,
                                         const std::vector<WaBit> &wa = {}) {
  PlatformSetup s;
  s.family = 12;
  s.product = product;
  s.level4SizeKb = level4Kb;
  s.wa = wa;
  auto ctx = makeContext(s);
  fillCachePolicyTable(*ctx);
  return ctx;
}

// A policy entry stores its control-table index shifted left by one, so the shift back drops bit
// 0: usage 26 holding 4 reads slot 2. The pair is always control first and l3Control second, the
// order the expected values below rely on.
std::pair<uint32_t, uint32_t> descriptorOf(const HvqGlobalContext &ctx, uint32_t usage) {
  const HvqControlDescriptor &d = ctx.controlTable[ctx.cachePolicyTable[usage].controlValue >> 1];
  return {d.control, d.l3Control};
}

} // namespace

TEST(CachePolicyTest, DescriptorsAcrossLevel4Sizes) {
  struct Case {
    uint32_t usage;
    uint64_t level4Kb;
    std::pair<uint32_t, uint32_t> descriptor;
  };
  // The sizes bracket the points where a usage changes. Usage 26 has control 55 without a level-4
  // cache, 51 at 65536 KB and 59 at 131072 KB, and doubling that changes nothing more. Usage 27
  // already changes at 4096 KB, while usage 7 has its large-size descriptor even at 0.
  const Case cases[] = {
      // Present-large with last-level and L3 caches.
      {26, 0, {55, 48}},
      {26, 65536, {51, 48}},
      {26, 131072, {59, 48}},
      {26, 262144, {59, 48}},
      // Present-large with age 1 and no L3.
      {60, 0, {23, 16}},
      {60, 65536, {19, 16}},
      {60, 131072, {27, 16}},
      // Always, whatever the size.
      {7, 0, {59, 48}},
      {68, 0, {59, 16}},
      {72, 0, {51, 16}},
      // Never.
      {36, 131072, {57, 16}},
      {71, 131072, {55, 48}},
      // Present.
      {27, 0, {57, 48}},
      {27, 4096, {51, 48}},
      {77, 0, {23, 48}},
      {77, 4096, {27, 48}},
      {93, 4096, {19, 16}},
      // Usages that use no cache, and the unset ones.
      {0, 131072, {9, 16}},
      {84, 131072, {9, 16}},
      {332, 131072, {9, 16}},
  };
  for (const Case &c : cases) {
    auto ctx = filled(PRODUCT_VARDOCK, c.level4Kb);
    EXPECT_EQ(descriptorOf(*ctx, c.usage), c.descriptor)
        << "usage " << c.usage << " L4 " << c.level4Kb;
  }
}

TEST(CachePolicyTest, FixedDescriptorsLeadTheControlTable) {
  auto ctx = filled(PRODUCT_VARDOCK, 131072);
  // Slot 2 is stored as 4. Usages 0 and 84 both store 0, so the unset usage shares slot 0, the {9,
  // 16} descriptor, with the one that uses no cache.
  EXPECT_EQ(ctx->cachePolicyTable[26].controlValue, 2u << 1);
  EXPECT_EQ(ctx->cachePolicyTable[0].controlValue, 0u);
  EXPECT_EQ(ctx->cachePolicyTable[84].controlValue, 0u);
  EXPECT_EQ(ctx->controlTable[1].control, 56u);
  EXPECT_LE(ctx->controlTableCount, HvqControlTableCapacity);
  // Every descriptor in the table is distinct.
  std::set<std::pair<uint32_t, uint32_t>> seen;
  // Inserting a pair already in the set returns false, so a duplicate fails at its second slot.
  // Slots from controlTableCount on are not compared.
  for (uint32_t i = 0; i < ctx->controlTableCount; ++i)
    EXPECT_TRUE(seen.insert({ctx->controlTable[i].control, ctx->controlTable[i].l3Control}).second);
}

TEST(CachePolicyTest, WorkaroundsDropTheLevel4Cache) {
  struct Case {
    uint32_t usage;
    uint64_t level4Kb;
    std::vector<WaBit> wa;
    std::pair<uint32_t, uint32_t> descriptor;
  };
  // Usage 30 falls from control 51 to 57 under either bit. Usage 31 depends on the size as well:
  // WaBit184_1 gives 57 at 65536 KB but leaves 51 at 131072 KB, where WaBit184_2 still gives 57.
  // Usage 15 keeps the same descriptor with and without WaBit184_1.
  const Case cases[] = {
      {15, 4096, {}, {3, 16}},
      {16, 4096, {WaBit184_2}, {9, 16}},
      {15, 4096, {WaBit184_1}, {3, 16}},
      {30, 4096, {WaBit184_1}, {57, 16}},
      {30, 4096, {WaBit184_2}, {57, 16}},
      {30, 4096, {}, {51, 16}},
      {31, 65536, {WaBit184_1}, {57, 16}},
      {31, 131072, {WaBit184_1}, {51, 16}},
      {31, 131072, {WaBit184_2}, {57, 16}},
  };
  for (const Case &c : cases) {
    auto ctx = filled(PRODUCT_VARDOCK, c.level4Kb, c.wa);
    EXPECT_EQ(descriptorOf(*ctx, c.usage), c.descriptor) << "usage " << c.usage;
  }
}

TEST(CachePolicyTest, LowPowerProductsUseFiveDescriptors) {
  // Only membership and the count are checked, so the slots may come in any order.
  const std::set<std::pair<uint32_t, uint32_t>> allowed = {
      {9, 16}, {56, 48}, {57, 48}, {5, 16}, {5, 48}};
  for (ProductFamily p : {PRODUCT_COBRIK, PRODUCT_DRAVEL, PRODUCT_HESTORA}) {
    auto ctx = filled(p, 131072);
    EXPECT_EQ(ctx->controlTableCount, 5u) << p;
    for (uint32_t i = 0; i < ctx->controlTableCount; ++i) {
      const HvqControlDescriptor &d = ctx->controlTable[i];
      EXPECT_EQ(allowed.count({d.control, d.l3Control}), 1u) << p << ": " << d.control;
    }
    // The context has a 131072 KB level-4 cache, yet usage 26 gets {5, 48} on these products,
    // where PRODUCT_VARDOCK gives {59, 48}.
    EXPECT_EQ(descriptorOf(*ctx, 26), std::make_pair(5u, 48u));
  }
}

TEST(CachePolicyTest, EntriesAndLookups) {
  auto ctx = filled(PRODUCT_VARDOCK, 131072);
  const HvqCachePolicy policy(ctx->cachePolicyTable);
  HvqResourceInfo info{};
  info.main.usage = 26;
  for (uint32_t usage = 0; usage < HvqResourceUsageCount; ++usage) {
    const HvqCachePolicyEntry &e = ctx->cachePolicyTable[usage];
    EXPECT_EQ(e.overrideClassMask, -1) << usage;
    // Only bits 1 to 6 may be set: bit 0 stays clear and the index is at most 63.
    EXPECT_EQ(e.controlValue & ~0x7Eu, 0u) << usage;
    // The info keeps usage 26 through the whole loop, so equal results show that the usage
    // argument picks the entry, not the usage stored in the info.
    EXPECT_EQ(lookupCachePolicyControl(policy, &info, usage),
              lookupCachePolicyControl(policy, nullptr, usage))
        << usage;
    EXPECT_EQ(lookupCachePolicyControl(policy, nullptr, usage), e.controlValue) << usage;
  }
  // Unset usages are left all zero apart from the encoding fields.
  EXPECT_EQ(ctx->cachePolicyTable[84].policyBits, 0u);
  EXPECT_EQ(ctx->cachePolicyTable[0].policyBits, uint32_t(HvqPolicyDefined));
  // The shift binds tighter than the ors, so only the age 3 is moved into its field.
  EXPECT_EQ(ctx->cachePolicyTable[26].policyBits,
            uint32_t(HvqPolicyDefined | HvqPolicyLastLevelCache | HvqPolicyLevel4Cache |
                     HvqPolicyL3Cache | 3u << HvqPolicyAgeShift));
  EXPECT_EQ(getCacheTargetKind(ctx->cachePolicyTable[26]), 3u);
  EXPECT_EQ(getCachedMask(policy, ctx->cachePolicyTable[26]), 0xFFFFFFFFu);
  EXPECT_EQ(getCacheTargetKind(ctx->cachePolicyTable[0]), 0u);
  EXPECT_EQ(getCachedMask(policy, ctx->cachePolicyTable[0]), 0u);
  HvqCachePolicyEntry bit3{};
  bit3.policyBits = HvqPolicyBit3 | HvqPolicyLastLevelCache;
  EXPECT_EQ(getCacheTargetKind(bit3), 2u);
  // Starting from 7 shows that the call really writes the 0 expected below.
  uint32_t secondary = 7;
  EXPECT_TRUE(getSecondaryControlIndex(policy, 26, secondary, ctx->cachePolicyTable[26]));
  EXPECT_EQ(secondary, 0u);
  // One past the last usage gives 0, the same value that usages 0 and 84 hold.
  EXPECT_EQ(lookupCachePolicyControl(policy, nullptr, HvqResourceUsageCount), 0u);

  setCachePolicyUsage(info, 40);
  EXPECT_EQ(getCachePolicyUsage(info), 40u);
}

TEST(CachePolicyTest, RefillWithTheSamePlatformIsStable) {
  auto ctx = filled(PRODUCT_VARDOCK, 65536);
  const auto before = descriptorOf(*ctx, 26);
  const uint32_t count = ctx->controlTableCount;
  // The second fill must rebuild the table, not append to it, or the descriptor count would grow.
  fillCachePolicyTable(*ctx);
  EXPECT_EQ(descriptorOf(*ctx, 26), before);
  EXPECT_EQ(ctx->controlTableCount, count);
}
