//===- core/glsl/ConstantGathering.h - Gathered constants of a stage -----===//
//
// With constant gathering on, the back end may have the hardware gather
// constants the shader reads from constant buffers into push-constant
// registers placed after the stage's own push constants. Its push entries
// (in the variant's StageKernelInfo) say which buffer components went
// where; the gather layout lists every gathered component of a buffer other
// than the default uniform block, and the HardwareProgram's slot fitting
// (HardwareProgram::fitUniformSlot) moves the default block's slots to the
// gathered registers.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_CONSTANTGATHERING_H
#define QA_CORE_GLSL_CONSTANTGATHERING_H

#include "hw/ShaderStageState.h"

#include <cstdint>

namespace qa {

class ShaderVariantCache;
struct GlContext;

/// A variant's expanded gather table: one entry per gathered component the
/// CPU copies for the variant, owned by it.
struct ExpandedGatherTable {
  ExpandedGatherEntry *entries = nullptr;
  uint32_t count = 0;

  ExpandedGatherTable() = default;
  ExpandedGatherTable(ExpandedGatherTable &&other) noexcept;
  ExpandedGatherTable &operator=(ExpandedGatherTable &&other) noexcept;
  ExpandedGatherTable(const ExpandedGatherTable &) = delete;
  ExpandedGatherTable &operator=(const ExpandedGatherTable &) = delete;
  ~ExpandedGatherTable();
};

/// Fills \p table (the earlier entries freed) with the components of
/// \p kernelInfo's push entries whose slot is not \p skipSlot, placed in
/// push-entry order from vec4 register \p startRegister on, four
/// components a register. The entries of \p skipSlot take their positions
/// too. False only when the entries cannot be allocated (the table then
/// empty).
bool buildExpandedGatherTable(const uint8_t *kernelInfo, ExpandedGatherTable &table, int32_t skipSlot,
                              uint32_t startRegister);

/// The back-end output of the variant \p ctx currently uses for \p cache's
/// stage: its per-context last-used variant when the cache keeps
/// per-context maps and knows \p ctx, else the cache's last-used variant;
/// null when there is none or it has no output of the stage.
const uint8_t *contextStageBackEndOutput(GlContext *ctx, ShaderVariantCache &cache);

} // namespace qa

#endif // QA_CORE_GLSL_CONSTANTGATHERING_H
