// glDrawTransformFeedback and its stream and instanced forms: a draw whose
// vertex count is what a transform feedback object captured. The object
// decides how the count is had (prepareDraw); the draw then goes out with
// the count from the CPU, in end-offset mode, or as an indirect draw that
// reads the count the GPU pass wrote. A tessellation rendezvous the draw
// needs is dispatched only once the count is had: the count pass is a
// blit, and a blit's rectangle ends any rendezvous open before it.
#include "core/arb/ArbDrawUpdate.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectLabels.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/ComputeDispatch.h"
#include "core/draw/DrawEmission.h"
#include "core/context/Settings.h"
#include "core/draw/DrawFrontEnd.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/draw/DrawValidation.h"
#include "core/resources/TransformFeedbackObject.h"

namespace qa {
namespace {

constexpr const char* kNeverEnded = "transform feedback %d, \"%s\" has never had glEndTransformFeedback";

/// Word 3 of each 16-byte slot of the write-offset buffer: the count the
/// GPU pass wrote.
constexpr uint32_t kSlotCountByte = 12;

/// Runs \p emit, the draw's primitive, inside the rendezvous its program
/// may need: dispatched right before it, and ended after it even when
/// \p emit put out no primitive to end it.
template <typename Emit> void drawInRendezvous(GlContext* ctx, Emit&& emit) {
  draw::dispatchRendezvousBeforeDraw(ctx);
  emit();
  if (GpuContextState* gpu = draw::gpuState(ctx))
    draw::endRendezvousAfterDraw(ctx, *gpu);
}

void drawFromObject(GLenum mode, GLuint id, GLuint stream, GLsizei instances) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  if (stream >= kTransformFeedbackBindingCount || instances < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (ctx->version.deprecatedRemoved && draw::isQuadsMode(mode)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  ObjectNameTable* table = ctx->transformFeedbackTable;
  auto* object = table && id ? static_cast<TransformFeedbackObject*>(findObject(table, id)) : nullptr;
  if (!object) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  const ArbProgramDrawLock programs(ctx);
  if (!draw::checkDrawCall(ctx, mode, &draw::drawState(ctx).lastDrawModeError))
    return;
  const uint32_t instanceCount = uint32_t(instances);
  // The CPU count and the auto-draw follow the instance override; the
  // counter-buffer draw keeps the count it was given.
  const uint32_t overridden = settings().OGL_instanceCountOverrideRender ? instanceCount : 0;
  switch (object->prepareDraw(ctx, stream)) {
  case kCountNeverEnded: {
    const char* label = getTransformFeedbackLabel(table, id);
    recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, kNeverEnded, int(id), label ? label : "");
    return;
  }
  case kCountOnCpu: {
    const uint32_t count = object->streamSlots[object->streamIndexOf(stream)].vertexCount;
    if (count == 0)
      return;
    drawInRendezvous(ctx, [&] {
      draw::beginInstancedDraw(ctx, instanceCount, 0);
      draw::drawArraysFrontEnd(ctx, mode, 0, int32_t(count));
      draw::endInstancedDraw(ctx);
    });
    return;
  }
  case kCountInEndOffsetRegister:
    drawInRendezvous(ctx, [&] { draw::emitDrawTransformFeedbackAuto(ctx, mode, overridden); });
    return;
  case kCountOnGpu: {
    const uint32_t countByte = kWriteOffsetSlotBytes * object->streamIndexOf(stream) + kSlotCountByte;
    drawInRendezvous(ctx, [&] {
      draw::emitDrawTransformFeedbackIndirect(ctx, mode, object->writeOffsetBuffer, countByte, instanceCount);
    });
    return;
  }
  default:
    return;
  }
}

} // namespace

void APIENTRY glDrawTransformFeedback(GLenum mode, GLuint id) { drawFromObject(mode, id, 0, 1); }

void APIENTRY glDrawTransformFeedbackInstanced(GLenum mode, GLuint id, GLsizei instancecount) {
  drawFromObject(mode, id, 0, instancecount);
}

void APIENTRY glDrawTransformFeedbackStream(GLenum mode, GLuint id, GLuint stream) {
  drawFromObject(mode, id, stream, 1);
}

void APIENTRY glDrawTransformFeedbackStreamInstanced(GLenum mode, GLuint id, GLuint stream, GLsizei instancecount) {
  drawFromObject(mode, id, stream, instancecount);
}

} // namespace qa
