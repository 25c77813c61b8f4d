// Destruction of GL contexts, and the per-index values that outlive them.
#include "core/context/ContextCreation.h"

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

#include <atomic>
#include <cstdlib>

namespace qa {

extern int32_t gContextCount;

namespace {

constexpr uint32_t kDirectIndexValues = 64;
constexpr uint32_t kIndexValueChains = 16;

struct IndexValueNode {
  uint32_t index;
  uint64_t value;
  std::atomic<IndexValueNode*> next;
};

// Written only by destruction, under the shader mutex; read by creation.
// Nodes are published with an atomic store into the chain's null end, so a
// reader sees either no node or a complete one.
std::atomic<uint64_t> gDirectIndexValues[kDirectIndexValues];
std::atomic<IndexValueNode*> gIndexValueChains[kIndexValueChains];

IndexValueNode* findIndexNode(uint32_t index) {
  for (IndexValueNode* node = gIndexValueChains[index % kIndexValueChains].load(
           std::memory_order_acquire);
       node; node = node->next.load(std::memory_order_acquire))
    if (node->index == index)
      return node;
  return nullptr;
}

void storePerIndexValue(uint32_t index, uint64_t value) {
  if (index < kDirectIndexValues) {
    gDirectIndexValues[index].store(value, std::memory_order_release);
    return;
  }
  if (IndexValueNode* node = findIndexNode(index)) {
    __atomic_store_n(&node->value, value, __ATOMIC_RELEASE);
    return;
  }
  IndexValueNode* node = static_cast<IndexValueNode*>(std::calloc(1, sizeof(IndexValueNode)));
  if (!node)
    return;
  node->index = index;
  node->value = value;
  std::atomic<IndexValueNode*>* end = &gIndexValueChains[index % kIndexValueChains];
  while (IndexValueNode* next = end->load(std::memory_order_acquire))
    end = &next->next;
  end->store(node, std::memory_order_release);
}

void uncountContext() {
  DriverMutexLock lock(contextCountMutex);
  --gContextCount;
}

void releaseFramebufferBinding(GlContext* ctx, Framebuffer*& binding) {
  Framebuffer* framebuffer = binding;
  binding = nullptr;
  if (!framebuffer || framebuffer->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
    return;
  detachAllFramebufferSlots(ctx, framebuffer);
}

void releaseTransformFeedbackTable(GlContext* ctx) {
  ObjectNameTable* table = ctx->transformFeedbackTable;
  ctx->transformFeedbackTable = nullptr;
  if (!table || --table->shareCount != 0)
    return;
  for (uint32_t bucket = 0; bucket < table->bucketCount; ++bucket) {
    while (NamedObjectHeader* object = table->buckets[bucket]) {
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
  releaseTransformFeedbackObject(ctx, ctx->lastDrawTransformFeedback);
  ctx->lastDrawTransformFeedback = nullptr;
  ctx->currentTransformFeedback = nullptr;
  releaseTransformFeedbackTable(ctx);
}

// The query code releases its managers and their tables.
void destroyQueryManagers(GlContext* ctx) {
  std::free(ctx->queryManager);
  ctx->queryManager = nullptr;
  if (ctx->perfQueryManager)
    std::free(ctx->perfQueryManager->workBuffer);
  std::free(ctx->perfQueryManager);
  ctx->perfQueryManager = nullptr;
  releaseNameTable(ctx, ctx->queryTable);
  releaseNameTable(ctx, ctx->perfQueryTable);
}

void releaseProgramObjects(GlContext* ctx) {
  std::free(ctx->shaderBookkeeping);
  ctx->shaderBookkeeping = nullptr;
  std::free(ctx->programManager);
  ctx->programManager = nullptr;
  if (ctx->pipelineTable)
    destroyNameTable(ctx, ctx->pipelineTable->table);
  std::free(ctx->pipelineTable);
  ctx->pipelineTable = nullptr;
  destroyGlslNameTable(ctx, ctx->glslTableCell);
  std::free(ctx->uniformUploadState);
  ctx->uniformUploadState = nullptr;
}

void releaseHardwareContextState(GlContext* ctx) {
  std::free(ctx->hardwareLimitsObject);
  ctx->hardwareLimitsObject = nullptr;
  if (!ctx->kernelDevice)
    return;
  hardwareContextOps().release(ctx);
  ctx->kernelDevice = nullptr;
}

// The compiler context is released with the dying context current.
void destroyCompileState(GlContext* ctx) {
  if (ctx->shaderCompilerContext) {
    CurrentContextTls& tls = currentContextTls();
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

uint64_t perIndexValue(uint32_t index) {
  if (index < kDirectIndexValues)
    return gDirectIndexValues[index].load(std::memory_order_acquire);
  IndexValueNode* node = findIndexNode(index);
  return node ? __atomic_load_n(&node->value, __ATOMIC_ACQUIRE) : 0;
}

bool destroyGlContext(GlContext* ctx) {
  if (ctx->resetPoller) {
    unregisterResetPolling(ctx->resetPoller, ctx);
    ctx->resetPoller = nullptr;
  }
  // Only a context that got as far as its command buffer was counted.
  if (ctx->kernelDevice)
    uncountContext();
  DriverMutexLock shaderLock(globalShaderMutex);
  destroyContextStateDefaults(ctx);
  releaseFramebufferBinding(ctx, ctx->drawFramebuffer);
  releaseFramebufferBinding(ctx, ctx->readFramebuffer);
  if (ctx->boundRenderbuffer) {
    releaseObjectReference(ctx, ctx->boundRenderbuffer);
    ctx->boundRenderbuffer = nullptr;
  }
  releaseNameTables(ctx);
  destroyQueryManagers(ctx);
  releaseProgramObjects(ctx);
  if (ctx->defaultBufferObject) {
    destroyBufferObject(ctx, ctx->defaultBufferObject);
    ctx->defaultBufferObject = nullptr;
  }
  std::free(ctx->immediateStreamBuffers);
  ctx->immediateStreamBuffers = nullptr;
  if (ctx->commandBuffer)
    storePerIndexValue(ctx->contextIndex,
                       *contextHardwareOps().perIndexCounter(*ctx->commandBuffer) + 1);
  releaseHardwareContextState(ctx);
  destroyCompileState(ctx);
  releaseCreationSubObjects(ctx);
  releaseDispatchCopies(ctx);
  {
    DriverMutexLock countLock(contextCountMutex);
    deleteObjectNames(getContextIndexTable(), ctx, ctx->contextIndex + 1, 1);
  }
  destroyContextMembers(ctx);
  freeGlContext(ctx);
  return true;
}

void destroyContextMembers(GlContext* ctx) {
  while (ctx->pendingClientAllocationCount > 0) {
    uint32_t last = --ctx->pendingClientAllocationCount;
    std::free(ctx->pendingClientAllocations[last]);
    ctx->pendingClientAllocations[last] = nullptr;
  }
  FixedFunctionProgramCache* cache = ctx->fixedFunctionProgramCache;
  ctx->fixedFunctionProgramCache = nullptr;
  if (cache && cache->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    cache->~FixedFunctionProgramCache();
    std::free(cache);
  }
  destroyExtensionTable(ctx->info.extensions);
}

} // namespace qa
