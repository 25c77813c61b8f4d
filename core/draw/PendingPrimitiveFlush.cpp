// flushPendingPrimitives: the immediate-mode primitives collected in the
// context's vertex store are drawn before state they must not see
// changes, and the store is handed back keeping only what a primitive
// still open inside glBegin/glEnd needs.
#include "core/arb/ArbDrawUpdate.h"
#include "core/context/ContextFlush.h"
#include "core/context/GlContext.h"
#include "core/draw/DrawEmission.h"
#include "core/draw/DrawFrontEnd.h"
#include "core/draw/DrawState.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/draw/RenderModeCapture.h"
#include "core/draw/VertexFetch.h"
#include "core/draw/VertexStoreCarryOver.h"
#include "core/resources/TransformFeedbackObject.h"
#include "core/resources/VertexArrayObject.h"

namespace qa {
namespace {

/// The position and every attribute stream written per vertex in this
/// batch; inputs resolved for another set are resolved again.
void noteImmediateInputs(const ImmediateVertexStore& store, draw::VertexFetchState& fetch) {
  uint32_t mask = 1u << kPositionAttribute;
  for (uint32_t attribute = 1; attribute < kEdgeFlagAttribute; ++attribute)
    if (attribute != kPositionAttribute && store.lastWritten[attribute] != 0)
      mask |= 1u << attribute;
  if (mask == fetch.immediateInputMask)
    return;
  fetch.immediateInputMask = mask;
  draw::forgetResolvedInputs(fetch);
}

} // namespace

void flushPendingPrimitives(GlContext* ctx) {
  ImmediateVertexStore& store = immediateStore(ctx);
  draw::DrawParameters& p = draw::drawState(ctx).params;
  const TransformFeedbackObject* capture = ctx->currentTransformFeedback;
  if (capture && capture->state == kTransformFeedbackActive)
    draw::unmapTransformFeedbackBuffers(ctx);
  // The immediate-mode streams replace whatever vertex buffers were
  // programmed.
  ctx->flags |= kContextFlagVertexBuffersDirty;
  draw::commitVertexArrayChanges(ctx);
  const bool captured = renderModeCaptureDelivers(ctx) &&
                        prepareCapturedDraw(ctx, uint32_t(store.lastWritten[kVertexCountEntry]));
  if (store.records && appendPrimitiveRecord(ctx, PrimitiveRecord{kPrimitiveListEnd, 0, 0})) {
    // The primitives' hardware validation reads the assembly programs'
    // stages, which a load in another context may replace meanwhile.
    const ArbProgramDrawLock programs(ctx);
    if (programs.forgotReplacedStage())
      draw::validateDerivedState(ctx);
    // The immediate-mode streams, not the arrays, feed these draws.
    draw::VertexFetchState* fetch = draw::vertexFetchState(ctx);
    if (fetch) {
      fetch->immediateDraw = 1;
      noteImmediateInputs(store, *fetch);
    }
    draw::drawPrimitiveRecords(ctx);
    if (fetch)
      fetch->immediateDraw = 0;
    if (captured)
      deliverCapturedFlush(ctx);
  }
  p.streamVertexBase += p.uploadedVertexCount;
  if (p.advanceInstanceBase)
    p.streamInstanceBase += 1;
  carryOverPrimitiveVertices(ctx);
  resetVertexStoreAfterFlush(ctx);
}

} // namespace qa
