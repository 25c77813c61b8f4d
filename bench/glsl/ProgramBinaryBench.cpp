// The word hash that guards every program-binary body and hashes the
// link-cache key material: a serial chain of mixing steps per 32-bit word,
// so its rate bounds how fast a binary can be checked.
#include "core/glsl_fe/base/BinaryStream.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace qa {
namespace {

void BM_HashWords64(benchmark::State &state) {
  std::vector<uint8_t> bytes(size_t(state.range(0)));
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = uint8_t(i * 131 + 7);
  for (auto _ : state)
    benchmark::DoNotOptimize(hashWords64(bytes.data(), bytes.size() / 4));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_HashWords64)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace qa
