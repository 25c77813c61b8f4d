//===- hw/L3Configuration.h - L3 cache layouts and their choice -----------===//
//
// The GPU's L3 cache is partitioned by a 32-bit layout value written to the
// L3 control register when a batch enters the 3D or the compute pipeline.
// The layout type (0 to 7) follows from the SKU; the 3D, 3D-with-data-cache
// and compute configuration indices are process-wide and chosen again by
// every hardware context's set-up, from the override settings and that
// context's layout type: the last set-up wins, and with the same settings
// and hardware every set-up chooses the same.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "device/PlatformRecords.h"

#include <cstdint>

namespace qa {

constexpr uint32_t kL3ConfigurationCount = 32;
/// An override of this value or more selects the platform default.
constexpr uint32_t kL3OverrideDefault = 32;
/// The compute index when its override selects the default.
constexpr uint32_t kL3DefaultComputeIndex = 5;

/// The L3 control register value of a configuration index; 0 past the
/// table.
uint32_t l3ControlValue(uint32_t index);

/// The layout type of a SKU: the first of the 5-slice, GTX, GTC, GTA, GT4,
/// GT3 and GT2 flags that is set gives 7 down to 1; none gives 0.
uint32_t l3LayoutType(const SkuFeatureTable& sku);

/// The default 3D configuration index of a layout type.
uint32_t defaultL3ConfigIndex(uint32_t layoutType);

struct L3ConfigIndices {
  uint32_t render;
  uint32_t renderWithDataCache;
  uint32_t compute;
};

/// The indices the override settings give for \p layoutType (negative
/// overrides count as past the table).
L3ConfigIndices chooseL3ConfigIndices(uint32_t layoutType, int32_t renderOverride, int32_t dataCacheOverride,
                                      int32_t computeOverride);

/// Chooses the indices from the override settings and \p layoutType,
/// making the compute one the process-wide compute index, and answers
/// them; the caller's context keeps the 3D index it got as its own row,
/// whatever later set-ups on other threads choose.
L3ConfigIndices selectL3CacheLayouts(uint32_t layoutType);

/// Chooses the process-wide compute index from \p computeOverride and
/// answers it.
uint32_t selectComputeL3CacheLayout(int32_t computeOverride);

/// The process-wide compute index as last chosen (the default before any
/// set-up).
uint32_t processComputeL3Layout();

} // namespace qa
