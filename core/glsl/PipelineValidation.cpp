#include "core/glsl/PipelineValidation.h"

#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/PipelineManager.h"
#include "core/glsl/ProgramPipeline.h"
#include "core/glsl/SamplerValidation.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"

namespace qa {
namespace {

constexpr const char* kPipelineCategory = "Validation:";
constexpr const char* kNotSeparableAtAssignment = "Pipeline contains a program which is not separable.";
/// The validation's own line has no full stop.
constexpr const char* kNotSeparableAtValidation = "Pipeline contains a program which is not separable";
constexpr const char* kNotActiveForAllStages = "Pipeline contains a program which is not active for all its stages.";

void appendPipelineLine(ProgramPipelineObject& pipeline, const char* text) {
  pipeline.infoLog.appendLine(kPipelineCategory, "", 0, text);
}

bool isSeparable(const ProgramObject& program) { return program.metadata && program.metadata->separable; }

/// Calls \p visit once per distinct program of the pipeline's stages, in
/// stage order, each program at its first stage; a false answer stops.
template <typename Visit>
void forEachStageProgram(ProgramPipelineObject& pipeline, Visit visit) {
  const ProgramObject* last = nullptr;
  for (uint32_t s = 0; s < kProgramStages; ++s) {
    ProgramObject* program = pipeline.stagePrograms[s];
    if (!program || program == last)
      continue;
    last = program;
    if (!visit(*program))
      return;
  }
}

/// Whether the program has a tessellation-control stage of its own (not
/// the one the driver generates for an evaluation-only program).
bool ownsStage(const ProgramObject& program, uint32_t stage) {
  if (!program.stages[stage])
    return false;
  return stage != kTessControlStage || !program.metadata || !program.metadata->hasDefaultTessControl;
}

/// The stage metadata of the program in \p stage when that program has
/// code for it; null otherwise.
const ShaderMetadataImpl* stageCode(const ProgramPipelineObject& pipeline, uint32_t stage) {
  const ProgramObject* program = pipeline.stagePrograms[stage];
  if (!program || !program->stages[stage] || !program->metadata)
    return nullptr;
  return program->metadata->mShadersMetadata[stage];
}

/// The interface of the first pair of stages that have code, vertex to
/// fragment for the first, up to compute for the second.
bool firstStagePairMatches(const ProgramPipelineObject& pipeline) {
  for (uint32_t first = kVertexStage; first <= kFragmentStage; ++first) {
    const ShaderMetadataImpl* writer = stageCode(pipeline, first);
    if (!writer)
      continue;
    for (uint32_t second = first + 1; second < kProgramStages; ++second)
      if (const ShaderMetadataImpl* reader = stageCode(pipeline, second))
        return ShaderMetadata::interfaceMatches(writer, reader);
    return true;
  }
  return true;
}

} // namespace

bool checkPipelineStages(ProgramPipelineObject& pipeline, GlContext* ctx) {
  bool consistent = true;
  forEachStageProgram(pipeline, [&](ProgramObject& program) {
    if (!isSeparable(program)) {
      appendPipelineLine(pipeline, kNotSeparableAtAssignment);
      consistent = false;
      return false;
    }
    for (uint32_t j = 0; j < kProgramStages; ++j) {
      if (ownsStage(program, j) && pipeline.stages[j] != program.stages[j]) {
        appendPipelineLine(pipeline, kNotActiveForAllStages);
        consistent = false;
        return false;
      }
    }
    return true;
  });
  if (!consistent)
    return false;
  uint32_t present = 0;
  for (uint32_t s = 0; s < kProgramStages; ++s)
    if (pipeline.stages[s])
      present |= 1u << s;
  return pipeline.checkStageCombination(present, ctx->version);
}

void validateProgramPipeline(ProgramPipelineObject& pipeline, GlContext* ctx) {
  pipeline.setStagesConsistent(true);
  forEachStageProgram(pipeline, [&](ProgramObject& program) {
    if (!isSeparable(program)) {
      appendPipelineLine(pipeline, kNotSeparableAtValidation);
      pipeline.setStagesConsistent(false);
    }
    validateSamplers(program, ctx);
    return true;
  });
  if (ctx->version.gles31OrLater && pipeline.stagesConsistent())
    pipeline.setStagesConsistent(firstStagePairMatches(pipeline));
  pipeline.needsSamplerValidation = 0;
}

void APIENTRY glValidateProgramPipeline(GLuint pipeline) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !ctx->pipelineManager || !ctx->pipelineManager->pipelineNames)
    return;
  PipelineManager& manager = *ctx->pipelineManager;
  if (pipeline == 0 || !isNameGenerated(manager.pipelineNames, pipeline)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  ProgramPipelineObject* object = manager.find(pipeline);
  if (!object)
    return;
  if (object->stagesConsistent()) {
    validateProgramPipeline(*object, ctx);
    object->validateStatus = object->stagesConsistent() ? 1 : 0;
  } else {
    object->validateStatus = 0;
  }
}

} // namespace qa
