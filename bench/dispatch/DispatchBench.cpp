// The cost of a GL call through a dispatch slot: straight into a no-op,
// and through a debug wrapper that records the name and forwards.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/dispatch/DispatchTable.h"

#include <benchmark/benchmark.h>

namespace qa {
namespace {

void BM_NoopThroughSlot(benchmark::State& state) {
  DispatchTable* table = &noopDispatch;
  for (auto _ : state) {
    // Reload the table each time, as an application call through the
    // platform layer does.
    benchmark::DoNotOptimize(table);
    table->Color3f(0.5f, 0.25f, 1.0f);
  }
}
BENCHMARK(BM_NoopThroughSlot);

void BM_DebugWrapperIntoNoop(benchmark::State& state) {
  GlContext* ctx = allocateGlContext();
  if (ctx == nullptr) {
    state.SkipWithError("no context");
    return;
  }
  ctx->dispatch = &debugDispatch;
  ctx->debugTarget = &noopDispatch;
  setCurrentGlContext(ctx);
  DispatchTable* table = ctx->dispatch;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table);
    table->Color3f(0.5f, 0.25f, 1.0f);
  }
  currentContextTls().currentContext = nullptr;
  freeGlContext(ctx);
}
BENCHMARK(BM_DebugWrapperIntoNoop);

} // namespace
} // namespace qa
