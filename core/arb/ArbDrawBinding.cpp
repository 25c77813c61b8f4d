// The draw-time binding of compiled assembly programs to the hardware
// context, with the sampling set-up of the texture units a fragment program
// reads. A program without a compiled stage program draws with the
// context's default stage program of its kind.
#include "core/arb/ArbDrawUpdate.h"
#include "core/arb/FixedFunctionProgramSelection.h"

#include "core/arb/ArbProgram.h"
#include "core/arb/ArbProgramCompiler.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/GlContext.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/VertexFetch.h"
#include "core/glsl/DefaultPrograms.h"
#include "core/glsl/SamplerBinding.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/VariantSelection.h"
#include "core/resources/FormatUtilities.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuContextState.h"

namespace qa {

namespace {

constexpr uint32_t kRectangleTarget = 2;
constexpr int32_t kHardwareFragmentStage = 2;
constexpr uint32_t kBindingSlotCurrent = kTextureTargetSlots;
/// A texture known to fail with the sampler state in force (8), and one
/// whose storage validation failed now (7).
constexpr uint32_t kBindKnownFailure = 8;
constexpr uint32_t kBindStorageFailed = 7;

/// The stage program the default programs give the slot; null when they
/// cannot be made.
const ShaderVariantCache* defaultStage(GlContext* ctx, bool fragment) {
  if (!buildDefaultPrograms(ctx))
    return nullptr;
  const HardwareContext& hw = draw::gpuState(ctx)->hardware;
  return static_cast<const ShaderVariantCache*>(fragment ? hw.defaultFragmentProgram : hw.defaultVertexProgram);
}

/// Binds \p stage in the slot; a slot that held another program leaves the
/// stage's push constants holding that program's values, so every cached
/// parameter of \p program is written again by its next upload.
void bindStage(GlContext* ctx, ArbProgram& program, const ShaderVariantCache* stage, bool fragment) {
  HardwareContext& hw = draw::gpuState(ctx)->hardware;
  const void*& slot = fragment ? hw.fragmentProgram : hw.vertexProgram;
  if (slot == stage)
    return;
  if (fragment)
    bindFragmentProgram(hw, stage);
  else
    bindVertexProgram(hw, stage);
  uint64_t slots = uint64_t(program.slotWords[kArbSlotParameterCount]);
  if (fragment)
    slots += program.slotWords[kArbSlotSecondCount];
  for (uint64_t i = 0; i < slots && program.parameterCache; ++i)
    program.parameterCache[i].changed = 1;
}

/// The vertex fetch feeds a compiled vertex program the inputs its compile
/// declared; the default program reads the enabled arrays.
void handOverVertexInputs(GlContext* ctx, const ArbProgram& program, bool compiled) {
  const auto& vertex = static_cast<const ArbVertexProgram&>(program);
  if (compiled)
    draw::bindAssemblyVertexInputs(ctx, vertex.inputSlotsByLocation, vertex.inputSlotCount, vertex.attribMask,
                                    vertex.materialMask);
  else
    draw::unbindAssemblyVertexInputs(ctx);
}

void bindCompiledStage(GlContext* ctx, ArbProgram& program, bool fragment) {
  if (!draw::gpuState(ctx))
    return;
  ArbProgramCompiler* compiler = program.compiler();
  const ShaderVariantCache* stage = compiler ? compiler->compiledStageProgram() : nullptr;
  if (!fragment)
    handOverVertexInputs(ctx, program, stage != nullptr);
  if (!stage)
    stage = defaultStage(ctx, fragment);
  if (stage)
    bindStage(ctx, program, stage, fragment);
}

/// 1/width and 1/height of the rectangle's base image into the unit's
/// scale pair: parameter slot (slot count + scale slot / 2), xy for an
/// even scale slot, zw for an odd one.
void storeRectangleScale(GlContext* ctx, ArbProgram& program, const ArbTextureUnitRecord& use,
                         const TextureObject& texture) {
  const TextureImage* base = texture.baseImage(ctx);
  if (!base || !program.parameterCache)
    return;
  const float scale[2] = {base->width ? 1.0f / float(base->width) : 0.0f,
                          base->height ? 1.0f / float(base->height) : 0.0f};
  const uint64_t slot = uint64_t(program.slotWords[kArbSlotParameterCount]) + use.rectangleScaleSlot / 2;
  if (slot >= uint64_t(program.slotWords[kArbSlotParameterCount]) + program.slotWords[kArbSlotSecondCount])
    return;
  ArbParameterCacheEntry& entry = program.parameterCache[slot];
  float* pair = entry.value + (use.rectangleScaleSlot % 2) * 2;
  if (ctx->flags & kFlagWordTextureEnvironment) {
    pair[0] = scale[0];
    pair[1] = scale[1];
    entry.changed = 1;
  } else {
    bool differed = false;
    for (uint32_t c = 0; c < 2; ++c)
      if (pair[c] != scale[c]) {
        pair[c] = scale[c];
        differed = true;
      }
    if (differed || entry.changed)
      ctx->flags |= kFlagWordFragmentParameters;
    if (differed)
      entry.changed = 1;
  }
  entry.valid = 1;
}

/// The levels a draw samples: the resolved mask, or the base level alone
/// when the minification filter reads no mipmap.
uint32_t neededLevels(const TextureObject& texture, const SamplerParams& sampler, uint32_t resolved) {
  if (sampler.minFilter == FilterNearest || sampler.minFilter == FilterLinear)
    return texture.baseLevel >= 0 && texture.baseLevel < 32 ? 1u << uint32_t(texture.baseLevel) : 0;
  return resolved;
}

/// The draw-time sampler check's verdict for a texture that cannot be
/// sampled (TextureObject's memo).
constexpr uint8_t kUnusableVerdict = 1;

bool generatedForDraw(GlContext* ctx, const ArbProgram& program) {
  return &program == draw::derivedState(ctx).fixedFunctionFragmentProgram;
}

bool rememberedUnusable(const TextureObject& texture, const SamplerParams& sampler) {
  return texture.samplerCheckStamp == sampler.stateStamp && texture.samplerCheckChangeCount == texture.changeCount &&
         texture.samplerCheckVerdict == kUnusableVerdict;
}

/// The generated fixed-function program's unit: a texture whose storage
/// fails fails this draw, which draws with the default fragment program,
/// and is remembered with the sampler state and the contents it failed
/// for, so that draws with both unchanged fail at once. The program stays
/// valid and the texture carries no lasting failure: the program serves
/// every state of its key, and a later draw whose texture can be sampled
/// draws with it again.
uint32_t validateGeneratedUnit(GlContext* ctx, TextureObject& texture, const SamplerParams& sampler,
                               uint32_t needed) {
  if (rememberedUnusable(texture, sampler)) {
    bindFallbackFragmentProgram(ctx);
    return kBindKnownFailure;
  }
  if (!texture.immutable && !validateTextureStorage(ctx, &texture, needed)) {
    texture.samplerCheckStamp = sampler.stateStamp;
    texture.samplerCheckChangeCount = texture.changeCount;
    texture.samplerCheckVerdict = kUnusableVerdict;
    bindFallbackFragmentProgram(ctx);
    return kBindStorageFailed;
  }
  return 0;
}

/// An application's program's unit: a texture whose storage failed is
/// remembered with the sampler state it failed for, and the program is
/// invalid; later draws with that state fail at once with the default
/// programs bound.
uint32_t validateApplicationUnit(GlContext* ctx, ArbProgram& program, TextureObject& texture,
                                 const SamplerParams& sampler, uint32_t needed) {
  if (texture.storageValidationFailed && texture.samplerCheckStamp == sampler.stateStamp) {
    bindDefaultPrograms(ctx);
    return kBindKnownFailure;
  }
  if (!texture.immutable && !validateTextureStorage(ctx, &texture, needed)) {
    program.valid = 0;
    texture.samplerCheckStamp = sampler.stateStamp;
    texture.storageValidationFailed = 1;
    bindFallbackFragmentProgram(ctx);
    return kBindStorageFailed;
  }
  return 0;
}

/// Validates unit \p unit for sampling and builds its sampler state: 0, or
/// the binding's failure result.
uint32_t validateUnitForSampling(GlContext* ctx, ArbProgram& program, uint32_t unit) {
  TextureUnitBinding& binding = ctx->texture.textureUnits[unit];
  TextureObject* texture = binding.samplingTexture;
  if (!texture)
    return 0;
  const SamplerParams& sampler = samplerStateInForce(ctx, unit, *texture);
  const uint32_t needed = neededLevels(*texture, sampler, binding.completeLevelMask[kBindingSlotCurrent]);
  const uint32_t failed = generatedForDraw(ctx, program)
                              ? validateGeneratedUnit(ctx, *texture, sampler, needed)
                              : validateApplicationUnit(ctx, program, *texture, sampler, needed);
  if (failed)
    return failed;
  updateTextureForSampling(ctx, texture);
  buildSamplerState(ctx, *texture, sampler, unit, int32_t(unit), kHardwareFragmentStage, 0);
  return 0;
}

} // namespace

uint32_t ArbProgram::bindFragmentProgramForDraw(GlContext* ctx) {
  if (!draw::gpuState(ctx))
    return 0;
  auto& fragment = static_cast<ArbFragmentProgram&>(*this);
  for (uint32_t unit = 0; unit < kArbFragmentTextureUnits && unit < kTextureUnitCount; ++unit) {
    const ArbTextureUnitRecord& use = fragment.textureUnits[unit];
    if (!use.used)
      continue;
    const TextureObject* texture = ctx->texture.textureUnits[unit].samplingTexture;
    if (use.targetIndex == kRectangleTarget && texture)
      storeRectangleScale(ctx, *this, use, *texture);
    if (uint32_t result = validateUnitForSampling(ctx, *this, unit))
      return result;
  }
  valid = 1;
  bindCompiledStage(ctx, *this, true);
  return 0;
}

void ArbProgram::bindVertexProgramForDraw(GlContext* ctx) { bindCompiledStage(ctx, *this, false); }

void ArbProgram::releaseCompiledFragmentProgram(GlContext* ctx) { releaseCompiledStageProgram(ctx, this); }

uint32_t bindCompiledFragmentProgram(ArbProgram* program, GlContext* ctx) {
  if (program)
    bindCompiledStage(ctx, *program, true);
  return 0;
}

bool validateTextureUnitState(GlContext* ctx) {
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu)
    return true;
  // The sampler-state builds of this draw set the flag again when a sampled
  // buffer texture has GPU storage.
  gpu->hardware.sampling.bufferTextureInUse = 0;
  if (ctx->textureEnvironment.fixedFunctionEnabledUnits != 0)
    foldSamplerTableRequests(ctx);
  return true;
}

void bindFallbackFragmentProgram(GlContext* ctx) {
  if (const ShaderVariantCache* stage = draw::gpuState(ctx) ? defaultStage(ctx, true) : nullptr)
    bindFragmentProgram(draw::gpuState(ctx)->hardware, stage);
}

} // namespace qa
