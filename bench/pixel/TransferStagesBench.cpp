// The transfer and depth stages of conversion chains over 4096-wide
// images, one core, beside memcpy of the same destination bytes: scale and
// bias of RGBA floats, float depth read back as unsigned ints, and RGBA
// floats through four colour maps of 256 entries (in texels a second).
// Each reports its bytes a second and its instructions per texel.
#include "bench/support/InstructionCounter.h"
#include "core/context/NeighbourServices.h"
#include "core/pixel/DepthSteps.h"
#include "core/pixel/TransferStages.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace qa::pixel {
namespace {

constexpr int32_t kStageSide = 4096;

/// A 4096 × rows source of \p sourceTexel bytes a texel holding floats in
/// [0, 1), and its destination of \p destinationTexel bytes a texel.
struct StageImages {
  StageImages(int32_t rows, int32_t sourceTexel, int32_t destinationTexel)
      : source(size_t(kStageSide) * rows * size_t(sourceTexel) / 4),
        destination(size_t(kStageSide) * rows * size_t(destinationTexel)) {
    for (size_t i = 0; i < source.size(); ++i)
      source[i] = float(i % 1021) / 1021.0f;
    in = {0, kStageSide, rows, kStageSide * sourceTexel, sourceTexel, 0, source.data()};
    out = {0, kStageSide, rows, kStageSide * destinationTexel, destinationTexel, 0, destination.data()};
  }
  int64_t texels() const { return int64_t(in.width) * in.height; }
  std::vector<float> source;
  std::vector<uint8_t> destination;
  PixelConvImage in{}, out{};
};

void runStage(benchmark::State& state, StageImages& images, PixelConvKernel kernel, const void* descriptor) {
  const auto step = [&] {
    kernel(nullptr, images.in, images.out, descriptor, 0);
    benchmark::ClobberMemory();
  };
  for (auto _ : state)
    step();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(images.destination.size()));
  state.counters["texels/s"] =
      benchmark::Counter(double(state.iterations()) * double(images.texels()), benchmark::Counter::kIsRate);
  bench::reportInstructions(state, "instructions/texel", [&] { step(); }, 1);
  if (state.counters.count("instructions/texel"))
    state.counters["instructions/texel"] = state.counters["instructions/texel"] / double(images.texels());
}

/// memcpy of range(0) rows of 4096 texels of range(1) bytes.
void BM_StageMemcpy(benchmark::State& state) {
  const size_t bytes = size_t(kStageSide) * size_t(state.range(0)) * size_t(state.range(1));
  std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_ScaleBiasRgbaFloats(benchmark::State& state) {
  StageImages images(int32_t(state.range(0)), 16, 16);
  const float scaleBias[8] = {0.5f, 2.0f, 1.0f, 0.25f, 0.1f, -0.2f, 0.0f, 0.5f};
  runStage(state, images, scaleBiasFloats, scaleBias);
}

void BM_DepthFloatToUnsignedInt(benchmark::State& state) {
  StageImages images(int32_t(state.range(0)), 4, 4);
  runStage(state, images, convertDepthFloatToUnsignedInt, nullptr);
}

void BM_LookupRgbaMaps256(benchmark::State& state) {
  PixelMapSet maps{};
  std::vector<uint32_t> entries(256);
  for (uint32_t i = 0; i < 256; ++i)
    entries[i] = i * 3;
  for (uint32_t k = 6; k < kPixelMapCount; ++k)
    maps.maps[k] = PixelMap{256, entries.data()};
  StageImages images(int32_t(state.range(0)), 16, 16);
  runStage(state, images, lookupRgbaMaps, &maps);
}

// RGBA floats at 1024 rows hold as many bytes (256 MiB both ways) as a
// 4096 × 4096 image of 4-byte texels.
BENCHMARK(BM_StageMemcpy)->Args({1024, 16})->Args({4096, 4})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleBiasRgbaFloats)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepthFloatToUnsignedInt)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupRgbaMaps256)->Arg(1024)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qa::pixel
