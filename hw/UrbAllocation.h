//===- hw/UrbAllocation.h - URB and push-constant space of a draw ---------===//
//
// The geometry-processing stages pass their vertices through the URB and
// read their push constants from a separate space; both are divided
// between the stages of the pipeline shape. A stage variant records what it
// needs per shape from the requirement lookup; the draw validators send the
// four URB allocation commands whenever an allocation changed, and the five
// push-constant allocation commands of the shape after a shape change.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/UrbConfiguration.h"

#include <cstdint>

namespace qa {

struct GpuContextState;

/// What a stage variant needs of the URB in one shape: entry size (64-byte
/// units) in the low half, entry count in the high half.
using UrbRequirement = uint64_t;

constexpr UrbRequirement makeUrbRequirement(uint32_t entrySize, uint32_t entryCount) {
  return uint64_t(entryCount) << 32 | entrySize;
}
constexpr uint32_t urbRequirementSize(UrbRequirement r) { return uint32_t(r); }
constexpr uint32_t urbRequirementCount(UrbRequirement r) { return uint32_t(r >> 32); }

/// The requirement of a \p stage variant with entries of \p entrySize units
/// in \p shape. The geometry stage raises the count to the minimum of its
/// \p dispatchMode (ignored for the other stages). A size outside the
/// stage's table needs nothing.
UrbRequirement lookUpUrbRequirement(const UrbConfig& config, UrbStage stage, uint32_t entrySize, uint32_t shape,
                                    int32_t dispatchMode = 0);

/// Dword 1 of a URB allocation command.
uint32_t urbAllocationDword(uint32_t entryCount, uint32_t entrySize, uint32_t start);

/// The four URB allocation commands of the current shape with the flushes
/// the platform needs around them.
void emitUrbAllocation(GpuContextState& gpu);

/// The five push-constant allocation commands of the shape program use
/// set last.
void emitPushConstantAllocation(GpuContextState& gpu);

} // namespace qa
