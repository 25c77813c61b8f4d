// The compute program of a dispatch.
#include "core/draw/ComputeProgram.h"

#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramPipeline.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

namespace qa::draw {

namespace {

/// The program whose \p stage runs: the current program, else the bound
/// pipeline's program of that stage.
const ProgramObject* stageProgram(const GlContext* ctx, uint32_t stage) {
  const ProgramManager* manager = ctx->programManager;
  if (!manager)
    return nullptr;
  if (manager->currentProgram)
    return manager->currentProgram;
  return manager->currentPipeline ? manager->currentPipeline->stagePrograms[stage] : nullptr;
}

} // namespace

ComputeProgramFacts computeProgramFacts(const GlContext* ctx) {
  const ProgramObject* program = stageProgram(ctx, kComputeStage);
  ComputeProgramFacts facts{};
  facts.hasComputeStage = program && program->stages[kComputeStage];
  facts.readsNumWorkGroups = facts.hasComputeStage && program->metadata && program->metadata->csUsesNumWorkGroups();
  return facts;
}

bool tessControlNeedsRendezvous(const GlContext* ctx) {
  const ProgramObject* program = stageProgram(ctx, kTessControlStage);
  return program && program->stages[kTessControlStage] && program->metadata &&
         program->metadata->tcsNeedsHelperKernel() != 0;
}

} // namespace qa::draw
