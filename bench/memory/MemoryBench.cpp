//===- bench/memory/MemoryBench.cpp - Resource layout throughput ----------===//
//
// Creates, sizes and destroys resource infos the way texture, renderbuffer
// and depth-buffer creation does, on a family-12 device: a 2D mip chain, a
// cube-map array and a 4-sample depth surface.
//
//===----------------------------------------------------------------------===//

#include "memory/GlobalContext.h"
#include "memory/ResourceInfo.h"
#include "memory/ResourceInfoAccessors.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <initializer_list>

namespace qa {
namespace {

// Sets up the memory library's global context on the first call and returns at once on later ones,
// so the three benchmarks share it. The tables are static because their addresses are handed to
// the context and must stay valid after this function returns. done is set last, and a failed
// set-up or a missing texture calculator aborts the process before any layout is timed.
void initialiseDevice() {
  static bool done = false;
  if (done)
    return;
  static SkuFeatureTable sku{};
  static WaTable wa{};
  static GtSystemInfo gt{};
  PLATFORM platform{};
  platform.eProductFamily = PRODUCT_VARDOCK;
  platform.eRenderCoreFamily = CORE_ORV9;
  platform.eDisplayCoreFamily = CORE_ORV9;
  if (HvqInitGlobalContext(&sku, &wa, &gt, 1, platform) != 0 || !hvqGlobalContext()->textureCalc)
    std::abort();
  done = true;
}

// Leaves maxLod at zero and sets depth, array size and samples to one, so callers raise only what
// their shape needs.
HvqResourceDesc describe(HvqResourceType type, HvqFormat format, uint64_t width, uint32_t height,
                         std::initializer_list<HvqFlagBit> flags) {
  HvqResourceDesc d{};
  d.type = type;
  d.format = format;
  d.width = width;
  d.height = height;
  d.depth = 1;
  d.arraySize = 1;
  d.samples = 1;
  d.flags.set(HvqFlag::unitAlignment);
  for (HvqFlagBit b : flags)
    d.flags.set(b);
  return d;
}

void layoutLoop(benchmark::State &state, HvqResourceDesc desc) {
  initialiseDevice();
  for (auto _ : state) {
    // A fresh copy each pass gives every layout the same input, whatever creation does to its
    // argument.
    HvqResourceDesc d = desc;
    HvqResourceInfo *info = createHvqResourceInfo(d);
    if (!info) {
      state.SkipWithError("layout refused");
      return;
    }
    benchmark::DoNotOptimize(getTotalSize(*info));
    destroyResourceInfo(info);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Layout2DMipChain(benchmark::State &state) {
  HvqResourceDesc d = describe(Resource2D, 8, 1024, 1024, {HvqFlag::tiledTall});
  // 1024 halves to 1 in ten steps, so levels 0 to 10 make the full chain.
  d.maxLod = 10;
  layoutLoop(state, d);
}

void BM_LayoutCubeArray(benchmark::State &state) {
  HvqResourceDesc d = describe(ResourceCube, 8, 256, 256, {HvqFlag::tiledTall});
  d.maxLod = 8;
  d.arraySize = 8;
  layoutLoop(state, d);
}

void BM_Layout4SampleDepth(benchmark::State &state) {
  HvqResourceDesc d =
      describe(Resource2D, 8, 1920, 1080, {HvqFlag::depthSurface, HvqFlag::tiledTall});
  d.samples = 4;
  layoutLoop(state, d);
}

BENCHMARK(BM_Layout2DMipChain);
BENCHMARK(BM_LayoutCubeArray);
BENCHMARK(BM_Layout4SampleDepth);

} // namespace
} // namespace qa
