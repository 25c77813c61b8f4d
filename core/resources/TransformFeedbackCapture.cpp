// The capture state machine of transform feedback objects: Begin, Pause,
// Resume and End with their checks, the programming of the stream-output
// unit from a program's layout, and the rule that turns stream output off.
//
// The hardware write offsets change hands through the context's pending
// object: End and Pause make the object pending without touching the
// registers, and the next Begin or Resume of another object saves them.
#include "core/resources/TransformFeedbackObject.h"

#include "core/context/ContextSubObjects.h"
#include "core/draw/DrawGpuState.h"
#include "core/glsl/PipelineManager.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectLabels.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DrawState.h"
#include "core/glsl_fe/program_metadata/XfbVaryingList.h"
#include "core/resources/BufferObject.h"
#include "core/resources/TransformFeedbackProgram.h"
#include "core/resources/detail/EntryChecks.h"
#include "hw/GpuContextState.h"
#include "hw/StreamOutputHooks.h"

#include <algorithm>
#include <cstdlib>

namespace qa {
namespace {

constexpr const char* kProgramMismatch =
    "resuming transform feedback %d, \"%s\", active program object %d, \"%s\" doesn't match xfb program "
    "object %d, \"%s\" using pipeline %d, \"%s\"";
constexpr const char* kRelinked = "Active program was relinked during transform feedback pause";
constexpr const char* kPipelineMismatch =
    "resuming transform feedback %d, \"%s\", pipeline object %d, \"%s\" doesn't match pipeline object %d, "
    "\"%s\" bound when transform feedback was started.";
constexpr const char* kStagesChanged = "Bound pipeline object' stage binding were changed.";

/// The captured buffers may be vertex sources of the next draw, and the
/// stream-output state changed: the draw-time update looks again.
constexpr uint64_t kCaptureChangedFlags = draw::kFlagVertexBuffersDirty;

/// Draw-mode numbers a geometry or tessellation-evaluation stage emits.
constexpr uint32_t kEmitsPoints = 0;
constexpr uint32_t kEmitsLines = 1;
constexpr uint32_t kEmitsLineStrip = 3;
constexpr uint32_t kEmitsTriangleStrip = 5;

/// The tessellation primitive domain of isolines; triangles (0) and
/// quads (1) emit triangle strips.
constexpr uint32_t kDomainIsolines = 2;

bool isCaptureMode(uint32_t mode) { return mode == GL_POINTS || mode == GL_LINES || mode == GL_TRIANGLES; }

const XfbVaryingList* layoutOf(const ProgramObject* program) {
  return program ? getXfbVaryings(program->metadata) : nullptr;
}

uint32_t layoutBufferCount(const XfbVaryingList& layout) {
  return std::min<uint32_t>(layout.declarationBufferCount, kTransformFeedbackBindingCount);
}

const char* labelOrEmpty(const char* label) { return label ? label : ""; }

const char* objectLabel(GlContext* ctx, uint32_t name) {
  return labelOrEmpty(getTransformFeedbackLabel(ctx->transformFeedbackTable, name));
}

const char* pipelineLabel(GlContext* ctx, uint32_t name) {
  return labelOrEmpty(getPipelineLabel(ctx->pipelineManager, name));
}

/// The program checks of Begin, before the mode is looked at: a usable
/// program with code for its vertex processing and a layout that captures
/// into bound buffers.
GLenum checkCaptureProgram(const TransformFeedbackObject& object, const ProgramObject* program) {
  if (!program)
    return GL_INVALID_OPERATION;
  if (!program->stages[kStageVertex] && !programStageFacts(program->metadata).separable)
    return GL_INVALID_OPERATION;
  if (program->stages[kStageTessControl] && !program->stages[kStageTessEval])
    return GL_INVALID_OPERATION;
  const XfbVaryingList* layout = getXfbVaryings(program->metadata);
  if (!layout || layout->declarationTotal == 0)
    return GL_INVALID_OPERATION;
  for (uint32_t i = 0; i < kTransformFeedbackBindingCount; ++i)
    if (layout->declarationLists[i] && !object.bindings[i].buffer)
      return GL_INVALID_OPERATION;
  return GL_NO_ERROR;
}

/// End and Pause: queries that count primitives or samples keep the unit
/// counting with no buffers; otherwise it is switched off.
void streamOutputOff(GlContext* ctx) {
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu)
    return;
  if (streamOutputQueryActive(ctx))
    setupHwStreamOutputDefault(*gpu);
  else
    disableHwStreamOutput(*gpu);
}

void enableStreamOutput(GlContext* ctx) {
  if (GpuContextState* gpu = draw::gpuState(ctx))
    enableHwStreamOutput(*gpu);
}

/// Makes \p object the pending object with one more reference.
void makePending(GlContext* ctx, TransformFeedbackObject* object) {
  TransformFeedbackObject* former = ctx->lastDrawTransformFeedback;
  if (former == object)
    return;
  retainObject(object);
  ctx->lastDrawTransformFeedback = object;
  if (former)
    releaseTransformFeedbackObject(ctx, former);
}

void dropPending(GlContext* ctx) {
  TransformFeedbackObject* pending = ctx->lastDrawTransformFeedback;
  ctx->lastDrawTransformFeedback = nullptr;
  if (pending)
    releaseTransformFeedbackObject(ctx, pending);
}

/// The first failing check of Resume, with its message; true when every
/// check passes.
bool resumeChecksPass(GlContext* ctx, TransformFeedbackObject& object) {
  const uint32_t current = currentProgramName(ctx);
  const uint32_t pipeline = boundPipelineName(ctx);
  const ProgramObject* program = object.xfbProgram;
  const uint32_t captured = program ? program->name : 0;
  if (current != captured) {
    if (ctx->debugOutput.debugOutputEnabled)
      recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, kProgramMismatch, int(object.name),
                               objectLabel(ctx, object.name), int(current), programLabel(ctx, current),
                               int(captured), programLabel(ctx, captured), int(pipeline),
                               pipelineLabel(ctx, pipeline));
    else
      recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  if (program && program->linkSerial != object.pausedLinkCount) {
    recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, kRelinked);
    return false;
  }
  if (pipeline != object.pausedPipeline) {
    if (ctx->debugOutput.debugOutputEnabled)
      recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, kPipelineMismatch, int(object.name),
                               objectLabel(ctx, object.name), int(pipeline), pipelineLabel(ctx, pipeline),
                               int(object.pausedPipeline), pipelineLabel(ctx, object.pausedPipeline));
    else
      recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  // A list Pause could not keep matches no pipeline.
  const ProgramPipelineObject* bound = boundPipeline(ctx);
  if (bound && (!object.pausedStagePrograms || stageProgramsDiffer(*bound, object.pausedStagePrograms))) {
    recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, kStagesChanged);
    return false;
  }
  return true;
}

} // namespace

void programStreamOutputFromLayout(GlContext* ctx, const XfbVaryingList& layout) {
  TransformFeedbackObject* object = ctx->currentTransformFeedback;
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!object || !gpu)
    return;
  const uint32_t bufferCount = layoutBufferCount(layout);
  if (!object->buffersProgrammed) {
    for (uint32_t i = 0; i < bufferCount; ++i) {
      TransformFeedbackBinding& binding = object->bindings[i];
      if (!binding.activeBuffer || binding.activeBuffer->store.generation == binding.programmedStoreGeneration)
        continue;
      binding.programmedStoreGeneration = binding.activeBuffer->store.generation;
      markStreamOutBufferDirty(*gpu, i);
    }
    object->buffersProgrammed = 1;
  }
  uint32_t counts[kStreamOutStreamCount];
  uint32_t pitches[kStreamOutStreamCount];
  for (uint32_t s = 0; s < kStreamOutStreamCount; ++s) {
    counts[s] = layout.streamDeclarationTotals[s];
    pitches[s] = layout.declarationStrides[s];
  }
  setupHwStreamOutput(*gpu, counts, layout.declarationTotal, bufferCount, pitches);
  // Entries are numbered per stream: consecutive buffers of one stream
  // continue the count, a buffer of another stream starts again at 0.
  uint32_t slot = 0;
  int32_t stream = -1;
  for (uint32_t b = 0; b < bufferCount; ++b) {
    const XfbStreamOutDecl* list = layout.declarationLists[b];
    if (!list)
      continue;
    const uint32_t bufferStream = layout.declarationStreams[b];
    if (int32_t(bufferStream) != stream) {
      slot = 0;
      stream = int32_t(bufferStream);
    }
    for (uint32_t e = 0; e < layout.declarationCounts[b]; ++e, ++slot)
      writeStreamOutDecl(*gpu, slot, b, list[e].outputRegister, list[e].mask, bufferStream, (list[e].hole & 1) != 0);
  }
  gpu->hardware.defaultStreamOutputProgrammed = 0;
}

void TransformFeedbackObject::chooseCapturedPrimitive(const ProgramMetadataImpl& metadata) {
  const ProgramStageFacts stages = programStageFacts(&metadata);
  if (!stages.geometry && !stages.tessEval) {
    setModeFromGeometryStage(0);
    cpuCounting = 1;
    setEmittedPrimitiveMode(kEmitsPoints);
    return;
  }
  setModeFromGeometryStage(1);
  cpuCounting = 0;
  uint32_t emitted = kEmitsPoints;
  bool decided = true;
  if (stages.geometry) {
    const uint32_t output = stages.geometryOutput;
    decided = output == kEmitsLineStrip || output == kEmitsTriangleStrip || output == kEmitsPoints;
    emitted = decided ? output : kEmitsPoints;
  } else if (!stages.tessEvalPointMode) {
    const int32_t domain = stages.tessEvalDomain;
    decided = domain >= 0 && uint32_t(domain) <= kDomainIsolines;
    emitted = !decided ? kEmitsPoints : uint32_t(domain) == kDomainIsolines ? kEmitsLines : kEmitsTriangleStrip;
  }
  setEmittedPrimitiveMode(emitted);
  // A primitive the stage's layout does not name leaves the captured
  // primitive to the Begin mode.
  if (!decided)
    setModeFromGeometryStage(0);
}

GLenum TransformFeedbackObject::begin(GlContext* ctx, uint32_t mode) {
  ProgramObject* program = retainProgramObject(ctx, currentProgramName(ctx));
  GLenum error = checkCaptureProgram(*this, program);
  if (error == GL_NO_ERROR && !isCaptureMode(mode))
    error = GL_INVALID_ENUM;
  if (error != GL_NO_ERROR) {
    releaseProgramReference(ctx, program);
    return error;
  }
  // The program stays referenced until End, so that deleting it while
  // capture runs or is paused leaves nothing freed for End or Resume.
  xfbProgram = program;
  program->activeXfbUseCount += 1;
  buffersProgrammed = 0;
  primitiveMode = mode;
  chooseCapturedPrimitive(*program->metadata);
  for (TransformFeedbackBinding& binding : bindings) {
    if (!binding.buffer)
      continue;
    retainObject(binding.buffer);
    binding.activeBuffer = binding.buffer;
    binding.writePosition = binding.offset;
    binding.buffer->modificationCount += 1;
    binding.buffer->gpuWritten = 1;
  }
  if (TransformFeedbackObject* pending = ctx->lastDrawTransformFeedback) {
    pending->saveWriteOffsets(ctx);
    dropPending(ctx);
  }
  loadWriteOffsets(ctx);
  programStreamOutputFromLayout(ctx, *getXfbVaryings(program->metadata));
  enableStreamOutput(ctx);
  state = kTransformFeedbackActive;
  recomputeAllowedDrawModes();
  ctx->flags |= kCaptureChangedFlags;
  refreshLegalDrawModes(ctx);
  return GL_NO_ERROR;
}

void TransformFeedbackObject::end(GlContext* ctx) {
  const XfbVaryingList& layout = *layoutOf(xfbProgram);
  state = kTransformFeedbackInactive;
  setModeFromGeometryStage(0);
  recomputeAllowedDrawModes();
  if (GpuContextState* gpu = draw::gpuState(ctx))
    disableHwStreamOutput(*gpu);
  ctx->flags |= kCaptureChangedFlags;
  // The slots take the start of each captured store's place in its block,
  // which needs the captured buffers that the next step lets go.
  recordStreamSlots(layout);
  const uint32_t bufferCount = layoutBufferCount(layout);
  for (uint32_t j = 0; j < kTransformFeedbackBindingCount; ++j) {
    TransformFeedbackBinding& binding = bindings[j];
    if (j < bufferCount && layout.declarationCounts[j] && binding.buffer)
      binding.buffer->store.dataChanged = 1;
    if (!binding.activeBuffer)
      continue;
    if (!binding.buffer)
      binding.programmedStoreGeneration = 0;
    BufferObject* captured = binding.activeBuffer;
    binding.activeBuffer = nullptr;
    releaseObjectReference(ctx, captured);
  }
  streamOutputOff(ctx);
  refreshLegalDrawModes(ctx);
  ctx->gpuWrittenVertexBuffersFlushed = 0;
  if (!ctx->lastDrawTransformFeedback)
    makePending(ctx, this);
  releaseProgram(ctx);
}

void TransformFeedbackObject::pause(GlContext* ctx) {
  state = kTransformFeedbackPaused;
  recomputeAllowedDrawModes();
  streamOutputOff(ctx);
  makePending(ctx, this);
  refreshLegalDrawModes(ctx);
  pausedLinkCount = xfbProgram ? xfbProgram->linkSerial : 0;
  pausedPipeline = boundPipelineName(ctx);
  const ProgramPipelineObject* pipeline = boundPipeline(ctx);
  if (!pipeline)
    return;
  uint32_t stages[kPipelineStageCount];
  getStageProgramNames(*pipeline, stages);
  if (!pausedStagePrograms)
    pausedStagePrograms = static_cast<uint32_t*>(std::malloc(sizeof stages));
  if (pausedStagePrograms)
    std::copy(stages, stages + kPipelineStageCount, pausedStagePrograms);
}

void TransformFeedbackObject::resume(GlContext* ctx) {
  const XfbVaryingList* layout = layoutOf(xfbProgram);
  if (!layout)
    return;
  TransformFeedbackObject* pending = ctx->lastDrawTransformFeedback;
  if (pending && pending != this)
    pending->saveWriteOffsets(ctx);
  // The object's own offsets are still in the registers only while it is
  // the pending object.
  if (pending != this && writeOffsetBuffer)
    loadWriteOffsets(ctx);
  dropPending(ctx);
  programStreamOutputFromLayout(ctx, *layout);
  enableStreamOutput(ctx);
  state = kTransformFeedbackActive;
  recomputeAllowedDrawModes();
  refreshLegalDrawModes(ctx);
}

void TransformFeedbackObject::releaseProgram(GlContext* ctx) {
  ProgramObject* program = xfbProgram;
  if (!program)
    return;
  xfbProgram = nullptr;
  program->activeXfbUseCount -= 1;
  releaseProgramReference(ctx, program);
}

bool getTransformFeedbackInteger(GlContext* ctx, GLenum pname, GLint* data) {
  const TransformFeedbackObject* bound = ctx->currentTransformFeedback;
  switch (pname) {
  case GL_TRANSFORM_FEEDBACK_ACTIVE:
    *data = bound && bound->capturing() ? 1 : 0;
    return true;
  case GL_TRANSFORM_FEEDBACK_PAUSED:
    *data = bound && bound->state == kTransformFeedbackPaused ? 1 : 0;
    return true;
  case GL_TRANSFORM_FEEDBACK_BINDING:
    *data = bound ? GLint(bound->name) : 0;
    return true;
  default:
    return false;
  }
}

void APIENTRY glBeginTransformFeedback(GLenum primitiveMode) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !detail::outsideBeginEnd(ctx))
    return;
  TransformFeedbackObject* bound = ctx->currentTransformFeedback;
  if (renderModeCaptureActive(ctx) || !bound || bound->capturing()) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (const GLenum error = bound->begin(ctx, primitiveMode))
    recordGlError(ctx, error);
}

void APIENTRY glEndTransformFeedback() {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !detail::outsideBeginEnd(ctx))
    return;
  detail::flushPendingVertices(ctx);
  TransformFeedbackObject* bound = ctx->currentTransformFeedback;
  if (!bound || !bound->capturing() || !layoutOf(bound->xfbProgram)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  bound->end(ctx);
}

void APIENTRY glPauseTransformFeedback() {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  TransformFeedbackObject* bound = ctx->currentTransformFeedback;
  if (!bound || bound->state != kTransformFeedbackActive) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  bound->pause(ctx);
}

void APIENTRY glResumeTransformFeedback() {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  TransformFeedbackObject* bound = ctx->currentTransformFeedback;
  if (!bound || bound->state != kTransformFeedbackPaused) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (resumeChecksPass(ctx, *bound))
    bound->resume(ctx);
}

} // namespace qa
