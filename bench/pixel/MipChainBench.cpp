//===- bench/pixel/MipChainBench.cpp - CPU mipmap chains -----------------===//
//
// The full CPU chain of a 2048 x 2048 2D texture (levels 1 to 11, about
// 1.4 million output texels) through the level loop and the texel
// functions of RGBA8 and RGBA16F, and the byte path that decoded S3TC and
// FXT1 chains take. Throughput is output texels.
//
//===----------------------------------------------------------------------===//

#include "core/pixel/MipLevelLoop.h"
#include "core/pixel/MipTexels.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace qa {
namespace {

constexpr int32_t kMipBenchSize = 2048;

void generateChain(benchmark::State& state, const MipTexelFunctions& functions, uint32_t texelBytes) {
  const MipChainShape shape{kMipKind2D, kMipBenchSize, kMipBenchSize, 1, texelBytes};
  std::vector<MipLevelView> views;
  uint64_t total = 0, outputTexels = 0;
  for (uint32_t k = 0;; ++k) {
    int32_t width = 0, height = 0, depth = 0;
    mipLevelSize(shape, k, width, height, depth);
    views.push_back({nullptr, int64_t(width) * texelBytes, int64_t(width) * height * texelBytes});
    total += uint64_t(views.back().slicePitch);
    if (k > 0) outputTexels += uint64_t(width) * uint64_t(height);
    if (width == 1 && height == 1) break;
  }
  std::vector<uint8_t> block(total);
  uint64_t offset = 0;
  for (MipLevelView& view : views) {
    view.data = block.data() + offset;
    offset += uint64_t(view.slicePitch);
  }
  // A smooth ramp with some noise in level 0; for half floats, values in
  // [0, 1) (exponent 14 or below).
  uint32_t seed = 1;
  for (int64_t i = 0; i < views[0].slicePitch; i += 2) {
    seed = seed * 1664525u + 1013904223u;
    const uint16_t unit = texelBytes == 8 ? uint16_t(0x3000 | (seed >> 20 & 0x3FF)) : uint16_t(seed >> 16);
    block[size_t(i)] = uint8_t(unit);
    block[size_t(i) + 1] = uint8_t(unit >> 8);
  }
  for (auto _ : state) {
    generateMipLevelsCpu(nullptr, shape, views.data(), uint32_t(views.size()), functions);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(outputTexels));
}

void BM_MipChainRgba8(benchmark::State& state) { generateChain(state, *cpuMipTexelFunctions(322), 4); }
void BM_MipChainRgba16f(benchmark::State& state) { generateChain(state, *cpuMipTexelFunctions(349), 8); }
void BM_MipChainBytePath(benchmark::State& state) { generateChain(state, byteMeanTexelFunctions(), 4); }

BENCHMARK(BM_MipChainRgba8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MipChainRgba16f)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MipChainBytePath)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qa
