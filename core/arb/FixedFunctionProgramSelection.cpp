// Choosing, generating and caching the programs of fixed-function draws.
#include "core/arb/FixedFunctionProgramSelection.h"

#include "core/arb/ArbProgram.h"
#include "core/arb/ArbProgramLoad.h"
#include "core/arb/FixedFunctionVertexProgram.h"
#include "core/arb/TexEnvProgram.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/GlContext.h"
#include "core/context/ObjectFactories.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/resources/FormatUtilities.h"
#include "core/resources/FramebufferRendering.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureEnvironment.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"
#include "hw/GeneratedProgramCache.h"
#include "hw/GpuContextState.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qa {
namespace {

// Each side of a draw gets a key built from context state, a lookup of that key in the hardware
// context's cache, and a newly written program when the lookup finds none. The vertex side runs
// from draw facts to key to program text and ends by installing the program as effective. The
// fragment side first settles whether a GLSL stage or an assembly program takes the draw, and
// builds a key only otherwise. A new program belongs to the code that made it until the cache
// accepts it. The context's effective vertex program may point into the cache, so it has to be
// detached before the caches are emptied.
constexpr uint32_t kFragmentStageBit = 1u << 4;
/// Every state group of an assembly program's parameters.
constexpr uint32_t kAllProgramStateChanges = 0x1FFFBFF;
/// What a generated fragment program is given before it is written.
constexpr uint32_t kTexEnvTokenWords = 1024;
// This sizes the parameter array allocated for each generated fragment program and is also the
// limit setParameter checks and refreshTexEnvParameters clears, so the three must keep using the
// same count.
constexpr uint32_t kTexEnvParameterEntries = 26;
/// The q component of a unit's nibble of needed coordinates.
constexpr uint32_t kCoordinateQ = 0x8;
constexpr GLenum kGlDepthComponent = 0x1902;
constexpr GLenum kGlDepthStencil = 0x84F9;

// The caches take a key as a bare pointer to words. If a key type grew without its cache, the
// extra words would play no part in a lookup and two different states could share one program.
static_assert(sizeof(FixedFunctionVertexKey) / 4 == GeneratedProgramCache::kVertexProgramKeyWords,
              "the vertex cache's key words");
static_assert(sizeof(TexEnvProgramKey) / 4 == GeneratedProgramCache::kTexEnvKeyWords,
              "the texture-environment cache's key words");

const uint32_t* keyWords(const TexEnvProgramKey& key) { return reinterpret_cast<const uint32_t*>(&key); }

/// The hardware context whose caches hold the generated programs; none
/// without one, or without a compiler interface, through which no program
/// could be compiled.
GpuContextState* generatingGpuState(GlContext* ctx) {
  GpuContextState* gpu = draw::gpuState(ctx);
  return gpu && getShaderPlatformDesc(gpu->indirectState.shaderPlatform) ? gpu : nullptr;
}

// The smaller of the key's unit capacity and the hardware's unit count. Loops over key units,
// environments and texture units use this bound so that none of them runs past the key.
uint32_t fixedFunctionUnitCount(const GlContext* ctx) {
  return std::min<uint32_t>(kTexEnvKeyUnits, ctx->info.hardwareLimits.fixedFunctionTextureUnits);
}

bool glslFragmentStage(GlContext* ctx) {
  const draw::DrawProgramBinding& program = draw::drawState(ctx).program;
  return program.hasProgram && (program.stageMask & kFragmentStageBit);
}

// Null both when assembly fragment programs are disabled and when the effective program is missing
// or of another kind. The kind test is what makes the downcast valid.
const ArbFragmentProgram* enabledAssemblyFragmentProgram(GlContext* ctx) {
  if (!draw::drawState(ctx).program.fragmentProgramEnabled)
    return nullptr;
  const ArbProgram* program = ctx->arbPrograms.effectivePrograms[kArbFragmentKind];
  return program && program->kind == kArbFragmentKind ? static_cast<const ArbFragmentProgram*>(program) : nullptr;
}

/// Makes \p program the effective vertex program; every parameter of the
/// new program must be evaluated and the vertex state sent again.
void makeEffectiveVertexProgram(GlContext* ctx, ArbProgram* program) {
  ArbProgram*& effective = ctx->arbPrograms.effectivePrograms[kArbVertexKind];
  // Reinstalling the same program must leave the flags alone, otherwise each draw would mark every
  // parameter for evaluation again.
  if (effective == program)
    return;
  effective = program;
  ctx->flags |= kFlagWordVertexProgram | kFlagWordLightingAndTransform;
  ctx->raster.vertexProgramStateChanges |= kAllProgramStateChanges;
}

/// A vertex program written for \p key and loaded; a program whose text
/// does not load is kept all the same, without a stage program, so that
/// the key is not written again on every draw.
ArbProgram* generateVertexProgram(GlContext* ctx, const FixedFunctionVertexKey& key) {
  ArbProgram* program = createArbProgram(ctx, kArbVertexKind, 0, getArbProgramFactoryOps());
  if (!program)
    return nullptr;
  // The text returned by the generator is a reference into this builder, so the builder has to
  // live until the load below has read it.
  VertexProgramTextBuilder builder;
  const std::string& text = buildFixedFunctionVertexProgram(key, builder);
  loadArbProgramString(ctx, kArbVertexKind, GL_PROGRAM_FORMAT_ASCII_ARB, int32_t(text.size()), text.c_str(),
                       program);
  return program;
}

/// The format whose class decides a unit's stage: the base image's base
/// format; 0 without an image.
GLenum unitBaseFormat(const GlContext* ctx, const TextureObject& texture) {
  const TextureImage* image = texture.baseImage(ctx);
  return image && image->format ? getTexImageBaseFormat(image->format, &texture) : 0;
}

// True only for a depth or depth-stencil base image whose texture compares on lookup. It reads the
// image format's own base format, whereas unitBaseFormat asks for a format that also takes the
// texture into account.
bool unitSamplesWithComparison(const GlContext* ctx, const TextureObject& texture) {
  const TextureImage* image = texture.baseImage(ctx);
  if (!image || !image->format)
    return false;
  const GLenum base = image->format->baseFormat;
  return (base == kGlDepthComponent || base == kGlDepthStencil) && texture.sampler.compareMode != GL_NONE;
}

/// A fragment program object ready for the generator: a zeroed token
/// stream of \p tokenWords words and 26 zeroed parameter entries.
ArbFragmentProgram* createTexEnvProgramObject(GlContext* ctx, size_t tokenWords) {
  ArbProgram* program = createArbProgram(ctx, kArbFragmentKind, 0, getArbProgramFactoryOps());
  if (!program)
    return nullptr;
  program->tokenStream = static_cast<uint32_t*>(std::calloc(tokenWords, sizeof(uint32_t)));
  program->parameterCache =
      static_cast<ArbParameterCacheEntry*>(std::calloc(kTexEnvParameterEntries, sizeof(ArbParameterCacheEntry)));
  // One allocation can succeed while the other fails. The half-built object is destroyed here, so
  // a caller gets either both arrays or null.
  if (!program->tokenStream || !program->parameterCache) {
    destroyArbProgram(ctx, program);
    return nullptr;
  }
  program->valid = 1;
  return static_cast<ArbFragmentProgram*>(program);
}

/// Writes the program of \p key into a new program object, refreshes its
/// parameters and compiles it.
ArbProgram* generateTexEnvProgramObject(GlContext* ctx, const TexEnvProgramKey& key) {
  // Both generator arguments are taken back out of the key, not from the context, so the program
  // written depends on nothing that the cache lookup did not compare.
  const bool separateSpecular = (key.flags & 0x2) != 0;
  const uint32_t drawBuffers = key.drawBuffersAndOverride & 0xF;
  GeneratedTexEnvProgram generated;
  generateTexEnvProgram(generated, key, separateSpecular, drawBuffers);
  // At least 1024 words are reserved, and more when the generator produced more: 300 tokens still
  // get 1024 words with a zeroed tail, 1500 tokens get 1500. The copy below therefore always fits.
  ArbFragmentProgram* program =
      createTexEnvProgramObject(ctx, std::max<size_t>(kTexEnvTokenWords, generated.tokens.size()));
  if (!program)
    return nullptr;
  std::memcpy(program->tokenStream, generated.tokens.data(), generated.tokens.size() * sizeof(uint32_t));
  // The two array sizes are separate constants, so the loop stops at the smaller one.
  for (uint32_t unit = 0; unit < kArbTextureUnitCount && unit < kArbFragmentTextureUnits; ++unit) {
    const ArbCompileTextureUnit& use = generated.textureUnits[unit];
    program->textureUnits[unit] = {use.target, use.used, use.shadow, use.rectangleScaleSlot};
  }
  program->slotWords[kArbSlotParameterCount] = key.parameterSlotCount;
  program->slotWords[kArbSlotSecondCount] = generated.secondSlotCount;
  program->aluInstructionCount = generated.aluInstructions;
  program->textureInstructionCount = generated.textureInstructions;
  // The texture-unit records must be filled in before this call, because the refresh reads each
  // unit's use, target and scale slot from them to place the rectangle scales.
  refreshTexEnvParameters(ctx, program, key);
  program->compile(ctx);
  return program;
}

// Writes count floats of one entry starting at component first, leaves the other components as
// they were, and marks the entry valid and changed. Callers keep first + count within four. A slot
// past the allocated entries is ignored.
void setParameter(ArbProgram* program, uint32_t slot, const float* value, uint32_t first, uint32_t count) {
  if (slot >= kTexEnvParameterEntries)
    return;
  ArbParameterCacheEntry& entry = program->parameterCache[slot];
  std::memcpy(entry.value + first, value, count * sizeof(float));
  entry.valid = 1;
  entry.changed = 1;
}

} // namespace

FixedFunctionVertexDrawFacts fixedFunctionVertexDrawFacts(GlContext* ctx) {
  FixedFunctionVertexDrawFacts facts;
  const RasterState& raster = ctx->raster;
  // The tests run in order of precedence: a GLSL fragment stage hides an enabled assembly program,
  // and either one hides the fixed-function fog and colour-sum enables. Facts about a hidden
  // source would put outputs in the vertex program that nothing reads, or leave out ones that are
  // read.
  if (glslFragmentStage(ctx)) {
    facts.fragmentUsesFog = facts.fragmentUsesSecondaryColor = true;
  } else if (const ArbFragmentProgram* fragment = enabledAssemblyFragmentProgram(ctx)) {
    facts.fragmentUsesFog = fragment->fogEnabled || fragment->fogCoordRead;
    facts.fragmentUsesSecondaryColor = fragment->secondaryColorRead != 0;
  } else {
    facts.fragmentUsesFog = (raster.enables & CapFog) != 0;
    facts.fragmentUsesSecondaryColor = (raster.enables & CapColorSum) != 0;
  }
  facts.immediateModeDraw = (ctx->flags & kFlagWordImmediateModeUsed) != 0;
  facts.textureEnabledAny = raster.anyUnitEnabled != 0;
  // One bit per usable unit, counted from bit 0: four units give 0xF, eight give 0xFF.
  facts.activeTextureUnitMask = (1u << fixedFunctionUnitCount(ctx)) - 1;
  const draw::DerivedState& derived = draw::derivedState(ctx);
  facts.texCoordComponentsNeeded = derived.texCoordComponentsNeeded;
  facts.pointSizeAttenuationActive = derived.pointSizeAttenuationActive != 0;
  facts.pointSizeFromAttribute =
      ctx->info.extensions.enabled[Ext_GL_OES_point_size_array] != 0 && draw::pointSizeArrayEnabled(ctx);
  return facts;
}

ArbProgram* selectFixedFunctionVertexProgram(GlContext* ctx) {
  GpuContextState* gpu = generatingGpuState(ctx);
  if (!gpu)
    return nullptr;
  GeneratedProgramCache& cache = gpu->hardware.vertexPrograms;
  const FixedFunctionVertexKey key = buildFixedFunctionVertexKey(ctx, fixedFunctionVertexDrawFacts(ctx));
  // Successive draws often keep the same key, so the last one is tried before the full lookup.
  ArbProgram* program = cache.lookupLast(key.words);
  if (!program)
    program = cache.lookup(key.words);
  if (!program) {
    cache.noteMiss(key.words);
    program = generateVertexProgram(ctx, key);
    if (!program)
      return nullptr;
    insertGeneratedVertexProgram(cache, ctx, key, program);
    // The insertion destroys the program if the cache refuses it. Asking the cache again shows
    // which happened; after a refusal the pointer is only compared here and must not be followed.
    if (cache.lookupLast(key.words) != program)
      return nullptr;
  }
  makeEffectiveVertexProgram(ctx, program);
  return program;
}

void insertGeneratedVertexProgram(GeneratedProgramCache& cache, GlContext* ctx, const FixedFunctionVertexKey& key,
                                  ArbProgram* program) {
  // The destroy function goes along with the entry so that the cache can dispose of programs it
  // evicts later. Once the insertion succeeds, the caller no longer owns the program.
  if (!cache.insert(ctx, key.words, program, destroyArbProgram))
    destroyArbProgram(ctx, program);
}

void buildTexEnvProgramKey(GlContext* ctx, TexEnvProgramKey& key) {
  const TextureEnvironmentState& env = ctx->textureEnvironment;
  TexEnvKeyInputs inputs;
  inputs.enabledUnits = env.fixedFunctionEnabledUnits;
  inputs.validatedUnits = env.fixedFunctionSampledUnits;
  inputs.textureEnabledAny = ctx->raster.anyUnitEnabled != 0;
  inputs.separateSpecular = draw::derivedState(ctx).separateSpecular != 0;
  inputs.colorClamp = framebufferDrawFacts(ctx).clampFragmentColor != 0;
  inputs.drawBufferCount = ctx->colorBuffer.activeDrawBufferCount;
  inputs.regenerationWord = draw::derivedState(ctx).pendingFragmentProgramRebuild;
  inputs.fragmentOverride = draw::derivedState(ctx).fragmentOverride;
  inputs.unitCount = fixedFunctionUnitCount(ctx);
  const uint32_t needed = draw::derivedState(ctx).texCoordComponentsNeeded;
  for (uint32_t u = 0; u < inputs.unitCount; ++u) {
    TexEnvKeyUnit& unit = inputs.units[u];
    unit.environment = &env.texEnv[u];
    const TextureObject* texture = ctx->texture.textureUnits[u].samplingTexture;
    // A unit counts as resolved only with both an effective target and a texture to sample.
    // Without a texture the remaining fields keep their defaults, since each of them is read from
    // the texture.
    unit.resolved = ctx->raster.unitEffectiveTarget[u] >= 0 && texture;
    if (!texture)
      continue;
    unit.baseInternalFormat = unitBaseFormat(ctx, *texture);
    // Each unit owns four bits of the mask, and the top one stands for q. With a mask of 0xB0,
    // unit 1 has 0xB and is projective; with 0x30 it has 0x3 and is not.
    unit.projective = (needed >> (4 * u) & kCoordinateQ) != 0;
    unit.shadow = unitSamplesWithComparison(ctx, *texture);
    unit.target = texture->targetIndex;
  }
  // This is the overload that takes the gathered inputs. It packs the key, while the function
  // around it only collects state from the context.
  qa::buildTexEnvProgramKey(inputs, key);
}

void refreshTexEnvParameters(GlContext* ctx, ArbProgram* program, const TexEnvProgramKey& key) {
  program->dependencyMask = 0;
  program->slotWords[kArbSlotParameterCount] = key.parameterSlotCount;
  // Everything is invalidated first, so an entry left from an earlier use of the program cannot
  // pass for a current one if this round does not write it.
  for (uint32_t i = 0; i < kTexEnvParameterEntries; ++i)
    program->parameterCache[i].valid = program->parameterCache[i].changed = 0;
  const uint32_t units = fixedFunctionUnitCount(ctx);
  const auto values = texEnvParameterValues(key, units, ctx->textureEnvironment.texEnv);
  for (uint32_t slot = 0; slot < values.size(); ++slot)
    setParameter(program, slot, values[slot].data(), 0, 4);
  const auto* fragment = static_cast<const ArbFragmentProgram*>(program);
  for (uint32_t unit = 0; unit < units; ++unit) {
    const ArbTextureUnitRecord& use = fragment->textureUnits[unit];
    const TextureObject* texture = ctx->texture.textureUnits[unit].samplingTexture;
    const TextureImage* image = texture ? texture->baseImage(ctx) : nullptr;
    // Only a rectangle unit that the program really samples has a scale slot to fill, and without
    // a base image there is no size to divide by.
    if (!use.used || use.targetIndex != TextureTargetRectangle || !image)
      continue;
    const float scale[2] = {1.0f / float(image->width), 1.0f / float(image->height)};
    // Two units share one four-float entry, placed after the ordinary parameters. With 5 parameter
    // slots and scale slot 3, the entry is 5 + 3 / 2 = 6 and the pair goes to its z and w; scale
    // slot 2 would use x and y of the same entry.
    setParameter(program, key.parameterSlotCount + use.rectangleScaleSlot / 2, scale,
                 use.rectangleScaleSlot % 2 ? 2 : 0, 2);
  }
}

ArbProgram* selectTexEnvProgram(GlContext* ctx, const TexEnvProgramKey& key) {
  GpuContextState* gpu = generatingGpuState(ctx);
  if (!gpu)
    return nullptr;
  GeneratedProgramCache& cache = gpu->hardware.texEnvPrograms;
  ArbProgram* program = cache.lookupLast(keyWords(key));
  if (!program)
    program = cache.lookup(keyWords(key));
  if (program) {
    // A hit still needs new values: environment colours and texture sizes are read from the live
    // context, and may have changed since the program was last selected under this key.
    refreshTexEnvParameters(ctx, program, key);
    return program;
  }
  cache.noteMiss(keyWords(key));
  program = generateTexEnvProgramObject(ctx, key);
  if (!program)
    return nullptr;
  // A refused program still belongs to this function, so it is destroyed here and the caller gets
  // null, not a pointer that nobody owns.
  if (!cache.insert(ctx, keyWords(key), program, destroyArbProgram)) {
    destroyArbProgram(ctx, program);
    return nullptr;
  }
  return program;
}

FixedFunctionFragmentChoice validateFixedFunctionFragmentProgram(GlContext* ctx) {
  FixedFunctionFragmentChoice choice;
  // Either of the two low override bits forces a generated program, even while a GLSL stage or an
  // assembly program is active.
  const bool override = (draw::derivedState(ctx).fragmentOverride & 0x3) != 0;
  if (!override && glslFragmentStage(ctx)) {
    choice.source = FixedFunctionFragmentSource::GlslStage;
    return choice;
  }
  if (!override && draw::drawState(ctx).program.fragmentProgramEnabled) {
    choice.source = FixedFunctionFragmentSource::AssemblyProgram;
    choice.program = ctx->arbPrograms.effectivePrograms[kArbFragmentKind];
    return choice;
  }
  TexEnvProgramKey key;
  buildTexEnvProgramKey(ctx, key);
  choice.program = selectTexEnvProgram(ctx, key);
  choice.source = choice.program ? FixedFunctionFragmentSource::Generated : FixedFunctionFragmentSource::None;
  return choice;
}

void flushGeneratedProgramCaches(GlContext* ctx) {
  ArbContextState& state = ctx->arbPrograms;
  ArbProgram*& effective = state.effectivePrograms[kArbVertexKind];
  // A generated program is neither the default nor a bound one: the
  // effective program goes back to the binding before it is destroyed.
  if (effective && effective != state.defaultPrograms[kArbVertexKind] &&
      effective != state.boundPrograms[kArbVertexKind])
    effective = state.boundPrograms[kArbVertexKind];
  GpuContextState* gpu = draw::gpuState(ctx);
  // The caches live in the hardware context, so without one there is nothing to empty. The
  // effective program has already been reset by then.
  if (!gpu)
    return;
  gpu->hardware.vertexPrograms.empty(ctx);
  gpu->hardware.texEnvPrograms.empty(ctx);
}

} // namespace qa
