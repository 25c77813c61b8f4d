// The query manager: the factory of the context's query objects, the
// active slots, begin and end, and the stream-output statistics switch.
#include "core/queries/QueryManager.h"

#include "core/context/ContextSharing.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/Settings.h"
#include "core/draw/DrawGpuState.h"
#include "core/queries/QueryWorkarounds.h"
#include "core/resources/TransformFeedbackObject.h"
#include "hw/StreamOutputHooks.h"

#include <GL/glcorearb.h>

#include <cstdlib>
#include <new>

namespace qa {
namespace {

bool occlusionFamily(uint32_t target) {
  return target == GL_SAMPLES_PASSED || target == GL_ANY_SAMPLES_PASSED ||
         target == GL_ANY_SAMPLES_PASSED_CONSERVATIVE;
}

bool primitiveTarget(uint32_t target) {
  return target == GL_PRIMITIVES_GENERATED || target == GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN;
}

bool transformFeedbackActive(const GlContext* ctx) {
  const TransformFeedbackObject* bound = ctx->currentTransformFeedback;
  return bound && bound->state == kTransformFeedbackActive;
}

/// The next draw sends the state an occlusion query changes again, on
/// platforms that need it.
void markOcclusionState(GlContext* ctx) {
  GpuContextState* gpu = draw::gpuState(ctx);
  if (gpu && hasQueryWorkaround(*gpu, QueryWorkaround::DirtyStateOnOcclusionQuery))
    gpu->hardware.dirty.pipelineDirty |= kPipelineDirtySampleShading;
}

/// Primitives are counted only while the stream-output statistics run;
/// without transform feedback the default declaration turns them on. It is
/// programmed again only when another declaration replaced it: the state
/// already holds it otherwise, and every command that overwrites it on the
/// GPU marks it to be sent again.
void enableQueryStatistics(GlContext* ctx) {
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu || transformFeedbackActive(ctx))
    return;
  if (!gpu->hardware.defaultStreamOutputProgrammed)
    setupHwStreamOutputDefault(*gpu);
  enableHwStreamOutput(*gpu);
}

void disableQueryStatistics(GlContext* ctx) {
  GpuContextState* gpu = draw::gpuState(ctx);
  if (gpu && !transformFeedbackActive(ctx))
    disableHwStreamOutput(*gpu);
}

/// Clears an object's active flag and drops the reference it held.
void deactivate(GlContext* ctx, QueryObject* object) {
  if (!object->active)
    return;
  object->active = false;
  releaseQueryObject(ctx, object);
}

} // namespace

NamedObjectHeader* QueryManager::create(GlContext*, uint32_t name) {
  auto* object = static_cast<QueryObject*>(std::calloc(1, sizeof(QueryObject)));
  if (!object)
    return nullptr;
  new (object) QueryObject();
  object->next = nullptr;
  object->name = name;
  object->factory = this;
  object->refCount.store(1, std::memory_order_relaxed);
  object->label = nullptr;
  object->active = false;
  object->target = pendingTarget;
  object->hw.init(pendingTarget, primitiveTarget(pendingTarget) ? int32_t(pendingIndex) : 0);
  return object;
}

void QueryManager::destroy(GlContext* ctx, NamedObjectHeader* header) {
  auto* object = static_cast<QueryObject*>(header);
  object->hw.release(ctx);
  std::free(object->label);
  object->~QueryObject();
  std::free(object);
}

QueryObject* QueryManager::findQuery(uint32_t name) const {
  return static_cast<QueryObject*>(findObject(nameTable, name));
}

QueryObject** QueryManager::slotOf(uint32_t target, uint32_t index) {
  if (occlusionFamily(target))
    return &occlusionSlot;
  switch (target) {
  case GL_TIME_ELAPSED:
    return &timeElapsedSlot;
  case GL_PRIMITIVES_GENERATED:
    return &streamSlots[index % kQueryStreamCount];
  case GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN:
    return &streamSlots[kQueryStreamCount + index % kQueryStreamCount];
  default:
    return nullptr;
  }
}

QueryObject* QueryManager::activeQuery(uint32_t target, uint32_t index) {
  QueryObject** slot = slotOf(target, index);
  if (!slot || !*slot)
    return nullptr;
  if (occlusionFamily(target) && (*slot)->target != target)
    return nullptr;
  return *slot;
}

void QueryManager::beginQuery(GlContext* ctx, uint32_t target, uint32_t index, uint32_t name,
                              QueryObject* object) {
  pendingTarget = target;
  pendingIndex = index;
  if (object && object->target != target) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (!object) {
    insertNewObject(nameTable, ctx, this, name);
    object = findQuery(name);
    if (!object) {
      recordGlError(ctx, GL_OUT_OF_MEMORY);
      return;
    }
  }
  // The slot's reference and the active flag's are taken in one step, as
  // the end drops them together.
  retainObject(object, object->active ? 1 : 2);
  object->active = true;
  if (QueryObject** slot = slotOf(target, index)) {
    *slot = object;
    if (occlusionFamily(target))
      markOcclusionState(ctx);
  }
  if (!object->hw.begin(ctx))
    recordGlError(ctx, GL_OUT_OF_MEMORY);
  if (target == GL_TIMESTAMP) {
    object->active = false;
    if (!object->hw.end(ctx))
      recordGlError(ctx, GL_OUT_OF_MEMORY);
    releaseObjectReference(ctx, object, 2);
  }
  if (!settings().OGL_hwStatsAlwaysOn && countingQueryActive())
    enableQueryStatistics(ctx);
}

void QueryManager::endQuery(GlContext* ctx, QueryObject* object, uint32_t target, uint32_t index) {
  // The slot's reference and, unless it was already dropped, the active
  // flag's go in one step after the end is written.
  const int32_t held = object->active ? 2 : 1;
  object->active = false;
  if (!object->hw.end(ctx))
    recordGlError(ctx, GL_OUT_OF_MEMORY);
  *slotOf(target, index) = nullptr;
  releaseObjectReference(ctx, object, held);
  if (occlusionFamily(target))
    markOcclusionState(ctx);
  if (!settings().OGL_hwStatsAlwaysOn && !countingQueryActive())
    disableQueryStatistics(ctx);
}

void releaseQueryObject(GlContext* ctx, QueryObject* object) { releaseObjectReference(ctx, object); }

void createQueryManager(GlContext* ctx) {
  auto* manager = new (std::nothrow) QueryManager();
  if (!manager) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  manager->nameTable = ctx->queryTable;
  ctx->queryManager = manager;
}

void destroyQueryManager(GlContext* ctx) {
  QueryManager* manager = ctx->queryManager;
  if (manager) {
    // An active query's own reference goes too, so that nothing outlives
    // the context; the GPU work it began is not ended.
    QueryObject** slots[] = {&manager->occlusionSlot, &manager->timeElapsedSlot};
    for (QueryObject** slot : slots)
      if (QueryObject* object = *slot) {
        *slot = nullptr;
        deactivate(ctx, object);
        releaseQueryObject(ctx, object);
      }
    for (QueryObject*& slot : manager->streamSlots)
      if (QueryObject* object = slot) {
        slot = nullptr;
        deactivate(ctx, object);
        releaseQueryObject(ctx, object);
      }
    if (QueryObject* object = manager->conditionalRenderQuery) {
      manager->conditionalRenderQuery = nullptr;
      releaseQueryObject(ctx, object);
    }
  }
  // The table's objects are ended by their factory, the manager: the table
  // goes first.
  releaseNameTable(ctx, ctx->queryTable);
  delete manager;
  ctx->queryManager = nullptr;
}

} // namespace qa
