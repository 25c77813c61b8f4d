//===- core/glsl_fe/llvm_codegen/DeclarationSummary.cpp - Declaration summary -===//
#include "core/glsl_fe/llvm_codegen/DeclarationSummary.h"

#include "core/shader_ir/ShaderIrModule.h"

namespace qa {

// Fills the summary in two independent passes: one over the table, which must hold
// kShaderIrLocationCount entries, and one over the module's sampler mask.
DeclarationSummary summarizeDeclarations(const ShaderIrModule &module, const LocationEntry *table) {
  DeclarationSummary info;
  for (uint32_t i = 0; i < kShaderIrLocationCount; ++i) {
    const LocationEntry &entry = table[i];
    if (!entry.inUse())
      continue;
    ++info.usedCount;
    if (uint8_t(entry.location) > info.highestUsedPosition)
      info.highestUsedPosition = uint8_t(entry.location);
    if (systemValueIndex(usageClass(entry.usage)) != 0)
      ++info.systemValueCount;
  }
  // Gaps count too: a mask of 0b101 stops at bit 3, so samplerCount is 3.
  for (uint32_t bit = 32; bit > 0; --bit) {
    if (module.samplerMask & (1u << (bit - 1))) {
      info.samplerCount = uint8_t(bit);
      break;
    }
  }
  return info;
}

} // namespace qa
