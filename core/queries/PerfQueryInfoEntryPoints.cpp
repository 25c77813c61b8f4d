// The discovery entry points of the performance-query extension: the
// enumeration of the catalogue, the lookup by name, and the descriptions
// of a query and of its counters. Each checks in a fixed order (a lost
// context, the extension, the output pointers, then the query id), records
// one error and returns.
#include "core/context/CurrentContext.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/queries/PerfQueryCatalogue.h"
#include "core/queries/PerfQueryManager.h"

#include <cstring>

namespace qa {
namespace {

/// The common prologue: the current context when the call may go on.
GlContext* discoveryContext() {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx)
    return nullptr;
  if (__atomic_load_n(&ctx->contextLost, __ATOMIC_ACQUIRE)) {
    recordGlError(ctx, GL_CONTEXT_LOST);
    return nullptr;
  }
  if (!ctx->info.extensions.enabled[Ext_GL_ZAREL_performance_query]) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return ctx;
}

/// False (GL_INVALID_VALUE recorded) when any output pointer is null.
template <class... Pointers> bool outputsPresent(GlContext* ctx, Pointers... pointers) {
  if (((pointers != nullptr) && ...))
    return true;
  recordGlError(ctx, GL_INVALID_VALUE);
  return false;
}

/// Raw queries (bit 31 set) are found by name only: neither enumerated nor
/// described.
bool isRawQuery(int32_t id) { return id < 0; }

bool queryIdAccepted(const GlContext* ctx, GLuint id) {
  return id != 0 && perfQueryCatalogueHolds(ctx->perfQueryCatalogue, id) && !isRawQuery(int32_t(id));
}

const char* catalogueNameOf(const PerfQueryCatalogue& catalogue, GLuint id) {
  for (uint32_t slot = 0; slot < kPerfQueryCatalogueSlots; ++slot)
    if (uint32_t(catalogue.queryIds[slot]) == id)
      return catalogue.queryNames[slot];
  return "";
}

/// False (GL_OUT_OF_MEMORY recorded) when the context could not make its
/// manager: the descriptions of a query need it.
bool managerPresent(GlContext* ctx) {
  if (ctx->perfQueryManager)
    return true;
  recordGlError(ctx, GL_OUT_OF_MEMORY);
  return false;
}

} // namespace

void APIENTRY glGetFirstPerfQueryIdZAREL(GLuint* queryId) {
  GlContext* ctx = discoveryContext();
  if (!ctx || !outputsPresent(ctx, queryId))
    return;
  *queryId = GLuint(ctx->perfQueryCatalogue.queryIds[0]);
}

void APIENTRY glGetNextPerfQueryIdZAREL(GLuint queryId, GLuint* nextQueryId) {
  GlContext* ctx = discoveryContext();
  if (!ctx || !outputsPresent(ctx, nextQueryId))
    return;
  *nextQueryId = 0;
  if (!queryIdAccepted(ctx, queryId)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // Raw ids end the enumeration; the slot after the last holds 0.
  const int32_t* ids = ctx->perfQueryCatalogue.queryIds;
  for (uint32_t slot = 0; slot + 1 < kPerfQueryCatalogueSlots && ids[slot] != 0; ++slot) {
    if (uint32_t(ids[slot]) != queryId || isRawQuery(ids[slot + 1]))
      continue;
    *nextQueryId = GLuint(ids[slot + 1]);
    return;
  }
}

void APIENTRY glGetPerfQueryIdByNameZAREL(GLchar* queryName, GLuint* queryId) {
  GlContext* ctx = discoveryContext();
  if (!ctx || !outputsPresent(ctx, queryName, queryId))
    return;
  if (!findPerfQueryIdByName(ctx, queryName, queryId)) {
    *queryId = 0;
    recordGlError(ctx, GL_INVALID_VALUE);
  }
}

void APIENTRY glGetPerfQueryInfoZAREL(GLuint queryId, GLuint queryNameLength, GLchar* queryName, GLuint* dataSize,
                                      GLuint* noCounters, GLuint* noInstances, GLuint* capsMask) {
  GlContext* ctx = discoveryContext();
  if (!ctx || !outputsPresent(ctx, queryName, dataSize, noCounters, noInstances, capsMask))
    return;
  if (!queryIdAccepted(ctx, queryId)) {
    *dataSize = *noCounters = *noInstances = *capsMask = 0;
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  const char* name = catalogueNameOf(ctx->perfQueryCatalogue, queryId);
  const size_t length = std::strlen(name);
  if (length >= queryNameLength) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  std::memcpy(queryName, name, length);
  std::memset(queryName + length, 0, queryNameLength - length);
  if (!managerPresent(ctx))
    return;
  const PerfQueryShape shape = perfQueryShapeOf(*ctx->perfQueryManager, queryId);
  *noCounters = shape.counters;
  *dataSize = shape.dataSize;
  *noInstances = shape.instances;
  *capsMask = ctx->perfQueryCatalogue.capsMask;
}

void APIENTRY glGetPerfCounterInfoZAREL(GLuint queryId, GLuint counterId, GLuint counterNameLength,
                                        GLchar* counterName, GLuint counterDescLength, GLchar* counterDesc,
                                        GLuint* counterOffset, GLuint* counterDataSize, GLuint* counterTypeEnum,
                                        GLuint* counterDataTypeEnum, GLuint64* rawCounterMaxValue) {
  GlContext* ctx = discoveryContext();
  if (!ctx || !outputsPresent(ctx, counterName, counterDesc, counterOffset, counterDataSize, counterTypeEnum,
                              counterDataTypeEnum, rawCounterMaxValue))
    return;
  if (!queryIdAccepted(ctx, queryId)) {
    counterName[0] = 0;
    counterDesc[0] = 0;
    *counterOffset = *counterDataSize = *counterTypeEnum = *counterDataTypeEnum = 0;
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (!managerPresent(ctx))
    return;
  ctx->perfQueryManager->getCounterInfo(ctx, queryId, counterId, counterNameLength, counterName, counterDescLength,
                                        counterDesc, counterOffset, counterDataSize, counterTypeEnum,
                                        counterDataTypeEnum, rawCounterMaxValue);
}

} // namespace qa
