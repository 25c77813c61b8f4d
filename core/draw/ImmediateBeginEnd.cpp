// glBegin and glEnd: open and close an immediate-mode primitive in the
// context's vertex store. glBegin checks the mode, refuses a nested
// primitive, notes the mode's primitive class, makes room for whole
// primitives and marks the flag word inside glBegin/glEnd with vertices
// pending; glEnd records the primitive's vertex range for the next flush.
//
// The forms here leave out what needs the parts of the draw front end not
// built yet: the draw-target check before the first primitive, the flush
// that the select and feedback capture asks for, the switch of the derived
// vertex state from arrays, and the check of the current program's stages.
// Contexts without the deprecated functions hold the version stubs instead
// (GL_INVALID_OPERATION), the GLES tables neither.
#include "core/context/ContextFlush.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DrawState.h"
#include "core/draw/DrawValidation.h"
#include "core/draw/ImmediateVertexStore.h"

namespace qa {
namespace {

/// Flag-word bits 0-16 that glBegin replaces: the mode, the continuation
/// of a split primitive and the vertex-source and begin/end bits.
constexpr uint64_t kBeginReplacedBits = 0x1FFFFull;
/// Inside glBegin/glEnd, vertices pending, immediate mode the vertex source.
constexpr uint64_t kBeginSetBits = kContextFlagInsideBeginEnd | kContextFlagPendingVertices |
                                   draw::kFlagImmediateModeUsed;

uint32_t vertexCount(const ImmediateVertexStore& store) { return uint32_t(store.lastWritten[kVertexCountEntry]); }

} // namespace

void APIENTRY glBegin(GLenum mode) {
  // No lost-context test: glBegin and glEnd go on in a lost context.
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  ImmediateVertexStore& store = immediateStore(ctx);
  const bool inside = (ctx->flags & kContextFlagInsideBeginEnd) != 0;
  uint32_t modeError = 0;
  if (!draw::checkMode(ctx, mode, &modeError)) {
    // A refused mode inside an open primitive leaves that primitive, whose
    // glBegin was accepted, to its glEnd.
    if (!inside)
      store.beginRejected = 1;
    return;
  }
  if (inside) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  store.beginRejected = 0;
  draw::notePrimitiveType(ctx, mode);
  if (vertexCount(store) < store.flushLowWater)
    store.openPrimitiveStart = vertexCount(store);
  else
    flushPendingPrimitives(ctx);
  ctx->flags = (ctx->flags & ~kBeginReplacedBits) | mode | kBeginSetBits;
  if (mode == GL_PATCHES)
    store.patchVertices = draw::drawState(ctx).emit.patchVertices;
  const uint32_t count = vertexCount(store);
  const uint32_t room = store.capacityLimit > count ? store.capacityLimit - count : 0;
  store.flushLimit = count + roomForWholePrimitives(mode, room, store.patchVertices);
}

void APIENTRY glEnd() {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  ImmediateVertexStore& store = immediateStore(ctx);
  const bool inside = (ctx->flags & kContextFlagInsideBeginEnd) != 0;
  // A refused glBegin opened nothing: its vertices are dropped.
  if (store.beginRejected) {
    resetVertexStoreWritePointers(ctx);
    return;
  }
  if (!inside) {
    resetVertexStoreWritePointers(ctx);
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  const uint32_t mode = uint32_t(ctx->flags & kContextFlagPrimitiveModeMask);
  if (mode == GL_LINE_LOOP && (ctx->flags & kPrimitiveContinuesSplit))
    completeSplitLineLoop(ctx);
  const uint32_t count = vertexCount(store);
  if (count > store.openPrimitiveStart)
    appendPrimitiveRecord(ctx, PrimitiveRecord{uint32_t(ctx->flags), store.openPrimitiveStart,
                                               count - store.openPrimitiveStart});
  // The primitive waits in the store for the next flush.
  ctx->flags &= ~kContextFlagInsideBeginEnd;
}

} // namespace qa
