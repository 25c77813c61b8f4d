// What a change of the numbered buffer binding points tells the draw path:
// the blocks of the changed kind of the programs that supply the current
// object's stages (the current program, or the bound pipeline's stage
// programs) are to be emitted again. A program that reads no block of that
// kind is not disturbed.
#include "core/resources/IndexedBindingTable.h"

#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramPipeline.h"
#include "core/glsl/UniformStore.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/program_metadata/StorageBlocks.h"
#include "core/resources/BufferObject.h"

namespace qa {
namespace {

static_assert(kUniformStageCount == kProgramStages && kStorageBlockStageCount == kProgramStages,
              "the metadata's stage lists are indexed as the program's stages");

/// The linked program with its metadata that supplies \p stage of the
/// current object: the current program, else the bound pipeline's program
/// of that stage; null for none.
ProgramObject* stageProgramWithMetadata(const GlContext* ctx, uint32_t stage) {
  const ProgramManager* manager = ctx->programManager;
  if (!manager)
    return nullptr;
  ProgramObject* program = manager->currentProgram;
  if (!program && manager->currentPipeline)
    program = manager->currentPipeline->stagePrograms[stage];
  return program && program->metadata ? program : nullptr;
}

} // namespace

void flagUniformBlocksDirty(GlContext* ctx) {
  for (uint32_t stage = 0; stage < kProgramStages; ++stage) {
    const ProgramObject* program = stageProgramWithMetadata(ctx, stage);
    if (program && uniformStoreOf(*program->metadata).mUniformBlockCount != 0)
      ctx->flags |= kUniformBlocksDirty;
  }
}

void flagAtomicCounterBuffersDirty(GlContext* ctx) {
  for (uint32_t stage = 0; stage < kProgramStages; ++stage) {
    ProgramObject* program = stageProgramWithMetadata(ctx, stage);
    if (!program || !uniformStoreOf(*program->metadata).hasAtomicCounters())
      continue;
    if (program->stages[stage] && !uniformStoreOf(*program->metadata).mStageAtomicBufferLists[stage].empty())
      program->stages[stage]->atomicCountersDirty = 1;
    ctx->flags |= kAtomicCounterBuffersDirty;
  }
}

void flagBufferBackedBlocksDirty(GlContext* ctx) {
  for (uint32_t stage = 0; stage < kProgramStages; ++stage) {
    ProgramObject* program = stageProgramWithMetadata(ctx, stage);
    const __GLssboManager* blocks = program ? program->storageBlockManager() : nullptr;
    if (!blocks || blocks->getBlockCount() == 0)
      continue;
    if (program->stages[stage] && !blocks->stageLists[stage].empty())
      program->stages[stage]->storageBuffersDirty = 1;
    ctx->flags |= kStorageBlocksDirty;
  }
}

} // namespace qa
