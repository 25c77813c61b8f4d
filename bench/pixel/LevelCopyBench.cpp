// The copy of a texture level between two level records: a 4 MiB level
// (1024 x 1024 RGBA8) with equal pitches, against memcpy of the same bytes,
// and the row-by-row case of unequal pitches.
#include "core/pixel/LevelStorage.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace qa {
namespace {

// Each benchmark builds one LevelCopyBuffers, which allocates, fills and describes both sides
// before timing starts, then repeats a single whole-level copy inside the loop. The destination
// pitch given to the constructor is what separates the cases, and each rate counts texel bytes
// only.
constexpr int32_t kLevelSide = 1024;
constexpr uint32_t kRowBytes = kLevelSide * 4;

struct LevelCopyBuffers {
  explicit LevelCopyBuffers(uint32_t destinationPitch)
      : source(static_cast<uint8_t*>(std::aligned_alloc(64, size_t(kRowBytes) * kLevelSide))),
        destination(static_cast<uint8_t*>(std::aligned_alloc(64, size_t(destinationPitch) * kLevelSide))) {
    // Writing both buffers here touches their pages up front, so first-touch page faults stay out
    // of the timed loop.
    std::memset(source, 0x5a, size_t(kRowBytes) * kLevelSide);
    std::memset(destination, 0, size_t(destinationPitch) * kLevelSide);
    image.level = 0;
    // RGBA8 is uncompressed, so a block is one texel and the block counts equal the texel counts.
    image.width = image.widthBlocks = kLevelSide;
    image.height = image.heightBlocks = kLevelSide;
    image.depth = image.depthBlocks = 1;
    image.format = &pixelFormatTable[uint32_t(PixelFormatRow::Rgba8)];
    describe(from, source, kRowBytes);
    describe(to, destination, destinationPitch);
  }
  ~LevelCopyBuffers() {
    std::free(source);
    std::free(destination);
  }
  static void describe(ImageLayout& layout, uint8_t* data, uint32_t pitch) {
    // The reset has to come first, since it would wipe the fields set below.
    layout = ImageLayout{};
    layout.dataBlock = data;
    layout.pitch = pitch;
    // Points into the record itself, so a copied ImageLayout would still refer to the original's
    // entry.
    layout.entries = layout.inlineEntry;
    layout.entryCount = 1;
  }

  uint8_t* source;
  uint8_t* destination;
  TextureImage image{};
  ImageLayout from{}, to{};
};

void BM_CopyLevelMemoryEqualPitches(benchmark::State& state) {
  LevelCopyBuffers buffers(kRowBytes);
  for (auto _ : state) {
    copyLevelMemory(buffers.image, buffers.to, buffers.from);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kRowBytes * kLevelSide);
}
BENCHMARK(BM_CopyLevelMemoryEqualPitches);

void BM_MemcpyOfTheSameLevel(benchmark::State& state) {
  LevelCopyBuffers buffers(kRowBytes);
  for (auto _ : state) {
    // One range covers the level because both pitches equal kRowBytes, leaving no gaps between
    // rows.
    std::memcpy(buffers.destination, buffers.source, size_t(kRowBytes) * kLevelSide);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kRowBytes * kLevelSide);
}
BENCHMARK(BM_MemcpyOfTheSameLevel);

void BM_CopyLevelMemoryRowByRow(benchmark::State& state) {
  // A destination row 64 bytes longer: the rows are copied one by one.
  LevelCopyBuffers buffers(kRowBytes + 64);
  for (auto _ : state) {
    copyLevelMemory(buffers.image, buffers.to, buffers.from);
    benchmark::ClobberMemory();
  }
  // Row padding is left out: 4096 * 1024 = 4194304 bytes per iteration, although destination rows
  // start 4160 bytes apart.
  state.SetBytesProcessed(int64_t(state.iterations()) * kRowBytes * kLevelSide);
}
BENCHMARK(BM_CopyLevelMemoryRowByRow);

} // namespace
} // namespace qa
