// The draw-time pass over the fixed-function texture units: which texture
// each enabled unit samples, and which units the environment chain reads.
#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/draw/DrawState.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramPipeline.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/BufferTexture.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/TextureCompleteness.h"
#include "core/resources/TextureEnvironment.h"
#include "core/resources/TextureObject.h"

namespace qa {
namespace {

/// Every attachment slot of the draw framebuffer.
constexpr uint32_t kAllDrawAttachments = 0x7FFF;
/// The unit's completeLevelMask entry of its samplingTexture.
constexpr uint32_t kSamplingSlot = kTextureTargetSlots;
constexpr uint32_t kFragmentStageBit = 1u << 4;

/// Bit per source slot (SRC0-SRC2) a combine function reads, by the
/// function's code.
constexpr uint32_t kTexCombineSourceUse[] = {3, 1, 3, 3, 7, 3, 3, 3};

/// Whether the current program, or without one the bound pipeline,
/// supplies the fragment stage.
bool fragmentProgramCurrent(GlContext* ctx) {
  const draw::DrawProgramBinding& program = draw::drawState(ctx).program;
  if (program.hasProgram)
    return program.stageMask & kFragmentStageBit;
  const ProgramPipelineObject* pipeline = ctx->programManager ? ctx->programManager->currentPipeline : nullptr;
  return pipeline && (pipeline->stageMask() & kFragmentStageBit);
}

void clearSampling(TextureUnitBinding& unit) {
  unit.samplingTexture = nullptr;
  unit.completeLevelMask[kSamplingSlot] = 0;
}

const SamplerParams& samplerParamsFor(const GlContext* ctx, uint32_t unit, const TextureObject& texture) {
  const SamplerObject* sampler = ctx->texture.samplerBinding[unit];
  return sampler ? sampler->params : texture.sampler;
}

/// Whether \p texture can be sampled on \p unit, filling the target's
/// completeLevelMask entry where a check runs.
bool usable(GlContext* ctx, uint32_t unit, uint32_t target, TextureObject& texture) {
  uint32_t& levels = ctx->texture.textureUnits[unit].completeLevelMask[target];
  return validateTextureBinding(ctx, &texture, samplerParamsFor(ctx, unit, texture), levels);
}

/// Step 3: the units below the fixed-function count with an enabled target
/// whose texture can be sampled.
uint32_t chooseUnitTextures(GlContext* ctx) {
  TextureState& state = ctx->texture;
  uint32_t enabled = 0;
  const uint32_t units = ctx->info.hardwareLimits.fixedFunctionTextureUnits;
  for (uint32_t u = 0; u < units && u < kTexEnvUnitCount; ++u) {
    TextureUnitBinding& unit = state.textureUnits[u];
    clearSampling(unit);
    const int32_t target = ctx->raster.unitEffectiveTarget[u];
    if (target < 0 || uint32_t(target) >= kTextureTargetSlots || !unit.boundTexture[target])
      continue;
    TextureObject& texture = *unit.boundTexture[target];
    if (usable(ctx, u, uint32_t(target), texture)) {
      // The sampler reads the texels: a depth fast clear still held by a
      // level's hierarchical-depth buffer is stored into them first.
      resolveTextureDepthClears(ctx, &texture);
      unit.samplingTexture = &texture;
      unit.completeLevelMask[kSamplingSlot] = unit.completeLevelMask[target];
      enabled |= 1u << u;
    }
    if (texture.usedSinceLastCacheFlush(ctx))
      state.textureCacheFlushPending = 1;
  }
  return enabled;
}

/// Step 4 for one enabled unit \p j: false when it reads a unit that
/// samples nothing; \p sampled gains the units it reads.
bool walkUnit(const TexEnvUnitState& env, uint32_t j, uint32_t enabled, uint32_t& sampled) {
  if (env.envMode != TexEnvCombine) {
    sampled |= 1u << j;
    return true;
  }
  const uint32_t rgbUse = kTexCombineSourceUse[uint32_t(env.combineRgb) & 7];
  const uint32_t alphaUse = kTexCombineSourceUse[uint32_t(env.combineAlpha) & 7];
  for (uint32_t n = 0; n < kTexGenUnitCount; ++n) {
    const uint32_t rgb = (env.sourceRgbUnitMask >> (4 * n)) & rgbUse;
    const uint32_t alpha = (env.sourceAlphaUnitMask >> (4 * n)) & alphaUse;
    if (!(rgb | alpha))
      continue;
    if (!(enabled & (1u << n)))
      return false;
    sampled |= 1u << n;
  }
  return true;
}

} // namespace

bool validateFixedFunctionTextureUnits(GlContext* ctx) {
  NameTableLock lock(ctx->textureTable);
  TextureEnvironmentState& env = ctx->textureEnvironment;
  uint32_t enabled = 0;
  uint32_t sampled = 0;
  // A program's fragment stage samples through its own sampler binding.
  if (!fragmentProgramCurrent(ctx) && !ctx->raster.anyUnitEnabled) {
    for (TextureUnitBinding& unit : ctx->texture.textureUnits)
      clearSampling(unit);
  } else if (!fragmentProgramCurrent(ctx)) {
    if (ctx->drawFramebuffer && ctx->drawFramebuffer->name != 0)
      markDrawAttachmentsInUse(ctx, kAllDrawAttachments);
    const uint32_t candidates = chooseUnitTextures(ctx);
    enabled = candidates;
    for (uint32_t j = 0; j < kTexGenUnitCount; ++j)
      if ((candidates & (1u << j)) && !walkUnit(env.texEnv[j], j, candidates, sampled))
        enabled &= ~(1u << j);
  }
  env.fixedFunctionSampledUnits = sampled;
  env.fixedFunctionEnabledUnits = enabled;
  return true;
}

} // namespace qa
