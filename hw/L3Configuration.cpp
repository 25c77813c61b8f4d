//===- hw/L3Configuration.cpp - L3 cache layouts and their choice ---------===//
#include "hw/L3Configuration.h"

#include "core/context/Settings.h"

#include <atomic>

namespace qa {
namespace {

constexpr uint32_t kL3Layouts[kL3ConfigurationCount] = {
    0x60000060, 0x00410060, 0x00418040, 0x00020040, 0x80000040, 0x60000021, 0x00410021, 0x00808021,
    0x60000060, 0x00410060, 0x00418040, 0x00020040, 0x80000040, 0x60000021, 0x00410021, 0x00808021,
    0x60000040, 0x00214040, 0x00808040, 0x60000021, 0x00A04021, 0x00410021, 0x60000060, 0x00410060,
    0x00418040, 0x00020040, 0x80000040, 0xA0000020, 0x60000021, 0x00410021, 0x00808021, 0x70000011,
};

/// SKU flags in the order they are tested, with the layout type each gives.
struct LayoutTypeRule {
  SkuBit flag;
  uint32_t type;
};
constexpr LayoutTypeRule kLayoutTypeRules[] = {
    {Ftr5Slice, 7}, {FtrGTX, 6}, {FtrGTC, 5}, {FtrGTA, 4}, {FtrGT4, 3}, {FtrGT3, 2}, {FtrGT2, 1},
};

constexpr uint32_t kDefaultIndexByType[8] = {0, 0, 0, 0, 12, 16, 22, 0};

uint32_t overrideOr(int32_t value, uint32_t fallback) {
  return uint32_t(value) >= kL3OverrideDefault ? fallback : uint32_t(value);
}

// Contexts are set up on several threads and the compute switch of any
// context reads the compute index: one word, so a reader sees one
// set-up's choice, never a torn value. Nothing reads a process-wide 3D
// index: each context programs the row its own set-up chose.
std::atomic<uint32_t> processComputeIndex{kL3DefaultComputeIndex};

} // namespace

uint32_t l3ControlValue(uint32_t index) { return index < kL3ConfigurationCount ? kL3Layouts[index] : 0; }

uint32_t l3LayoutType(const SkuFeatureTable& sku) {
  for (const LayoutTypeRule& rule : kLayoutTypeRules)
    if (sku.has(rule.flag))
      return rule.type;
  return 0;
}

uint32_t defaultL3ConfigIndex(uint32_t layoutType) { return layoutType < 8 ? kDefaultIndexByType[layoutType] : 0; }

L3ConfigIndices chooseL3ConfigIndices(uint32_t layoutType, int32_t renderOverride, int32_t dataCacheOverride,
                                      int32_t computeOverride) {
  const uint32_t platformDefault = defaultL3ConfigIndex(layoutType);
  return {overrideOr(renderOverride, platformDefault), overrideOr(dataCacheOverride, platformDefault),
          overrideOr(computeOverride, kL3DefaultComputeIndex)};
}

L3ConfigIndices selectL3CacheLayouts(uint32_t layoutType) {
  const SettingsValues& s = settings();
  L3ConfigIndices chosen = chooseL3ConfigIndices(layoutType, s.OGL_l3CacheLayout3dOverride,
                                                 s.OGL_l3CacheDCLayout3dOverride, s.OGL_l3CacheLayoutComputeOverride);
  chosen.compute = selectComputeL3CacheLayout(s.OGL_l3CacheLayoutComputeOverride);
  return chosen;
}

uint32_t selectComputeL3CacheLayout(int32_t computeOverride) {
  const uint32_t index = overrideOr(computeOverride, kL3DefaultComputeIndex);
  processComputeIndex.store(index, std::memory_order_relaxed);
  return index;
}

uint32_t processComputeL3Layout() { return processComputeIndex.load(std::memory_order_relaxed); }

} // namespace qa
