// The compute program of a dispatch.
#include "core/draw/ComputeProgram.h"

#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramPipeline.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

namespace qa::draw {

ComputeProgramFacts computeProgramFacts(const GlContext* ctx) {
  const ProgramManager* manager = ctx->programManager;
  const ProgramObject* program = nullptr;
  if (manager)
    program = manager->currentProgram ? manager->currentProgram
              : manager->currentPipeline ? manager->currentPipeline->stagePrograms[kComputeStage]
                                         : nullptr;
  ComputeProgramFacts facts{};
  facts.hasComputeStage = program && program->stages[kComputeStage];
  facts.readsNumWorkGroups = facts.hasComputeStage && program->metadata && program->metadata->csUsesNumWorkGroups();
  return facts;
}

} // namespace qa::draw
