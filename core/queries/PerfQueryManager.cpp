// The manager's life and the counter-info core.
#include "core/queries/PerfQueryManager.h"

#include "core/context/ContextSharing.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/queries/PerfQueryCatalogue.h"

#include <GL/glcorearb.h>

#include <cstring>
#include <new>

namespace qa {
namespace {

/// The limits on live objects that query creation enforces.
constexpr uint32_t kPipelineQueryInstances = 0x1FFF;
constexpr uint32_t kQueryInstances = 0x7000;

/// Copies \p text into the first \p length bytes of \p out, zero-filled.
void copyPadded(char* out, uint32_t length, const char* text) {
  const size_t size = std::strlen(text);
  std::memcpy(out, text, size);
  std::memset(out + size, 0, length - size);
}

} // namespace

void PerfQueryManager::getCounterInfo(GlContext* ctx, uint32_t queryId, uint32_t counterId, uint32_t nameLength,
                                      char* name, uint32_t descriptionLength, char* description, uint32_t* offset,
                                      uint32_t* dataSize, uint32_t* counterType, uint32_t* dataType,
                                      uint64_t* rawMax) {
  PerfCounterDescriptor record{};
  if (const PerfCounterTable* table = perfCounterTableOf(queryId))
    record = perfCounterOf(*table, counterId);
  else if (queryId == kPerfQueryRenderBasic)
    record = getMetricsCounterDescriptor(metricsDevice, counterId);
  if (!record.valid) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // A library record may lack its texts: they read as empty.
  const char* recordName = record.name ? record.name : "";
  const char* recordDescription = record.description ? record.description : "";
  if (std::strlen(recordName) >= nameLength || std::strlen(recordDescription) >= descriptionLength) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  copyPadded(name, nameLength, recordName);
  copyPadded(description, descriptionLength, recordDescription);
  *offset = record.offset;
  *dataSize = record.dataSize;
  *counterType = record.counterType;
  *dataType = record.dataType;
  *rawMax = record.rawMax;
}

PerfQueryShape perfQueryShapeOf(PerfQueryManager& manager, uint32_t queryId) {
  if (const PerfCounterTable* table = perfCounterTableOf(queryId)) {
    const uint32_t instances = queryId == kPerfQueryPipelineStatistics ? kPipelineQueryInstances : kQueryInstances;
    return {table->dataSize, table->count, instances};
  }
  if (queryId == kPerfQueryRenderBasic)
    return {getMetricsDataSize(manager.metricsDevice), getMetricsCounterCount(manager.metricsDevice),
            kQueryInstances};
  return {0, 0, kQueryInstances};
}

void setupPerfQueries(GlContext* ctx) {
  PerfQueryManager* manager = new (std::nothrow) PerfQueryManager();
  ctx->perfQueryManager = manager;
  if (!manager) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  initMetricsLibraryDevice(manager->metricsDevice);
  manager->nameTable = ctx->perfQueryTable;
  manager->handles.buckets.setSize(kPerfQueryHandleBuckets);
  // Without its buckets the map could take no handle.
  if (manager->handles.buckets.size != kPerfQueryHandleBuckets)
    recordGlError(ctx, GL_OUT_OF_MEMORY);
}

void teardownPerfQueries(GlContext* ctx) {
  if (PerfQueryManager* manager = ctx->perfQueryManager) {
    releaseMetricsLibraryDevice(manager->metricsDevice);
    delete manager;
    ctx->perfQueryManager = nullptr;
  }
  releaseNameTable(ctx, ctx->perfQueryTable);
}

} // namespace qa
