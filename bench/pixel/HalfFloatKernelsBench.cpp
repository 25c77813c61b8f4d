// The half-float, shared-exponent and packed-float kernels of the route
// tables on 1024 x 1024 RGBA images, one core, linear destinations, each
// beside a memcpy of the bytes it is measured against: half floats into
// floats and bytes into half floats (tight and strided rows), shared-
// exponent words into bytes, half floats into sRGB bytes (three pow calls a
// texel), floats into packed-float words, half floats into half floats and
// the alpha-half copy of tight rows, and the shared-exponent packer alone.
// Each kernel is taken from a cell of the tables that holds it, with that
// cell's descriptor, so the measured call is the one a conversion makes.
#include "bench/support/InstructionCounter.h"
#include "core/pixel/ConversionKernels.h"
#include "core/pixel/RouteTables.h"
#include "core/resources/PackedFloatCodec.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace qa::pixel {
namespace {

constexpr int32_t kSide = 1024;
/// Bytes added to every row of the strided layouts.
constexpr int32_t kRowPadding = 256;

/// The first cell of \p table holding \p kernel whose descriptor moves
/// \p sourceCount components into \p destinationCount (any cell when the
/// counts are 0).
const PixelRouteEntry* cellOf(const RouteTable& table, PixelConvKernel kernel, uint16_t sourceCount,
                              uint16_t destinationCount) {
  for (const auto& row : table)
    for (const PixelRouteEntry& cell : row) {
      if (cell.kernel != kernel)
        continue;
      const auto* d = static_cast<const PixelConvDescriptor*>(cell.descriptor);
      if (sourceCount == 0 || (d && d->srcCount == sourceCount && d->dstCount == destinationCount))
        return &cell;
    }
  return nullptr;
}

struct KernelImages {
  KernelImages(int32_t sourceTexel, int32_t destinationTexel, bool strided) {
    const int32_t padding = strided ? kRowPadding : 0;
    const int32_t inRow = kSide * sourceTexel + padding, outRow = kSide * destinationTexel + padding;
    source.assign(size_t(inRow) * kSide, 0);
    destination.assign(size_t(outRow) * kSide, 0);
    in = {0, kSide, kSide, inRow, sourceTexel, 0, source.data()};
    out = {0, kSide, kSide, outRow, destinationTexel, 0, destination.data()};
  }
  std::vector<uint8_t> source, destination;
  PixelConvImage in{}, out{};
};

/// Fills the source with texels of its encoding that cover the kernel's
/// ordinary range: halves of [0, 1) and above, shared-exponent words with
/// varied exponents, floats of [0, 1.5).
void fillSource(KernelImages& images, int32_t sourceTexel, bool halves) {
  for (size_t i = 0; i + 1 < images.source.size(); i += 2) {
    uint16_t value = uint16_t(0x3000 + (i * 7) % 0x1000);
    std::memcpy(&images.source[i], &value, 2);
  }
  if (halves)
    return;
  if (sourceTexel == 4)
    for (size_t i = 0; i + 4 <= images.source.size(); i += 4) {
      const uint32_t word = uint32_t(0x70000000u + (i * 2654435761u) % 0x10000000u);
      std::memcpy(&images.source[i], &word, 4);
    }
  else
    for (size_t i = 0; i + 4 <= images.source.size(); i += 4) {
      const float value = float(i % 1536) / 1024.0f;
      std::memcpy(&images.source[i], &value, 4);
    }
}

struct KernelCase {
  PixelConvKernel kernel;
  const RouteTable* table;
  uint16_t sourceCount, destinationCount;
  int32_t sourceTexel, destinationTexel;
  bool halfSource;
  uint8_t colourSpace;
};

/// Runs one kernel over the image; range(0) 1 pads every row.
void runKernel(benchmark::State& state, const KernelCase& c) {
  const PixelRouteEntry* cell = cellOf(*c.table, c.kernel, c.sourceCount, c.destinationCount);
  if (!cell) {
    state.SkipWithError("no cell of the route tables holds the kernel");
    return;
  }
  KernelImages images(c.sourceTexel, c.destinationTexel, state.range(0) != 0);
  fillSource(images, c.sourceTexel, c.halfSource);
  images.out.colourSpace = c.colourSpace;
  const auto step = [&] {
    cell->kernel(nullptr, images.in, images.out, cell->descriptor, 0);
    benchmark::ClobberMemory();
  };
  for (auto _ : state)
    step();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSide) * kSide * c.destinationTexel);
  state.counters["texels/s"] =
      benchmark::Counter(double(state.iterations()) * kSide * kSide, benchmark::Counter::kIsRate);
  bench::reportInstructions(state, "instructions/texel", [&] { step(); }, 1);
  if (state.counters.count("instructions/texel"))
    state.counters["instructions/texel"] = state.counters["instructions/texel"] / (double(kSide) * kSide);
}

/// memcpy of a 1024 x 1024 image of range(0) bytes a texel.
void BM_MemcpyImage(benchmark::State& state) {
  const size_t bytes = size_t(kSide) * kSide * size_t(state.range(0));
  std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_HalfToFloat(benchmark::State& state) {
  runKernel(state, {convertHalfToFloat, &packRouteTable, 4, 4, 8, 16, true, 0});
}
void BM_Unorm8ToHalf(benchmark::State& state) {
  runKernel(state, {convertUnorm8ToHalf, &unpackRouteTable, 4, 4, 4, 8, false, 0});
}
void BM_SharedExponentToUnorm8(benchmark::State& state) {
  runKernel(state, {convertSharedExponentToUnorm8, &packRouteTable, 3, 4, 4, 4, false, 0});
}
void BM_HalfToUnorm8Srgb(benchmark::State& state) {
  runKernel(state, {convertHalfToUnorm8, &packRouteTable, 4, 4, 8, 4, true, 1});
}
void BM_FloatToPackedFloat(benchmark::State& state) {
  runKernel(state, {convertFloatToPackedFloat, &unpackRouteTable, 4, 3, 16, 4, false, 0});
}
void BM_HalfToHalf(benchmark::State& state) {
  runKernel(state, {convertHalfToHalf, &unpackRouteTable, 4, 4, 8, 8, true, 0});
}
void BM_HalfToHalfByCopy(benchmark::State& state) {
  runKernel(state, {convertHalfToHalfByCopy, &unpackRouteTable, 0, 0, 2, 2, true, 0});
}

/// The shared-exponent packer over a million float triples.
void BM_PackRgb9e5(benchmark::State& state) {
  std::vector<float> values(size_t(kSide) * kSide * 3);
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = float(i % 4099) / 64.0f;
  std::vector<uint32_t> words(size_t(kSide) * kSide);
  const auto step = [&] {
    for (size_t i = 0; i < words.size(); ++i)
      words[i] = packRgb9e5(values[3 * i + 2], values[3 * i + 1], values[3 * i]);
    benchmark::ClobberMemory();
  };
  for (auto _ : state)
    step();
  state.counters["words/s"] =
      benchmark::Counter(double(state.iterations()) * double(words.size()), benchmark::Counter::kIsRate);
  bench::reportInstructions(state, "instructions/word", [&] { step(); }, 1);
  if (state.counters.count("instructions/word"))
    state.counters["instructions/word"] = state.counters["instructions/word"] / double(words.size());
}

// 2, 4, 8 and 16 bytes a texel: the alpha halves, the byte and word
// images, the half RGBA images, the float RGBA images.
BENCHMARK(BM_MemcpyImage)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalfToFloat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unorm8ToHalf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedExponentToUnorm8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalfToUnorm8Srgb)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatToPackedFloat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalfToHalf)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalfToHalfByCopy)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackRgb9e5)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace qa::pixel
