// The program manager's workers: program use with the registration of a
// program's current link in the context, relinks and reloads that re-apply
// a program in use, the seen set, the accepted binary formats, and
// glCreateShaderProgramv's one-shader program.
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
#include "core/draw/RendezvousKernel.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/PipelineManager.h"
#include "core/glsl/ProgramLink.h"
#include "core/glsl/ProgramObject.h"
#include "core/glsl/ProgramPipeline.h"
#include "core/glsl/ProgramUniformStorage.h"
#include "core/glsl/ShaderLookup.h"
#include "core/glsl/ShaderObjects.h"
#include "core/glsl/UniformSetterPath.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/resources/TransformFeedbackObject.h"
#include "core/resources/TransformFeedbackProgram.h"

#include <new>

namespace qa {

namespace {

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
  ProgramManager::syncSampleRateShading(ctx);
}

// A program whose current link this context has not registered: its stage
// caches get this context's entries, and the built-in uniforms it reads
// enter the hardware context's built-in storage.
void registerProgramInContext(GlContext* ctx, ProgramObject& program) {
  for (uint32_t stage = 0; stage < kProgramStages; ++stage)
    if (program.stages[stage])
      ProgramManager::addContextVariantMap(ctx, program.stages[stage], stage);
  if (!program.metadata || uniformStoreOf(*program.metadata).builtInUniforms().empty())
    return;
  ProgramUniformStorage* builtIns = builtInUniformStorage(ctx);
  if (builtIns)
    registerBuiltInUniforms(ctx, *builtIns, uniformStoreOf(*program.metadata));
  else
    recordGlError(ctx, GL_OUT_OF_MEMORY);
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
  // The bound pipeline takes over again when it holds programs.
  PipelineManager* pipelines = ctx->pipelineManager;
  const ProgramPipelineObject* bound = pipelines ? pipelines->find(pipelines->boundPipeline) : nullptr;
  if (bound && bound->hasPrograms()) {
    PipelineManager::bind(ctx, pipelines->boundPipeline);
    return;
  }
  finishBindingChange(ctx, true);
}

// The unbind steps of a current pipeline: no object is current after them.
void clearCurrentPipeline(GlContext* ctx) {
  ProgramManager& manager = *ctx->programManager;
  flushPendingPrimitivesIfAny(ctx);
  ProgramManager::setPipelineShape(ctx, 0);
  ProgramManager::unbindAllStages(ctx);
  manager.currentPipeline = nullptr;
  manager.currentSerial = 0;
  ctx->uniformProgram = nullptr;
  manager.tessellationBound = 0;
  draw::onProgramBindingChanged(ctx, false);
  finishBindingChange(ctx, true);
}

// What a draw takes from the program or pipeline that became current: its
// link serial, whether it tessellates, its pipeline shape and the binding
// change of the draw state.
void takeStageFacts(GlContext* ctx, const ProgramObject& source) {
  ProgramManager& manager = *ctx->programManager;
  manager.currentSerial = source.linkSerial;
  manager.tessellationBound = source.stages[kStageTessEval] || source.stages[kStageTessControl] ? 1 : 0;
  ProgramManager::setPipelineShape(ctx, int32_t(source.pipelineShape));
  draw::onProgramBindingChanged(ctx, true);
}

// The bound pipeline becomes current (or is applied again after a change
// of its stages) as a program does, without entering the seen set: its
// stage programs were registered when they were assigned.
void applyPipeline(GlContext* ctx, ProgramPipelineObject& pipeline) {
  ProgramManager& manager = *ctx->programManager;
  flushPendingPrimitivesIfAny(ctx);
  const bool wasNone = manager.currentPipeline == nullptr;
  manager.currentPipeline = &pipeline;
  ctx->uniformProgram = pipeline.activeProgram;
  takeStageFacts(ctx, pipeline);
  ProgramManager::syncBoundStages(ctx);
  ProgramManager::refreshProgramDependentState(ctx);
  ctx->flags |= pipelineUseFlags(pipeline);
  finishBindingChange(ctx, wasNone);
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
  const bool wasNone = old == nullptr && manager.currentPipeline == nullptr;
  // glUseProgram's program takes over from a current pipeline, which stays
  // bound.
  manager.currentPipeline = nullptr;
  releaseProgram(ctx, old);
  manager.currentProgram = &program;
  ctx->uniformProgram = &program;
  takeStageFacts(ctx, program);
  ProgramManager::prepareCurrentProgram(ctx, name);
  ProgramManager::syncBoundStages(ctx);
  ProgramManager::refreshProgramDependentState(ctx);
  ctx->flags |= programUseFlags(program);
  manager.markSeen(name, program.linkSerial);
  finishBindingChange(ctx, wasNone);
}

// The current program used again keeps its stages bound, but another
// context of the share group may have changed its uniform values, sampler
// units or image units since: this context's registers take the values
// again and its next draw refreshes the stage resources. Nothing is
// flushed, bound anew or invalidated beyond that.
void refreshCurrentValues(GlContext* ctx) {
  for (HardwareProgram* bound : ctx->programManager->boundStages)
    if (bound)
      bound->copyUniformValues(ctx, kUserSlotList);
  ctx->flags |= kUniformDataChangedFlags | kSamplerUnitsChangedFlags | kImageUnitsChangedFlags;
}

} // namespace

namespace {

uint64_t blockUseFlags(const ProgramMetadataImpl& metadata) {
  uint64_t flags = 0;
  if (metadata.usesUniformBlocks)
    flags |= kUniformBlockUseFlags;
  if (metadata.usesStorageBlocks)
    flags |= kStorageBlockUseFlags;
  return flags;
}

uint64_t storeUseFlags(const ProgramMetadataImpl& metadata) {
  const ProgramUniformsImpl& store = uniformStoreOf(metadata);
  uint64_t flags = 0;
  if (store.hasAtomicCounters())
    flags |= kAtomicCounterUseFlags;
  if (!store.mImageUniformSchemes.empty())
    flags |= kImageUniformUseFlags;
  return flags;
}

} // namespace

uint64_t programUseFlags(const ProgramObject& program) {
  const ProgramMetadataImpl* metadata = program.metadata;
  return metadata ? blockUseFlags(*metadata) | storeUseFlags(*metadata) : 0;
}

uint64_t pipelineUseFlags(const ProgramPipelineObject& pipeline) {
  uint64_t flags = pipeline.metadata ? blockUseFlags(*pipeline.metadata) : 0;
  for (const ProgramObject* program : pipeline.stagePrograms)
    if (program && program->metadata)
      flags |= storeUseFlags(*program->metadata);
  return flags;
}

bool ProgramManager::isSeen(uint32_t name, uint32_t linkSerial) const {
  std::lock_guard<std::mutex> lock(seenLock);
  auto found = seenPrograms.find(name);
  return found != seenPrograms.end() && found->second == linkSerial;
}

void ProgramManager::markSeen(uint32_t name, uint32_t linkSerial) {
  std::lock_guard<std::mutex> lock(seenLock);
  seenPrograms[name] = linkSerial;
}

void ProgramManager::forgetSeen(uint32_t name) {
  std::lock_guard<std::mutex> lock(seenLock);
  seenPrograms.erase(name);
}

std::vector<uint32_t> ProgramManager::seenNames() const {
  std::lock_guard<std::mutex> lock(seenLock);
  std::vector<uint32_t> names;
  for (const auto& entry : seenPrograms)
    names.push_back(entry.first);
  return names;
}

size_t ProgramManager::seenCount() const {
  std::lock_guard<std::mutex> lock(seenLock);
  return seenPrograms.size();
}

uint32_t ProgramManager::binaryFormat(uint32_t index) const {
  return index < acceptedBinaryFormatCount ? acceptedBinaryFormats[index] : 0xFFFFFFFFu;
}

bool ProgramManager::acceptsBinaryFormat(uint32_t format) const {
  for (uint32_t i = 0; i < acceptedBinaryFormatCount; ++i)
    if (acceptedBinaryFormats[i] == format)
      return true;
  return false;
}

bool ProgramManager::isInUse(const ProgramObject& program) const {
  if (currentProgram)
    return currentProgram == &program;
  return currentPipeline && program.pipelines.count(currentPipeline) != 0;
}

void ProgramManager::linkProgram(GlContext* ctx, uint32_t name) {
  HeldProgram program = findProgramForCall(ctx, name);
  if (!program)
    return;
  if (capturesInActiveUse(*program)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  ProgramManager& manager = *ctx->programManager;
  const bool inUse = manager.isInUse(*program);
  if (inUse)
    flushPendingPrimitivesIfAny(ctx);
  linkProgramWithCache(ctx, *program);
  // The link registered this context with the new stages and built-ins.
  if (program->linked)
    manager.markSeen(name, program->linkSerial);
  program->notifyPipelines(ctx, name);
  if (inUse && program->linked)
    reapplyBinding(ctx, name);
  // Draws of a tessellation-control stage that asks for the rendezvous
  // kernel dispatch it first; the context builds it at the first such link.
  if (program->linked && program->metadata)
    draw::buildRendezvousKernelForLink(ctx, program->metadata->tcsNeedsHelperKernel() != 0);
}

void ProgramManager::programBinary(GlContext* ctx, uint32_t name, uint32_t format, const void* data,
                                   int32_t length) {
  ProgramManager& manager = *ctx->programManager;
  HeldProgram program = findProgramForCall(ctx, name);
  if (!program)
    return;
  const bool inUse = manager.isInUse(*program);
  if (inUse)
    flushPendingPrimitivesIfAny(ctx);
  {
    DriverMutexLock lock(globalShaderMutex);
    loadProgramBinary(*program, ctx, format, data, length > 0 ? uint64_t(length) : 0);
  }
  if (program->linked)
    manager.markSeen(name, program->linkSerial);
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
  HeldProgram program = findProgramForCall(ctx, name);
  if (!program)
    return;
  if (!program->linked) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (manager.currentProgram == program.get() && program->linkSerial == manager.currentSerial) {
    // Stages the default programs stood in for are bound again.
    ProgramManager::syncBoundStages(ctx);
    refreshCurrentValues(ctx);
    return;
  }
  applyProgram(ctx, *program, name);
}

void ProgramManager::bindPipeline(GlContext* ctx, bool enable) {
  if (captureRefusesUse(ctx)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  ProgramManager& manager = *ctx->programManager;
  if (enable) {
    PipelineManager* pipelines = ctx->pipelineManager;
    ProgramPipelineObject* pipeline = pipelines ? pipelines->find(pipelines->boundPipeline) : nullptr;
    if (!pipeline || !pipeline->hasPrograms()) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return;
    }
    if (!manager.currentProgram && manager.currentPipeline == pipeline && manager.currentSerial == pipeline->linkSerial)
      return;
    applyPipeline(ctx, *pipeline);
    return;
  }
  if (manager.currentProgram)
    return;
  if (manager.currentPipeline) {
    clearCurrentPipeline(ctx);
    return;
  }
  finishBindingChange(ctx, false);
}

uint32_t ProgramManager::currentProgramName(const GlContext* ctx) {
  const ProgramManager* manager = ctx->programManager;
  if (!manager)
    return 0;
  if (manager->currentProgram)
    return manager->currentProgram->name;
  // A pipeline is named by the program of its last stage before
  // rasterisation, the one transform feedback captures from.
  return manager->currentPipeline ? manager->currentPipeline->transformFeedbackProgramName(ctx) : 0;
}

void ProgramManager::prepareCurrentProgram(GlContext* ctx, uint32_t name) {
  ProgramManager& manager = *ctx->programManager;
  ProgramObject* program = manager.currentProgram;
  if (!program)
    return;
  if (!manager.isSeen(name, program->linkSerial))
    registerProgramInContext(ctx, *program);
  if (!program->uniformStorageReady)
    ensureUniformStorage(*program, ctx);
  // The built-in uniforms this program reads are written through its
  // stages from now on.
  if (program->uniformStorage->builtInUniformIds.empty())
    return;
  if (ProgramUniformStorage* builtIns = builtInUniformStorage(ctx))
    bindBuiltInUniformsToProgram(*builtIns, ctx, *program);
}

void ProgramManager::addContextVariantMap(GlContext* ctx, HardwareProgram* program, uint32_t stage) {
  ShaderVariantCache* cache = program && stage < kVariantStageCount ? program->stageCaches[stage] : nullptr;
  if (cache)
    addContextVariantEntry(*cache, ctx);
}

ProgramManager* createProgramManager(GlContext* ctx) {
  ProgramManager* manager = new (std::nothrow) ProgramManager();
  if (manager)
    manager->acceptedBinaryFormats[manager->acceptedBinaryFormatCount++] = 1;
  return manager;
}

} // namespace qa
