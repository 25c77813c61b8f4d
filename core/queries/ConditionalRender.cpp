// Conditional rendering: glBeginConditionalRender and
// glEndConditionalRender, the GPU predicate that predicated draws and
// dispatches test, and the CPU test of the work GL cannot predicate on the
// GPU (clears, blits, pixel operations).
//
// Draws are never tested on the CPU: every primitive and walker written
// while a query is followed carries the predicate bit, and the GPU drops it
// when the query's end word equals its begin word. A wait-mode begin also
// writes a serial after the GPU's depth work, so that what was drawn before
// it is counted before the predicate loads the record.
#include "core/context/ContextFlush.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/draw/RegisterCommands.h"
#include "core/queries/QueryManager.h"
#include "core/queries/QueryWorkarounds.h"
#include "device/CommandBuffer.h"
#include "hw/BatchProgram.h"
#include "hw/GpuContextState.h"
#include "hw/KernelPort.h"
#include "hw/PipeControl.h"

#include <GL/glcorearb.h>

namespace qa {
namespace {

constexpr uint32_t kPredicateSource0Register = 0x2400;
constexpr uint32_t kPredicateSource1Register = 0x2408;
/// The predicate command: load inverted (bits 7:6 = 3), set (bits 4:3 = 0),
/// sources equal (bits 1:0 = 2); true, and predicated work runs, when the
/// two sources differ.
constexpr uint32_t kPredicateLoadInvertedSetOnEqual = 0x060000C2;
/// The room the predicate sequence keeps free in the batch.
constexpr uint32_t kConditionalBatchReserveBytes = 4096;

bool waitMode(uint32_t mode) { return mode == GL_QUERY_WAIT || mode == GL_QUERY_BY_REGION_WAIT; }

bool occlusionTarget(uint32_t target) {
  return target == GL_SAMPLES_PASSED || target == GL_ANY_SAMPLES_PASSED ||
         target == GL_ANY_SAMPLES_PASSED_CONSERVATIVE;
}

/// Flushes the batch when fewer than 4,096 bytes are left.
void keepBatchRoom(GpuContextState& gpu) {
  IndirectStateManager& ism = gpu.indirectState;
  ism.segment.nearlyFull = !(ism.segment.len + kConditionalBatchReserveBytes < ism.segment.capacity);
  if (ism.segment.nearlyFull)
    flushBatch(gpu);
}

/// The wait-mode serial: a depth-cache flush and command-streamer stall
/// whose post-sync write puts the taken serial where the driver reads how
/// far the GPU has come.
void emitWaitModeSerial(GpuContextState& gpu) {
  keepBatchRoom(gpu);
  emitQuerySerialWrite(gpu, kPipeControlDepthCacheFlush | kPipeControlCommandStreamerStall);
}

/// The emitters' predicate bit follows the followed query.
void setPredicatedDraws(GlContext* ctx, bool on) { draw::drawState(ctx).emit.conditionalRenderActive = on ? 1 : 0; }

} // namespace

void QueryHwState::loadPredicate(GlContext* ctx) {
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu)
    return;
  keepBatchRoom(*gpu);
  draw::emitLoadRegisterFromBuffer(*gpu, resultBuffer, kPredicateSource0Register, kQueryEndWord * 8, false);
  draw::emitLoadRegisterFromBuffer(*gpu, resultBuffer, kPredicateSource1Register, kQueryBeginWord * 8, false);
  const uint32_t predicate = kPredicateLoadInvertedSetOnEqual;
  emitDwords(*gpu, &predicate, 1);
}

uint32_t QueryManager::beginConditionalRender(GlContext* ctx, uint32_t name, uint32_t mode) {
  if (mode < GL_QUERY_WAIT || mode > GL_QUERY_BY_REGION_NO_WAIT)
    return GL_INVALID_ENUM;
  if (conditionalRenderQuery)
    return GL_INVALID_OPERATION;
  QueryObject* object = findQuery(name);
  if (!object)
    return GL_INVALID_VALUE;
  if (object->active || !occlusionTarget(object->target))
    return GL_INVALID_OPERATION;
  conditionalRenderMode = mode;
  retainObject(object);
  conditionalRenderQuery = object;
  setPredicatedDraws(ctx, true);
  if (!waitMode(mode)) {
    conditionalRenderState = kConditionalLeftToGpu;
  } else {
    if (GpuContextState* gpu = draw::gpuState(ctx))
      emitWaitModeSerial(*gpu);
    conditionalRenderState = kConditionalRender;
  }
  object->hw.loadPredicate(ctx);
  return 0;
}

uint32_t QueryManager::endConditionalRender(GlContext* ctx) {
  conditionalRenderState = kConditionalRender;
  QueryObject* object = conditionalRenderQuery;
  if (!object)
    return GL_INVALID_OPERATION;
  conditionalRenderQuery = nullptr;
  setPredicatedDraws(ctx, false);
  releaseQueryObject(ctx, object);
  return 0;
}

bool isConditionalRenderPassing(GlContext* ctx) {
  QueryManager& manager = *ctx->queryManager;
  QueryHwState& hw = manager.conditionalRenderQuery->hw;
  if (!waitMode(manager.conditionalRenderMode) && !hw.pollAvailable(ctx))
    return true;
  const bool passed = hw.waitResult(ctx) != 0;
  manager.conditionalRenderState = passed ? kConditionalRender : kConditionalSkip;
  return passed;
}

bool conditionalRenderAllows(GlContext* ctx) {
  QueryManager* manager = ctx->queryManager;
  if (!manager || !manager->conditionalRenderQuery)
    return true;
  manager->conditionalRenderState = kConditionalLeftToGpu;
  return isConditionalRenderPassing(ctx);
}

bool conditionalRenderSkips(const GlContext* ctx) {
  const QueryManager* manager = ctx->queryManager;
  return manager && manager->conditionalRenderQuery && manager->conditionalRenderState == kConditionalSkip;
}

namespace {

/// The prologue both entry points share: outside glBegin/glEnd, with the
/// pending immediate-mode primitives drawn first, as they were issued
/// before the change.
GlContext* conditionalRenderContext() {
  GlContext* ctx = getLiveContextOutsideBeginEnd();
  if (!ctx || !ctx->queryManager)
    return nullptr;
  if (ctx->flags & kContextFlagPendingVertices)
    flushPendingPrimitives(ctx);
  return ctx;
}

} // namespace

void APIENTRY glBeginConditionalRender(GLuint id, GLenum mode) {
  GlContext* ctx = conditionalRenderContext();
  if (!ctx)
    return;
  if (const uint32_t error = ctx->queryManager->beginConditionalRender(ctx, id, mode))
    recordGlError(ctx, error);
}

void APIENTRY glEndConditionalRender() {
  GlContext* ctx = conditionalRenderContext();
  if (!ctx)
    return;
  if (const uint32_t error = ctx->queryManager->endConditionalRender(ctx))
    recordGlError(ctx, error);
}

} // namespace qa
