// The bound stages' resource layouts for the draw's surface phases.
#include "core/glsl/StageSurfaceLayouts.h"

#include "core/shader_ir/ShaderDeclInfo.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "hw/DrawSurfaceInputs.h"
#include "hw/GpuContextState.h"

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

/// Slots 0 to the highest set bit of \p mask.
uint8_t bitLength(uint32_t mask) { return mask ? uint8_t(32 - __builtin_clz(mask)) : 0; }

/// The declarations' image mask as a slot map: slot j is used when its bit
/// is set. The declarations keep the used slots as a packed list, which
/// would put slot k's use at list position k' < k.
void fillImageSlots(const ShaderDeclInfo& inputs, StageSurfaceLayout& layout) {
  std::memset(layout.imageSlotMap, kImageSlotUnused, sizeof layout.imageSlotMap);
  const uint32_t mask = inputs.thirdMask & ((1u << kBindingTableDeclaredImageSlots) - 1u);
  for (uint32_t j = 0; j < kBindingTableDeclaredImageSlots; ++j)
    if (mask & 1u << j)
      layout.imageSlotMap[j] = uint8_t(j);
  layout.imageSlotCount = bitLength(mask);
}

const ShaderDeclInfo* inputDeclarationsOf(const void* bound) {
  const auto* cache = static_cast<const ShaderVariantCache*>(bound);
  return cache && cache->shaderMetadata ? ShaderMetadata::getInputDeclInfo(cache->shaderMetadata) : nullptr;
}

} // namespace

void fillStageSurfaceLayout(const ShaderDeclInfo& inputs, StageSurfaceLayout& layout) {
  std::memset(&layout, 0, sizeof layout);
  layout.flags0 = inputs.flags0;
  layout.flags1 = inputs.flags1;
  // A unit's texture and its sampler share the unit's slot; the phases
  // walk slots 0 to count - 1, so the count is one past the highest unit.
  layout.textureSlotMask = inputs.samplerMask;
  layout.textureSlotCount = inputs.samplerEnd;
  layout.samplerCount = inputs.samplerEnd;
  layout.bufferSlotCount = std::min<uint8_t>(inputs.slotListCount, kBindingTableBufferSlots);
  std::memcpy(layout.bufferSlots, inputs.slotList, layout.bufferSlotCount);
  fillImageSlots(inputs, layout);
  layout.bindingTableEntryCount = inputs.bindingTableSize;
  layout.fragmentBindingTableEntryCount = inputs.bindingTableSize;
}

void publishStageSurfaceLayouts(HardwareContext& hw) {
  const void* const bound[5] = {hw.vertexProgram, hw.hullProgram, hw.domainProgram, hw.geometryProgram,
                                hw.fragmentProgram};
  DrawSurfaceInputs& inputs = hw.drawSurfaces;
  for (uint32_t stage = 0; stage < 5; ++stage) {
    const ShaderDeclInfo* declarations = inputDeclarationsOf(bound[stage]);
    if (!declarations) {
      inputs.layouts[stage] = nullptr;
      continue;
    }
    fillStageSurfaceLayout(*declarations, inputs.publishedLayouts[stage]);
    inputs.layouts[stage] = &inputs.publishedLayouts[stage];
  }
}

} // namespace qa
