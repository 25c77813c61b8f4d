// The pipeline manager: names, objects, binding, deletion, the active
// program and the labels of this context's pipelines.
#include "core/glsl/PipelineManager.h"

#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectNameTable.h"
#include "core/glsl/PipelineProgramLookup.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProgramPipeline.h"

#include <new>
#include <vector>

namespace qa {
namespace {

constexpr uint32_t kAllStageBits = 0xFFFFFFFFu;

/// Makes \p program the pipeline's active program. The pipeline holds a
/// reference of it, so that a program deleted while it is the target of
/// glUniform* is only flagged until the pipeline lets it go.
void setActiveProgram(ProgramPipelineObject& pipeline, GlContext* ctx, ProgramObject* program) {
  ProgramObject* previous = pipeline.activeProgram;
  if (program)
    retainObject(program);
  pipeline.activeProgram = program;
  if (previous)
    releaseShaderProgramObjectLocked(previous, ctx);
}

/// Detaches every stage of a pipeline that is going away and ends it.
void endPipeline(GlContext* ctx, ProgramPipelineObject* pipeline) {
  assignStages(*pipeline, ctx, kAllStageBits, false, 0, nullptr);
  setActiveProgram(*pipeline, ctx, nullptr);
  pipeline->setHasPrograms(false);
  getProgramPipelineFactoryOps()->destroy(ctx, pipeline);
}

/// A pipeline that becomes current, or is applied again.
void applyPipeline(GlContext* ctx, ProgramPipelineObject& pipeline) {
  ++pipeline.linkSerial;
  ProgramManager::bindPipeline(ctx, true);
  if (!pipeline.derivedStateValid)
    rebuildDerivedState(pipeline, ctx);
}

ProgramManager* programManagerOf(GlContext* ctx) { return ctx->programManager; }

bool pipelineIsCurrent(const GlContext* ctx) {
  const ProgramManager* programs = ctx->programManager;
  return programs && programs->currentPipeline && !programs->currentProgram;
}

} // namespace

ProgramPipelineObject* PipelineManager::find(uint32_t name) const {
  if (!pipelineNames || name == 0)
    return nullptr;
  NamedObjectHeader* object = findObject(pipelineNames, name);
  return object ? static_cast<ProgramPipelineObject*>(static_cast<GlslObject*>(object)) : nullptr;
}

ProgramPipelineObject* PipelineManager::lookupOrCreate(GlContext* ctx, uint32_t name) {
  if (ProgramPipelineObject* existing = find(name))
    return existing;
  if (!pipelineNames || name == 0 || !isNameGenerated(pipelineNames, name)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  if (!insertNewObject(pipelineNames, ctx, getProgramPipelineFactoryOps(), name)) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  return find(name);
}

void PipelineManager::generate(GlContext* ctx, int32_t n, uint32_t* names) {
  PipelineManager* manager = ctx->pipelineManager;
  ObjectNameTable* table = manager ? manager->pipelineNames : nullptr;
  NameTableLock lock(table);
  generateNames(ctx, table, n, names, FailedGeneration::LeaveNames);
}

void PipelineManager::bindFromCall(GlContext* ctx, uint32_t name) {
  if (name != 0) {
    const ProgramManager* programs = programManagerOf(ctx);
    if (programs && programs->currentProgram) {
      // glUseProgram's program stays in charge; the pipeline is only
      // remembered.
      if (ctx->pipelineManager->lookupOrCreate(ctx, name))
        ctx->pipelineManager->boundPipeline = name;
      return;
    }
  }
  bind(ctx, name);
}

void PipelineManager::bind(GlContext* ctx, uint32_t name) {
  PipelineManager& manager = *ctx->pipelineManager;
  if (name == 0) {
    manager.boundPipeline = 0;
    if (pipelineIsCurrent(ctx))
      ProgramManager::bindPipeline(ctx, false);
    return;
  }
  ProgramPipelineObject* pipeline = manager.lookupOrCreate(ctx, name);
  if (!pipeline)
    return;
  manager.boundPipeline = name;
  if (pipeline->hasPrograms())
    applyPipeline(ctx, *pipeline);
}

void PipelineManager::deletePipelines(GlContext* ctx, int32_t n, const uint32_t* names) {
  PipelineManager& manager = *ctx->pipelineManager;
  if (!manager.pipelineNames)
    return;
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t name = names[i];
    if (name == 0)
      continue;
    if (name == manager.boundPipeline)
      manager.boundPipeline = 0;
    ProgramPipelineObject* pipeline = manager.find(name);
    // A current pipeline is let go of first. A running capture keeps it
    // (the refusal is recorded): ending it would leave the program manager
    // holding it.
    if (pipeline && pipelineIsCurrent(ctx) && ctx->programManager->currentPipeline == pipeline) {
      ProgramManager::bindPipeline(ctx, false);
      if (ctx->programManager->currentPipeline == pipeline)
        continue;
    }
    deleteObjectNames(manager.pipelineNames, ctx, name, 1);
    // A release that could not split its range changed nothing: the table
    // still chains the object, which must stay whole.
    if (!pipeline || manager.find(name) == pipeline)
      continue;
    endPipeline(ctx, pipeline);
  }
}

void PipelineManager::activeShaderProgram(GlContext* ctx, uint32_t pipelineName, uint32_t programName) {
  PipelineManager& manager = *ctx->pipelineManager;
  ProgramPipelineObject* pipeline = manager.lookupOrCreate(ctx, pipelineName);
  if (!pipeline)
    return;
  ProgramObject* program = nullptr;
  if (programName != 0) {
    const PipelineProgramLookup found = lookUpPipelineProgram(ctx, programName);
    if (!found.program) {
      recordGlError(ctx, found.error);
      return;
    }
    program = found.program;
  }
  setActiveProgram(*pipeline, ctx, program);
  const ProgramManager* programs = programManagerOf(ctx);
  if (!programs)
    return;
  const bool nothingCurrent = !programs->currentProgram && !programs->currentPipeline;
  const bool boundIsCurrent = pipelineIsCurrent(ctx) && pipelineName == manager.boundPipeline;
  if (nothingCurrent || boundIsCurrent)
    ctx->uniformProgram = program;
}

PipelineManager* createPipelineManager(int32_t bucketHint, GlContext* ctx) {
  PipelineManager* manager = new (std::nothrow) PipelineManager();
  if (!manager)
    return nullptr;
  manager->pipelineNames = createNameTable(NameSpace::ProgramPipeline, bucketHint);
  if (!manager->pipelineNames)
    recordGlError(ctx, GL_OUT_OF_MEMORY);
  return manager;
}

void destroyPipelineManager(GlContext* ctx, PipelineManager* manager) {
  if (!manager)
    return;
  if (ObjectNameTable* table = manager->pipelineNames) {
    // The objects leave the chains first, so that ending one never meets
    // a chain that still names it.
    std::vector<ProgramPipelineObject*> held;
    for (uint32_t bucket = 0; bucket < table->bucketCount; ++bucket) {
      while (NamedObjectHeader* object = table->buckets[bucket]) {
        table->buckets[bucket] = object->next;
        object->next = nullptr;
        --table->objectCount;
        held.push_back(static_cast<ProgramPipelineObject*>(static_cast<GlslObject*>(object)));
      }
    }
    for (ProgramPipelineObject* pipeline : held)
      endPipeline(ctx, pipeline);
    destroyNameTable(ctx, table);
  }
  delete manager;
}

const char* getPipelineLabel(PipelineManager* manager, uint32_t name) {
  if (!manager || !manager->pipelineNames)
    return nullptr;
  NameTableLock lock(manager->pipelineNames);
  return getLabel(manager->pipelineNames, name);
}

bool setPipelineLabel(PipelineManager* manager, uint32_t name, char* text) {
  if (!manager || !manager->pipelineNames)
    return false;
  NameTableLock lock(manager->pipelineNames);
  return setLabel(manager->pipelineNames, name, text);
}

bool acceptsStageBits(const GlContext* ctx, uint32_t stages) {
  if (stages == kAllStageBits)
    return true;
  const uint8_t* enabled = ctx->info.extensions.enabled;
  constexpr uint32_t kEveryStage = 0x3F;
  constexpr uint32_t kVertexAndFragment = GL_VERTEX_SHADER_BIT | GL_FRAGMENT_SHADER_BIT;
  if (ctx->version.gles31OrLater || enabled[Ext_GL_ARB_separate_shader_objects])
    return (stages & ~kEveryStage) == 0;
  if (enabled[Ext_GL_EXT_separate_shader_objects])
    return (stages & ~kVertexAndFragment) == 0;
  return false;
}

} // namespace qa
