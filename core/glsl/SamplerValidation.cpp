/*
 * Finds out which texture units a program's sampler uniforms point at, logs the conflicts, and
 * refreshes the textures those units sample from. One SamplerUnitRecord on the stack of
 * validateSamplers links the steps: checkSamplerUnits fills it from the uniforms' current values,
 * checkFixedFunctionUnits compares it with the raster state's targets and overwrites entries with
 * them, and refreshSampledUnits looks up a bound texture for the classes left in it. The order
 * therefore matters, since each step works on the record as the previous one left it.
 */
#include "core/glsl/SamplerValidation.h"

#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/Settings.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/SamplerBinding.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/TextureObject.h"

#include <algorithm>
#include <string>

namespace qa {
namespace {

constexpr const char* kErrorCategory = "ValidationError";
constexpr const char* kWarningCategory = "ValidationWarning";
constexpr const char* kMixedUnitText = "Samplers of different types point to the same texture unit";
constexpr const char* kFixedFunctionText =
    "A sampler points to a texture unit used by fixed function with an incompatible target.";
/// Every attachment slot of the draw framebuffer.
constexpr uint32_t kAllDrawAttachments = 0x7FFF;
/// The poster's name in a tagged line.
constexpr const char* kPoster = "SamplerValidation";

void appendValidationLine(ProgramObject& program, const char* category, const char* prefix, const char* text,
                          int32_t line) {
  const std::string message = std::string(prefix) + text;
  program.infoLog.appendLine(category, kPoster, line, message.c_str());
}

/// The unit element \p element of \p uniform names in \p storage; -1 when
/// the element has no value slot.
int64_t elementUnit(const ProgramUniformStorage& storage, const __GLSLuniform& uniform, uint32_t element) {
  // Array elements occupy consecutive locations: element 2 of a uniform whose firstLocation is 5
  // is looked up at location 7.
  const UniformLocationEntry* entry = storage.entryAt(uniform.firstLocation + element);
  if (!entry || !entry->valueSlots || entry->valueSlotCount == 0)
    return -1;
  return int64_t(entry->valueSlots[0].value[0]);
}

// The newest entry replaces the old one, but count still grows. A unit recorded first with one
// class and then with another adds 2 to count, so count is not the number of distinct units.
void recordUnit(SamplerUnitRecord& units, uint32_t unit, int32_t targetClass, int32_t samplerType) {
  units.unitClass[unit] = targetClass;
  units.unitType[unit] = samplerType;
  ++units.count;
}

} // namespace

SamplerUnitRecord::SamplerUnitRecord() {
  // The empty marker is -1 because class 0 is a valid index into a unit's bound textures.
  std::fill(unitClass, unitClass + kValidatedTextureUnits, -1);
  std::fill(unitType, unitType + kValidatedTextureUnits, -1);
}

void postValidationError(ProgramObject& program, const char* text) {
  program.validateRequested = 0;
  appendValidationLine(program, kErrorCategory, "Validation Error: ", text, __LINE__);
}

void postValidationWarning(ProgramObject& program, const char* text) {
  appendValidationLine(program, kWarningCategory, "Validation Warning: ", text, __LINE__);
}

void checkSamplerUnits(ProgramObject& program, SamplerUnitRecord& units) {
  if (!program.metadata || !program.uniformStorage)
    return;
  const ProgramUniformStorage& storage = *program.uniformStorage;
  for (const __GLSLuniform* uniform : uniformStoreOf(*program.metadata).mSamplerUniforms) {
    if (!uniform || uniform->textureTarget < 0)
      continue;
    const int32_t targetClass = uniform->textureTarget;
    const int32_t samplerType = int32_t(uniform->glType);
    for (uint32_t element = 0; element < uniform->arraySize; ++element) {
      const int64_t value = elementUnit(storage, *uniform, element);
      // Drops the -1 of an element without a value slot as well as units past the end, so the
      // indexing of the record below stays in range.
      if (value < 0 || value >= int64_t(kValidatedTextureUnits))
        continue;
      const uint32_t unit = uint32_t(value);
      // Samplers of one class may share a unit even when their GL types differ; the record then
      // just takes the newer type. An identical class and type adds nothing to count.
      if (units.unitClass[unit] == targetClass) {
        if (units.unitType[unit] != samplerType)
          recordUnit(units, unit, targetClass, samplerType);
        continue;
      }
      if (units.unitClass[unit] != -1) {
        if (settings().OGL_glslProgramValidationLevel <= 0)
          postValidationError(program, kMixedUnitText);
        else
          postValidationWarning(program, kMixedUnitText);
      }
      // The newer class takes over after a conflict, so later samplers are compared with it.
      // Classes A, B, A on one unit post two messages.
      recordUnit(units, unit, targetClass, samplerType);
    }
  }
}

bool usesFixedFunctionTexturing(const GlContext* ctx) {
  if (ctx->version.gles1)
    return true;
  return !ctx->version.gles && getContextMajorVersion(ctx->version) <= 2;
}

void checkFixedFunctionUnits(ProgramObject& program, const GlContext* ctx, SamplerUnitRecord& units) {
  const RasterState& raster = ctx->raster;
  uint32_t examined = 0;
  // Bounded by the units as well: with texturing on, fewer units than
  // recorded entries may have a target enabled.
  for (uint32_t unit = 0; unit < kValidatedTextureUnits && examined < units.count; ++unit) {
    const int32_t fixedClass = raster.unitEffectiveTarget[unit];
    if (fixedClass == -1 && raster.anyUnitEnabled)
      continue;
    // Units skipped above do not use up the count: with a count of 2 and only units 0 and 5
    // enabled, the loop passes over 1 to 4 and still examines 5.
    ++examined;
    if (units.unitClass[unit] != -1 && units.unitClass[unit] != fixedClass)
      postValidationError(program, kFixedFunctionText);
    // From here on the refresh follows fixed function for this unit: it takes the texture bound to
    // the fixed-function target, or skips the unit if the class became -1.
    units.unitClass[unit] = fixedClass;
  }
}

void refreshSampledUnits(GlContext* ctx, const SamplerUnitRecord& units) {
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  const Framebuffer* attachedTo = attachedTexturesToPrepare(ctx);
  // Name 0 is the default framebuffer, which has no attached textures or renderbuffers to mark.
  if (framebuffer && framebuffer->name != 0)
    markDrawAttachmentsInUse(ctx, kAllDrawAttachments);
  for (uint32_t unit = 0; unit < kValidatedTextureUnits; ++unit) {
    const int32_t targetClass = units.unitClass[unit];
    // The class indexes boundTexture below, so both the empty marker and a class beyond the target
    // slots have to be skipped.
    if (targetClass < 0 || targetClass >= int32_t(kTextureTargetSlots))
      continue;
    TextureUnitBinding& binding = ctx->texture.textureUnits[unit];
    TextureObject* texture = binding.boundTexture[targetClass];
    if (!texture)
      continue;
    if (attachedTo)
      prepareAttachedTextureForSampling(ctx, *attachedTo, *texture);
    // An unusable texture is the draw's to replace; validation only
    // refreshes the binding.
    isTextureUsable(ctx, *texture, uint32_t(targetClass), samplerStateInForce(ctx, unit, *texture),
                    binding.completeLevelMask[targetClass]);
  }
}

void validateSamplers(ProgramObject& program, GlContext* ctx) {
  // Held until the function returns, so it also covers the reads of bound textures in
  // refreshSampledUnits.
  NameTableLock lock(ctx->textureTable);
  SamplerUnitRecord units;
  checkSamplerUnits(program, units);
  if (usesFixedFunctionTexturing(ctx) && !program.stages[kFragmentStage])
    checkFixedFunctionUnits(program, ctx, units);
  refreshSampledUnits(ctx, units);
  // Cleared whether or not a conflict was posted: the flag says that a check is due, not that the
  // last one passed.
  program.needsSamplerValidation = 0;
}

} // namespace qa
