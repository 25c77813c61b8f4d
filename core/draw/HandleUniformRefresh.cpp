// The handles of the unit-bound handle uniforms at a draw or dispatch.
#include "core/draw/HandleUniformRefresh.h"

#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/draw/DrawProgramBinding.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/UniformHandleSetters.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/resources/BindlessHandles.h"
#include "core/resources/ImageUnit.h"
#include "core/resources/TextureObject.h"

namespace qa::draw {
namespace {

/// The unit an element was given: read from its value once, then kept
/// (the value holds the handle from then on). A setter clears the mark.
uint32_t cachedUnit(UniformValueSlot& slot) {
  if (!slot.handleState[1]) {
    slot.handleWord = slot.value[0];
    slot.handleState[1] = 1;
  }
  return slot.handleWord;
}

uint64_t samplerHandle(GlContext* ctx, BindlessHandleTable* table, uint32_t unit, int32_t targetIndex) {
  if (unit >= kTextureUnitCount || targetIndex < 0 || uint32_t(targetIndex) >= kTextureTargetSlots)
    return 0;
  const TextureObject* texture = ctx->texture.textureUnits[unit].boundTexture[targetIndex];
  if (!texture || texture->name == 0)
    return 0;
  const SamplerObject* sampler = ctx->texture.samplerBinding[unit];
  if (sampler && sampler->name != 0)
    return getTextureSamplerHandleCore(table, ctx, texture->name, sampler->name);
  return getTextureHandleCore(table, ctx, texture->name);
}

uint64_t imageHandle(GlContext* ctx, BindlessHandleTable* table, uint32_t unit) {
  if (unit >= kImageUnitCount)
    return 0;
  const ImageUnit& image = ctx->imageUnits[unit];
  return getImageHandleCore(table, ctx, image.textureName, image.level, image.layered != 0, image.layer,
                            image.format);
}

/// The walk over the program's handle uniforms; apart, so that a draw
/// without a program returns at once.
[[gnu::noinline]] void refreshHandles(GlContext* ctx, ProgramObject& program) {
  const auto& handleUniforms = uniformStoreOf(*program.metadata).mHandleUniforms;
  // Most programs have none: their draws look up no handle table.
  if (handleUniforms.empty())
    return;
  BindlessHandleTable* table = bindlessTableOf(ctx);
  ProgramUniformStorage& store = *program.uniformStorage;
  for (const __GLSLuniform* uniform : handleUniforms) {
    if (!uniform)
      continue;
    for (uint32_t j = 0; j < uniform->arraySize; ++j) {
      const uint32_t location = uniform->firstLocation + j;
      UniformLocationEntry* entry = store.entryAt(location);
      if (!entry || !entry->valueSlots)
        continue;
      UniformValueSlot& slot = entry->valueSlots[0];
      const bool sampler = slot.kind == UniformValueKind::Sampler;
      // An element holding a handle of its own, or never given a unit,
      // keeps what it has.
      if (!slot.isHandle || (!sampler && slot.kind != UniformValueKind::Image) || slot.handleState[0] != 0)
        continue;
      const uint32_t unit = cachedUnit(slot);
      const uint64_t handle =
          sampler ? samplerHandle(ctx, table, unit, uniform->textureTarget) : imageHandle(ctx, table, unit);
      storeUnitBoundHandle(program, ctx, location, handle);
    }
  }
}

} // namespace

void refreshUnitBoundHandleUniforms(GlContext* ctx) {
  ProgramObject* program = currentProgramObject(ctx);
  if (program && program->metadata && program->uniformStorage)
    refreshHandles(ctx, *program);
}

} // namespace qa::draw
