// The per-draw refresh of the bound stages' resources with nothing dirty:
// the cost every draw pays when no program state changed.
#include "core/context/GlContext.h"
#include "core/glsl/ProgramManager.h"

#include <benchmark/benchmark.h>

namespace qa {
namespace {

void UpdateStageResourcesNothingDirty(benchmark::State& state) {
  GlContext* ctx = allocateGlContext();
  ProgramManager* manager = ctx ? createProgramManager(ctx) : nullptr;
  if (!manager) {
    state.SkipWithError("no context");
    if (ctx)
      freeGlContext(ctx);
    return;
  }
  ctx->programManager = manager;
  ctx->flags = 0;
  for (auto _ : state) {
    ProgramManager::updateStageResources(ctx);
    benchmark::DoNotOptimize(manager->stageReady);
  }
  state.SetItemsProcessed(state.iterations());
  ctx->programManager = nullptr;
  destroyProgramManager(ctx, manager);
  freeGlContext(ctx);
}
BENCHMARK(UpdateStageResourcesNothingDirty);

} // namespace
} // namespace qa
