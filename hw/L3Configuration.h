//===- hw/L3Configuration.h - L3 cache layouts and their choice -----------===//
//
// The GPU's L3 cache is partitioned by a 32-bit layout value written to the
// L3 control register when a batch enters the 3D or the compute pipeline.
// The layout type (0 to 7) follows from the SKU; the 3D, 3D-with-data-cache
// and compute configuration indices are process-wide and are chosen once,
// from the override settings and the layout type of the first context.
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

/// The process-wide indices: chosen on the first call from the settings
/// and \p layoutType, the same for every later caller on any thread.
const L3ConfigIndices& processL3ConfigIndices(uint32_t layoutType);

} // namespace qa
