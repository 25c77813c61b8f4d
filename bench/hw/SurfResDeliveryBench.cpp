// Event delivery to the subresource machines of a tracking, as every draw
// runs it for each bound render target and sampled texture: a machine that
// does not subscribe, an uncontended delivery to one subscriber, and a draw
// with eight render targets and 32 textures none of whose machines
// subscribe.
#include "core/context/DriverMutexes.h"
#include "hw/aux/SurfResStateMachine.h"

#include <benchmark/benchmark.h>

#include <pthread.h>

namespace {

using namespace qa;

uint32_t handled = 0;
void countHandled(SurfResStateMachine&, const SurfResEventArgs&) { ++handled; }

constexpr uint32_t kSampleBit = 1u << (kSurfResSampleWithAux - 2);
constexpr SurfResTransitionTable kBenchMasks = {{0, kSampleBit, 0}};

SurfResHandlerTable benchHandlers() {
  SurfResHandlerTable t{};
  t.entries[kSurfResSampleWithAux] = countHandled;
  return t;
}

/// Machines bound to the bench path in \p state (1 subscribes to event 5,
/// 2 to nothing), with the process mutex in place.
struct BenchMachines {
  BenchMachines(uint32_t count, int32_t state) : machines(new SurfResStateMachine[count]), count(count) {
    saved = SurfResMutex;
    SurfResMutex = &mutex;
    for (uint32_t i = 0; i < count; ++i) {
      machines[i].attach(nullptr, 0, 0, lists, 0, 0, i, 0, 0);
      machines[i].bindTables({&kBenchMasks, &handlers}, state);
    }
  }
  ~BenchMachines() {
    for (EventListHead& head : lists) unlinkAllListNodes(head);
    delete[] machines;
    SurfResMutex = saved;
  }
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_mutex_t* saved;
  SurfResHandlerTable handlers = benchHandlers();
  EventListHead lists[kSurfResEventListCount] = {};
  SurfResStateMachine* machines;
  uint32_t count;
};

void BM_SenderWithoutSubscriber(benchmark::State& state) {
  BenchMachines m(1, 2);
  const SurfResEventArgs args;
  for (auto _ : state) benchmark::DoNotOptimize(deliverSurfResEvent(m.machines, kSurfResSampleWithAux, args));
}
BENCHMARK(BM_SenderWithoutSubscriber);

void BM_DeliveryToOneSubscriber(benchmark::State& state) {
  BenchMachines m(1, 1);
  const SurfResEventArgs args;
  for (auto _ : state) benchmark::DoNotOptimize(deliverSurfResEvent(m.machines, kSurfResSampleWithAux, args));
}
BENCHMARK(BM_DeliveryToOneSubscriber);

void BM_DrawWithEightTargetsAndThirtyTwoTextures(benchmark::State& state) {
  BenchMachines m(40, 2);
  const SurfResEventArgs args;
  for (auto _ : state) {
    for (uint32_t i = 0; i < 8; ++i)
      benchmark::DoNotOptimize(deliverSurfResEvent(&m.machines[i], kSurfResBindRenderTarget, args));
    for (uint32_t i = 8; i < 40; ++i)
      benchmark::DoNotOptimize(deliverSurfResEvent(&m.machines[i], kSurfResSampleWithAux, args));
  }
}
BENCHMARK(BM_DrawWithEightTargetsAndThirtyTwoTextures);

} // namespace
