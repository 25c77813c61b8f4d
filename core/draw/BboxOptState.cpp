// The bounding-box optimisation's per-context state.
#include "core/draw/BboxOptState.h"

#include "core/context/Settings.h"
#include "core/draw/ImmediateVertexStore.h"

#include <cstdlib>

namespace qa {
namespace {

int32_t wholeTriangles(int32_t vertices) { return vertices - vertices % 3; }

FILE* openTrace(const SettingsValues& values, bool& owns) {
  owns = false;
  if (!values.OGL_bboxOptTraceFileOutpuEnable)
    return stdout;
  char name[1024];
  const char* base = values.OGL_bboxOptTraceFileName ? values.OGL_bboxOptTraceFileName : "";
  if (std::snprintf(name, sizeof(name), "%s.log", base) >= int(sizeof(name)))
    return stdout;
  FILE* file = std::fopen(name, "w");
  if (!file)
    return stdout;
  owns = true;
  return file;
}

} // namespace

BboxDrawCache* bboxDrawCache(GlContext* ctx) { return immediateStore(ctx).bboxDrawCache; }

void initBboxOptState(GlContext* ctx) {
  SettingsValues& values = settings();
  const int32_t enable = __atomic_load_n(&values.OGL_bboxOptEnable, __ATOMIC_RELAXED);
  if (enable == 0)
    return;
  auto* cache = static_cast<BboxDrawCache*>(std::calloc(1, sizeof(BboxDrawCache)));
  if (!cache) {
    __atomic_store_n(&values.OGL_bboxOptEnable, 0, __ATOMIC_RELAXED);
    return;
  }
  cache->mode = enable == -1 ? (values.OGL_nullHardware ? 2 : 1) : enable;
  cache->splitSize = wholeTriangles(values.OGL_bboxOptSplitSize);
  cache->minVertexCount = wholeTriangles(values.OGL_bboxOptMinVertexCount);
  cache->trace = openTrace(values, cache->ownsTrace);
  immediateStore(ctx).bboxDrawCache = cache;
}

void destroyBboxOptState(GlContext* ctx) {
  BboxDrawCache*& cache = immediateStore(ctx).bboxDrawCache;
  if (!cache)
    return;
  if (settings().OGL_bboxOptTraceLevel > 0)
    std::fprintf(cache->trace, "bbox draw cache: %u draws cached\n", cache->cachedDraws);
  if (cache->ownsTrace)
    std::fclose(cache->trace);
  std::free(cache);
  cache = nullptr;
}

} // namespace qa
