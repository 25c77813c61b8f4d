// Destruction of GL contexts.
#include "core/context/ContextCreation.h"

#include "core/arb/ArbParseState.h"
#include "core/context/CompilerServices.h"
#include "core/context/ContextSharing.h"
#include "core/context/ContextSubObjects.h"
#include "core/context/CurrentContext.h"
#include "core/context/DriverGlobals.h"
#include "core/context/GlContext.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/HardwareServices.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ResetPolling.h"
#include "core/glsl/DefaultPrograms.h"
#include "core/glsl/PipelineManager.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProvokingVertexStage.h"
#include "core/queries/PerfQueryManager.h"
#include "core/queries/QueryManager.h"
#include "core/resources/BindlessHandles.h"

#include <atomic>
#include <cstdlib>

namespace qa {

// Takes a context apart in a fixed order: destroyGlContext stops reset polling and corrects the
// context count, then, under globalShaderMutex, drops bindings, name tables, queries, programs and
// the hardware half, and finally the members and the context's own memory. The helpers before it
// each end one group of state and mostly null the pointers they release, so later steps see them
// gone. kernelDevice steers two of the steps: whether the context was counted, and whether there
// is a hardware half to release.
extern int32_t gContextCount;

namespace {

void uncountContext() {
  DriverMutexLock lock(contextCountMutex);
  --gContextCount;
}

// A framebuffer whose last reference was the binding is emptied and handed
// to its owner; one without an owner has no one else to end it, so it is
// ended here.
void releaseFramebufferBinding(GlContext* ctx, Framebuffer*& binding) {
  Framebuffer* framebuffer = binding;
  // The parameter refers to the context's own field, so the binding is already empty when the
  // detaching and owner code runs.
  binding = nullptr;
  // fetch_sub returns the count before the subtraction: 2 leaves the framebuffer to its other
  // holder, 1 means this was the last reference. The acquire-release order makes writes by earlier
  // holders visible before the teardown.
  if (!framebuffer || framebuffer->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
    return;
  framebuffer->detachAllSlots(ctx);
  if (FramebufferOwner* owner = framebuffer->owner)
    owner->framebufferReleased(owner, ctx, framebuffer);
  else
    framebuffer->factory->destroy(ctx, framebuffer);
}

void releaseTransformFeedbackTable(GlContext* ctx) {
  ObjectNameTable* table = ctx->transformFeedbackTable;
  ctx->transformFeedbackTable = nullptr;
  // Drops this context's share. With shareCount 2 it falls to 1 and the objects stay for the other
  // sharer; the last one empties the table.
  if (!table || --table->shareCount != 0)
    return;
  for (uint32_t bucket = 0; bucket < table->bucketCount; ++bucket) {
    while (NamedObjectHeader* object = table->buckets[bucket]) {
      // The head is unlinked before its release, because the release may end the object and its
      // next pointer with it.
      table->buckets[bucket] = object->next;
      --table->objectCount;
      releaseTransformFeedbackObject(ctx, static_cast<TransformFeedbackObject*>(object));
    }
  }
  destroyNameTable(ctx, table);
}

void releaseNameTables(GlContext* ctx) {
  if (ctx->framebufferTable)
    deleteObjectNames(ctx->framebufferTable, ctx, 0, 1);
  releaseNameTable(ctx, ctx->displayListTable);
  releaseTextureTable(ctx, ctx->textureTable);
  releaseNameTable(ctx, ctx->arbProgramTable);
  releaseNameTable(ctx, ctx->samplerTable);
  releaseNameTable(ctx, ctx->vertexArrayTable);
  releaseNameTable(ctx, ctx->bufferTable);
  releaseNameTable(ctx, ctx->framebufferTable);
  releaseNameTable(ctx, ctx->renderbufferTable);
  releaseNameTable(ctx, ctx->syncTable);
  // The last draw, the binding and the table can refer to the same object, so each gives up its
  // own reference, the table last.
  releaseTransformFeedbackObject(ctx, ctx->lastDrawTransformFeedback);
  ctx->lastDrawTransformFeedback = nullptr;
  // A named bound object holds a binding reference; the name-0 one none.
  TransformFeedbackObject* bound = ctx->currentTransformFeedback;
  ctx->currentTransformFeedback = nullptr;
  if (bound && bound->name != 0)
    releaseTransformFeedbackObject(ctx, bound);
  releaseTransformFeedbackTable(ctx);
}

// The query code releases its managers and their tables.
void destroyQueryManagers(GlContext* ctx) {
  destroyQueryManager(ctx);
  teardownPerfQueries(ctx);
}

void releaseProgramObjects(GlContext* ctx) {
  releaseDefaultPrograms(ctx);
  releaseProvokingVertexPrograms(ctx);
  std::free(ctx->shaderManager);
  ctx->shaderManager = nullptr;
  destroyProgramManager(ctx, ctx->programManager);
  ctx->programManager = nullptr;
  destroyPipelineManager(ctx, ctx->pipelineManager);
  ctx->pipelineManager = nullptr;
  destroyGlslNameTable(ctx, ctx->glslTableCell);
  std::free(ctx->uniformUploadState);
  ctx->uniformUploadState = nullptr;
}

void releaseHardwareContextState(GlContext* ctx) {
  // Runs before the device check, so a context that never got a kernel device still gives up its
  // stream stores.
  releaseContextStreamStores(ctx);
  if (!ctx->kernelDevice)
    return;
  hardwareContextOps().release(ctx);
  // From here on the context counts as having no hardware half, and flushContextRendering returns
  // at once. The count check in destroyGlContext reads this pointer, so it has to come earlier.
  ctx->kernelDevice = nullptr;
}

// The compiler context is released with the dying context current.
void destroyCompileState(GlContext* ctx) {
  if (ctx->shaderCompilerContext) {
    CurrentContextTls& tls = currentContextTls();
    // The calling thread may have a different context current, or none, so its pointer is saved
    // and put back afterwards.
    GlContext* previous = tls.currentContext;
    tls.currentContext = ctx;
    contextCompilerOps().destroyCompiler(ctx->shaderCompilerContext);
    ctx->shaderCompilerContext = nullptr;
    tls.currentContext = previous;
  }
}

void releaseDispatchCopies(GlContext* ctx) {
  std::free(ctx->execTable);
  std::free(ctx->saveTable);
  std::free(ctx->compileExecTable);
  ctx->execTable = ctx->saveTable = ctx->compileExecTable = nullptr;
}

} // namespace

// Needs a non-null ctx, which is gone on return. The result is true on every path.
bool destroyGlContext(GlContext* ctx) {
  if (ctx->resetPoller) {
    unregisterResetPolling(ctx->resetPoller, ctx);
    ctx->resetPoller = nullptr;
  }
  // Only a context that got as far as its command buffer was counted.
  if (ctx->kernelDevice)
    uncountContext();
  // Held until the function returns. contextCountMutex is taken again below while this is held, so
  // code that takes both in the opposite order can deadlock.
  DriverMutexLock shaderLock(globalShaderMutex);
  releaseCmaaObjects(ctx);
  releaseInternalPipelines(ctx);
  destroyContextStateDefaults(ctx);
  // If one framebuffer is bound for both drawing and reading, with a count of 2, the first call
  // lowers it to 1 and the second ends it.
  releaseFramebufferBinding(ctx, ctx->drawFramebuffer);
  releaseFramebufferBinding(ctx, ctx->readFramebuffer);
  if (ctx->boundRenderbuffer) {
    releaseRenderbuffer(ctx->boundRenderbuffer, ctx);
    ctx->boundRenderbuffer = nullptr;
  }
  // The handles' references go while the objects' tables still exist.
  destroyBindlessHandleTable(ctx, ctx->bindlessHandleTable);
  releaseNameTables(ctx);
  destroyQueryManagers(ctx);
  releaseProgramObjects(ctx);
  // This buffer is destroyed directly, while kernelDevice is still set; the next step clears it.
  if (ctx->defaultBufferObject) {
    destroyBufferObject(ctx, ctx->defaultBufferObject);
    ctx->defaultBufferObject = nullptr;
  }
  releaseHardwareContextState(ctx);
  destroyCompileState(ctx);
  releaseCreationSubObjects(ctx);
  releaseDispatchCopies(ctx);
  {
    // The inner block frees the lock before the members go. Names are the index plus one, so
    // contextIndex 0 is removed as name 1.
    DriverMutexLock countLock(contextCountMutex);
    // Contexts left at unload may outlive the table.
    if (ObjectNameTable* table = getContextIndexTable())
      deleteObjectNames(table, ctx, ctx->contextIndex + 1, 1);
  }
  destroyContextMembers(ctx);
  freeGlContext(ctx);
  return true;
}

void destroyContextMembers(GlContext* ctx) {
  // When called from destroyGlContext, release has already run for a context with a device, and
  // kernelDevice is null by now.
  hardwareContextOps().destroy(ctx);
  while (ctx->pendingClientAllocationCount > 0) {
    // Pops from the end: a count of 3 frees entries 2, 1 and 0. Lowering the count first keeps
    // freed slots outside the counted range.
    uint32_t last = --ctx->pendingClientAllocationCount;
    std::free(ctx->pendingClientAllocations[last]);
    ctx->pendingClientAllocations[last] = nullptr;
  }
  releaseArbLexer(ctx->arbLexer);
  if (ctx->arbParseState)
    ctx->arbParseState->release();
  ctx->arbParseState = nullptr;
  // Counterpart of initExtensionTable in initContextInfo.
  destroyExtensionTable(ctx->info.extensions);
}

} // namespace qa
