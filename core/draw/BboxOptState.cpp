// The bounding-box optimisation's per-context state.
#include "core/draw/BboxOptState.h"

#include "core/context/Settings.h"
#include "core/draw/BoundingBoxCulling.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/resources/BufferData.h"

#include <cstdlib>
#include <mutex>

namespace qa {
namespace {

// Largest int32_t, so no vertex count can exceed it.
constexpr int32_t kSplitSizeWhenOff = 0x7FFFFFFF;
/// The longest trace file name taken.
constexpr size_t kTraceNameLimit = 255;

// A function-local static is constructed once even when threads race to the first call.
std::mutex& settingsMutex() {
  static std::mutex mutex;
  return mutex;
}

// Drops the remainder: 100 gives 99, 2 gives 0. A multiple of 3 comes back unchanged, so repeating
// this for each new context does not shrink the settings further.
int32_t wholeTriangles(int32_t vertices) { return vertices - vertices % 3; }

// Relaxed atomics stop torn values but order nothing; settings that must agree with each other
// need settingsMutex() as well.
template <typename T> void store(T& field, T value) { __atomic_store_n(&field, value, __ATOMIC_RELAXED); }
template <typename T> T load(const T& field) { return __atomic_load_n(&field, __ATOMIC_RELAXED); }

FILE* openTrace() {
  const SettingsValues& values = settings();
  if (!values.OGL_bboxOptTraceFileOutpuEnable)
    return stdout;
  char name[kTraceNameLimit + 1];
  const char* base = values.OGL_bboxOptTraceFileName ? values.OGL_bboxOptTraceFileName : "";
  // snprintf returns the length the full name needs, so a cut name is detected and never opened. A
  // base of 251 characters plus ".log" just fits; 252 falls back to stdout.
  if (std::snprintf(name, sizeof(name), "%s.log", base) >= int(sizeof(name)))
    return stdout;
  FILE* file = std::fopen(name, "a+");
  return file ? file : stdout;
}

/// The process's trace stream, opened at the first call.
FILE* traceStream() {
  static std::once_flag once;
  static FILE* stream = nullptr;
  // Racing callers wait here until the stream is set. openTrace() falls back to stdout, so the
  // result is never null.
  std::call_once(once, [] { stream = openTrace(); });
  return stream;
}

void observeSubData(GlContext* ctx, BufferObject* buffer, const void* data, GLintptr offset, GLsizeiptr size) {
  draw::onBufferSubDataForBbox(ctx, buffer, data, offset, size);
}

} // namespace

BboxDrawCache* bboxDrawCache(GlContext* ctx) { return immediateStore(ctx).bboxDrawCache; }

void initBboxOptState(GlContext* ctx) {
  SettingsValues& values = settings();
  int32_t enable, split, minimum;
  {
    std::lock_guard<std::mutex> lock(settingsMutex());
    enable = load(values.OGL_bboxOptEnable);
    // -1 means undecided. The choice is written back under the lock, so later contexts read the
    // same 1 or 2.
    if (enable == -1) {
      enable = values.OGL_nullHardware ? 2 : 1;
      store(values.OGL_bboxOptEnable, enable);
    }
    if (enable == 0)
      return;
    split = wholeTriangles(load(values.OGL_bboxOptSplitSize));
    minimum = wholeTriangles(load(values.OGL_bboxOptMinVertexCount));
    store(values.OGL_bboxOptSplitSize, split);
    store(values.OGL_bboxOptMinVertexCount, minimum);
  }
  // Zeroed C allocation: it must be released with std::free, as both the failure path and
  // destroyBboxOptState do.
  auto* cache = static_cast<BboxDrawCache*>(std::calloc(1, sizeof(BboxDrawCache)));
  if (!cache || !bboxCacheCreate(*cache)) {
    std::free(cache);
    // The first lock has already gone out of scope, so the mutex can be taken again without
    // deadlock.
    std::lock_guard<std::mutex> lock(settingsMutex());
    store(values.OGL_bboxOptEnable, 0);
    store(values.OGL_bboxOptSplitSize, kSplitSizeWhenOff);
    store(values.OGL_bboxOptMinVertexCount, 0);
    return;
  }
  // The cache keeps its own copies, so a later switch-off of the process settings leaves this
  // context's values alone.
  cache->mode = enable;
  cache->splitSize = split;
  cache->minVertexCount = minimum;
  cache->trace = traceStream();
  setBufferSubDataObserver(observeSubData);
  immediateStore(ctx).bboxDrawCache = cache;
  if (values.OGL_bboxOptTraceLevel > 0)
    std::fprintf(cache->trace,
                 "\nBBOX OPT config: procName = %s, bboxOptEnable = %d, bboxOptMinVertexCount = %d, "
                 "bboxOptSplitSize = %d\n",
                 "", enable, minimum, split);
}

void destroyBboxOptState(GlContext* ctx) {
  // A reference to the store's own pointer, so clearing it below makes a second call return early.
  BboxDrawCache*& cache = immediateStore(ctx).bboxDrawCache;
  if (!cache)
    return;
  if (settings().OGL_bboxOptTraceLevel > 0)
    std::fprintf(cache->trace, "nebuGL: BBOX OPT context destroy, cached draws = %d", int(cache->cachedDraws));
  // Contents go before the struct that holds them. The trace stream stays open because other
  // contexts share it.
  bboxCacheDestroy(*cache);
  std::free(cache);
  cache = nullptr;
}

} // namespace qa
