// The setter steps shared by the state setters and the viewport store.
#include "core/draw/StateSetters.h"

#include "core/context/ContextDefaults.h"
#include "core/context/ContextFlush.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/NeighbourServices.h"

#include <algorithm>

namespace qa {

// Runs the opening steps of a state setter from a table row picked by its prologue kind: context
// lookup, glBegin/glEnd refusal, then the vertex flush. A setter that gets a null context must
// stop without storing anything. The viewport store stands apart and works on a context its caller
// already holds.
bool refuseInsideBeginEnd(GlContext* ctx) {
  if ((ctx->flags & kContextFlagInsideBeginEnd) == 0)
    return false;
  recordGlError(ctx, GL_INVALID_OPERATION);
  return true;
}

void flushPendingVertices(GlContext* ctx) {
  if (ctx->flags & kContextFlagPendingVertices)
    flushPendingPrimitives(ctx);
}

namespace {

// Rows must keep the enumerators' order, or a setter silently runs another kind's steps.
struct PrologueSteps {
  bool testLost;
  bool testBeginEnd;
  bool flush;
};

/// Indexed by SetterPrologue.
constexpr PrologueSteps kPrologueSteps[] = {
    {true, true, true},    // Full
    {false, true, true},   // NoLostTest
    {true, true, false},   // NoFlush
    {false, true, false},  // BeginEndOnly
    {true, false, false},  // ArgumentFirst
    {false, false, false}, // ArgumentFirstNoLostTest
};

} // namespace

GlContext* beginStateSetter(SetterPrologue prologue) {
  const PrologueSteps& steps = kPrologueSteps[uint32_t(prologue)];
  GlContext* ctx = steps.testLost ? getLiveCurrentContext() : getCurrentContextOrDummy();
  // The table flag comes first because the refusal records its error as it tests; for
  // ArgumentFirst the short circuit leaves the error state untouched.
  if (!ctx || (steps.testBeginEnd && refuseInsideBeginEnd(ctx)))
    return nullptr;
  // Comes after the refusals, so a refused call draws nothing.
  if (steps.flush)
    flushPendingVertices(ctx);
  return ctx;
}

void setViewportIndexed(GlContext* ctx, uint32_t index, float x, float y, float width, float height) {
  // The index is unsigned, so this one comparison bounds the array access below.
  if (index >= kViewportCount) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  storeViewportRecord(ctx->raster.viewports[index], x, y, width, height);
}

} // namespace qa
