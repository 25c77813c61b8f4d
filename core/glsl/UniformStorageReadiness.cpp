// The readiness of a program's uniform storage: what a link or a program
// binary load leaves undone until the uniforms are first needed (values of
// uniforms never set, sampler and image units, deferred stage variants,
// the locations the draw path reads), done once per program for every
// context of the share group; and the program-level checks that rely on
// it.
#include "core/glsl/ProgramObject.h"

#include "core/context/DriverGlobals.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/SamplerBinding.h"
#include "core/glsl/SamplerValidation.h"
#include "core/glsl/UniformSetterPath.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"

#include <atomic>

namespace qa {
namespace {

std::atomic<uint32_t> lastLinkSerial{0};

/// The image unit an image uniform's binding gives when no unit is set:
/// units past the last one the context binds fall back to it.
constexpr uint32_t kLastImageUnit = 7;
/// A uniform record's binding when the shader set none.
constexpr uint8_t kNoBinding = 255;

/// Vertex-stage and fragment-stage metadata flags that a plain vertex and
/// fragment program has.
constexpr uint16_t kPlainVertexFlag = 0x2;
constexpr uint16_t kPlainFragmentFlag = 0x40;

// Stages that deferred their variant compile get it for the current state.
// The variant caches' mutex is globalShaderMutex, and the link path holds
// it when it takes the share-group lock: it is taken first here too. False
// when some stage has no usable variant.
bool compileDeferredVariants(ProgramObject& program, GlContext* ctx) {
  DriverMutexLock shaderLock(globalShaderMutex);
  NameTableLock shareGroupLock(ctx->arbProgramTable);
  bool usable = true;
  for (HardwareProgram* stage : program.stages) {
    if (!stage || !stage->deferredCompile)
      continue;
    stage->deferredCompile = 0;
    if (ShaderVariantCache* cache = stage->cache())
      resolveCurrentVariant(ctx, *cache);
    // What a link that compiled at once did next: the constant gathering
    // of the stage's slots, before the uniforms are bound to them.
    usable = stage->ensureStageVariants(ctx) && usable;
  }
  program.variantsDeferred = 0;
  return usable;
}

// A program whose stages deferred their variants, used in a context that
// may never have seen its current link. A stage whose compile fails here is
// reported by this call, the one that ran the compile.
void refreshDeferredVariants(ProgramObject& program, GlContext* ctx) {
  const ProgramManager* manager = ctx->programManager;
  if (manager && !manager->isSeen(program.name, program.linkSerial))
    for (uint32_t stage = 0; stage < kProgramStages; ++stage)
      if (program.stages[stage])
        ProgramManager::addContextVariantMap(ctx, program.stages[stage], stage);
  if (!compileDeferredVariants(program, ctx))
    recordGlError(ctx, GL_OUT_OF_MEMORY);
  uploadAllUniforms(*program.uniformStorage, ctx, program.stages);
}

// Each image uniform with a binding holds its unit: the binding plus the
// element index, the last unit for any beyond it.
void assignImageUnits(ProgramObject& program) {
  if (!program.metadata)
    return;
  const std::vector<ImageUniformScheme>& schemes = uniformStoreOf(*program.metadata).mImageUniformSchemes;
  const std::vector<RuntimeImageUniform>& images = program.uniformStorage->imageUniforms;
  for (size_t i = 0; i < schemes.size() && i < images.size(); ++i) {
    const __GLSLuniform* uniform = schemes[i].uniform;
    UniformLocationEntry* entry = images[i].entry;
    if (!uniform || uniform->binding == kNoBinding || !entry || !entry->valueSlots || entry->valueSlotCount == 0)
      continue;
    const uint32_t unit = uint32_t(uniform->binding) + uniform->arrayElement;
    entry->valueSlots[0].value[0] = unit <= kLastImageUnit ? unit : kLastImageUnit;
  }
}

// The first location of the entry at \p location; -1 when none holds it.
int32_t firstLocationAt(const ProgramUniformStorage& storage, int32_t location) {
  const UniformLocationEntry* entry = location >= 0 ? storage.entryAt(uint32_t(location)) : nullptr;
  return entry ? int32_t(entry->firstLocation) : -1;
}

// The locations the draw path reads of a linked program.
void recordDriverLocations(ProgramObject& program) {
  const ProgramMetadataImpl* metadata = program.metadata;
  if (!metadata)
    return;
  const ProgramUniformStorage& storage = *program.uniformStorage;
  if (metadata->vsHasDriverUniform() && program.drawParametersLocation == -1)
    program.drawParametersLocation = firstLocationAt(storage, metadata->getDriverUniformLocation());
  if (!isPlainVertexFragmentProgram(program))
    return;
  // Recorded afresh on every pass, so that the list never holds a
  // location twice.
  program.fastPathLocations.clear();
  for (uint32_t i = 0; i < metadata->getDrawParamUniformCount(); ++i) {
    const int32_t location = firstLocationAt(storage, metadata->getDrawParamUniformLocation(i));
    if (location != -1)
      program.fastPathLocations.push_back(location);
  }
  program.fastPathFirst = metadata->getDrawParamAttribLocation();
  program.fastPathSecond = firstLocationAt(storage, metadata->getFragmentUniformLocation());
}

bool stageHasFlag(const ProgramMetadataImpl& metadata, uint32_t stage, uint16_t flag) {
  const ShaderMetadataImpl* stageMetadata = metadata.mShadersMetadata[stage];
  return stageMetadata && (stageMetadata->mPackedFlags & flag) != 0;
}

} // namespace

uint32_t takeLinkSerial() {
  uint32_t serial = lastLinkSerial.fetch_add(1, std::memory_order_relaxed) + 1;
  // After a wrap, 0 (never linked) is passed over.
  while (serial == 0)
    serial = lastLinkSerial.fetch_add(1, std::memory_order_relaxed) + 1;
  return serial;
}

void ensureUniformStorage(ProgramObject& program, GlContext* ctx) {
  if (program.variantsDeferred)
    refreshDeferredVariants(program, ctx);
  {
    NameTableLock shareGroupLock(ctx->arbProgramTable);
    if (!program.uniformStorageReady) {
      clearUnsetUniformValues(*program.uniformStorage);
      buildSamplerElements(program);
      assignImageUnits(program);
      program.uniformStorageReady = 1;
    }
  }
  if (program.linked)
    recordDriverLocations(program);
}

bool isPlainVertexFragmentProgram(const ProgramObject& program) {
  const ProgramMetadataImpl* metadata = program.metadata;
  if (!metadata || !program.stages[kVertexStage] || !program.stages[kFragmentStage])
    return false;
  if (program.stages[kTessControlStage] || program.stages[kTessEvaluationStage] || program.stages[kGeometryStage])
    return false;
  return stageHasFlag(*metadata, kVertexStage, kPlainVertexFlag) &&
         stageHasFlag(*metadata, kFragmentStage, kPlainFragmentFlag);
}

void validateProgram(ProgramObject& program, GlContext* ctx) {
  program.validateRequested = 1;
  program.infoLog.reset();
  if (!program.linked) {
    program.validateRequested = 0;
    return;
  }
  if (!program.uniformStorageReady)
    ensureUniformStorage(program, ctx);
  validateSamplers(program, ctx);
}

} // namespace qa
