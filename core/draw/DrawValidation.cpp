// validateDrawCall in its order of steps.
#include "core/draw/DrawValidation.h"

#include "core/arb/ArbProgram.h"
#include "core/context/DrawableBinding.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/draw/ComputeDispatch.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawProgramBinding.h"
#include "core/draw/DrawState.h"
#include "core/draw/HandleUniformRefresh.h"
#include "core/draw/StateSetters.h"
#include "core/resources/BufferObject.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferRendering.h"
#include "core/resources/VertexArrayObject.h"
#include "hw/GpuContextState.h"

namespace qa::draw {
namespace {

enum Stage : uint32_t { kVertex = 1u << 0, kTessControl = 1u << 1, kTessEval = 1u << 2, kGeometry = 1u << 3,
                        kFragment = 1u << 4 };

bool fail(GlContext* ctx, GLenum error) {
  recordGlError(ctx, error);
  return false;
}

/// A draw must not read a buffer the application holds mapped, unless the
/// mapping is persistent.
bool checkMappedArrays(GlContext* ctx) {
  const BufferObject* buffer = mappedVertexArrayBuffer(ctx);
  if (!buffer)
    return true;
  const VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, "vertex array %d, \"%s\", buffer %d, \"%s\", is mapped and bound",
                           int(vao->name), vao->label ? vao->label : "", int(buffer->name),
                           buffer->label ? buffer->label : "");
  return false;
}

bool checkFramebufferForDraw(GlContext* ctx) {
  if (drawableRefreshDue(ctx)) {
    const DrawableBindingHooks& hooks = drawableBindingHooks();
    if (hooks.validateDraw)
      hooks.validateDraw(ctx);
  }
  // A changed draw framebuffer renders through its own draw buffers; the
  // render-target table follows before the check derives from it.
  if (ctx->flags & kDrawFramebufferDirty)
    updateDrawBufferState(ctx);
  if (ctx->flags & kFlagFramebufferRecheck) {
    checkFramebufferComplete(ctx, GL_DRAW_FRAMEBUFFER, true, true);
    flushOwedCaches(ctx, derivedState(ctx));
  }
  // A pixel transfer the GPU ran left its cache flush to the next draw.
  if (ctx->pixelTransfer.gpuCopyFlushPending == 1)
    flushOwedCaches(ctx, derivedState(ctx));
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  if (framebuffer && !framebuffer->state.complete)
    return fail(ctx, framebuffer->name ? GL_INVALID_FRAMEBUFFER_OPERATION : GL_OUT_OF_MEMORY);
  return true;
}

/// Without YUV render-target layouts a fragment program with a YUV output
/// has nothing to write.
bool checkYuvTarget(GlContext* ctx) {
  return !drawState(ctx).program.fragmentWritesYuv || fail(ctx, GL_INVALID_OPERATION);
}

} // namespace

bool mappedWithoutPersistence(const BufferObject* buffer) {
  return buffer && buffer->mapped && !(buffer->accessFlags & GL_MAP_PERSISTENT_BIT);
}

const BufferObject* mappedVertexArrayBuffer(const GlContext* ctx) {
  if (!ctx->mappedBufferCount && !ctx->sharesObjects)
    return nullptr;
  const VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  for (uint32_t mask = vao->enabledMask & vao->bufferBackedMask; mask; mask &= mask - 1) {
    const uint32_t attribute = uint32_t(__builtin_ctz(mask));
    const BufferObject* buffer = vao->bindings[vao->attribs[attribute].bindingIndex].buffer;
    if (mappedWithoutPersistence(buffer))
      return buffer;
  }
  return nullptr;
}

bool checkMode(GlContext* ctx, uint32_t mode, uint32_t* lastModeError) {
  GLenum error = 0;
  if (mode > GL_PATCHES)
    error = GL_INVALID_ENUM;
  else if (!(drawState(ctx).allowedPrimitiveModes & (1u << mode)))
    error = GL_INVALID_OPERATION;
  if (lastModeError)
    *lastModeError = error;
  return !error || fail(ctx, error);
}

namespace {

/// The primitive that reaches the rasteriser: a geometry program's output,
/// else for patches the tessellator's output (the one the domain bind
/// recorded from the context's variant, else the evaluation program's).
uint32_t rasterisedMode(GlContext* ctx, const DrawProgramBinding& program, uint32_t mode) {
  if (program.geometryBound)
    return program.geometryOutput;
  if (mode != GL_PATCHES || !program.tessEvalBound)
    return mode;
  const GpuContextState* gpu = gpuState(ctx);
  const StagePrimitive* recorded = gpu ? &gpu->hardware.stageBinds.domainPrimitive : nullptr;
  return recorded && recorded->valid ? recorded->type : program.tessEvalOutput;
}

/// notePrimitiveType when the mode or its class changed.
[[gnu::noinline]] void notePrimitiveChange(GlContext* ctx, uint32_t mode, uint64_t stored) {
  DrawState& state = drawState(ctx);
  const bool filled = filledOrThinPrimitive(rasterisedMode(ctx, state.program, mode), int32_t(ctx->raster.hwLineWidth));
  if (filled != bool(state.emit.filledOrThinPrimitive)) {
    state.emit.filledOrThinPrimitive = filled ? 1 : 0;
    if (GpuContextState* gpu = gpuState(ctx))
      gpu->hardware.dirty.fixedFunctionDirty |= kFixedFunctionDirtyRaster;
  }
  ctx->flags &= ~kFlagPrimitiveClassRecompute;
  if (mode != stored) {
    if (mode == GL_POINTS || stored == GL_POINTS)
      ctx->flags |= kFlagPointsSwitchBits;
    ctx->flags = (ctx->flags & ~kContextFlagPrimitiveModeMask) | mode;
  }
}

} // namespace

void notePrimitiveType(GlContext* ctx, uint32_t mode) {
  const uint64_t stored = ctx->flags & kContextFlagPrimitiveModeMask;
  if (mode != stored || (ctx->flags & kFlagPrimitiveClassBits))
    notePrimitiveChange(ctx, mode, stored);
}

namespace {

/// An advanced blend equation blends in the fragment program: the program
/// must declare support for draw buffer 0's equation, draw into one buffer
/// at most, and blend colour and alpha with the same equation.
bool checkAdvancedBlend(GlContext* ctx) {
  const ColorBufferState& c = ctx->colorBuffer;
  if (!c.advancedBlendActive || !c.blendEnableMask)
    return true;
  const bool supported = currentProgramSupportsBlend(ctx, advancedEquationBit(c.blendEquationRgb[0]));
  int32_t slots[8];
  const uint32_t count = drawBufferSlotTable(ctx, ctx->drawFramebuffer, slots);
  uint32_t active = 0;
  for (uint32_t i = 0; i < count; ++i)
    active += slots[i] >= 0;
  return (supported && active <= 1 && c.blendEquationRgb[0] == c.blendEquationAlpha[0]) ||
         fail(ctx, GL_INVALID_OPERATION);
}

/// The derived-state validation, true when it recorded no error. A draw
/// whose validation records one (a program variant without GPU memory,
/// say) must have no other effect. The error slot is emptied for the
/// validation so that an error still pending from an earlier call does not
/// hide this one; afterwards the slot holds what the stickiness rule keeps.
bool derivedStateValidatedCleanly(GlContext* ctx) {
  const GLenum pending = ctx->errorCode;
  ctx->errorCode = GL_NO_ERROR;
  validateDerivedState(ctx);
  const GLenum recorded = ctx->errorCode;
  if (pending != GL_NO_ERROR && recorded != GL_CONTEXT_LOST)
    ctx->errorCode = pending;
  return recorded == GL_NO_ERROR;
}

/// The gated draw-time work; false inside glBegin/glEnd and when the
/// derived-state validation recorded an error.
bool runGatedWork(GlContext* ctx) {
  if (!(ctx->flags & ctx->drawGateMask))
    return true;
  if (ctx->flags & kContextFlagInsideBeginEnd)
    return fail(ctx, GL_INVALID_OPERATION);
  if (ctx->flags & kFlagImmediateModeUsed) {
    if (ctx->flags & kContextFlagPendingVertices)
      flushPendingPrimitives(ctx);
    ctx->flags = (ctx->flags & ~kFlagImmediateModeUsed) | kFlagArraysAfterImmediate;
    ctx->vertexArrayBindings.arrayDirtyMask |= ctx->vertexArrayBindings.current->enabledMask;
  }
  return derivedStateValidatedCleanly(ctx);
}

/// The application's assembly program of \p kind may draw: while its
/// target is enabled it must have loaded, and no draw-time compile failed
/// since. With the target disabled the default or a generated program
/// draws, which the driver makes itself.
bool effectiveArbProgramValid(GlContext* ctx, uint32_t kind) {
  const uint32_t enabled = kind == kArbVertexKind ? kVertexProgramArbEnabled : kFragmentProgramArbEnabled;
  if (!(derivedState(ctx).programEnableWord & enabled))
    return true;
  const ArbProgram* program = ctx->arbPrograms.effectivePrograms[kind];
  return !program || program->valid;
}

bool checkProgramsForDraw(GlContext* ctx) {
  const DrawProgramBinding& p = drawState(ctx).program;
  const bool vertexProgramValid = effectiveArbProgramValid(ctx, kArbVertexKind);
  const bool fragmentProgramValid = effectiveArbProgramValid(ctx, kArbFragmentKind);
  const uint32_t stages = p.hasProgram ? p.stageMask : 0;
  bool valid = true;
  if (stages & kVertex) {
    valid = p.vertexValid;
    if (p.fragmentProgramEnabled && !(stages & kFragment))
      valid = valid && fragmentProgramValid;
    else if (stages & kFragment)
      valid = valid && p.fragmentValid;
  } else if (stages & (kTessControl | kTessEval | kGeometry)) {
    recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION,
                             "When  geometry or tessellation shader is used, vertex shader is also required.");
    return false;
  } else {
    valid = vertexProgramValid;
    if (p.fragmentProgramEnabled)
      valid = valid && (p.hasProgram && (stages & kFragment) ? p.fragmentValid : fragmentProgramValid);
    else if (stages & kFragment)
      valid = valid && p.fragmentValid;
  }
  if (p.hasProgram && p.isPipeline && p.pipelineStatus != 1)
    valid = false;
  return valid || fail(ctx, GL_INVALID_OPERATION);
}

} // namespace

bool checkDrawTarget(GlContext* ctx) { return checkFramebufferForDraw(ctx); }

bool checkProgramStages(GlContext* ctx) { return checkProgramsForDraw(ctx); }

bool filledOrThinPrimitive(uint32_t mode, int32_t lineWidth) {
  switch (mode) {
  case GL_POINTS: return false;
  case GL_LINES:
  case GL_LINE_LOOP:
  case GL_LINE_STRIP:
  case GL_LINES_ADJACENCY:
  case GL_LINE_STRIP_ADJACENCY: return lineWidth == 1;
  default: return true;
  }
}

bool checkDrawCall(GlContext* ctx, uint32_t mode, uint32_t* lastModeError) {
  if (ctx->version.deprecatedRemoved && ctx->vertexArrayBindings.current->name == 0)
    return fail(ctx, GL_INVALID_OPERATION);
  if (!checkMappedArrays(ctx) || !checkDrawTarget(ctx) || !checkYuvTarget(ctx) ||
      !checkMode(ctx, mode, lastModeError))
    return false;
  notePrimitiveType(ctx, mode);
  if (!checkAdvancedBlend(ctx))
    return false;
  refreshUnitBoundHandleUniforms(ctx);
  return runGatedWork(ctx) && checkProgramStages(ctx);
}

bool validateDrawCall(GlContext* ctx, uint32_t mode, uint32_t* lastModeError) {
  if (!checkDrawCall(ctx, mode, lastModeError))
    return false;
  dispatchRendezvousBeforeDraw(ctx);
  return true;
}

} // namespace qa::draw
