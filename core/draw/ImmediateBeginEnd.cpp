// glBegin, glEnd and glPrimitiveRestartNV: open and close an
// immediate-mode primitive in the context's vertex store. The first glBegin
// of a batch checks the draw target and the program stages; later ones,
// while primitives are pending, skip both, since every state change in
// between would have flushed them. glEnd only records the primitive's
// vertex range: the primitives wait in the store for the next flush.
// Contexts without the deprecated functions hold the version stubs instead
// (GL_INVALID_OPERATION), the GLES tables neither.
#include "core/arb/ArbDrawUpdate.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/ContextFlush.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/DispatchTable.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawState.h"
#include "core/draw/DrawValidation.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferRendering.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/VertexArrayObject.h"

namespace qa {
namespace {

/// Flag-word bits 0-16 that glBegin replaces: the mode, the continuation
/// of a split primitive and the vertex-source and begin/end bits.
constexpr uint64_t kBeginReplacedBits = 0x1FFFFull;
/// Inside glBegin/glEnd, vertices pending, immediate mode the vertex source.
constexpr uint64_t kBeginSetBits = kContextFlagInsideBeginEnd | kContextFlagPendingVertices |
                                   draw::kFlagImmediateModeUsed;
/// Arrays were the last vertex source.
constexpr uint64_t kFlagArraysUsed = kFlagWordArrayModeUsed;
/// What switching the vertex source from arrays to immediate mode marks.
constexpr uint64_t kFlagArraysToImmediate = 0x40508000ull;
/// Derived state that must be validated even when the begin gate is not
/// met.
constexpr uint64_t kFlagBeginRevalidate = 0x2000000ull;
constexpr uint32_t kRenderModeFeedback = 0x1C01;
constexpr uint32_t kRenderModeSelect = 0x1C02;
constexpr uint32_t kStageFragment = 1u << 4;

uint32_t vertexCount(const ImmediateVertexStore& store) { return uint32_t(store.lastWritten[kVertexCountEntry]); }

bool capturing(const GlContext* ctx) {
  return ctx->renderMode == kRenderModeFeedback || ctx->renderMode == kRenderModeSelect;
}

/// A colour buffer that a draw without a fragment stage cannot write:
/// integer or signed-normalised.
bool unwritableWithoutFragmentStage(const RenderSurface* surface) {
  if (!surface || !surface->format)
    return false;
  const uint16_t type = surface->format->componentType;
  return type == GL_INT || type == GL_UNSIGNED_INT || type == GL_SIGNED_NORMALIZED;
}

/// glBegin step 8: the vertex source switches from arrays, and the
/// derived state the flag word marks is brought up to date; then, unless
/// vertices are pending, the programs are checked for the primitive. Both
/// run under the program table's lock: a load by name in another context
/// may replace a stage or change a program's validity meanwhile.
bool switchToImmediateSource(GlContext* ctx) {
  bool validate;
  if (ctx->flags & ctx->beginGateMask) {
    if (ctx->flags & kFlagArraysUsed) {
      ctx->flags = (ctx->flags & ~kFlagArraysUsed) | kFlagArraysToImmediate;
      immediateStore(ctx).arraysAreVertexSource = 0;
      if (const VertexArrayObject* vao = ctx->vertexArrayBindings.current)
        ctx->vertexArrayBindings.arrayDirtyMask |= vao->enabledMask;
    }
    validate = (ctx->flags & ctx->derivedStateMask) != 0;
  } else {
    validate = (ctx->flags & kFlagBeginRevalidate) != 0;
  }
  // A stage replaced since this context drew is bound again.
  const ArbProgramDrawLock programs(ctx);
  if (validate || programs.forgotReplacedStage())
    draw::validateDerivedState(ctx);
  return (ctx->flags & kContextFlagPendingVertices) || checkBeginProgramState(ctx);
}

/// The flush limit of a primitive of mode begun at the current count.
void limitToWholePrimitives(GlContext* ctx, uint32_t mode) {
  ImmediateVertexStore& store = immediateStore(ctx);
  if (mode == GL_PATCHES)
    store.patchVertices = draw::drawState(ctx).emit.patchVertices;
  const uint32_t count = vertexCount(store);
  const uint32_t room = store.capacity > count ? store.capacity - count : 0;
  store.flushLimit = count + roomForWholePrimitives(mode, room, store.patchVertices);
}

} // namespace

bool checkBeginProgramState(GlContext* ctx) {
  if (!draw::checkProgramStages(ctx))
    return false;
  const draw::DrawProgramBinding& program = draw::drawState(ctx).program;
  if (program.hasProgram && (program.stageMask & kStageFragment))
    return true;
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  if (!framebuffer)
    return true;
  int32_t slots[8];
  const uint32_t count = drawBufferSlotTable(ctx, framebuffer, slots);
  for (uint32_t i = 0; i < count; ++i) {
    if (slots[i] < 0 || slots[i] >= int32_t(kFramebufferSlotCount))
      continue;
    if (unwritableWithoutFragmentStage(framebuffer->state.slots[slots[i]])) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return false;
    }
  }
  return true;
}

void APIENTRY glBegin(GLenum mode) {
  // No lost-context test: glBegin and glEnd go on in a lost context.
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  ImmediateVertexStore& store = immediateStore(ctx);
  const bool pending = (ctx->flags & kContextFlagPendingVertices) != 0;
  if (!pending && !draw::checkDrawTarget(ctx))
    return;
  const bool inside = (ctx->flags & kContextFlagInsideBeginEnd) != 0;
  uint32_t modeError = 0;
  if (!draw::checkMode(ctx, mode, &modeError)) {
    // A refused mode inside an open primitive leaves that primitive, whose
    // glBegin was accepted, to its glEnd: marking it refused would keep
    // the context inside glBegin/glEnd for good.
    if (!inside)
      store.beginError = modeError;
    return;
  }
  if (inside) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  store.beginError = 0;
  draw::notePrimitiveType(ctx, mode);
  // Each captured batch holds one record, so that every record's captured
  // vertices start at its first index.
  if (capturing(ctx) && pending)
    flushPendingPrimitives(ctx);
  if (!switchToImmediateSource(ctx))
    return;
  if (vertexCount(store) < store.flushThreshold)
    store.openPrimitiveStart = vertexCount(store);
  else
    flushPendingPrimitives(ctx);
  ctx->flags = (ctx->flags & ~kBeginReplacedBits) | mode | kBeginSetBits;
  limitToWholePrimitives(ctx, mode);
}

void APIENTRY glEnd() {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  ImmediateVertexStore& store = immediateStore(ctx);
  // A refused glBegin opened nothing: its vertices are dropped.
  if (store.beginError) {
    resetVertexStoreWritePointers(ctx);
    return;
  }
  if (!(ctx->flags & kContextFlagInsideBeginEnd)) {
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

void APIENTRY glPrimitiveRestartNV() {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx)
    return;
  if (!(ctx->flags & kContextFlagInsideBeginEnd)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  // Through the current table, so that debug wrappers see both calls;
  // while a list is compiled (and this call executed by its wrapper) the
  // execution table, since a list records only what the application
  // called: its one glPrimitiveRestartNV node.
  const GLenum mode = GLenum(ctx->flags & kContextFlagPrimitiveModeMask);
  DispatchTable* table = ctx->compilingList != 0 ? ctx->execTable : ctx->dispatch;
  if (!table)
    return;
  table->End();
  table->Begin(mode);
}

} // namespace qa
