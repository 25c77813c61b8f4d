// The copy of a program's uniform values into a context when the program
// is put to use. The push-constant staging belongs to the context's
// hardware context, so another program's draws, or another context's
// setters, leave it holding someone else's values: each slot of the stage
// is written again from the value it is fed by.
#include "core/context/ContextFlagWord.h"
#include "core/context/GlContext.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/UniformSetterPath.h"
#include "hw/BindingTables.h"
#include "hw/GpuContextState.h"

#include <cstring>

namespace qa {
namespace {

/// The push-constant dirty bit of each hardware stage (vertex, geometry,
/// fragment, hull, domain) in the graphics dirty word; compute has its own
/// word.
constexpr uint32_t kGraphicsPushConstantBits[kGraphicsHardwareStages] = {1, 8, 16, 2, 4};
constexpr uint32_t kComputePushConstantBit = 1;
constexpr uint32_t kSlotWords = 4;

/// The context's push-constant staging as the slots index it: 32-bit words
/// from the vertex stage's area on.
struct StagingWords {
  uint32_t* words = nullptr;
  uint64_t count = 0;

  bool holds(uint64_t index, uint64_t n) const { return words && index <= count && n <= count - index; }
};

StagingWords stagingOf(HardwareContext& hw) {
  StagingWords staging;
  if (!hw.constantStagingRegion)
    return staging;
  uint8_t* base = hw.constantStaging[kVariantStageVertex];
  const uint8_t* end = hw.constantStagingRegion + size_t(kConstantStagingBytes) * kConstantStagingCount;
  staging.words = reinterpret_cast<uint32_t*>(base);
  staging.count = uint64_t(end - base) / sizeof(uint32_t);
  return staging;
}

/// The value that feeds \p slot; null for none.
const UniformValueSlot* sourceOf(const HardwareContext& hw, const UniformSlot& slot, UniformSlotList list) {
  if (list == kUserSlotList)
    return static_cast<const UniformValueSlot*>(slot.sourceValue);
  const ProgramUniformStorage* builtIns = hw.builtInUniforms;
  const UniformLocationEntry* entry = builtIns ? builtIns->entryAt(slot.location) : nullptr;
  if (!entry)
    return nullptr;
  const size_t index = size_t(entry->valueSlotIndex) + slot.storeOffset;
  return index < builtIns->valueSlots.size() ? &builtIns->valueSlots[index] : nullptr;
}

/// The scattered register copy: each component with a staging word.
void copyScattered(const StagingWords& staging, const UniformSlot& slot, const uint32_t* words) {
  for (uint32_t c = 0; c < kSlotWords; ++c) {
    const int32_t at = slot.componentIndex[c];
    if (at >= 0 && staging.holds(uint64_t(at), 1))
      staging.words[at] = words[c];
  }
}

} // namespace

void HardwareProgram::copyUniformValues(GlContext* ctx, UniformSlotList list) {
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu)
    return;
  HardwareContext& hw = gpu->hardware;
  const StagingWords staging = stagingOf(hw);
  bool registersChanged = false;
  for (const UniformSlot& slot : list == kUserSlotList ? userSlots : builtInSlots) {
    const UniformValueSlot* source = slot.present ? sourceOf(hw, slot, list) : nullptr;
    if (!source || (source->kind == UniformValueKind::Sampler && !source->isHandle))
      continue;
    if (slot.residence == kSlotInRegister || slot.residence == kSlotInBoth) {
      if (slot.residence == kSlotInRegister && slot.single) {
        if (staging.holds(slot.destination, kSlotWords))
          std::memcpy(staging.words + slot.destination, source->value, sizeof source->value);
      } else {
        copyScattered(staging, slot, source->value);
      }
      registersChanged = true;
    }
    if (slot.residence == kSlotInMemory || slot.residence == kSlotInBoth) {
      const uint64_t address = slot.residence == kSlotInMemory ? slot.destination : slot.memoryDestinations[0];
      if (address)
        std::memcpy(reinterpret_cast<void*>(uintptr_t(address)), source->value, sizeof source->value);
      defaultBlockDirty = 1;
      ctx->flags |= kUniformDataChangedFlags;
    }
  }
  if (!registersChanged)
    return;
  if (hardwareStage < kGraphicsHardwareStages)
    ctx->renderConstantDirtyWord |= kGraphicsPushConstantBits[hardwareStage];
  else
    ctx->computeConstantDirtyWord |= kComputePushConstantBit;
}

} // namespace qa
