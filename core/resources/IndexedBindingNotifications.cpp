// What a change of the numbered buffer binding points tells the draw path:
// the current program's blocks of the changed kind are to be emitted again.
// A program that reads no block of that kind is not disturbed.
#include "core/resources/IndexedBindingTable.h"

#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/UniformStore.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/glsl_fe/program_metadata/StorageBlocks.h"
#include "core/resources/BufferObject.h"

namespace qa {
namespace {

static_assert(kUniformStageCount == kProgramStages && kStorageBlockStageCount == kProgramStages,
              "the metadata's stage lists are indexed as the program's stages");

/// The linked current program with its metadata, or null.
ProgramObject* currentProgramWithMetadata(const GlContext* ctx) {
  ProgramObject* program = ctx->programManager ? ctx->programManager->currentProgram : nullptr;
  return program && program->metadata ? program : nullptr;
}

} // namespace

void flagUniformBlocksDirty(GlContext* ctx) {
  const ProgramObject* program = currentProgramWithMetadata(ctx);
  if (program && program->metadata->uniformStore.mUniformBlockCount != 0)
    ctx->flags |= kUniformBlocksDirty;
}

void flagAtomicCounterBuffersDirty(GlContext* ctx) {
  ProgramObject* program = currentProgramWithMetadata(ctx);
  if (!program || !program->metadata->uniformStore.hasAtomicCounters())
    return;
  const ProgramUniformsImpl& store = program->metadata->uniformStore;
  for (uint32_t stage = 0; stage < kProgramStages; ++stage)
    if (program->stages[stage] && !store.mStageAtomicBufferLists[stage].empty())
      program->stages[stage]->atomicCountersDirty = 1;
  ctx->flags |= kAtomicCounterBuffersDirty;
}

void flagBufferBackedBlocksDirty(GlContext* ctx) {
  ProgramObject* program = currentProgramWithMetadata(ctx);
  const __GLssboManager* blocks = program ? program->storageBlockManager() : nullptr;
  if (!blocks || blocks->getBlockCount() == 0)
    return;
  for (uint32_t stage = 0; stage < kProgramStages; ++stage)
    if (program->stages[stage] && !blocks->stageLists[stage].empty())
      program->stages[stage]->storageBuffersDirty = 1;
  ctx->flags |= kStorageBlocksDirty;
}

} // namespace qa
