// glUseProgramStages: separable programs put into (or taken out of) the
// stages of a pipeline, the re-application of a relinked program to the
// pipelines that hold it, and the state a pipeline derives from its stage
// programs.
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/Settings.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/PipelineManager.h"
#include "core/glsl/PipelineProgramLookup.h"
#include "core/glsl/PipelineValidation.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramObject.h"
#include "core/glsl/ProgramPipeline.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/resources/TransformFeedbackObject.h"
#include "hw/PipelineShape.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace qa {
namespace {

// Turns pipeline and program names into stage slots and then recomputes what depends on them.
// useProgramStages resolves and checks both names, assignStages detaches and refills each selected
// slot, and rebuildDerivedState merges the records of the programs now held.
// reapplyProgramToPipeline goes through the same assignStages twice, first to empty the slots and
// then to fill them. An occupied entry of stagePrograms owns one reference on its program, and
// program->pipelines is the link back. derivedStateValid is 0 from the slot changes until the
// rebuild has finished.
const char* labelOrEmpty(const char* label) { return label ? label : ""; }

bool captureRunning(const GlContext* ctx) {
  const TransformFeedbackObject* bound = ctx->currentTransformFeedback;
  return bound && bound->state == kTransformFeedbackActive;
}

// A program set by glUseProgram takes precedence: while currentProgram is set, no pipeline counts
// as current, even if currentPipeline still points at it.
bool pipelineIsCurrent(const GlContext* ctx, const ProgramPipelineObject& pipeline) {
  const ProgramManager* programs = ctx->programManager;
  return programs && !programs->currentProgram && programs->currentPipeline == &pipeline;
}

/// The programs that occupy the pipeline's stages, each once, with the
/// mask of the stages it holds (ordered by object identity).
std::map<ProgramObject*, uint32_t> distinctStagePrograms(const ProgramPipelineObject& pipeline) {
  // A program in stages 0 and 4 gives one entry with mask 1 | 16 = 17, so callers can count or
  // copy its records once and still know its stages.
  std::map<ProgramObject*, uint32_t> programs;
  for (uint32_t s = 0; s < kProgramStages; ++s)
    if (ProgramObject* program = pipeline.stagePrograms[s])
      programs[program] |= 1u << s;
  return programs;
}

/// 3 with a geometry and a tessellation stage, 1 geometry only,
/// 2 tessellation only, 0 otherwise.
uint32_t computePipelineShape(const ProgramPipelineObject& pipeline) {
  const bool geometry = pipeline.stages[kGeometryStage] != nullptr;
  const bool tessellation = pipeline.stages[kTessControlStage] || pipeline.stages[kTessEvaluationStage];
  return (geometry ? 1u : 0u) | (tessellation ? 2u : 0u);
}

/// The stage metadata of \p program's stage \p stage with one more
/// reference, or null.
ShaderMetadataImpl* stageMetadataReference(const ProgramObject& program, uint32_t stage) {
  // attachStage passes the added reference straight to setShaderMetadata and does not release it
  // itself. A program without metadata, or without an entry for the stage, yields null and no
  // reference is taken.
  ShaderMetadataImpl* stageMetadata = program.metadata ? program.metadata->mShadersMetadata[stage] : nullptr;
  if (stageMetadata)
    ShaderMetadata::addRef(stageMetadata);
  return stageMetadata;
}

// Empties one slot and gives back its reference; an already empty slot is left alone. The
// pipeline's shape, draw modes and merged records are not updated here, so assignStages must
// recompute them afterwards.
void detachStage(ProgramPipelineObject& pipeline, GlContext* ctx, uint32_t stage, bool keepLinks) {
  ProgramObject* program = pipeline.stagePrograms[stage];
  if (!program)
    return;
  pipeline.stages[stage] = nullptr;
  pipeline.stagePrograms[stage] = nullptr;
  if (stage == kVertexStage)
    pipeline.vertexInputMask = 0;
  if (pipeline.metadata)
    pipeline.metadata->setShaderMetadata(stage, nullptr);
  // The slot was cleared above, so this stage no longer counts in the test, and a program held in
  // two stages keeps its link until the second is detached. With keepLinks the link stays, even
  // between the two passes of a re-application, when the pipeline holds no stage of the program.
  if (!keepLinks && !pipeline.isUsingProgram(program))
    program->pipelines.erase(&pipeline);
  // This comes last because it may drop the final reference, and the erase above still reads the
  // program.
  releaseShaderProgramObjectLocked(program, ctx);
}

/// Registers \p program's current link in the context once: the built-in
/// uniforms it reads, the variant map of \p stage and the seen set. True
/// when this call registered.
bool registerOnce(GlContext* ctx, ProgramObject& program, uint32_t programName, uint32_t stage) {
  ProgramManager* programs = ctx->programManager;
  // The seen key is the name with linkSerial, so a program whose serial has changed registers
  // again. A program without code for this stage returns before it is marked, which leaves the
  // registration to a stage it does have.
  if (!programs || programs->isSeen(programName, program.linkSerial) || !program.stages[stage])
    return false;
  if (program.metadata && !uniformStoreOf(*program.metadata).builtInUniforms().empty()) {
    if (ProgramUniformStorage* builtIns = builtInUniformStorage(ctx))
      registerBuiltInUniforms(ctx, *builtIns, uniformStoreOf(*program.metadata));
    else
      recordGlError(ctx, GL_OUT_OF_MEMORY);
  }
  ProgramManager::addContextVariantMap(ctx, program.stages[stage], stage);
  programs->markSeen(programName, program.linkSerial);
  return true;
}

bool isDriverTessControl(const ProgramObject& program) {
  const ShaderMetadataImpl* tessControl =
      program.metadata ? program.metadata->mShadersMetadata[kTessControlStage] : nullptr;
  return tessControl && (tessControl->mPackedFlags & PackedFlag::InternalStage);
}

// The slot must already be empty, as detachStage leaves it: it is overwritten here without
// releasing an old program. A program may have no code for the stage; then stagePrograms names it
// while stages stays null, and both arrays have to be read with that in mind.
void attachStage(ProgramPipelineObject& pipeline, GlContext* ctx, uint32_t stage, bool keepLinks, uint32_t programName,
                 ProgramObject& program) {
  pipeline.setHasPrograms(true);
  pipeline.stagePrograms[stage] = &program;
  pipeline.stages[stage] = program.stages[stage];
  retainObject(&program);
  const bool registered = registerOnce(ctx, program, programName, stage);
  // With the setting off, a program that is not ready gets its storage later, in
  // rebuildDerivedState.
  if (settings().OGL_shadersIOOptimization != 0 && !program.uniformStorageReady)
    ensureUniformStorage(program, ctx);
  // For a program without vertex code the mask stays at the 0 that detachStage wrote.
  if (stage == kVertexStage && program.stages[stage] && program.metadata)
    pipeline.vertexInputMask = program.metadata->getVertexInputMask();
  if (stage == kGeometryStage && program.stages[stage]) {
    // These copies are not reset when the stage is detached, so they describe the pipeline only
    // while its geometry stage is set.
    pipeline.gsInputType = program.gsInputType;
    pipeline.gsOutputType = program.gsOutputType;
    pipeline.gsVerticesOut = program.gsVerticesOut;
    pipeline.gsInvocations = program.gsInvocations;
  }
  if (!keepLinks)
    program.pipelines.insert(&pipeline);
  if (pipeline.metadata)
    pipeline.metadata->setShaderMetadata(stage, stageMetadataReference(program, stage));
  // A lone evaluation stage brings the tessellation-control stage its link
  // made for it.
  if (stage != kTessEvaluationStage || !pipeline.stages[kTessEvaluationStage] || pipeline.stages[kTessControlStage] ||
      !isDriverTessControl(program))
    return;
  // No code is present in the control stage here, but stagePrograms may still name a program that
  // has none for it. Its reference and link must go before the slot is overwritten.
  if (pipeline.stagePrograms[kTessControlStage])
    detachStage(pipeline, ctx, kTessControlStage, keepLinks);
  pipeline.stagePrograms[kTessControlStage] = &program;
  pipeline.stages[kTessControlStage] = program.stages[kTessControlStage];
  retainObject(&program);
  if (pipeline.metadata)
    pipeline.metadata->setShaderMetadata(kTessControlStage, stageMetadataReference(program, kTessControlStage));
  // registerOnce added only the evaluation stage's variant map and has marked the program as seen,
  // so no later call would add the control stage's.
  if (registered)
    ProgramManager::addContextVariantMap(ctx, program.stages[kTessControlStage], kTessControlStage);
}

bool allStagesEmpty(const ProgramPipelineObject& pipeline) {
  for (const ProgramObject* program : pipeline.stagePrograms)
    if (program)
      return false;
  return true;
}

/// Whether emptying the stages of \p bits leaves the pipeline without any
/// program.
bool emptyingLeavesNoProgram(const ProgramPipelineObject& pipeline, uint32_t bits) {
  // With a vertex and a fragment program held, the vertex bit alone gives false and both bits
  // together give true. A pipeline that is already empty gives true for any bits.
  for (uint32_t s = 0; s < kProgramStages; ++s)
    if (pipeline.stagePrograms[s] && !(bits & kPipelineStageBits[s]))
      return false;
  return true;
}

// The caller must have checked pipeline.uniformStorage, which is dereferenced at once.
void mergeImageUniformSchemes(ProgramPipelineObject& pipeline) {
  std::vector<RuntimeImageUniform>& merged = pipeline.uniformStorage->imageUniforms;
  merged.clear();
  for (const auto& [program, mask] : distinctStagePrograms(pipeline)) {
    if (!program->uniformStorage)
      continue;
    for (const RuntimeImageUniform& image : program->uniformStorage->imageUniforms) {
      // The stage indices are edited in a copy, because the program's own list also serves its
      // other uses and must keep them.
      RuntimeImageUniform copy = image;
      bool used = false;
      // An index of -1 means the stage does not use the image. If the program holds only stage 4
      // here, indices {0, -1, -1, -1, 3, -1} become {-1, -1, -1, -1, 3, -1} and the image is kept;
      // had stage 4 been -1 too, it would be dropped.
      for (uint32_t s = 0; s < kProgramStages; ++s) {
        if (!(mask & (1u << s)))
          copy.stageIndices[s] = -1;
        used = used || copy.stageIndices[s] != -1;
      }
      if (used)
        merged.push_back(copy);
    }
  }
}

} // namespace

bool assignStages(ProgramPipelineObject& pipeline, GlContext* ctx, uint32_t bits, bool keepLinks, uint32_t programName,
                  ProgramObject* program) {
  for (uint32_t s = 0; s < kProgramStages; ++s) {
    if (!(bits & kPipelineStageBits[s]))
      continue;
    detachStage(pipeline, ctx, s, keepLinks);
    if (program)
      attachStage(pipeline, ctx, s, keepLinks, programName, *program);
  }
  // The checks run once all selected slots are settled: checkPipelineStages compares each
  // program's stages with the slots and would report a mismatch on a half-changed pipeline.
  pipeline.pipelineShape = computePipelineShape(pipeline);
  pipeline.allowedDrawModes = pipeline.currentAllowedDrawModes();
  pipeline.setStagesConsistent(checkPipelineStages(pipeline, ctx));
  pipeline.derivedStateValid = 0;

  // Each program counts once however many stages it fills: programs with 3 and 5 elements spread
  // over three stages need room for 8. rebuildDerivedState skips repeats in the same way.
  uint32_t capacity = 0;
  for (const auto& entry : distinctStagePrograms(pipeline))
    capacity += entry.first->samplerElementCount;
  std::free(pipeline.samplerElements);
  // Pointer and count are cleared together, so a failed allocation leaves an empty array rather
  // than a count without memory.
  pipeline.samplerElements = nullptr;
  pipeline.samplerElementCount = 0;
  if (capacity) {
    pipeline.samplerElements =
        static_cast<ProgramSamplerElement*>(std::calloc(capacity, sizeof(ProgramSamplerElement)));
    if (!pipeline.samplerElements) {
      recordGlError(ctx, GL_OUT_OF_MEMORY);
      pipeline.setHasPrograms(false);
      return false;
    }
    pipeline.samplerElementCount = capacity;
  }
  rebuildDerivedState(pipeline, ctx);
  if (keepLinks)
    ++pipeline.linkSerial;
  return true;
}

// Can run again without a new assignment, but it reuses the sampler array at the size assignStages
// gave it.
void rebuildDerivedState(ProgramPipelineObject& pipeline, GlContext* ctx) {
  if (pipeline.samplerElementCount)
    std::memset(pipeline.samplerElements, 0, pipeline.samplerElementCount * sizeof(ProgramSamplerElement));
  uint32_t copied = 0;
  for (uint32_t s = 0; s < kProgramStages; ++s) {
    ProgramObject* program = pipeline.stagePrograms[s];
    bool seen = false;
    // All earlier slots are compared, not just the previous one, so the order A, B, A copies A
    // once.
    for (uint32_t earlier = 0; earlier < s; ++earlier)
      seen = seen || pipeline.stagePrograms[earlier] == program;
    if (!program || seen)
      continue;
    if (!program->uniformStorageReady)
      ensureUniformStorage(*program, ctx);
    // Keeps the copy inside the array: with room for 8 and 5 already copied, a program of 4 would
    // reach 9 and the copying stops.
    if (copied + program->samplerElementCount > pipeline.samplerElementCount)
      break;
    if (program->samplerElementCount)
      std::memcpy(pipeline.samplerElements + copied, program->samplerElements,
                  program->samplerElementCount * sizeof(ProgramSamplerElement));
    copied += program->samplerElementCount;
  }
  if (pipeline.uniformStorage) {
    mergeImageUniformSchemes(pipeline);
    bool anyList = false;
    for (uint32_t s = 0; s < kProgramStages; ++s) {
      const ProgramObject* program = pipeline.stagePrograms[s];
      std::vector<uint32_t>& list = pipeline.uniformStorage->stageAtomicBufferLists[s];
      if (program && program->uniformStorage)
        list = program->uniformStorage->stageAtomicBufferLists[s];
      anyList = anyList || !list.empty();
    }
    pipeline.uniformStorage->hasAtomicCounters = anyList ? 1 : 0;
  }
  if (ProgramMetadataImpl* merged = pipeline.metadata) {
    // The flags are gathered from zero so that those of a removed program disappear. A program met
    // in several stages does no harm, since OR gives the same result.
    merged->usesStorageBlocks = 0;
    merged->usesUniformBlocks = 0;
    for (const ProgramObject* program : pipeline.stagePrograms) {
      if (!program || !program->metadata)
        continue;
      merged->usesStorageBlocks |= program->metadata->usesStorageBlocks;
      merged->usesUniformBlocks |= program->metadata->usesUniformBlocks;
    }
  }
  pipeline.derivedStateValid = 1;
}

void reapplyProgramToPipeline(ProgramPipelineObject& pipeline, GlContext* ctx, ProgramObject& program,
                              uint32_t programName) {
  // The mask is collected before anything is detached, because the first pass wipes the slots that
  // tell where the program was.
  uint32_t bits = 0;
  for (uint32_t s = 0; s < kProgramStages; ++s)
    if (pipeline.stagePrograms[s] == &program)
      bits |= kPipelineStageBits[s];
  if (!bits)
    return;
  // The detach pass may drop the last stage references of a program
  // flagged for deletion: this one keeps it alive for the attach pass.
  retainObject(&program);
  if (assignStages(pipeline, ctx, bits, true, programName, nullptr))
    assignStages(pipeline, ctx, bits, true, programName, &program);
  releaseShaderProgramObjectLocked(&program, ctx);
}

void PipelineManager::useProgramStages(GlContext* ctx, uint32_t pipelineName, uint32_t stages, uint32_t programName) {
  PipelineManager& manager = *ctx->pipelineManager;
  ProgramPipelineObject* pipeline = manager.lookupOrCreate(ctx, pipelineName);
  if (!pipeline)
    return;
  ProgramObject* program = nullptr;
  if (programName != 0) {
    PipelineProgramLookup found = lookUpPipelineProgram(ctx, programName);
    // Separability is tested here and not in lookUpPipelineProgram, because glActiveShaderProgram
    // shares that lookup, which asks only for a linked program.
    if (found.program && (!found.program->metadata || !found.program->metadata->separable))
      found = {nullptr, GL_INVALID_OPERATION, "is not separable"};
    if (!found.program) {
      const char* programLabel = ctx->glslTableCell ? getObjectLabel(ctx->glslTableCell, programName) : nullptr;
      recordGlErrorWithMessage(ctx, found.error, "program %d, \"%s\" for pipeline %d, \"%s\" %s", int(programName),
                               labelOrEmpty(programLabel), int(pipelineName),
                               labelOrEmpty(getPipelineLabel(&manager, pipelineName)), found.problem);
      return;
    }
    program = found.program;
  }
  // This compares names, while pipelineIsCurrent compares the program manager's object pointer. A
  // bound pipeline can therefore be not yet current, and the end of the function treats the two
  // cases apart.
  const bool bound =
      pipelineName == manager.boundPipeline && !(ctx->programManager && ctx->programManager->currentProgram);
  // A running capture keeps the pipeline it draws with: emptying it would
  // leave a current pipeline that holds no program.
  if (!program && pipelineIsCurrent(ctx, *pipeline) && captureRunning(ctx) &&
      emptyingLeavesNoProgram(*pipeline, stages)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (!assignStages(*pipeline, ctx, stages, false, programName, program))
    return;
  // attachStage sets the flag but detachStage never clears it, so a pipeline that has just lost
  // its last program is marked here.
  if (!program && allStagesEmpty(*pipeline))
    pipeline->setHasPrograms(false);
  if (!bound)
    return;
  if (pipeline->hasPrograms()) {
    // The serial grows here because assignStages raises it only with keepLinks, and this call
    // passed false.
    ++pipeline->linkSerial;
    ProgramManager::bindPipeline(ctx, true);
  } else if (pipelineIsCurrent(ctx, *pipeline)) {
    ProgramManager::bindPipeline(ctx, false);
  }
}

} // namespace qa
