// flushPendingPrimitives: the immediate-mode primitives collected in the
// context's vertex store are drawn before state they must not see
// changes, and the store is handed back keeping only what a primitive
// still open inside glBegin/glEnd needs.
#include "core/context/ContextFlush.h"
#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/draw/DrawEmission.h"
#include "core/draw/DrawFrontEnd.h"
#include "core/draw/DrawState.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/draw/VertexFetch.h"
#include "core/draw/VertexStoreCarryOver.h"
#include "core/resources/TransformFeedbackObject.h"
#include "core/resources/VertexArrayObject.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace qa {
namespace {

/// The store after a flush: no recorded primitive, only the carried-over
/// vertices, the flush limit of the settings, the current values written
/// back into element 0 of their streams. Outside glBegin/glEnd nothing is
/// pending any more and the store is empty.
void resetVertexStoreAfterFlush(GlContext* ctx) {
  ImmediateVertexStore& store = immediateStore(ctx);
  store.flushLimit = computeVertexStoreSizing(settings()).flushLimit;
  store.openPrimitiveStart = 0;
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    // The carried-over vertices stay; only the drawn records go.
    store.recordCursor = store.records;
#if defined(__SANITIZE_ADDRESS__)
    if (store.records)
      ASAN_POISON_MEMORY_REGION(store.records, size_t(store.recordEnd - store.records) * sizeof(PrimitiveRecord));
#endif
  } else {
    ctx->flags &= ~kContextFlagPendingVertices;
    resetVertexStoreWritePointers(ctx);
  }
  writeBackDirtyAttributes(ctx);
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
  if (store.records && appendPrimitiveRecord(ctx, PrimitiveRecord{kPrimitiveListEnd, 0, 0})) {
    // The immediate-mode streams, not the arrays, feed these draws.
    draw::VertexFetchState* fetch = draw::vertexFetchState(ctx);
    if (fetch)
      fetch->immediateDraw = 1;
    draw::drawPrimitiveRecords(ctx);
    if (fetch)
      fetch->immediateDraw = 0;
  }
  p.streamVertexBase += p.uploadedVertexCount;
  if (p.advanceInstanceBase)
    p.streamInstanceBase += 1;
  carryOverPrimitiveVertices(ctx);
  resetVertexStoreAfterFlush(ctx);
}

} // namespace qa
