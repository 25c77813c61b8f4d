//===- bench/pixel/CodecDecodeBench.cpp - ETC, EAC and paletted decoding ---===//
//
// Decodes a 256 x 256 image (4096 blocks) of random ETC1, RG11 EAC and
// RGBA8 ETC2 EAC data, and a 256 x 256 level of an 8-bit RGBA8 paletted
// image. Random ETC data exercises every block mode. Items are blocks for
// the block formats; bytes are decoded output bytes. Each iteration
// includes the allocation and zeroing of the output buffer, as an upload
// does.
//
//===----------------------------------------------------------------------===//

#include "core/pixel/codecs/EtcDecoder.h"
#include "core/pixel/codecs/PalettedDecoder.h"

#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace qa::pixel {
namespace {

constexpr uint32_t kImageSize = 256;
constexpr uint64_t kBlocks = (kImageSize / 4) * (kImageSize / 4);

std::vector<uint8_t> randomBytes(uint64_t count) {
  std::vector<uint8_t> bytes(count);
  uint32_t state = 12345;
  for (uint8_t& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = uint8_t(state >> 24);
  }
  return bytes;
}

void decodeEtc(benchmark::State& state, uint32_t internalFormat, uint32_t blockBytes) {
  const std::vector<uint8_t> data = randomBytes(kBlocks * blockBytes);
  uint64_t total = 0;
  for (auto _ : state) {
    uint32_t width = 0, height = 0;
    uint8_t* image = decodeEtcImage(kImageSize, kImageSize, data.data(), internalFormat, &total, &width, &height);
    benchmark::DoNotOptimize(image);
    benchmark::ClobberMemory();
    std::free(image);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBlocks));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
}

void decodeEtc1(benchmark::State& state) { decodeEtc(state, kGlEtc1Rgb8Oes, 8); }
void decodeRg11Eac(benchmark::State& state) { decodeEtc(state, GL_COMPRESSED_RG11_EAC, 16); }
void decodeRgba8Etc2Eac(benchmark::State& state) { decodeEtc(state, GL_COMPRESSED_RGBA8_ETC2_EAC, 16); }

void decodePaletted8Rgba8(benchmark::State& state) {
  const uint64_t imageBytes = getPaletteSize(kGlPalette8Rgba8Oes) +
                              getPalettedLevelSize(kGlPalette8Rgba8Oes, kImageSize, kImageSize);
  const std::vector<uint8_t> data = randomBytes(imageBytes);
  for (auto _ : state) {
    uint8_t* level = decodePalettedLevel(0, kGlPalette8Rgba8Oes, kImageSize, kImageSize, imageBytes, data.data());
    benchmark::DoNotOptimize(level);
    benchmark::ClobberMemory();
    std::free(level);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageSize) * kImageSize * 4);
}

BENCHMARK(decodeEtc1);
BENCHMARK(decodeRg11Eac);
BENCHMARK(decodeRgba8Etc2Eac);
BENCHMARK(decodePaletted8Rgba8);

}  // namespace
}  // namespace qa::pixel
