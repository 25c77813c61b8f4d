// The program manager's workers: program use, relinks and reloads that
// re-apply a program in use, and glCreateShaderProgramv's one-shader
// program.
#include "core/glsl/ProgramManager.h"

#include "core/context/ContextFlush.h"
#include "core/context/ContextSubObjects.h"
#include "core/context/DriverGlobals.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/NeighbourServices.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/draw/DerivedState.h"
#include "core/glsl/ProgramLink.h"
#include "core/glsl/ProgramObject.h"
#include "core/glsl/ShaderLookup.h"
#include "core/glsl/ShaderObjects.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/resources/TransformFeedbackObject.h"
#include "core/resources/TransformFeedbackProgram.h"

#include <new>

namespace qa {

namespace {

// The program of a name for the workers, hidden or not: GL_INVALID_VALUE
// for a name without object, GL_INVALID_OPERATION for another kind.
ProgramObject* findProgramOfName(GlContext* ctx, uint32_t name) {
  GlslObject* object = findGlslObject(ctx, name);
  if (!object) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return nullptr;
  }
  if (object->kind != kGlProgramObjectArb) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return static_cast<ProgramObject*>(object);
}

bool capturesInActiveUse(const ProgramObject& program) {
  const XfbVaryingList* list = program.metadata ? program.metadata->xfbVaryings : nullptr;
  return list && list->getCount() != 0 && program.activeXfbUseCount != 0;
}

void flushPendingPrimitivesIfAny(GlContext* ctx) {
  if (ctx->flags & kContextFlagPendingVertices)
    flushPendingPrimitives(ctx);
}

// A program in use that changed is bound again, so that its new stages are
// the ones the next draw uses.
void reapplyBinding(GlContext* ctx, uint32_t name) {
  const ProgramManager& manager = *ctx->programManager;
  if (manager.currentProgram)
    ProgramManager::useProgram(ctx, name);
  else
    ProgramManager::bindPipeline(ctx, manager.currentPipeline != nullptr);
}

bool offersSeparateShaderObjects(const GlContext* ctx) {
  const uint8_t* enabled = ctx->info.extensions.enabled;
  return enabled[Ext_GL_ARB_separate_shader_objects] || enabled[Ext_GL_EXT_separate_shader_objects];
}

bool shaderCompiled(GlContext* ctx, uint32_t shader) {
  ObjectNameTable* table = ctx->glslTableCell->table;
  NameTableLock lock(table);
  auto* object = static_cast<GlslObject*>(findObject(table, shader));
  GLint status = 0;
  if (object && object->kind == kGlShaderObjectArb)
    object->getParameteriv(ctx, GL_COMPILE_STATUS, &status);
  return status != 0;
}

// The compiled shader's program: attached, separable where the context
// offers separate shader objects, linked, and detached again.
void linkOneShaderProgram(GlContext* ctx, ProgramObject& program, uint32_t programName, uint32_t shader) {
  attachShaderToProgram(ctx->glslTableCell, ctx, programName, shader);
  if (offersSeparateShaderObjects(ctx))
    program.separable = 1;
  else
    recordGlError(ctx, GL_INVALID_ENUM);
  ProgramManager::linkProgram(ctx, programName);
  detachShaderFromProgram(ctx->glslTableCell, ctx, programName, shader);
}

// Capture that runs (not paused) keeps the program it captures from.
bool captureRefusesUse(const GlContext* ctx) {
  const TransformFeedbackObject* bound = ctx->currentTransformFeedback;
  return bound && bound->state == kTransformFeedbackActive;
}

void releaseProgram(GlContext* ctx, ProgramObject* program) {
  if (program)
    releaseShaderProgramObjectLocked(program, ctx);
}

// What every change of the current object ends with: the presence-dependent
// state when it changed from or to nothing, the program-relevant dirty mask
// and the draw modes the new binding allows.
void finishBindingChange(GlContext* ctx, bool presenceChanged) {
  if (presenceChanged) {
    draw::updateTwoSidedColorSelect(ctx);
    ctx->flags |= kProgramPresenceFlags;
  }
  uint32_t relevant[2];
  getProgramRelevantDirtyMask(relevant, ctx);
  ctx->pendingProgramDirtyMask = relevant[0];
  ctx->pendingProgramDirtyWord = relevant[1];
  refreshLegalDrawModes(ctx);
}

// glUseProgram(0) with a current program.
void clearCurrentProgram(GlContext* ctx) {
  ProgramManager& manager = *ctx->programManager;
  flushPendingPrimitivesIfAny(ctx);
  ProgramManager::setPipelineShape(ctx, 0);
  ProgramManager::unbindAllStages(ctx);
  ProgramObject* old = manager.currentProgram;
  manager.currentProgram = nullptr;
  manager.currentSerial = 0;
  ctx->uniformProgram = nullptr;
  manager.tessellationBound = 0;
  releaseProgram(ctx, old);
  draw::onProgramBindingChanged(ctx, false);
  if (manager.currentPipeline) {
    ProgramManager::bindPipeline(ctx, true);
    return;
  }
  finishBindingChange(ctx, true);
}

// Program \p program of \p name becomes current (or is applied again after
// a relink or reload).
void applyProgram(GlContext* ctx, ProgramObject& program, uint32_t name) {
  ProgramManager& manager = *ctx->programManager;
  flushPendingPrimitivesIfAny(ctx);
  // The new reference comes first: re-applying the current program must not
  // let its count touch 0.
  retainObject(&program);
  ProgramObject* old = manager.currentProgram;
  const bool wasNone = old == nullptr;
  releaseProgram(ctx, old);
  manager.currentProgram = &program;
  ctx->uniformProgram = &program;
  manager.currentSerial = program.linkSerial;
  manager.tessellationBound = program.stages[kStageTessEval] || program.stages[kStageTessControl] ? 1 : 0;
  ProgramManager::setPipelineShape(ctx, int32_t(program.pipelineShape));
  draw::onProgramBindingChanged(ctx, true);
  ProgramManager::prepareCurrentProgram(ctx, name);
  ProgramManager::syncBoundStages(ctx);
  ctx->flags |= programUseFlags(program);
  manager.seenPrograms.insert(name);
  finishBindingChange(ctx, wasNone);
}

} // namespace

uint64_t programUseFlags(const ProgramObject& program) {
  const ProgramMetadataImpl* metadata = program.metadata;
  if (!metadata)
    return 0;
  const ProgramUniformsImpl& store = metadata->uniformStore;
  uint64_t flags = 0;
  if (store.mUniformBlockCount != 0)
    flags |= kUniformBlockUseFlags;
  if (metadata->mStorageBlocks.getBlockCount() != 0)
    flags |= kStorageBlockUseFlags;
  if (store.hasAtomicCounters())
    flags |= kAtomicCounterUseFlags;
  if (!store.mImageUniformSchemes.empty())
    flags |= kImageUniformUseFlags;
  return flags;
}

bool ProgramManager::isInUse(const ProgramObject& program) const {
  if (currentProgram)
    return currentProgram == &program;
  return currentPipeline && program.pipelines.count(currentPipeline) != 0;
}

void ProgramManager::linkProgram(GlContext* ctx, uint32_t name) {
  ProgramObject* program = findProgramOfName(ctx, name);
  if (!program)
    return;
  if (capturesInActiveUse(*program)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  ProgramManager& manager = *ctx->programManager;
  manager.seenPrograms.insert(name);
  if (!manager.isInUse(*program)) {
    linkProgramWithCache(ctx, *program);
    program->notifyPipelines(ctx, name);
    return;
  }
  flushPendingPrimitivesIfAny(ctx);
  linkProgramWithCache(ctx, *program);
  program->notifyPipelines(ctx, name);
  if (program->linked)
    reapplyBinding(ctx, name);
}

void ProgramManager::programBinary(GlContext* ctx, uint32_t name, uint32_t format, const void* data,
                                   int32_t length) {
  ProgramManager& manager = *ctx->programManager;
  manager.seenPrograms.insert(name);
  ProgramObject* program = findProgramOfName(ctx, name);
  if (!program)
    return;
  const bool inUse = manager.isInUse(*program);
  if (inUse)
    flushPendingPrimitivesIfAny(ctx);
  {
    DriverMutexLock lock(globalShaderMutex);
    loadProgramBinary(*program, ctx, format, data, length > 0 ? uint64_t(length) : 0);
  }
  program->notifyPipelines(ctx, name);
  if (inUse && program->linked)
    reapplyBinding(ctx, name);
}

uint32_t ProgramManager::createShaderProgram(GlContext* ctx, uint32_t type, int32_t count,
                                             const char* const* strings) {
  if (count < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return 0;
  }
  const uint32_t programName = createShaderProgramObject(ctx->glslTableCell, ctx, kGlProgramObjectArb);
  if (programName == 0)
    return 0;
  const uint32_t shader = ShaderManager::createShader(ctx, type);
  if (shader == 0) {
    deleteShaderProgramObjectInCell(ctx->glslTableCell, ctx, programName);
    return 0;
  }
  ShaderManager::shaderSource(ctx, shader, count, strings, nullptr);
  compileShaderObject(ctx, shader);
  GlslObject* object = findGlslObject(ctx, programName);
  ProgramObject& program = *static_cast<ProgramObject*>(object);
  if (shaderCompiled(ctx, shader))
    linkOneShaderProgram(ctx, program, programName, shader);
  else
    program.appendShaderLog(ctx, shader);
  deleteShaderProgramObjectInCell(ctx->glslTableCell, ctx, shader);
  return programName;
}

void ProgramManager::useProgram(GlContext* ctx, uint32_t name) {
  if (captureRefusesUse(ctx)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  ProgramManager& manager = *ctx->programManager;
  if (name == 0) {
    if (manager.currentProgram)
      clearCurrentProgram(ctx);
    return;
  }
  ProgramObject* program = findProgramForCall(ctx, name);
  if (!program)
    return;
  if (!program->linked) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (manager.currentProgram == program && program->linkSerial == manager.currentSerial)
    return;
  applyProgram(ctx, *program, name);
}

void ProgramManager::bindPipeline(GlContext* ctx, bool pipelineCurrent) {}

void ProgramManager::prepareCurrentProgram(GlContext* ctx, uint32_t name) {
  ProgramObject* program = ctx->programManager->currentProgram;
  if (program && program->name == name)
    ensureUniformStorage(*program, ctx);
}

ProgramManager* createProgramManager(GlContext* ctx) {
  ProgramManager* manager = new (std::nothrow) ProgramManager();
  if (manager)
    manager->acceptedBinaryFormats[manager->acceptedBinaryFormatCount++] = 1;
  return manager;
}

} // namespace qa
