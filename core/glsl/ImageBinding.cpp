// The draw-time image binding: image uniforms to image units to the
// stages' storage surface entries.
#include "core/glsl/ImageBinding.h"

#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramObject.h"
#include "core/glsl/ProgramPipeline.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/types/GlslType.h"
#include "core/resources/ImageUnit.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureFastClears.h"
#include "hw/BufferSurfaceStates.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>

namespace qa {
namespace {

/// The GL types of multisample images and textures, as closed ranges; an
/// image of these types is never read through a sampler.
struct TypeRange {
  uint32_t first;
  uint32_t last;
};
constexpr TypeRange kMultisampleTypes[] = {
    {GL_IMAGE_2D_MULTISAMPLE, GL_IMAGE_2D_MULTISAMPLE_ARRAY},
    {GL_INT_IMAGE_2D_MULTISAMPLE, GL_INT_IMAGE_2D_MULTISAMPLE_ARRAY},
    {GL_UNSIGNED_INT_IMAGE_2D_MULTISAMPLE, GL_UNSIGNED_INT_IMAGE_2D_MULTISAMPLE_ARRAY},
    {GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_BINDING_2D_MULTISAMPLE_ARRAY},
    {GL_SAMPLER_2D_MULTISAMPLE, GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE_ARRAY},
};

bool isMultisampleType(uint32_t glType) {
  for (const TypeRange& range : kMultisampleTypes)
    if (glType >= range.first && glType <= range.last)
      return true;
  return false;
}

/// The image uniforms of the current program, or of the current pipeline's
/// stage programs; null when nothing is current.
const ProgramUniformStorage* currentImageStorage(const ProgramManager& manager) {
  const ProgramObject* current = manager.currentProgram;
  if (!current)
    current = manager.currentPipeline;
  return current ? current->uniformStorage : nullptr;
}

/// The unit image \p image holds in \p unit; false when it holds a
/// bindless handle or has no value slot.
bool heldUnit(const RuntimeImageUniform& image, uint32_t& unit) {
  const UniformLocationEntry* entry = image.entry;
  if (!entry || !entry->valueSlots || entry->valueSlotCount == 0)
    return false;
  const UniformValueSlot& slot = entry->valueSlots[0];
  unit = slot.value[0];
  return slot.handleState[0] == 0;
}

/// The unit reads and writes the texels past any aux: every image it
/// reaches (the level's layers, or cube faces, when layered) is made to
/// hold what it reads as first (a fast clear of a render surface, or a
/// tracked colour texture's recorded clear or aux, resolved), and after a
/// writable unit its tracking knows the memory was written.
void settleImagesOfUnit(GlContext* ctx, ImageUnit& unit) {
  TextureObject* texture = unit.texture;
  if (!texture || unit.level < 0) {
    resolveTextureFastClears(ctx, texture);
    return;
  }
  const uint32_t level = uint32_t(unit.level);
  uint32_t first = unit.layer > 0 ? uint32_t(unit.layer) : 0u, count = 1;
  if (unit.layered) {
    const TextureImage* image = textureImage(texture, 0, level);
    first = 0;
    count = texture->targetIndex == TextureTargetCubeMap ? texture->faceCount
                                                         : image && image->depth > 1 ? uint32_t(image->depth) : 1u;
  }
  for (uint32_t i = 0; i < count; ++i) {
    settleTrackedColourImage(ctx, *texture, level, first + i);
    if (unit.access != GL_READ_ONLY)
      noteTrackedColourImageWritten(ctx, *texture, level, first + i);
  }
}

/// The unit's surface state for \p image, built for the format it
/// declares and its access. A new declaration makes the unit build again:
/// the format decides whether the unit's surface may be used at all.
const ImageUnitBinding& prepareUnit(GlContext* ctx, ImageUnit& unit, const RuntimeImageUniform& image) {
  settleImagesOfUnit(ctx, unit);
  if (unit.declaredFormatCode != image.imageFormat) {
    unit.setDeclaredFormat(image.imageFormat);
    unit.dirty = 1;
  }
  return unit.prepareSurfaceState(readsImageThroughSampler(image), ctx);
}

/// Entry \p index of the image list lands in the stages that read it; a
/// null \p unit empties those entries.
void bindToStages(GlContext* ctx, GpuContextState& gpu, const RuntimeImageUniform& image, uint32_t index,
                  const ImageUnitBinding* unit) {
  static const SurfaceState kNoState{};
  const ProgramManager& manager = *ctx->programManager;
  for (uint32_t stage = 0; stage < kUniformStageCount; ++stage) {
    const int32_t slot = image.stageIndices[stage];
    const HardwareProgram* bound = stage < kBoundStageCount ? manager.boundStages[stage] : nullptr;
    if (slot < 0 || uint32_t(slot) >= kImageSurfaceSlots || !bound)
      continue;
    const bool alternate = index < 32 && (currentVariantImageMask(ctx, stage) >> index & 1) != 0;
    const SurfaceState& state = !unit ? kNoState : alternate ? unit->secondState : unit->state;
    if (stage == kComputeStage)
      writeComputeImageSurfaceEntry(gpu, unit, uint32_t(slot), bound->imageBase(), state);
    else
      writeImageSurfaceEntry(gpu, hardwareStageOf(uint8_t(stage)), unit, uint32_t(slot), bound->imageBase(), state);
  }
}

} // namespace

uint64_t imageUnitBindFlags(const GlContext* ctx) {
  return ctx->boundImageUnitCount > 0 ? kImageUnitTextureBindFlags : kImageUnitBindFlags;
}

bool readsImageThroughSampler(const RuntimeImageUniform& image) {
  const uint8_t memory = image.memoryQualifiers;
  return (memory & MemoryReadOnly) != 0 && (memory & (MemoryCoherent | MemoryVolatile)) == 0 &&
         !isMultisampleType(image.glType) && !settings().OGL_disableSamplerReadonlyImageLoad;
}

uint32_t currentVariantImageMask(GlContext*, uint32_t) {
  // Every variant this back end builds reads a multisample image through
  // the layered single-sample view (the sample folded into the layer),
  // which is the unit's main copy: no variant selects the alternate one.
  return 0;
}

void bindImageUnits(GlContext* ctx) {
  const ProgramUniformStorage* storage = currentImageStorage(*ctx->programManager);
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!storage || !gpu)
    return;
  const std::vector<RuntimeImageUniform>& images = storage->imageUniforms;
  for (uint32_t i = 0; i < images.size(); ++i) {
    const RuntimeImageUniform& image = images[i];
    uint32_t unit = 0;
    if (!heldUnit(image, unit))
      continue;
    const ImageUnitBinding* binding =
        unit < kImageUnitCount ? &prepareUnit(ctx, ctx->imageUnits[unit], image) : nullptr;
    bindToStages(ctx, *gpu, image, i, binding);
  }
}

} // namespace qa
