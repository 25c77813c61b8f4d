//===- hw/ConstantGathers.cpp - Uniform-buffer data gathered on the CPU ---===//
#include "hw/ConstantGathers.h"

#include "hw/GpuContextState.h"

#include <cstring>

namespace qa {
namespace {

/// Dwords of a staging area.
constexpr uint32_t kStagingDwords = kConstantStagingBytes / 4;
/// A compact gather entry: byte 0 bits 3:0 the slot, bits 7:4 the wanted
/// components x, y, z, w; byte 1 the source register.
constexpr uint32_t kCompactEntryBytes = 2;
constexpr uint8_t kCompactSlotMask = 0xF;
constexpr uint32_t kCompactComponentShift = 4;

/// One stage of the phase: its regather, binding-change and constants
/// bits, its staging area (vertex, hull, domain, geometry, fragment) and
/// its place in the shadow block's per-stage arrays (vertex, geometry,
/// fragment, hull, domain).
struct GatherStageRow {
  uint64_t regather;
  uint64_t bindingChange;
  uint64_t constants;
  uint32_t stagingIndex;
  uint32_t shadowIndex;
};

constexpr GatherStageRow kVertexRow = {kPipelineDirtyVertexGather, kPipelineDirtyVertexSurfaces,
                                       kPipelineDirtyVertexConstants, 0, 0};
constexpr GatherStageRow kHullRow = {kPipelineDirtyHullGather, kPipelineDirtyHullSurfaces,
                                     kPipelineDirtyHullConstants, 1, 3};
constexpr GatherStageRow kDomainRow = {kPipelineDirtyDomainGather, kPipelineDirtyDomainSurfaces,
                                       kPipelineDirtyDomainConstants, 2, 4};
constexpr GatherStageRow kGeometryRow = {kPipelineDirtyGeometryGather, kPipelineDirtyGeometrySurfaces,
                                         kPipelineDirtyGeometryConstants, 3, 1};
constexpr GatherStageRow kFragmentRow = {kPipelineDirtyFragmentGather, kPipelineDirtyFragmentSurfaces,
                                         kPipelineDirtyFragmentConstants, 4, 2};

/// Reads the components of the stage's slots, keeping one buffer mapped
/// at a time: a new slot is looked at only when it differs from the last
/// one, and a new mapping is made only when its buffer differs too.
class SlotReader {
public:
  SlotReader(GpuContextState& gpu, const UniformBufferSlot* slots) : gpu(gpu), slots(slots) {}
  SlotReader(const SlotReader&) = delete;
  SlotReader& operator=(const SlotReader&) = delete;
  ~SlotReader() { release(); }

  void select(uint32_t index) {
    if (int32_t(index) == lastIndex)
      return;
    lastIndex = int32_t(index);
    slot = &slots[index];
    if (slot->buffer == current)
      return;
    release();
    current = slot->buffer;
    if (current)
      mapping = static_cast<const uint8_t*>(mapBufferForRead(gpu, current));
  }

  /// The word at component \p component of element \p element of the
  /// selected slot's range; 0 when it lies outside the range or the buffer,
  /// or the buffer is missing or unmapped.
  uint32_t word(uint64_t element, uint64_t component) const {
    if (!mapping)
      return 0;
    const uint64_t within = 16 * element + 4 * component;
    const uint64_t at = slot->rangeOffset + within;
    if (within + 4 > slot->rangeSize || at + 4 > slot->bufferSize)
      return 0;
    uint32_t value;
    std::memcpy(&value, mapping + at, sizeof value);
    return value;
  }

  void release() {
    if (mapping)
      unmapBufferIfMapped(gpu, current);
    mapping = nullptr;
    current = nullptr;
    lastIndex = -1;
  }

private:
  GpuContextState& gpu;
  const UniformBufferSlot* slots;
  const UniformBufferSlot* slot = nullptr;
  int32_t lastIndex = -1;
  KernelBuffer* current = nullptr;
  const uint8_t* mapping = nullptr;
};

void put(uint8_t* staging, uint64_t dword, uint32_t value) {
  if (staging && dword < kStagingDwords)
    std::memcpy(staging + 4 * dword, &value, sizeof value);
}

uint32_t componentCount(uint32_t wanted) {
  return (wanted & 1u) + (wanted >> 1 & 1u) + (wanted >> 2 & 1u) + (wanted >> 3 & 1u);
}

/// The compact table: every wanted component takes the next dword from
/// the gathered offset on (the stage's own uniform registers come first,
/// and the push-constant phase reads the gathered block there); a skipped
/// entry of the partial form still takes its positions.
void gatherCompact(const StageVariantView& variant, SlotReader& reader, uint8_t* staging, const uint32_t* changed) {
  uint64_t dword = uint64_t(variant.uniformRegisterCount) * kEntryFloats;
  for (uint32_t i = 0; i < variant.gatherEntryCount; ++i) {
    const uint8_t* entry = variant.gatherEntries + kCompactEntryBytes * i;
    const uint32_t slot = entry[0] & kCompactSlotMask;
    const uint32_t wanted = entry[0] >> kCompactComponentShift;
    if (changed && !(*changed >> slot & 1u)) {
      dword += componentCount(wanted);
      continue;
    }
    if (wanted == 0)
      continue;
    reader.select(slot);
    for (uint32_t c = 0; c < 4; ++c)
      if (wanted >> c & 1u)
        put(staging, dword++, reader.word(entry[1], c));
  }
}

/// The expanded table: each entry names its own position.
void gatherExpanded(const StageVariantView& variant, SlotReader& reader, uint8_t* staging, const uint32_t* changed) {
  for (uint32_t i = 0; i < variant.expandedGatherEntryCount; ++i) {
    const ExpandedGatherEntry& e = variant.expandedGatherEntries[i];
    if (e.slot >= kUniformBufferSlotsPerStage || (changed && !(*changed >> e.slot & 1u)))
      continue;
    reader.select(e.slot);
    put(staging, 4 * uint64_t(e.destinationRegister) + e.destinationComponent,
        reader.word(e.sourceRegister, e.sourceComponent));
  }
}

void gatherStage(GpuContextState& gpu, const GatherStageRow& row, bool hasProgram, const StageVariantView& variant) {
  HardwareContext& hw = gpu.hardware;
  uint64_t& dirty = hw.dirty.pipelineDirty;
  const bool full = (dirty & row.regather) != 0;
  if (!full && !(dirty & row.bindingChange))
    return;
  if (!hasProgram || !variant.backEndOutput || !variant.kernelInfo || variant.gatherBindingMask == 0)
    return;
  ShadowStateBlock& shadow = *hw.shadow;
  const uint32_t* changed = full ? nullptr : &shadow.changedSlots[row.shadowIndex].buffers;
  uint8_t* staging = hw.constantStaging[row.stagingIndex];
  {
    SlotReader reader(gpu, shadow.uniformBufferSlots[row.shadowIndex]);
    if (gpu.indirectState.constantDelivery[kCb2crModeA] != 0)
      gatherExpanded(variant, reader, staging, changed);
    else if (variant.gatherEntries)
      gatherCompact(variant, reader, staging, changed);
  }
  dirty |= row.constants;
}

void clearGatherImageBit(GatherCommandImages& images) {
  images.full[2] &= ~kGatherImageDword2Bit5;
  images.shortForm[2] &= ~kGatherImageDword2Bit5;
}

} // namespace

void gatherStageConstants(GpuContextState& gpu, bool geometry, bool tessellation) {
  HardwareContext& hw = gpu.hardware;
  const uint32_t* delivery = gpu.indirectState.constantDelivery;
  if (delivery[kCb2crEnabled] == 0 || !hw.shadow)
    return;
  clearGatherImageBit(hw.gatherImages[kGatherVertex]);
  clearGatherImageBit(hw.gatherImages[kGatherFragment]);
  if (delivery[kCb2crGather] != 0)
    return;
  const StageCommandState& stages = hw.stageCommands;
  gatherStage(gpu, kVertexRow, true, hw.vertexStage.selected);
  if (tessellation) {
    gatherStage(gpu, kHullRow, hw.hullProgram != nullptr, stages.hull);
    gatherStage(gpu, kDomainRow, hw.domainProgram != nullptr, stages.domain);
  }
  if (geometry)
    gatherStage(gpu, kGeometryRow, hw.geometryProgram != nullptr, stages.geometry);
  gatherStage(gpu, kFragmentRow, hw.fragmentProgram != nullptr, hw.fragmentStage.selected);
}

} // namespace qa
