//===- bench/pixel/MipFilterBench.cpp - The 4-sample filter per texel -----===//
//
// One destination texel of a 2D mipmap level through the texel callbacks:
// four fetches from the 2 x 2 source block, the filter, one store. A
// 128 x 128 destination level is made from a 256 x 256 source (1 MiB for
// RGBA32F, so every class stays in the cache) for one format of each
// class, beside a loop specialised for RGBA8 that averages the bytes in
// integers. Throughput is destination texels (items per second); the
// "instructions" counter is what one destination texel retires.
//
//===----------------------------------------------------------------------===//

#include "bench/support/InstructionCounter.h"
#include "core/pixel/MipTexels.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace qa {
namespace {

constexpr int32_t kFilterBenchWidth = 128, kFilterBenchHeight = 128;

/// A source level of 2w x 2h texels with varied bytes; for half floats
/// values in [0, 1) (exponent 14 or below), for floats in [0, 1].
std::vector<uint8_t> filterSource(uint32_t texelBytes, uint32_t formatId) {
  std::vector<uint8_t> source(size_t(2 * kFilterBenchWidth) * size_t(2 * kFilterBenchHeight) * texelBytes);
  uint32_t seed = 7;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  if (formatId == 343) {
    for (size_t i = 0; i + 4 <= source.size(); i += 4) {
      const float v = float(next() >> 8) / float(1u << 24);
      __builtin_memcpy(&source[i], &v, 4);
    }
  } else if (formatId == 349) {
    for (size_t i = 0; i + 2 <= source.size(); i += 2) {
      const uint16_t h = uint16_t(0x3000 | (next() >> 20 & 0x3FF));
      __builtin_memcpy(&source[i], &h, 2);
    }
  } else {
    for (uint8_t& b : source)
      b = uint8_t(next() >> 24);
  }
  return source;
}

/// One destination level through the callbacks of \p f.
void filterLevel(const MipTexelFunctions& f, uint32_t texelBytes, const uint8_t* source, uint8_t* destination) {
  const int64_t sourcePitch = int64_t(2 * kFilterBenchWidth) * texelBytes;
  for (int32_t y = 0; y < kFilterBenchHeight; ++y) {
    const uint8_t* row0 = source + int64_t(2 * y) * sourcePitch;
    const uint8_t* row1 = row0 + sourcePitch;
    uint8_t* out = destination + int64_t(y) * kFilterBenchWidth * texelBytes;
    for (int32_t x = 0; x < kFilterBenchWidth; ++x) {
      const int64_t at = int64_t(2 * x) * texelBytes;
      TexelQuad samples[4], result;
      f.fetch(nullptr, row0 + at, &samples[0]);
      f.fetch(nullptr, row0 + at + texelBytes, &samples[1]);
      f.fetch(nullptr, row1 + at, &samples[2]);
      f.fetch(nullptr, row1 + at + texelBytes, &samples[3]);
      f.filter(&result, samples, kMipKind2D);
      f.store(nullptr, &result, out + int64_t(x) * texelBytes);
    }
  }
}

/// The same level of RGBA8 with the four bytes of each channel averaged
/// in integers, rounding half up.
void filterLevelRgba8(const uint8_t* source, uint8_t* destination) {
  const int64_t sourcePitch = int64_t(2 * kFilterBenchWidth) * 4;
  for (int32_t y = 0; y < kFilterBenchHeight; ++y) {
    const uint8_t* row0 = source + int64_t(2 * y) * sourcePitch;
    const uint8_t* row1 = row0 + sourcePitch;
    uint8_t* out = destination + int64_t(y) * kFilterBenchWidth * 4;
    for (int32_t x = 0; x < kFilterBenchWidth; ++x)
      for (int32_t c = 0; c < 4; ++c) {
        const int32_t i = 8 * x + c;
        out[4 * x + c] = uint8_t((row0[i] + row0[i + 4] + row1[i] + row1[i + 4] + 2) >> 2);
      }
  }
}

template <typename Level>
void runFilterBench(benchmark::State& state, uint32_t texelBytes, uint32_t formatId, Level level) {
  const std::vector<uint8_t> source = filterSource(texelBytes, formatId);
  std::vector<uint8_t> destination(size_t(kFilterBenchWidth) * kFilterBenchHeight * texelBytes);
  for (auto _ : state) {
    level(source.data(), destination.data());
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  constexpr int64_t kTexels = int64_t(kFilterBenchWidth) * kFilterBenchHeight;
  state.SetItemsProcessed(int64_t(state.iterations()) * kTexels);
  bench::reportInstructions(
      state, "instructions", [&] { level(source.data(), destination.data()); }, 4);
  if (state.counters.count("instructions"))
    state.counters["instructions"] = state.counters["instructions"] / double(kTexels);
}

/// The callbacks of \p formatId (\p texelBytes a texel).
void BM_MipFilterCallbacks(benchmark::State& state, uint32_t formatId, uint32_t texelBytes) {
  const MipTexelFunctions* functions = cpuMipTexelFunctions(formatId);
  if (!functions) {
    state.SkipWithError("no texel functions");
    return;
  }
  runFilterBench(state, texelBytes, formatId, [functions, texelBytes](const uint8_t* source, uint8_t* destination) {
    filterLevel(*functions, texelBytes, source, destination);
  });
}

void BM_MipFilterRgba8Specialised(benchmark::State& state) {
  runFilterBench(state, 4, 322, filterLevelRgba8);
}

// One format of each class: 8-bit unsigned normalised, 5-6-5 packed,
// 16-bit unsigned normalised, 10-10-10-2 packed, sRGB, 8-bit signed
// normalised, half float, float.
BENCHMARK_CAPTURE(BM_MipFilterCallbacks, Rgba8, 322u, 4u);
BENCHMARK_CAPTURE(BM_MipFilterCallbacks, B5G6R5, 314u, 2u);
BENCHMARK_CAPTURE(BM_MipFilterCallbacks, Rgba16, 325u, 8u);
BENCHMARK_CAPTURE(BM_MipFilterCallbacks, Rgb10A2, 326u, 4u);
BENCHMARK_CAPTURE(BM_MipFilterCallbacks, Srgb8Alpha8, 335u, 4u);
BENCHMARK_CAPTURE(BM_MipFilterCallbacks, Rgba8Snorm, 395u, 4u);
BENCHMARK_CAPTURE(BM_MipFilterCallbacks, Rgba16f, 349u, 8u);
BENCHMARK_CAPTURE(BM_MipFilterCallbacks, Rgba32f, 343u, 16u);
BENCHMARK(BM_MipFilterRgba8Specialised);

} // namespace
} // namespace qa
