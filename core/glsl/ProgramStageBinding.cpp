// The program manager's stage bindings: the stage programs that follow the
// current object, the hardware context's pipeline shape, and the
// references the manager lets go of with its context.
#include "core/glsl/ProgramManager.h"

#include "core/context/GlContext.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/draw/DrawState.h"
#include "core/glsl/HardwareProgram.h"
#include "hw/GpuContextState.h"
#include "hw/PipelineShape.h"

namespace qa {
namespace {

// A stage loses its program: the hardware context's slots that hold the
// program's caches are cleared and the reference goes.
void unbindStage(GlContext* ctx, HardwareProgram*& bound) {
  bound->unbindFromContext(ctx);
  HardwareProgram::release(bound, ctx);
  bound = nullptr;
}

} // namespace

void ProgramManager::syncBoundStages(GlContext* ctx) {
  ProgramManager& manager = *ctx->programManager;
  const ProgramObject* current = manager.currentProgram;
  for (uint32_t stage = 0; stage < kBoundStageCount; ++stage) {
    HardwareProgram*& bound = manager.boundStages[stage];
    HardwareProgram* wanted = current ? current->stages[stage] : nullptr;
    if (!wanted) {
      if (bound)
        unbindStage(ctx, bound);
      continue;
    }
    if (wanted == bound)
      continue;
    HardwareProgram::release(bound, ctx);
    wanted->addReference();
    bound = wanted;
    bindStageCache(ctx, wanted, stage);
  }
}

void ProgramManager::unbindAllStages(GlContext* ctx) {
  for (HardwareProgram*& bound : ctx->programManager->boundStages)
    if (bound)
      unbindStage(ctx, bound);
}

void ProgramManager::setPipelineShape(GlContext* ctx, int32_t shape) {
  GpuContextState* gpu = draw::gpuState(ctx);
  if (gpu && gpu->hardware.pipelineShape != shape)
    changeProgramPipelineShape(*gpu, shape);
}

void ProgramManager::bindStageCache(GlContext* ctx, HardwareProgram* program, uint32_t stage) {}

void destroyProgramManager(GlContext* ctx, ProgramManager* manager) {
  if (!manager)
    return;
  for (HardwareProgram* bound : manager->boundStages)
    HardwareProgram::release(bound, ctx);
  if (manager->currentProgram)
    releaseShaderProgramObjectLocked(manager->currentProgram, ctx);
  delete manager;
}

} // namespace qa
