// Rebinding a uniform buffer whose buffer, offset, generation and size did
// not change, as every draw does for each block of its program, with
// constant gathering off and on (then the hazard check looks up the
// buffer's use record first): the entry must cost next to nothing.
#include "bench/hw/AttachedHardwareHalf.h"
#include "hw/BindingTables.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/IndirectStateManager.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

void unchangedUniformEntry(benchmark::State& state, uint8_t gather) {
  qa::bench::AttachedHardwareHalf half;
  if (!qa::bench::attachedOrSkipped(state, half))
    return;
  qa::LinearBufferResource buffer;
  buffer.kernelBuffer = half.gpu.commandBuffer->createPersistentBuffer(4096, 0, qa::PersistentBufferRole::State, 0);
  half.gpu.indirectState.constantDelivery[qa::kCb2crEnabled] = gather;
  const uint32_t surface[16] = {};
  qa::writeBufferSurfaceEntry(half.gpu, qa::kHardwareStageFragment, surface, 256, &buffer, 3, 2, 100);
  for (auto _ : state) {
    qa::writeBufferSurfaceEntry(half.gpu, qa::kHardwareStageFragment, surface, 256, &buffer, 3, 2, 100);
    benchmark::ClobberMemory();
  }
}

void BM_UnchangedUniformEntry(benchmark::State& state) { unchangedUniformEntry(state, 0); }
BENCHMARK(BM_UnchangedUniformEntry);

void BM_UnchangedUniformEntryWithGathers(benchmark::State& state) { unchangedUniformEntry(state, 1); }
BENCHMARK(BM_UnchangedUniformEntryWithGathers);

} // namespace
