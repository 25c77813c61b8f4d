// The per-draw walk over a stage's samplers that keeps their texture
// driver uniforms current, and the compute stage's auxiliary buffer.
#include "core/glsl/StageResourceBinding.h"

#include "core/context/ContextFlagWord.h"
#include "core/context/GlContext.h"
#include "core/draw/ComputeDispatch.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "hw/BindingTables.h"

namespace qa {
namespace {

constexpr uint64_t kTextureUniformFlags = kFlagWordTextureState | kFlagWordComputeTextureState;

/// The texture a sampler reads: the unit's binding for its target.
const TextureObject* samplerTexture(const GlContext* ctx, const StageSamplerEntry& entry) {
  if (entry.unit >= kTextureUnitCount || entry.targetIndex >= kTextureTargetSlots)
    return nullptr;
  return ctx->texture.textureUnits[entry.unit].boundTexture[entry.targetIndex];
}

} // namespace

bool HardwareProgram::updateTextureUnitUniforms(GlContext* ctx) {
  if (!(ctx->flags & kTextureUniformFlags))
    return true;
  for (uint32_t i = 0; i < samplers.count; ++i) {
    const StageSamplerEntry* entry = samplers.entry(i);
    if (!entry || !entry->hasCorrelatedUniforms)
      continue;
    if (const TextureObject* texture = samplerTexture(ctx, *entry))
      updateSamplerDriverUniforms(ctx, *entry, *texture);
  }
  return true;
}

bool HardwareProgram::refreshComputeAuxiliaryBuffer(GlContext* ctx) {
  if (hardwareStage == kHardwareStageCompute)
    draw::bindComputeAuxiliaryBuffer(ctx);
  return true;
}

bool HardwareProgram::hasTextureDriverUniforms() const {
  return programMetadataImpl && programMetadataImpl->usesDriverUniforms;
}

} // namespace qa
