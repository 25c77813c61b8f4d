// The context's name tables: creation, sharing and release.
#include "core/context/ContextSharing.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ResetPolling.h"
#include "core/context/Settings.h"

namespace qa {
namespace {

// Gives a context its own name tables and lets a new context swap its still nameless ones for
// those of a share context. Each table counts its users: sharing raises the count, releasing a
// slot lowers it, and the release that reaches zero frees the table. shareObjectTables makes its
// refusals before it touches a table, then raises the counts, drops the new context's own tables
// and copies the pointers.
void createTable(GlContext* ctx, ObjectNameTable*& slot, NameSpace space) {
  slot = createNameTable(space, settings().OGL_maxDirectNamesDbaseSize);
  if (!slot)
    recordGlError(ctx, GL_OUT_OF_MEMORY);
}

// Name 0 is a real entry of the table, so the default object is found like a named one. When the
// table is missing or the insert fails, currentTransformFeedback is not set.
void createDefaultTransformFeedback(GlContext* ctx) {
  ObjectNameTable* table = ctx->transformFeedbackTable;
  if (!table || !insertNewObject(table, ctx, getTransformFeedbackFactoryOps(), 0)) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  ctx->currentTransformFeedback = static_cast<TransformFeedbackObject*>(findObject(table, 0));
  ctx->gpuWrittenVertexBuffersFlushed = 1;
  ctx->streamOutputDefaultProgrammed = 0;
}

bool holdsNames(const ObjectNameTable* table) { return table && table->usedRanges; }

void shareTable(ObjectNameTable* table) {
  if (!table)
    return;
  ++table->shareCount;
  table->shared = 1;
  // A table without a mutex gets the global one as soon as a second context can reach it.
  if (!table->mutex)
    table->mutex = nameTableMutex;
}

// The new context's slots that take the share context's tables in every
// share, with the share context's tables beside them.
struct SharedSlots {
  ObjectNameTable** slots[6];
};

// The texture table must stay at index 0: shareObjectTables releases that slot with
// releaseTextureTable and loops over 1 to 5 for the rest.
SharedSlots alwaysSharedSlots(GlContext* ctx) {
  return {{&ctx->textureTable, &ctx->samplerTable, &ctx->arbProgramTable, &ctx->bufferTable,
           &ctx->renderbufferTable, &ctx->syncTable}};
}

} // namespace

void createContextNameTables(GlContext* ctx) {
  createTable(ctx, ctx->samplerTable, NameSpace::Sampler);
  createTable(ctx, ctx->textureTable, NameSpace::Texture);
  if (!ctx->version.gles)
    createTable(ctx, ctx->displayListTable, NameSpace::DisplayList);
  createTable(ctx, ctx->arbProgramTable, NameSpace::ArbProgram);
  createTable(ctx, ctx->bufferTable, NameSpace::Buffer);
  createTable(ctx, ctx->vertexArrayTable, NameSpace::VertexArray);
  createTable(ctx, ctx->transformFeedbackTable, NameSpace::TransformFeedback);
  createDefaultTransformFeedback(ctx);
  createTable(ctx, ctx->framebufferTable, NameSpace::Framebuffer);
  createTable(ctx, ctx->renderbufferTable, NameSpace::Renderbuffer);
  createTable(ctx, ctx->syncTable, NameSpace::Sync);
  createTable(ctx, ctx->queryTable, NameSpace::Query);
  createTable(ctx, ctx->perfQueryTable, NameSpace::PerfQuery);
}

int32_t shareObjectTables(GlContext* shareCtx, GlContext* ctx) {
  if (shareCtx == ctx)
    return ShareDone;
  if (shareCtx->version.loseContextOnReset != ctx->version.loseContextOnReset)
    return ShareResetStrategyDiffers;
  DriverMutexLock lock(nameTableMutex);
  // Display lists and framebuffers are taken over only from a desktop share context; vertex
  // arrays, transform feedback and queries stay with each context.
  const bool desktopShare = !shareCtx->version.gles;
  SharedSlots own = alwaysSharedSlots(ctx);
  for (ObjectNameTable** slot : own.slots)
    if (holdsNames(*slot))
      return ShareNamesInUse;
  if (desktopShare && (holdsNames(ctx->displayListTable) || holdsNames(ctx->framebufferTable)))
    return ShareNamesInUse;
  // Joining the share context's reset group needs room; get it before
  // anything changes so that a refusal leaves both contexts as they were.
  if (shareCtx->resetPoller && !reserveResetGroupMember(shareCtx->resetPoller))
    return ShareOutOfMemory;

  if (desktopShare) {
    shareTable(shareCtx->displayListTable);
    shareTable(shareCtx->framebufferTable);
  }
  shareGlslNameTable(shareCtx->glslTableCell, ctx);
  SharedSlots theirs = alwaysSharedSlots(shareCtx);
  // A table with one user goes from 1 to 2 here, so whichever context releases it first leaves 1
  // and the other keeps it.
  for (ObjectNameTable** slot : theirs.slots)
    shareTable(*slot);
  releaseTextureTable(ctx, ctx->textureTable);
  for (int i = 1; i < 6; ++i)
    releaseNameTable(ctx, *own.slots[i]);
  for (int i = 0; i < 6; ++i)
    *own.slots[i] = *theirs.slots[i];
  if (desktopShare) {
    releaseNameTable(ctx, ctx->displayListTable);
    ctx->displayListTable = shareCtx->displayListTable;
  }
  if (shareCtx->resetPoller)
    joinResetGroup(shareCtx, ctx);
  if (desktopShare) {
    releaseNameTable(ctx, ctx->framebufferTable);
    ctx->framebufferTable = shareCtx->framebufferTable;
  }
  shareCtx->sharesObjects = 1;
  ctx->sharesObjects = 1;
  return ShareDone;
}

void releaseNameTable(GlContext* ctx, ObjectNameTable*& slot) {
  ObjectNameTable* table = slot;
  // The slot is emptied before the table goes, so code run by the teardown cannot reach a dying
  // table through it.
  slot = nullptr;
  if (table && --table->shareCount == 0)
    destroyNameTable(ctx, table);
}

void releaseTextureTable(GlContext* ctx, ObjectNameTable*& slot) {
  ObjectNameTable* table = slot;
  slot = nullptr;
  if (table && --table->shareCount == 0)
    clearTextureTable(table, ctx);
}

void clearTextureTable(ObjectNameTable* table, GlContext* ctx) {
  for (uint32_t bucket = 0; bucket < table->bucketCount; ++bucket) {
    // The head is read again on each pass and unlinked before its reference is dropped, so the
    // bucket never points at an object that may be gone.
    while (NamedObjectHeader* object = table->buckets[bucket]) {
      table->buckets[bucket] = object->next;
      object->next = nullptr;
      --table->objectCount;
      releaseTableReference(ctx, NameSpace::Texture, object);
    }
  }
  // No object is left: this frees the buckets, ranges and labels.
  destroyNameTable(ctx, table);
}

} // namespace qa
