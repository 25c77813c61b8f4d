//===- memory/CachePolicy.cpp - Per-usage memory-object control -----------===//
//
// The usage policy table, its level-4 and workaround rules, and the encoding
// of each usage into a control descriptor collected in the control table.
//
//===----------------------------------------------------------------------===//

#include "memory/CachePolicy.h"

#include "memory/GlobalContext.h"

#include <new>

namespace qa {

namespace {

/// When a usage may use the level-4 cache.
enum class L4Rule : uint8_t {
  Unset,        ///< the usage is not filled at all
  Never,
  Always,
  Present,      ///< when the GT has a level-4 cache
  PresentLarge, ///< when present; the last-level cache only from 128 MiB on
};

// The range first to last is inclusive. The age must stay within 0 to 3, because it is shifted
// into a two-bit field with no mask.
struct PolicyRow {
  uint16_t first;
  uint16_t last;
  L4Rule rule;
  bool lastLevelCache;
  bool l3Cache;
  uint8_t age;
};

/// Every usage 0 to 332 stands in exactly one row.
constexpr PolicyRow PolicyRows[] = {
    {0, 6, L4Rule::Never, false, false, 0},
    {7, 7, L4Rule::Always, true, true, 3},
    {8, 11, L4Rule::Never, false, false, 0},
    {12, 12, L4Rule::Always, true, true, 3},
    {13, 14, L4Rule::Never, false, false, 0},
    {15, 16, L4Rule::Present, false, false, 0},
    {17, 17, L4Rule::Never, false, false, 0},
    {18, 18, L4Rule::Always, true, true, 3},
    {19, 20, L4Rule::Never, false, false, 0},
    {21, 21, L4Rule::Always, true, true, 3},
    {22, 25, L4Rule::Never, false, false, 0},
    {26, 26, L4Rule::PresentLarge, true, true, 3},
    {27, 27, L4Rule::Present, false, true, 3},
    {28, 28, L4Rule::PresentLarge, true, true, 3},
    {29, 29, L4Rule::PresentLarge, true, false, 3},
    {30, 31, L4Rule::Present, false, false, 3},
    {32, 32, L4Rule::Present, false, false, 3},
    {33, 35, L4Rule::PresentLarge, true, true, 3},
    {36, 36, L4Rule::Never, false, false, 3},
    {37, 39, L4Rule::Always, true, true, 3},
    {40, 41, L4Rule::PresentLarge, true, true, 3},
    {42, 43, L4Rule::Present, false, false, 3},
    {44, 44, L4Rule::PresentLarge, true, true, 3},
    {45, 46, L4Rule::PresentLarge, true, false, 3},
    {47, 47, L4Rule::PresentLarge, true, true, 3},
    {48, 48, L4Rule::PresentLarge, true, false, 3},
    {49, 49, L4Rule::PresentLarge, true, true, 3},
    {50, 50, L4Rule::Present, false, false, 3},
    {51, 51, L4Rule::PresentLarge, true, true, 3},
    {52, 52, L4Rule::Present, false, false, 3},
    {53, 54, L4Rule::PresentLarge, true, true, 3},
    {55, 55, L4Rule::Present, false, false, 3},
    {56, 59, L4Rule::PresentLarge, true, true, 3},
    {60, 60, L4Rule::PresentLarge, true, false, 1},
    {61, 61, L4Rule::PresentLarge, true, false, 3},
    {62, 63, L4Rule::PresentLarge, true, true, 3},
    {64, 64, L4Rule::Present, false, false, 3},
    {65, 65, L4Rule::PresentLarge, true, true, 3},
    {66, 67, L4Rule::Always, true, true, 3},
    {68, 68, L4Rule::Always, true, false, 3},
    {69, 69, L4Rule::Never, false, true, 3},
    {70, 70, L4Rule::Always, false, true, 3},
    {71, 71, L4Rule::Never, true, true, 3},
    {72, 72, L4Rule::Always, false, false, 3},
    {73, 73, L4Rule::Never, true, false, 3},
    {74, 74, L4Rule::Never, false, false, 3},
    {75, 76, L4Rule::Never, false, false, 0},
    {77, 80, L4Rule::Present, true, true, 1},
    {81, 81, L4Rule::Never, false, false, 0},
    {82, 82, L4Rule::Present, true, true, 1},
    {83, 83, L4Rule::Present, false, false, 0},
    {84, 85, L4Rule::Unset, false, false, 0},
    {86, 89, L4Rule::Present, false, false, 0},
    {90, 92, L4Rule::Present, true, false, 1},
    {93, 96, L4Rule::Present, false, false, 1},
    {97, 97, L4Rule::Present, false, false, 0},
    {98, 100, L4Rule::Present, true, true, 1},
    {101, 109, L4Rule::Unset, false, false, 0},
    {110, 130, L4Rule::Present, true, true, 1},
    {131, 131, L4Rule::Present, false, false, 0},
    {132, 160, L4Rule::Present, true, true, 1},
    {161, 161, L4Rule::Present, false, false, 0},
    {162, 239, L4Rule::Present, true, true, 1},
    {240, 246, L4Rule::Present, true, true, 3},
    {247, 250, L4Rule::Present, true, true, 1},
    {251, 251, L4Rule::Never, false, false, 0},
    {252, 254, L4Rule::Present, true, true, 1},
    {255, 255, L4Rule::Present, false, false, 0},
    {256, 256, L4Rule::Never, false, false, 0},
    {257, 258, L4Rule::Present, true, true, 1},
    {259, 259, L4Rule::Unset, false, false, 0},
    {260, 264, L4Rule::Present, false, false, 3},
    {265, 266, L4Rule::Present, true, false, 3},
    {267, 267, L4Rule::Present, true, false, 1},
    {268, 272, L4Rule::Present, false, false, 3},
    {273, 274, L4Rule::Present, true, false, 3},
    {275, 277, L4Rule::Present, false, false, 3},
    {278, 281, L4Rule::Present, true, true, 3},
    {282, 282, L4Rule::Present, true, false, 3},
    {283, 287, L4Rule::Present, true, true, 3},
    {288, 295, L4Rule::Unset, false, false, 0},
    {296, 298, L4Rule::Present, true, false, 3},
    {299, 303, L4Rule::Present, false, false, 3},
    {304, 305, L4Rule::Present, true, false, 3},
    {306, 306, L4Rule::Present, true, true, 3},
    {307, 311, L4Rule::Unset, false, false, 0},
    {312, 312, L4Rule::Always, true, true, 3},
    {313, 313, L4Rule::Unset, false, false, 0},
    {314, 314, L4Rule::Never, false, false, 3},
    {315, 315, L4Rule::Always, true, false, 3},
    {316, 317, L4Rule::Always, true, true, 3},
    {318, 318, L4Rule::Unset, false, false, 0},
    {319, 323, L4Rule::Always, true, true, 3},
    {324, 324, L4Rule::Always, true, false, 3},
    {325, 327, L4Rule::Always, true, true, 3},
    {328, 328, L4Rule::Always, true, false, 3},
    {329, 329, L4Rule::Unset, false, false, 0},
    {330, 331, L4Rule::Always, false, true, 3},
    {332, 332, L4Rule::Never, false, false, 0},
};

// Walks the rows with the next expected usage: after {0, 6} the following row must start at 7. A
// gap, an overlap, a reversed range or a wrong end fails the build, which lets fillPolicyBits
// index the table without a bounds check.
constexpr bool rowsCoverEveryUsage() {
  uint32_t next = 0;
  for (const PolicyRow &row : PolicyRows) {
    if (row.first != next || row.last < row.first)
      return false;
    next = row.last + 1u;
  }
  return next == HvqResourceUsageCount;
}
static_assert(rowsCoverEveryUsage(), "the policy rows cover usages 0 to 332 once, in order");

/// Level-4 size (KiB) from which usages keep the last-level cache too.
constexpr uint64_t LargeLevel4Size = 131072;

// These take indices 0 to 2 ahead of any encoded usage. {9, 16} is what encodeDescriptor yields
// for no caches and age 0 on products outside the low-power range, and {59, 48} what it yields
// there for all three caches and age 3.
constexpr HvqControlDescriptor FixedDescriptors[3] = {{9, 16}, {56, 48}, {59, 48}};

// An inclusive range test, so the result depends on the order of the product enumerators.
bool isLowPowerProduct(const PLATFORM &platform) {
  return platform.eProductFamily >= PRODUCT_COBRIK && platform.eProductFamily <= PRODUCT_HESTORA;
}

// Example for usage 26 (PresentLarge, both other caches, age 3): with no level-4 cache the result
// is 0x80035, with 65536 KiB it is 0x80036 because the last-level bit is dropped, and with 131072
// KiB it is 0x80037.
uint32_t policyBitsFor(const PolicyRow &row, uint64_t level4Size) {
  uint32_t bits = HvqPolicyDefined | uint32_t(row.age) << HvqPolicyAgeShift;
  if (row.lastLevelCache)
    bits |= HvqPolicyLastLevelCache;
  if (row.l3Cache)
    bits |= HvqPolicyL3Cache;
  switch (row.rule) {
  case L4Rule::Always:
    bits |= HvqPolicyLevel4Cache;
    break;
  case L4Rule::Present:
    if (level4Size != 0)
      bits |= HvqPolicyLevel4Cache;
    break;
  case L4Rule::PresentLarge:
    if (level4Size != 0) {
      bits |= HvqPolicyLevel4Cache;
      // The comparison is strict, so a size of exactly 131072 KiB keeps the last-level cache.
      if (level4Size < LargeLevel4Size)
        bits &= ~uint32_t(HvqPolicyLastLevelCache);
    }
    break;
  // fillPolicyBits skips Unset rows before calling, so this case is here to complete the switch.
  case L4Rule::Unset:
  case L4Rule::Never:
    break;
  }
  return bits;
}

/// Usages that lose the level-4 cache under workarounds.
bool losesLevel4(const HvqGlobalContext &ctx, uint32_t usage, uint64_t level4Size) {
  // The four usages below stand in Present rows that grant no other cache, so losing level 4
  // leaves them uncached.
  const bool wa1 = ctx.wa.has(WaBit184_1);
  const bool wa2 = ctx.wa.has(WaBit184_2);
  switch (usage) {
  case 15:
  case 16:
    return wa2;
  case 30:
    return wa1 || wa2;
  case 31:
    // Under the first workaround alone, usage 31 loses level 4 at 65536 KiB but keeps it at 131072
    // KiB; the second takes it at any size.
    return wa2 || (wa1 && level4Size < LargeLevel4Size);
  default:
    return false;
  }
}

void fillPolicyBits(HvqGlobalContext &ctx, uint64_t level4Size) {
  for (const PolicyRow &row : PolicyRows) {
    // The entry's policy bits stay as they were; fillCachePolicyTable still encodes them later.
    if (row.rule == L4Rule::Unset)
      continue;
    for (uint32_t usage = row.first; usage <= row.last; ++usage) {
      HvqCachePolicyEntry &entry = ctx.cachePolicyTable[usage];
      uint32_t bits = policyBitsFor(row, level4Size);
      // Applied after the row's rule, since the rule may have just set the bit.
      if (losesLevel4(ctx, usage, level4Size))
        bits &= ~uint32_t(HvqPolicyLevel4Cache);
      // Replaces bits 0 to 18 and keeps the higher ones, so cache bits from an earlier fill cannot
      // linger. Bit 19, the defined mark, comes in through the OR.
      entry.policyBits = (entry.policyBits & ~0x7FFFFu) | bits;
    }
  }
}

// Builds the descriptor from policy bits alone, so usages with equal bits share one. Policy bits
// 0x80037 on a product outside the low-power range start at 11, gain the age as 3 << 4 to reach
// 59, match none of the cache cases and end as {59, 48}.
HvqControlDescriptor encodeDescriptor(uint32_t p, bool lowPower) {
  uint32_t control = 3u | 2u << 2;
  control |= ((p >> HvqPolicyAgeShift) & 3u) << 4;
  if (p & HvqPolicyBit6)
    control |= 1u << 6;
  // Zero means no target: bit 7 marks the field as present and bits 8 to 10 hold its value.
  const uint32_t target = (p >> HvqPolicyTargetShift) & 7u;
  if (target != 0)
    control |= target << 8 | 1u << 7;
  if (p & HvqPolicyBit13)
    control |= 1u << 14;

  const bool llc = p & HvqPolicyLastLevelCache;
  const bool l4 = p & HvqPolicyLevel4Cache;
  // The low-power case comes first and overrides the cache choice. It replaces the low seven bits
  // with 5, which also discards the age and bit 6 set above, while the target field and bit 14
  // survive. The other cases adjust bits 0 to 3: starting from 59, last-level without level 4
  // gives 55, level 4 alone 51, and neither 57.
  if (lowPower)
    control = (control & ~0x7Fu) | 5u;
  else if (llc && !l4)
    control = (control & ~0xCu) | 1u << 2;
  else if (!llc && l4)
    control &= ~0xCu;
  else if (!llc && !l4)
    control = (control & ~0x3u) | 1u;

  // Bits 4 and 5 hold 3 when L3 caching is wanted and 1 when it is not, giving 48 or 16 before the
  // optional field is added.
  uint32_t l3 = (p & HvqPolicyL3Cache) ? 3u << 4 : 1u << 4;
  const uint32_t l3Field = (p >> HvqPolicyL3FieldShift) & 7u;
  if (l3Field != 0)
    l3 |= 1u | l3Field << 1;
  return {control, uint16_t(l3)};
}

// Both halves must match for reuse, since usages may differ in L3 control alone. The returned
// index is at most 61, so shifted left by one it still fits bits 1 to 6 of a control value.
uint32_t findOrAddDescriptor(HvqGlobalContext &ctx, HvqControlDescriptor d) {
  for (uint32_t i = 0; i < ctx.controlTableCount; ++i)
    if (ctx.controlTable[i].control == d.control && ctx.controlTable[i].l3Control == d.l3Control)
      return i;
  // A full table sends further usages to descriptor 0, which uses no cache.
  if (ctx.controlTableCount == HvqControlTableCapacity)
    return 0;
  ctx.controlTable[ctx.controlTableCount] = d;
  return ctx.controlTableCount++;
}

} // namespace

bool familyHasCachePolicy(const PLATFORM &platform) { return platform.eRenderCoreFamily > 11; }

// The user count rises on both successful paths. A new object is not stored in the context here,
// so until ctx->cachePolicy is set elsewhere, another call makes another object over the same
// table.
HvqCachePolicy *createCachePolicy() {
  HvqGlobalContext *ctx = hvqGlobalContext();
  if (!ctx || !familyHasCachePolicy(ctx->platform))
    return nullptr;
  if (ctx->cachePolicy) {
    cachePolicyUserCount().fetch_add(1);
    return ctx->cachePolicy;
  }
  HvqCachePolicy *policy = new (std::nothrow) HvqCachePolicy(ctx->cachePolicyTable);
  if (policy)
    cachePolicyUserCount().fetch_add(1);
  return policy;
}

// The order matters: policy bits first, then the fixed descriptors, then the encoding, which
// searches the control table and so needs its count already set to 3.
int32_t fillCachePolicyTable(HvqGlobalContext &ctx) {
  const uint64_t level4Size = ctx.gt.L4CacheSizeInKb;
  fillPolicyBits(ctx, level4Size);

  const bool lowPower = isLowPowerProduct(ctx.platform);
  const HvqCachePolicy policy(ctx.cachePolicyTable);
  for (unsigned i = 0; i < 3; ++i)
    ctx.controlTable[i] = FixedDescriptors[i];
  // Must happen before the loop, because findOrAddDescriptor compares against this slot.
  if (lowPower)
    ctx.controlTable[2] = {57, 48};
  ctx.controlTableCount = 3;

  // Visits Unset usages too, encoding whatever policy bits they hold; zero bits give {9, 16},
  // hence index 0, outside the low-power range. There usage 7 encodes to {59, 48}, finds index 2
  // and gets control value 4.
  for (uint32_t usage = 0; usage < HvqResourceUsageCount; ++usage) {
    HvqCachePolicyEntry &entry = ctx.cachePolicyTable[usage];
    const uint32_t index = findOrAddDescriptor(ctx, encodeDescriptor(entry.policyBits, lowPower));
    entry.controlValue = index << 1;
    uint32_t secondary = 0;
    getSecondaryControlIndex(policy, usage, secondary, entry);
    entry.secondaryIndex = secondary;
    // All ones makes lookupCachePolicyControl skip its override test, so each usage returns its
    // own control value after a fill.
    entry.overrideClassMask = -1;
  }
  return 0;
}

uint32_t lookupCachePolicyControl(const HvqCachePolicy &policy, const HvqResourceInfo *info,
                                  HvqResourceUsage usage) {
  if (usage >= HvqResourceUsageCount)
    return 0;
  const HvqCachePolicyEntry *table = policy.entries();
  const HvqCachePolicyEntry &entry = table[usage];
  // The alternate value applies when the entry's class mask shares no bit with the override mask
  // of the resource's own usage: class mask 2 against override mask 1 gives 0 and selects it. The
  // range test on that usage guards the table index; a usage out of range counts as no override.
  if (info && entry.overrideClassMask != -1 && info->main.usage < HvqResourceUsageCount &&
      (uint32_t(entry.overrideClassMask) & table[info->main.usage].overrideMask) == 0)
    return entry.alternateControlValue;
  return entry.controlValue;
}

uint32_t getCachePolicyControl(const HvqResourceInfo *info, HvqResourceUsage usage) {
  const HvqGlobalContext *ctx = hvqGlobalContext();
  // Without a context or shared policy the result is 0, the same value an out-of-range usage gets,
  // so callers cannot tell these cases from control-table index 0.
  if (!ctx || !ctx->cachePolicy)
    return 0;
  return lookupCachePolicyControl(*ctx->cachePolicy, info, usage);
}

HvqResourceUsage getCachePolicyUsage(const HvqResourceInfo &info) { return info.main.usage; }

// Stores the usage without a range check; lookupCachePolicyControl tests it before indexing.
void setCachePolicyUsage(HvqResourceInfo &info, HvqResourceUsage usage) { info.main.usage = usage; }

// Bit 3 is tested first and wins over the cache bits. L3 caching alone does not count, so such an
// entry yields 0 and getCachedMask reports it as uncached.
uint32_t getCacheTargetKind(const HvqCachePolicyEntry &entry) {
  if (entry.policyBits & HvqPolicyBit3)
    return 2;
  if (entry.policyBits & (HvqPolicyLastLevelCache | HvqPolicyLevel4Cache))
    return 3;
  return 0;
}

uint32_t getCachedMask(const HvqCachePolicy &, const HvqCachePolicyEntry &entry) {
  return getCacheTargetKind(entry) != 0 ? 0xFFFFFFFFu : 0;
}

bool getSecondaryControlIndex(const HvqCachePolicy &, HvqResourceUsage, uint32_t &out,
                              const HvqCachePolicyEntry &) {
  // The output is written before returning, so fillCachePolicyTable can store it without looking
  // at the result.
  out = 0;
  return true;
}

} // namespace qa
