//===- hw/UrbAllocation.cpp - URB and push-constant space of a draw -------===//
#include "hw/UrbAllocation.h"

#include "hw/CommandTemplates.h"
#include "hw/EndOfValidation.h"
#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"
#include "hw/Workarounds.h"

#include <algorithm>

namespace qa {
namespace {

// Field widths before shifting: in urbAllocationDword the start fills bits 25 to 31 and the entry
// size bits 16 to 24, so a wider value would spill into its neighbour without these masks.
constexpr uint32_t kUrbStartBits = 0x7F;
constexpr uint32_t kUrbEntrySizeBits = 0x1FF;
/// Below this many geometry entries in dispatch mode 3 the platform wants a
/// flush once the count has shrunk.
constexpr uint32_t kGeometryShrinkCount = 16;
constexpr int32_t kGeometryShrinkDispatchMode = 3;

bool has(const GpuContextState& gpu, Workaround w) { return hasWorkaround(gpu.indirectState.waTable, w); }

uint32_t roundDown8(uint32_t value) { return value & ~7u; }
uint32_t roundUp8(uint32_t value) { return (value + 7) & ~7u; }

// Gives null for a value outside the four stages, which lookUpUrbRequirement treats the same as a
// table that was not built.
const UrbEntryRecord* stageTable(const UrbConfig& config, UrbStage stage) {
  switch (stage) {
  case UrbStage::Vertex: return config.vsTable;
  case UrbStage::Hull: return config.hsTable;
  case UrbStage::Domain: return config.dsTable;
  case UrbStage::Geometry: return config.gsTable;
  }
  return nullptr;
}

const UrbStageLimits& stageLimits(const UrbConfig& config, UrbStage stage) {
  switch (stage) {
  case UrbStage::Vertex: return config.vs;
  case UrbStage::Hull: return config.hs;
  case UrbStage::Domain: return config.ds;
  case UrbStage::Geometry: break;
  }
  return config.gs;
}

// Shapes number the optional stages as two bits: bit 0 adds geometry, bit 1 adds hull and domain,
// so shape 3 has all four stages.
bool shapeHasGeometry(uint32_t shape) { return shape == 1 || shape == 3; }
bool shapeHasTessellation(uint32_t shape) { return shape == 2 || shape == 3; }

/// The fewest geometry entries a dispatch mode works with.
uint32_t geometryMinimum(const UrbConfig& config, int32_t dispatchMode) {
  switch (dispatchMode) {
  case 0: return config.gs.minEntries;
  case 1:
  case 2: return 2;
  case 3: return 8;
  default: return 0;
  }
}

} // namespace

UrbRequirement lookUpUrbRequirement(const UrbConfig& config, UrbStage stage, uint32_t entrySize, uint32_t shape,
                                    int32_t dispatchMode) {
  // The entry size indexes the table directly, so both the table pointer and the size range have
  // to be checked before the access below.
  const UrbEntryRecord* table = stageTable(config, stage);
  const UrbStageLimits& limits = stageLimits(config, stage);
  if (!table || shape >= kUrbCombinationCount || entrySize < limits.minEntrySize || entrySize > limits.maxEntrySize)
    return 0;
  const auto& pair = table[entrySize].combination[shape];
  // Only a geometry stage that runs in this shape gets the dispatch-mode minimum; other
  // requirements are the table's record unchanged.
  if (stage != UrbStage::Geometry || !shapeHasGeometry(shape))
    return makeUrbRequirement(pair.allocationSize, pair.entryCount);
  uint32_t minimum = geometryMinimum(config, dispatchMode);
  uint32_t count;
  // Entries of up to 8 units need a count that is a multiple of 8, so the minimum is rounded up
  // and the limit down. With dispatch mode 1 and size 4, the minimum of 2 becomes 8. Larger
  // entries use the plain minimum and limit.
  if (entrySize > 8) {
    count = std::min(config.gs.maxEntries, std::max(minimum, pair.entryCount));
  } else {
    minimum = roundUp8(minimum);
    count = roundDown8(std::min(roundDown8(config.gs.maxEntries), std::max(minimum, pair.entryCount)));
  }
  return makeUrbRequirement(pair.allocationSize, count);
}

uint32_t urbAllocationDword(uint32_t entryCount, uint32_t entrySize, uint32_t start) {
  // The size is stored minus one, so 512 units fit the nine bits as 511; size 0 is kept at 0
  // instead of wrapping to 511. For example, 640 entries of 4 units at start 5 give 0x0A030280.
  const uint32_t sizeField = entrySize ? (entrySize - 1) & kUrbEntrySizeBits : 0;
  return (entryCount & 0xFFFF) | sizeField << 16 | (start & kUrbStartBits) << 25;
}

void emitUrbAllocation(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  const UrbConfig& urb = hw.urbConfig;
  // A shape outside the table, including a negative one, falls back to vertex only.
  const uint32_t shape = uint32_t(hw.pipelineShape) < kUrbCombinationCount ? uint32_t(hw.pipelineShape) : 0;
  const bool present[kUrbStageCount] = {true, shapeHasTessellation(shape), shapeHasTessellation(shape),
                                        shapeHasGeometry(shape)};
  uint32_t command[2 * kUrbStageCount];
  uint32_t regionStart = urb.urbStart;
  uint32_t emittedGeometryCount = 0;
  for (uint32_t stage = 0; stage < kUrbStageCount; ++stage) {
    const UrbStageAllocation a = present[stage] ? urb.allocation[stage] : UrbStageAllocation{0, 0};
    // A stage without entries points at the start of the URB space instead of at a region of its
    // own.
    const uint32_t start = a.entryCount ? regionStart : urb.urbStart;
    TemplateId id;
    // The loop index also serves as the ShaderStage, so both numberings must keep the order
    // vertex, hull, domain, geometry.
    stageTemplate(StageFamily::UrbAllocationCommand, ShaderStage(stage), id);
    command[2 * stage] = commandTemplate(id)[0];
    command[2 * stage + 1] = urbAllocationDword(a.entryCount, a.entrySize, start);
    // Regions follow each other in stage order by their split, not by what the stage allocated.
    // With 7 chunks for vertex in shape 1 and urbStart 5, geometry starts at 12. Absent stages
    // have a split of 0 and move nothing.
    regionStart += urb.split[shape][stage];
    if (stage == uint32_t(UrbStage::Geometry))
      emittedGeometryCount = a.entryCount;
  }
  // These flushes must precede the allocation commands; the serial and plain ones are considered
  // only when UrbFlushes applies.
  if (has(gpu, Workaround::UrbFlushes)) {
    if (has(gpu, Workaround::SerialFlushBeforeState))
      emitSerialStateFlush(gpu);
    if (has(gpu, Workaround::PlainFlushBeforeState))
      emitPipeControl(gpu, kPipeControlEmpty);
    emitPipeControl(gpu, kPipeControlEmpty | kPipeControlPixelScoreboardStall | kPipeControlVertexFetchInvalidate |
                             kPipeControlCommandStreamerStall);
  }
  emitDwords(gpu, command, 2 * kUrbStageCount);
  // The trailing flush covers a geometry count that falls below 16 after dispatch mode 3: going
  // from 24 to 8 flushes, from 24 to 16 does not. It is skipped while a geometry stage command is
  // still pending.
  const bool geometryCommandPending = (hw.dirty.pipelineDirty & kPipelineDirtyGeometryStage) != 0;
  if (has(gpu, Workaround::GeometryUrbShrinkFlush) && present[uint32_t(UrbStage::Geometry)] &&
      !geometryCommandPending && urb.previousDispatchMode == kGeometryShrinkDispatchMode &&
      emittedGeometryCount < kGeometryShrinkCount && urb.previousGsEntries >= kGeometryShrinkCount)
    emitPipeControl(gpu, kPipeControlEmpty | kPipeControlPixelScoreboardStall | kPipeControlCommandStreamerStall);
}

void emitPushConstantAllocation(GpuContextState& gpu) {
  // The dwords go out as stored, so the row must already belong to the current shape; unlike
  // emitUrbAllocation, nothing is derived from pipelineShape here.
  emitDwords(gpu, gpu.hardware.shadow->pushConstantAllocRow, kPushConstantAllocSetDwords);
}

} // namespace qa
