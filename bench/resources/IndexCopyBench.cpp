//===- bench/resources/IndexCopyBench.cpp - Index copy with range ---------===//
//
// Copies 64 KiB of 16-bit or 32-bit client indices into an upload block
// while finding their range, as a client-index upload does; both buffers
// stay in the cache between iterations. Throughput is source bytes.
//
//===----------------------------------------------------------------------===//

#include "core/resources/BufferUploader.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace qa::resources {
namespace {

constexpr uint64_t kSourceBytes = 64 * 1024;

template <typename Index>
std::vector<Index> indices() {
  std::vector<Index> values(kSourceBytes / sizeof(Index));
  uint32_t state = 1;
  for (Index& value : values) {
    state = state * 1664525u + 1013904223u;
    value = Index(state >> 3);
  }
  return values;
}

template <typename Index, void (*Copy)(void*, const void*, uint64_t, uint32_t&, uint32_t&)>
void copyWithRange(benchmark::State& state) {
  const std::vector<Index> source = indices<Index>();
  std::vector<Index> destination(source.size());
  uint32_t minimum = 0, maximum = 0;
  for (auto _ : state) {
    Copy(destination.data(), source.data(), kSourceBytes, minimum, maximum);
    benchmark::DoNotOptimize(minimum);
    benchmark::DoNotOptimize(maximum);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSourceBytes));
}

void copyIndices16(benchmark::State& state) { copyWithRange<uint16_t, copyIndicesWithRange16>(state); }
void copyIndices32(benchmark::State& state) { copyWithRange<uint32_t, copyIndicesWithRange32>(state); }

BENCHMARK(copyIndices16);
BENCHMARK(copyIndices32);

} // namespace
} // namespace qa::resources
