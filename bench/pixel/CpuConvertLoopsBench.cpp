// The CPU conversion loops of small uploads on a 100 x 100 image (40,000
// destination bytes), one core: the row copy of equal layouts against
// memcpy of the same bytes, the decode of BGRA bytes and RGB halves
// into the RGBA byte and float writers, RGBA bytes into RGBA halves, red
// floats into red halves and BGRA 8_8_8_8_REV words into RGBA bytes.
#include "core/pixel/CpuConvertLoops.h"
#include "core/resources/FormatInfo.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace qa::pixel {
namespace {

constexpr int32_t kSide = 100;
constexpr int16_t kRgbaByteLayout = 73;
constexpr int16_t kRgbaFloatLayout = 79;
constexpr int16_t kRgbaHalfLayout = 78;
constexpr int16_t kRedHalfLayout = 15;
// Differs from each destination layout above, so a benchmark passing it never presents equal
// layouts; only BM_LoopRowCopy names the same layout on both sides.
constexpr int16_t kUnlistedSource = 0xFFF;

// Owns both buffers, allocated before timing starts. Every source byte is 0x3A, which stays an
// ordinary finite value in each type read here: a half of 0x3A3A is about 0.778, a float of
// 0x3A3A3A3A about 0.00071.
struct LoopImages {
  LoopImages(int32_t sourceTexel, int32_t destinationTexel)
      : sourceTexel(sourceTexel), destinationTexel(destinationTexel),
        source(size_t(kSide) * kSide * size_t(sourceTexel), 0x3A),
        destination(size_t(kSide) * kSide * size_t(destinationTexel)) {}
  // Rows are tight, so each pitch is the side times the texel size: RGB halves into RGBA floats
  // give 600 source and 1600 destination bytes a row. The texel sizes given at construction must
  // match the type and layouts passed here, since nothing checks them.
  void run(uint32_t formatClass, uint8_t type, int16_t to, int16_t from) {
    cpuConvertLoopsResident(formatClass, type, to, from, destination.data(), source.data(), kSide, kSide,
                            destinationTexel, sourceTexel, int64_t(kSide) * destinationTexel,
                            int64_t(kSide) * sourceTexel);
  }
  int32_t sourceTexel, destinationTexel;
  std::vector<uint8_t> source, destination;
};

void BM_SmallImageMemcpy(benchmark::State& state) {
  LoopImages images(4, 4);
  for (auto _ : state) {
    std::memcpy(images.destination.data(), images.source.data(), images.destination.size());
    benchmark::ClobberMemory();
  }
  // Counts destination bytes, 40,000 an iteration, as BM_LoopRowCopy does, so the two rates
  // compare directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(images.destination.size()));
}

void BM_LoopRowCopy(benchmark::State& state) {
  LoopImages images(4, 4);
  for (auto _ : state) {
    images.run(FormatClassRgba, TypeUnsignedByte, kRgbaByteLayout, kRgbaByteLayout);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(images.destination.size()));
}

void BM_LoopBgraBytes(benchmark::State& state) {
  LoopImages images(4, 4);
  for (auto _ : state) {
    images.run(FormatClassBgra, TypeUnsignedByte, kRgbaByteLayout, kUnlistedSource);
    benchmark::ClobberMemory();
  }
  // An item is a texel, 10,000 an iteration, which keeps the conversions comparable although their
  // texel sizes differ.
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

// Three halves take 6 bytes and four floats 16, so 60,000 bytes are read and 160,000 written.
void BM_LoopRgbHalves(benchmark::State& state) {
  LoopImages images(6, 16);
  for (auto _ : state) {
    images.run(FormatClassRgb, TypeHalfFloat, kRgbaFloatLayout, kUnlistedSource);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

void BM_LoopRgbaBytesIntoHalves(benchmark::State& state) {
  LoopImages images(4, 8);
  for (auto _ : state) {
    images.run(FormatClassRgba, TypeUnsignedByte, kRgbaHalfLayout, kUnlistedSource);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

void BM_LoopRedFloatsIntoHalves(benchmark::State& state) {
  LoopImages images(4, 2);
  for (auto _ : state) {
    images.run(FormatClassRed, TypeFloat, kRedHalfLayout, kUnlistedSource);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

// On a little-endian host these words hold the same byte order as the image of BM_LoopBgraBytes;
// only the type passed differs.
void BM_LoopBgraReversedWords(benchmark::State& state) {
  LoopImages images(4, 4);
  for (auto _ : state) {
    images.run(FormatClassBgra, TypeUnsignedInt8888Rev, kRgbaByteLayout, kUnlistedSource);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

BENCHMARK(BM_SmallImageMemcpy);
BENCHMARK(BM_LoopRowCopy);
BENCHMARK(BM_LoopBgraBytes);
BENCHMARK(BM_LoopRgbHalves);
BENCHMARK(BM_LoopRgbaBytesIntoHalves);
BENCHMARK(BM_LoopRedFloatsIntoHalves);
BENCHMARK(BM_LoopBgraReversedWords);

} // namespace
} // namespace qa::pixel
