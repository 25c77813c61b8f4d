#include "core/glsl/SamplerBinding.h"

#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/Settings.h"
#include "core/glsl/DefaultPrograms.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramPipeline.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/pixel/LevelSurfaceMoves.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/BufferTexture.h"
#include "core/resources/FormatUtilities.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/TextureCompleteness.h"
#include "core/resources/TextureFastClears.h"
#include "core/resources/TextureObject.h"
#include "hw/SamplingRecords.h"
#include "hw/SurfRes.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace qa {
namespace {

constexpr int32_t kHardwareStageOf[kProgramStages] = {0, 3, 4, 1, 2, 5};
/// The target classes a sampler can have; others are not samplers.
constexpr uint32_t kSampledClasses = 12;
/// A uniform record's binding when the shader set none.
constexpr uint8_t kNoBinding = 255;
constexpr uint32_t kLastTextureUnit = kTextureUnitCount - 1;
/// samplerStageFlags holds a flag for the first eight elements only.
constexpr uint32_t kFlaggedElements = 8;
/// The unit's binding-value word of its current texture.
constexpr uint32_t kCurrentBindingSlot = kTextureTargetSlots;
/// Every attachment slot of the draw framebuffer.
constexpr uint32_t kAllDrawAttachments = 0x7FFF;

/// The access mode of a surface sampled while it is attached for
/// rendering.
constexpr uint32_t kSampledWhileAttached = 3;
/// Bit 1 of "OGL_auxEnableCcsLosslessCompr".
constexpr int32_t kLosslessComprBit2 = 2;

/// TextureObject::samplerCheckVerdict.
constexpr uint8_t kVerdictUnknown = 0;
constexpr uint8_t kVerdictUnusable = 1;
constexpr uint8_t kVerdictUsable = 2;

std::atomic<TextureStorageValidator> storageValidator{validateLevelStorage};

/// The verdict remembered for \p sampler and the texture's contents; unknown
/// once either changed.
uint8_t rememberedVerdict(const TextureObject& texture, const SamplerParams& sampler) {
  if (texture.samplerCheckStamp != sampler.stateStamp || texture.samplerCheckChangeCount != texture.changeCount)
    return kVerdictUnknown;
  return texture.samplerCheckVerdict;
}

void rememberVerdict(TextureObject& texture, const SamplerParams& sampler, uint8_t verdict) {
  texture.samplerCheckStamp = sampler.stateStamp;
  texture.samplerCheckChangeCount = texture.changeCount;
  texture.samplerCheckVerdict = verdict;
}

const PixelFormatDescriptor* baseFormat(const GlContext* ctx, const TextureObject& texture) {
  const TextureImage* image = texture.baseImage(ctx);
  return image && image->format ? image->format : texture.format;
}

bool hasIntegerFormat(const GlContext* ctx, const TextureObject& texture) {
  const PixelFormatDescriptor* format = baseFormat(ctx, texture);
  return format && (format->componentType == GL_INT || format->componentType == GL_UNSIGNED_INT);
}

bool filtersNearest(const SamplerParams& sampler) {
  return (sampler.minFilter == FilterNearest || sampler.minFilter == FilterNearestMipmapNearest) &&
         sampler.magFilter == FilterNearest;
}

bool usesMipmaps(uint32_t minFilter) { return minFilter != FilterNearest && minFilter != FilterLinear; }

/// The levels every face of the texture has a place for.
uint32_t placedLevels(const TextureObject& texture) {
  uint32_t mask = ~0u;
  for (uint32_t face = 0; face < texture.faceCount && face < kMaxTextureFaces; ++face)
    mask &= texture.faces[face].allocatedLevelMask;
  return mask;
}

/// The end of a failed binding: the default programs draw, the call
/// records GL_INVALID_OPERATION.
bool failBinding(GlContext* ctx) {
  bindDefaultPrograms(ctx);
  recordGlError(ctx, GL_INVALID_OPERATION);
  return false;
}

/// The levels a draw samples of \p texture on \p unit.
uint32_t neededLevels(const TextureObject& texture, const SamplerParams& sampler, const TextureUnitBinding& unit) {
  // A buffer texture has no levels: it reads its buffer's data store.
  if (texture.targetIndex == TextureTargetBuffer)
    return 0;
  if (usesMipmaps(sampler.minFilter))
    return unit.completeLevelMask[kCurrentBindingSlot];
  return texture.baseLevel >= 0 && texture.baseLevel < 32 ? 1u << texture.baseLevel : 0;
}

bool attachesTexture(const Framebuffer& framebuffer) {
  for (const RenderSurface* surface : framebuffer.state.slots)
    if (surface && surface->textureLink && surface->textureLink->texture)
      return true;
  return false;
}

bool bindElement(ProgramObject& program, GlContext* ctx, uint32_t index, const Framebuffer* attachedTo) {
  const ProgramSamplerElement& element = program.samplerElements[index];
  if (!element.unit || element.targetClass >= kSampledClasses || *element.unit >= kTextureUnitCount)
    return true;
  const uint32_t unitIndex = *element.unit;
  const uint32_t targetClass = element.targetClass;
  TextureUnitBinding& unit = ctx->texture.textureUnits[unitIndex];
  unit.samplingTexture = nullptr;
  TextureObject* texture = unit.boundTexture[targetClass];
  if (!texture)
    return true;
  // Stencil and depth drawn into a multisample depth-stencil texture's
  // separate stencil and depth copy reach the texels sampling reads.
  if (texture->storage && (texture->storage->separateStencil || texture->storage->depthCopy))
    syncTextureStorageSurfaces(ctx, texture->storage);
  // The sampler reads the texels: a fast clear still held by the aux of
  // one of the texture's render surfaces is resolved into them first.
  resolveTextureFastClears(ctx, texture->storage);
  // So is a depth fast clear held by a level's hierarchical-depth buffer.
  resolveTextureDepthClears(ctx, texture);
  if (attachedTo)
    prepareAttachedTextureForSampling(ctx, *attachedTo, *texture);
  const SamplerParams& sampler = samplerStateInForce(ctx, unitIndex, *texture);
  uint8_t verdict = rememberedVerdict(*texture, sampler);
  const bool checked = verdict == kVerdictUnknown;
  if (checked) {
    verdict = isTextureUsable(ctx, *texture, targetClass, sampler, unit.completeLevelMask[targetClass])
                  ? kVerdictUsable
                  : kVerdictUnusable;
    rememberVerdict(*texture, sampler, verdict);
  }
  if (verdict == kVerdictUsable) {
    unit.samplingTexture = texture;
    unit.completeLevelMask[kCurrentBindingSlot] = unit.completeLevelMask[targetClass];
  } else {
    bindDummyTexture(ctx, unitIndex, targetClass);
    if (!checked && texture->storageValidationFailed)
      return failBinding(ctx);
  }
  TextureObject* sampled = unit.samplingTexture;
  if (!sampled)
    return true;
  if (checked) {
    const uint32_t needed = neededLevels(*sampled, sampler, unit);
    if (!sampled->immutable && (needed & ~placedLevels(*sampled)) && !validateTextureStorage(ctx, sampled, needed)) {
      bindDummyTexture(ctx, unitIndex, targetClass);
      rememberVerdict(*texture, sampler, kVerdictUnusable);
      texture->storageValidationFailed = 1;
      return failBinding(ctx);
    }
    updateTextureForSampling(ctx, sampled);
  }
  if (markTextureInUse(ctx, *sampled))
    ctx->texturesMarkedInUse = 1;
  for (uint32_t e = 0; e < element.stageEntryCount && e < kProgramStages; ++e) {
    const SamplerStageEntry& stage = element.stageEntries[e];
    const uint8_t flag = index < kFlaggedElements ? program.samplerStageFlags[stage.hardwareStage][index] : 0;
    if (!buildSamplerState(ctx, *sampled, sampler, unitIndex, stage.bindingSlot, stage.hardwareStage, flag))
      return failBinding(ctx);
  }
  return true;
}

/// The binding-table slot of the stage's sampler \p record at \p location:
/// the slot the link gave it, which the shader reads (its explicit binding,
/// else the next free slot). A binding past the stage's slots keeps the
/// element's place among the stage's samplers, in location order.
int32_t samplerSlot(const StageSamplerEntry& record, const StageSamplerTable& samplers, uint32_t location) {
  if (record.samplerId < kSamplingUnits)
    return int32_t(record.samplerId);
  int32_t slot = 0;
  for (uint32_t i = 0; i < location && i < samplers.count; ++i)
    slot += samplers.entry(i) ? 1 : 0;
  return slot;
}

/// Writes the unit of an element with an explicit binding.
void assignBindingUnit(UniformLocationEntry* entry, const __GLSLuniform& uniform, uint32_t unit) {
  if (entry && entry->firstLocation == uniform.firstLocation && entry->valueSlots && entry->valueSlotCount != 0)
    entry->valueSlots[0].value[0] = unit;
}

} // namespace

int32_t hardwareStageIndex(uint32_t stage) { return stage < kProgramStages ? kHardwareStageOf[stage] : -1; }

void buildSamplerElements(ProgramObject& program) {
  std::memset(program.samplerStageFlags, 0, sizeof program.samplerStageFlags);
  if (!program.metadata || !program.uniformStorage || !program.samplerElements)
    return;
  ProgramUniformStorage& storage = *program.uniformStorage;
  uint32_t k = 0;
  for (const __GLSLuniform* uniform : uniformStoreOf(*program.metadata).mSamplerUniforms) {
    if (!uniform)
      continue;
    for (uint32_t j = 0; j < uniform->arraySize; ++j, ++k) {
      if (k >= program.samplerElementCount)
        return;
      ProgramSamplerElement& element = program.samplerElements[k];
      element = ProgramSamplerElement{};
      element.targetClass = uniform->textureTarget >= 0 ? uint32_t(uniform->textureTarget) : kSampledClasses;
      element.samplerType = uniform->glType;
      const uint32_t location = uniform->firstLocation + j;
      UniformLocationEntry* entry = storage.entryAt(location);
      // The front end checks a binding against the first dimension of an
      // array of arrays only: the sum may pass the last unit.
      const bool bound = uniform->binding != kNoBinding;
      const uint32_t unit = bound ? std::min<uint32_t>(uint32_t(uniform->binding) + j, kLastTextureUnit) : 0;
      if (bound)
        assignBindingUnit(entry, *uniform, unit);
      for (uint32_t s = 0; s < kProgramStages; ++s) {
        HardwareProgram* stage = program.stages[s];
        StageSamplerEntry* record = stage ? stage->samplers.entry(location) : nullptr;
        if (!record)
          continue;
        if (bound)
          record->unit = record->previousUnit = unit;
        const int32_t hardwareStage = kHardwareStageOf[s];
        element.stageEntries[element.stageEntryCount++] =
            SamplerStageEntry{uint8_t(s), hardwareStage, samplerSlot(*record, stage->samplers, location)};
        if (record->flag && k < kFlaggedElements)
          program.samplerStageFlags[hardwareStage][k] = 1;
        if (!element.unit)
          element.unit = &record->unit;
      }
      if (!element.unit && entry && entry->valueSlots && entry->valueSlotCount != 0)
        element.unit = &entry->valueSlots[0].value[0];
    }
  }
}

const SamplerParams& samplerStateInForce(const GlContext* ctx, uint32_t unit, const TextureObject& texture) {
  const SamplerObject* sampler = unit < kTextureUnitCount ? ctx->texture.samplerBinding[unit] : nullptr;
  return sampler ? sampler->params : texture.sampler;
}

bool updateBufferTextureBinding(GlContext* ctx, TextureObject& texture, const SamplerParams& sampler,
                                uint32_t& bindingValue) {
  if (texture.targetIndex == TextureTargetBuffer) {
    uint32_t unused = 0;
    const bool attached = validateTextureBinding(ctx, &texture, sampler, unused);
    bindingValue = attached ? 1u : 0u;
    return attached;
  }
  return checkTextureCompleteness(ctx, &texture, sampler, bindingValue);
}

bool isTextureUsable(GlContext* ctx, TextureObject& texture, uint32_t targetClass, const SamplerParams& sampler,
                     uint32_t& bindingValue) {
  if (texture.targetIndex == TextureTargetExternal &&
      ctx->info.extensions.enabled[Ext_GL_OES_EGL_image_external_essl3]) {
    const bool filter = sampler.minFilter == FilterNearest || sampler.minFilter == FilterLinear;
    if (!filter || sampler.wrapS != WrapClampToEdge || sampler.wrapT != WrapClampToEdge)
      return false;
  }
  const bool integer = targetClass != TextureTargetBuffer && hasIntegerFormat(ctx, texture);
  if ((integer || texture.needsNearestFiltering) && !filtersNearest(sampler))
    return false;
  return updateBufferTextureBinding(ctx, texture, sampler, bindingValue);
}

void bindDummyTexture(GlContext* ctx, uint32_t unit, uint32_t targetClass) {
  TextureUnitBinding& binding = ctx->texture.textureUnits[unit];
  const TextureObject* bound = targetClass < kTextureTargetSlots ? binding.boundTexture[targetClass] : nullptr;
  const bool integer = bound && hasIntegerFormat(ctx, *bound);
  binding.samplingTexture = getDummyTexture(ctx, targetClass, integer);
  binding.completeLevelMask[kCurrentBindingSlot] = 0;
}

bool validateTextureStorage(GlContext* ctx, TextureObject* texture, uint32_t neededLevels) {
  return storageValidator.load(std::memory_order_acquire)(ctx, texture, neededLevels);
}

TextureStorageValidator setTextureStorageValidator(TextureStorageValidator validator) {
  return storageValidator.exchange(validator ? validator : validateLevelStorage, std::memory_order_acq_rel);
}

bool isAuxLosslessComprBit2Set() { return (settings().OGL_auxEnableCcsLosslessCompr & kLosslessComprBit2) != 0; }

const Framebuffer* attachedTexturesToPrepare(const GlContext* ctx) {
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  if (!framebuffer || framebuffer->name == 0 || !isAuxLosslessComprBit2Set())
    return nullptr;
  return attachesTexture(*framebuffer) ? framebuffer : nullptr;
}

void prepareAttachedTextureForSampling(GlContext* ctx, const Framebuffer& framebuffer, TextureObject& texture) {
  SurfRes* tracking = texture.storage ? texture.storage->planes[0] : nullptr;
  if (!tracking || tracking->accessMode == kSampledWhileAttached)
    return;
  for (const RenderSurface* surface : framebuffer.state.slots) {
    if (!surface || !surface->textureLink || surface->textureLink->texture != &texture)
      continue;
    // The switch tells every machine of a read-write first: one holding a
    // fast clear or compressed texels resolves them, through the
    // context's batch, before the draw samples the memory.
    const SurfaceAccessContext access = surfaceAccessContext(ctx);
    tracking->switchAccessMode(access, kSampledWhileAttached, nullptr);
    return;
  }
}

bool bindSamplerTextures(ProgramObject& program, GlContext* ctx) {
  NameTableLock lock(ctx->textureTable);
  foldSamplerTableRequests(ctx);
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  const Framebuffer* attachedTo = attachedTexturesToPrepare(ctx);
  if (program.samplerElementCount == 0)
    return true;
  if (framebuffer && framebuffer->name != 0)
    markDrawAttachmentsInUse(ctx, kAllDrawAttachments);
  for (uint32_t i = 0; i < program.samplerElementCount; ++i)
    if (!bindElement(program, ctx, i, attachedTo))
      return false;
  return true;
}

bool bindCurrentSamplerTextures(GlContext* ctx) {
  ProgramManager* manager = ctx->programManager;
  if (!manager)
    return true;
  // A program whose link products were let go keeps records that point
  // into its old stages: it samples nothing until it links again.
  if (ProgramObject* program = manager->currentProgram)
    return program->linked ? bindSamplerTextures(*program, ctx) : true;
  ProgramPipelineObject* pipeline = manager->currentPipeline;
  return pipeline ? bindSamplerTextures(*pipeline, ctx) : true;
}

} // namespace qa
