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

uint32_t declaredImageMask(const ShaderDeclInfo& inputs) {
  return inputs.thirdMask & ((1u << kBindingTableDeclaredImageSlots) - 1u);
}

uint8_t bufferSlotCountOf(const ShaderDeclInfo& inputs) {
  return std::min<uint8_t>(inputs.slotListCount, kBindingTableBufferSlots);
}

/// The declarations' image mask as a slot map: slot j is used when its bit
/// is set. The declarations keep the used slots as a packed list, which
/// would put slot k's use at list position k' < k.
void fillImageSlots(const ShaderDeclInfo& inputs, StageSurfaceLayout& layout) {
  std::memset(layout.imageSlotMap, kImageSlotUnused, sizeof layout.imageSlotMap);
  const uint32_t mask = declaredImageMask(inputs);
  layout.imageSlotMask = mask;
  for (uint32_t j = 0; j < kBindingTableDeclaredImageSlots; ++j)
    if (mask & 1u << j)
      layout.imageSlotMap[j] = uint8_t(j);
  layout.imageSlotCount = bitLength(mask);
}

/// Whether \p layout, made by fillStageSurfaceLayout, is what a fill from
/// \p inputs would make now: it compares the fields the fill reads, which
/// costs a fraction of the fill. Variant compiles rewrite a stage's
/// declarations in place, so an unchanged record pointer does not say the
/// layout still holds.
bool layoutFollows(const ShaderDeclInfo& inputs, const StageSurfaceLayout& layout) {
  const uint8_t bufferSlotCount = bufferSlotCountOf(inputs);
  return layout.flags0 == inputs.flags0 && layout.flags1 == inputs.flags1 &&
         layout.textureSlotMask == inputs.samplerMask && layout.textureSlotCount == inputs.samplerEnd &&
         layout.samplerCount == inputs.samplerEnd && layout.bufferSlotCount == bufferSlotCount &&
         std::memcmp(layout.bufferSlots, inputs.slotList, bufferSlotCount) == 0 &&
         layout.imageSlotMask == declaredImageMask(inputs) &&
         layout.bindingTableEntryCount == inputs.bindingTableSize &&
         layout.fragmentBindingTableEntryCount == inputs.bindingTableSize;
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
  layout.bufferSlotCount = bufferSlotCountOf(inputs);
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
    StageSurfaceLayout& published = inputs.publishedLayouts[stage];
    // Most validations follow a constant or uniform change with the same
    // programs bound: the published layout usually still holds.
    if (inputs.layouts[stage] != &published || !layoutFollows(*declarations, published))
      fillStageSurfaceLayout(*declarations, published);
    inputs.layouts[stage] = &published;
  }
}

} // namespace qa
